/*
 * Draws test pictures and tones for the card's current signal. Frame composes a top-down BGR
 * picture without row padding and packs it into the wanted format, while FrameYuv420 writes 4:2:0
 * planes directly. Both take a locked source's picture from a cached master, redrawn when the
 * source, size or controls change, and paint a moving marker over a copy; snow is made anew per
 * frame. The masters and the work buffer are members, so calls on one PictureMaker must not
 * overlap. SoundFill keeps no state and computes each sample from its absolute number.
 */
#include "card/cardpicture.h"

#include <math.h>
#include <string.h>

namespace
{

const double kPi = 3.14159265358979323846;

// 75 % colour bars, left to right, as (red, green, blue).
const BYTE kBars[7][3] = {{191, 191, 191}, {191, 191, 0}, {0, 191, 191}, {0, 191, 0},
                          {191, 0, 191},   {191, 0, 0},   {0, 0, 191}};

// The limits are tested before the conversion, because casting an out-of-range double to BYTE is
// undefined. Adding 0.5 rounds to the nearest value: 127.6 becomes 128.
BYTE Clip(double v)
{
    return v < 0 ? 0 : v > 255 ? 255 : (BYTE)(v + 0.5);
}

// Blue comes first in memory, as in a Windows 24-bit DIB, so DrawName can exchange rows with GDI
// unchanged.
void Put(BYTE* p, BYTE r, BYTE g, BYTE b)
{
    p[0] = b;
    p[1] = g;
    p[2] = r;
}

// The source's name in the top left corner, white on black, through GDI on a copy of the picture.
void DrawName(const char* name, int width, int height, BYTE* rgb)
{
    if (!name[0])
        return;
    BITMAPINFO bi;
    memset(&bi, 0, sizeof(bi));
    bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
    bi.bmiHeader.biWidth = width;
    bi.bmiHeader.biHeight = -height; // top-down, like the picture
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 24;
    bi.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = dc ? CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0) : nullptr;
    if (bitmap && bits) {
        // DIB rows are padded to four bytes but the picture's are not, hence the copy row by row.
        // A width of 322 has 966 bytes of pixels and a stride of 968.
        int stride = (width * 3 + 3) & ~3;
        for (int y = 0; y < height; y++)
            memcpy((BYTE*)bits + y * stride, rgb + y * width * 3, width * 3);
        HGDIOBJ old = SelectObject(dc, bitmap);
        SelectObject(dc, GetStockObject(ANSI_VAR_FONT));
        SetBkMode(dc, OPAQUE);
        SetBkColor(dc, RGB(0, 0, 0));
        SetTextColor(dc, RGB(255, 255, 255));
        TextOutA(dc, 8, 8, name, (int)strlen(name));
        // GDI may batch its drawing; the text must be in the bitmap before its bits are read
        // directly.
        GdiFlush();
        // A bitmap still selected into a device context cannot be deleted.
        SelectObject(dc, old);
        for (int y = 0; y < height; y++)
            memcpy(rgb + y * width * 3, (BYTE*)bits + y * stride, width * 3);
    }
    // Also reached when a GDI object could not be made; the picture then goes without its name.
    if (bitmap)
        DeleteObject(bitmap);
    if (dc)
        DeleteDC(dc);
}

// BT.601 studio range in 8-bit fixed point, from a BGR pixel; the 128 inside the brackets rounds.
// White gives (220 * 255 + 128) >> 8 = 219, plus 16 is 235; black gives 16, and both have chroma
// 128.
void Yuv(const BYTE* p, int* y, int* u, int* v)
{
    int b = p[0], g = p[1], r = p[2];
    *y = ((66 * r + 129 * g + 25 * b + 128) >> 8) + 16;
    *u = ((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128;
    *v = ((112 * r - 94 * g - 18 * b + 128) >> 8) + 128;
}

// Converts one BGR row and knows nothing of padding or row order, which are the callers' part.
// Pixels that do not fill a group, such as the last one of an odd width in YUY2, are not written
// and keep the zeros the callers put there.
void PackRow(const BYTE* src, const VIDEO_FORMAT& f, BYTE* dst)
{
    int w = f.width;
    switch (f.subtype) {
    case VS_RGB24:
        memcpy(dst, src, w * 3);
        break;
    case VS_RGB32:
        for (int x = 0; x < w; x++, src += 3, dst += 4) {
            dst[0] = src[0];
            dst[1] = src[1];
            dst[2] = src[2];
            dst[3] = 0;
        }
        break;
    case VS_RGB555:
    case VS_RGB565:
        for (int x = 0; x < w; x++, src += 3, dst += 2) {
            // Low bits are cut, not rounded, and red goes on top. Full red is 31 << 10 = 0x7C00 in
            // RGB555 and 31 << 11 = 0xF800 in RGB565; the low byte is stored first.
            WORD v = f.subtype == VS_RGB555
                         ? (WORD)(((src[2] >> 3) << 10) | ((src[1] >> 3) << 5) | (src[0] >> 3))
                         : (WORD)(((src[2] >> 3) << 11) | ((src[1] >> 2) << 5) | (src[0] >> 3));
            dst[0] = (BYTE)v;
            dst[1] = (BYTE)(v >> 8);
        }
        break;
    case VS_YUY2:
    case VS_UYVY:
        for (int x = 0; x + 1 < w; x += 2, src += 6, dst += 4) {
            int y0, u0, v0, y1, u1, v1;
            Yuv(src, &y0, &u0, &v0);
            Yuv(src + 3, &y1, &u1, &v1);
            // Two pixels share one chroma pair, so it is the mean of both.
            BYTE u = (BYTE)((u0 + u1) / 2), v = (BYTE)((v0 + v1) / 2);
            if (f.subtype == VS_YUY2) {
                dst[0] = (BYTE)y0, dst[1] = u, dst[2] = (BYTE)y1, dst[3] = v;
            } else {
                dst[0] = u, dst[1] = (BYTE)y0, dst[2] = v, dst[3] = (BYTE)y1;
            }
        }
        break;
    case VS_Y41P:
        // Eight pixels in twelve bytes: U0 Y0 V0 Y1 U4 Y2 V4 Y3 Y4 Y5 Y6 Y7, each chroma pair for four
        // pixels.
        for (int x = 0; x + 7 < w; x += 8, src += 24, dst += 12) {
            int y[8], u[8], v[8];
            for (int i = 0; i < 8; i++)
                Yuv(src + 3 * i, &y[i], &u[i], &v[i]);
            BYTE ua = (BYTE)((u[0] + u[1] + u[2] + u[3]) / 4), va = (BYTE)((v[0] + v[1] + v[2] + v[3]) / 4);
            BYTE ub = (BYTE)((u[4] + u[5] + u[6] + u[7]) / 4), vb = (BYTE)((v[4] + v[5] + v[6] + v[7]) / 4);
            BYTE packed[12] = {ua, (BYTE)y[0], va,         (BYTE)y[1], ub,         (BYTE)y[2],
                               vb, (BYTE)y[3], (BYTE)y[4], (BYTE)y[5], (BYTE)y[6], (BYTE)y[7]};
            memcpy(dst, packed, 12);
        }
        break;
    // No row layout exists for these, so the output stays zero.
    case VS_MPEG2:
    case VS_COUNT:
        break;
    }
}

} // namespace

// Overwrites the whole picture, without the picture controls; rgb must hold width * height * 3
// bytes.
void PictureMaker::DrawSource(const CARD_SOURCE& source, int width, int height, BYTE* rgb)
{
    BYTE cr = GetRValue(source.colour), cg = GetGValue(source.colour), cb = GetBValue(source.colour);
    for (int y = 0; y < height; y++) {
        for (int x = 0; x < width; x++) {
            BYTE* p = rgb + (y * width + x) * 3;
            switch (source.picture) {
            case CARD_PICTURE_BARS: {
                // Since x is below width the index cannot pass 6. At width 720, x = 102 gives 714
                // / 720 = bar 0 and x = 103 gives 721 / 720 = bar 1.
                const BYTE* bar = kBars[x * 7 / width];
                Put(p, bar[0], bar[1], bar[2]);
                break;
            }
            case CARD_PICTURE_RAMP: {
                // Dividing by width - 1 lets the last column reach 255; a single column would
                // divide by zero.
                BYTE v = width > 1 ? (BYTE)(x * 255 / (width - 1)) : 0;
                Put(p, v, v, v);
                break;
            }
            case CARD_PICTURE_CHECKER:
                // Eight tiles across and six down. The top left tile has an even sum and takes the
                // source's colour.
                if (((x * 8 / width) + (y * 6 / height)) & 1)
                    Put(p, 0, 0, 0);
                else
                    Put(p, cr, cg, cb);
                break;
            default:
                Put(p, cr, cg, cb);
                break;
            }
        }
    }
    DrawName(source.name, width, height, rgb);
}

// Changes the picture in place by splitting each pixel into luma and the colour differences B-Y
// and R-Y.
void PictureMaker::ApplyControls(BYTE brightness, BYTE contrast, BYTE saturation, BYTE hue, BYTE* rgb,
                                 int pixels)
{
    if (brightness == 0x80 && contrast == 0x40 && saturation == 0x40 && hue == 0)
        return; // the decoder's neutral settings leave the picture as it is
    // The decoder's registers: brightness offset around 128, contrast and saturation signed with 64 as 1.0,
    // hue signed with 128 as half a turn.
    double gain = (signed char)contrast / 64.0, sat = (signed char)saturation / 64.0;
    // A hue of 0x40 is 64 and turns the colours by a quarter turn; 0xC0 is -64 and turns them back
    // by as much.
    double offset = brightness - 128.0, angle = (signed char)hue * kPi / 128.0;
    // Saturation is folded into the rotation, so one pair of factors does both.
    double cs = cos(angle) * sat, sn = sin(angle) * sat;
    for (int i = 0; i < pixels; i++, rgb += 3) {
        double b = rgb[0], g = rgb[1], r = rgb[2];
        double y = 0.299 * r + 0.587 * g + 0.114 * b;
        double u = b - y, v = r - y;
        double y2 = y * gain + offset, u2 = u * cs - v * sn, v2 = u * sn + v * cs;
        double r2 = y2 + v2, b2 = y2 + u2;
        // The luma equation solved for green, so the new red, green and blue add up to y2 again.
        // Clipping waits until all three are known, or a clipped red would shift green.
        double g2 = (y2 - 0.299 * r2 - 0.114 * b2) / 0.587;
        rgb[0] = Clip(b2);
        rgb[1] = Clip(g2);
        rgb[2] = Clip(r2);
    }
}

void PictureMaker::Pack(const BYTE* rgb, const VIDEO_FORMAT& f, BYTE* out)
{
    // Clears row padding and pixels PackRow leaves out. imageSize must cover height * stride
    // bytes.
    memset(out, 0, f.imageSize);
    for (int row = 0; row < f.height; row++) {
        // With 480 rows, a bottom-up image has picture row 479 in its first row.
        int srcRow = f.bottomUp ? f.height - 1 - row : row;
        PackRow(rgb + srcRow * f.width * 3, f, out + row * f.stride);
    }
}

namespace
{

BYTE Clamp255(int v)
{
    return (BYTE)(v < 0 ? 0 : v > 255 ? 255 : v);
}

} // namespace

// Scales 4:2:0 planes to the format's size by picking source samples without blending, then packs
// them. The strides are in bytes and may be larger than the rows.
void PictureMaker::PackYuv420(const BYTE* y, const BYTE* cb, const BYTE* cr, int yStride, int cStride, int width,
                              int height, const VIDEO_FORMAT& f, BYTE* out)
{
    memset(out, 0, f.imageSize);
    // The source column for each output column, worked out once for all rows: from 720 to 360
    // columns, output 100 reads 200.
    std::vector<int> columns(f.width);
    for (int x = 0; x < f.width; x++)
        columns[x] = (int)((LONGLONG)x * width / f.width);
    std::vector<BYTE> rgb((size_t)f.width * 3);
    for (int row = 0; row < f.height; row++) {
        int sy = (int)((LONGLONG)row * height / f.height);
        const BYTE* ly = y + (size_t)sy * yStride;
        // Chroma has half the rows: luma rows 2 and 3 both use chroma row 1.
        const BYTE* lu = cb + (size_t)(sy / 2) * cStride;
        const BYTE* lv = cr + (size_t)(sy / 2) * cStride;
        int outRow = f.bottomUp ? f.height - 1 - row : row;
        BYTE* dst = out + (size_t)outRow * f.stride;
        if (f.subtype == VS_UYVY || f.subtype == VS_YUY2) {
            for (int x = 0; x + 1 < f.width; x += 2, dst += 4) {
                int s0 = columns[x], s1 = columns[x + 1];
                // The source is already YUV, so the bytes are copied; the pair takes the chroma of
                // its first pixel.
                BYTE u = lu[s0 / 2], v = lv[s0 / 2];
                if (f.subtype == VS_YUY2) {
                    dst[0] = ly[s0], dst[1] = u, dst[2] = ly[s1], dst[3] = v;
                } else {
                    dst[0] = u, dst[1] = ly[s0], dst[2] = v, dst[3] = ly[s1];
                }
            }
            continue;
        }
        // BT.601 studio range to full-range RGB, 16-bit fixed point.
        for (int x = 0; x < f.width; x++) {
            int sx = columns[x];
            // 76309 is 1.164 * 65536. Luma 235 gives 76309 * 219 = 16711671, which is 255 after
            // rounding and the shift; luma 16 gives 0.
            int c = 76309 * (ly[sx] - 16), d = lu[sx / 2] - 128, e = lv[sx / 2] - 128;
            BYTE* p = &rgb[(size_t)x * 3];
            p[2] = Clamp255((c + 104597 * e + 32768) >> 16);
            p[1] = Clamp255((c - 25675 * d - 53279 * e + 32768) >> 16);
            p[0] = Clamp255((c + 132201 * d + 32768) >> 16);
        }
        // The other formats go through this RGB row, even Y41P, which PackRow turns back into YUV.
        PackRow(rgb.data(), f, dst);
    }
}

// The reference points into the cache and its content lasts until a call with another key. The
// source is known by sourceId alone, so its content must not change under the same id.
const std::vector<BYTE>& PictureMaker::Master(const CARD_VIDEO_SIGNAL& signal, int width, int height)
{
    size_t pixels = (size_t)width * height;
    KEY key = {signal.sourceId, width, height, signal.brightness, signal.contrast, signal.saturation, signal.hue};
    // The size test also forces the first drawing, when master_ is still empty.
    if (!(key == key_) || master_.size() != pixels * 3) {
        master_.resize(pixels * 3);
        DrawSource(signal.source, width, height, master_.data());
        ApplyControls(signal.brightness, signal.contrast, signal.saturation, signal.hue, master_.data(),
                      (int)pixels);
        key_ = key;
    }
    return master_;
}

namespace
{

// The frame marker: a white bar four pixels wide in the bottom eighth, four pixels on per frame.
int MarkerX(LONGLONG frameNumber, int width)
{
    // The product is 64 bits wide, so long runs do not overflow it. At width 720 the bar is back
    // at the left edge after 180 frames.
    return (int)(frameNumber * 4 % width);
}

// Snow: a grey level per pixel from a generator seeded by the frame number.
template <class Put> void Snow(LONGLONG frameNumber, size_t pixels, Put put)
{
    // The same frame number gives the same snow. Unsigned arithmetic wraps by definition, which
    // the generator relies on.
    unsigned seed = (unsigned)frameNumber * 2654435761u + 1;
    for (size_t i = 0; i < pixels; i++) {
        seed = seed * 1103515245u + 12345u;
        // Takes bits 23 to 30, since the low bits of such a generator repeat after short periods.
        put(i, (BYTE)(seed >> 23));
    }
}

} // namespace

void PictureMaker::Frame(const CARD_VIDEO_SIGNAL& signal, LONGLONG frameNumber, const VIDEO_FORMAT& f,
                         BYTE* out)
{
    size_t pixels = (size_t)f.width * f.height;
    work_.resize(pixels * 3);
    if (signal.locked) {
        // Copied so that the marker is painted on this frame and not into the cached master.
        memcpy(work_.data(), Master(signal, f.width, f.height).data(), pixels * 3);
        int x0 = MarkerX(frameNumber, f.width);
        for (int y = f.height - f.height / 8; y < f.height; y++) {
            for (int dx = 0; dx < 4; dx++) {
                // The bar wraps round the right edge: at width 722 one that starts at 720 covers
                // columns 720, 721, 0 and 1.
                BYTE* p = work_.data() + ((size_t)y * f.width + (x0 + dx) % f.width) * 3;
                p[0] = p[1] = p[2] = 255;
            }
        }
    } else if (signal.noise) {
        Snow(frameNumber, pixels, [&](size_t i, BYTE v) { work_[i * 3] = work_[i * 3 + 1] = work_[i * 3 + 2] = v; });
    } else {
        memset(work_.data(), 0, work_.size());
    }
    Pack(work_.data(), f, out);
}

// Gives the same picture as Frame, but as planes. Width and height must be even, because the
// master is built from 2 by 2 blocks.
void PictureMaker::FrameYuv420(const CARD_VIDEO_SIGNAL& signal, LONGLONG frameNumber, int width, int height,
                               BYTE* y, BYTE* cb, BYTE* cr, int yStride, int cStride)
{
    const int cw = width / 2, ch = height / 2;
    const BYTE grey[3] = {0, 0, 0};
    int black, u0, v0;
    Yuv(grey, &black, &u0, &v0);
    // Neutral chroma serves both the black and the snow picture; a locked picture overwrites it
    // below.
    for (int row = 0; row < ch; row++) {
        memset(cb + (size_t)row * cStride, u0, cw);
        memset(cr + (size_t)row * cStride, v0, cw);
    }
    if (!signal.locked) {
        if (!signal.noise) {
            for (int row = 0; row < height; row++)
                memset(y + (size_t)row * yStride, black, width);
            return;
        }
        // Luma for each grey level, so that snow needs no conversion per pixel.
        BYTE luma[256];
        for (int v = 0; v < 256; v++) {
            const BYTE rgb[3] = {(BYTE)v, (BYTE)v, (BYTE)v};
            int l, u, w;
            Yuv(rgb, &l, &u, &w);
            luma[v] = (BYTE)l;
        }
        // The running pixel number is split into row and column, because the plane's rows may be
        // padded.
        Snow(frameNumber, (size_t)width * height,
             [&](size_t i, BYTE v) { y[(i / width) * yStride + i % width] = luma[v]; });
        return;
    }
    KEY key = {signal.sourceId, width, height, signal.brightness, signal.contrast, signal.saturation, signal.hue};
    size_t lumaBytes = (size_t)width * height, chromaBytes = (size_t)cw * ch;
    if (!(key == yuvKey_) || yuvMaster_.size() != lumaBytes + 2 * chromaBytes) {
        const std::vector<BYTE>& rgb = Master(signal, width, height);
        // One buffer holds the full luma plane, then Cb, then Cr, without padding.
        yuvMaster_.assign(lumaBytes + 2 * chromaBytes, 0);
        BYTE* ly = yuvMaster_.data();
        BYTE* lu = ly + lumaBytes;
        BYTE* lv = lu + chromaBytes;
        for (int row = 0; row < height; row += 2) {
            for (int col = 0; col < width; col += 2) {
                int su = 0, sv = 0;
                for (int k = 0; k < 4; k++) {
                    // k / 2 picks the row and k % 2 the column inside the block. Each pixel keeps
                    // its own luma, and the four share one chroma pair.
                    int r = row + k / 2, c = col + k % 2;
                    int l, u, v;
                    Yuv(&rgb[((size_t)r * width + c) * 3], &l, &u, &v);
                    ly[(size_t)r * width + c] = (BYTE)l;
                    su += u;
                    sv += v;
                }
                // Adding 2 rounds the mean: a sum of 510 gives 128, where plain division would
                // give 127.
                lu[(size_t)(row / 2) * cw + col / 2] = (BYTE)((su + 2) / 4);
                lv[(size_t)(row / 2) * cw + col / 2] = (BYTE)((sv + 2) / 4);
            }
        }
        yuvKey_ = key;
    }
    const BYTE* ly = yuvMaster_.data();
    const BYTE* lu = ly + lumaBytes;
    const BYTE* lv = lu + chromaBytes;
    for (int row = 0; row < height; row++)
        memcpy(y + (size_t)row * yStride, ly + (size_t)row * width, width);
    for (int row = 0; row < ch; row++) {
        memcpy(cb + (size_t)row * cStride, lu + (size_t)row * cw, cw);
        memcpy(cr + (size_t)row * cStride, lv + (size_t)row * cw, cw);
    }
    const BYTE white[3] = {255, 255, 255};
    int lw, uw, vw;
    Yuv(white, &lw, &uw, &vw);
    int x0 = MarkerX(frameNumber, width);
    int top = height - height / 8;
    for (int row = top; row < height; row++) {
        for (int dx = 0; dx < 4; dx++)
            y[(size_t)row * yStride + (x0 + dx) % width] = (BYTE)lw;
    }
    // The chroma under the bar must be neutral too, or the white would take on the source's
    // colour. Steps of two suffice, as a chroma sample spans two columns.
    for (int row = top / 2; row < ch; row++) {
        for (int dx = 0; dx < 4; dx += 2) {
            int c = ((x0 + dx) % width) / 2;
            cb[(size_t)row * cStride + c] = (BYTE)uw;
            cr[(size_t)row * cStride + c] = (BYTE)vw;
        }
    }
}

// Because the phase comes from the sample number, buffers join without a click when firstSample
// goes on by the frames already filled.
void SoundFill(const CARD_AUDIO_SIGNAL& signal, const AUDIO_FORMAT& f, LONGLONG firstSample, BYTE* out,
               DWORD bytes)
{
    DWORD frames = bytes / f.blockAlign;
    // Silence is the middle value 0x80 in unsigned 8-bit sound and 0 in 16-bit. A part frame at
    // the end keeps it.
    memset(out, f.bits == 8 ? 0x80 : 0, bytes);
    if (!signal.present)
        return;
    // Per channel the tone as a fraction num/den of the station's tone: stereo puts the right channel a fifth
    // higher, a second language a major third higher.
    LONGLONG num[2] = {1, signal.sound == CARD_SOUND_STEREO ? 3 : signal.sound == CARD_SOUND_DUAL ? 5 : 1};
    // A 1000 Hz station in stereo gets 1500 Hz on the right, a dual one 1250 Hz.
    LONGLONG den[2] = {1, signal.sound == CARD_SOUND_STEREO ? 2 : signal.sound == CARD_SOUND_DUAL ? 4 : 1};
    for (DWORD k = 0; k < frames; k++) {
        LONGLONG n = firstSample + k;
        // num, den and gain have two entries, so at most two channels are allowed.
        for (int c = 0; c < f.channels; c++) {
            LONGLONG period = (LONGLONG)f.rate * den[c];
            // Whole-number remainders keep the phase exact however large n grows. For 1000 Hz at a
            // rate of 48000, sample 12 gives 12000 / 48000 = 0.25, a quarter turn.
            double phase =
                (double)((LONGLONG)signal.toneHz * num[c] % period * (n % period) % period) / period;
            // A quarter of full scale leaves room for gains up to 4 before the limiter cuts.
            double value = sin(2 * kPi * phase) * 0.25 * signal.gain[c];
            value = value > 1.0 ? 1.0 : value < -1.0 ? -1.0 : value;
            BYTE* p = out + (size_t)k * f.blockAlign + c * (f.bits / 8);
            if (f.bits == 8) {
                *p = (BYTE)(128 + (int)lround(value * 127));
            } else {
                short s = (short)lround(value * 32767);
                p[0] = (BYTE)s;
                p[1] = (BYTE)(s >> 8);
            }
        }
    }
}
