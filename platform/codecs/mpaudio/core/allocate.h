// Bit allocation: the number of quantisation steps of every transmitted subband. First the noise is pushed
// under the mask as far as the frame allows; once every subband's noise lies a margin below its mask, the bits
// left lower the noise where the signal is strongest, which is what the signal-to-noise ratio measures.
#pragma once

#include "tables.h"

namespace mpaudio {
namespace detail {

// One allocation decision: a subband of one channel, or in joint stereo a subband both channels share.
struct AllocUnit {
    const AllocRow* row;
    int maxAlloc;
    float smrDb;    // signal-to-mask ratio
    float levelDb;  // signal level on the same scale
    int scfBits;    // side bits (scale factors and their selection) the unit costs once it is transmitted
};

// The mask-to-noise ratio beyond which bits go to the strongest signals instead.
constexpr float kEnoughMnrDb = 6.0f;
// Noise below this level (about that of 16-bit rounding in one subband) is not worth bits.
constexpr float kNoiseFloorDb = -10.0f;

// Bits of the unit at allocation value a, for a frame of `blocks` samples per subband.
int UnitBits(const AllocUnit& unit, int a, int blocks);
// Fills alloc[0..count-1] within availableBits; returns the bits taken and the lowest mask-to-noise ratio.
int AllocateBits(const AllocUnit* units, int count, int blocks, int availableBits, int* alloc, float* minMnrDb);

} // namespace detail
} // namespace mpaudio
