// The AVX2 form of the encoder's arithmetic: two blocks at a time (one in each 128-bit lane), and sixteen pixels
// of two rows at a time. Only called when the processor and the system both support AVX2.
#include "jpegkernels.h"
#include "jpegtables.h"

#include <immintrin.h>

typedef __m256i V;
#define VEC(op) _mm256_##op
#define VECSI(op) _mm256_##op##_si256

namespace
{
inline V LoadQuantRow(const uint16_t* p)
{
    return _mm256_broadcastsi128_si256(_mm_loadu_si128((const __m128i*)p));
}
inline V Magnitude(V c)
{
    return _mm256_abs_epi16(c);
}
inline V WithSign(V mag, V c)
{
    return _mm256_sign_epi16(mag, c);
}
} // namespace

#include "jpegvector.h"

namespace
{

struct alignas(32) ByteShuffle {
    uint8_t b[32]; // the same 16 selectors in both lanes
};

inline V Shuffle(V v, const ByteShuffle& s)
{
    return _mm256_shuffle_epi8(v, _mm256_load_si256((const __m256i*)s.b));
}

// Selectors taking channel k (0 blue, 1 green, 2 red) of sixteen pixels from 48 bytes held in three vectors:
// [k][v] picks what lies in vector v.
struct ChannelShuffles {
    ByteShuffle s[3][3];
};

constexpr ChannelShuffles MakeChannelShuffles()
{
    ChannelShuffles t{};
    for (int k = 0; k < 3; k++)
        for (int v = 0; v < 3; v++)
            for (int p = 0; p < 32; p++) {
                int i = 3 * (p & 15) + k;
                t.s[k][v].b[p] = (uint8_t)(i / 16 == v ? i % 16 : 0x80);
            }
    return t;
}
constexpr ChannelShuffles kChannels = MakeChannelShuffles();

inline V Channel(V a, V b, V c, int k)
{
    return _mm256_or_si256(_mm256_or_si256(Shuffle(a, kChannels.s[k][0]), Shuffle(b, kChannels.s[k][1])),
                           Shuffle(c, kChannels.s[k][2]));
}

inline V LoadTwo(const uint8_t* low, const uint8_t* high)
{
    return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128((const __m128i*)low)),
                                   _mm_loadu_si128((const __m128i*)high), 1);
}

// How far ahead of the conversion the picture rows are fetched into the cache: each row pair is a new stretch
// of memory, which the processor's own prefetch is slow to follow.
const int kPrefetchAhead = 512;

// The top row's pixels in the low lanes, the bottom row's in the high lanes.
void Colour2x2Avx2(const uint8_t* top, const uint8_t* bottom, int pixels, uint8_t* yTop, uint8_t* yBottom,
                   uint8_t* cb, uint8_t* cr)
{
    const V zero = _mm256_setzero_si256();
    for (int x = 0; x < pixels; x += 16) {
        const uint8_t* t = top + 3 * x;
        const uint8_t* u = bottom + 3 * x;
        _mm_prefetch((const char*)(t + kPrefetchAhead), _MM_HINT_T0);
        _mm_prefetch((const char*)(u + kPrefetchAhead), _MM_HINT_T0);
        V a = LoadTwo(t, u), b = LoadTwo(t + 16, u + 16), c = LoadTwo(t + 32, u + 32);
        V blue = Channel(a, b, c, 0), green = Channel(a, b, c, 1), red = Channel(a, b, c, 2);
        V yLo, yHi, cbLo, cbHi, crLo, crHi;
        ConvertColour(_mm256_unpacklo_epi8(blue, zero), _mm256_unpacklo_epi8(green, zero),
                      _mm256_unpacklo_epi8(red, zero), &yLo, &cbLo, &crLo);
        ConvertColour(_mm256_unpackhi_epi8(blue, zero), _mm256_unpackhi_epi8(green, zero),
                      _mm256_unpackhi_epi8(red, zero), &yHi, &cbHi, &crHi);
        V y = _mm256_packus_epi16(yLo, yHi);
        _mm_storeu_si128((__m128i*)(yTop + x), _mm256_castsi256_si128(y));
        _mm_storeu_si128((__m128i*)(yBottom + x), _mm256_extracti128_si256(y, 1));
        // Cb in the low lanes and Cr in the high lanes, each summed over the two rows.
        V lo = Add16(_mm256_permute2x128_si256(cbLo, crLo, 0x20), _mm256_permute2x128_si256(cbLo, crLo, 0x31));
        V hi = Add16(_mm256_permute2x128_si256(cbHi, crHi, 0x20), _mm256_permute2x128_si256(cbHi, crHi, 0x31));
        V means = ReduceChroma<4>(lo, hi);
        V bytes = _mm256_packus_epi16(means, means);
        _mm_storel_epi64((__m128i*)(cb + x / 2), _mm256_castsi256_si128(bytes));
        _mm_storel_epi64((__m128i*)(cr + x / 2), _mm256_extracti128_si256(bytes, 1));
    }
}

// The zigzag order by byte shuffles within each lane: output vector j (zigzag 8j to 8j + 7) gathers from the
// coefficient rows that hold them.
struct ZigzagStep {
    int out, row;
    ByteShuffle pick;
};
struct ZigzagSteps {
    ZigzagStep s[36];
    int count;
};

constexpr ZigzagSteps MakeZigzagSteps()
{
    ZigzagSteps t{};
    for (int j = 0; j < 8; j++)
        for (int row = 0; row < 8; row++) {
            ByteShuffle pick{};
            bool used = false;
            for (int p = 0; p < 32; p++) {
                int n = kJpegNaturalOrder[8 * j + (p & 15) / 2];
                bool here = n / 8 == row;
                pick.b[p] = (uint8_t)(here ? 2 * (n % 8) + (p & 1) : 0x80);
                used = used || here;
            }
            if (used)
                t.s[t.count++] = {j, row, pick};
        }
    return t;
}
constexpr ZigzagSteps kZigzag = MakeZigzagSteps();
static_assert(kZigzag.count == 36, "the zigzag rows gather from 36 coefficient rows");

inline void Zigzag(const V* natural, V* zz)
{
    for (int j = 0; j < 8; j++)
        zz[j] = _mm256_setzero_si256();
#pragma GCC unroll 36
    for (int i = 0; i < kZigzag.count; i++)
        zz[kZigzag.s[i].out] = _mm256_or_si256(zz[kZigzag.s[i].out], Shuffle(natural[kZigzag.s[i].row], kZigzag.s[i].pick));
}

// Bits of the non-zero coefficients among 32 of each lane (zz[0..3]): the low lane's in *low, the high's in *high.
inline void NonZero32(const V* zz, uint32_t* low, uint32_t* high)
{
    const V zero = _mm256_setzero_si256();
    V p0 = _mm256_packs_epi16(_mm256_cmpeq_epi16(zz[0], zero), _mm256_cmpeq_epi16(zz[1], zero));
    V p1 = _mm256_packs_epi16(_mm256_cmpeq_epi16(zz[2], zero), _mm256_cmpeq_epi16(zz[3], zero));
    uint32_t m0 = (uint32_t)_mm256_movemask_epi8(p0); // low lane: coefficients 0-15, high lane: the same
    uint32_t m1 = (uint32_t)_mm256_movemask_epi8(p1); // 16-31
    *low = ~((m0 & 0xFFFF) | (m1 << 16));
    *high = ~((m0 >> 16) | (m1 & 0xFFFF0000u));
}

// Blocks a and b (b may be a again) through the DCT and the quantisation of a's table.
inline void TwoBlocks(const JpegBlockJob& a, const JpegBlockJob& b, JpegCoefBlock* outA, JpegCoefBlock* outB)
{
    V r[8], zz[8];
    for (int i = 0; i < 8; i++) {
        __m128i lo = _mm_loadl_epi64((const __m128i*)(a.at + (ptrdiff_t)a.stride * i));
        __m128i hi = _mm_loadl_epi64((const __m128i*)(b.at + (ptrdiff_t)b.stride * i));
        r[i] = _mm256_cvtepu8_epi16(_mm_unpacklo_epi64(lo, hi));
    }
    Dct<true>(r);
    Quantize(r, a.quant);
    Zigzag(r, zz);
    for (int j = 0; j < 8; j++) {
        _mm_storeu_si128((__m128i*)(outA->zz + 8 * j), _mm256_castsi256_si128(zz[j]));
        if (outB)
            _mm_storeu_si128((__m128i*)(outB->zz + 8 * j), _mm256_extracti128_si256(zz[j], 1));
    }
    uint32_t unused[2];
    NonZero32(zz, &outA->nonZero[0], outB ? &outB->nonZero[0] : &unused[0]);
    NonZero32(zz + 4, &outA->nonZero[1], outB ? &outB->nonZero[1] : &unused[1]);
}

void BlocksAvx2(const JpegBlockJob* jobs, int count, JpegCoefBlock* out)
{
    int i = 0;
    for (; i + 1 < count; i += 2) {
        if (jobs[i].quant == jobs[i + 1].quant) {
            TwoBlocks(jobs[i], jobs[i + 1], &out[i], &out[i + 1]);
        } else {
            TwoBlocks(jobs[i], jobs[i], &out[i], nullptr);
            i--; // the next block starts the next pair
        }
    }
    if (i < count)
        TwoBlocks(jobs[i], jobs[i], &out[i], nullptr);
}

void DctAvx2(const int16_t* samples, int16_t* coefs)
{
    V r[8];
    for (int i = 0; i < 8; i++)
        r[i] = _mm256_broadcastsi128_si256(_mm_loadu_si128((const __m128i*)(samples + 8 * i)));
    Dct(r);
    for (int i = 0; i < 8; i++)
        _mm_storeu_si128((__m128i*)(coefs + 8 * i), _mm256_extracti128_si256(r[i], 1));
}

void QuantizeAvx2(const int16_t* coefs, const JpegQuantDivisors* d, int16_t* out)
{
    V c[8];
    for (int i = 0; i < 8; i++)
        c[i] = _mm256_broadcastsi128_si256(_mm_loadu_si128((const __m128i*)(coefs + 8 * i)));
    Quantize(c, d);
    for (int i = 0; i < 8; i++)
        _mm_storeu_si128((__m128i*)(out + 8 * i), _mm256_extracti128_si256(c[i], 1));
}

} // namespace

const JpegKernelSet kJpegKernelsAvx2 = {Colour2x2Avx2, JpegColour2x1Sse2, BlocksAvx2, DctAvx2, QuantizeAvx2};
