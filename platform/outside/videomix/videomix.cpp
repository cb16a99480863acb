// The system's video filters that the card's graphs name and Wine lacks: "Overlay Mixer2" and "Overlay Mixer"
// (one class under both names) and "Color Space Converter". Under X there is no overlay surface, so the mixer
// passes each picture on to the video renderer: an RGB picture as it is, a YUV one (the card's first choice)
// as 32-bit RGB. The converter takes RGB pictures and gives the RGB layout the renderer picks. Each frame keeps
// its times and flags.
#include <initguid.h>

#include "pixconv.h"
#include "videomixuids.h"

#include "dsbase/dsbase.h"
#include "filtercommon/filtermodule.h"

#include <dvdmedia.h>

#include <new>
#include <string.h>

namespace
{

// One filter class: its names and what it takes and gives.
struct VideoMixRow {
    const WCHAR* name;
    const CLSID* clsid;
    const WCHAR* inputPin;
    const WCHAR* outputPin;
    bool takesYuv;
    // An RGB input is offered on the output as it is, before the layouts below.
    bool passesRgbInput;
    const PixelFormat* outputs;
    int outputCount;
};

const PixelFormat kMixerOutputs[] = {PixelFormat::Rgb32};
const PixelFormat kConverterOutputs[] = {PixelFormat::Rgb32, PixelFormat::Rgb24, PixelFormat::Rgb565,
                                         PixelFormat::Rgb555};

const VideoMixRow kOverlayMixer2 = {VIDEOMIX_OVERLAY2_NAME, &CLSID_OverlayMixer2, L"Input0", L"Output", true, true,
                                    kMixerOutputs, ARRAYSIZE(kMixerOutputs)};
const VideoMixRow kOverlayMixer = {VIDEOMIX_OVERLAY_NAME, &CLSID_OverlayMixer, L"Input0", L"Output", true, true,
                                   kMixerOutputs, ARRAYSIZE(kMixerOutputs)};
const VideoMixRow kConverter = {VIDEOMIX_CONVERTER_NAME, &CLSID_Colour, L"Input", L"XForm Out", false, false,
                                kConverterOutputs, ARRAYSIZE(kConverterOutputs)};

class CVideoMixFilter : public DsTransformFilter
{
  public:
    CVideoMixFilter(const VideoMixRow& row, IUnknown* outer, HRESULT* hr)
        : DsTransformFilter("VideoMix", outer, *row.clsid), row_(row), frames_(0)
    {
        DsTrace("VideoMix: %ls created", row_.name);
    }
    ~CVideoMixFilter() override { DsTrace("VideoMix: %ls destroyed after %lu frames", row_.name, frames_); }

    HRESULT CreatePins() override { return MakePins(row_.inputPin, row_.outputPin); }

    HRESULT CheckInputType(const DsMediaType* in) override
    {
        PictureDesc d;
        if (!DescribeVideoType(in, &d))
            return VFW_E_TYPE_NOT_ACCEPTED;
        return IsRgb(d.format) || row_.takesYuv ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }

    HRESULT CheckTransform(const DsMediaType* in, const DsMediaType* out) override
    {
        PictureDesc i, o;
        if (!DescribeVideoType(in, &i) || !DescribeVideoType(out, &o))
            return VFW_E_TYPE_NOT_ACCEPTED;
        if (!IsRgb(o.format) || o.width != i.width || o.height != i.height)
            return VFW_E_TYPE_NOT_ACCEPTED;
        return S_OK;
    }

    HRESULT GetMediaType(int position, DsMediaType* out) override
    {
        if (position < 0)
            return E_INVALIDARG;
        if (!input_ || !input_->IsConnected())
            return VFW_E_NOT_CONNECTED;
        const DsMediaType& in = input_->CurrentMediaType();
        PictureDesc i;
        if (!DescribeVideoType(&in, &i))
            return E_UNEXPECTED;
        const bool passOn = row_.passesRgbInput && IsRgb(i.format);
        if (passOn && position == 0)
            return out->Set(in);
        // The row's layouts, leaving out the one already offered as the input's own.
        int index = passOn ? position - 1 : position;
        for (int k = 0; k < row_.outputCount; k++) {
            if (passOn && row_.outputs[k] == i.format)
                continue;
            if (index-- == 0)
                // The frame rate of the input (both header kinds keep it at the same place).
                return MakeVideoInfoType(row_.outputs[k], i.width, i.height,
                                         reinterpret_cast<const VIDEOINFOHEADER*>(in.pbFormat)->AvgTimePerFrame,
                                         out);
        }
        return VFW_S_NO_MORE_ITEMS;
    }

    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* props) override
    {
        PictureDesc o;
        if (!DescribeVideoType(&output_->CurrentMediaType(), &o))
            return E_UNEXPECTED;
        ALLOCATOR_PROPERTIES want = *props, got;
        want.cBuffers = want.cBuffers < 1 ? 1 : want.cBuffers;
        want.cbBuffer = (LONG)o.imageBytes > want.cbBuffer ? (LONG)o.imageBytes : want.cbBuffer;
        want.cbAlign = want.cbAlign < 1 ? 1 : want.cbAlign;
        HRESULT hr = allocator->SetProperties(&want, &got);
        if (FAILED(hr))
            return hr;
        return got.cbBuffer >= (LONG)o.imageBytes ? S_OK : E_FAIL;
    }

    HRESULT Transform(IMediaSample* in, IMediaSample* out) override
    {
        PictureDesc i, o;
        if (!DescribeVideoType(&input_->CurrentMediaType(), &i) ||
            !DescribeVideoType(&output_->CurrentMediaType(), &o))
            return E_UNEXPECTED;
        BYTE* src = nullptr;
        BYTE* dst = nullptr;
        if (FAILED(in->GetPointer(&src)) || FAILED(out->GetPointer(&dst)))
            return E_POINTER;
        // A short sample (a damaged or cut frame) is skipped rather than read past its end.
        if ((DWORD)in->GetActualDataLength() < i.imageBytes || (DWORD)out->GetSize() < o.imageBytes) {
            DsTrace("VideoMix: %ls skips a sample of %ld bytes", row_.name, in->GetActualDataLength());
            return S_FALSE;
        }
        ConvertPicture(src, i, dst, o);
        out->SetActualDataLength((long)o.imageBytes);
        frames_++;
        return S_OK;
    }

  private:
    const VideoMixRow& row_;
    unsigned long frames_;
};

template <const VideoMixRow& Row> DsUnknown* CreateVideoMix(IUnknown* outer, HRESULT* hr)
{
    CVideoMixFilter* f = new (std::nothrow) CVideoMixFilter(Row, outer, hr);
    if (!f)
        *hr = E_OUTOFMEMORY;
    return f;
}

const REGPINTYPES kVideo = {&MEDIATYPE_Video, &MEDIASUBTYPE_NULL};
REGFILTERPINS kMixerPins[] = {
    FILTER_REG_PIN(L"Input0", FALSE, L"Output", kVideo),
    FILTER_REG_PIN(L"Output", TRUE, L"Input", kVideo),
};
REGFILTERPINS kConverterPins[] = {
    FILTER_REG_PIN(L"Input", FALSE, L"Output", kVideo),
    FILTER_REG_PIN(L"XForm Out", TRUE, L"Input", kVideo),
};
// Never picked by intelligent connection: the graphs that use them add them by class.
const DsFilterSetup kOverlay2Setup = {VIDEOMIX_OVERLAY2_NAME, MERIT_DO_NOT_USE, ARRAYSIZE(kMixerPins), kMixerPins,
                                      nullptr, nullptr};
const DsFilterSetup kOverlaySetup = {VIDEOMIX_OVERLAY_NAME, MERIT_DO_NOT_USE, ARRAYSIZE(kMixerPins), kMixerPins,
                                     nullptr, nullptr};
const DsFilterSetup kConverterSetup = {VIDEOMIX_CONVERTER_NAME, MERIT_DO_NOT_USE, ARRAYSIZE(kConverterPins),
                                       kConverterPins, nullptr, nullptr};

const DsFactoryTemplate kTemplates[] = {
    {VIDEOMIX_OVERLAY2_NAME, &CLSID_OverlayMixer2, CreateVideoMix<kOverlayMixer2>, &kOverlay2Setup},
    {VIDEOMIX_OVERLAY_NAME, &CLSID_OverlayMixer, CreateVideoMix<kOverlayMixer>, &kOverlaySetup},
    {VIDEOMIX_CONVERTER_NAME, &CLSID_Colour, CreateVideoMix<kConverter>, &kConverterSetup},
};

} // namespace

FILTER_MODULE_EXPORTS(kTemplates)
