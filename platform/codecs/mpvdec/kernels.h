// The decoder's inner loops in their plain and SSE2 forms, chosen together once from the processor.
#pragma once

#include "mpvdec/mpvdec.h"

#include <cstdint>

namespace mpvdec
{

struct Kernels {
    KernelPath which;
    // 8x8 inverse DCT: 64 coefficients in, 64 residuals out (natural order).
    void (*transform)(const int16_t* in, int16_t* out);
    // Residuals written into the picture, or added to the prediction there (clamped to 0..255).
    void (*put)(const int16_t* res, uint8_t* dst, int stride);
    void (*add)(const int16_t* res, uint8_t* dst, int stride);
    // A w x h (w 16 or 8) half-sample prediction from s: (hx, hy) select the interpolation; with `average`
    // the result is averaged with what d holds.
    void (*interpolate)(int hx, int hy, const uint8_t* s, int ss, uint8_t* d, int ds, int w, int h,
                        bool average);
};

const Kernels& ActiveKernels();

// The implementations (src_idct.cpp, src_motion.cpp).
void TransformPlain(const int16_t* in, int16_t* out);
void PutPlain(const int16_t* res, uint8_t* dst, int stride);
void AddPlain(const int16_t* res, uint8_t* dst, int stride);
void InterpolatePlain(int hx, int hy, const uint8_t* s, int ss, uint8_t* d, int ds, int w, int h,
                      bool average);
#if defined(__i386__) || defined(__x86_64__)
#define MPVDEC_HAVE_SSE2_CODE 1
// The 32-bit x86 stack is only 4-byte aligned, hence the realignment on entry.
#define MPVDEC_SSE2 __attribute__((target("sse2"), force_align_arg_pointer))
void TransformSse2(const int16_t* in, int16_t* out);
void PutSse2(const int16_t* res, uint8_t* dst, int stride);
void AddSse2(const int16_t* res, uint8_t* dst, int stride);
void InterpolateSse2(int hx, int hy, const uint8_t* s, int ss, uint8_t* d, int ds, int w, int h,
                     bool average);
#endif

} // namespace mpvdec
