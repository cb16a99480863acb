/*
 * Connects the splitter's pins to the filter, which holds the state they share. The input pin asks
 * the filter about media types, tells it of connection and disconnection, and queues incoming
 * samples for the worker thread. The output pins get their offered types from the filter, and the
 * audio pin's agreed type selects whole packets or bare frames.
 */
#include "psplitfilter.h"

#include "filtercommon/workeroutput.h"

#include <uuids.h>

CPsSplitInputPin::CPsSplitInputPin(CPsSplitFilter* split, DsCritSec* lock, HRESULT* hr)
    : DsInputPin("PsSplit.Input", split, lock, hr, L"Input"), split_(split)
{
}

CPsSplitInputPin::~CPsSplitInputPin()
{
    // Done here because the base destructor can no longer reach this class's override; the filter
    // must therefore still be alive.
    BreakConnect();
}

HRESULT CPsSplitInputPin::CheckMediaType(const DsMediaType* mt)
{
    return split_->VideoPeerAccepts(mt);
}

STDMETHODIMP CPsSplitInputPin::Receive(IMediaSample* sample)
{
    HRESULT hr = DsInputPin::Receive(sample);
    // Success codes other than S_OK also return here, leaving the sample unqueued.
    if (hr != S_OK)
        return hr;
    // The queue takes its own reference, so the sample outlives this call while the worker gets to
    // it.
    split_->QueueSample(sample);
    return S_OK;
}

HRESULT CPsSplitInputPin::CompleteConnect(IPin* peer)
{
    HRESULT hr = DsInputPin::CompleteConnect(peer);
    if (FAILED(hr))
        return hr;
    return split_->InputConnected(peer);
}

HRESULT CPsSplitInputPin::BreakConnect()
{
    // The destructor comes here even if no connection was made, so the filter may hear of a
    // disconnection without a connection before it.
    split_->InputDisconnected();
    return DsInputPin::BreakConnect();
}

// ---------------------------------------------------------------------------------------------------------

CPsSplitOutputPin::CPsSplitOutputPin(CPsSplitFilter* split, DsCritSec* lock, HRESULT* hr, LPCWSTR name, int stream)
    : DsOutputPin(stream == DEMUX_STREAM_VIDEO ? "PsSplit.Video" : "PsSplit.Audio", split, lock, hr, name),
      split_(split), stream_(stream)
{
}

HRESULT CPsSplitOutputPin::GetMediaType(int position, DsMediaType* mt)
{
    return split_->OfferedType(stream_, position, mt);
}

HRESULT CPsSplitOutputPin::SetMediaType(const DsMediaType* mt)
{
    // The base class goes first: a refused type leaves the audio mode unchanged.
    HRESULT hr = DsOutputPin::SetMediaType(mt);
    // A decoder that takes PES packets gets the audio packets whole; any other type, the bare frames.
    if (SUCCEEDED(hr) && stream_ == DEMUX_STREAM_AUDIO)
        split_->SetPesAudio(IsEqualGUID(*mt->Type(), MEDIATYPE_MPEG2_PES) != FALSE);
    return hr;
}

HRESULT CPsSplitOutputPin::QueryPinInterface(REFIID riid, void** ppv)
{
    if (IsEqualIID(riid, IID_IAsyncReader)) {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    return DsOutputPin::QueryPinInterface(riid, ppv);
}

STDMETHODIMP CPsSplitOutputPin::Notify(IBaseFilter* self, Quality q)
{
    return PassQualityNotice(static_cast<IBaseFilter*>(split_), qualitySink_, split_->InputUpstream(), q);
}
