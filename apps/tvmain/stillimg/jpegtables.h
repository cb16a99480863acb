// The constant tables of the JPEG encoder.
#pragma once

#include <stdint.h>

// Natural (row-major) position of each zigzag index.
inline constexpr uint8_t kJpegNaturalOrder[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63,
};

// A Huffman table as the DHT segment carries it: the number of codes of each length 1 to 16, then the symbols
// in code order.
struct JpegHuffSpec {
    uint8_t counts[16];
    uint8_t symbols[162];
    int symbolCount;
};
// Indexed [class][table]: class 0 DC, 1 AC; table 0 luminance, 1 chrominance.
extern const JpegHuffSpec kJpegHuffSpecs[2][2];

// The program's fixed quantisation table (0 luminance, 1 chrominance) in zigzag order.
void JpegFixedQuantZigzag(int table, uint8_t out[64]);
