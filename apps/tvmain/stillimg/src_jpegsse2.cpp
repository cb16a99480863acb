// The SSE2 form of the encoder's arithmetic: one block, or sixteen pixels of a row, at a time.
#include "jpegkernels.h"
#include "jpegtables.h"

#include <emmintrin.h>

typedef __m128i V;
#define VEC(op) _mm_##op
#define VECSI(op) _mm_##op##_si128

namespace
{
inline V LoadQuantRow(const uint16_t* p)
{
    return _mm_loadu_si128((const __m128i*)p);
}
inline V Magnitude(V c)
{
    V sign = _mm_srai_epi16(c, 15);
    return _mm_sub_epi16(_mm_xor_si128(c, sign), sign);
}
inline V WithSign(V mag, V c)
{
    V sign = _mm_srai_epi16(c, 15);
    return _mm_sub_epi16(_mm_xor_si128(mag, sign), sign);
}
} // namespace

#include "jpegvector.h"

namespace
{

// Sixteen pixels of blue, green, red bytes (48 bytes in a, b, c) to sixteen blue bytes in a, green in b and
// red in c. Each round interleaves the first 24 bytes with the last 24 (byte i goes to 2i mod 47); four
// rounds move byte 3p + k to 16 (3p + k) mod 47 = 16k + p.
inline void Deinterleave(V& a, V& b, V& c)
{
    for (int round = 0; round < 4; round++) {
        V middle = _mm_or_si128(_mm_srli_si128(b, 8), _mm_slli_si128(c, 8)); // bytes 24 to 39
        V a2 = _mm_unpacklo_epi8(a, middle);
        V b2 = _mm_unpackhi_epi8(a, middle);
        c = _mm_unpacklo_epi8(b, _mm_srli_si128(c, 8));
        a = a2;
        b = b2;
    }
}

// Sixteen pixels at p: their luminance stored at y, their chroma (less 128) returned for pixels 0-7 and 8-15.
inline void ConvertSixteen(const uint8_t* p, uint8_t* y, V* cb, V* cr)
{
    const V zero = _mm_setzero_si128();
    V b = _mm_loadu_si128((const __m128i*)p);
    V g = _mm_loadu_si128((const __m128i*)(p + 16));
    V r = _mm_loadu_si128((const __m128i*)(p + 32));
    Deinterleave(b, g, r);
    V yLo, yHi;
    ConvertColour(_mm_unpacklo_epi8(b, zero), _mm_unpacklo_epi8(g, zero), _mm_unpacklo_epi8(r, zero), &yLo,
                  &cb[0], &cr[0]);
    ConvertColour(_mm_unpackhi_epi8(b, zero), _mm_unpackhi_epi8(g, zero), _mm_unpackhi_epi8(r, zero), &yHi,
                  &cb[1], &cr[1]);
    _mm_storeu_si128((__m128i*)y, _mm_packus_epi16(yLo, yHi));
}

// How far ahead of the conversion the picture rows are fetched into the cache: each row pair is a new stretch
// of memory, which the processor's own prefetch is slow to follow.
const int kPrefetchAhead = 512;

inline void StoreChroma(V cbMeans, V crMeans, uint8_t* cb, uint8_t* cr)
{
    V bytes = _mm_packus_epi16(cbMeans, crMeans);
    _mm_storel_epi64((__m128i*)cb, bytes);
    _mm_storel_epi64((__m128i*)cr, _mm_srli_si128(bytes, 8));
}

void Colour2x2Sse2(const uint8_t* top, const uint8_t* bottom, int pixels, uint8_t* yTop, uint8_t* yBottom,
                   uint8_t* cb, uint8_t* cr)
{
    for (int x = 0; x < pixels; x += 16) {
        _mm_prefetch((const char*)(top + 3 * x + kPrefetchAhead), _MM_HINT_T0);
        _mm_prefetch((const char*)(bottom + 3 * x + kPrefetchAhead), _MM_HINT_T0);
        V cbTop[2], crTop[2], cbBottom[2], crBottom[2];
        ConvertSixteen(top + 3 * x, yTop + x, cbTop, crTop);
        ConvertSixteen(bottom + 3 * x, yBottom + x, cbBottom, crBottom);
        StoreChroma(ReduceChroma<4>(Add16(cbTop[0], cbBottom[0]), Add16(cbTop[1], cbBottom[1])),
                    ReduceChroma<4>(Add16(crTop[0], crBottom[0]), Add16(crTop[1], crBottom[1])), cb + x / 2,
                    cr + x / 2);
    }
}

// Bits of the coefficients of zz[0..31] that are not 0.
inline uint32_t NonZero32(const int16_t* zz)
{
    const V zero = _mm_setzero_si128();
    V e0 = _mm_cmpeq_epi16(_mm_loadu_si128((const __m128i*)zz), zero);
    V e1 = _mm_cmpeq_epi16(_mm_loadu_si128((const __m128i*)(zz + 8)), zero);
    V e2 = _mm_cmpeq_epi16(_mm_loadu_si128((const __m128i*)(zz + 16)), zero);
    V e3 = _mm_cmpeq_epi16(_mm_loadu_si128((const __m128i*)(zz + 24)), zero);
    uint32_t lo = (uint32_t)_mm_movemask_epi8(_mm_packs_epi16(e0, e1));
    uint32_t hi = (uint32_t)_mm_movemask_epi8(_mm_packs_epi16(e2, e3));
    return ~(lo | (hi << 16));
}

void BlocksSse2(const JpegBlockJob* jobs, int count, JpegCoefBlock* out)
{
    const V zero = _mm_setzero_si128();
    for (int b = 0; b < count; b++) {
        const JpegBlockJob& job = jobs[b];
        V r[8];
        for (int i = 0; i < 8; i++)
            r[i] = _mm_unpacklo_epi8(_mm_loadl_epi64((const __m128i*)(job.at + (ptrdiff_t)job.stride * i)), zero);
        Dct<true>(r);
        Quantize(r, job.quant);
        alignas(16) int16_t natural[64];
        for (int i = 0; i < 8; i++)
            _mm_store_si128((__m128i*)(natural + 8 * i), r[i]);
        JpegCoefBlock& o = out[b];
        for (int k = 0; k < 64; k++)
            o.zz[k] = natural[kJpegNaturalOrder[k]];
        o.nonZero[0] = NonZero32(o.zz);
        o.nonZero[1] = NonZero32(o.zz + 32);
    }
}

void DctSse2(const int16_t* samples, int16_t* coefs)
{
    V r[8];
    for (int i = 0; i < 8; i++)
        r[i] = _mm_loadu_si128((const __m128i*)(samples + 8 * i));
    Dct(r);
    for (int i = 0; i < 8; i++)
        _mm_storeu_si128((__m128i*)(coefs + 8 * i), r[i]);
}

void QuantizeSse2(const int16_t* coefs, const JpegQuantDivisors* d, int16_t* out)
{
    V c[8];
    for (int i = 0; i < 8; i++)
        c[i] = _mm_loadu_si128((const __m128i*)(coefs + 8 * i));
    Quantize(c, d);
    for (int i = 0; i < 8; i++)
        _mm_storeu_si128((__m128i*)(out + 8 * i), c[i]);
}

} // namespace

void JpegColour2x1Sse2(const uint8_t* row, int pixels, uint8_t* y, uint8_t* cb, uint8_t* cr)
{
    for (int x = 0; x < pixels; x += 16) {
        V cbs[2], crs[2];
        ConvertSixteen(row + 3 * x, y + x, cbs, crs);
        StoreChroma(ReduceChroma<2>(cbs[0], cbs[1]), ReduceChroma<2>(crs[0], crs[1]), cb + x / 2, cr + x / 2);
    }
}

const JpegKernelSet kJpegKernelsSse2 = {Colour2x2Sse2, JpegColour2x1Sse2, BlocksSse2, DctSse2, QuantizeSse2};
