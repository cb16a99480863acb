// The 32-band polyphase filterbank of MPEG-1 audio: analysis for the encoder, synthesis for the decoder.
// Both windows come from the one 512-tap prototype lowpass that every decoder uses; the cosine matrices are
// computed through 32-point DCTs, so a block of 32 samples costs 512 multiply-adds of windowing and about 80
// multiplies of matrixing.
#pragma once

#include <cstdint>

namespace mpaudio {
namespace detail {

// The synthesis prototype g[256 + m] for m = 0..255 in units of 2^-16 (g is symmetric about 256, g[0] = 0).
// Its passband gain is 64; the analysis prototype is g / 32. Analysis followed by synthesis gives the input
// back 481 samples later.
extern const int32_t kWindowHalf[256];

// 32-point DCTs: Dct2 gives X[k] = sum x[n] cos(pi k (2n + 1) / 64), Dct3 its transpose
// x[n] = sum X[k] cos(pi k (2n + 1) / 64).
void Dct2x32(const float* x, float* X);
void Dct3x32(const float* X, float* x);

class AnalysisFilter {
public:
    static constexpr int kMaxBlocks = 36;
    AnalysisFilter() { Reset(); }
    void Reset();
    // Filters blocks x 32 new samples (oldest first, at most kMaxBlocks x 32) into blocks x 32 subband
    // samples, block by block: out[32 * t + sb].
    void Run(const float* in, int blocks, float* out);

private:
    static constexpr int kHistory = 480;
    float buf_[kHistory + kMaxBlocks * 32];
};

class SynthesisFilter {
public:
    SynthesisFilter() { Reset(); }
    void Reset();
    // One block: 32 subband samples in, 32 output samples out.
    void Run(const float* subbands, float* out);

private:
    float v_[16][64];
    int newest_ = 0;
};

} // namespace detail
} // namespace mpaudio
