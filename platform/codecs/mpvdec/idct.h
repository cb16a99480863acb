// The 8x8 inverse DCT of the decoder (IEEE 1180 accuracy), with the writes of its result into a picture.
#pragma once

#include <cstdint>

namespace mpvdec
{

// Each routine reads the 64 coefficients (natural order) and clears them for the next block.
// Put: picture = clamp(idct). Add: picture = clamp(picture + idct).
void IdctPut(int16_t* block, uint8_t* dst, int stride);
void IdctAdd(int16_t* block, uint8_t* dst, int stride);
// A block whose only coefficient is the DC term.
void IdctDcPut(int16_t* block, uint8_t* dst, int stride);
void IdctDcAdd(int16_t* block, uint8_t* dst, int stride);

// The transform alone, for accuracy tests: out = round(idct(in)) clipped to -256..255; `in` is kept.
void IdctTransform(const int16_t* in, int16_t* out);

} // namespace mpvdec
