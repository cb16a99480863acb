/*
 * Keeps one picture in a global memory block, fills it from the clipboard and draws it through
 * DrawDib; further routines interpret DIB headers, draw frames and save the clipboard picture as a
 * BMP. ImageBufferSetPanel comes first, then ImageBufferAlloc, which sets the capacity but holds
 * no picture yet. ImagePasteClipboard puts a 24-bit header and its rows into the block and records
 * the dimensions, and ImageDraw reads both. Until a paste succeeds the dimensions are 0 and
 * ImageDraw does nothing.
 */
#include "stillimg/imagebuf.h"

#include "stillimg/bmpfile.h"
#include "suite/log.h"

#include <vfw.h>
#include <stdio.h>
#include <string.h>

// Header plus the palette room kept in front of the pixels of the block.
static const DWORD kBlockExtra = 1064;

static HWND g_panel;
static HDRAWDIB g_drawDib;
// Taken by ImageBufferAlloc and held until ImageBufferFree.
static HDC g_panelDC;
static HGLOBAL g_block;
// The size asked for, including kBlockExtra; a paste must fit within it.
static DWORD g_blockBytes;
static int g_imageWidth;
static int g_imageHeight;
static int g_imageStride;
static int g_imageBits = 24;
static DWORD g_imageSize;

// Set this while no panel DC is held: ImageBufferFree releases the DC against whichever window is
// stored here at that time.
void ImageBufferSetPanel(HWND panel)
{
    g_panel = panel;
}

// The arguments set only the capacity; the picture's own size comes from the paste. For 640 x 480
// at 24 bits the stride is 1920 and the block 921600 + 1064 bytes. A depth below 8 gives a stride
// of 0 and is refused. Returns 1 on success, otherwise 0 with everything released.
int ImageBufferAlloc(int width, int height, int bitsPerPixel)
{
    char line[96];
    sprintf(line, "ImageBufferAlloc %d x %d x %d", width, height, bitsPerPixel);
    LogWrite(line);
    // The old picture goes first, so it is lost even when the new allocation fails.
    ImageBufferFree();

    g_drawDib = DrawDibOpen();
    if (!g_drawDib)
        return 0;
    g_panelDC = GetDC(g_panel);
    int stride = (bitsPerPixel / 8 * width + 3) & ~3;
    // Dividing the limit by the stride avoids a product that could overflow, and keeps the block
    // below 2 GB.
    if (width > 0 && height > 0 && stride > 0 &&
        (DWORD)height <= (0x7FFFFFFF - kBlockExtra) / (DWORD)stride) {
        g_blockBytes = (DWORD)stride * (DWORD)height + kBlockExtra;
        g_block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, g_blockBytes);
    }
    // ImageBufferFree left this null, so the test covers refused dimensions as well as a failed
    // allocation.
    if (!g_block) {
        ImageBufferFree();
        return 0;
    }
    g_imageWidth = g_imageHeight = g_imageStride = 0;
    g_imageSize = 0;
    return 1;
}

// Can be called repeatedly or after a partial allocation, since each handle is tested and then
// cleared.
void ImageBufferFree()
{
    if (g_drawDib) {
        DrawDibClose(g_drawDib);
        g_drawDib = nullptr;
    }
    if (g_block) {
        GlobalFree(g_block);
        g_block = nullptr;
    }
    g_blockBytes = 0;
    if (g_panelDC) {
        ReleaseDC(g_panel, g_panelDC);
        g_panelDC = nullptr;
    }
    g_imageWidth = g_imageHeight = g_imageStride = 0;
    g_imageSize = 0;
}

void ImageBufferPictureSize(int* width, int* height)
{
    *width = g_imageWidth;
    *height = g_imageHeight;
}

// Tells the old core header from the newer ones by its size field. In the newer ones a biClrUsed
// other than 0 wins over the depth, so an 8-bit picture may have 16 colours.
int DibNumColors(const void* header)
{
    const BITMAPINFOHEADER* bi = (const BITMAPINFOHEADER*)header;
    int bits;
    if (bi->biSize == sizeof(BITMAPCOREHEADER)) {
        bits = ((const BITMAPCOREHEADER*)header)->bcBitCount;
    } else {
        if (bi->biClrUsed != 0)
            return (int)bi->biClrUsed;
        bits = bi->biBitCount;
    }
    switch (bits) {
    case 1:
        return 2;
    case 4:
        return 16;
    case 8:
        return 256;
    default:
        return 0;
    }
}

// Core headers use 3-byte palette entries and the others 4-byte ones: 256 colours take 768 or 1024
// bytes.
int DibPaletteSize(const void* header)
{
    const BITMAPINFOHEADER* bi = (const BITMAPINFOHEADER*)header;
    return DibNumColors(header) * (bi->biSize == sizeof(BITMAPCOREHEADER) ? 3 : 4);
}

// Applies to a DIB whose rows follow its palette directly; separate colour masks are counted only
// in ClipDibLayout.
BYTE* DibBits(void* header)
{
    return (BYTE*)header + ((BITMAPINFOHEADER*)header)->biSize + DibPaletteSize(header);
}

// Where the rows of a clipboard DIB begin, and whether the block of blockBytes really holds them. A 40-byte
// header with bit-field compression carries its three colour masks in front of the rows.
static BOOL ClipDibLayout(const BITMAPINFOHEADER* bi, SIZE_T blockBytes, DWORD* rowsOffset, DWORD* stride)
{
    // The block size is tested first because the header fields may be read only if the block holds
    // them.
    if (blockBytes < sizeof(BITMAPINFOHEADER) || bi->biSize < sizeof(BITMAPINFOHEADER) || bi->biSize > 1024)
        return FALSE;
    if (bi->biWidth < 1 || bi->biWidth > 32767 || bi->biHeight < 1 || bi->biHeight > 32767)
        return FALSE;
    // With the header size capped at 1024, this keeps the offset to a few thousand bytes, so its
    // 32-bit sum cannot overflow.
    if (bi->biClrUsed > 256)
        return FALSE;
    // An uncompressed 8-bit picture with a full palette starts at 40 + 1024 = 1064, a 16-bit one
    // with masks at 40 + 12 = 52. Longer headers contain the masks themselves, so nothing is added
    // for them.
    DWORD offset = bi->biSize + (DWORD)DibPaletteSize(bi);
    if (bi->biCompression == BI_BITFIELDS && bi->biSize == sizeof(BITMAPINFOHEADER))
        offset += 12;
    else if (bi->biCompression != BI_RGB)
        return FALSE;
    DWORD rowBytes = (DWORD)DibRowStride(bi->biBitCount, bi->biWidth);
    if (rowBytes == 0 || (uint64_t)offset + (uint64_t)rowBytes * (DWORD)bi->biHeight > blockBytes)
        return FALSE;
    *rowsOffset = offset;
    *stride = rowBytes;
    return TRUE;
}

// The header of a 24-bit picture held in the block.
static void MakeHeader24(BITMAPINFOHEADER* bi, int width, int height, DWORD imageSize)
{
    memset(bi, 0, sizeof(*bi));
    bi->biSize = sizeof(*bi);
    bi->biWidth = width;
    bi->biHeight = height;
    bi->biPlanes = 1;
    bi->biBitCount = 24;
    bi->biCompression = BI_RGB;
    bi->biSizeImage = imageSize;
}

// Converts the rows of a 16-, 24- or 32-bit DIB into 24-bit rows of stride dstStride.
static void CopyRowsTo24(const BYTE* src, DWORD srcStride, int bits, int width, int height, BYTE* dst,
                         DWORD dstStride)
{
    // Any depth other than 24 or 32 is read as 5-6-5, so the caller must admit only 16 besides
    // those two. Padding bytes in the target rows are not written.
    for (int y = 0; y < height; y++) {
        const BYTE* s = src + (size_t)y * srcStride;
        BYTE* d = dst + (size_t)y * dstStride;
        if (bits == 24) {
            memcpy(d, s, (size_t)width * 3);
            continue;
        }
        for (int x = 0; x < width; x++, d += 3) {
            if (bits == 32) {
                memcpy(d, s + 4 * x, 3);
            } else {
                unsigned p = (unsigned)s[2 * x] | ((unsigned)s[2 * x + 1] << 8);
                d[0] = (BYTE)((p & 0x1F) * 8);
                d[1] = (BYTE)(((p >> 5) & 0x3F) * 4);
                d[2] = (BYTE)((p >> 11) * 8);
            }
        }
    }
}

// Needs a block from ImageBufferAlloc. Returns 1 when the picture was taken over, and 0 with the
// held picture unchanged otherwise.
int ImagePasteClipboard()
{
    LogWrite("ImagePasteClipboard");
    if (!OpenClipboard(nullptr))
        return 0;
    int result = 0;
    // The clipboard keeps ownership of this handle: it is locked and unlocked here but not freed.
    HANDLE clip = IsClipboardFormatAvailable(CF_DIB) ? GetClipboardData(CF_DIB) : nullptr;
    BITMAPINFOHEADER* src = clip ? (BITMAPINFOHEADER*)GlobalLock(clip) : nullptr;
    BYTE* block = (src && g_block) ? (BYTE*)GlobalLock(g_block) : nullptr;
    DWORD rowsOffset, srcStride;
    if (block && ClipDibLayout(src, GlobalSize(clip), &rowsOffset, &srcStride)) {
        const int bits = src->biBitCount;
        const int width = src->biWidth;
        const int height = src->biHeight;
        const DWORD stride = (DWORD)(3 * width + 3) & ~3u;
        const uint64_t size = (uint64_t)stride * (uint64_t)height;
        // Pictures of other depths, or larger than the block, are refused and the held picture stays.
        if ((bits == 16 || bits == 24 || bits == 32) && size + sizeof(BITMAPINFOHEADER) <= g_blockBytes) {
            // The rows go straight behind the header, where ImageDraw looks for them; a 24-bit
            // picture has no palette between.
            MakeHeader24((BITMAPINFOHEADER*)block, width, height, (DWORD)size);
            CopyRowsTo24((const BYTE*)src + rowsOffset, srcStride, bits, width, height,
                         block + sizeof(BITMAPINFOHEADER), stride);
            g_imageWidth = width;
            g_imageHeight = height;
            g_imageStride = (int)stride;
            g_imageBits = 24;
            g_imageSize = (DWORD)size;
            result = 1;
        }
    }
    // Every outcome after the clipboard was opened passes through here, so the locks are undone
    // and the clipboard is closed for other programs.
    if (block)
        GlobalUnlock(g_block);
    if (src)
        GlobalUnlock(clip);
    CloseClipboard();
    return result;
}

static int ClampInt(int v, int lo, int hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

// Only the source rectangle is clipped. The target keeps its size, so a clipped source is
// stretched to fill it.
void ImageDraw(HDC dc, int x, int y, int width, int height, int srcX, int srcY, int srcWidth, int srcHeight)
{
    if (!g_block || !g_drawDib || g_imageWidth <= 0 || g_imageHeight <= 0)
        return;
    // The start is clamped before the extent, whose limit depends on it: in a picture 100 wide,
    // start 80 and width 50 leave 20.
    srcX = ClampInt(srcX, 0, g_imageWidth);
    srcWidth = ClampInt(srcWidth, 0, g_imageWidth - srcX);
    srcY = ClampInt(srcY, 0, g_imageHeight);
    srcHeight = ClampInt(srcHeight, 0, g_imageHeight - srcY);
    BYTE* block = (BYTE*)GlobalLock(g_block);
    if (!block)
        return;
    DrawDibDraw(g_drawDib, dc, x, y, width, height, (LPBITMAPINFOHEADER)block,
                block + sizeof(BITMAPINFOHEADER), srcX, srcY, srcWidth, srcHeight, 0);
    GlobalUnlock(g_block);
}

// State 1 looks raised, with white on the left and top and black on the right and bottom. State 0
// swaps the two and looks sunken; any other value draws all four sides black.
void DrawBevel(HDC dc, int left, int top, int right, int bottom, int state)
{
    HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
    HGDIOBJ oldPen = SelectObject(dc, GetStockObject(state == 1 ? WHITE_PEN : BLACK_PEN));
    MoveToEx(dc, left, bottom, nullptr);
    LineTo(dc, left, top);
    LineTo(dc, right, top);
    SelectObject(dc, GetStockObject(state != 0 ? BLACK_PEN : WHITE_PEN));
    MoveToEx(dc, left, bottom, nullptr);
    LineTo(dc, right, bottom);
    LineTo(dc, right, top);
    SelectObject(dc, oldPen);
    SelectObject(dc, oldBrush);
}

// Draws the window's outline, shifted by dx and dy, directly on the screen.
void DrawDragRect(HWND window, int dx, int dy)
{
    RECT r;
    if (!GetWindowRect(window, &r))
        return;
    HDC dc = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
    if (!dc)
        return;
    HPEN pen = CreatePen(PS_DOT, 1, RGB(0, 0, 0));
    HGDIOBJ oldPen = SelectObject(dc, pen);
    HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
    // Inverting the pixels means that a second call with the same offsets erases the frame,
    // provided the window has not moved in between.
    int oldRop = SetROP2(dc, R2_NOT);
    Rectangle(dc, r.left + dx, r.top + dy, r.right + dx, r.bottom + dy);
    SetROP2(dc, oldRop);
    SelectObject(dc, oldBrush);
    // The pen must be out of the DC before it can be deleted.
    SelectObject(dc, oldPen);
    DeleteObject(pen);
    DeleteDC(dc);
}

void PaintWindowBlack(HWND window)
{
    RECT r;
    if (!GetWindowRect(window, &r))
        return;
    HDC dc = GetDC(window);
    if (!dc)
        return;
    HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(BLACK_BRUSH));
    HGDIOBJ oldPen = SelectObject(dc, GetStockObject(BLACK_PEN));
    // Only the size of the window rectangle is used, because the DC starts at 0,0 of the client
    // area. The extra 1 is there because Rectangle leaves out its right and bottom edges.
    Rectangle(dc, 0, 0, r.right - r.left + 1, r.bottom - r.top + 1);
    SelectObject(dc, oldPen);
    SelectObject(dc, oldBrush);
    ReleaseDC(window, dc);
}

// Saves the clipboard picture under the name in upper case ending in P, the code for ratio 1.
// Returns 1 on success and 0 otherwise, including for a null name.
int ClipboardSaveBMP(const char* file)
{
    char line[MAX_PATH + 32];
    _snprintf(line, sizeof(line) - 1, "ClipboardSaveBMP %s", file ? file : "");
    line[sizeof(line) - 1] = 0;
    LogWrite(line);
    if (!OpenClipboard(nullptr))
        return 0;
    int result = 0;
    HANDLE clip = IsClipboardFormatAvailable(CF_DIB) ? GetClipboardData(CF_DIB) : nullptr;
    BITMAPINFOHEADER* src = clip ? (BITMAPINFOHEADER*)GlobalLock(clip) : nullptr;
    DWORD rowsOffset, stride;
    if (src && ClipDibLayout(src, GlobalSize(clip), &rowsOffset, &stride)) {
        // The writer fills in the image size: it works on a copy, the clipboard's picture is not ours to
        // change.
        struct {
            // The palette must directly follow the header, as BmpWriteFile writes the two as one
            // piece.
            BITMAPINFOHEADER bi;
            RGBQUAD palette[256];
        } info;
        memset(&info, 0, sizeof(info));
        memcpy(&info.bi, src, sizeof(info.bi));
        // The clipboard's header may be a longer one; only its first 40 bytes are carried over.
        info.bi.biSize = sizeof(info.bi);
        int entries = BmpPaletteEntries(src->biBitCount);
        int known = DibNumColors(src);
        // The file gets the full palette of its depth, but the clipboard may hold fewer entries.
        // An 8-bit picture with 16 colours copies 64 bytes and the other 240 entries stay black.
        memcpy(info.palette, (BYTE*)src + src->biSize, (size_t)(known < entries ? known : entries) * 4);
        // The file carries no colour masks; for 16- and 32-bit pictures the readers assume the usual layout.
        info.bi.biCompression = BI_RGB;
        // Zero stands for the full palette, which matches what is written.
        info.bi.biClrUsed = 0;
        if (BmpWriteFile(&info.bi, (BYTE*)src + rowsOffset, file, 1) != -1)
            result = 1;
    }
    if (src)
        GlobalUnlock(clip);
    // The clipboard is emptied only after a successful save, and after the unlock, because
    // emptying it frees the memory src pointed to.
    if (result)
        EmptyClipboard();
    CloseClipboard();
    return result;
}
