// Pixels as the screen shows them, for the tests that look at the running program's windows: a window's
// client area, a bitmap resource of a program file, comparisons, and a BMP file for a person to look at.
#pragma once

#include "testsupport.h"

#include <windows.h>

#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

namespace screentest
{

// Pixels of a rectangle, 32 bits each (blue, green, red, unused).
struct Pixels {
    int width = 0, height = 0;
    std::vector<uint32_t> bits;
    uint32_t at(int x, int y) const { return bits[(size_t)y * width + x] & 0xFFFFFF; }
};

// Copies what a device context shows into a top-down 32-bit picture.
inline Pixels Capture(HDC source, int x, int y, int width, int height)
{
    Pixels p;
    p.width = width;
    p.height = height;
    p.bits.resize((size_t)width * height);
    BITMAPINFO bi = {};
    bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
    bi.bmiHeader.biWidth = width;
    bi.bmiHeader.biHeight = -height;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(source, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    HDC mem = CreateCompatibleDC(source);
    HGDIOBJ old = SelectObject(mem, dib);
    BitBlt(mem, 0, 0, width, height, source, x, y, SRCCOPY);
    GdiFlush();
    memcpy(p.bits.data(), bits, p.bits.size() * 4);
    SelectObject(mem, old);
    DeleteDC(mem);
    DeleteObject(dib);
    return p;
}

// A window's client area as the screen shows it.
inline Pixels Screen(HWND panel)
{
    RECT r;
    GetClientRect(panel, &r);
    POINT origin = {0, 0};
    ClientToScreen(panel, &origin);
    HDC screen = GetDC(nullptr);
    Pixels p = Capture(screen, origin.x, origin.y, r.right, r.bottom);
    ReleaseDC(nullptr, screen);
    return p;
}

// A bitmap resource of tvmain.exe, as the screen shows it.
inline Pixels Resource(const std::string& exe, const char* name)
{
    Pixels p;
    HMODULE module = LoadLibraryExA(exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    HBITMAP b = module ? LoadBitmapA(module, name) : nullptr;
    if (b) {
        BITMAP info;
        GetObjectA(b, sizeof(info), &info);
        HDC screen = GetDC(nullptr);
        HDC mem = CreateCompatibleDC(screen);
        HGDIOBJ old = SelectObject(mem, b);
        p = Capture(mem, 0, 0, info.bmWidth, info.bmHeight);
        SelectObject(mem, old);
        DeleteDC(mem);
        ReleaseDC(nullptr, screen);
        DeleteObject(b);
    }
    if (module)
        FreeLibrary(module);
    return p;
}

// Whether the screen shows the picture's part (sx, sy, w x h) at (x, y) of the captured area.
inline bool Shows(const Pixels& screen, int x, int y, const Pixels& picture, int sx = 0, int sy = 0, int w = -1,
           int h = -1)
{
    if (w < 0)
        w = picture.width;
    if (h < 0)
        h = picture.height;
    if (picture.bits.empty() || x + w > screen.width || y + h > screen.height)
        return false;
    for (int j = 0; j < h; j++) {
        for (int i = 0; i < w; i++) {
            if (screen.at(x + i, y + j) != picture.at(sx + i, sy + j))
                return false;
        }
    }
    return true;
}

inline bool AllOf(const Pixels& screen, int x, int y, int w, int h, uint32_t colour)
{
    for (int j = 0; j < h; j++) {
        for (int i = 0; i < w; i++) {
            if (screen.at(x + i, y + j) != colour)
                return false;
        }
    }
    return true;
}

// Writes the picture as a BMP file, for a person to look at.
inline void SaveBmp(const Pixels& p, const std::string& path)
{
    BITMAPFILEHEADER fh = {};
    BITMAPINFOHEADER ih = {};
    ih.biSize = sizeof(ih);
    ih.biWidth = p.width;
    ih.biHeight = -p.height;
    ih.biPlanes = 1;
    ih.biBitCount = 32;
    fh.bfType = 0x4D42;
    fh.bfOffBits = sizeof(fh) + sizeof(ih);
    fh.bfSize = fh.bfOffBits + (DWORD)p.bits.size() * 4;
    std::string bytes((const char*)&fh, sizeof(fh));
    bytes.append((const char*)&ih, sizeof(ih));
    bytes.append((const char*)p.bits.data(), p.bits.size() * 4);
    testsupport::WriteFileBytes(path, bytes);
}

} // namespace screentest
