/*
 * Checks, builds and reads picture formats that carry either of two video headers. What matters
 * throughout is where the bitmap header lies, since that differs between the two kinds;
 * QueryAcceptFormat and IntersectFormat test sizes before they read or copy it. The accessors from
 * VideoInfo onwards read the pin's current format afresh on each call and answer null, 0, false or
 * a default when it has none. CVideoPinFormat passes the decisions about a picture on to its
 * stream.
 */
#include "ks/ksvideoformat.h"

#include "ks/ksstream.h"

#include <string.h>

namespace {

// One NTSC frame: the interval of a format that gives none.
const LONGLONG kDefaultFrameInterval = 333333;

// Where the bitmap header starts in a format of either header kind, and in a caller's KS_DATARANGE_VIDEO.
const ULONG kFormatBitmapOffset = sizeof(KSDATAFORMAT) + FIELD_OFFSET(KS_VIDEOINFOHEADER, bmiHeader);
const ULONG kFormatBitmapOffset2 = sizeof(KSDATAFORMAT) + FIELD_OFFSET(KS_VIDEOINFOHEADER2, bmiHeader);
const ULONG kRangeBitmapOffset = FIELD_OFFSET(KS_DATARANGE_VIDEO, VideoInfoHeader.bmiHeader);
// The size tests below count on these layouts, so a change of packing must stop the build. With 64
// bytes of KSDATAFORMAT and a 40-byte bitmap header, the bitmap starts at 152 - 40 = 112 in one
// kind of format and at 176 - 40 = 136 in the other.
static_assert(kRangeBitmapOffset == 256, "a KS_DATARANGE_VIDEO's bitmap header lies 256 bytes in");
static_assert(sizeof(KS_DATAFORMAT_VIDEOINFOHEADER2) == 176, "a VIDEOINFOHEADER2 format is 176 bytes");
static_assert(kFormatBitmapOffset + sizeof(KS_BITMAPINFOHEADER) == 152, "a VIDEOINFOHEADER format is 152 bytes");

// The bitmap header at offset in a block of size bytes, when its biSize is a bitmap header's at least and
// lies wholly inside the block; otherwise null.
PKS_BITMAPINFOHEADER FittingBitmap(void* block, ULONG size, ULONG offset)
{
    // The first test keeps the unsigned subtraction from wrapping, as it would with size 100 and
    // offset 112. biSize is read only once the fixed 40 bytes are known to be there; with size 160
    // and offset 112 it may be 40 to 48.
    if (size < offset || size - offset < sizeof(KS_BITMAPINFOHEADER))
        return nullptr;
    PKS_BITMAPINFOHEADER bitmap = (PKS_BITMAPINFOHEADER)((UCHAR*)block + offset);
    if (bitmap->biSize < sizeof(KS_BITMAPINFOHEADER) || bitmap->biSize > size - offset)
        return nullptr;
    return bitmap;
}

// Lines of a bitmap, whatever their order.
ULONG Lines(const KS_BITMAPINFOHEADER* bitmap)
{
    return bitmap->biHeight < 0 ? 0u - (ULONG)bitmap->biHeight : (ULONG)bitmap->biHeight;
}

bool IsEmpty(const RECT* rect)
{
    return rect->right == rect->left && rect->bottom == rect->top;
}

} // namespace

bool CKSVideoFormat::QueryAcceptRange(PKSDATARANGE, PKSDATARANGE)
{
    return true;
}

// FormatSize is taken at its word, so the caller must have made sure that many bytes are there.
// Any specifier but VIDEOINFO2 is read as a VIDEOINFOHEADER.
bool CKSVideoFormat::QueryAcceptFormat(PKSDATAFORMAT format, PKSDATARANGE)
{
    if (IsVI2(format)) {
        PKS_BITMAPINFOHEADER bitmap = FittingBitmap(format, format->FormatSize, kFormatBitmapOffset2);
        return bitmap && AcceptVideoInfo(bitmap, nullptr, (PKS_VIDEOINFOHEADER2)(format + 1));
    }
    PKS_BITMAPINFOHEADER bitmap = FittingBitmap(format, format->FormatSize, kFormatBitmapOffset);
    return bitmap && AcceptVideoInfo(bitmap, (PKS_VIDEOINFOHEADER)(format + 1), nullptr);
}

NTSTATUS CKSVideoFormat::IntersectFormat(PKSDATARANGE callerRange, PKSDATARANGE, PVOID buffer, ULONG* size)
{
    PKSDATAFORMAT result = (PKSDATAFORMAT)buffer;
    PKS_BITMAPINFOHEADER bitmap;
    PKS_VIDEOINFOHEADER info = nullptr;
    PKS_VIDEOINFOHEADER2 info2 = nullptr;
    ULONG needed;
    if (IsVI2(callerRange)) {
        if (callerRange->FormatSize < sizeof(KS_DATARANGE_VIDEO2))
            return STATUS_NO_MATCH;
        needed = sizeof(KS_DATAFORMAT_VIDEOINFOHEADER2);
        // A size query brings a null buffer, so nothing may be written before ReserveResult
        // succeeds.
        NTSTATUS status = ReserveResult(buffer, size, needed);
        if (!NT_SUCCESS(status))
            return status;
        info2 = (PKS_VIDEOINFOHEADER2)(result + 1);
        memcpy(result, callerRange, sizeof(KSDATARANGE));
        memcpy(info2, &((PKS_DATARANGE_VIDEO2)callerRange)->VideoInfoHeader, sizeof(KS_VIDEOINFOHEADER2));
        bitmap = &info2->bmiHeader;
    } else {
        // The copy takes the caller's biSize: it must lie inside the caller's range.
        PKS_BITMAPINFOHEADER callerBitmap = FittingBitmap(callerRange, callerRange->FormatSize, kRangeBitmapOffset);
        if (!callerBitmap)
            return STATUS_NO_MATCH;
        // With biSize 40 this is 48 + 40 = 88, and needed becomes 152. FittingBitmap has held
        // biSize to the range's own length, so the sums cannot wrap and the copy stays inside the
        // range.
        ULONG infoSize = FIELD_OFFSET(KS_VIDEOINFOHEADER, bmiHeader) + callerBitmap->biSize;
        needed = sizeof(KSDATAFORMAT) + infoSize;
        NTSTATUS status = ReserveResult(buffer, size, needed);
        if (!NT_SUCCESS(status))
            return status;
        info = (PKS_VIDEOINFOHEADER)(result + 1);
        memcpy(result, callerRange, sizeof(KSDATARANGE));
        memcpy(info, &((PKS_DATARANGE_VIDEO)callerRange)->VideoInfoHeader, infoSize);
        bitmap = &info->bmiHeader;
    }
    result->FormatSize = needed;
    *size = needed;
    // The stream's adjustment comes after the computed size and before SampleSize is taken from
    // it, so a stream that changes the picture has to correct biSizeImage too.
    bitmap->biSizeImage = ImageSize(bitmap);
    IntersectVideoInfo(bitmap, info, info2);
    result->SampleSize = bitmap->biSizeImage;
    return STATUS_SUCCESS;
}

bool CKSVideoFormat::IsCompressed()
{
    PKSDATAFORMAT current = Current();
    return current && IsEqualGUID(current->SubFormat, KSDATAFORMAT_SUBTYPE_MPEG2_VIDEO);
}

bool CKSVideoFormat::AcceptVideoInfo(PKS_BITMAPINFOHEADER, PKS_VIDEOINFOHEADER, PKS_VIDEOINFOHEADER2)
{
    return true;
}

void CKSVideoFormat::IntersectVideoInfo(PKS_BITMAPINFOHEADER, PKS_VIDEOINFOHEADER, PKS_VIDEOINFOHEADER2)
{
}

PKS_VIDEOINFOHEADER CKSVideoFormat::VideoInfo()
{
    PKSDATAFORMAT current = Current();
    if (!current || !IsEqualGUID(current->Specifier, KSDATAFORMAT_SPECIFIER_VIDEOINFO))
        return nullptr;
    return (PKS_VIDEOINFOHEADER)(current + 1);
}

PKS_VIDEOINFOHEADER2 CKSVideoFormat::VideoInfo2()
{
    PKSDATAFORMAT current = Current();
    return current && IsVI2(current) ? (PKS_VIDEOINFOHEADER2)(current + 1) : nullptr;
}

bool CKSVideoFormat::IsVI2(const KSDATAFORMAT* format)
{
    return IsEqualGUID(format->Specifier, KSDATAFORMAT_SPECIFIER_VIDEOINFO2);
}

PKS_BITMAPINFOHEADER CKSVideoFormat::BMI()
{
    if (PKS_VIDEOINFOHEADER info = VideoInfo())
        return &info->bmiHeader;
    if (PKS_VIDEOINFOHEADER2 info2 = VideoInfo2())
        return &info2->bmiHeader;
    return nullptr;
}

LONG CKSVideoFormat::Width()
{
    PKS_BITMAPINFOHEADER bitmap = BMI();
    return bitmap ? bitmap->biWidth : 0;
}

ULONG CKSVideoFormat::Height()
{
    PKS_BITMAPINFOHEADER bitmap = BMI();
    return bitmap ? Lines(bitmap) : 0;
}

bool CKSVideoFormat::IsTopDown()
{
    PKS_BITMAPINFOHEADER bitmap = BMI();
    return bitmap && bitmap->biHeight < 0;
}

const RECT* CKSVideoFormat::TargetRect()
{
    if (PKS_VIDEOINFOHEADER info = VideoInfo())
        return &info->rcTarget;
    if (PKS_VIDEOINFOHEADER2 info2 = VideoInfo2())
        return &info2->rcTarget;
    return nullptr;
}

void CKSVideoFormat::GetTopAndStride(ULONG* top, LONG* stride)
{
    PKS_BITMAPINFOHEADER bitmap = BMI();
    LONG lineBytes = bitmap ? (LONG)((LONGLONG)bitmap->biWidth * bitmap->biBitCount / 8) : 0;
    // A height of 0 must leave here, or Height() - 1 below would wrap. For a bottom-up picture of
    // 720 by 480 at 16 bits a line is 1440 bytes, so top is 479 * 1440 = 689,760 and stride is
    // -1440.
    if (!bitmap || IsTopDown() || Height() == 0) {
        *top = 0;
        *stride = lineBytes;
        return;
    }
    // Bottom-up: the picture's top line is the last one in memory.
    *top = (Height() - 1) * (ULONG)lineBytes;
    *stride = -lineBytes;
}

LONGLONG CKSVideoFormat::Interval()
{
    PKSDATAFORMAT current = Current();
    LONGLONG interval = 0;
    // MPEG-2 has a branch of its own because VideoInfo2 answers only for the VIDEOINFO2 specifier;
    // the FormatSize test makes sure the interval is inside the format before it is read.
    if (PKS_VIDEOINFOHEADER2 info2 = VideoInfo2())
        interval = info2->AvgTimePerFrame;
    else if (PKS_VIDEOINFOHEADER info = VideoInfo())
        interval = info->AvgTimePerFrame;
    else if (current && IsEqualGUID(current->Specifier, KSDATAFORMAT_SPECIFIER_MPEG2_VIDEO) &&
             current->FormatSize >= sizeof(KSDATAFORMAT) + FIELD_OFFSET(KS_VIDEOINFOHEADER2, dwInterlaceFlags))
        interval = ((PKS_MPEGVIDEOINFO2)(current + 1))->hdr.AvgTimePerFrame;
    // A format may leave the interval at 0 (not given); the ports divide by it.
    return interval > 0 ? interval : kDefaultFrameInterval;
}

bool CKSVideoFormat::IsBufferMatching(CKSVideoFormat* other, bool* flip)
{
    *flip = false;
    PKS_BITMAPINFOHEADER own = BMI();
    PKS_BITMAPINFOHEADER theirs = other ? other->BMI() : nullptr;
    // A pin never opened has no format: nothing can be copied to or from it.
    if (!own || !theirs)
        return false;
    // Both bitmap headers exist here, so Current and TargetRect cannot be null on either side.
    // Height ignores the sign: 480 and -480 match, and flip then becomes true.
    if (!IsEqualGUID(Current()->SubFormat, other->Current()->SubFormat) || own->biWidth != theirs->biWidth ||
        own->biBitCount != theirs->biBitCount || own->biCompression != theirs->biCompression ||
        Height() != other->Height())
        return false;
    if (!IsEmpty(TargetRect()) || !IsEmpty(other->TargetRect()))
        return false;
    *flip = IsTopDown() != other->IsTopDown();
    return true;
}

ULONG CKSVideoFormat::ImageSize(const KS_BITMAPINFOHEADER* bitmap)
{
    // Width 718 at 24 bits is 17,232 bits, rounded up to 17,248, or 2156 bytes a line; 480 lines
    // make 1,034,880.
    return (((ULONG)bitmap->biWidth * bitmap->biBitCount + 31) & ~31u) / 8 * Lines(bitmap);
}

bool CVideoPinFormat::AcceptVideoInfo(PKS_BITMAPINFOHEADER bitmap, PKS_VIDEOINFOHEADER info,
                                      PKS_VIDEOINFOHEADER2 info2)
{
    // Used unchecked: the stream must exist for as long as this format is asked.
    return m_pStream->AcceptVideoInfo(bitmap, info, info2);
}

void CVideoPinFormat::IntersectVideoInfo(PKS_BITMAPINFOHEADER bitmap, PKS_VIDEOINFOHEADER info,
                                         PKS_VIDEOINFOHEADER2 info2)
{
    m_pStream->IntersectVideoInfo(bitmap, info, info2);
}
