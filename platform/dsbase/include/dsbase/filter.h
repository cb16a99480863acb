// The base filter: IBaseFilter over a set of pins that the derived filter owns. The derived filter gives its
// pin count and pins and whatever interfaces it adds; the base keeps the state, the clock, the graph link and
// moves the connected pins through Active and Inactive as the state changes.
#pragma once

#include "dsbase/lock.h"
#include "dsbase/unknown.h"

#include <dshow.h>

class DsPin;

class DsFilter : public DsUnknown, public IBaseFilter
{
  public:
    // lock: the filter's state lock, shared with its pins (owned by the derived filter, outlives the base).
    DsFilter(const char* name, IUnknown* outer, DsCritSec* lock, REFCLSID clsid);
    ~DsFilter() override;

    DS_DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // IPersist
    STDMETHODIMP GetClassID(CLSID* clsid) override;
    // IMediaFilter
    STDMETHODIMP Stop() override;
    STDMETHODIMP Pause() override;
    STDMETHODIMP Run(REFERENCE_TIME start) override;
    STDMETHODIMP GetState(DWORD timeoutMs, FILTER_STATE* state) override;
    STDMETHODIMP SetSyncSource(IReferenceClock* clock) override;
    STDMETHODIMP GetSyncSource(IReferenceClock** clock) override;
    // IBaseFilter
    STDMETHODIMP EnumPins(IEnumPins** pins) override;
    STDMETHODIMP FindPin(LPCWSTR id, IPin** pin) override;
    STDMETHODIMP QueryFilterInfo(FILTER_INFO* info) override;
    STDMETHODIMP JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) override;
    STDMETHODIMP QueryVendorInfo(LPWSTR* info) override;

    // The pins, numbered from 0; GetPin answers null outside the range.
    virtual int GetPinCount() = 0;
    virtual DsPin* GetPin(int index) = 0;
    // Bumped whenever the set of pins changes, so open pin enumerators report that they are out of step.
    virtual LONG GetPinVersion() { return pinVersion_; }
    void IncrementPinVersion() { InterlockedIncrement(&pinVersion_); }

    // Sends an event to the graph's event sink (E_NOTIMPL while the filter is in no graph).
    HRESULT NotifyEvent(long code, LONG_PTR param1, LONG_PTR param2);
    // The reference clock's time less the run start; VFW_E_NO_CLOCK without a clock.
    HRESULT StreamTime(REFERENCE_TIME* time);

    FILTER_STATE State() const { return state_; }
    bool IsStopped() const { return state_ == State_Stopped; }
    bool IsActive() const { return state_ != State_Stopped; }
    DsCritSec* FilterLock() const { return lock_; }
    IFilterGraph* Graph() const { return graph_; }
    IReferenceClock* Clock() const { return clock_; }
    REFERENCE_TIME StartTime() const { return start_; }

  protected:
    DsCritSec* lock_;
    FILTER_STATE state_;
    IReferenceClock* clock_; // held with a reference
    REFERENCE_TIME start_;
    IFilterGraph* graph_;   // not held: the graph holds the filter
    IMediaEventSink* sink_; // the graph's, not held either
    WCHAR* name_;
    CLSID clsid_;
    volatile LONG pinVersion_;
};
