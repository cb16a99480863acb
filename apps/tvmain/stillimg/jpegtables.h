// The constant tables of the JPEG encoder.
#pragma once

#include <stdint.h>

extern const uint8_t kJpegNaturalOrder[64];
extern const uint8_t kJpegBaseQuant[2][64];

struct JpegHuffSpec {
    const uint8_t* counts; // codes of each length 1 to 16
    const uint8_t* symbols;
    int symbolCount;
};
extern const JpegHuffSpec kJpegHuffSpecs[2][2];
