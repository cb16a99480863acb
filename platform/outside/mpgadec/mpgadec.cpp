// "MPEG Audio Decoder" and "CyberLink Audio Decoder" (one class, pins named apart): MPEG-1 audio frames (Layer
// I or II, as a splitter's audio pin or a capture pin delivers them, split anywhere) become 16-bit PCM, one
// output sample per frame. The output takes the channel count and rate of the input's format; a stream that
// differs in channels is made to fit (mono doubled, stereo mixed). Time stamps follow the stream's rule: an
// input sample's start time belongs to the first frame that begins in it, and a frame without one follows its
// predecessor. Damaged frames are skipped by the codec and counted.
#include <initguid.h>

#include "mpgadecuids.h"

#include "dsbase/dsbase.h"
#include "filtercommon/filtermodule.h"
#include "mpaudio/mpaudio.h"

#include <mmreg.h>

#include <deque>
#include <new>
#include <string.h>

namespace
{

struct AudioDecRow {
    const WCHAR* name;
    const CLSID* clsid;
    const WCHAR* inputPin;
    const WCHAR* outputPin;
};

const AudioDecRow kMpegAudioDecoder = {MPGADEC_FILTER_NAME, &CLSID_CMpegAudioCodec, L"XForm In", L"XForm Out"};
const AudioDecRow kCyberLinkAudioDecoder = {MPGADEC_CYBERLINK_NAME, &CLSID_CyberLinkAudioDecoder, L"Audio In",
                                            L"Audio Out"};

// The PCM of one decoded frame at most.
const long kOutputBufferBytes = mpaudio::kMaxSamplesPerFrame * 2 * 2;
const long kOutputBuffers = 8;

// An input sample's start time and the stream bytes it covered.
struct TimeMark {
    ULONGLONG offset;
    ULONGLONG length;
    REFERENCE_TIME start;
};

bool RateOfMpeg1(DWORD rate)
{
    return rate == 32000 || rate == 44100 || rate == 48000;
}

class CAudioDecFilter : public DsTransformFilter
{
  public:
    CAudioDecFilter(const AudioDecRow& row, IUnknown* outer, HRESULT* hr)
        : DsTransformFilter("AudioDec", outer, *row.clsid), row_(row)
    {
        DsTrace("AudioDec: %ls created", row_.name);
        ResetStream();
    }
    ~CAudioDecFilter() override { DsTrace("AudioDec: %ls destroyed", row_.name); }

    HRESULT CreatePins() override { return MakePins(row_.inputPin, row_.outputPin); }

    HRESULT CheckInputType(const DsMediaType* in) override
    {
        if (!IsEqualGUID(in->majortype, MEDIATYPE_Audio) ||
            !(IsEqualGUID(in->subtype, MEDIASUBTYPE_MPEG1AudioPayload) ||
              IsEqualGUID(in->subtype, MEDIASUBTYPE_MPEG1Payload)) ||
            !IsEqualGUID(in->formattype, FORMAT_WaveFormatEx) || !in->pbFormat ||
            in->cbFormat < sizeof(WAVEFORMATEX))
            return VFW_E_TYPE_NOT_ACCEPTED;
        const WAVEFORMATEX* wf = reinterpret_cast<const WAVEFORMATEX*>(in->pbFormat);
        if (wf->nChannels < 1 || wf->nChannels > 2 || !RateOfMpeg1(wf->nSamplesPerSec))
            return VFW_E_TYPE_NOT_ACCEPTED;
        return S_OK;
    }

    HRESULT CheckTransform(const DsMediaType* in, const DsMediaType* out) override
    {
        if (!IsEqualGUID(out->majortype, MEDIATYPE_Audio) || !IsEqualGUID(out->subtype, MEDIASUBTYPE_PCM) ||
            !IsEqualGUID(out->formattype, FORMAT_WaveFormatEx) || !out->pbFormat ||
            out->cbFormat < sizeof(PCMWAVEFORMAT))
            return VFW_E_TYPE_NOT_ACCEPTED;
        const WAVEFORMATEX* i = reinterpret_cast<const WAVEFORMATEX*>(in->pbFormat);
        const WAVEFORMATEX* o = reinterpret_cast<const WAVEFORMATEX*>(out->pbFormat);
        if (o->wFormatTag != WAVE_FORMAT_PCM || o->wBitsPerSample != 16 || o->nChannels != i->nChannels ||
            o->nSamplesPerSec != i->nSamplesPerSec || o->nBlockAlign != o->nChannels * 2)
            return VFW_E_TYPE_NOT_ACCEPTED;
        return S_OK;
    }

    HRESULT GetMediaType(int position, DsMediaType* out) override
    {
        if (position < 0)
            return E_INVALIDARG;
        if (position > 0)
            return VFW_S_NO_MORE_ITEMS;
        const WAVEFORMATEX* i = reinterpret_cast<const WAVEFORMATEX*>(input_->CurrentMediaType().pbFormat);
        out->Clear();
        out->SetType(MEDIATYPE_Audio);
        out->SetSubtype(MEDIASUBTYPE_PCM);
        out->SetFormatType(FORMAT_WaveFormatEx);
        out->SetSampleSize(i->nChannels * 2);
        WAVEFORMATEX* wf = reinterpret_cast<WAVEFORMATEX*>(out->AllocFormatBuffer(sizeof(WAVEFORMATEX)));
        if (!wf)
            return E_OUTOFMEMORY;
        wf->wFormatTag = WAVE_FORMAT_PCM;
        wf->nChannels = i->nChannels;
        wf->nSamplesPerSec = i->nSamplesPerSec;
        wf->wBitsPerSample = 16;
        wf->nBlockAlign = (WORD)(i->nChannels * 2);
        wf->nAvgBytesPerSec = wf->nSamplesPerSec * wf->nBlockAlign;
        wf->cbSize = 0;
        return S_OK;
    }

    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* props) override
    {
        ALLOCATOR_PROPERTIES want = *props, got;
        want.cBuffers = want.cBuffers < kOutputBuffers ? kOutputBuffers : want.cBuffers;
        want.cbBuffer = want.cbBuffer < kOutputBufferBytes ? kOutputBufferBytes : want.cbBuffer;
        want.cbAlign = want.cbAlign < 1 ? 1 : want.cbAlign;
        HRESULT hr = allocator->SetProperties(&want, &got);
        if (FAILED(hr))
            return hr;
        return got.cbBuffer >= kOutputBufferBytes ? S_OK : E_FAIL;
    }

    // Every frame is delivered from Receive; a single output per input is not this filter's shape.
    HRESULT Transform(IMediaSample* in, IMediaSample* out) override { return E_UNEXPECTED; }

    HRESULT StartStreaming() override
    {
        ResetStream();
        return S_OK;
    }

    HRESULT StopStreaming() override
    {
        const mpaudio::DecoderCounts& c = decoder_.Counts();
        DsTrace("AudioDec: %ls stops: %I64u frames decoded, %I64u skipped, %I64u bytes skipped", row_.name,
                c.framesDecoded, c.framesSkipped, c.bytesSkipped);
        return S_OK;
    }

    HRESULT Receive(IMediaSample* in) override
    {
        if (!output_->IsConnected())
            return S_OK;
        BYTE* data = nullptr;
        const long length = in->GetActualDataLength();
        if (FAILED(in->GetPointer(&data)) || !data || length <= 0)
            return S_OK;
        if (in->IsDiscontinuity() == S_OK)
            discontinuity_ = true;
        REFERENCE_TIME start = 0, stop = 0;
        if (SUCCEEDED(in->GetTime(&start, &stop)))
            marks_.push_back({streamBytes_, (ULONGLONG)length, start});
        streamBytes_ += (ULONGLONG)length;
        decoder_.Feed(data, (size_t)length);
        return DeliverFrames();
    }

    HRESULT EndOfStream() override
    {
        // The last frame has no successor to confirm it: it is decoded now.
        decoder_.EndOfStream();
        HRESULT hr = output_->IsConnected() ? DeliverFrames() : S_OK;
        if (FAILED(hr))
            return hr;
        return DsTransformFilter::EndOfStream();
    }

    HRESULT EndFlush() override
    {
        {
            DsAutoLock lock(StreamingLock());
            ResetStream();
        }
        return DsTransformFilter::EndFlush();
    }

  private:
    void ResetStream()
    {
        decoder_.Reset();
        marks_.clear();
        streamBytes_ = 0;
        decodedBytes_ = 0;
        anchored_ = false;
        anchorTime_ = 0;
        anchorSamples_ = 0;
        discontinuity_ = true;
        mismatchTold_ = false;
    }

    // The times of a frame of the given samples beginning at the stream offset; false when the stream has had
    // no time yet. Frames without a stamp of their own count on from the last one that had one, by samples,
    // so the times do not drift by a rounding per frame.
    bool FrameTimes(ULONGLONG frameStart, int samples, int rate, REFERENCE_TIME* start, REFERENCE_TIME* stop)
    {
        // A mark whose sample ends before the frame starts had no frame of its own: it is stale.
        while (!marks_.empty() && marks_.front().offset + marks_.front().length <= frameStart)
            marks_.pop_front();
        if (!marks_.empty() && marks_.front().offset <= frameStart) {
            anchorTime_ = marks_.front().start;
            anchorSamples_ = 0;
            anchored_ = true;
            marks_.pop_front();
        }
        *start = anchorTime_ + (REFERENCE_TIME)(anchorSamples_ * 10000000 / rate);
        anchorSamples_ += samples;
        *stop = anchorTime_ + (REFERENCE_TIME)(anchorSamples_ * 10000000 / rate);
        return anchored_;
    }

    HRESULT DeliverFrames()
    {
        const WAVEFORMATEX* o = reinterpret_cast<const WAVEFORMATEX*>(output_->CurrentMediaType().pbFormat);
        int16_t pcm[mpaudio::kMaxSamplesPerFrame * 2];
        mpaudio::FrameInfo info;
        while (decoder_.DecodeFrame(pcm, &info)) {
            const ULONGLONG frameStart = decodedBytes_ + decoder_.Counts().bytesSkipped;
            decodedBytes_ += (ULONGLONG)info.frameBytes;
            if (!mismatchTold_ && (info.sampleRateHz != (int)o->nSamplesPerSec || info.channels != o->nChannels)) {
                mismatchTold_ = true;
                DsTrace("AudioDec: %ls: the stream has %d Hz, %d channels; the output %lu Hz, %u channels",
                        row_.name, info.sampleRateHz, info.channels, o->nSamplesPerSec, o->nChannels);
            }
            REFERENCE_TIME start = 0, stop = 0;
            const bool timed = FrameTimes(frameStart, info.samplesPerChannel, info.sampleRateHz, &start, &stop);

            IMediaSample* out = nullptr;
            HRESULT hr = output_->GetDeliveryBuffer(&out, nullptr, nullptr, 0);
            if (FAILED(hr))
                return hr;
            BYTE* dst = nullptr;
            out->GetPointer(&dst);
            const long bytes = FitChannels(pcm, info, o->nChannels, reinterpret_cast<int16_t*>(dst), out->GetSize());
            out->SetActualDataLength(bytes);
            out->SetTime(timed ? &start : nullptr, timed ? &stop : nullptr);
            out->SetSyncPoint(TRUE);
            out->SetDiscontinuity(discontinuity_);
            discontinuity_ = false;
            hr = output_->Deliver(out);
            out->Release();
            if (hr != S_OK)
                return hr;
        }
        return S_OK;
    }

    // The frame's samples with the output's channel count; the bytes written (never more than capacity).
    static long FitChannels(const int16_t* pcm, const mpaudio::FrameInfo& info, int channels, int16_t* dst,
                            long capacity)
    {
        int samples = info.samplesPerChannel;
        if ((long)samples * channels * 2 > capacity)
            samples = (int)(capacity / (channels * 2));
        for (int s = 0; s < samples; s++) {
            if (info.channels == channels) {
                for (int c = 0; c < channels; c++)
                    dst[s * channels + c] = pcm[s * channels + c];
            } else if (channels == 2) {
                dst[2 * s] = dst[2 * s + 1] = pcm[s];
            } else {
                dst[s] = (int16_t)(((int)pcm[2 * s] + pcm[2 * s + 1]) / 2);
            }
        }
        return (long)samples * channels * 2;
    }

    const AudioDecRow& row_;
    mpaudio::Decoder decoder_;
    std::deque<TimeMark> marks_;
    ULONGLONG streamBytes_;  // bytes fed since the stream began
    ULONGLONG decodedBytes_; // bytes of the frames decoded
    bool anchored_;              // a frame of the stream has had a time stamp
    REFERENCE_TIME anchorTime_;  // the last frame that had one
    LONGLONG anchorSamples_;     // samples per channel from that frame on
    bool discontinuity_;
    bool mismatchTold_;
};

template <const AudioDecRow& Row> DsUnknown* CreateAudioDec(IUnknown* outer, HRESULT* hr)
{
    CAudioDecFilter* f = new (std::nothrow) CAudioDecFilter(Row, outer, hr);
    if (!f)
        *hr = E_OUTOFMEMORY;
    return f;
}

const REGPINTYPES kMpegIn[] = {{&MEDIATYPE_Audio, &MEDIASUBTYPE_MPEG1AudioPayload},
                               {&MEDIATYPE_Audio, &MEDIASUBTYPE_MPEG1Payload}};
const REGPINTYPES kPcmOut = {&MEDIATYPE_Audio, &MEDIASUBTYPE_PCM};
REGFILTERPINS kPins[] = {
    {(LPWSTR)L"XForm In", FALSE, FALSE, FALSE, FALSE, &CLSID_NULL, (LPWSTR)L"Output", ARRAYSIZE(kMpegIn), kMpegIn},
    FILTER_REG_PIN(L"XForm Out", TRUE, L"Input", kPcmOut),
};
REGFILTERPINS kCyberLinkPins[] = {
    {(LPWSTR)L"Audio In", FALSE, FALSE, FALSE, FALSE, &CLSID_NULL, (LPWSTR)L"Output", ARRAYSIZE(kMpegIn), kMpegIn},
    FILTER_REG_PIN(L"Audio Out", TRUE, L"Input", kPcmOut),
};
// A graph that renders a splitter's MPEG audio pin finds the system's decoder by intelligent connection; the
// software playback adds the other by class.
const DsFilterSetup kSetup = {MPGADEC_FILTER_NAME, MERIT_NORMAL, ARRAYSIZE(kPins), kPins, nullptr, nullptr};
const DsFilterSetup kCyberLinkSetup = {MPGADEC_CYBERLINK_NAME, MERIT_DO_NOT_USE, ARRAYSIZE(kCyberLinkPins),
                                       kCyberLinkPins, nullptr, nullptr};

const DsFactoryTemplate kTemplates[] = {
    {MPGADEC_FILTER_NAME, &CLSID_CMpegAudioCodec, CreateAudioDec<kMpegAudioDecoder>, &kSetup},
    {MPGADEC_CYBERLINK_NAME, &CLSID_CyberLinkAudioDecoder, CreateAudioDec<kCyberLinkAudioDecoder>,
     &kCyberLinkSetup},
};

} // namespace

FILTER_MODULE_EXPORTS(kTemplates)
