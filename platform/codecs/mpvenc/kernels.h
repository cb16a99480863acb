// The per-block arithmetic of the encoder in two forms chosen at run time: plain C for processors without
// SSE2 and SSE2. Both forms do the same integer arithmetic and give the same results, so a stream does not
// depend on the processor that made it.
//
// The transforms are separable 8-point passes with 15-bit constants. The forward DCT keeps 3 fraction bits
// between its passes and rounds to whole coefficients; the inverse keeps 4, which holds the reconstruction
// within the accuracy decoders are built to (an IEEE 1180 style test checks it), so the encoder's reference
// pictures stay close to every decoder's.
#pragma once

#include <stdint.h>

// (Heap blocks of this type are not always 16-byte aligned on this platform; the kernels load it unaligned.)
// Quantiser divisors for one matrix at one quantiser_scale: level = ((16 |F| + bias) x recip) >> 16, limited
// to maxLevel, with the sign of F. Entry 0 of an intra table is zero (the DC term is coded apart).
struct alignas(16) MpvQuantTable {
    uint16_t recip[64];
    uint16_t bias[64];
    int16_t maxLevel[8];
};

struct MpvKernelSet {
    // In place, natural order: samples (or differences) to coefficients, and coefficients to differences.
    void (*fdct)(int16_t* block);
    void (*idct)(int16_t* block);
    // dst = clamp(pred + idct(coefs)); pred may be null for intra blocks (then the samples are idct(coefs)).
    void (*idctAdd)(const int16_t* coefs, const uint8_t* pred, int predStride, uint8_t* dst, int dstStride);
    // Quantises a block of coefficients; returns the mask of the non-zero levels (bit i for natural position i),
    // which lets the code writer and the reconstruction visit only those.
    uint64_t (*quantize)(const int16_t* coefs, const MpvQuantTable* table, int16_t* levels);
    uint32_t (*sad16)(const uint8_t* a, int aStride, const uint8_t* b, int bStride); // 16 x 16
    uint32_t (*sad8)(const uint8_t* a, int aStride, const uint8_t* b, int bStride);  // 8 x 8
    // cur - pred (or cur - 128 when pred is null) for an 8 x 8 block.
    void (*diff8)(const uint8_t* cur, int curStride, const uint8_t* pred, int predStride, int16_t* out);
    // Half-sample prediction of a w x h block (w 16 or 8) from ref at its whole-sample position, with the
    // half-sample flags of the vector.
    void (*predict)(const uint8_t* ref, int refStride, int w, int h, int halfX, int halfY, uint8_t* dst,
                    int dstStride);
    // dst = (dst + other + 1) >> 1 over a w x h block, for bidirectional prediction.
    void (*average)(uint8_t* dst, const uint8_t* other, int stride, int w, int h);
};

extern const MpvKernelSet kMpvPlainKernels;
extern const MpvKernelSet kMpvSse2Kernels;
bool MpvSse2Available();

// The transform constants: round(2^15 x c(k)/2 x cos((2j + 1) k pi / 16)) for j 0 to 3; the other half of each
// row follows from its symmetry.
extern const int16_t kMpvDctConstants[8][4];
enum { kFdctPass1Shift = 12, kFdctPass2Shift = 18, kIdctPass1Shift = 11, kIdctPass2Shift = 19 };
