/*
 * Builds the filter's analog input pin and its two picture output pins, preview and decoded video.
 * The input pin only describes itself and answers property requests. The output pins share
 * C46VideoSource, which checks formats against the adapter's current input and forwards start,
 * stop, pause, resume, cancel and time-out to a port that the derived pin owns. A format has to be
 * set before resources are acquired, and acquired before streaming starts, so a format change on a
 * live pin walks back through those steps and forward again. When the port reports insufficient
 * resources, the pin still acquires successfully and the adapter's preview copy is switched on
 * instead.
 */
#include "adapter/videostreams.h"
#include "adapter/videosubtypes.h"

#include "adapter/encadapter.h"
#include "adapter/encmediums.h"
#include "kernel/regkey.h"

#include <string.h>

namespace {

const WCHAR kSettingsKey[] = L"\\Registry\\Machine\\Software\\Quar Lon";
// The intersection's picture size by line standard when the machine's settings give none.
const ULONG kDefaultNtscX = 320, kDefaultNtscY = 240;
const ULONG kDefaultPalX = 352, kDefaultPalY = 288;
// Tested as a mask: any of the three low bits in the adapter's video standard selects the NTSC
// picture size, and a standard with none of them gets the PAL one.
const ULONG kStandards525 = 0x7;
const LONG kHeightLimit525 = 480, kHeightLimit625 = 576;
// The tallest active height still treated as a 525-line input: 483 gives the 480-line limit, 484
// the 576-line one.
const ULONG kActiveHeight525Most = 483;

// The analog input's one range: 720 x 480, no frame interval.
const ULONG kAnalogSampleSize = 16;
const LONG kAnalogWidth = 720, kAnalogHeight = 480;

// The allocator every picture output asks for: preferences only, system memory, in place.
const ULONG kFramingFlags = 0x80000003;
const ULONG kPictureFrames = 2;
const ULONG kMediaSpecificBytes = 64;

// The preview's acquire sets up the board's audio interface: GPIO pin 2 high, the audio-1 enable (bit 29)
// with the audio capture's time slots.
const ULONG kGpioPreview = 0x00505020;
struct tRegWrite {
    int reg;
    ULONG value;
};
// Written from first to last by the preview's acquire, after the GPIO register.
const tRegWrite kPreviewAudio[] = {
    {0x180, 0xF9970000}, {0x184, 0xF9850000}, {0x188, 0x01830000}, {0x18C, 0x01A10001},
    {0x1C0, 0x00000001}, {0xF8, 0x39C00000},  {0xF4, 0x20044444},
};


// The picture pins' ranges in order; the last is offered only by a revision-2 bridge.
const VideoSpec kPreviewSpecs[] = {
    {&kSubtypeUyvy, kFourccUyvy, 16, kVideoSpecInfo2, 0},
    {&kSubtypeRgb555, 0, 16, kVideoSpecInfo2, 0},
    {&kSubtypeRgb24, 0, 24, kVideoSpecInfo, 0},
    {&kSubtypeRgb565, 3, 16, kVideoSpecInfo, 0},
    {&kSubtypeRgb32, 0, 32, kVideoSpecInfo2, 0},
    {&kSubtypeY41p, kFourccY41p, 12, kVideoSpecInfo, 0},
    {&kSubtypeYuy2, kFourccYuy2, 16, kVideoSpecInfo2, 0},
};
// The decoded-video pin: the same entries less YUY2.
const ULONG kPreviewCount = 6;
// Both counts take a prefix of kPreviewSpecs, so the table's order matters. Five entries end at
// RGB32; the extra one on a revision-2 bridge ends at Y41P, and the YUY2 entry at index 6 stays
// out of the decoded-video pin's reach. An entry inserted in the middle shifts what both pins
// offer.
const ULONG kDecodeCount = 5;
const LONG kPictureWidth = 320, kPictureHeight = 240;
const LONG kMaxWidth = 720, kMaxHeight = 480;
const LONG kMinWidth = 160, kMinHeight = 120;
const ULONG kFramesPerSecond = 30;

// Reports false while the adapter has no I/O object. The pins ask once, in their constructor, so
// the I/O object has to exist before they are built for a revision-2 bridge to be recognised.
bool IsRevision2(encdriverAdapter* adapter)
{
    CSpciIo* io = adapter->Hardware().Io();
    return io && io->GetDeviceRevision() == 2;
}

void PictureOptions(BOOLEAN* dma, BOOLEAN* pio, ULONG* mediaSpecificSize, BOOLEAN* allocator)
{
    *dma = TRUE;
    *pio = TRUE;
    *mediaSpecificSize = kMediaSpecificBytes;
    *allocator = FALSE;
}

void PictureFraming(PKSALLOCATOR_FRAMING framing, ULONG sampleSize)
{
    // Cleared first so that the fields not set below reach the client as zero.
    memset(framing, 0, sizeof(*framing));
    framing->RequirementsFlags = kFramingFlags;
    framing->PoolType = NonPagedPool;
    framing->Frames = kPictureFrames;
    framing->FrameSize = sampleSize;
    framing->FileAlignment = 0;
}

// The bitmap header of a picture format that the format classes have found to fit; null for another kind.
PKS_BITMAPINFOHEADER FormatBitmap(PKSDATAFORMAT format, const RECT** target)
{
    // Reads the header without checking the format's size, so the format must already have passed
    // the base class's acceptance.
    if (IsEqualGUID(format->Specifier, KSDATAFORMAT_SPECIFIER_VIDEOINFO2)) {
        // The video header follows the KSDATAFORMAT directly in memory, hence the step of one
        // whole structure.
        PKS_VIDEOINFOHEADER2 info2 = (PKS_VIDEOINFOHEADER2)(format + 1);
        *target = &info2->rcTarget;
        return &info2->bmiHeader;
    }
    if (IsEqualGUID(format->Specifier, KSDATAFORMAT_SPECIFIER_VIDEOINFO)) {
        PKS_VIDEOINFOHEADER info = (PKS_VIDEOINFOHEADER)(format + 1);
        *target = &info->rcTarget;
        return &info->bmiHeader;
    }
    return nullptr;
}

// A side of the target rectangle: 0 to 0 means the whole side.
bool SideInside(LONG first, LONG last, LONG size)
{
    if (first == 0 && last == 0)
        return true;
    // The last edge is exclusive and may equal the size: on a side of 320, 0 to 320 passes, while
    // 0 to 321, 10 to 10 and -1 to 100 fail.
    return first >= 0 && first < last && last <= size;
}

} // namespace

// ---------------------------------------------------------------------------------------------------------------

bool CCaptureVideoFormat::QueryAcceptFormat(PKSDATAFORMAT format, PKSDATARANGE ownRange)
{
    // Has to come first: what follows reads the video header behind the format and relies on this
    // check having found it there.
    if (!CBuiltVideoFormat::QueryAcceptFormat(format, ownRange))
        return false;
    const RECT* target = nullptr;
    PKS_BITMAPINFOHEADER bitmap = FormatBitmap(format, &target);
    // A format with neither video specifier has no bitmap to measure, so the base class's answer
    // stands.
    if (!bitmap)
        return true;
    // The bridge writes whole pictures into the client's sample: a sample smaller than its picture would take
    // the picture past the client's buffer.
    LONGLONG lines = bitmap->biHeight < 0 ? -(LONGLONG)bitmap->biHeight : bitmap->biHeight;
    // A negative height only marks top-down line order, so the line count is its magnitude. It is
    // widened to 64 bits before the sign change because the most negative LONG has no positive
    // counterpart in 32 bits.
    if (bitmap->biWidth <= 0 || !lines)
        return false;
    // For 320 x 240 at 16 bits this is 240 lines of 640 bytes, 153600 in all. Both the bitmap's
    // image size and the format's sample size must reach it.
    LONGLONG picture = lines * ((LONGLONG)bitmap->biWidth * bitmap->biBitCount / 8);
    if ((LONGLONG)bitmap->biSizeImage < picture || (LONGLONG)format->SampleSize < picture)
        return false;
    // A target rectangle is where the picture goes in the bitmap: it must lie inside it.
    return SideInside(target->left, target->right, bitmap->biWidth) &&
           SideInside(target->top, target->bottom, (LONG)lines);
}

// ---------------------------------------------------------------------------------------------------------------
// CKSDecoderIn

static const KSPROPERTY_SET kDecoderInProperties[] = {
    {&KSPROPSETID_Connection, 1, CKSSource::m_ConnectionProperties, 0, nullptr},
};

// The format object receives the address of m_pRanges while its one entry is still null; the body
// fills the range and then sets the entry. The members are declared in the order this needs, with
// the ranges and the medium ahead of the format that points to them.
CKSDecoderIn::CKSDecoderIn(const tPinRow& row)
    : m_StreamFormatAnalogVideo(), m_pRanges(), m_Row(row), m_Medium(EncMedium(ENC_MEDIUM_VIDEO_DECODER_OUT)),
      m_Format(m_pRanges, 1, &m_Medium)
{
    KS_DATARANGE_ANALOGVIDEO& range = m_StreamFormatAnalogVideo;
    range.DataRange.FormatSize = sizeof(range);
    range.DataRange.SampleSize = kAnalogSampleSize;
    range.DataRange.MajorFormat = KSDATAFORMAT_TYPE_ANALOGVIDEO;
    range.DataRange.SubFormat = KSDATAFORMAT_SUBTYPE_NONE;
    range.DataRange.Specifier = KSDATAFORMAT_SPECIFIER_ANALOGVIDEO;
    range.AnalogVideoInfo.rcSource = {0, 0, kAnalogWidth, kAnalogHeight};
    range.AnalogVideoInfo.rcTarget = {0, 0, kAnalogWidth, kAnalogHeight};
    range.AnalogVideoInfo.dwActiveWidth = kAnalogWidth;
    range.AnalogVideoInfo.dwActiveHeight = kAnalogHeight;
    range.AnalogVideoInfo.AvgTimePerFrame = 0;
    m_pRanges[0] = (PKSDATARANGE)&m_StreamFormatAnalogVideo;
}

// Hands out pointers to this object's own range, medium and row data, so the pin must outlive any
// use of the returned information.
void CKSDecoderIn::StreamInfo(PHW_STREAM_INFORMATION info)
{
    memset(info, 0, sizeof(*info));
    info->NumberOfPossibleInstances = 1;
    info->DataFlow = KSPIN_DATAFLOW_IN;
    info->DataAccessible = TRUE;
    info->StreamFormatsArray = m_Format.Info(&info->NumberOfFormatArrayEntries);
    info->Category = (GUID*)m_Row.category;
    info->Name = (GUID*)m_Row.name;
    info->NumStreamPropArrayEntries = RTL_NUMBER_OF(kDecoderInProperties);
    info->StreamPropertiesArray = (PKSPROPERTY_SET)kDecoderInProperties;
    info->MediumsCount = 1;
    info->Mediums = &m_Medium;
}

void CKSDecoderIn::OnGetProperty(PHW_STREAM_REQUEST_BLOCK srb)
{
    PSTREAM_PROPERTY_DESCRIPTOR descriptor = srb->CommandData.PropertyInfo;
    const KSPROPERTY* property = descriptor->Property;
    // Only the allocator framing can be read here. Another set, another id or an output buffer too
    // small for the structure fails before anything is written, and the return keeps the request
    // from being completed a second time.
    if (!IsEqualGUID(property->Set, KSPROPSETID_Connection) ||
        property->Id != KSPROPERTY_CONNECTION_ALLOCATORFRAMING ||
        descriptor->PropertyOutputSize < sizeof(KSALLOCATOR_FRAMING)) {
        CompleteRequest(srb, STATUS_INVALID_PARAMETER);
        return;
    }
    PKSALLOCATOR_FRAMING framing = (PKSALLOCATOR_FRAMING)descriptor->PropertyInfo;
    memset(framing, 0, sizeof(*framing));
    framing->RequirementsFlags = kFramingFlags;
    framing->PoolType = PagedPool;
    framing->Frames = 1;
    framing->FrameSize = FormatSampleSize();
    framing->FileAlignment = 0;
    // Set before completion, because the request must not be touched once it has been handed back.
    srb->ActualBytesTransferred = sizeof(KSALLOCATOR_FRAMING);
    CompleteRequest(srb, STATUS_SUCCESS);
}

// Accepts any property set without reading or storing its value.
void CKSDecoderIn::OnSetProperty(PHW_STREAM_REQUEST_BLOCK srb)
{
    CompleteRequest(srb, STATUS_SUCCESS);
}

void CKSDecoderIn::GetStreamOptions(BOOLEAN* dma, BOOLEAN* pio, ULONG* mediaSpecificSize, BOOLEAN* allocator,
                                    PHW_STREAM_REQUEST_BLOCK)
{
    *dma = FALSE;
    *pio = TRUE;
    *mediaSpecificSize = 0;
    *allocator = TRUE;
}

// ---------------------------------------------------------------------------------------------------------------
// C46VideoSource

const KSPROPERTY_SET C46VideoSource::m_Properties[2] = {
    {&KSPROPSETID_Connection, 1, CKSSource::m_ConnectionProperties, 0, nullptr},
    {&PROPSETID_VIDCAP_DROPPEDFRAMES, 1, CKSSource::m_DroppedFramesProperties, 0, nullptr},
};

// The port starts null because it is a member of the derived pin, which does not exist yet while
// this constructor runs; the derived constructor's body fills it in. That is why the forwarding
// methods test it. The revision is settled here because the derived pins use it to choose how many
// formats to offer.
C46VideoSource::C46VideoSource(encdriverAdapter* adapter, const tPinRow& row, ULONG mpegInput)
    : m_Row(row), m_bMpegInput(mpegInput), m_pAdapter(adapter), m_bRevision2(IsRevision2(adapter)), m_pPort(nullptr)
{
}

C46VideoSource::~C46VideoSource()
{
}

// Direction() and Format() are virtual, so each pin reports its own formats through this shared
// code. Call it only on a fully constructed pin.
void C46VideoSource::FillStreamInfo(PHW_STREAM_INFORMATION info)
{
    memset(info, 0, sizeof(*info));
    info->NumberOfPossibleInstances = 1;
    info->DataFlow = Direction() ? KSPIN_DATAFLOW_OUT : KSPIN_DATAFLOW_IN;
    info->DataAccessible = TRUE;
    info->StreamFormatsArray = Format()->Info(&info->NumberOfFormatArrayEntries);
    info->Category = (GUID*)m_Row.category;
    info->Name = (GUID*)m_Row.name;
    info->NumStreamPropArrayEntries = RTL_NUMBER_OF(m_Properties);
    info->StreamPropertiesArray = (PKSPROPERTY_SET)m_Properties;
}

NTSTATUS C46VideoSource::OnClose(PHW_STREAM_REQUEST_BLOCK srb)
{
    StopForClose();
    return CKSSource::OnClose(srb);
}

void C46VideoSource::CancelRequest(PHW_STREAM_REQUEST_BLOCK srb)
{
    // The port is asked first because it may be holding the request. If it gives the request up,
    // the request is completed here and the base class must not see it; otherwise the base class
    // deals with it.
    if (m_pPort && m_pPort->Cancel(srb)) {
        CompleteCancelled(srb);
        return;
    }
    CKSSource::CancelRequest(srb);
}

void C46VideoSource::OnTimeout(PHW_STREAM_REQUEST_BLOCK srb)
{
    if (m_pPort)
        m_pPort->OnTimeout(srb);
}

// Checks the new format before touching the stream, so a refused one leaves a running pin
// undisturbed. An accepted one is applied with the hardware released: from run the order is stop,
// release, set, acquire, start; from acquire or pause it is release, set, acquire; from stop the
// format is just stored. m_State is read once and used for both halves, so the way back up mirrors
// the way down.
void C46VideoSource::OnSetDataFormat(PHW_STREAM_REQUEST_BLOCK srb)
{
    PKSDATAFORMAT format = srb->CommandData.OpenFormat;
    if (!format || !Format()->QueryAccept(format)) {
        CompleteRequest(srb, STATUS_INVALID_PARAMETER);
        return;
    }
    KSSTATE state = m_State;
    if (state == KSSTATE_RUN)
        StopStreaming();
    if (state != KSSTATE_STOP)
        OnRelease();
    Format()->SetFormat(format);
    if (state != KSSTATE_STOP)
        OnAcquire();
    if (state == KSSTATE_RUN)
        StartStreaming();
    CompleteRequest(srb, STATUS_SUCCESS);
}

bool C46VideoSource::AcceptVideoInfo(PKS_BITMAPINFOHEADER bitmap, PKS_VIDEOINFOHEADER info,
                                     PKS_VIDEOINFOHEADER2 info2)
{
    KS_ANALOGVIDEOINFO input;
    m_pAdapter->InputFormat(&input);
    // The line limit follows the input as it is now, so a format accepted under one standard may
    // be refused after a change to another.
    LONG limit = input.dwActiveHeight > kActiveHeight525Most ? kHeightLimit625 : kHeightLimit525;
    LONGLONG interval = info ? info->AvgTimePerFrame : info2 ? info2->AvgTimePerFrame : 0;
    // A shorter interval means a higher frame rate than the input delivers. Against an input
    // interval of 400000 (25 frames a second in 100 ns units), a request for 333333 (30 a second)
    // is refused. With neither header the interval counts as 0.
    if (interval < input.AvgTimePerFrame)
        return false;
    LONGLONG lines = bitmap->biHeight < 0 ? -(LONGLONG)bitmap->biHeight : bitmap->biHeight;
    if (lines > limit)
        return false;
    // Keeps YUY2 away from bridges other than revision 2, even if a client asks for it without
    // going by the offered ranges.
    return m_bRevision2 || bitmap->biCompression != kFourccYuy2;
}

// Adjusts a proposed format in place: the interval is raised to at least the input's, which
// AcceptVideoInfo demands, and the picture size is replaced by the one configured for the current
// standard. The caller must have filled in biBitCount, from which the image size is worked out.
void C46VideoSource::IntersectVideoInfo(PKS_BITMAPINFOHEADER bitmap, PKS_VIDEOINFOHEADER info,
                                        PKS_VIDEOINFOHEADER2 info2)
{
    KS_ANALOGVIDEOINFO input;
    m_pAdapter->InputFormat(&input);
    if (info && info->AvgTimePerFrame < input.AvgTimePerFrame)
        info->AvgTimePerFrame = input.AvgTimePerFrame;
    if (info2 && info2->AvgTimePerFrame < input.AvgTimePerFrame)
        info2->AvgTimePerFrame = input.AvgTimePerFrame;
    // Opened on each call, so a size changed in the registry applies to the next intersection.
    CRegKey settings(kSettingsKey);
    ULONG width, height;
    if (m_pAdapter->Settings().videoStandard & kStandards525) {
        width = settings.NumericValue(L"NTSC_ResX", kDefaultNtscX);
        height = settings.NumericValue(L"NTSC_ResY", kDefaultNtscY);
    } else {
        width = settings.NumericValue(L"PAL_ResX", kDefaultPalX);
        height = settings.NumericValue(L"PAL_ResY", kDefaultPalY);
    }
    bitmap->biWidth = (LONG)width;
    bitmap->biHeight = (LONG)height;
    // Multiplies before dividing so that 12-bit formats come out whole: 12 x 320 x 240 / 8 is
    // 115200 bytes.
    bitmap->biSizeImage = bitmap->biBitCount * width * height / 8;
}

NTSTATUS C46VideoSource::AcquireResources()
{
    // A missing port gives the same status that the pins' OnAcquire answers by turning to preview
    // copy.
    return m_pPort ? m_pPort->AcquireResources() : STATUS_INSUFFICIENT_RESOURCES;
}

void C46VideoSource::OnRelease()
{
    if (m_pPort)
        m_pPort->ReleaseResources();
}

void C46VideoSource::StartStreaming()
{
    // The base class starts first, so its part is done before the port can deliver a picture.
    CKSSource::StartStreaming();
    if (m_pPort)
        m_pPort->Start();
}

void C46VideoSource::StopStreaming()
{
    if (m_pPort)
        m_pPort->Stop();
}

void C46VideoSource::PauseStreaming()
{
    if (m_pPort)
        m_pPort->Pause();
}

void C46VideoSource::ResumeStreaming()
{
    if (m_pPort)
        m_pPort->Resume();
}

LONGLONG C46VideoSource::CurrentFrameInterval()
{
    return m_pPort ? m_pPort->CurrentFrameInterval() : 0;
}

// ---------------------------------------------------------------------------------------------------------------
// The preview and decoded-video pins

CVideoPreview::CVideoPreview(encdriverAdapter* adapter, const tPinRow& row)
    : C46VideoSource(adapter, row, 0), m_VideoPort(this, true),
      m_Format(kPreviewSpecs, m_bRevision2 ? kPreviewCount + 1 : kPreviewCount, kPictureWidth, kPictureHeight,
               kMaxWidth, kMaxHeight, kMinWidth, kMinHeight, kFramesPerSecond, nullptr, this)
{
    m_pPort = &m_VideoPort;
}

void CVideoPreview::GetStreamOptions(BOOLEAN* dma, BOOLEAN* pio, ULONG* mediaSpecificSize, BOOLEAN* allocator,
                                     PHW_STREAM_REQUEST_BLOCK)
{
    PictureOptions(dma, pio, mediaSpecificSize, allocator);
}

void CVideoPreview::AllocatorFraming(PKSALLOCATOR_FRAMING framing)
{
    PictureFraming(framing, FormatSampleSize());
}

NTSTATUS CVideoPreview::OnAcquire()
{
    // Turned off before the port is tried, so copying left on by an earlier acquire does not
    // continue beside the port's own pictures.
    m_pAdapter->DisablePreviewCopy();
    NTSTATUS status = AcquireResources();
    if (status == STATUS_INSUFFICIENT_RESOURCES) {
        // The video port is busy or its rates cannot be had: the pin lives on copies of capture frames.
        m_pAdapter->EnablePreviewCopy();
        status = STATUS_SUCCESS;
    }
    // Runs whatever the port's outcome, since the board's sound is needed even when the pictures
    // are copies. Without an I/O object the set-up is skipped.
    if (CSpciIo* io = m_pAdapter->Hardware().Io()) {
        io->SetReg(CSpciIo::GPIO_CTRL, kGpioPreview, 1);
        for (const tRegWrite& write : kPreviewAudio)
            io->SetReg(write.reg, write.value, 0);
    }
    return status;
}

// Fills at most one waiting request per call. With none queued the frame is passed over, so the
// capture side never waits for the preview. The source must hold as many lines as the preview
// format's height, each at least one preview line long, when flip is set.
void CVideoPreview::TryCopy(const UCHAR* source, ULONG size, bool flip, LONG sourceStride)
{
    PHW_STREAM_REQUEST_BLOCK srb = NextQueuedSrb();
    if (!srb)
        return;
    PKSSTREAM_HEADER header = srb->CommandData.DataBufferArray;
    UCHAR* target = (UCHAR*)header->Data;
    ULONG room = header->FrameExtent;
    if (!flip) {
        // Cut to the client's buffer when the frame is larger.
        memcpy(target, source, size < room ? size : room);
    } else {
        ULONG top = 0;
        LONG stride = 0;
        // Gives the offset of the first line to write and the signed step to the next. With top
        // 152960 and stride -640, 240 lines land at 152960, 152320 and so on down to 0.
        m_Format.GetTopAndStride(&top, &stride);
        ULONG lineBytes = (ULONG)(stride < 0 ? -stride : stride);
        // Signed and 64 bits wide, so stepping below the buffer's start gives a negative offset
        // that the check catches instead of a huge unsigned one.
        LONGLONG at = top;
        for (ULONG line = 0; line < m_Format.Height(); ++line) {
            // Lines that would fall outside the client's buffer are not written.
            if (at < 0 || at + lineBytes > room)
                break;
            memcpy(target + at, source, lineBytes);
            // Source and target advance by different strides, as the capture frame's lines may be
            // spaced differently from the preview's.
            source += sourceStride;
            at += stride;
        }
    }
    OnFrameCompleted(srb, size, 0, 0, nullptr);
}

CDecodeVideo::CDecodeVideo(encdriverAdapter* adapter, const tPinRow& row)
    : C46VideoSource(adapter, row, 0), m_VideoPort(this, true),
      m_Format(kPreviewSpecs, m_bRevision2 ? kDecodeCount + 1 : kDecodeCount, kPictureWidth, kPictureHeight,
               kMaxWidth, kMaxHeight, kMinWidth, kMinHeight, kFramesPerSecond, nullptr, this)
{
    // From here on the base class's forwarding reaches this pin's own port rather than the
    // preview's.
    m_pPort = &m_VideoPort;
}

void CDecodeVideo::GetStreamOptions(BOOLEAN* dma, BOOLEAN* pio, ULONG* mediaSpecificSize, BOOLEAN* allocator,
                                    PHW_STREAM_REQUEST_BLOCK)
{
    PictureOptions(dma, pio, mediaSpecificSize, allocator);
}

void CDecodeVideo::AllocatorFraming(PKSALLOCATOR_FRAMING framing)
{
    PictureFraming(framing, FormatSampleSize());
}

// Takes the preview's steps without the GPIO and audio writes. Only insufficient resources is
// turned into success; any other failure goes back to the caller.
NTSTATUS CDecodeVideo::OnAcquire()
{
    m_pAdapter->DisablePreviewCopy();
    NTSTATUS status = AcquireResources();
    if (status == STATUS_INSUFFICIENT_RESOURCES) {
        m_pAdapter->EnablePreviewCopy();
        status = STATUS_SUCCESS;
    }
    return status;
}
