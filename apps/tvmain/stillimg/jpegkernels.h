// The arithmetic of the encoder, at each instruction-set level: colour conversion with the chroma reduction,
// and the blocks (samples less 128, the accurate integer forward DCT with 13-bit constants and two extra
// fraction bits between the passes, quantisation rounding half away from zero, zigzag order). Every level
// gives the same integers; the encoder picks one when it is created.
#pragma once

#include <stdint.h>

// A quantisation table in natural order, with what the vector forms need to divide by multiplication:
// floor(n / q) = floor(floor(n x recip / 2^16) x scale / 2^16) for every n below 32768.
struct JpegQuantDivisors {
    uint16_t q[64];
    uint16_t half[64];  // q / 2, added to the magnitude before the division
    uint16_t recip[64]; // ceil(2^(16 + s) / q), between 2^15 and 2^16 - 1
    uint16_t scale[64]; // 2^(16 - s)
};

// Fills the table; false when a value is below 3, which the vector forms cannot divide by.
bool JpegQuantDivisorsInit(JpegQuantDivisors* d, const uint16_t* quantNatural);

// One 8 x 8 block of a plane: 8 rows of 8 samples, stride bytes apart.
struct JpegBlockJob {
    const uint8_t* at;
    int stride;
    const JpegQuantDivisors* quant;
};

// A quantised block in zigzag order; bit k of nonZero[k / 32] is set when zz[k] is not 0.
struct JpegCoefBlock {
    int16_t zz[64];
    uint32_t nonZero[2];
};

struct JpegKernelSet {
    // Two picture rows (blue, green, red bytes) of pixels pixels, a multiple of 16: their two luminance rows,
    // and one row each of Cb and Cr at half width, each sample the rounded mean of the 2 x 2 it covers.
    void (*colour2x2)(const uint8_t* top, const uint8_t* bottom, int pixels, uint8_t* yTop, uint8_t* yBottom,
                      uint8_t* cb, uint8_t* cr);
    // One picture row: its luminance row, and Cb and Cr at half width (the rounded mean of 2 x 1 samples).
    void (*colour2x1)(const uint8_t* row, int pixels, uint8_t* y, uint8_t* cb, uint8_t* cr);
    // The blocks to quantised coefficients, out[i] from jobs[i].
    void (*blocks)(const JpegBlockJob* jobs, int count, JpegCoefBlock* out);
    // Single steps, for the tests: the DCT of samples already less 128 (natural order) into the true
    // coefficients, and the quantisation of coefficients in natural order (the result in natural order).
    void (*dct)(const int16_t* samples, int16_t* coefs);
    void (*quantize)(const int16_t* coefs, const JpegQuantDivisors* d, int16_t* out);
};

// The SSE2 form of colour2x1, which the AVX2 set shares.
void JpegColour2x1Sse2(const uint8_t* row, int pixels, uint8_t* y, uint8_t* cb, uint8_t* cr);

extern const JpegKernelSet kJpegKernelsPlain;
extern const JpegKernelSet kJpegKernelsSse2;
extern const JpegKernelSet kJpegKernelsAvx2;

