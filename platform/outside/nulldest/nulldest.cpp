// "Quar Lon Null Destination": the sink at the end of the recording graph. The multiplexer writes the file
// itself, so this filter only has to take its output: every sample is counted and let go. As a renderer it
// tells the graph when its stream has ended, so a graph that waits for completion sees the recording end.
#include <initguid.h>

#include "nulldest/nulldest.h"

#include "dsbase/dsbase.h"
#include "filtercommon/filtermodule.h"

#include <evcode.h>
#include <new>

namespace
{

class CNullDestFilter;

class CNullDestInputPin : public DsInputPin
{
  public:
    CNullDestInputPin(CNullDestFilter* filter, DsCritSec* lock, HRESULT* hr);
    HRESULT CheckMediaType(const DsMediaType* mt) override { return S_OK; }
    STDMETHODIMP Receive(IMediaSample* sample) override;
    // Nothing here waits: the upstream filter may deliver on its own thread without a queue.
    STDMETHODIMP ReceiveCanBlock() override { return S_FALSE; }
    STDMETHODIMP EndOfStream() override;
    STDMETHODIMP BeginFlush() override;
    STDMETHODIMP NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;

  private:
    CNullDestFilter* owner_;
};

class CNullDestFilter : public DsFilter, public INullDestCounts, public IAMFilterMiscFlags
{
  public:
    CNullDestFilter(IUnknown* outer, HRESULT* hr)
        : DsFilter("NullDest", outer, &lock_, CLSID_QuarLonNullDest), pin_(this, &lock_, hr), counts_()
    {
        DsTrace("NullDest: created");
    }
    ~CNullDestFilter() override
    {
        DsTrace("NullDest: destroyed after %ld samples, %I64d bytes", counts_.samples, counts_.bytes);
    }

    DS_DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override
    {
        if (IsEqualIID(riid, IID_INullDestCounts))
            return DsGetInterface(static_cast<INullDestCounts*>(this), ppv);
        if (IsEqualIID(riid, IID_IAMFilterMiscFlags))
            return DsGetInterface(static_cast<IAMFilterMiscFlags*>(this), ppv);
        return DsFilter::NonDelegatingQueryInterface(riid, ppv);
    }

    int GetPinCount() override { return 1; }
    DsPin* GetPin(int index) override { return index == 0 ? &pin_ : nullptr; }

    STDMETHODIMP Stop() override
    {
        DsTrace("NullDest: Stop");
        return DsFilter::Stop();
    }
    STDMETHODIMP Pause() override
    {
        DsTrace("NullDest: Pause");
        return DsFilter::Pause();
    }
    STDMETHODIMP Run(REFERENCE_TIME start) override
    {
        DsTrace("NullDest: Run");
        HRESULT hr = DsFilter::Run(start);
        // A renderer whose input is not connected has nothing to wait for: it is complete at once.
        if (SUCCEEDED(hr) && !pin_.IsConnected())
            NotifyEvent(EC_COMPLETE, S_OK, (LONG_PTR) static_cast<IBaseFilter*>(this));
        return hr;
    }

    // INullDestCounts
    STDMETHODIMP GetCounts(NullDestCounts* counts) override
    {
        if (!counts)
            return E_POINTER;
        DsAutoLock lock(&countLock_);
        *counts = counts_;
        return S_OK;
    }
    STDMETHODIMP ResetCounts() override
    {
        DsAutoLock lock(&countLock_);
        counts_ = NullDestCounts();
        return S_OK;
    }

    // IAMFilterMiscFlags: the graph waits for this filter's end of stream.
    STDMETHODIMP_(ULONG) GetMiscFlags() override { return AM_FILTER_MISC_FLAGS_IS_RENDERER; }

    // --- for the pin ---
    void Took(long bytes)
    {
        DsAutoLock lock(&countLock_);
        counts_.samples++;
        counts_.bytes += bytes;
    }
    void Ended()
    {
        {
            DsAutoLock lock(&countLock_);
            counts_.endOfStreams++;
        }
        DsTrace("NullDest: end of stream after %ld samples", counts_.samples);
        NotifyEvent(EC_COMPLETE, S_OK, (LONG_PTR) static_cast<IBaseFilter*>(this));
    }
    void Segment()
    {
        DsAutoLock lock(&countLock_);
        counts_.newSegments++;
    }
    void Flushed()
    {
        DsAutoLock lock(&countLock_);
        counts_.flushes++;
    }

  private:
    DsCritSec lock_;
    CNullDestInputPin pin_;
    DsCritSec countLock_;
    NullDestCounts counts_;
};

CNullDestInputPin::CNullDestInputPin(CNullDestFilter* filter, DsCritSec* lock, HRESULT* hr)
    : DsInputPin("NullDest.Input", filter, lock, hr, L"Input"), owner_(filter)
{
}

STDMETHODIMP CNullDestInputPin::Receive(IMediaSample* sample)
{
    HRESULT hr = DsInputPin::Receive(sample);
    if (hr == S_OK)
        owner_->Took(sample->GetActualDataLength());
    return hr;
}

STDMETHODIMP CNullDestInputPin::EndOfStream()
{
    HRESULT hr = DsInputPin::EndOfStream();
    if (hr == S_OK)
        owner_->Ended();
    return hr;
}

STDMETHODIMP CNullDestInputPin::BeginFlush()
{
    owner_->Flushed();
    return DsInputPin::BeginFlush();
}

STDMETHODIMP CNullDestInputPin::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate)
{
    owner_->Segment();
    return DsInputPin::NewSegment(start, stop, rate);
}

DsUnknown* CreateNullDest(IUnknown* outer, HRESULT* hr)
{
    CNullDestFilter* f = new (std::nothrow) CNullDestFilter(outer, hr);
    if (!f)
        *hr = E_OUTOFMEMORY;
    return f;
}

const REGPINTYPES kAnyType = {&MEDIATYPE_NULL, &MEDIASUBTYPE_NULL};
REGFILTERPINS kPins[] = {FILTER_REG_PIN(L"Input", FALSE, L"Output", kAnyType)};
const DsFilterSetup kSetup = {NULLDEST_FILTER_NAME, MERIT_DO_NOT_USE, ARRAYSIZE(kPins), kPins, nullptr, nullptr};
const DsFactoryTemplate kTemplates[] = {{NULLDEST_FILTER_NAME, &CLSID_QuarLonNullDest, CreateNullDest, &kSetup}};

} // namespace

FILTER_MODULE_EXPORTS(kTemplates)
