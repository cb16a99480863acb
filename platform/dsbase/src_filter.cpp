/*
 * Carries the part of a DirectShow filter that does not depend on its data: state changes, clock,
 * graph membership and pin lookup. The pins come from GetPinCount and GetPin; leaving the stopped
 * state activates the connected ones, Run then runs them, and Stop deactivates them. Run also
 * stores the start time that StreamTime subtracts from the clock given to SetSyncSource, and
 * JoinFilterGraph finds the sink that NotifyEvent reports to. The state methods work under lock_,
 * which the constructor's caller supplies.
 */
#include "dsbase/filter.h"

#include "dsbase/enums.h"
#include "dsbase/pin.h"

#include <evcode.h>
#include <new>
#include <string.h>
#include <wchar.h>

DsFilter::DsFilter(const char* name, IUnknown* outer, DsCritSec* lock, REFCLSID clsid)
    : DsUnknown(name, outer), lock_(lock), state_(State_Stopped), clock_(nullptr), start_(0), graph_(nullptr),
      sink_(nullptr), name_(nullptr), clsid_(clsid), pinVersion_(1)
{
}

DsFilter::~DsFilter()
{
    // The clock is the one outside interface held with a reference, so it is released here while
    // graph_ and sink_ are not.
    delete[] name_;
    if (clock_)
        clock_->Release();
}

STDMETHODIMP DsFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (IsEqualIID(riid, IID_IBaseFilter))
        return DsGetInterface(static_cast<IBaseFilter*>(this), ppv);
    if (IsEqualIID(riid, IID_IMediaFilter))
        return DsGetInterface(static_cast<IMediaFilter*>(this), ppv);
    if (IsEqualIID(riid, IID_IPersist))
        return DsGetInterface(static_cast<IPersist*>(this), ppv);
    return DsUnknown::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP DsFilter::GetClassID(CLSID* clsid)
{
    if (!clsid)
        return E_POINTER;
    *clsid = clsid_;
    return S_OK;
}

STDMETHODIMP DsFilter::Stop()
{
    DsAutoLock lock(lock_);
    DsTrace("%s: Stop (state %d)", ObjectName(), (int)state_);
    HRESULT result = S_OK;
    if (state_ != State_Stopped) {
        int n = GetPinCount();
        for (int i = 0; i < n; ++i) {
            DsPin* pin = GetPin(i);
            if (pin && pin->IsConnected()) {
                HRESULT hr = pin->Inactive();
                // The first error is kept for the caller, but the loop goes on so that the
                // remaining connected pins are deactivated too, and the filter ends up stopped
                // either way.
                if (FAILED(hr) && SUCCEEDED(result))
                    result = hr;
            }
        }
    }
    state_ = State_Stopped;
    return result;
}

STDMETHODIMP DsFilter::Pause()
{
    DsAutoLock lock(lock_);
    DsTrace("%s: Pause (state %d)", ObjectName(), (int)state_);
    // Pins are activated only when coming from stopped. From running, just the state changes,
    // since the pins are already active.
    if (state_ == State_Stopped) {
        int n = GetPinCount();
        for (int i = 0; i < n; ++i) {
            DsPin* pin = GetPin(i);
            if (pin && pin->IsConnected()) {
                HRESULT hr = pin->Active();
                if (FAILED(hr))
                    return hr;
            }
        }
    }
    state_ = State_Paused;
    return S_OK;
}

STDMETHODIMP DsFilter::Run(REFERENCE_TIME start)
{
    DsAutoLock lock(lock_);
    DsTrace("%s: Run (state %d)", ObjectName(), (int)state_);
    // Stored before any pin runs, so a pin that asks for StreamTime in its Run call already gets
    // times relative to the new start.
    start_ = start;
    if (state_ == State_Stopped) {
        // A stopped filter passes through Pause, so its pins are active before they run. Pause
        // takes lock_ again on this thread, so the lock must allow nested entry.
        HRESULT hr = Pause();
        if (FAILED(hr))
            return hr;
    }
    if (state_ != State_Running) {
        int n = GetPinCount();
        for (int i = 0; i < n; ++i) {
            DsPin* pin = GetPin(i);
            if (pin && pin->IsConnected()) {
                HRESULT hr = pin->Run(start);
                if (FAILED(hr))
                    return hr;
            }
        }
    }
    state_ = State_Running;
    return S_OK;
}

// Does not wait: the timeout is unused and the present state is returned at once.
STDMETHODIMP DsFilter::GetState(DWORD timeoutMs, FILTER_STATE* state)
{
    if (!state)
        return E_POINTER;
    *state = state_;
    return S_OK;
}

STDMETHODIMP DsFilter::SetSyncSource(IReferenceClock* clock)
{
    DsAutoLock lock(lock_);
    // The new clock is referenced before the old one is released, so setting the same clock again
    // cannot drop its last reference in between. A null clock leaves the filter without one.
    if (clock)
        clock->AddRef();
    if (clock_)
        clock_->Release();
    clock_ = clock;
    return S_OK;
}

STDMETHODIMP DsFilter::GetSyncSource(IReferenceClock** clock)
{
    if (!clock)
        return E_POINTER;
    // The lock keeps SetSyncSource from releasing the clock between the copy and the AddRef.
    // Without a clock the caller gets null and S_OK.
    DsAutoLock lock(lock_);
    *clock = clock_;
    if (clock_)
        clock_->AddRef();
    return S_OK;
}

STDMETHODIMP DsFilter::EnumPins(IEnumPins** pins)
{
    if (!pins)
        return E_POINTER;
    *pins = nullptr;
    DsEnumPins* e = new (std::nothrow) DsEnumPins(this);
    if (!e)
        return E_OUTOFMEMORY;
    return e->NonDelegatingQueryInterface(IID_IEnumPins, (void**)pins);
}

STDMETHODIMP DsFilter::FindPin(LPCWSTR id, IPin** pin)
{
    if (!id || !pin)
        return E_POINTER;
    *pin = nullptr;
    DsAutoLock lock(lock_);
    int n = GetPinCount();
    for (int i = 0; i < n; ++i) {
        DsPin* p = GetPin(i);
        // The id is compared with the pin's name, exactly and with case; the first match wins and
        // is returned with a reference.
        if (p && wcscmp(p->Name(), id) == 0) {
            *pin = p;
            p->AddRef();
            return S_OK;
        }
    }
    return VFW_E_NOT_FOUND;
}

STDMETHODIMP DsFilter::QueryFilterInfo(FILTER_INFO* info)
{
    if (!info)
        return E_POINTER;
    memset(info, 0, sizeof(*info));
    if (name_) {
        // Longer names are cut to MAX_FILTER_NAME - 1 characters, and the last place is set to
        // zero because wcsncpy adds no terminator when it cuts.
        wcsncpy(info->achName, name_, MAX_FILTER_NAME - 1);
        info->achName[MAX_FILTER_NAME - 1] = 0;
    }
    info->pGraph = graph_;
    // The caller must release pGraph when it is not null.
    if (graph_)
        graph_->AddRef();
    return S_OK;
}

STDMETHODIMP DsFilter::JoinFilterGraph(IFilterGraph* graph, LPCWSTR name)
{
    DsAutoLock lock(lock_);
    DsTrace("%s: JoinFilterGraph %p", ObjectName(), (void*)graph);
    // Neither the graph nor its event sink is held: the graph holds the filter, and a reference back
    // would keep both alive for ever.
    graph_ = graph;
    sink_ = nullptr;
    if (graph) {
        IMediaEventSink* sink = nullptr;
        if (SUCCEEDED(graph->QueryInterface(IID_IMediaEventSink, (void**)&sink)) && sink) {
            sink_ = sink;
            sink->Release();
        }
    }
    // The old name goes on every join or leave. If there is no new name, or no memory for it,
    // name_ stays null and QueryFilterInfo reports an empty one.
    delete[] name_;
    name_ = nullptr;
    if (name) {
        size_t len = wcslen(name);
        name_ = new (std::nothrow) WCHAR[len + 1];
        if (name_)
            memcpy(name_, name, (len + 1) * sizeof(WCHAR));
    }
    return S_OK;
}

STDMETHODIMP DsFilter::QueryVendorInfo(LPWSTR* info)
{
    return E_NOTIMPL;
}

HRESULT DsFilter::NotifyEvent(long code, LONG_PTR param1, LONG_PTR param2)
{
    IMediaEventSink* sink = sink_;
    // Outside a graph, or in one without an event sink, the event goes nowhere and the caller sees
    // E_NOTIMPL.
    if (!sink)
        return E_NOTIMPL;
    // The graph wants to know which filter completed.
    if (code == EC_COMPLETE && param2 == 0)
        param2 = (LONG_PTR) static_cast<IBaseFilter*>(this);
    return sink->Notify(code, param1, param2);
}

// Time since the start given to Run, in 100 ns units: with a start of 50,000,000 and a clock at
// 70,000,000 the result is 20,000,000, or 2 seconds. It is negative while the start still lies
// ahead.
HRESULT DsFilter::StreamTime(REFERENCE_TIME* time)
{
    if (!time)
        return E_POINTER;
    IReferenceClock* clock = clock_;
    if (!clock)
        return VFW_E_NO_CLOCK;
    REFERENCE_TIME now = 0;
    HRESULT hr = clock->GetTime(&now);
    if (FAILED(hr))
        return hr;
    *time = now - start_;
    return S_OK;
}
