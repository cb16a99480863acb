// A second process that asks the snapshot filter for a picture through the shared frame, as the TV program
// does: it writes the size it wants and the command, waits for the status byte to say done, and saves what
// it got as a 24-bit BMP file (the shared frame's pixel area for a grab, the clipboard's bitmap for the
// clipboard request).
//
//   stillgrab_request grab|clipboard|bmpfile <width> <height> [out.bmp]
//
// Exit codes: 0 done; 2 bad arguments; 10 no shared frame; 11 no answer within 20 s; 12 the answer does not
// add up; 13 nothing on the clipboard; 14 the file cannot be written.
#include "suite/sharedframe.h"

#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

namespace
{

bool WriteBmp(const char* path, int width, int height, const BYTE* rows, int stride)
{
    BITMAPFILEHEADER file = {};
    BITMAPINFOHEADER info = {};
    const DWORD image = (DWORD)stride * (DWORD)height;
    file.bfType = 0x4D42;
    file.bfOffBits = sizeof(file) + sizeof(info);
    file.bfSize = file.bfOffBits + image;
    info.biSize = sizeof(info);
    info.biWidth = width;
    info.biHeight = height;
    info.biPlanes = 1;
    info.biBitCount = 24;
    info.biSizeImage = image;
    FILE* f = fopen(path, "wb");
    if (!f)
        return false;
    bool ok = fwrite(&file, sizeof(file), 1, f) == 1 && fwrite(&info, sizeof(info), 1, f) == 1 &&
              fwrite(rows, 1, image, f) == image;
    return fclose(f) == 0 && ok;
}

int SaveGrab(const SHAREDFRAME* shm, const char* path)
{
    const int width = shm->header.width, height = shm->header.height;
    const int stride = (width * 3 + 3) & ~3;
    if (shm->header.bitsPerPixel != 24 || width == 0 || height == 0 ||
        shm->header.imageSize != (DWORD)stride * height || shm->header.imageSize > SHAREDFRAME_PIXEL_BYTES)
        return 12;
    return WriteBmp(path, width, height, shm->pixels, stride) ? 0 : 14;
}

int SaveClipboard(const char* path)
{
    // The clipboard may still be held for a moment by the process that filled it.
    bool open = false;
    for (int i = 0; i < 100 && !(open = OpenClipboard(nullptr)); i++)
        Sleep(20);
    if (!open)
        return 13;
    int result = 13;
    HBITMAP bitmap = (HBITMAP)GetClipboardData(CF_BITMAP);
    BITMAP bm;
    if (bitmap && GetObjectA(bitmap, sizeof(bm), &bm)) {
        BITMAPINFO info = {};
        info.bmiHeader.biSize = sizeof(info.bmiHeader);
        info.bmiHeader.biWidth = bm.bmWidth;
        info.bmiHeader.biHeight = bm.bmHeight;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 24;
        const int stride = (bm.bmWidth * 3 + 3) & ~3;
        std::vector<BYTE> rows((size_t)stride * bm.bmHeight);
        HDC dc = GetDC(nullptr);
        if (GetDIBits(dc, bitmap, 0, bm.bmHeight, rows.data(), &info, DIB_RGB_COLORS) == bm.bmHeight)
            result = WriteBmp(path, bm.bmWidth, bm.bmHeight, rows.data(), stride) ? 0 : 14;
        ReleaseDC(nullptr, dc);
    }
    CloseClipboard();
    return result;
}

void EmptyTheClipboard()
{
    if (OpenClipboard(nullptr)) {
        EmptyClipboard();
        CloseClipboard();
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 4)
        return 2;
    const char* kind = argv[1];
    const BYTE command = strcmp(kind, "grab") == 0        ? SHM_CMD_GRAB
                         : strcmp(kind, "clipboard") == 0 ? SHM_CMD_CLIPBOARD
                         : strcmp(kind, "bmpfile") == 0   ? SHM_CMD_BMPFILE
                                                          : 0;
    const char* out = argc > 4 ? argv[4] : nullptr;
    if (!command || (command != SHM_CMD_BMPFILE && !out))
        return 2;

    HANDLE mapping = OpenFileMappingA(FILE_MAP_READ | FILE_MAP_WRITE, FALSE, SHAREDFRAME_NAME);
    SHAREDFRAME* shm = mapping ? (SHAREDFRAME*)MapViewOfFile(mapping, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0,
                                                             sizeof(SHAREDFRAME))
                               : nullptr;
    if (!shm)
        return 10;
    if (command == SHM_CMD_CLIPBOARD)
        EmptyTheClipboard();
    volatile SHAREDFRAME_HEADER* h = &shm->header;
    h->status = 0;
    h->width = (uint16_t)atoi(argv[2]);
    h->height = (uint16_t)atoi(argv[3]);
    MemoryBarrier();
    h->command = command;

    int result = 11;
    const DWORD start = GetTickCount();
    while (GetTickCount() - start < 20000) {
        if (h->status == SHM_STATUS_DONE) {
            MemoryBarrier();
            result = h->command == SHM_CMD_NONE ? 0 : 12;
            break;
        }
        Sleep(2);
    }
    if (result == 0 && command == SHM_CMD_GRAB)
        result = SaveGrab(shm, out);
    else if (result == 0 && command == SHM_CMD_CLIPBOARD)
        result = SaveClipboard(out);
    printf("%s: status=%u command=%u bpp=%u width=%u height=%u size=%lu result=%d\n", kind, h->status,
           h->command, h->bitsPerPixel, h->width, h->height, (unsigned long)h->imageSize, result);
    UnmapViewOfFile(shm);
    CloseHandle(mapping);
    return result;
}
