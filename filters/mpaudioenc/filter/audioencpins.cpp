/*
 * Joins the encoder filter to its neighbours in the graph. The input pin hands an accepted PCM
 * format and then each sample to the filter, while the output pin offers a single MPEG-1 audio
 * type built from that stored format, so the input has to be connected first. A new input
 * connection can therefore make the output's type stale, which is settled by a reconnect. End of
 * stream, flushes and new segments skip the encoder's buffer and go straight to the output pin.
 */
#include "audioencfilter.h"

#include "filtercommon/workeroutput.h"

#include <mmreg.h>
#include <string.h>
#include <uuids.h>

namespace
{

// The format block of the output type: an MPEG-1 audio wave format, zero but for what is copied from the
// input's format.
const ULONG kOutputFormatBytes = 40;
const ULONG kInputFormatBytes = 18;

bool IsPcm(const AM_MEDIA_TYPE* mt)
{
    return IsEqualGUID(mt->majortype, MEDIATYPE_Audio) && IsEqualGUID(mt->subtype, MEDIASUBTYPE_PCM);
}

} // namespace

CAudioEncInputPin::CAudioEncInputPin(CAudioEncFilter* filter, DsCritSec* lock, HRESULT* hr)
    : DsInputPin("AudioEnc.XForm In", filter, lock, hr, L"XForm In"), enc_(filter)
{
}

HRESULT CAudioEncInputPin::CheckMediaType(const DsMediaType* mt)
{
    // PCM passes before its format block is measured, which is why TakeInputFormat is given the
    // length along with the pointer.
    if (IsPcm(mt))
        return S_OK;
    return mt->cbFormat == kInputFormatBytes ? S_OK : E_INVALIDARG;
}

HRESULT CAudioEncInputPin::SetMediaType(const DsMediaType* mt)
{
    // The base class goes first, so a type it refuses never replaces the format held in the
    // filter.
    HRESULT hr = DsInputPin::SetMediaType(mt);
    if (SUCCEEDED(hr) && IsPcm(mt))
        enc_->TakeInputFormat(mt->pbFormat, mt->cbFormat);
    return hr;
}

HRESULT CAudioEncInputPin::CompleteConnect(IPin* peer)
{
    HRESULT hr = DsInputPin::CompleteConnect(peer);
    if (FAILED(hr))
        return hr;
    // The output's type copies the input's format: a connected output whose type no longer matches is
    // connected again.
    CAudioEncOutputPin* out = enc_->OutputPin();
    // GetMediaType builds the type afresh for the comparison: an input that went from 44100 to
    // 48000 Hz changes nSamplesPerSec, so Equals fails and the graph is asked to reconnect.
    if (out->IsConnected() && enc_->Graph()) {
        DsMediaType now;
        if (FAILED(out->GetMediaType(0, &now)) || !now.Equals(out->CurrentMediaType()))
            enc_->Graph()->Reconnect(out);
    }
    return S_OK;
}

STDMETHODIMP CAudioEncInputPin::Receive(IMediaSample* sample)
{
    // S_FALSE is a success code too, so the test is against S_OK: only a sample the base class
    // fully accepts is copied.
    HRESULT hr = DsInputPin::Receive(sample);
    if (hr != S_OK)
        return hr;
    enc_->CopyInput(sample);
    return S_OK;
}

// The stream calls go downstream at once; PCM not yet encoded stays where it is.
STDMETHODIMP CAudioEncInputPin::EndOfStream()
{
    return enc_->OutputPin()->DeliverEndOfStream();
}

STDMETHODIMP CAudioEncInputPin::BeginFlush()
{
    // Downstream is told first, under the filter's lock; if it fails, this pin's own flush state
    // stays as it was. EndFlush and NewSegment keep the same order.
    DsAutoLock lock(lock_);
    HRESULT hr = enc_->OutputPin()->DeliverBeginFlush();
    return FAILED(hr) ? hr : DsInputPin::BeginFlush();
}

STDMETHODIMP CAudioEncInputPin::EndFlush()
{
    DsAutoLock lock(lock_);
    HRESULT hr = enc_->OutputPin()->DeliverEndFlush();
    return FAILED(hr) ? hr : DsInputPin::EndFlush();
}

STDMETHODIMP CAudioEncInputPin::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate)
{
    DsAutoLock lock(lock_);
    HRESULT hr = enc_->OutputPin()->DeliverNewSegment(start, stop, rate);
    return FAILED(hr) ? hr : DsInputPin::NewSegment(start, stop, rate);
}

// ---------------------------------------------------------------------------------------------------------

CAudioEncOutputPin::CAudioEncOutputPin(CAudioEncFilter* filter, DsCritSec* lock, HRESULT* hr)
    : DsOutputPin("AudioEnc.XForm Out", filter, lock, hr, L"XForm Out"), enc_(filter)
{
}

HRESULT CAudioEncOutputPin::GetMediaType(int position, DsMediaType* mt)
{
    if (position < 0)
        return E_INVALIDARG;
    if (position > 0)
        return VFW_S_NO_MORE_ITEMS;
    if (!enc_->InputPin()->IsConnected())
        return VFW_E_NOT_CONNECTED;
    mt->Clear();
    mt->SetType(MEDIATYPE_Audio);
    mt->SetSubtype(MEDIASUBTYPE_MPEG1AudioPayload);
    mt->SetFormatType(FORMAT_WaveFormatEx);
    mt->SetTemporalCompression(false);
    BYTE* format = mt->AllocFormatBuffer(kOutputFormatBytes);
    if (!format)
        return E_OUTOFMEMORY;
    memset(format, 0, kOutputFormatBytes);
    const WAVEFORMATEX& in = enc_->InputFormat();
    WAVEFORMATEX* wf = reinterpret_cast<WAVEFORMATEX*>(format);
    wf->wFormatTag = WAVE_FORMAT_MPEG;
    // These fields keep the PCM's figures: 44100 Hz 16-bit stereo gives 176400 bytes a second and
    // a block of 4.
    wf->nChannels = in.nChannels;
    wf->nSamplesPerSec = in.nSamplesPerSec;
    wf->nAvgBytesPerSec = in.nAvgBytesPerSec;
    wf->nBlockAlign = in.nBlockAlign;
    wf->wBitsPerSample = in.wBitsPerSample;
    wf->cbSize = 0;
    return S_OK;
}

HRESULT CAudioEncOutputPin::SetMediaType(const DsMediaType* mt)
{
    if (!enc_->InputPin()->IsConnected())
        return VFW_E_NOT_CONNECTED;
    return DsOutputPin::SetMediaType(mt);
}

STDMETHODIMP CAudioEncOutputPin::Notify(IBaseFilter* self, Quality q)
{
    return PassQualityNotice(static_cast<IBaseFilter*>(enc_), qualitySink_, enc_->InputPin()->GetConnected(),
                             q);
}
