/*
 * Works out which part of a 24-bit frame can be copied, copies it, and also provides row effects,
 * BMP headers and the choice of the next request. SnapFrameOf turns raw bits into a checked frame,
 * SnapPlanGrab cuts that down to a grab, and SnapCopyGrab carries the plan out without checking it
 * again. A refused frame has zero rows and yields an empty grab, so failure passes through as
 * zeros. Rows are padded to the length SnapStride gives. The functions keep no state between
 * calls.
 */
#include "stillgrab/snapcore.h"

#include "stillgrab/stillgrabuids.h"

#include <string.h>

namespace
{

// The mean of green and red: the brightness the grey and emboss effects take.
inline int GreenRedMean(const BYTE* p)
{
    return (p[1] + p[2]) / 2;
}

inline void SetGrey(BYTE* p, int v)
{
    p[0] = p[1] = p[2] = (BYTE)v;
}

// Works in place: each pixel becomes 128 plus its brightness difference from its left neighbour.
// The first has no such neighbour and gets 128.
void Emboss(BYTE* row, int width)
{
    if (width <= 0)
        return;
    int before = GreenRedMean(row); // of the pixel before, as it was
    SetGrey(row, 128);
    for (int x = 1; x < width; x++) {
        BYTE* p = row + x * 3;
        int here = GreenRedMean(p);
        int d = here - before;
        // Keeps the result within 1 to 255. Brightness 200 after 50 gives 150, cut to 127, and so
        // 255; without the limit, 278 would wrap in the byte.
        if (d > 127)
            d = 127;
        if (d < -127)
            d = -127;
        SetGrey(p, 128 + d);
        before = here;
    }
}

// Averages each pixel with the one two places to the right. The last two pixels have no such
// partner and stay as they are, as does a row narrower than three.
void Blur(BYTE* row, int width)
{
    // Left to right, so the pixel two places on is still the original when it is taken.
    for (int x = 0; x + 2 < width; x++) {
        BYTE* p = row + x * 3;
        for (int c = 0; c < 3; c++)
            p[c] = (BYTE)((p[c] + p[c + 6]) / 2);
    }
}

// Handles the effects that need no neighbouring pixel; a value not listed leaves the row
// unchanged.
void EachPixel(int effect, BYTE* row, int width)
{
    for (int x = 0; x < width; x++) {
        BYTE* p = row + x * 3;
        switch (effect) {
        case SNAP_EFFECT_GREY:
            SetGrey(p, GreenRedMean(p));
            break;
        case SNAP_EFFECT_POSTERIZE:
            // Keeps the top three bits, leaving eight levels per colour: 0x7F becomes 0x60.
            p[0] &= 0xE0, p[1] &= 0xE0, p[2] &= 0xE0;
            break;
        case SNAP_EFFECT_XOR:
            p[0] = (BYTE)~p[0], p[1] = (BYTE)~p[1], p[2] = (BYTE)~p[2];
            break;
        case SNAP_EFFECT_DARKEN:
            p[0] /= 2, p[1] /= 2, p[2] /= 2;
            break;
        case SNAP_EFFECT_BLUE:
            p[1] = p[2] = 0;
            break;
        case SNAP_EFFECT_GREEN:
            p[0] = p[2] = 0;
            break;
        case SNAP_EFFECT_RED:
            p[0] = p[1] = 0;
            break;
        }
    }
}

int Min(int a, int b)
{
    return a < b ? a : b;
}

} // namespace

int SnapStride(int width)
{
    // Rounds up to a multiple of four, as DIB rows require: width 5 has 15 bytes and takes 16.
    return width > 0 ? (width * 3 + 3) & ~3 : 0;
}

SNAPFRAME SnapFrameOf(const BYTE* bits, long bytes, int width, int height)
{
    SNAPFRAME f = {bits, 0, 0, 0};
    // A DIB wider than the shared frame's 16-bit fields is no video frame.
    if (!bits || bytes <= 0 || width <= 0 || width > 0xFFFF || height <= 0)
        return f;
    f.width = width;
    f.stride = SnapStride(width);
    // Counts only complete rows, so a short buffer is never read past its end. At width 640 a row
    // takes 1920 bytes, and 100000 bytes hold 52 rows.
    const long whole = bytes / f.stride;
    f.rows = whole < height ? (int)whole : height;
    return f;
}

void SnapApplyEffect(int effect, BYTE* bits, int width, int rows, int stride)
{
    // The range test relies on the effect numbers running from EMBOSS up to NONE.
    if (effect < SNAP_EFFECT_EMBOSS || effect >= SNAP_EFFECT_NONE || !bits || width <= 0)
        return;
    for (int y = 0; y < rows; y++) {
        BYTE* row = bits + (size_t)y * stride;
        if (effect == SNAP_EFFECT_EMBOSS)
            Emboss(row, width);
        else if (effect == SNAP_EFFECT_BLUR)
            Blur(row, width);
        else
            EachPixel(effect, row, width);
    }
}

SNAPLIMIT SnapDefaultLimit()
{
    SNAPLIMIT limit = {640, 480, 921600};
    return limit;
}

SNAPLIMIT SnapLimitFromHeader(uint16_t width, uint16_t height, uint32_t size)
{
    SNAPLIMIT limit;
    const int mostWidth = SHAREDFRAME_MAX_WIDTH, mostHeight = SHAREDFRAME_MAX_HEIGHT;
    const uint32_t mostSize = SHAREDFRAME_PIXEL_BYTES;
    // Zero and too large a value both mean the largest the shared frame can hold, so no limit
    // comes out as zero.
    limit.width = width == 0 || width > mostWidth ? mostWidth : width;
    limit.height = height == 0 || height > mostHeight ? mostHeight : height;
    limit.size = size == 0 || size > mostSize ? mostSize : size;
    return limit;
}

SNAPGRAB SnapPlanGrab(const SNAPFRAME& frame, uint16_t askedWidth, uint16_t askedHeight, const SNAPLIMIT& limit)
{
    SNAPGRAB g = {0, 0, 0, 0};
    int width = frame.width;
    // Zero asks for no particular width; a wish can only narrow the frame, not enlarge it.
    if (askedWidth)
        width = Min(width, askedWidth);
    width = Min(width, Min(limit.width, SHAREDFRAME_MAX_WIDTH));
    int rows = frame.rows;
    if (askedHeight)
        rows = Min(rows, askedHeight);
    rows = Min(rows, Min(limit.height, SHAREDFRAME_MAX_HEIGHT));
    if (width <= 0 || rows <= 0)
        return g;
    g.width = width;
    g.stride = SnapStride(width);
    // 768 x 576 fills the area exactly; the guard keeps that true whatever the limit said.
    g.rows = Min(rows, (int)(SHAREDFRAME_PIXEL_BYTES / g.stride));
    g.size = (uint32_t)g.rows * (uint32_t)g.stride;
    return g;
}

void SnapCopyGrab(const SNAPFRAME& frame, const SNAPGRAB& grab, BYTE* pixels)
{
    const int bytes = grab.width * 3;
    for (int y = 0; y < grab.rows; y++) {
        BYTE* out = pixels + (size_t)y * grab.stride;
        memcpy(out, frame.bits + (size_t)y * frame.stride, bytes);
        // Clears the padding, so no leftover bytes stay in the destination.
        memset(out + bytes, 0, grab.stride - bytes);
    }
}

void SnapBmpHeaders(int width, int height, BYTE out[SNAP_BMP_HEADERS])
{
    static_assert(sizeof(BITMAPFILEHEADER) == 14, "BMP file header layout");
    static_assert(sizeof(BITMAPINFOHEADER) == 40, "BMP information header layout");
    // A negative height marks a top-down image. The size needs the count of rows, while biHeight
    // keeps the sign.
    const int rows = height < 0 ? -height : height;
    const DWORD image = (DWORD)rows * (DWORD)SnapStride(width);
    BITMAPFILEHEADER file;
    memset(&file, 0, sizeof(file));
    file.bfType = 0x4D42; // "BM"
    file.bfSize = SNAP_BMP_HEADERS + image;
    file.bfOffBits = SNAP_BMP_HEADERS;
    BITMAPINFOHEADER info;
    memset(&info, 0, sizeof(info));
    info.biSize = sizeof(info);
    info.biWidth = width;
    info.biHeight = height;
    info.biPlanes = 1;
    info.biBitCount = 24;
    info.biCompression = BI_RGB;
    info.biSizeImage = image;
    memcpy(out, &file, sizeof(file));
    memcpy(out + sizeof(file), &info, sizeof(info));
}

SNAP_REQUEST SnapChooseRequest(bool sharedOpen, uint8_t command, long pending)
{
    // Without the shared area its command means nothing, but a pending request still counts.
    if (!sharedOpen)
        command = SHM_CMD_NONE;
    if (command == SHM_CMD_GRAB)
        return SNAP_REQUEST_GRAB;
    // The order of the tests sets the priority: a pending BMP file together with a clipboard
    // command gives the clipboard.
    if (pending == SNAP_PENDING_CLIPBOARD || command == SHM_CMD_CLIPBOARD)
        return SNAP_REQUEST_CLIPBOARD;
    if (pending == SNAP_PENDING_BMPFILE || command == SHM_CMD_BMPFILE)
        return SNAP_REQUEST_BMPFILE;
    return SNAP_REQUEST_NONE;
}
