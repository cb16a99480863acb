/*
 * Implements a filter with one input and one output pin that turns each incoming sample into a new
 * outgoing one. The pins hold little logic: they pass type checks, connection steps and streaming
 * calls to the filter, which delivers through the output pin. The filter lock covers state changes
 * and flushing, while the streaming lock covers samples and end of stream. Where both are needed,
 * the filter lock is taken first.
 */
#include "dsbase/transform.h"

#include <evcode.h>
#include <new>

DsTransformInputPin::DsTransformInputPin(const char* objName, DsTransformFilter* filter, HRESULT* hr,
                                         LPCWSTR name)
    : DsInputPin(objName, filter, filter->FilterLock(), hr, name), transform_(filter)
{
}

HRESULT DsTransformInputPin::CheckMediaType(const DsMediaType* mt)
{
    HRESULT hr = transform_->CheckInputType(mt);
    // Anything but S_OK is a refusal, including S_FALSE.
    if (hr != S_OK)
        return hr;
    // With the output connected the new input type must still fit the output's.
    DsTransformOutputPin* out = transform_->OutputPin();
    if (out && out->IsConnected())
        return transform_->CheckTransform(mt, &out->CurrentMediaType());
    return S_OK;
}

HRESULT DsTransformInputPin::SetMediaType(const DsMediaType* mt)
{
    HRESULT hr = DsInputPin::SetMediaType(mt);
    if (FAILED(hr))
        return hr;
    // The filter is told only after the pin has accepted the type, so both hold the same one.
    return transform_->SetMediaType(PINDIR_INPUT, mt);
}

HRESULT DsTransformInputPin::CheckConnect(IPin* peer)
{
    // The filter can veto the peer before the base class does its own checks.
    HRESULT hr = transform_->CheckConnect(PINDIR_INPUT, peer);
    if (FAILED(hr))
        return hr;
    return DsInputPin::CheckConnect(peer);
}

HRESULT DsTransformInputPin::CompleteConnect(IPin* peer)
{
    HRESULT hr = transform_->CompleteConnect(PINDIR_INPUT, peer);
    if (FAILED(hr))
        return hr;
    return DsInputPin::CompleteConnect(peer);
}

HRESULT DsTransformInputPin::BreakConnect()
{
    transform_->BreakConnect(PINDIR_INPUT);
    return DsInputPin::BreakConnect();
}

STDMETHODIMP DsTransformInputPin::Receive(IMediaSample* sample)
{
    // Held for the whole transform and delivery, so Stop can wait for the current sample by taking
    // the same lock.
    DsAutoLock lock(transform_->StreamingLock());
    HRESULT hr = DsInputPin::Receive(sample);
    if (hr != S_OK)
        return hr;
    return transform_->Receive(sample);
}

STDMETHODIMP DsTransformInputPin::EndOfStream()
{
    // The same lock as Receive, so end of stream cannot overtake a sample still being processed.
    DsAutoLock lock(transform_->StreamingLock());
    HRESULT hr = CheckStreaming();
    if (hr != S_OK)
        return hr;
    return transform_->EndOfStream();
}

STDMETHODIMP DsTransformInputPin::BeginFlush()
{
    // Uses the filter lock, not the streaming lock: Receive may be blocked downstream holding the
    // latter, and the flush is what frees it.
    DsAutoLock lock(lock_);
    if (!IsConnected() || !transform_->OutputPin()->IsConnected())
        return VFW_E_NOT_CONNECTED;
    // The input starts refusing samples before the flush goes downstream, so no new ones follow
    // it.
    HRESULT hr = DsInputPin::BeginFlush();
    if (FAILED(hr))
        return hr;
    return transform_->BeginFlush();
}

STDMETHODIMP DsTransformInputPin::EndFlush()
{
    DsAutoLock lock(lock_);
    if (!IsConnected() || !transform_->OutputPin()->IsConnected())
        return VFW_E_NOT_CONNECTED;
    // The reverse order of BeginFlush: downstream leaves the flush first, and only then does the
    // input accept samples that would be sent there.
    HRESULT hr = transform_->EndFlush();
    if (FAILED(hr))
        return hr;
    return DsInputPin::EndFlush();
}

STDMETHODIMP DsTransformInputPin::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate)
{
    DsInputPin::NewSegment(start, stop, rate);
    return transform_->NewSegment(start, stop, rate);
}

// ---------------------------------------------------------------------------------------------------------

DsTransformOutputPin::DsTransformOutputPin(const char* objName, DsTransformFilter* filter, HRESULT* hr,
                                           LPCWSTR name)
    : DsOutputPin(objName, filter, filter->FilterLock(), hr, name), transform_(filter)
{
}

// An output type is judged only against the current input type, so it cannot be checked while the
// input is unconnected.
HRESULT DsTransformOutputPin::CheckMediaType(const DsMediaType* mt)
{
    DsTransformInputPin* in = transform_->InputPin();
    if (!in || !in->IsConnected())
        return E_UNEXPECTED;
    return transform_->CheckTransform(&in->CurrentMediaType(), mt);
}

HRESULT DsTransformOutputPin::GetMediaType(int position, DsMediaType* mt)
{
    DsTransformInputPin* in = transform_->InputPin();
    if (!in || !in->IsConnected())
        return E_UNEXPECTED;
    return transform_->GetMediaType(position, mt);
}

HRESULT DsTransformOutputPin::SetMediaType(const DsMediaType* mt)
{
    HRESULT hr = DsOutputPin::SetMediaType(mt);
    if (FAILED(hr))
        return hr;
    return transform_->SetMediaType(PINDIR_OUTPUT, mt);
}

HRESULT DsTransformOutputPin::CheckConnect(IPin* peer)
{
    // The output can only be typed once the input is.
    DsTransformInputPin* in = transform_->InputPin();
    if (!in || !in->IsConnected())
        return E_UNEXPECTED;
    HRESULT hr = transform_->CheckConnect(PINDIR_OUTPUT, peer);
    if (FAILED(hr))
        return hr;
    return DsOutputPin::CheckConnect(peer);
}

HRESULT DsTransformOutputPin::CompleteConnect(IPin* peer)
{
    HRESULT hr = transform_->CompleteConnect(PINDIR_OUTPUT, peer);
    if (FAILED(hr))
        return hr;
    return DsOutputPin::CompleteConnect(peer);
}

HRESULT DsTransformOutputPin::BreakConnect()
{
    // The filter hears of the break first, while the base class has not yet undone the connection.
    transform_->BreakConnect(PINDIR_OUTPUT);
    return DsOutputPin::BreakConnect();
}

HRESULT DsTransformOutputPin::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* props)
{
    return transform_->DecideBufferSize(allocator, props);
}

// Quality messages travel against the data: to an explicitly set sink if there is one, otherwise
// to the pin feeding the input. VFW_E_NOT_FOUND means that nobody upstream handles them.
STDMETHODIMP DsTransformOutputPin::Notify(IBaseFilter* self, Quality q)
{
    if (qualitySink_)
        return qualitySink_->Notify(static_cast<IBaseFilter*>(filter_), q);
    DsTransformInputPin* in = transform_->InputPin();
    IPin* upstream = in ? in->GetConnected() : nullptr;
    if (!upstream)
        return VFW_E_NOT_FOUND;
    IQualityControl* qc = nullptr;
    if (FAILED(upstream->QueryInterface(IID_IQualityControl, (void**)&qc)) || !qc)
        return VFW_E_NOT_FOUND;
    HRESULT hr = qc->Notify(static_cast<IBaseFilter*>(filter_), q);
    qc->Release();
    return hr;
}

// ---------------------------------------------------------------------------------------------------------

DsTransformFilter::DsTransformFilter(const char* name, IUnknown* outer, REFCLSID clsid)
    : DsFilter(name, outer, &filterLock_, clsid), input_(nullptr), output_(nullptr), eosDelivered_(false)
{
}

DsTransformFilter::~DsTransformFilter()
{
    // The filter owns both pins. Either may be null if they were never created, which delete
    // accepts.
    delete input_;
    delete output_;
}

HRESULT DsTransformFilter::CreatePins()
{
    return MakePins(L"XForm In", L"XForm Out");
}

// Can fail with one pin already made; GetPin then deletes what exists.
HRESULT DsTransformFilter::MakePins(LPCWSTR inputName, LPCWSTR outputName)
{
    HRESULT hr = S_OK;
    input_ = new (std::nothrow) DsTransformInputPin("XForm In", this, &hr, inputName);
    if (!input_)
        return E_OUTOFMEMORY;
    output_ = new (std::nothrow) DsTransformOutputPin("XForm Out", this, &hr, outputName);
    if (!output_)
        return E_OUTOFMEMORY;
    return hr;
}

// Pins are created on first demand. After a failure both are deleted and cleared, so a later call
// starts over instead of using half a pair. Index 0 is the input, 1 the output, and others give
// null.
DsPin* DsTransformFilter::GetPin(int index)
{
    DsAutoLock lock(&filterLock_);
    if (!input_ || !output_) {
        if (FAILED(CreatePins())) {
            delete input_;
            delete output_;
            input_ = nullptr;
            output_ = nullptr;
            return nullptr;
        }
    }
    if (index == 0)
        return input_;
    if (index == 1)
        return output_;
    return nullptr;
}

STDMETHODIMP DsTransformFilter::Stop()
{
    DsAutoLock lock(&filterLock_);
    if (state_ == State_Stopped)
        return S_OK;
    // Makes sure the pins exist before they are used. It takes the filter lock again on the same
    // thread, so that lock has to be recursive.
    GetPin(0);
    // With a side unconnected, Pause does not call StartStreaming, so StopStreaming is left out
    // here.
    if (!input_ || !input_->IsConnected() || !output_->IsConnected()) {
        state_ = State_Stopped;
        eosDelivered_ = false;
        return S_OK;
    }
    // The input refuses samples from here on; then wait for the sample being worked on.
    input_->Inactive();
    DsAutoLock streaming(&streamLock_);
    output_->Inactive();
    // Runs under the streaming lock after both pins are inactive, so no Transform called from
    // Receive is in progress.
    HRESULT hr = StopStreaming();
    if (SUCCEEDED(hr)) {
        state_ = State_Stopped;
        eosDelivered_ = false;
    }
    return hr;
}

STDMETHODIMP DsTransformFilter::Pause()
{
    DsAutoLock lock(&filterLock_);
    if (state_ == State_Paused)
        return S_OK;
    GetPin(0);
    HRESULT hr = S_OK;
    if (!input_ || !input_->IsConnected()) {
        // Nothing will ever arrive: tell downstream at once so the graph can complete.
        if (output_ && output_->IsConnected() && !eosDelivered_) {
            output_->DeliverEndOfStream();
            // Keeps a repeated Pause, for example after running, from sending a second end of
            // stream. Stop clears the flag for the next start.
            eosDelivered_ = true;
        }
    } else if (!output_->IsConnected()) {
        // Samples will be taken and dropped.
    } else if (state_ == State_Stopped) {
        // Only the step from stopped starts streaming. Going from running to paused matches no
        // branch, so StartStreaming is not repeated.
        DsAutoLock streaming(&streamLock_);
        hr = StartStreaming();
    }
    if (FAILED(hr))
        return hr;
    return DsFilter::Pause();
}

HRESULT DsTransformFilter::CompleteConnect(PIN_DIRECTION direction, IPin* peer)
{
    // A new input type may no longer suit the connected output: let the graph connect it again.
    if (direction == PINDIR_INPUT && output_ && output_->IsConnected()) {
        // The input connection succeeds even when the types no longer match; only the output is
        // renegotiated, and only if the filter is in a graph.
        if (CheckTransform(&input_->CurrentMediaType(), &output_->CurrentMediaType()) != S_OK && graph_)
            graph_->Reconnect(static_cast<IPin*>(output_));
    }
    return S_OK;
}

// Gets an output buffer and copies the input's timing and flags to it. On success the caller owns
// the sample and must release it.
HRESULT DsTransformFilter::InitializeOutputSample(IMediaSample* in, IMediaSample** out)
{
    HRESULT hr = output_->GetDeliveryBuffer(out, nullptr, nullptr, 0);
    if (FAILED(hr))
        return hr;
    IMediaSample* o = *out;
    REFERENCE_TIME start = 0, stop = 0;
    HRESULT times = in->GetTime(&start, &stop);
    // Three cases: both times, a start alone, or none. The last clears the times explicitly,
    // because a buffer reused by the allocator may still carry those of an earlier sample.
    if (times == S_OK)
        o->SetTime(&start, &stop);
    else if (times == VFW_S_NO_STOP_TIME)
        o->SetTime(&start, nullptr);
    else
        o->SetTime(nullptr, nullptr);
    LONGLONG mstart = 0, mstop = 0;
    if (in->GetMediaTime(&mstart, &mstop) == S_OK)
        o->SetMediaTime(&mstart, &mstop);
    else
        o->SetMediaTime(nullptr, nullptr);
    // The comparison is needed because these calls answer no with S_FALSE, which is 1 and would
    // count as true in a plain test.
    o->SetSyncPoint(in->IsSyncPoint() == S_OK);
    o->SetPreroll(in->IsPreroll() == S_OK);
    o->SetDiscontinuity(in->IsDiscontinuity() == S_OK);
    return S_OK;
}

HRESULT DsTransformFilter::Receive(IMediaSample* in)
{
    // With no output connected, samples are accepted and dropped, so upstream keeps running.
    if (!output_->IsConnected())
        return S_OK;
    IMediaSample* out = nullptr;
    HRESULT hr = InitializeOutputSample(in, &out);
    if (FAILED(hr))
        return hr;
    // S_OK delivers the output, S_FALSE drops it without telling upstream, and any other result
    // stops the stream with an error.
    hr = Transform(in, out);
    if (hr == S_OK) {
        hr = output_->Deliver(out);
    } else if (hr == S_FALSE) {
        hr = S_OK; // skipped on purpose
    } else {
        // Marks the input pin as failed and tells the graph to abort; the error code also goes
        // back to the sender.
        input_->SetRunTimeError();
        NotifyEvent(EC_ERRORABORT, hr, 0);
    }
    // Reached on each path after the buffer was obtained, so a skipped or failed sample returns to
    // the allocator too.
    out->Release();
    return hr;
}

HRESULT DsTransformFilter::EndOfStream()
{
    if (!output_->IsConnected())
        return S_OK;
    return output_->DeliverEndOfStream();
}

HRESULT DsTransformFilter::BeginFlush()
{
    return output_->DeliverBeginFlush();
}

HRESULT DsTransformFilter::EndFlush()
{
    return output_->DeliverEndFlush();
}

HRESULT DsTransformFilter::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate)
{
    // An unconnected output is not an error here, in contrast to the flush calls on the input pin,
    // which report VFW_E_NOT_CONNECTED.
    if (!output_->IsConnected())
        return S_OK;
    return output_->DeliverNewSegment(start, stop, rate);
}
