#include "jpegtables.h"
#include "stillimg/jpegcore.h"

#include <math.h>

// The example luminance and chrominance quantisation tables of the JPEG standard, in zigzag order.
static const uint8_t kJpegBaseQuant[2][64] = {
    {16, 11,  12, 14, 12, 10, 16,  14,  13,  14, 18, 17,  16,  19,  24,  40,  26, 24,  22,  22, 24, 49,
     35, 37,  29, 40, 58, 51, 61,  60,  57,  51, 56, 55,  64,  72,  92,  78,  64, 68,  87,  69, 55, 56,
     80, 109, 81, 87, 95, 98, 103, 104, 103, 62, 77, 113, 121, 112, 100, 120, 92, 101, 103, 99},
    {17, 18, 18, 24, 21, 24, 47, 26, 26, 47, 99, 66, 56, 66, 99, 99, 99, 99, 99, 99, 99, 99,
     99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
     99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99},
};

void JpegFixedQuantZigzag(int table, uint8_t out[64])
{
    // Each entry scaled by S = (int)(Q^0.6 + 0.5) and shifted right by 3.
    const int scale = (int)(pow((double)JPEG_QUALITY_WORD, 0.6) + 0.5);
    for (int k = 0; k < 64; k++) {
        int v = (kJpegBaseQuant[table][k] * scale) >> 3;
        out[k] = (uint8_t)(v < 1 ? 1 : (v > 255 ? 255 : v));
    }
}

// The typical Huffman tables of the JPEG standard. The DC tables code the categories 0 to 11 in order. In
// the AC tables the codes of length 16 go to every AC symbol not coded shorter (run 0 to 15 with size 1 to
// 10, EOB 0x00 and ZRL 0xF0), in ascending order, so only the shorter codes' symbols are listed.
static constexpr JpegHuffSpec DcSpec(const uint8_t (&counts)[16])
{
    JpegHuffSpec h{};
    for (int i = 0; i < 16; i++)
        h.counts[i] = counts[i];
    for (int s = 0; s < 12; s++)
        h.symbols[h.symbolCount++] = (uint8_t)s;
    return h;
}

template <int N>
static constexpr JpegHuffSpec AcSpec(const uint8_t (&counts)[16], const uint8_t (&shorter)[N])
{
    JpegHuffSpec h{};
    for (int i = 0; i < 16; i++)
        h.counts[i] = counts[i];
    for (int i = 0; i < N; i++)
        h.symbols[h.symbolCount++] = shorter[i];
    for (int s = 0; s < 256; s++) {
        int size = s & 15;
        bool valid = (size >= 1 && size <= 10) || s == 0x00 || s == 0xF0;
        bool listed = false;
        for (int i = 0; i < N; i++)
            listed = listed || shorter[i] == s;
        if (valid && !listed)
            h.symbols[h.symbolCount++] = (uint8_t)s;
    }
    return h;
}

static constexpr uint8_t kDcLumCounts[16] = {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
static constexpr uint8_t kDcChromCounts[16] = {0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0};
static constexpr uint8_t kAcLumCounts[16] = {0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d};
static constexpr uint8_t kAcLumShorter[37] = {
    0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61, 0x07, 0x22, 0x71, 0x14,
    0x32, 0x81, 0x91, 0xa1, 0x08, 0x23, 0x42, 0xb1, 0xc1, 0x15, 0x52, 0xd1, 0xf0, 0x24, 0x33, 0x62, 0x72, 0x82};
static constexpr uint8_t kAcChromCounts[16] = {0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77};
static constexpr uint8_t kAcChromShorter[43] = {
    0x00, 0x01, 0x02, 0x03, 0x11, 0x04, 0x05, 0x21, 0x31, 0x06, 0x12, 0x41, 0x51, 0x07, 0x61,
    0x71, 0x13, 0x22, 0x32, 0x81, 0x08, 0x14, 0x42, 0x91, 0xa1, 0xb1, 0xc1, 0x09, 0x23, 0x33,
    0x52, 0xf0, 0x15, 0x62, 0x72, 0xd1, 0x0a, 0x16, 0x24, 0x34, 0xe1, 0x25, 0xf1};

constexpr JpegHuffSpec kJpegHuffSpecs[2][2] = {
    {DcSpec(kDcLumCounts), DcSpec(kDcChromCounts)},
    {AcSpec(kAcLumCounts, kAcLumShorter), AcSpec(kAcChromCounts, kAcChromShorter)},
};
static_assert(kJpegHuffSpecs[1][0].symbolCount == 162 && kJpegHuffSpecs[1][1].symbolCount == 162,
              "every AC symbol has a code");
