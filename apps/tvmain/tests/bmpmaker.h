// BMP files made byte by byte for the skin tests: solid pictures of a given depth, and damaged variants.
#pragma once

#include <windows.h>

#include <stdint.h>
#include <string.h>
#include <string>

namespace bmptest
{

struct BmpSpec {
    int width = 31, height = 17;
    int bits = 24; // 8 (one palette colour), 16 (5-5-5), 24 or 32
    COLORREF colour = RGB(255, 0, 255);
    DWORD compression = BI_RGB;
    int imageSizeExtra = 0; // added to the header's image size field (a header claiming more than it holds)
    bool zeroImageSize = false; // the image size field left 0
    int cutRows = 0;            // pixel rows missing at the end of the file
    bool topDown = false;       // a negative height
};

inline std::string MakeBmp(const BmpSpec& s)
{
    const int stride = ((s.width * s.bits + 31) / 32) * 4;
    const int paletteEntries = s.bits == 8 ? 256 : 0;
    const DWORD offset = 54 + 4 * paletteEntries;
    std::string rows;
    for (int y = 0; y < s.height - s.cutRows; y++) {
        std::string row;
        for (int x = 0; x < s.width; x++) {
            const BYTE r = GetRValue(s.colour), g = GetGValue(s.colour), b = GetBValue(s.colour);
            switch (s.bits) {
            case 8:
                row += (char)0;
                break;
            case 16: {
                const uint16_t v = (uint16_t)((r >> 3) << 10 | (g >> 3) << 5 | (b >> 3));
                row += (char)(v & 0xFF);
                row += (char)(v >> 8);
                break;
            }
            case 32:
                row += std::string{(char)b, (char)g, (char)r, 0};
                break;
            default:
                row += std::string{(char)b, (char)g, (char)r};
                break;
            }
        }
        row.resize((size_t)stride, 0);
        rows += row;
    }
    const DWORD fullImage = (DWORD)(stride * s.height);
    std::string out(offset, 0);
    BITMAPFILEHEADER fh = {};
    fh.bfType = 0x4D42;
    fh.bfOffBits = offset;
    fh.bfSize = offset + fullImage;
    BITMAPINFOHEADER ih = {};
    ih.biSize = 40;
    ih.biWidth = s.width;
    ih.biHeight = s.topDown ? -s.height : s.height;
    ih.biPlanes = 1;
    ih.biBitCount = (WORD)s.bits;
    ih.biCompression = s.compression;
    ih.biSizeImage = s.zeroImageSize ? 0 : fullImage + (DWORD)s.imageSizeExtra;
    memcpy(&out[0], &fh, sizeof(fh));
    memcpy(&out[14], &ih, sizeof(ih));
    if (paletteEntries) {
        // Entry 0 carries the colour; the rest are grey, so a wrong table shows.
        for (int i = 0; i < paletteEntries; i++) {
            const BYTE q[4] = {(BYTE)(i ? 128 : GetBValue(s.colour)), (BYTE)(i ? 128 : GetGValue(s.colour)),
                               (BYTE)(i ? 128 : GetRValue(s.colour)), 0};
            memcpy(&out[54 + 4 * i], q, 4);
        }
    }
    return out + rows;
}

} // namespace bmptest
