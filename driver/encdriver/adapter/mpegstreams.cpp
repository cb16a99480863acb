/*
 * Implements two MPEG-2 stream objects, one that delivers encoded samples and one that takes
 * written MPEG-2 data. Both share the format table, stream options and allocator framing of the
 * unnamed namespace, and each hands its own port member to the base class through m_pPort.
 * C46VideoSource and CKSSource handle the requests; the overrides here add a preview copy ahead of
 * a capture completion and a call to the decoder port once a write is queued.
 */
#include "adapter/mpegstreams.h"

#include "adapter/encadapter.h"
#include "adapter/videosubtypes.h"

#include <string.h>

namespace
{

const GUID kSubtypeMpeg2Video = {
    0xE06D8026, 0xDB46, 0x11CF, {0xB4, 0xD1, 0x00, 0x80, 0x5F, 0x6C, 0xBB, 0xEA}};
const GUID kSpecifierMpeg2Video = {
    0xE06D80E3, 0xDB46, 0x11CF, {0xB4, 0xD1, 0x00, 0x80, 0x5F, 0x6C, 0xBB, 0xEA}};
const ULONG kFourccMpg2 = 0x3247504D;

// The capture pin's ranges in order; the last is offered only by a revision-2 bridge.
const VideoSpec kCaptureSpecs[] = {
    {&kSubtypeMpeg2Video, kFourccMpg2, 1, kVideoSpecMpeg2, 0},
    {&kSubtypeRgb24, 0, 24, kVideoSpecInfo, 0},
    {&kSubtypeRgb32, 0, 32, kVideoSpecInfo2, 0},
    {&kSubtypeRgb555, 0, 16, kVideoSpecInfo2, 0},
    {&kSubtypeUyvy, kFourccUyvy, 16, kVideoSpecInfo2, 0},
    {&kSubtypeRgb565, 3, 16, kVideoSpecInfo, 0},
    {&kSubtypeY41p, kFourccY41p, 12, kVideoSpecInfo, 0},
    {&kSubtypeYuy2, kFourccYuy2, 16, kVideoSpecInfo2, 0},
};
// Leaves out the table's eighth entry, YUY2, which the constructor adds back with a count of 8 on
// a revision-2 bridge. A new range has to go before YUY2, and this count has to rise with it.
const ULONG kCaptureCount = 7;
const LONG kWidth = 720, kHeight = 480;
const LONG kMinWidth = 320, kMinHeight = 240;
const ULONG kFramesPerSecond = 30;

const ULONG kFramingFlags = 0x80000003;
const ULONG kCaptureFrames = 20;
const ULONG kMpegInFrames = 5;
const ULONG kPageAlignment = 0xFFF;
const ULONG kMediaSpecificBytes = 64;

// Without an Io object the answer is false. The capture pin asks once, in its constructor, so the
// hardware must be up by then or the pin keeps seven ranges.
bool IsRevision2(encdriverAdapter* adapter)
{
    CSpciIo* io = adapter->Hardware().Io();
    return io && io->GetDeviceRevision() == 2;
}

// Both MPEG pins: no media-specific data with the MPEG-2 format, a frame's worth otherwise.
void MpegOptions(BOOLEAN* dma, BOOLEAN* pio, ULONG* mediaSpecificSize, BOOLEAN* allocator,
                 PHW_STREAM_REQUEST_BLOCK srb)
{
    *dma = TRUE;
    *pio = TRUE;
    *allocator = FALSE;
    PKSDATAFORMAT format = srb ? srb->CommandData.OpenFormat : nullptr;
    // The size is checked before Specifier is read, so a short format block counts as not MPEG-2,
    // just like a missing request or format.
    bool mpeg = format && format->FormatSize >= sizeof(KSDATAFORMAT) &&
                IsEqualGUID(format->Specifier, kSpecifierMpeg2Video);
    *mediaSpecificSize = mpeg ? 0 : kMediaSpecificBytes;
}

void MpegFraming(PKSALLOCATOR_FRAMING framing, ULONG frames, ULONG sampleSize)
{
    // Zeroing first keeps the fields not set below from carrying whatever the caller's memory
    // held.
    memset(framing, 0, sizeof(*framing));
    framing->RequirementsFlags = kFramingFlags;
    framing->PoolType = NonPagedPool;
    framing->Frames = frames;
    framing->FrameSize = sampleSize;
    framing->FileAlignment = kPageAlignment;
}

} // namespace

// ---------------------------------------------------------------------------------------------------------------
// CKSVideoOut

CKSVideoOut::CKSVideoOut(encdriverAdapter* adapter, const tPinRow& row)
    : C46VideoSource(adapter, row, 0), m_DebiPort(this),
      m_Format(kCaptureSpecs, IsRevision2(adapter) ? kCaptureCount + 1 : kCaptureCount, kWidth, kHeight,
               kWidth, kHeight, kMinWidth, kMinHeight, kFramesPerSecond, nullptr, this)
{
    // The port is a member and is constructed after the base class, so the base gets its pointer
    // here, once the port exists.
    m_pPort = &m_DebiPort;
}

void CKSVideoOut::StreamInfo(PHW_STREAM_INFORMATION info)
{
    FillStreamInfo(info);
}

void CKSVideoOut::GetStreamOptions(BOOLEAN* dma, BOOLEAN* pio, ULONG* mediaSpecificSize, BOOLEAN* allocator,
                                   PHW_STREAM_REQUEST_BLOCK srb)
{
    MpegOptions(dma, pio, mediaSpecificSize, allocator, srb);
}

void CKSVideoOut::AllocatorFraming(PKSALLOCATOR_FRAMING framing)
{
    MpegFraming(framing, kCaptureFrames, FormatSampleSize());
}

void CKSVideoOut::OnFrameCompleted(PHW_STREAM_REQUEST_BLOCK srb, ULONG bytesUsed, ULONG frameFlags,
                                   LONGLONG duration, LONGLONG* presentationTime)
{
    // Completed and dropped pictures together form the frame number. An even number is offered
    // when IsEmpty() is false, and a multiple of 64 is offered regardless: 6 depends on IsEmpty(),
    // 7 is passed over, 128 goes either way.
    ULONG n = m_PictureCount + m_DroppedFrames;
    if ((n % 2 == 0 && !IsEmpty()) || n % 64 == 0) {
        PKSSTREAM_HEADER header = srb->CommandData.DataBufferArray;
        if (header && header->Data)
            m_pAdapter->TryPreviewCopy(header->Data,
                                       bytesUsed < header->FrameExtent ? bytesUsed : header->FrameExtent);
    }
    // The base class's completion comes last because the copy above reads the request's buffer,
    // which must still belong to the driver.
    CKSSource::OnFrameCompleted(srb, bytesUsed, frameFlags, duration, presentationTime);
}

// ---------------------------------------------------------------------------------------------------------------
// CMPEGVideoIn

CMPEGVideoIn::CMPEGVideoIn(encdriverAdapter* adapter, const tPinRow& row)
    : C46VideoSource(adapter, row, 1), m_DecoderPort(this),
      m_Format(kCaptureSpecs, 1, kWidth, kHeight, kWidth, kHeight, kMinWidth, kMinHeight, kFramesPerSecond,
               nullptr, this)
{
    // The range count of 1 given to m_Format limits this pin to the first table entry, so MPEG-2
    // has to stay first in kCaptureSpecs.
    m_pPort = &m_DecoderPort;
}

void CMPEGVideoIn::StreamInfo(PHW_STREAM_INFORMATION info)
{
    FillStreamInfo(info);
}

void CMPEGVideoIn::GetStreamOptions(BOOLEAN* dma, BOOLEAN* pio, ULONG* mediaSpecificSize, BOOLEAN* allocator,
                                    PHW_STREAM_REQUEST_BLOCK srb)
{
    MpegOptions(dma, pio, mediaSpecificSize, allocator, srb);
}

void CMPEGVideoIn::AllocatorFraming(PKSALLOCATOR_FRAMING framing)
{
    MpegFraming(framing, kMpegInFrames, FormatSampleSize());
}

void CMPEGVideoIn::OnWrite(PHW_STREAM_REQUEST_BLOCK srb)
{
    // Queueing comes first: the port's OnWrite() is passed no request, so this one must already be
    // in the pin's queue to be found.
    C46VideoSource::OnWrite(srb);
    m_DecoderPort.OnWrite();
}
