#include "stillimg/bmpfile.h"

#include "suite/log.h"

#include <stddef.h>
#include <stdlib.h>
#include <string.h>

BOOL BmpImageLoad(const char* file, BMPIMAGE* out)
{
    memset(out, 0, sizeof(*out));
    HANDLE f = CreateFileA(file, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
    if (f == INVALID_HANDLE_VALUE)
        return FALSE;
    out->fileSize = GetFileSize(f, nullptr);
    BmpHeader& hdr = out->header;
    BOOL ok = BmpReadHeaderFile(f, &hdr) && hdr.info.biCompression == BI_RGB &&
              hdr.info.biSize >= sizeof(BITMAPINFOHEADER) && out->fileSize != INVALID_FILE_SIZE;
    if (ok) {
        // The header's own image size, before a reader fills in a 0.
        DWORD got = 0;
        ok = SetFilePointer(f, offsetof(BmpHeader, info.biSizeImage), nullptr, FILE_BEGIN) ==
                 offsetof(BmpHeader, info.biSizeImage) &&
             ReadFile(f, &out->imageSizeField, sizeof(out->imageSizeField), &got, nullptr) &&
             got == sizeof(out->imageSizeField);
    }
    BITMAPINFOHEADER info = hdr.info;
    if (ok) {
        // GDI reads the colour table behind the header by the header's own size: the copy in memory is always
        // a plain 40-byte header followed by the palette.
        info.biSize = sizeof(BITMAPINFOHEADER);
        info.biPlanes = 1;
        out->sizes = DibDeriveSizes(&info);
        BmpHeader derived = hdr;
        derived.info = info;
        // The rows (stride x height) must lie inside the file, whatever the header claims.
        ok = BmpLayoutSound(&derived, out->fileSize);
    }
    if (ok) {
        DWORD infoBytes = sizeof(BITMAPINFOHEADER) + (DWORD)out->sizes.paletteBytes;
        out->block = (BYTE*)malloc(infoBytes + info.biSizeImage);
        ok = out->block != nullptr;
        if (ok) {
            out->info = (BITMAPINFOHEADER*)out->block;
            out->rows = out->block + infoBytes;
            DWORD got = 0;
            ok = DibReadInfo(f, out->block, &info, out->sizes.paletteBytes) &&
                 SetFilePointer(f, (LONG)hdr.file.bfOffBits, nullptr, FILE_BEGIN) == hdr.file.bfOffBits &&
                 ReadFile(f, out->rows, info.biSizeImage, &got, nullptr) && got == info.biSizeImage;
        }
    }
    CloseHandle(f);
    if (!ok)
        BmpImageFree(out);
    return ok;
}

void BmpImageFree(BMPIMAGE* image)
{
    free(image->block);
    image->block = nullptr;
    image->info = nullptr;
    image->rows = nullptr;
}

namespace
{

struct LoadedBmp : BMPIMAGE {
    LoadedBmp() : BMPIMAGE() {}
    ~LoadedBmp() { BmpImageFree(this); }
};

// Reads headers, palette and rows of an uncompressed BMP; FALSE for a missing, foreign or damaged file.
BOOL LoadBmp(const char* file, LoadedBmp* out)
{
    if (!BmpImageLoad(file, out))
        return FALSE;
    // Skin files copied from a CD arrive read-only; the skin editor has to be able to save them again.
    DWORD attr = GetFileAttributesA(file);
    if (attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_READONLY))
        SetFileAttributesA(file, attr & ~FILE_ATTRIBUTE_READONLY);
    return TRUE;
}

} // namespace

static void PaintLoaded(HWND window, LoadedBmp& bmp, int x, int y, int width, int height, int stretch)
{
    HDC dc = GetDC(window);
    if (!dc)
        return;
    HDC mem = CreateCompatibleDC(dc);
    const int colors = bmp.sizes.colors;
    HPALETTE pal = DibCreatePalette((const RGBQUAD*)(bmp.block + sizeof(BITMAPINFOHEADER)), colors);
    HPALETTE oldPal = nullptr, oldMemPal = nullptr;
    if (pal) {
        oldPal = SelectPalette(dc, pal, FALSE);
        RealizePalette(dc);
        oldMemPal = SelectPalette(mem, pal, FALSE);
        RealizePalette(mem);
    }
    // With the palette realised, a palette picture's rows are given as indices into it.
    UINT usage = DIB_RGB_COLORS;
    if (colors > 0 && pal) {
        WORD* index = (WORD*)(bmp.block + sizeof(BITMAPINFOHEADER));
        for (int i = 0; i < colors; i++)
            index[i] = (WORD)i;
        usage = DIB_PAL_COLORS;
    }
    const int w = bmp.info->biWidth;
    const int h = bmp.info->biHeight;
    HBITMAP pic = CreateCompatibleBitmap(dc, w, h);
    if (mem && pic) {
        SetDIBits(dc, pic, 0, (UINT)h, bmp.rows, (BITMAPINFO*)bmp.info, usage);
        HGDIOBJ oldBmp = SelectObject(mem, pic);
        if (stretch) {
            SetStretchBltMode(dc, COLORONCOLOR);
            StretchBlt(dc, x, y, width, height, mem, 0, 0, w, h, SRCCOPY);
        } else {
            if (width != w || height != h) {
                RECT r = {x, y, x + width, y + height};
                FillRect(dc, &r, (HBRUSH)GetStockObject(BLACK_BRUSH));
            }
            int dx = width > w ? x + (width - w) / 2 : x;
            int dy = height > h ? y + (height - h) / 2 : y;
            BitBlt(dc, dx, dy, width < w ? width : w, height < h ? height : h, mem, 0, 0, SRCCOPY);
        }
        SelectObject(mem, oldBmp);
    }
    if (pic)
        DeleteObject(pic);
    if (pal) {
        SelectPalette(mem, oldMemPal, FALSE);
        SelectPalette(dc, oldPal, FALSE);
        DeleteObject(pal);
    }
    if (mem)
        DeleteDC(mem);
    ReleaseDC(window, dc);
}

int BmpPaintFile(HWND window, const char* file, int x, int y, int width, int height, int stretch)
{
    if (!file || !file[0])
        return 0;
    char line[MAX_PATH + 64];
    _snprintf(line, sizeof(line) - 1, "BmpPaintFile %s %d,%d %dx%d %d", file, x, y, width, height, stretch);
    line[sizeof(line) - 1] = 0;
    LogWrite(line);
    LoadedBmp bmp;
    if (LoadBmp(file, &bmp))
        PaintLoaded(window, bmp, x, y, width, height, stretch);
    return 1;
}
