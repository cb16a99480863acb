/*
 * Turns a block of 64 coefficients into pixels: an 8x8 inverse DCT run as two one-dimensional
 * passes, then a clamped store or add into the picture. The general routines go through Write,
 * which runs the active kernel's transform into a scratch block, hands that to the matching put or
 * add, and zeroes the coefficients for the next block. The DC routines bypass the kernels and
 * compute one value for the whole block. The plain and SSE2 transforms share one cosine table,
 * built on first use.
 */
#include "idct.h"
#include "kernels.h"

#include <cmath>
#include <cstring>

#ifdef MPVDEC_HAVE_SSE2_CODE
#include <emmintrin.h>
#endif

namespace mpvdec
{
namespace
{

// basis[u][x] = C(u)/2 * cos((2x+1) u pi / 16): the orthonormal 8-point inverse DCT, applied to rows and
// then to columns.
struct Basis {
    double d[8][8];
    // Single-precision copy for the SSE2 path; its aligned loads of four floats need the 16-byte
    // alignment.
    alignas(16) float f[8][8];
    Basis()
    {
        const double pi = 3.14159265358979323846;
        for (int u = 0; u < 8; ++u)
            for (int x = 0; x < 8; ++x) {
                // For u = 0 the factor is about 0.35355; applied once per pass it gives 0.125, the
                // DC gain of 1/8 that WriteDc relies on.
                double c = (u == 0 ? std::sqrt(0.5) : 1.0) * 0.5 * std::cos((2 * x + 1) * u * pi / 16.0);
                d[u][x] = c;
                f[u][x] = float(c);
            }
    }
};
const Basis& GetBasis()
{
    static const Basis b;
    return b;
}

inline uint8_t Clamp255(int v)
{
    return uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v));
}
inline int16_t Clamp16(int v)
{
    return int16_t(v < -32768 ? -32768 : (v > 32767 ? 32767 : v));
}

} // namespace

// The plain path: double precision throughout, rounded once at the end.
void TransformPlain(const int16_t* in, int16_t* out)
{
    const Basis& b = GetBasis();
    double tmp[8][8];
    // First pass: each row of coefficients becomes eight horizontal samples, kept unrounded so
    // that the column pass adds no second rounding error.
    for (int r = 0; r < 8; ++r) {
        const int16_t* row = in + r * 8;
        for (int x = 0; x < 8; ++x) {
            double s = 0;
            for (int u = 0; u < 8; ++u)
                s += row[u] * b.d[u][x];
            tmp[r][x] = s;
        }
    }
    for (int x = 0; x < 8; ++x)
        for (int y = 0; y < 8; ++y) {
            double s = 0;
            for (int v = 0; v < 8; ++v)
                s += tmp[v][x] * b.d[v][y];
            // Halves round upward, also for negative sums: 2.5 gives 3 and -2.5 gives -2.
            out[y * 8 + x] = Clamp16(int(std::floor(s + 0.5)));
        }
}

#ifdef MPVDEC_HAVE_SSE2_CODE
// The SSE2 path: the same separable products in single precision, four columns at a time.

#define MPVDEC_ROW_TERM(src, lane, u)                                                                        \
    do {                                                                                                     \
        __m128 c = _mm_shuffle_ps(src, src, _MM_SHUFFLE(lane, lane, lane, lane));                            \
        lo = _mm_add_ps(lo, _mm_mul_ps(c, _mm_load_ps(&b.f[u][0])));                                         \
        hi = _mm_add_ps(hi, _mm_mul_ps(c, _mm_load_ps(&b.f[u][4])));                                         \
    } while (0)

MPVDEC_SSE2 void TransformSse2(const int16_t* in, int16_t* out)
{
    const Basis& b = GetBasis();
    __m128 rowLo[8], rowHi[8];
    const __m128i zero = _mm_setzero_si128();
    for (int r = 0; r < 8; ++r) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + r * 8));
        __m128 lo = _mm_setzero_ps(), hi = _mm_setzero_ps();
        // The mask is 0xFFFF when all eight coefficients are zero; such a row contributes nothing,
        // so its sums stay zero and the multiplications are skipped.
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(v, zero)) != 0xFFFF) {
            // Pairing each word with itself puts it in the upper half of a 32-bit lane, and the
            // arithmetic shift brings it down sign-extended.
            __m128 in0 = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16));
            __m128 in1 = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpackhi_epi16(v, v), 16));
            MPVDEC_ROW_TERM(in0, 0, 0);
            MPVDEC_ROW_TERM(in0, 1, 1);
            MPVDEC_ROW_TERM(in0, 2, 2);
            MPVDEC_ROW_TERM(in0, 3, 3);
            // The second register holds coefficients 4 to 7, so its lane 0 pairs with basis row 4.
            MPVDEC_ROW_TERM(in1, 0, 4);
            MPVDEC_ROW_TERM(in1, 1, 5);
            MPVDEC_ROW_TERM(in1, 2, 6);
            MPVDEC_ROW_TERM(in1, 3, 7);
        }
        rowLo[r] = lo;
        rowHi[r] = hi;
    }
    // Column pass: output row y is the sum of the eight intermediate rows, each weighted by one
    // basis value, so four columns advance per register.
    for (int y = 0; y < 8; ++y) {
        __m128 lo = _mm_setzero_ps(), hi = _mm_setzero_ps();
        for (int v = 0; v < 8; ++v) {
            __m128 c = _mm_set1_ps(b.f[v][y]);
            lo = _mm_add_ps(lo, _mm_mul_ps(c, rowLo[v]));
            hi = _mm_add_ps(hi, _mm_mul_ps(c, rowHi[v]));
        }
        // The conversion rounds by the current SSE mode, by default to nearest with ties to even,
        // so an exact 2.5 gives 2 here but 3 in the plain path. The pack saturates to 16 bits as
        // Clamp16 does.
        __m128i packed = _mm_packs_epi32(_mm_cvtps_epi32(lo), _mm_cvtps_epi32(hi));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + y * 8), packed);
    }
}

MPVDEC_SSE2 void PutSse2(const int16_t* res, uint8_t* dst, int stride)
{
    for (int y = 0; y < 8; ++y) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(res + y * 8));
        // The unsigned pack clamps to 0..255, and the low eight bytes are one row of pixels.
        _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + y * stride), _mm_packus_epi16(v, v));
    }
}

MPVDEC_SSE2 void AddSse2(const int16_t* res, uint8_t* dst, int stride)
{
    const __m128i zero = _mm_setzero_si128();
    for (int y = 0; y < 8; ++y) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(res + y * 8));
        __m128i p =
            _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(dst + y * stride)), zero);
        // The saturating add keeps a large residual from wrapping: 32767 + 255 stays 32767, which
        // then packs to 255.
        __m128i s = _mm_adds_epi16(v, p);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + y * stride), _mm_packus_epi16(s, s));
    }
}

#endif

void PutPlain(const int16_t* res, uint8_t* dst, int stride)
{
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            dst[y * stride + x] = Clamp255(res[y * 8 + x]);
}

void AddPlain(const int16_t* res, uint8_t* dst, int stride)
{
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            dst[y * stride + x] = Clamp255(dst[y * stride + x] + res[y * 8 + x]);
}

void IdctTransform(const int16_t* in, int16_t* out)
{
    ActiveKernels().transform(in, out);
    for (int i = 0; i < 64; ++i)
        out[i] = int16_t(out[i] < -256 ? -256 : (out[i] > 255 ? 255 : out[i]));
}

namespace
{

void Write(int16_t* block, uint8_t* dst, int stride, bool add)
{
    alignas(16) int16_t res[64];
    const Kernels& p = ActiveKernels();
    p.transform(block, res);
    (add ? p.add : p.put)(res, dst, stride);
    // Cleared after the transform has read it, so the caller can fill in just the nonzero
    // coefficients of the next block.
    std::memset(block, 0, 64 * sizeof(int16_t));
}

// With only F[0][0] the transform is F[0][0] / 8 everywhere.
void WriteDc(int16_t* block, uint8_t* dst, int stride, bool add)
{
    // Adding 4 rounds to nearest with halves upward: 20 gives 24 >> 3 = 3, and -20 gives -16 >> 3
    // = -2, matching the plain transform.
    const int d = (block[0] + 4) >> 3;
    // Clearing one entry is enough only because the other 63 must already be zero on entry.
    block[0] = 0;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            dst[y * stride + x] = Clamp255((add ? dst[y * stride + x] : 0) + d);
}

} // namespace

void IdctPut(int16_t* block, uint8_t* dst, int stride)
{
    Write(block, dst, stride, false);
}
void IdctAdd(int16_t* block, uint8_t* dst, int stride)
{
    Write(block, dst, stride, true);
}
void IdctDcPut(int16_t* block, uint8_t* dst, int stride)
{
    WriteDc(block, dst, stride, false);
}
void IdctDcAdd(int16_t* block, uint8_t* dst, int stride)
{
    WriteDc(block, dst, stride, true);
}

} // namespace mpvdec
