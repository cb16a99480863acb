// A stream-class minidriver on the driver's frame whose streams carry the driver's format objects with the
// card's tables, so that intersection, opening and the video helpers can be driven from a test without the
// card's hardware.
#include "ks/ksadapter.h"
#include "ks/ksanalogformat.h"
#include "ks/ksaudioformat.h"
#include "ks/ksbuiltformat.h"
#include "ks/ksstream.h"
#include "tests/formatdriver/formatproto.h"

#include <string.h>

namespace {

// These GUIDs are named objects rather than literals because the spec tables and the property set
// below store their addresses.
const GUID kFormatSet = KSFMT_PROPSET_BYTES;
const GUID kSubtypeUyvy = KSFMT_SUBTYPE_UYVY_BYTES;
const GUID kSubtypeY41p = KSFMT_SUBTYPE_Y41P_BYTES;
const GUID kSubtypeYuy2 = KSFMT_SUBTYPE_YUY2_BYTES;
const GUID kSubtypeRgb565 = KSFMT_SUBTYPE_RGB565_BYTES;
const GUID kSubtypeRgb555 = KSFMT_SUBTYPE_RGB555_BYTES;
const GUID kSubtypeRgb24 = KSFMT_SUBTYPE_RGB24_BYTES;
const GUID kSubtypeRgb32 = KSFMT_SUBTYPE_RGB32_BYTES;
const GUID kSubtypeMpeg2 = {STATIC_KSDATAFORMAT_SUBTYPE_MPEG2_VIDEO};

// Row order matters: the build operation passes only the first rows of this table, so a count of 2
// offers MPEG-2 and RGB24 alone. RGB555 and RGB565 both have 16 bits and differ in the compression
// value, 0 against kBiBitfields.
const VideoSpec kCaptureSpecs[] = {
    {&kSubtypeMpeg2, kFourccMpg2, 1, kVideoSpecMpeg2, 0}, {&kSubtypeRgb24, 0, 24, kVideoSpecInfo, 0},
    {&kSubtypeRgb32, 0, 32, kVideoSpecInfo2, 0},          {&kSubtypeRgb555, 0, 16, kVideoSpecInfo2, 0},
    {&kSubtypeUyvy, kFourccUyvy, 16, kVideoSpecInfo2, 0}, {&kSubtypeRgb565, kBiBitfields, 16, kVideoSpecInfo, 0},
    {&kSubtypeY41p, kFourccY41p, 12, kVideoSpecInfo, 0},  {&kSubtypeYuy2, kFourccYuy2, 16, kVideoSpecInfo2, 0},
};
// Holds the uncompressed subtypes of the capture table in another order, without MPEG-2. YUY2 is
// the one row in either table whose last field is 1.
const VideoSpec kPreviewSpecs[] = {
    {&kSubtypeUyvy, kFourccUyvy, 16, kVideoSpecInfo2, 0}, {&kSubtypeRgb555, 0, 16, kVideoSpecInfo2, 0},
    {&kSubtypeRgb24, 0, 24, kVideoSpecInfo, 0},           {&kSubtypeRgb565, kBiBitfields, 16, kVideoSpecInfo, 0},
    {&kSubtypeRgb32, 0, 32, kVideoSpecInfo2, 0},          {&kSubtypeY41p, kFourccY41p, 12, kVideoSpecInfo, 0},
    {&kSubtypeYuy2, kFourccYuy2, 16, kVideoSpecInfo2, 1},
};
const ULONG kCaptureSpecCount = sizeof(kCaptureSpecs) / sizeof(kCaptureSpecs[0]);
const ULONG kPreviewSpecCount = sizeof(kPreviewSpecs) / sizeof(kPreviewSpecs[0]);

KS_DATARANGE_ANALOGVIDEO MakeAnalogRange()
{
    KS_DATARANGE_ANALOGVIDEO range;
    memset(&range, 0, sizeof(range));
    // FormatSize has to cover the whole structure, not just the leading KSDATARANGE, because
    // readers take the length of the range from it. Fields not set here stay zero from the memset.
    range.DataRange.FormatSize = sizeof(range);
    range.DataRange.SampleSize = 16;
    range.DataRange.MajorFormat = KSDATAFORMAT_TYPE_ANALOGVIDEO;
    range.DataRange.SubFormat = KSDATAFORMAT_SUBTYPE_NONE;
    range.DataRange.Specifier = KSDATAFORMAT_SPECIFIER_ANALOGVIDEO;
    range.AnalogVideoInfo.rcSource = {0, 0, 720, 480};
    range.AnalogVideoInfo.rcTarget = {0, 0, 720, 480};
    range.AnalogVideoInfo.dwActiveWidth = 720;
    range.AnalogVideoInfo.dwActiveHeight = 480;
    return range;
}

KSDATARANGE_AUDIO MakeAudioRange()
{
    KSDATARANGE_AUDIO range;
    memset(&range, 0, sizeof(range));
    range.DataRange.FormatSize = sizeof(range);
    range.DataRange.MajorFormat = KSDATAFORMAT_TYPE_AUDIO;
    range.DataRange.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
    range.DataRange.Specifier = KSDATAFORMAT_SPECIFIER_WAVEFORMATEX;
    range.MaximumChannels = 2;
    range.MinimumBitsPerSample = 8;
    range.MaximumBitsPerSample = 16;
    range.MinimumSampleFrequency = 5000;
    range.MaximumSampleFrequency = 48000;
    return range;
}

// Gives the line count for either orientation, since a negative biHeight marks a top-down picture:
// -480 gives 480. Subtracting in unsigned arithmetic keeps the most negative LONG from
// overflowing; it gives 2147483648.
ULONG Lines(const KS_BITMAPINFOHEADER* bitmap)
{
    return bitmap->biHeight < 0 ? 0u - (ULONG)bitmap->biHeight : (ULONG)bitmap->biHeight;
}

// A stream that only carries a format: it takes pictures up to kKsFmtMaxLines lines and, when a test asks,
// resizes the pictures it hands out in intersections as the card's video pins do.
class CFormatStream : public CKSDataStream
{
  public:
    explicit CFormatStream(int direction)
        : m_Direction(direction), m_pFormat(nullptr), m_AdjustWidth(0), m_AdjustHeight(0)
    {
        memset(&m_Medium, 0, sizeof(m_Medium));
    }

    // The format is set after construction because a video format's constructor already needs its
    // stream and the stream's medium. StreamInfo uses the pointer unchecked, so this must come
    // first.
    void Attach(CKSFormat* format) { m_pFormat = format; }
    // The size stays in force for later intersections until the next call; 0 by 0 switches the
    // resizing off.
    void Adjust(LONG width, LONG height)
    {
        m_AdjustWidth = width;
        m_AdjustHeight = height;
    }
    // Points to the zeroed medium inside this stream, so the pointer is good only as long as the
    // stream lives.
    const KSPIN_MEDIUM* NullMedium() const { return &m_Medium; }

    void StreamInfo(PHW_STREAM_INFORMATION info) override
    {
        ULONG count = 0;
        // The range array is passed on by pointer and not copied here, so it must outlive the
        // stream information.
        PKSDATARANGE* ranges = m_pFormat->Info(&count);
        info->NumberOfPossibleInstances = 1;
        info->DataFlow = m_Direction ? KSPIN_DATAFLOW_OUT : KSPIN_DATAFLOW_IN;
        info->DataAccessible = TRUE;
        info->NumberOfFormatArrayEntries = count;
        info->StreamFormatsArray = ranges;
        info->Category = (GUID*)&PINNAME_VIDEO_CAPTURE;
        info->Name = (GUID*)&PINNAME_VIDEO_CAPTURE;
    }
    int Direction() override { return m_Direction; }
    void GetStreamOptions(BOOLEAN* dma, BOOLEAN* pio, ULONG* mediaSpecificSize, BOOLEAN* allocator,
                          PHW_STREAM_REQUEST_BLOCK) override
    {
        *dma = FALSE;
        *pio = TRUE;
        *mediaSpecificSize = 0;
        *allocator = FALSE;
    }
    CKSFormat* Format() override { return m_pFormat; }

    bool AcceptVideoInfo(PKS_BITMAPINFOHEADER bitmap, PKS_VIDEOINFOHEADER, PKS_VIDEOINFOHEADER2) override
    {
        // Orientation doesn't matter, and a height of exactly kKsFmtMaxLines is still accepted.
        return Lines(bitmap) <= kKsFmtMaxLines;
    }
    void IntersectVideoInfo(PKS_BITMAPINFOHEADER bitmap, PKS_VIDEOINFOHEADER, PKS_VIDEOINFOHEADER2) override
    {
        if (!m_AdjustWidth && !m_AdjustHeight)
            return;
        bitmap->biWidth = m_AdjustWidth;
        bitmap->biHeight = m_AdjustHeight;
        // Multiplying before dividing keeps 12-bit formats exact: 12 * 320 * 240 / 8 is 115200
        // bytes, whereas 12 / 8 first would truncate to 1.
        bitmap->biSizeImage = bitmap->biBitCount * (ULONG)m_AdjustWidth * (ULONG)m_AdjustHeight / 8;
    }

  private:
    int m_Direction;
    CKSFormat* m_pFormat;
    LONG m_AdjustWidth;
    LONG m_AdjustHeight;
    KSPIN_MEDIUM m_Medium;
};

// Owns four streams with their formats and answers the private test property. Stream 0 is the
// analog input, 1 capture, 2 audio and 3 preview; tests address them by these numbers.
class CFormatAdapter : public CKSStreamAdapter
{
  public:
    explicit CFormatAdapter(PPORT_CONFIGURATION_INFORMATION config)
        : CKSStreamAdapter(config), m_AnalogIn(0), m_Capture(1), m_AudioOut(1), m_Preview(1),
          m_AnalogRange(MakeAnalogRange()), m_pAnalogRange(&m_AnalogRange.DataRange),
          m_AudioRange(MakeAudioRange()), m_pAudioRange(&m_AudioRange.DataRange),
          m_AnalogFormat(&m_pAnalogRange, 1, m_AnalogIn.NullMedium()),
          m_CaptureFormat(kCaptureSpecs, kCaptureSpecCount, 720, 480, 720, 480, 320, 240, 30,
                          m_Capture.NullMedium(), &m_Capture),
          m_AudioFormat(&m_pAudioRange, 1, m_AudioOut.NullMedium()),
          m_PreviewFormat(kPreviewSpecs, kPreviewSpecCount, 320, 240, 720, 480, 160, 120, 30,
                          m_Preview.NullMedium(), &m_Preview)
    {
        m_AnalogIn.Attach(&m_AnalogFormat);
        m_Capture.Attach(&m_CaptureFormat);
        m_AudioOut.Attach(&m_AudioFormat);
        m_Preview.Attach(&m_PreviewFormat);
        // The order must agree with VideoFormat(), which takes 1 for capture and 3 for preview.
        m_pStreams[0] = &m_AnalogIn;
        m_pStreams[1] = &m_Capture;
        m_pStreams[2] = &m_AudioOut;
        m_pStreams[3] = &m_Preview;
    }

    CKSStream* Stream(ULONG number) override { return number < kKsFmtStreams ? m_pStreams[number] : nullptr; }
    int StreamCount() override { return kKsFmtStreams; }
    // The set count must match the length of kDeviceSets. The cast only drops const, which the
    // output parameter does not carry.
    void AdapterInfo(PKSTOPOLOGY* topology, ULONG* propertySetCount, PKSPROPERTY_SET* propertySets) override
    {
        *topology = nullptr;
        *propertySetCount = 1;
        *propertySets = (PKSPROPERTY_SET)kDeviceSets;
    }
    void GetProperty(PHW_STREAM_REQUEST_BLOCK srb) override
    {
        PSTREAM_PROPERTY_DESCRIPTOR descriptor = srb->CommandData.PropertyInfo;
        // Only the one private property is handled here. Any other request goes to the base class,
        // and the return leaves its completion there, so that it isn't completed a second time
        // below.
        if (!IsEqualGUID(descriptor->Property->Set, kFormatSet) || descriptor->Property->Id != KSFMT_PROP_CALL) {
            CKSStreamAdapter::GetProperty(srb);
            return;
        }
        // The call block follows the KSPROPERTY header directly in the input; kFormatItems
        // declares the input size as the sum of the two.
        const KsFmtCall* call = (const KsFmtCall*)(descriptor->Property + 1);
        KsFmtAnswer* answer = (KsFmtAnswer*)descriptor->PropertyInfo;
        // Clearing first means that values an operation doesn't fill read as 0 in the answer.
        memset(answer, 0, sizeof(*answer));
        // Call() indexes m_pStreams with this number without checking it again, so the range test
        // has to stay in front.
        NTSTATUS status = call->stream < kKsFmtStreams ? Call(call, answer) : STATUS_INVALID_PARAMETER;
        srb->ActualBytesTransferred = sizeof(KsFmtAnswer);
        CompleteRequest(srb, status);
    }

  private:
    static const KSPROPERTY_ITEM kFormatItems[];
    static const KSPROPERTY_SET kDeviceSets[];

    // The video format of a stream, or null for the analog and audio streams.
    CKSVideoFormat* VideoFormat(ULONG stream)
    {
        return stream == 1 ? &m_CaptureFormat : stream == 3 ? &m_PreviewFormat : nullptr;
    }

    // Two results are kept apart: the return value says whether the operation could be carried
    // out, while answer->status holds what the format object reported. A format refused by
    // SetFormat therefore still returns STATUS_SUCCESS here.
    NTSTATUS Call(const KsFmtCall* call, KsFmtAnswer* answer)
    {
        CFormatStream* stream = m_pStreams[call->stream];
        CKSFormat* format = stream->Format();
        PKSDATAFORMAT data = (PKSDATAFORMAT)call->data;
        switch (call->op) {
        case KSFMT_OP_QUERY_ACCEPT:
            answer->value[0] = format->QueryAccept(data);
            return STATUS_SUCCESS;
        case KSFMT_OP_SET_FORMAT: {
            PKSDATAFORMAT before = format->Current();
            answer->status = format->SetFormat(data);
            // Tells whether the current format stayed at the same address. The old pointer is only
            // compared, not read, because SetFormat may have released its memory. With no earlier
            // format the value is 0.
            answer->value[0] = before && format->Current() == before;
            return STATUS_SUCCESS;
        }
        case KSFMT_OP_CURRENT:
            Current(format, VideoFormat(call->stream), answer);
            return STATUS_SUCCESS;
        case KSFMT_OP_MATCH: {
            CKSVideoFormat* own = VideoFormat(call->stream);
            // The first stream must be a video stream, but the second is only range-checked: 0 or
            // 2 passes and hands IsBufferMatching a null format.
            if (!own || call->arg[0] >= kKsFmtStreams)
                return STATUS_INVALID_PARAMETER;
            // Starts as true so that a 0 in value[1] shows that IsBufferMatching itself cleared
            // it.
            bool flip = true;
            answer->value[0] = own->IsBufferMatching(VideoFormat(call->arg[0]), &flip);
            answer->value[1] = flip;
            return STATUS_SUCCESS;
        }
        case KSFMT_OP_ADJUST:
            stream->Adjust((LONG)call->arg[0], (LONG)call->arg[1]);
            return STATUS_SUCCESS;
        case KSFMT_OP_BUILD: {
            // The count may equal the table size but not exceed it: 8 builds from every row, 9 is
            // refused, and 0 is let through.
            if (call->arg[0] > kCaptureSpecCount)
                return STATUS_INVALID_PARAMETER;
            // A temporary format over the first arg[0] rows. It borrows the capture stream and its
            // medium but is never attached, so the stream keeps its own format.
            CBuiltVideoFormat* built = new (NonPagedPool) CBuiltVideoFormat(
                kCaptureSpecs, call->arg[0], 720, 480, 720, 480, 320, 240, 30, m_Capture.NullMedium(), &m_Capture);
            if (!built)
                return STATUS_INSUFFICIENT_RESOURCES;
            // Info writes the number of ranges straight into the answer, so nothing of the object
            // is needed after the delete.
            built->Info(&answer->value[0]);
            delete built;
            return STATUS_SUCCESS;
        }
        default:
            return STATUS_INVALID_PARAMETER;
        }
    }

    // A missing current format sets only the status; for a video stream the values below are still
    // filled in.
    static void Current(CKSFormat* format, CKSVideoFormat* video, KsFmtAnswer* answer)
    {
        PKSDATAFORMAT current = format->Current();
        if (!current) {
            answer->status = STATUS_NOT_FOUND;
        } else {
            // The full size is reported even when the copy below is cut to kKsFmtDataSize, so a
            // size above that limit tells the test that the data is incomplete.
            answer->size = current->FormatSize;
            memcpy(answer->data, current, current->FormatSize < kKsFmtDataSize ? current->FormatSize : kKsFmtDataSize);
        }
        if (!video)
            return;
        ULONG* value = answer->value;
        value[KSFMT_COMPRESSED] = video->IsCompressed();
        value[KSFMT_WIDTH] = (ULONG)video->Width();
        value[KSFMT_HEIGHT] = video->Height();
        value[KSFMT_TOP_DOWN] = video->IsTopDown();
        LONG stride = 0;
        video->GetTopAndStride(&value[KSFMT_TOP], &stride);
        // The stride is signed and travels as its bit pattern: -1440 arrives as 0xFFFFFA60, and
        // the reader must cast it back to LONG.
        value[KSFMT_STRIDE] = (ULONG)stride;
        value[KSFMT_HAS_INFO] = video->VideoInfo() != nullptr;
        value[KSFMT_HAS_INFO2] = video->VideoInfo2() != nullptr;
        value[KSFMT_HAS_BMI] = video->BMI() != nullptr;
        const RECT* target = video->TargetRect();
        // Three outcomes: 2 for no rectangle, 1 for an empty one, 0 otherwise. Empty needs both
        // extents to be zero, so 720 by 0 gives 0.
        value[KSFMT_TARGET_EMPTY] = !target ? 2 : target->right == target->left && target->bottom == target->top;
        answer->interval = video->Interval();
    }

    // Declaration order is initialisation order, whatever the constructor's list says. The streams
    // come first because the formats take their mediums, and each range precedes the pointer to
    // it, which precedes the format using that pointer. Destruction runs in reverse, so the
    // formats go before the streams they refer to.
    CFormatStream m_AnalogIn;
    CFormatStream m_Capture;
    CFormatStream m_AudioOut;
    CFormatStream m_Preview;
    CFormatStream* m_pStreams[kKsFmtStreams];
    KS_DATARANGE_ANALOGVIDEO m_AnalogRange;
    PKSDATARANGE m_pAnalogRange;
    KSDATARANGE_AUDIO m_AudioRange;
    PKSDATARANGE m_pAudioRange;
    CKSAnalogVideoFormat m_AnalogFormat;
    CBuiltVideoFormat m_CaptureFormat;
    CKSAudioFormat m_AudioFormat;
    CBuiltVideoFormat m_PreviewFormat;
};

// Declares a get-only property; the two sizes match what GetProperty reads and writes.
const KSPROPERTY_ITEM CFormatAdapter::kFormatItems[] = {
    DEFINE_KSPROPERTY_ITEM(KSFMT_PROP_CALL, TRUE, sizeof(KSPROPERTY) + sizeof(KsFmtCall), sizeof(KsFmtAnswer), FALSE,
                           nullptr, 0, nullptr, nullptr, 0),
};

const KSPROPERTY_SET CFormatAdapter::kDeviceSets[] = {
    DEFINE_KSPROPERTY_SET(&kFormatSet, 1, CFormatAdapter::kFormatItems, 0, nullptr),
};

class CFormatDriver : public CKSStreamDriver
{
  public:
    NTSTATUS DriverEntry(PUNICODE_STRING registryPath) override
    {
        return Register(registryPath, true, 0, 0, true, false, PAGE_SIZE, true, 0);
    }
    CKSStreamAdapter* NewAdapter(PPORT_CONFIGURATION_INFORMATION config) override
    {
        return new (NonPagedPool) CFormatAdapter(config);
    }
};

} // namespace

// Stands outside the unnamed namespace because it needs external linkage for the driver's frame to
// link to it.
CKSDriver* _Create_Driver_()
{
    return new (NonPagedPool) CFormatDriver;
}
