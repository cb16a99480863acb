// "CyberLink Video/SP Decoder" and "MPEG Video Decoder" (one class, pins named apart): MPEG-1 or MPEG-2 video,
// as a splitter's video pin delivers it (split anywhere), decoded by the suite's video decoder - the one behind
// the card's playback pins - into uncompressed pictures the mixers and the video renderer take: YUY2, UYVY,
// RGB32 or RGB24 at the size the input's format announces (a stream of another size is scaled into it). The
// first time stamp of a run anchors the pictures' display times; damage costs the pictures it touches and is
// counted.
#include <initguid.h>

#include "mpgvdecuids.h"
#include "pixconv.h"

#include "dsbase/dsbase.h"
#include "filtercommon/filtermodule.h"
#include "mpvdec/mpvdec.h"

#include <dvdmedia.h>

#include <memory>
#include <new>
#include <string.h>

namespace
{

struct VideoDecRow {
    const WCHAR* name;
    const CLSID* clsid;
    const WCHAR* inputPin;
    const WCHAR* outputPin;
};

const VideoDecRow kCyberLinkVideoDecoder = {MPGVDEC_CYBERLINK_NAME, &CLSID_CyberLinkVideoDecoder, L"Video In",
                                            L"Video Out"};
const VideoDecRow kSystemVideoDecoder = {MPGVDEC_SYSTEM_NAME, &CLSID_CMpegVideoCodec, L"Input", L"Output"};

// The output layouts, in the order offered.
const PixelFormat kOutputs[] = {PixelFormat::Yuy2, PixelFormat::Uyvy, PixelFormat::Rgb32, PixelFormat::Rgb24};
// The decoder's limits (main level).
const int kMaxWidth = 720;
const int kMaxHeight = 576;
const REFERENCE_TIME kDefaultFrameTime = 333667;

// What an MPEG video type announces: the picture size (from the sequence header the block carries, else its
// bitmap header) and the frame time.
struct VideoInput {
    int width;
    int height;
    REFERENCE_TIME frameTime;
};

bool SizeFromSequenceHeader(const BYTE* h, ULONG length, int* width, int* height)
{
    if (length < 8 || h[0] != 0 || h[1] != 0 || h[2] != 1 || h[3] != 0xB3)
        return false;
    *width = (h[4] << 4) | (h[5] >> 4);
    *height = ((h[5] & 0x0F) << 8) | h[6];
    return true;
}

bool DescribeMpegVideo(const AM_MEDIA_TYPE* mt, VideoInput* in)
{
    if (!IsEqualGUID(mt->majortype, MEDIATYPE_Video) || !mt->pbFormat)
        return false;
    const BITMAPINFOHEADER* bmi;
    const BYTE* seq;
    ULONG seqLength;
    if (IsEqualGUID(mt->subtype, MEDIASUBTYPE_MPEG2_VIDEO) && IsEqualGUID(mt->formattype, FORMAT_MPEG2Video) &&
        mt->cbFormat >= offsetof(MPEG2VIDEOINFO, dwSequenceHeader)) {
        const MPEG2VIDEOINFO* v = reinterpret_cast<const MPEG2VIDEOINFO*>(mt->pbFormat);
        bmi = &v->hdr.bmiHeader;
        in->frameTime = v->hdr.AvgTimePerFrame;
        seq = reinterpret_cast<const BYTE*>(v->dwSequenceHeader);
        seqLength = v->cbSequenceHeader;
        if (seqLength > mt->cbFormat - offsetof(MPEG2VIDEOINFO, dwSequenceHeader))
            seqLength = 0;
    } else if (IsEqualGUID(mt->subtype, MEDIASUBTYPE_MPEG1Payload) &&
               IsEqualGUID(mt->formattype, FORMAT_MPEGVideo) &&
               mt->cbFormat >= offsetof(MPEG1VIDEOINFO, bSequenceHeader)) {
        const MPEG1VIDEOINFO* v = reinterpret_cast<const MPEG1VIDEOINFO*>(mt->pbFormat);
        bmi = &v->hdr.bmiHeader;
        in->frameTime = v->hdr.AvgTimePerFrame;
        seq = v->bSequenceHeader;
        seqLength = v->cbSequenceHeader;
        if (seqLength > mt->cbFormat - offsetof(MPEG1VIDEOINFO, bSequenceHeader))
            seqLength = 0;
    } else {
        return false;
    }
    if (!SizeFromSequenceHeader(seq, seqLength, &in->width, &in->height)) {
        in->width = bmi->biWidth;
        in->height = bmi->biHeight < 0 ? -bmi->biHeight : bmi->biHeight;
    }
    if (in->frameTime <= 0)
        in->frameTime = kDefaultFrameTime;
    // The 4:2:2 outputs pair the pixels of a row.
    in->width &= ~1;
    return in->width >= 16 && in->width <= kMaxWidth && in->height >= 16 && in->height <= kMaxHeight;
}

class CVideoDecFilter : public DsTransformFilter, private mpvdec::PictureSink
{
  public:
    CVideoDecFilter(const VideoDecRow& row, IUnknown* outer, HRESULT* hr)
        : DsTransformFilter("VideoDec", outer, *row.clsid), row_(row),
          decoder_(new (std::nothrow) mpvdec::Decoder(this)), anchored_(false), anchor_(0), deliverResult_(S_OK)
    {
        if (!decoder_)
            *hr = E_OUTOFMEMORY;
        DsTrace("VideoDec: %ls created", row_.name);
    }
    ~CVideoDecFilter() override { DsTrace("VideoDec: %ls destroyed", row_.name); }

    HRESULT CreatePins() override { return MakePins(row_.inputPin, row_.outputPin); }

    HRESULT CheckInputType(const DsMediaType* in) override
    {
        VideoInput v;
        return DescribeMpegVideo(in, &v) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }

    HRESULT CheckTransform(const DsMediaType* in, const DsMediaType* out) override
    {
        VideoInput v;
        PictureDesc o;
        if (!DescribeMpegVideo(in, &v) || !DescribeVideoType(out, &o))
            return VFW_E_TYPE_NOT_ACCEPTED;
        return o.width == v.width && o.height == v.height ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }

    HRESULT GetMediaType(int position, DsMediaType* out) override
    {
        if (position < 0)
            return E_INVALIDARG;
        if (position >= (int)ARRAYSIZE(kOutputs))
            return VFW_S_NO_MORE_ITEMS;
        VideoInput v;
        if (!DescribeMpegVideo(&input_->CurrentMediaType(), &v))
            return E_UNEXPECTED;
        return MakeVideoInfoType(kOutputs[position], v.width, v.height, v.frameTime, out);
    }

    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* props) override
    {
        PictureDesc o;
        if (!DescribeVideoType(&output_->CurrentMediaType(), &o))
            return E_UNEXPECTED;
        ALLOCATOR_PROPERTIES want = *props, got;
        want.cBuffers = want.cBuffers < 2 ? 2 : want.cBuffers;
        want.cbBuffer = want.cbBuffer < (LONG)o.imageBytes ? (LONG)o.imageBytes : want.cbBuffer;
        want.cbAlign = want.cbAlign < 1 ? 1 : want.cbAlign;
        HRESULT hr = allocator->SetProperties(&want, &got);
        if (FAILED(hr))
            return hr;
        return got.cbBuffer >= (LONG)o.imageBytes ? S_OK : E_FAIL;
    }

    // Pictures leave from the decoder's sink, not one per input sample.
    HRESULT Transform(IMediaSample* in, IMediaSample* out) override { return E_UNEXPECTED; }

    HRESULT StartStreaming() override
    {
        ResetStream();
        return S_OK;
    }

    HRESULT StopStreaming() override
    {
        const mpvdec::Counters& c = decoder_->GetCounters();
        DsTrace("VideoDec: %ls stops: %lu pictures decoded, %lu shown, %lu skipped, %lu damaged units", row_.name,
                (unsigned long)c.picturesDecoded, (unsigned long)c.picturesOutput, (unsigned long)c.picturesSkipped,
                (unsigned long)c.errors);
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
        REFERENCE_TIME start = 0, stop = 0;
        if (!anchored_ && SUCCEEDED(in->GetTime(&start, &stop))) {
            anchored_ = true;
            anchor_ = start;
        }
        deliverResult_ = S_OK;
        decoder_->Feed(data, (size_t)length);
        return deliverResult_;
    }

    HRESULT EndOfStream() override
    {
        deliverResult_ = S_OK;
        if (output_->IsConnected())
            decoder_->Flush();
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
        decoder_->Reset();
        anchored_ = false;
        anchor_ = 0;
        discontinuity_ = true;
    }

    // Each picture as the decoder lets it out, in display order, on the streaming thread.
    void OnPicture(const mpvdec::Picture& p) override
    {
        if (deliverResult_ != S_OK)
            return; // downstream refused the last one: the rest of this sample's pictures go nowhere
        PictureDesc o;
        if (!DescribeVideoType(&output_->CurrentMediaType(), &o))
            return;
        IMediaSample* out = nullptr;
        HRESULT hr = output_->GetDeliveryBuffer(&out, nullptr, nullptr, 0);
        if (FAILED(hr)) {
            deliverResult_ = hr;
            return;
        }
        BYTE* dst = nullptr;
        out->GetPointer(&dst);
        if ((DWORD)out->GetSize() >= o.imageBytes) {
            Yuv420Planes planes = {{p.planes[0], p.planes[1], p.planes[2]},
                                   {p.strides[0], p.strides[1], p.strides[2]},
                                   p.width,
                                   p.height};
            ConvertYuv420(planes, dst, o);
            out->SetActualDataLength((long)o.imageBytes);
            if (anchored_) {
                REFERENCE_TIME start = anchor_ + p.startTime100ns, stop = start + p.duration100ns;
                out->SetTime(&start, &stop);
            } else {
                out->SetTime(nullptr, nullptr);
            }
            out->SetSyncPoint(TRUE);
            out->SetDiscontinuity(discontinuity_);
            discontinuity_ = false;
            hr = output_->Deliver(out);
            if (hr != S_OK)
                deliverResult_ = hr;
        }
        out->Release();
    }

    const VideoDecRow& row_;
    std::unique_ptr<mpvdec::Decoder> decoder_;
    bool anchored_;         // a sample of this run has had a time stamp
    REFERENCE_TIME anchor_; // the first one: the display time of the first picture
    bool discontinuity_;
    HRESULT deliverResult_;
};

template <const VideoDecRow& Row> DsUnknown* CreateVideoDec(IUnknown* outer, HRESULT* hr)
{
    CVideoDecFilter* f = new (std::nothrow) CVideoDecFilter(Row, outer, hr);
    if (!f)
        *hr = E_OUTOFMEMORY;
    return f;
}

const REGPINTYPES kMpegIn[] = {{&MEDIATYPE_Video, &MEDIASUBTYPE_MPEG2_VIDEO},
                               {&MEDIATYPE_Video, &MEDIASUBTYPE_MPEG1Payload}};
const REGPINTYPES kVideoOut = {&MEDIATYPE_Video, &MEDIASUBTYPE_NULL};
REGFILTERPINS kCyberLinkPins[] = {
    {(LPWSTR)L"Video In", FALSE, FALSE, FALSE, FALSE, &CLSID_NULL, (LPWSTR)L"Output", ARRAYSIZE(kMpegIn), kMpegIn},
    FILTER_REG_PIN(L"Video Out", TRUE, L"Input", kVideoOut),
};
REGFILTERPINS kSystemPins[] = {
    {(LPWSTR)L"Input", FALSE, FALSE, FALSE, FALSE, &CLSID_NULL, (LPWSTR)L"Output", ARRAYSIZE(kMpegIn), kMpegIn},
    FILTER_REG_PIN(L"Output", TRUE, L"Input", kVideoOut),
};
// Both are added by class; the system's may also be found by intelligent connection.
const DsFilterSetup kCyberLinkSetup = {MPGVDEC_CYBERLINK_NAME, MERIT_DO_NOT_USE, ARRAYSIZE(kCyberLinkPins),
                                       kCyberLinkPins, nullptr, nullptr};
const DsFilterSetup kSystemSetup = {MPGVDEC_SYSTEM_NAME, MERIT_NORMAL, ARRAYSIZE(kSystemPins), kSystemPins, nullptr,
                                    nullptr};

const DsFactoryTemplate kTemplates[] = {
    {MPGVDEC_CYBERLINK_NAME, &CLSID_CyberLinkVideoDecoder, CreateVideoDec<kCyberLinkVideoDecoder>, &kCyberLinkSetup},
    {MPGVDEC_SYSTEM_NAME, &CLSID_CMpegVideoCodec, CreateVideoDec<kSystemVideoDecoder>, &kSystemSetup},
};

} // namespace

FILTER_MODULE_EXPORTS(kTemplates)
