/*
 * Connects the multiplexer's streams to its neighbours in the graph. The input pins take video or
 * audio samples and hand them to the filter's queues, from which a worker thread builds the
 * output. Flushes, segments and end of stream bypass those queues and go straight to the output
 * pin. While connected, an input pin also keeps two optional interfaces of its peer, through which
 * the worker asks for dropped frames and the capture flag. The output pin offers a single type, an
 * MPEG-2 program stream.
 */
#include "psmuxfilter.h"

#include "filtercommon/workeroutput.h"

#include <uuids.h>

CPsMuxInputPin::CPsMuxInputPin(CPsMuxFilter* mux, DsCritSec* lock, HRESULT* hr, LPCWSTR name, Stream stream)
    : DsInputPin(stream == VideoStream ? "PsMux.Video" : "PsMux.Audio", mux, lock, hr, name), mux_(mux),
      stream_(stream), dropped_(nullptr), capturePin_(nullptr)
{
}

CPsMuxInputPin::~CPsMuxInputPin()
{
    // Gives back the peer interfaces if the pin is still connected. After an earlier disconnect
    // the pointers are null and nothing is released twice.
    BreakConnect();
}

STDMETHODIMP CPsMuxInputPin::NotifyAllocator(IMemAllocator* allocator, BOOL readOnly)
{
    return allocator ? S_OK : E_FAIL;
}

STDMETHODIMP CPsMuxInputPin::Receive(IMediaSample* sample)
{
    // Anything but S_OK from the base class, including the success code S_FALSE, goes back to the
    // caller without the sample being queued.
    HRESULT hr = DsInputPin::Receive(sample);
    if (hr != S_OK)
        return hr;
    // Audio that is not multiplexed is taken and let go at once.
    if (stream_ == AudioStream && mux_->AudioDisabled())
        return S_OK;
    // QueueSample takes its own reference, so the sample outlives this call.
    mux_->QueueSample(stream_, sample);
    return S_OK;
}

// Stream calls go downstream at once: the program stream has only the one output.
STDMETHODIMP CPsMuxInputPin::EndOfStream()
{
    DsAutoLock lock(lock_);
    return mux_->OutputPin()->DeliverEndOfStream();
}

STDMETHODIMP CPsMuxInputPin::BeginFlush()
{
    DsAutoLock lock(lock_);
    // Downstream hears of the flush first; if that fails, the base class is not told and its state
    // stays as it was.
    HRESULT hr = mux_->OutputPin()->DeliverBeginFlush();
    return FAILED(hr) ? hr : DsInputPin::BeginFlush();
}

STDMETHODIMP CPsMuxInputPin::EndFlush()
{
    DsAutoLock lock(lock_);
    HRESULT hr = mux_->OutputPin()->DeliverEndFlush();
    return FAILED(hr) ? hr : DsInputPin::EndFlush();
}

STDMETHODIMP CPsMuxInputPin::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate)
{
    DsAutoLock lock(lock_);
    HRESULT hr = mux_->OutputPin()->DeliverNewSegment(start, stop, rate);
    return FAILED(hr) ? hr : DsInputPin::NewSegment(start, stop, rate);
}

HRESULT CPsMuxInputPin::CompleteConnect(IPin* peer)
{
    HRESULT hr = DsInputPin::CompleteConnect(peer);
    if (FAILED(hr))
        return hr;
    // Both interfaces are optional: a peer without them still connects, and CaptureFlag and
    // DroppedFrames then answer with 1 and 0. A successful query adds a reference, which
    // BreakConnect releases.
    if (FAILED(peer->QueryInterface(IID_IAMDroppedFrames, (void**)&dropped_)))
        dropped_ = nullptr;
    if (FAILED(peer->QueryInterface(IID_IQLCapturePin, (void**)&capturePin_)))
        capturePin_ = nullptr;
    return S_OK;
}

HRESULT CPsMuxInputPin::BreakConnect()
{
    if (dropped_) {
        dropped_->Release();
        dropped_ = nullptr;
    }
    if (capturePin_) {
        capturePin_->Release();
        capturePin_ = nullptr;
    }
    return DsInputPin::BreakConnect();
}

int CPsMuxInputPin::CaptureFlag()
{
    DWORD flag = 1;
    if (capturePin_)
        capturePin_->GetCaptureFlag(&flag);
    return (int)flag;
}

int CPsMuxInputPin::DroppedFrames()
{
    long n = 0;
    // A failed call may have left n in any state, so it is put back to 0.
    if (dropped_ && FAILED(dropped_->GetNumDropped(&n)))
        n = 0;
    return (int)n;
}

// ---------------------------------------------------------------------------------------------------------

CPsMuxOutputPin::CPsMuxOutputPin(CPsMuxFilter* mux, DsCritSec* lock, HRESULT* hr)
    : DsOutputPin("PsMux.Output", mux, lock, hr, L"Output"), mux_(mux)
{
}

HRESULT CPsMuxOutputPin::GetMediaType(int position, DsMediaType* mt)
{
    if (position < 0)
        return E_INVALIDARG;
    if (position > 0)
        return VFW_S_NO_MORE_ITEMS;
    mt->Clear();
    mt->SetType(MEDIATYPE_Stream);
    mt->SetSubtype(MEDIASUBTYPE_MPEG2_PROGRAM);
    return S_OK;
}

HRESULT CPsMuxOutputPin::QueryPinInterface(REFIID riid, void** ppv)
{
    // This output pushes its data; a peer that found IAsyncReader here could try to pull it
    // instead.
    if (IsEqualIID(riid, IID_IAsyncReader)) {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    return DsOutputPin::QueryPinInterface(riid, ppv);
}

STDMETHODIMP CPsMuxOutputPin::Notify(IBaseFilter* self, Quality q)
{
    return PassQualityNotice(static_cast<IBaseFilter*>(mux_), qualitySink_, mux_->VideoPin()->GetConnected(), q);
}
