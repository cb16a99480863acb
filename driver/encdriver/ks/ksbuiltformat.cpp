#include "ks/ksbuiltformat.h"

#include <string.h>

namespace {

const LONGLONG kOneSecond = 10000000; // 100-ns units
// The analog standards the pins take: NTSC M and PAL B.
const ULONG kRangeVideoStandards = KS_AnalogVideo_NTSC_M | KS_AnalogVideo_PAL_B;
// The scalers work in steps of 8 pixels across and of single lines down.
const int kGranularityX = 8;
const int kGranularityY = 1;
// Interlaced, one field per sample, both fields regular.
const DWORD kInterlacedFields = KS_INTERLACE_IsInterlaced | KS_INTERLACE_1FieldPerSample |
                                KS_INTERLACE_FieldPatBothRegular;

// The encoder's stream: a fixed sample size and a nominal bit rate; the picture size is the range's default.
const ULONG kMpegSampleSize = 30720;
const DWORD kMpegBitRate = 6100000;
const LONG kMpegPelsPerMeter = 2000;
const ULONG kMpegFormatSize = sizeof(KSDATAFORMAT) + FIELD_OFFSET(KS_MPEGVIDEOINFO2, bSequenceHeader) +
                              sizeof(CBuiltVideoFormat::m_DefaultSeqHdr);
static_assert(sizeof(KS_DATARANGE_VIDEO) == 296, "a VIDEOINFOHEADER range is 296 bytes");
static_assert(sizeof(KS_DATARANGE_VIDEO2) == 320, "a VIDEOINFOHEADER2 range is 320 bytes");
static_assert(kMpegFormatSize == 218, "an MPEG-2 video format with its default sequence header is 218 bytes");

// What every range of one built format shares.
struct Picture {
    LONG width, height;          // the default size
    LONG maxWidth, maxHeight;
    LONG minWidth, minHeight;
    ULONG framesPerSecond;
};

ULONG FrameBytes(LONG width, LONG height, ULONG bitCount)
{
    return (ULONG)width * (ULONG)height * bitCount / 8;
}

// The range header, the sample flags and the capabilities of a picture range of either header kind.
template <typename Range>
void FillRange(Range* range, const VideoSpec& spec, const Picture& p, const GUID& specifier)
{
    range->DataRange.FormatSize = sizeof(Range);
    range->DataRange.SampleSize = FrameBytes(p.width, p.height, spec.bitCount);
    range->DataRange.MajorFormat = KSDATAFORMAT_TYPE_VIDEO;
    range->DataRange.SubFormat = *spec.subtype;
    range->DataRange.Specifier = specifier;
    range->bFixedSizeSamples = TRUE;
    range->bTemporalCompression = TRUE;

    KS_VIDEO_STREAM_CONFIG_CAPS& caps = range->ConfigCaps;
    caps.guid = specifier;
    caps.VideoStandard = kRangeVideoStandards;
    caps.InputSize = {p.maxWidth, p.maxHeight};
    caps.MinCroppingSize = {p.minWidth, p.minHeight};
    caps.MaxCroppingSize = {p.maxWidth, p.maxHeight};
    caps.CropGranularityX = kGranularityX;
    caps.CropGranularityY = kGranularityY;
    caps.CropAlignX = kGranularityX;
    caps.CropAlignY = kGranularityY;
    caps.MinOutputSize = {p.minWidth, p.minHeight};
    caps.MaxOutputSize = {p.maxWidth, p.maxHeight};
    caps.OutputGranularityX = kGranularityX;
    caps.OutputGranularityY = kGranularityY;
    caps.MinFrameInterval = kOneSecond / p.framesPerSecond;
    caps.MaxFrameInterval = kOneSecond; // one frame a second
    // Bits per second: the smallest picture at one frame a second, the largest at the full rate.
    caps.MinBitsPerSecond = (LONG)((ULONG)p.minWidth * (ULONG)p.minHeight * spec.bitCount);
    caps.MaxBitsPerSecond = (LONG)((ULONG)p.maxWidth * (ULONG)p.maxHeight * spec.bitCount * p.framesPerSecond);
}

// The default picture; the MPEG-2 format gives its fixed sample size.
void FillBitmap(KS_BITMAPINFOHEADER* bitmap, const VideoSpec& spec, const Picture& p, ULONG imageSize)
{
    bitmap->biSize = sizeof(KS_BITMAPINFOHEADER);
    bitmap->biWidth = p.width;
    bitmap->biHeight = p.height;
    bitmap->biPlanes = 1;
    bitmap->biBitCount = (WORD)spec.bitCount;
    bitmap->biCompression = spec.fourcc;
    bitmap->biSizeImage = imageSize;
}

// A zeroed block from the pool holding a picture range of either header kind, with the default picture.
template <typename Range> Range* NewPictureRange(const VideoSpec& spec, const Picture& p, const GUID& specifier)
{
    Range* range = (Range*)new (NonPagedPool) UCHAR[sizeof(Range)];
    if (!range)
        return nullptr;
    memset(range, 0, sizeof(*range));
    FillRange(range, spec, p, specifier);
    range->VideoInfoHeader.dwBitRate = (ULONG)p.width * (ULONG)p.height * spec.bitCount * p.framesPerSecond;
    range->VideoInfoHeader.AvgTimePerFrame = kOneSecond / p.framesPerSecond;
    FillBitmap(&range->VideoInfoHeader.bmiHeader, spec, p, FrameBytes(p.width, p.height, spec.bitCount));
    return range;
}

PKSDATARANGE MakeFrameRange(const VideoSpec& spec, const Picture& p)
{
    PKS_DATARANGE_VIDEO range = NewPictureRange<KS_DATARANGE_VIDEO>(spec, p, KSDATAFORMAT_SPECIFIER_VIDEOINFO);
    return range ? &range->DataRange : nullptr;
}

PKSDATARANGE MakeRange2(const VideoSpec& spec, const Picture& p)
{
    PKS_DATARANGE_VIDEO2 range = NewPictureRange<KS_DATARANGE_VIDEO2>(spec, p, KSDATAFORMAT_SPECIFIER_VIDEOINFO2);
    if (!range)
        return nullptr;
    KS_VIDEOINFOHEADER2& info = range->VideoInfoHeader;
    info.dwInterlaceFlags = spec.interlaced == 1 ? kInterlacedFields : 0;
    info.dwPictAspectRatioX = 4;
    info.dwPictAspectRatioY = 3;
    return &range->DataRange;
}

// A whole format rather than a range: the encoder offers exactly one stream.
PKSDATARANGE MakeMPEGFormat(const VideoSpec& spec, const Picture& p)
{
    PKSDATAFORMAT format = (PKSDATAFORMAT) new (NonPagedPool) UCHAR[kMpegFormatSize];
    if (!format)
        return nullptr;
    memset(format, 0, kMpegFormatSize);
    format->FormatSize = kMpegFormatSize;
    format->SampleSize = kMpegSampleSize;
    format->MajorFormat = KSDATAFORMAT_TYPE_VIDEO;
    format->SubFormat = *spec.subtype;
    format->Specifier = KSDATAFORMAT_SPECIFIER_MPEG2_VIDEO;

    PKS_MPEGVIDEOINFO2 info = (PKS_MPEGVIDEOINFO2)(format + 1);
    info->hdr.dwBitRate = kMpegBitRate;
    info->hdr.AvgTimePerFrame = kOneSecond / p.framesPerSecond;
    info->hdr.dwPictAspectRatioX = 4;
    info->hdr.dwPictAspectRatioY = 3;
    FillBitmap(&info->hdr.bmiHeader, spec, p, kMpegSampleSize);
    info->hdr.bmiHeader.biXPelsPerMeter = kMpegPelsPerMeter;
    info->hdr.bmiHeader.biYPelsPerMeter = kMpegPelsPerMeter;
    info->cbSequenceHeader = sizeof(CBuiltVideoFormat::m_DefaultSeqHdr);
    info->dwProfile = KS_MPEG2Profile_Main;
    info->dwLevel = KS_MPEG2Level_Main;
    memcpy(info->bSequenceHeader, CBuiltVideoFormat::m_DefaultSeqHdr, sizeof(CBuiltVideoFormat::m_DefaultSeqHdr));
    return format;
}

bool IsMpeg2Video(const KSDATAFORMAT* format)
{
    return IsEqualGUID(format->Specifier, KSDATAFORMAT_SPECIFIER_MPEG2_VIDEO);
}

} // namespace

const UCHAR CBuiltVideoFormat::m_DefaultSeqHdr[22] = {0x00, 0x00, 0x01, 0xB3, 0x16, 0x02, 0x40, 0x83,
                                                      0x0C, 0x73, 0xA3, 0x80, 0x00, 0x00, 0x01, 0xB5,
                                                      0x14, 0x8A, 0x00, 0x01, 0x00, 0x00};

CBuiltVideoFormat::CBuiltVideoFormat(const VideoSpec* specs, ULONG count, LONG defaultWidth, LONG defaultHeight,
                                     LONG maxWidth, LONG maxHeight, LONG minWidth, LONG minHeight,
                                     ULONG framesPerSecond, const KSPIN_MEDIUM* medium, CKSDataStream* stream)
    : CVideoPinFormat(nullptr, 0, medium, stream), m_ppBuilt(nullptr), m_BuiltCount(0)
{
    const Picture picture = {defaultWidth, defaultHeight, maxWidth, maxHeight, minWidth, minHeight, framesPerSecond};
    m_ppBuilt = new (NonPagedPool) PKSDATARANGE[count ? count : 1];
    if (!m_ppBuilt)
        return;
    for (ULONG i = 0; i < count; ++i) {
        PKSDATARANGE range;
        switch (specs[i].kind) {
        case kVideoSpecInfo2:
            range = MakeRange2(specs[i], picture);
            break;
        case kVideoSpecMpeg2:
            range = MakeMPEGFormat(specs[i], picture);
            break;
        default:
            range = MakeFrameRange(specs[i], picture);
            break;
        }
        if (!range) {
            FreeRanges();
            return;
        }
        m_ppBuilt[m_BuiltCount++] = range;
    }
    SetRanges(m_ppBuilt, m_BuiltCount);
}

CBuiltVideoFormat::~CBuiltVideoFormat()
{
    FreeRanges();
}

void CBuiltVideoFormat::FreeRanges()
{
    SetRanges(nullptr, 0);
    if (m_ppBuilt) {
        for (ULONG i = 0; i < m_BuiltCount; ++i)
            delete[] (UCHAR*)m_ppBuilt[i];
        delete[] m_ppBuilt;
    }
    m_ppBuilt = nullptr;
    m_BuiltCount = 0;
}

bool CBuiltVideoFormat::QueryAcceptFormat(PKSDATAFORMAT format, PKSDATARANGE ownRange)
{
    if (!IsMpeg2Video(format))
        return CKSVideoFormat::QueryAcceptFormat(format, ownRange);
    // The sequence header must lie inside the format the caller sent.
    const ULONG headerOffset = sizeof(KSDATAFORMAT) + FIELD_OFFSET(KS_MPEGVIDEOINFO2, bSequenceHeader);
    if (format->FormatSize < headerOffset)
        return false;
    return ((PKS_MPEGVIDEOINFO2)(format + 1))->cbSequenceHeader <= format->FormatSize - headerOffset;
}

NTSTATUS CBuiltVideoFormat::IntersectFormat(PKSDATARANGE callerRange, PKSDATARANGE ownRange, PVOID buffer,
                                            ULONG* size)
{
    if (!IsMpeg2Video(callerRange))
        return CKSVideoFormat::IntersectFormat(callerRange, ownRange, buffer, size);
    // The answer is the caller's own MPEG-2 format: a caller's range shorter than one does not match.
    if (callerRange->FormatSize < kMpegFormatSize)
        return STATUS_NO_MATCH;
    NTSTATUS status = ReserveResult(buffer, size, kMpegFormatSize);
    if (!NT_SUCCESS(status))
        return status;
    memcpy(buffer, callerRange, kMpegFormatSize);
    ((PKSDATAFORMAT)buffer)->FormatSize = kMpegFormatSize;
    *size = kMpegFormatSize;
    return STATUS_SUCCESS;
}
