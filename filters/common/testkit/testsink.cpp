/*
 * Records what reaches an input pin so that a test can inspect it afterwards. The pin passes
 * samples, ends of stream and segments to its filter, which stores them under recordLock_ and sets
 * changed_; the wait functions check the counts again on that signal or after a short timeout. A
 * property page site that counts dirty notices and two helpers for finding and connecting pins
 * complete the set.
 */
#include "filtertestkit.h"

#include <evcode.h>
#include <new>

class RecordingSinkPin : public DsInputPin
{
  public:
    RecordingSinkPin(RecordingSink* sink, DsCritSec* lock, HRESULT* hr, REFGUID major)
        : DsInputPin("RecordingSink.Input", sink, lock, hr, L"Input"), sink_(sink), major_(major)
    {
    }
    HRESULT CheckMediaType(const DsMediaType* mt) override
    {
        // GUID_NULL lets any type in; otherwise the major type alone is compared and the subtype
        // does not matter.
        return IsEqualGUID(major_, GUID_NULL) || IsEqualGUID(*mt->Type(), major_) ? S_OK : S_FALSE;
    }
    STDMETHODIMP Receive(IMediaSample* sample) override
    {
        // The base class decides first, and a sample it answers with anything but S_OK stays out
        // of the record.
        HRESULT hr = DsInputPin::Receive(sample);
        if (hr == S_OK)
            sink_->Received(sample);
        return hr;
    }
    STDMETHODIMP EndOfStream() override
    {
        HRESULT hr = DsInputPin::EndOfStream();
        // Recorded whatever the base class answered, unlike a sample.
        sink_->Ended();
        return hr;
    }
    STDMETHODIMP NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override
    {
        sink_->Segment(start, stop, rate);
        return DsInputPin::NewSegment(start, stop, rate);
    }

  private:
    RecordingSink* sink_;
    GUID major_;
};

RecordingSink* RecordingSink::Create(REFGUID majorType)
{
    HRESULT hr = S_OK;
    RecordingSink* sink = new (std::nothrow) RecordingSink(majorType, &hr);
    if (!sink)
        return nullptr;
    // This reference is the caller's; on failure the matching release gives it up again.
    sink->NonDelegatingAddRef();
    if (FAILED(hr)) {
        sink->NonDelegatingRelease();
        return nullptr;
    }
    return sink;
}

RecordingSink::RecordingSink(REFGUID majorType, HRESULT* hr)
    : DsFilter("RecordingSink", nullptr, &lock_, GUID_NULL),
      pin_(new (std::nothrow) RecordingSinkPin(this, &lock_, hr, majorType))
{
    // Without a pin its constructor has not run, so nothing else would report the failure through
    // hr.
    if (!pin_)
        *hr = E_OUTOFMEMORY;
}

RecordingSink::~RecordingSink()
{
    delete pin_;
}

STDMETHODIMP RecordingSink::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (IsEqualIID(riid, IID_IAMFilterMiscFlags))
        return DsGetInterface(static_cast<IAMFilterMiscFlags*>(this), ppv);
    return DsFilter::NonDelegatingQueryInterface(riid, ppv);
}

DsPin* RecordingSink::GetPin(int index)
{
    return index == 0 ? pin_ : nullptr;
}

void RecordingSink::Received(IMediaSample* sample)
{
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    long n = sample->GetActualDataLength();
    DsAutoLock lock(&recordLock_);
    // An empty sample adds no bytes but still gets a length and an entry, so lengths and samples
    // stay in step.
    if (data && n > 0)
        record_.bytes.insert(record_.bytes.end(), data, data + n);
    record_.lengths.push_back(n);
    SinkSample info = {n, false, 0, 0, sample->IsSyncPoint() == S_OK, sample->IsDiscontinuity() == S_OK};
    // Only S_OK counts as timed: a sample with a start but no stop time answers VFW_S_NO_STOP_TIME
    // and is recorded as untimed.
    info.timed = sample->GetTime(&info.start, &info.stop) == S_OK;
    record_.samples.push_back(info);
    changed_.Set();
}

void RecordingSink::Ended()
{
    {
        DsAutoLock lock(&recordLock_);
        record_.endOfStreams++;
        changed_.Set();
    }
    // Sent after the inner block has released recordLock_, so the call out of the filter is not
    // made while holding it.
    NotifyEvent(EC_COMPLETE, S_OK, 0);
}

void RecordingSink::Segment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate)
{
    DsAutoLock lock(&recordLock_);
    record_.newSegments++;
    record_.segmentStart = start;
    record_.segmentStop = stop;
    record_.segmentRate = rate;
    changed_.Set();
}

SinkRecord RecordingSink::Record()
{
    DsAutoLock lock(&recordLock_);
    // The caller gets a copy, which later samples do not change.
    return record_;
}

long RecordingSink::Samples()
{
    DsAutoLock lock(&recordLock_);
    return (long)record_.lengths.size();
}

long RecordingSink::EndOfStreams()
{
    DsAutoLock lock(&recordLock_);
    return record_.endOfStreams;
}

void RecordingSink::Clear()
{
    DsAutoLock lock(&recordLock_);
    record_ = SinkRecord();
}

bool RecordingSink::WaitSamples(long count, DWORD ms)
{
    DWORD begin = GetTickCount();
    while (Samples() < count) {
        // Unsigned subtraction survives the wrap of GetTickCount: from 0xFFFFFFF0 to 0x10 gives 32
        // ms. The count is tested first, so a target already reached succeeds even with ms at 0.
        if (GetTickCount() - begin >= ms)
            return false;
        changed_.Wait(20);
    }
    return true;
}

bool RecordingSink::WaitEndOfStreams(long count, DWORD ms)
{
    DWORD begin = GetTickCount();
    while (EndOfStreams() < count) {
        if (GetTickCount() - begin >= ms)
            return false;
        changed_.Wait(20);
    }
    return true;
}

// ---------------------------------------------------------------------------------------------------------

STDMETHODIMP TestPageSite::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IPropertyPageSite)) {
        *ppv = static_cast<IPropertyPageSite*>(this);
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP TestPageSite::OnStatusChange(DWORD flags)
{
    if (flags & PROPPAGESTATUS_DIRTY)
        ++dirtyCalls;
    return S_OK;
}

STDMETHODIMP TestPageSite::GetLocaleID(LCID* id)
{
    if (!id)
        return E_POINTER;
    *id = 0;
    return S_OK;
}

STDMETHODIMP TestPageSite::GetPageContainer(IUnknown** container)
{
    if (container)
        *container = nullptr;
    return E_NOTIMPL;
}

IPin* FindFilterPin(IBaseFilter* filter, const wchar_t* name)
{
    IPin* pin = nullptr;
    // FindPin adds a reference to the pin it returns, and the caller must release it. A null
    // filter or an unknown name gives null.
    return filter && SUCCEEDED(filter->FindPin(name, &pin)) ? pin : nullptr;
}

HRESULT ConnectPins(IGraphBuilder* graph, IBaseFilter* from, const wchar_t* out, IBaseFilter* to, const wchar_t* in)
{
    ComPtr<IPin> o, i;
    *o.Out() = FindFilterPin(from, out);
    *i.Out() = FindFilterPin(to, in);
    if (!o || !i)
        return VFW_E_NOT_FOUND;
    // ConnectDirect puts no other filter in between, and the null media type leaves the two pins
    // to agree on one. The references held by o and i end on return.
    return graph->ConnectDirect(o.Get(), i.Get(), nullptr);
}
