// The arithmetic of one 8 x 8 block: samples less 128, the accurate integer forward DCT (13-bit constants,
// two extra fraction bits between the passes, results the true coefficients) and the quantisation that rounds
// half away from zero. The plain and the SSE2 forms give the same integers.
#pragma once

#include <stdint.h>

// A quantisation table in natural order, with what the vector form needs to divide by multiplication:
// floor(n / q) = floor(floor(n x recip / 2^16) x scale / 2^16) for every n below 32768.
struct alignas(16) JpegQuantDivisors {
    uint16_t q[64];
    uint16_t half[64];  // q / 2, added to the magnitude before the division
    uint16_t recip[64]; // ceil(2^(16 + s) / q), between 2^15 and 2^16 - 1
    uint16_t scale[64]; // 2^(16 - s)
};

// Fills the table; false when a value is below 3, which the vector form cannot divide by.
bool JpegQuantDivisorsInit(JpegQuantDivisors* d, const uint16_t* quantNatural);

void JpegDctPlain(const int16_t* samples, int16_t* coefs);
void JpegQuantizePlain(const int16_t* coefs, const uint16_t* quantNatural, int16_t* out);
// The block at plane (8 rows of 8 samples, stride bytes apart) to quantised coefficients in natural order.
void JpegBlockPlain(const uint8_t* plane, int stride, const uint16_t* quantNatural, int16_t* out);

void JpegDctSse2(const int16_t* samples, int16_t* coefs);
void JpegQuantizeSse2(const int16_t* coefs, const JpegQuantDivisors* d, int16_t* out);
void JpegBlockSse2(const uint8_t* plane, int stride, const JpegQuantDivisors* d, int16_t* out);
// Bit i set when out[kJpegNaturalOrder[i]] (that is, zigzag coefficient i) is non-zero.
uint64_t JpegNonZeroMaskSse2(const int16_t* zigzag);
