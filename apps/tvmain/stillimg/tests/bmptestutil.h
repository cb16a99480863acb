// Builders of BMP files for the still-image tests.
#pragma once

#include "stillimg/bmpfile.h"

#include <stdint.h>
#include <string.h>
#include <string>
#include <vector>

namespace bmptest
{

// A deterministic pseudo-random sequence (the tests must not depend on the C library's rand).
struct Lcg {
    uint32_t s;
    explicit Lcg(uint32_t seed) : s(seed) {}
    uint32_t Next()
    {
        s = s * 1664525u + 1013904223u;
        return s >> 8;
    }
};

inline void Put16(std::string& b, size_t at, uint32_t v)
{
    b[at] = (char)(v & 0xFF);
    b[at + 1] = (char)((v >> 8) & 0xFF);
}
inline void Put32(std::string& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        b[at + i] = (char)((v >> (8 * i)) & 0xFF);
}
inline uint32_t Get16(const std::string& b, size_t at)
{
    return (uint8_t)b[at] | ((uint32_t)(uint8_t)b[at + 1] << 8);
}
inline uint32_t Get32(const std::string& b, size_t at)
{
    return Get16(b, at) | (Get16(b, at + 2) << 16);
}

// A BMP file: headers as the program writes them, the palette (entries given, the rest zero, 2^bits of them
// for 8 bits or fewer) and the rows (top row first in topRows, each stride bytes, stored bottom-up).
inline std::string MakeBmp(int bits, int width, int height, const std::vector<RGBQUAD>& palette,
                           const std::vector<uint8_t>& topRows)
{
    BmpHeader h;
    BmpMakeHeader(bits, width, height, &h);
    std::string b((const char*)&h, sizeof(h));
    int entries = BmpPaletteEntries(bits);
    for (int i = 0; i < entries; i++) {
        RGBQUAD q = i < (int)palette.size() ? palette[i] : RGBQUAD{0, 0, 0, 0};
        b.append((const char*)&q, 4);
    }
    int stride = DibRowStride(bits, width);
    std::vector<uint8_t> rows = topRows;
    rows.resize((size_t)stride * height);
    for (int y = height - 1; y >= 0; y--)
        b.append((const char*)&rows[(size_t)stride * y], (size_t)stride);
    return b;
}

// Top-first 24-bit rows (stride-padded) of a picture given as blue, green, red triples, width x height.
inline std::vector<uint8_t> Rows24(const std::vector<uint8_t>& bgr, int width, int height)
{
    int stride = DibRowStride(24, width);
    std::vector<uint8_t> rows((size_t)stride * height, 0);
    for (int y = 0; y < height; y++)
        memcpy(&rows[(size_t)stride * y], &bgr[(size_t)3 * width * y], (size_t)3 * width);
    return rows;
}

// A picture with smooth areas, edges and noise.
inline std::vector<uint8_t> TestPicture(int width, int height, uint32_t seed)
{
    Lcg r(seed);
    std::vector<uint8_t> bgr((size_t)3 * width * height);
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            uint8_t* p = &bgr[(size_t)3 * (width * y + x)];
            int edge = ((x / 13) + (y / 11)) % 2 ? 90 : 0;
            p[0] = (uint8_t)((x * 255 / (width > 1 ? width - 1 : 1) + edge) & 0xFF);
            p[1] = (uint8_t)((y * 255 / (height > 1 ? height - 1 : 1)) ^ (r.Next() & 7));
            p[2] = (uint8_t)(((x + y) * 3 + (r.Next() & 31)) & 0xFF);
        }
    return bgr;
}

} // namespace bmptest
