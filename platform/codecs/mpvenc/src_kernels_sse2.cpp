// The SSE2 form of the block kernels. Every product of the transforms goes through pmaddwd, which forms
// a x c1 + b x c2 exactly in 32 bits, and the sums are grouped as the plain form groups them, so both forms
// give the same integers.
#include "kernels.h"

#include <emmintrin.h>

namespace
{

// Interleaves 16-bit, then 32-bit, then 64-bit units: b0 begins with lane 0 of rows 0 to 3, b4
// with lane 0 of rows 4 to 7, and joining their low halves makes the first column the new row 0.
// All inputs are read before r is written, so it works in place.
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

inline __m128i ConstPair(int16_t c1, int16_t c2)
{
    // The intrinsic lists lanes from the highest down, so c1 lands in the even lanes, where the
    // unpack in MulPairs puts x1.
    return _mm_set_epi16(c2, c1, c2, c1, c2, c1, c2, c1);
}

// Lane-wise x1 * c1 + x2 * c2 as 32-bit sums: the low four lanes and the high four.
struct Sums {
    __m128i lo, hi;
};

// Interleaving x1 with x2 sets each pair side by side for pmaddwd, which multiplies and adds
// neighbours. The low unpack covers lanes 0 to 3 and the high one lanes 4 to 7; the two halves
// must stay in that order up to the pack in DescaleSums.
inline Sums MulPairs(__m128i x1, __m128i x2, int16_t c1, int16_t c2)
{
    __m128i c = ConstPair(c1, c2);
    Sums s = {_mm_madd_epi16(_mm_unpacklo_epi16(x1, x2), c), _mm_madd_epi16(_mm_unpackhi_epi16(x1, x2), c)};
    return s;
}

inline Sums AddSums(Sums a, Sums b)
{
    Sums s = {_mm_add_epi32(a.lo, b.lo), _mm_add_epi32(a.hi, b.hi)};
    return s;
}

inline Sums SubSums(Sums a, Sums b)
{
    Sums s = {_mm_sub_epi32(a.lo, b.lo), _mm_sub_epi32(a.hi, b.hi)};
    return s;
}

inline __m128i DescaleSums(Sums s, int shift)
{
    const __m128i round = _mm_set1_epi32(1 << (shift - 1));
    __m128i lo = _mm_sra_epi32(_mm_add_epi32(s.lo, round), _mm_cvtsi32_si128(shift));
    __m128i hi = _mm_sra_epi32(_mm_add_epi32(s.hi, round), _mm_cvtsi32_si128(shift));
    // The pack saturates to 16 bits, as Saturate16 does in the plain form, and puts the eight
    // lanes back in order.
    return _mm_packs_epi32(lo, hi);
}

// Each register is a row, so one call transforms all eight columns together. The sums and
// differences are taken from all rows first, which lets the results overwrite r.
void FdctPass(__m128i* r, int shift)
{
    const int16_t(*c)[4] = kMpvDctConstants;
    __m128i s[4], d[4];
    for (int j = 0; j < 4; ++j) {
        s[j] = _mm_add_epi16(r[j], r[7 - j]);
        d[j] = _mm_sub_epi16(r[j], r[7 - j]);
    }
    for (int k = 0; k < 8; ++k) {
        const __m128i* x = (k & 1) ? d : s;
        Sums sum = AddSums(MulPairs(x[0], x[1], c[k][0], c[k][1]), MulPairs(x[2], x[3], c[k][2], c[k][3]));
        r[k] = DescaleSums(sum, shift);
    }
}

void IdctPass(__m128i* f, int shift)
{
    const int16_t(*c)[4] = kMpvDctConstants;
    // Every j needs all eight input rows, so the results wait here until the loop is done.
    __m128i out[8];
    for (int j = 0; j < 4; ++j) {
        Sums even = AddSums(MulPairs(f[0], f[2], c[0][j], c[2][j]), MulPairs(f[4], f[6], c[4][j], c[6][j]));
        Sums odd = AddSums(MulPairs(f[1], f[3], c[1][j], c[3][j]), MulPairs(f[5], f[7], c[5][j], c[7][j]));
        out[j] = DescaleSums(AddSums(even, odd), shift);
        out[7 - j] = DescaleSums(SubSums(even, odd), shift);
    }
    for (int i = 0; i < 8; ++i)
        f[i] = out[i];
}

// Loads and stores are the unaligned kind, so block needs no 16-byte alignment.
void FdctSse2(int16_t* block)
{
    __m128i r[8];
    for (int i = 0; i < 8; ++i)
        r[i] = _mm_loadu_si128((const __m128i*)(block + i * 8));
    FdctPass(r, kFdctPass1Shift);
    Transpose8x8(r);
    FdctPass(r, kFdctPass2Shift);
    Transpose8x8(r);
    for (int i = 0; i < 8; ++i)
        _mm_storeu_si128((__m128i*)(block + i * 8), r[i]);
}

void IdctSse2(int16_t* block)
{
    __m128i r[8];
    for (int i = 0; i < 8; ++i)
        r[i] = _mm_loadu_si128((const __m128i*)(block + i * 8));
    IdctPass(r, kIdctPass1Shift);
    Transpose8x8(r);
    IdctPass(r, kIdctPass2Shift);
    Transpose8x8(r);
    for (int i = 0; i < 8; ++i)
        _mm_storeu_si128((__m128i*)(block + i * 8), r[i]);
}

// The transform runs in registers, so coefs stays untouched without the copy that IdctAddPlain
// makes.
void IdctAddSse2(const int16_t* coefs, const uint8_t* pred, int predStride, uint8_t* dst, int dstStride)
{
    __m128i r[8];
    for (int i = 0; i < 8; ++i)
        r[i] = _mm_loadu_si128((const __m128i*)(coefs + i * 8));
    IdctPass(r, kIdctPass1Shift);
    Transpose8x8(r);
    IdctPass(r, kIdctPass2Shift);
    Transpose8x8(r);
    const __m128i zero = _mm_setzero_si128();
    for (int i = 0; i < 8; ++i) {
        __m128i v = r[i];
        if (pred)
            v = _mm_adds_epi16(v, _mm_unpacklo_epi8(_mm_loadl_epi64((const __m128i*)(pred + i * predStride)), zero));
        // The pack clamps to 0..255. The saturating add before it cannot change the outcome, since
        // a sum cut at 32767 clamps to 255 anyway. Just the low 8 bytes are stored, leaving the
        // samples beside the block alone.
        _mm_storel_epi64((__m128i*)(dst + i * dstStride), _mm_packus_epi16(v, v));
    }
}

uint64_t QuantizeSse2(const int16_t* coefs, const MpvQuantTable* t, int16_t* levels)
{
    // Eight limits are loaded while the plain form uses maxLevel[0] alone, so all eight entries
    // must be equal for the two to agree.
    const __m128i maxLevel = _mm_loadu_si128((const __m128i*)t->maxLevel);
    const __m128i zero = _mm_setzero_si128();
    uint64_t mask = 0;
    __m128i previous = zero;
    for (int i = 0; i < 64; i += 8) {
        __m128i x = _mm_loadu_si128((const __m128i*)(coefs + i));
        // The sign is 0 or -1 per lane; xor and subtract then negate the negative lanes. For -5,
        // the xor gives 4 and subtracting -1 gives 5. The same pair of steps puts the sign back on
        // the level.
        __m128i sign = _mm_srai_epi16(x, 15);
        __m128i a = _mm_sub_epi16(_mm_xor_si128(x, sign), sign);
        __m128i sum = _mm_adds_epu16(_mm_slli_epi16(a, 4), _mm_loadu_si128((const __m128i*)(t->bias + i)));
        __m128i q = _mm_mulhi_epu16(sum, _mm_loadu_si128((const __m128i*)(t->recip + i)));
        // This minimum compares signed lanes, so quotients have to stay below 32768.
        q = _mm_min_epi16(q, maxLevel);
        _mm_storeu_si128((__m128i*)(levels + i), _mm_sub_epi16(_mm_xor_si128(q, sign), sign));
        // Two rows of levels at a time: one byte per level (0xFF where zero), one bit per byte.
        if (i & 8) {
            // The earlier row goes into the low 8 bytes, so its levels get the lower bits. For i =
            // 24 the sixteen bits cover levels 16 to 31 and move up by 16. The inversion also sets
            // the upper half of the int, which the 0xFFFF mask removes.
            __m128i zeros = _mm_packs_epi16(_mm_cmpeq_epi16(previous, zero), _mm_cmpeq_epi16(q, zero));
            mask |= (uint64_t)(~_mm_movemask_epi8(zeros) & 0xFFFF) << (i - 8);
        }
        previous = q;
    }
    return mask;
}

uint32_t Sad16Sse2(const uint8_t* a, int aStride, const uint8_t* b, int bStride)
{
    __m128i sum = _mm_setzero_si128();
    for (int y = 0; y < 16; ++y) {
        __m128i va = _mm_loadu_si128((const __m128i*)(a + y * aStride));
        __m128i vb = _mm_loadu_si128((const __m128i*)(b + y * bStride));
        sum = _mm_add_epi64(sum, _mm_sad_epu8(va, vb));
    }
    // psadbw leaves one sum for each 8-byte half, so the two are added here. The total is at most
    // 256 * 255 = 65280.
    return (uint32_t)(_mm_cvtsi128_si32(sum) + _mm_cvtsi128_si32(_mm_srli_si128(sum, 8)));
}

inline __m128i LoadTwoRows(const uint8_t* p, int stride)
{
    return _mm_unpacklo_epi64(_mm_loadl_epi64((const __m128i*)p), _mm_loadl_epi64((const __m128i*)(p + stride)));
}

// Puts two 8-sample rows into each register, so four rounds cover the block.
uint32_t Sad8Sse2(const uint8_t* a, int aStride, const uint8_t* b, int bStride)
{
    __m128i sum = _mm_setzero_si128();
    for (int y = 0; y < 8; y += 2)
        sum = _mm_add_epi64(sum, _mm_sad_epu8(LoadTwoRows(a + y * aStride, aStride),
                                              LoadTwoRows(b + y * bStride, bStride)));
    return (uint32_t)(_mm_cvtsi128_si32(sum) + _mm_cvtsi128_si32(_mm_srli_si128(sum, 8)));
}

void Diff8Sse2(const uint8_t* cur, int curStride, const uint8_t* pred, int predStride, int16_t* out)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i mid = _mm_set1_epi16(128);
    for (int y = 0; y < 8; ++y) {
        __m128i c = _mm_unpacklo_epi8(_mm_loadl_epi64((const __m128i*)(cur + y * curStride)), zero);
        // Without a prediction the middle level 128 is subtracted, as in Diff8Plain. Differences
        // lie within -255..255 and fit the 16-bit lanes.
        __m128i p = pred ? _mm_unpacklo_epi8(_mm_loadl_epi64((const __m128i*)(pred + y * predStride)), zero) : mid;
        _mm_storeu_si128((__m128i*)(out + y * 8), _mm_sub_epi16(c, p));
    }
}

// Widths are 16 or 8: any other value is handled as 8, unlike in the plain form, which takes any
// width. The 8-byte load reads nothing beyond the row.
inline __m128i LoadRow(const uint8_t* p, int w)
{
    return w == 16 ? _mm_loadu_si128((const __m128i*)p) : _mm_loadl_epi64((const __m128i*)p);
}

inline void StoreRow(uint8_t* p, __m128i v, int w)
{
    if (w == 16)
        _mm_storeu_si128((__m128i*)p, v);
    else
        _mm_storel_epi64((__m128i*)p, v);
}

// (a + b + c + d + 2) >> 2 for sixteen bytes, in 16-bit lanes.
inline __m128i Average4(__m128i a, __m128i b, __m128i c, __m128i d)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i two = _mm_set1_epi16(2);
    __m128i lo = _mm_add_epi16(_mm_add_epi16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero)),
                               _mm_add_epi16(_mm_unpacklo_epi8(c, zero), _mm_unpacklo_epi8(d, zero)));
    __m128i hi = _mm_add_epi16(_mm_add_epi16(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero)),
                               _mm_add_epi16(_mm_unpackhi_epi8(c, zero), _mm_unpackhi_epi8(d, zero)));
    // Lanes reach at most 4 * 255 + 2 = 1022, so nothing overflows. Chaining two pavgb steps would
    // round up twice: samples 0, 0, 0, 1 would give 1 where this gives 0.
    lo = _mm_srli_epi16(_mm_add_epi16(lo, two), 2);
    hi = _mm_srli_epi16(_mm_add_epi16(hi, two), 2);
    return _mm_packus_epi16(lo, hi);
}

// Splits by half-sample case, because pavgb already computes (a + b + 1) >> 1 and just the
// diagonal case needs wider lanes. The reads match PredictPlain: one more column for halfX, one
// more row for halfY.
void PredictSse2(const uint8_t* ref, int refStride, int w, int h, int halfX, int halfY, uint8_t* dst,
                 int dstStride)
{
    if (!halfX && !halfY) {
        for (int y = 0; y < h; ++y)
            StoreRow(dst + y * dstStride, LoadRow(ref + y * refStride, w), w);
    } else if (halfX && !halfY) {
        for (int y = 0; y < h; ++y) {
            const uint8_t* r = ref + y * refStride;
            StoreRow(dst + y * dstStride, _mm_avg_epu8(LoadRow(r, w), LoadRow(r + 1, w)), w);
        }
    } else if (!halfX) {
        // Each row serves as the lower one and then as the upper one of the next output row, so it
        // is loaded once. The last round reads row h.
        __m128i above = LoadRow(ref, w);
        for (int y = 0; y < h; ++y) {
            __m128i below = LoadRow(ref + (y + 1) * refStride, w);
            StoreRow(dst + y * dstStride, _mm_avg_epu8(above, below), w);
            above = below;
        }
    } else {
        // Same carrying over as in the vertical case, here with a pair of loads one sample apart
        // for each row.
        __m128i a = LoadRow(ref, w), b = LoadRow(ref + 1, w);
        for (int y = 0; y < h; ++y) {
            const uint8_t* r = ref + (y + 1) * refStride;
            __m128i c = LoadRow(r, w), d = LoadRow(r + 1, w);
            StoreRow(dst + y * dstStride, Average4(a, b, c, d), w);
            a = c;
            b = d;
        }
    }
}

// dst is both an input and the output, and both blocks use the same stride. pavgb rounds halves up
// like AveragePlain: 10 and 13 give 12.
void AverageSse2(uint8_t* dst, const uint8_t* other, int stride, int w, int h)
{
    for (int y = 0; y < h; ++y)
        StoreRow(dst + y * stride, _mm_avg_epu8(LoadRow(dst + y * stride, w), LoadRow(other + y * stride, w)), w);
}

} // namespace

// Requires a processor and system with SSE2, which MpvSse2Available reports; the entries stand in
// the order of kMpvPlainKernels.
const MpvKernelSet kMpvSse2Kernels = {
    FdctSse2, IdctSse2, IdctAddSse2, QuantizeSse2, Sad16Sse2, Sad8Sse2, Diff8Sse2, PredictSse2, AverageSse2,
};
