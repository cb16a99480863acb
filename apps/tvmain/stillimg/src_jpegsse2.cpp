// The vector form of the block arithmetic. Every sum of the DCT fits 16 bits for 8-bit samples (a row pass
// output stays within +-4096, so a column pass sum within +-32768), and every product goes through pmaddwd,
// which forms a x c1 + b x c2 exactly in 32 bits; the odd part's constants are combined beforehand into one
// factor per input, which is the same integer arithmetic as the plain form.
#include "jpegkernels.h"

#include <emmintrin.h>

namespace
{

inline void Transpose8x8(__m128i* r)
{
    __m128i a0 = _mm_unpacklo_epi16(r[0], r[1]);
    __m128i a1 = _mm_unpackhi_epi16(r[0], r[1]);
    __m128i a2 = _mm_unpacklo_epi16(r[2], r[3]);
    __m128i a3 = _mm_unpackhi_epi16(r[2], r[3]);
    __m128i a4 = _mm_unpacklo_epi16(r[4], r[5]);
    __m128i a5 = _mm_unpackhi_epi16(r[4], r[5]);
    __m128i a6 = _mm_unpacklo_epi16(r[6], r[7]);
    __m128i a7 = _mm_unpackhi_epi16(r[6], r[7]);
    __m128i b0 = _mm_unpacklo_epi32(a0, a2);
    __m128i b1 = _mm_unpackhi_epi32(a0, a2);
    __m128i b2 = _mm_unpacklo_epi32(a1, a3);
    __m128i b3 = _mm_unpackhi_epi32(a1, a3);
    __m128i b4 = _mm_unpacklo_epi32(a4, a6);
    __m128i b5 = _mm_unpackhi_epi32(a4, a6);
    __m128i b6 = _mm_unpacklo_epi32(a5, a7);
    __m128i b7 = _mm_unpackhi_epi32(a5, a7);
    r[0] = _mm_unpacklo_epi64(b0, b4);
    r[1] = _mm_unpackhi_epi64(b0, b4);
    r[2] = _mm_unpacklo_epi64(b1, b5);
    r[3] = _mm_unpackhi_epi64(b1, b5);
    r[4] = _mm_unpacklo_epi64(b2, b6);
    r[5] = _mm_unpackhi_epi64(b2, b6);
    r[6] = _mm_unpacklo_epi64(b3, b7);
    r[7] = _mm_unpackhi_epi64(b3, b7);
}

inline __m128i Pair(short c1, short c2)
{
    return _mm_set_epi16(c2, c1, c2, c1, c2, c1, c2, c1);
}

// x1 * c1 + x2 * c2 (+ y1 * e1 + y2 * e2), rounded and shifted right by n, for the eight lanes.
template <int N> inline __m128i Descale2(__m128i lo, __m128i hi)
{
    const __m128i round = _mm_set1_epi32(1 << (N - 1));
    lo = _mm_srai_epi32(_mm_add_epi32(lo, round), N);
    hi = _mm_srai_epi32(_mm_add_epi32(hi, round), N);
    return _mm_packs_epi32(lo, hi);
}

template <int N> inline __m128i Products2(__m128i x1, __m128i x2, __m128i c)
{
    __m128i lo = _mm_madd_epi16(_mm_unpacklo_epi16(x1, x2), c);
    __m128i hi = _mm_madd_epi16(_mm_unpackhi_epi16(x1, x2), c);
    return Descale2<N>(lo, hi);
}

template <int N>
inline __m128i Products4(__m128i a45lo, __m128i a45hi, __m128i a67lo, __m128i a67hi, __m128i c45, __m128i c67)
{
    __m128i lo = _mm_add_epi32(_mm_madd_epi16(a45lo, c45), _mm_madd_epi16(a67lo, c67));
    __m128i hi = _mm_add_epi32(_mm_madd_epi16(a45hi, c45), _mm_madd_epi16(a67hi, c67));
    return Descale2<N>(lo, hi);
}

// One pass over eight lanes: d[i] holds element i of each line. Pass 1 keeps two fraction bits; pass 2
// removes them and the factor 8 of the transform.
template <int Pass> inline void Dct1D(__m128i* d)
{
    const int kShift = Pass == 1 ? 11 : 18;
    __m128i tmp0 = _mm_add_epi16(d[0], d[7]);
    __m128i tmp7 = _mm_sub_epi16(d[0], d[7]);
    __m128i tmp1 = _mm_add_epi16(d[1], d[6]);
    __m128i tmp6 = _mm_sub_epi16(d[1], d[6]);
    __m128i tmp2 = _mm_add_epi16(d[2], d[5]);
    __m128i tmp5 = _mm_sub_epi16(d[2], d[5]);
    __m128i tmp3 = _mm_add_epi16(d[3], d[4]);
    __m128i tmp4 = _mm_sub_epi16(d[3], d[4]);

    __m128i tmp10 = _mm_add_epi16(tmp0, tmp3);
    __m128i tmp13 = _mm_sub_epi16(tmp0, tmp3);
    __m128i tmp11 = _mm_add_epi16(tmp1, tmp2);
    __m128i tmp12 = _mm_sub_epi16(tmp1, tmp2);

    if (Pass == 1) {
        d[0] = _mm_slli_epi16(_mm_add_epi16(tmp10, tmp11), 2);
        d[4] = _mm_slli_epi16(_mm_sub_epi16(tmp10, tmp11), 2);
    } else {
        const __m128i r16 = _mm_set1_epi16(16);
        d[0] = _mm_srai_epi16(_mm_add_epi16(_mm_add_epi16(tmp10, tmp11), r16), 5);
        d[4] = _mm_srai_epi16(_mm_add_epi16(_mm_sub_epi16(tmp10, tmp11), r16), 5);
    }
    // z1 = (tmp12 + tmp13) x 4433; out2 = z1 + tmp13 x 6270; out6 = z1 - tmp12 x 15137.
    d[2] = Products2<kShift>(tmp12, tmp13, Pair(4433, 4433 + 6270));
    d[6] = Products2<kShift>(tmp12, tmp13, Pair(4433 - 15137, 4433));

    // Odd part: z5 = (z3 + z4) x 9633 with z1 = tmp4 + tmp7, z2 = tmp5 + tmp6, z3 = tmp4 + tmp6,
    // z4 = tmp5 + tmp7, expanded into one factor per input.
    __m128i a45lo = _mm_unpacklo_epi16(tmp4, tmp5);
    __m128i a45hi = _mm_unpackhi_epi16(tmp4, tmp5);
    __m128i a67lo = _mm_unpacklo_epi16(tmp6, tmp7);
    __m128i a67hi = _mm_unpackhi_epi16(tmp6, tmp7);
    // out7 = tmp4 x 2446 + z1 x -7373 + z3 x -16069 + z5
    d[7] = Products4<kShift>(a45lo, a45hi, a67lo, a67hi, Pair(2446 - 7373 - 16069 + 9633, 9633),
                             Pair(-16069 + 9633, -7373 + 9633));
    // out5 = tmp5 x 16819 + z2 x -20995 + z4 x -3196 + z5
    d[5] = Products4<kShift>(a45lo, a45hi, a67lo, a67hi, Pair(9633, 16819 - 20995 - 3196 + 9633),
                             Pair(-20995 + 9633, -3196 + 9633));
    // out3 = tmp6 x 25172 + z2 x -20995 + z3 x -16069 + z5
    d[3] = Products4<kShift>(a45lo, a45hi, a67lo, a67hi, Pair(-16069 + 9633, -20995 + 9633),
                             Pair(25172 - 20995 - 16069 + 9633, 9633));
    // out1 = tmp7 x 12299 + z1 x -7373 + z4 x -3196 + z5
    d[1] = Products4<kShift>(a45lo, a45hi, a67lo, a67hi, Pair(-7373 + 9633, -3196 + 9633),
                             Pair(9633, 12299 - 7373 - 3196 + 9633));
}

inline void Dct(__m128i* r)
{
    Transpose8x8(r);
    Dct1D<1>(r); // r[k] now holds coefficient k of each row
    Transpose8x8(r);
    Dct1D<2>(r); // r[u] holds row u of the coefficients
}

inline void Quantize(const __m128i* c, const JpegQuantDivisors* d, int16_t* out)
{
    for (int i = 0; i < 8; i++) {
        __m128i sign = _mm_srai_epi16(c[i], 15);
        __m128i mag = _mm_sub_epi16(_mm_xor_si128(c[i], sign), sign);
        mag = _mm_add_epi16(mag, _mm_loadu_si128((const __m128i*)(d->half + 8 * i)));
        mag = _mm_mulhi_epu16(mag, _mm_loadu_si128((const __m128i*)(d->recip + 8 * i)));
        mag = _mm_mulhi_epu16(mag, _mm_loadu_si128((const __m128i*)(d->scale + 8 * i)));
        _mm_storeu_si128((__m128i*)(out + 8 * i), _mm_sub_epi16(_mm_xor_si128(mag, sign), sign));
    }
}

} // namespace

void JpegDctSse2(const int16_t* samples, int16_t* coefs)
{
    __m128i r[8];
    for (int i = 0; i < 8; i++)
        r[i] = _mm_loadu_si128((const __m128i*)(samples + 8 * i));
    Dct(r);
    for (int i = 0; i < 8; i++)
        _mm_storeu_si128((__m128i*)(coefs + 8 * i), r[i]);
}

void JpegQuantizeSse2(const int16_t* coefs, const JpegQuantDivisors* d, int16_t* out)
{
    __m128i c[8];
    for (int i = 0; i < 8; i++)
        c[i] = _mm_loadu_si128((const __m128i*)(coefs + 8 * i));
    Quantize(c, d, out);
}

void JpegBlockSse2(const uint8_t* plane, int stride, const JpegQuantDivisors* d, int16_t* out)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i center = _mm_set1_epi16(128);
    __m128i r[8];
    for (int i = 0; i < 8; i++) {
        __m128i px = _mm_loadl_epi64((const __m128i*)(plane + (ptrdiff_t)stride * i));
        r[i] = _mm_sub_epi16(_mm_unpacklo_epi8(px, zero), center);
    }
    Dct(r);
    Quantize(r, d, out);
}

uint64_t JpegNonZeroMaskSse2(const int16_t* zigzag)
{
    const __m128i zero = _mm_setzero_si128();
    uint32_t half[2];
    for (int h = 0; h < 2; h++) {
        const int16_t* p = zigzag + 32 * h;
        __m128i e0 = _mm_cmpeq_epi16(_mm_loadu_si128((const __m128i*)p), zero);
        __m128i e1 = _mm_cmpeq_epi16(_mm_loadu_si128((const __m128i*)(p + 8)), zero);
        __m128i e2 = _mm_cmpeq_epi16(_mm_loadu_si128((const __m128i*)(p + 16)), zero);
        __m128i e3 = _mm_cmpeq_epi16(_mm_loadu_si128((const __m128i*)(p + 24)), zero);
        uint32_t lo = (uint32_t)_mm_movemask_epi8(_mm_packs_epi16(e0, e1));
        uint32_t hi = (uint32_t)_mm_movemask_epi8(_mm_packs_epi16(e2, e3));
        half[h] = ~(lo | (hi << 16));
    }
    return (uint64_t)half[0] | ((uint64_t)half[1] << 32);
}
