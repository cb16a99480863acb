/*
 * Turns DirectShow video types into plain picture descriptions and back, and moves pixels between
 * the described layouts. One constant table ties each layout to its subtype, depth and
 * compression, and both the type builder and the type reader look layouts up in it. Pixels travel
 * row by row through a line of red, green, blue triplets on the stack: a reader unpacks the source
 * row and a writer packs it for the destination, unless both share a layout and the row is copied.
 * Decoded 4:2:0 planes fill the same triplets, or go straight into a 4:2:2 row. No state is kept
 * between calls.
 */
#include "pixconv.h"

#include <dvdmedia.h>
#include <uuids.h>

#include <string.h>

namespace
{

// One row of a layout: the subtype, the bits of a pixel, the compression the bitmap header names.
struct LayoutRow {
    PixelFormat format;
    const GUID* subtype;
    int bits;
    DWORD compression;
};

const LayoutRow kLayouts[] = {
    {PixelFormat::Rgb32, &MEDIASUBTYPE_RGB32, 32, BI_RGB},
    {PixelFormat::Rgb24, &MEDIASUBTYPE_RGB24, 24, BI_RGB},
    {PixelFormat::Rgb565, &MEDIASUBTYPE_RGB565, 16, BI_BITFIELDS},
    {PixelFormat::Rgb555, &MEDIASUBTYPE_RGB555, 16, BI_RGB},
    {PixelFormat::Uyvy, &MEDIASUBTYPE_UYVY, 16, MAKEFOURCC('U', 'Y', 'V', 'Y')},
    {PixelFormat::Yuy2, &MEDIASUBTYPE_YUY2, 16, MAKEFOURCC('Y', 'U', 'Y', '2')},
};

// Bigger pictures than any the card or a decoder here makes are refused, so sizes never overflow.
const int kMaxSide = 4096;

const LayoutRow* RowOf(PixelFormat format)
{
    for (const LayoutRow& r : kLayouts)
        if (r.format == format)
            return &r;
    // A format without a row gives null, which PixelBits turns into 0 bits and MakeVideoInfoType
    // into E_INVALIDARG.
    return nullptr;
}

LONG StrideOf(int bits, int width)
{
    // Rows are padded to whole 32-bit words: 3 pixels of 24 bits are 72 bits, rounded up to 96, so
    // 12 bytes.
    return ((width * bits + 31) & ~31) / 8;
}

inline BYTE Clamp(int v)
{
    return (BYTE)(v < 0 ? 0 : v > 255 ? 255 : v);
}

// BT.601 studio range to RGB, in 8-bit fixed point.
inline void YuvToRgb(int y, int u, int v, BYTE* rgb)
{
    // The factors are scaled by 256, and the 128 added below rounds before the shift. Y 81, U 90,
    // V 240 gives c = 19370, d = -38, e = 112; red is (19370 + 45808 + 128) >> 8 = 255, while blue
    // comes to -1 and is clamped to 0.
    const int c = 298 * (y - 16), d = u - 128, e = v - 128;
    rgb[0] = Clamp((c + 409 * e + 128) >> 8);
    rgb[1] = Clamp((c - 100 * d - 208 * e + 128) >> 8);
    rgb[2] = Clamp((c + 516 * d + 128) >> 8);
}

// One row into red, green, blue triplets.
void ReadRow(const BYTE* p, PixelFormat format, int width, BYTE* rgb)
{
    switch (format) {
    case PixelFormat::Rgb32:
    case PixelFormat::Rgb24: {
        // Memory holds blue, green, red; the fourth byte of RGB32 is stepped over and never read.
        const int step = format == PixelFormat::Rgb32 ? 4 : 3;
        for (int x = 0; x < width; x++, p += step, rgb += 3) {
            rgb[0] = p[2];
            rgb[1] = p[1];
            rgb[2] = p[0];
        }
        break;
    }
    case PixelFormat::Rgb565:
    case PixelFormat::Rgb555: {
        const bool six = format == PixelFormat::Rgb565;
        for (int x = 0; x < width; x++, p += 2, rgb += 3) {
            const unsigned w = p[0] | (p[1] << 8);
            const unsigned r = six ? (w >> 11) & 31 : (w >> 10) & 31;
            const unsigned g = six ? (w >> 5) & 63 : (w >> 5) & 31;
            const unsigned b = w & 31;
            // The top bits are repeated in the low ones so that the full range is reached: 31
            // becomes 248 | 7 = 255 and 16 becomes 128 | 4 = 132. A shift alone would stop at 248.
            rgb[0] = (BYTE)((r << 3) | (r >> 2));
            rgb[1] = six ? (BYTE)((g << 2) | (g >> 4)) : (BYTE)((g << 3) | (g >> 2));
            rgb[2] = (BYTE)((b << 3) | (b >> 2));
        }
        break;
    }
    case PixelFormat::Uyvy:
    case PixelFormat::Yuy2: {
        const bool uyvy = format == PixelFormat::Uyvy;
        // Four bytes hold two pixels that share one U and one V, so the row is read in pairs. An
        // odd last pixel would have no pair, and DescribeVideoType refuses such widths.
        for (int x = 0; x + 1 < width; x += 2, p += 4, rgb += 6) {
            const int y0 = uyvy ? p[1] : p[0], y1 = uyvy ? p[3] : p[2];
            const int u = uyvy ? p[0] : p[1], v = uyvy ? p[2] : p[3];
            YuvToRgb(y0, u, v, rgb);
            YuvToRgb(y1, u, v, rgb + 3);
        }
        break;
    }
    }
}

void WriteRow(const BYTE* rgb, PixelFormat format, int width, BYTE* p)
{
    switch (format) {
    case PixelFormat::Rgb32:
    case PixelFormat::Rgb24: {
        const bool four = format == PixelFormat::Rgb32;
        for (int x = 0; x < width; x++, rgb += 3) {
            *p++ = rgb[2];
            *p++ = rgb[1];
            *p++ = rgb[0];
            if (four)
                *p++ = 0;
        }
        break;
    }
    case PixelFormat::Rgb565:
    case PixelFormat::Rgb555: {
        const bool six = format == PixelFormat::Rgb565;
        for (int x = 0; x < width; x++, rgb += 3, p += 2) {
            // The low bits are dropped without rounding. They are the ones ReadRow made by
            // repetition, so a 16-bit value read there and written here in the same layout comes
            // back unchanged.
            const unsigned w = six ? ((rgb[0] >> 3) << 11) | ((rgb[1] >> 2) << 5) | (rgb[2] >> 3)
                                   : ((rgb[0] >> 3) << 10) | ((rgb[1] >> 3) << 5) | (rgb[2] >> 3);
            p[0] = (BYTE)w;
            p[1] = (BYTE)(w >> 8);
        }
        break;
    }
    case PixelFormat::Uyvy:
    case PixelFormat::Yuy2:
        break; // never an output layout
    }
}

} // namespace

bool IsRgb(PixelFormat format)
{
    return format != PixelFormat::Uyvy && format != PixelFormat::Yuy2;
}

int PixelBits(PixelFormat format)
{
    const LayoutRow* r = RowOf(format);
    return r ? r->bits : 0;
}

PictureDesc RgbPicture(PixelFormat format, int width, int height)
{
    PictureDesc d;
    d.format = format;
    d.width = width;
    d.height = height;
    d.bottomUp = IsRgb(format);
    // The size is taken as given, with no check against kMaxSide; keeping it positive and in range
    // is up to the caller.
    d.stride = StrideOf(PixelBits(format), width);
    d.imageBytes = (DWORD)d.stride * (DWORD)height;
    return d;
}

HRESULT MakeVideoInfoType(PixelFormat format, int width, int height, REFERENCE_TIME frameTime, DsMediaType* out)
{
    const LayoutRow* row = RowOf(format);
    // Tested before out is touched, so a refused request leaves the caller's type as it was.
    if (!row || width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide)
        return E_INVALIDARG;
    const LONG stride = StrideOf(row->bits, width);
    const DWORD imageBytes = (DWORD)stride * (DWORD)height;
    const bool masks = row->compression == BI_BITFIELDS;
    out->Clear();
    out->SetType(MEDIATYPE_Video);
    out->SetSubtype(*row->subtype);
    out->SetFormatType(FORMAT_VideoInfo);
    out->SetTemporalCompression(false);
    out->SetSampleSize(imageBytes);
    // The three masks stand directly behind the header, so only RGB565 needs the 12 extra bytes.
    const ULONG size = sizeof(VIDEOINFOHEADER) + (masks ? 3 * sizeof(DWORD) : 0);
    VIDEOINFOHEADER* vih = reinterpret_cast<VIDEOINFOHEADER*>(out->AllocFormatBuffer(size));
    if (!vih)
        return E_OUTOFMEMORY;
    vih->AvgTimePerFrame = frameTime;
    // Frame time counts 100 ns units, 10000000 to the second. A 230400-byte picture every 333667
    // units is about 55.2 million bits a second; the product needs 64 bits. A frame time of zero
    // or less gives rate 0 instead of a division by zero.
    vih->dwBitRate = (DWORD)(frameTime > 0 ? (LONGLONG)imageBytes * 8 * 10000000 / frameTime : 0);
    BITMAPINFOHEADER& b = vih->bmiHeader;
    b.biSize = sizeof(BITMAPINFOHEADER);
    b.biWidth = width;
    b.biHeight = height;
    b.biPlanes = 1;
    b.biBitCount = (WORD)row->bits;
    b.biCompression = row->compression;
    b.biSizeImage = imageBytes;
    if (masks) {
        DWORD* m = reinterpret_cast<DWORD*>(vih + 1);
        m[0] = 0xF800;
        m[1] = 0x07E0;
        m[2] = 0x001F;
    }
    return S_OK;
}

// Fills desc only after the last check has passed, so on false it still holds whatever the caller
// had in it.
bool DescribeVideoType(const AM_MEDIA_TYPE* mt, PictureDesc* desc)
{
    if (!mt || !IsEqualGUID(mt->majortype, MEDIATYPE_Video) || !mt->pbFormat)
        return false;
    const BITMAPINFOHEADER* bmi;
    ULONG headerEnd;
    if (IsEqualGUID(mt->formattype, FORMAT_VideoInfo)) {
        // Only an address is formed here; nothing is read through it until cbFormat has been found
        // to cover the header.
        bmi = &reinterpret_cast<const VIDEOINFOHEADER*>(mt->pbFormat)->bmiHeader;
        headerEnd = sizeof(VIDEOINFOHEADER);
    } else if (IsEqualGUID(mt->formattype, FORMAT_VideoInfo2)) {
        bmi = &reinterpret_cast<const VIDEOINFOHEADER2*>(mt->pbFormat)->bmiHeader;
        headerEnd = sizeof(VIDEOINFOHEADER2);
    } else {
        return false;
    }
    if (mt->cbFormat < headerEnd)
        return false;
    const LayoutRow* row = nullptr;
    for (const LayoutRow& r : kLayouts)
        if (IsEqualGUID(mt->subtype, *r.subtype))
            row = &r;
    // The depth must agree with the subtype, since the stride is worked out from the table's bits
    // and not from the header's.
    if (!row || bmi->biBitCount != row->bits)
        return false;
    if (bmi->biCompression != row->compression) {
        // 16-bit 5-5-5 may also be written as bit fields.
        if (!(row->format == PixelFormat::Rgb555 && bmi->biCompression == BI_BITFIELDS))
            return false;
    }
    if (bmi->biCompression == BI_BITFIELDS) {
        if (mt->cbFormat < headerEnd + 3 * sizeof(DWORD))
            return false;
        // The masks start where the fixed header ends, which differs between the two header kinds.
        // They must be exactly those ReadRow's shifts assume; another bit order would come out in
        // wrong colours.
        const DWORD* masks = reinterpret_cast<const DWORD*>(mt->pbFormat + headerEnd);
        const bool six = row->format == PixelFormat::Rgb565;
        if (masks[0] != (six ? 0xF800u : 0x7C00u) || masks[1] != (six ? 0x07E0u : 0x03E0u) || masks[2] != 0x001Fu)
            return false;
    }
    const LONG height = bmi->biHeight < 0 ? -bmi->biHeight : bmi->biHeight;
    if (bmi->biWidth <= 0 || bmi->biWidth > kMaxSide || height == 0 || height > kMaxSide)
        return false;
    if (!IsRgb(row->format) && (bmi->biWidth & 1))
        return false;
    desc->format = row->format;
    desc->width = bmi->biWidth;
    desc->height = height;
    // Uncompressed YUV is top-down whatever the sign; RGB is bottom-up unless the height is negative.
    desc->bottomUp = IsRgb(row->format) && bmi->biHeight > 0;
    // The stride follows from width and depth alone; biSizeImage is not consulted. For 320 x 240
    // RGB24 that is 960 bytes a row and 230400 in all.
    desc->stride = StrideOf(row->bits, bmi->biWidth);
    desc->imageBytes = (DWORD)desc->stride * (DWORD)height;
    return true;
}

void ConvertPicture(const BYTE* src, const PictureDesc& s, BYTE* dst, const PictureDesc& d)
{
    // Room for kMaxSide pixels, so the smaller of the two widths must not exceed 4096. A
    // description filled by DescribeVideoType keeps to that.
    BYTE rgb[kMaxSide * 3];
    const int width = s.width < d.width ? s.width : d.width;
    const int height = s.height < d.height ? s.height : d.height;
    for (int y = 0; y < height; y++) {
        // Row y counted from the top of the picture, wherever each layout keeps it.
        const BYTE* in = src + (LONG)(s.bottomUp ? s.height - 1 - y : y) * s.stride;
        // With 3 rows, the top one (y = 0) lands in memory row 2 of a bottom-up picture and row 0
        // of a top-down one, so a change of direction needs no extra pass.
        BYTE* out = dst + (LONG)(d.bottomUp ? d.height - 1 - y : y) * d.stride;
        if (s.format == d.format) {
            // Copies pixels only, not the padding at the end of the row. This is also the only way
            // a YUV destination gets filled, since WriteRow writes nothing for those layouts.
            memcpy(out, in, (size_t)(width * PixelBits(s.format) / 8));
            continue;
        }
        ReadRow(in, s.format, width, rgb);
        WriteRow(rgb, d.format, width, out);
    }
}

void ConvertYuv420(const Yuv420Planes& src, BYTE* dst, const PictureDesc& d)
{
    // An empty picture would mean dividing by zero or reading planes without samples, and a wider
    // one would overrun the row buffer; dst is then left untouched.
    if (src.width <= 0 || src.height <= 0 || d.width <= 0 || d.height <= 0 || d.width > kMaxSide)
        return;
    BYTE rgb[kMaxSide * 3];
    for (int y = 0; y < d.height; y++) {
        // Rounds down, so the result stays below src.height: from 240 rows to 480, y = 3 takes
        // source row 1 and y = 479 takes row 239.
        const int sy = (int)((LONGLONG)y * src.height / d.height);
        const BYTE* luma = src.planes[0] + (LONG)sy * src.strides[0];
        // Luma rows 0 and 1 share chroma row 0. With 3 luma rows the last uses chroma row 1, which
        // is why the chroma planes must be rounded up.
        const BYTE* cb = src.planes[1] + (LONG)(sy / 2) * src.strides[1];
        const BYTE* cr = src.planes[2] + (LONG)(sy / 2) * src.strides[2];
        BYTE* out = dst + (LONG)(d.bottomUp ? d.height - 1 - y : y) * d.stride;
        if (!IsRgb(d.format)) {
            const bool uyvy = d.format == PixelFormat::Uyvy;
            for (int x = 0; x + 1 < d.width; x += 2, out += 4) {
                const int sx0 = (int)((LONGLONG)x * src.width / d.width);
                const int sx1 = (int)((LONGLONG)(x + 1) * src.width / d.width);
                out[uyvy ? 1 : 0] = luma[sx0];
                out[uyvy ? 3 : 2] = luma[sx1];
                // The pair has room for one chroma sample of each kind, and the left pixel's
                // position chooses it. Samples are stored as decoded, with no colour conversion.
                out[uyvy ? 0 : 1] = cb[sx0 / 2];
                out[uyvy ? 2 : 3] = cr[sx0 / 2];
            }
            continue;
        }
        for (int x = 0; x < d.width; x++) {
            const int sx = (int)((LONGLONG)x * src.width / d.width);
            YuvToRgb(luma[sx], cb[sx / 2], cr[sx / 2], rgb + 3 * x);
        }
        WriteRow(rgb, d.format, d.width, out);
    }
}
