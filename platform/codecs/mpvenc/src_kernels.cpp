/*
 * Holds the plain C++ form of the block kernels (transforms, quantizer, SAD, difference and
 * prediction), the cosine table that the SSE2 form shares, and the test for SSE2 support. The
 * kernels are reached through a table of function pointers. Several steps narrow, wrap or saturate
 * just as 16-bit and 32-bit vector lanes do, so a change to the arithmetic here needs its
 * counterpart in the SSE2 form.
 */
#include "kernels.h"

#include <windows.h>

#include <stdlib.h>

// Row k is a frequency, column j a sample: cosines of (2j + 1)k pi / 16 scaled by 16384, with row
// 0 also divided by the square root of 2. Four columns are enough because the other half mirrors
// them, with the same sign in even rows and the opposite sign in odd ones.
const int16_t kMpvDctConstants[8][4] = {
    {11585, 11585, 11585, 11585}, {16069, 13623, 9102, 3196},     {15137, 6270, -6270, -15137},
    {13623, -3196, -16069, -9102}, {11585, -11585, -11585, 11585}, {9102, -16069, 3196, 13623},
    {6270, -15137, 15137, -6270},  {3196, -9102, 13623, -16069},
};

namespace
{

inline int16_t Saturate16(int32_t v)
{
    return (int16_t)(v > 32767 ? 32767 : (v < -32768 ? -32768 : v));
}

// 32-bit sums wrap as the vector form's do (real blocks never come near).
inline int32_t Add32(int32_t a, int32_t b)
{
    return (int32_t)((uint32_t)a + (uint32_t)b);
}

// Rounds to nearest with halves going up: at shift 4, 24 gives 2 and -24 gives -1. The shift must
// be at least 1.
inline int16_t Descale(int32_t sum, int shift)
{
    return Saturate16(Add32(sum, 1 << (shift - 1)) >> shift);
}

// One forward pass down the columns: in[row][col] -> out[freq][col].
void FdctPass(const int16_t* in, int16_t* out, int shift)
{
    const int16_t(*c)[4] = kMpvDctConstants;
    for (int col = 0; col < 8; ++col) {
        int16_t s[4], d[4];
        for (int j = 0; j < 4; ++j) {
            // Folding the column about its middle leaves four products per output instead of
            // eight. The casts wrap like 16-bit lanes, so inputs must be small enough for their
            // sums to fit.
            s[j] = (int16_t)(in[j * 8 + col] + in[(7 - j) * 8 + col]);
            d[j] = (int16_t)(in[j * 8 + col] - in[(7 - j) * 8 + col]);
        }
        for (int k = 0; k < 8; ++k) {
            const int16_t* x = (k & 1) ? d : s;
            int32_t sum = Add32(c[k][0] * x[0] + c[k][1] * x[1], c[k][2] * x[2] + c[k][3] * x[3]);
            out[k * 8 + col] = Descale(sum, shift);
        }
    }
}

// One inverse pass down the columns: in[freq][col] -> out[row][col].
void IdctPass(const int16_t* in, int16_t* out, int shift)
{
    const int16_t(*c)[4] = kMpvDctConstants;
    for (int col = 0; col < 8; ++col) {
        const int16_t* f = in + col;
        for (int j = 0; j < 4; ++j) {
            int32_t even = Add32(c[0][j] * f[0] + c[2][j] * f[16], c[4][j] * f[32] + c[6][j] * f[48]);
            int32_t odd = Add32(c[1][j] * f[8] + c[3][j] * f[24], c[5][j] * f[40] + c[7][j] * f[56]);
            // Rows j and 7 - j share both half sums and differ just in the sign of the odd one.
            // Row 7 is written before the remaining j have read their inputs, so out must not
            // overlap in.
            out[j * 8 + col] = Descale(Add32(even, odd), shift);
            out[(7 - j) * 8 + col] = Descale(Add32(even, -odd), shift);
        }
    }
}

void Transpose(const int16_t* in, int16_t* out)
{
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c)
            out[c * 8 + r] = in[r * 8 + c];
}

// Both passes work on columns; the transpose between them turns rows into columns, and the last
// one restores the orientation.
void FdctPlain(int16_t* block)
{
    int16_t a[64], b[64];
    FdctPass(block, a, kFdctPass1Shift);
    Transpose(a, b);
    FdctPass(b, a, kFdctPass2Shift);
    Transpose(a, block);
}

void IdctPlain(int16_t* block)
{
    int16_t a[64], b[64];
    IdctPass(block, a, kIdctPass1Shift);
    Transpose(a, b);
    IdctPass(b, a, kIdctPass2Shift);
    Transpose(a, block);
}

void IdctAddPlain(const int16_t* coefs, const uint8_t* pred, int predStride, uint8_t* dst, int dstStride)
{
    int16_t b[64];
    for (int i = 0; i < 64; ++i)
        b[i] = coefs[i];
    IdctPlain(b);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            // A null pred adds nothing here, while Diff8Plain subtracts 128 for a null pred; this
            // kernel does not undo that offset.
            int v = b[y * 8 + x] + (pred ? pred[y * predStride + x] : 0);
            dst[y * dstStride + x] = (uint8_t)(v < 0 ? 0 : (v > 255 ? 255 : v));
        }
    }
}

// Works on magnitudes, so rounding is symmetric about zero. With bias 0 and recip 2048, a
// coefficient of -100 gives 1600 * 2048 >> 16 = 50 and the level -50. Bit i of the result is set
// when levels[i] is not zero, in block order.
uint64_t QuantizePlain(const int16_t* coefs, const MpvQuantTable* t, int16_t* levels)
{
    uint64_t mask = 0;
    for (int i = 0; i < 64; ++i) {
        int v = coefs[i];
        unsigned a = (unsigned)(v < 0 ? -v : v);
        // The mask copies the loss of high bits in a 16-bit lane, so magnitudes must stay below
        // 4096.
        unsigned scaled = (a << 4) & 0xFFFF;
        unsigned sum = scaled + t->bias[i];
        if (sum > 0xFFFF)
            sum = 0xFFFF;
        int q = (int)((sum * t->recip[i]) >> 16);
        if (q > t->maxLevel[0])
            q = t->maxLevel[0];
        levels[i] = (int16_t)(v < 0 ? -q : q);
        if (q)
            mask |= (uint64_t)1 << i;
    }
    return mask;
}

uint32_t SadPlain(const uint8_t* a, int aStride, const uint8_t* b, int bStride, int n)
{
    uint32_t sum = 0;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            sum += (uint32_t)abs(a[y * aStride + x] - b[y * bStride + x]);
    return sum;
}

uint32_t Sad16Plain(const uint8_t* a, int aStride, const uint8_t* b, int bStride)
{
    return SadPlain(a, aStride, b, bStride, 16);
}

uint32_t Sad8Plain(const uint8_t* a, int aStride, const uint8_t* b, int bStride)
{
    return SadPlain(a, aStride, b, bStride, 8);
}

void Diff8Plain(const uint8_t* cur, int curStride, const uint8_t* pred, int predStride, int16_t* out)
{
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            out[y * 8 + x] = (int16_t)(cur[y * curStride + x] - (pred ? pred[y * predStride + x] : 128));
}

// Reads one extra column for halfX and one extra row for halfY. With neither set, both samples are
// the same one and (2r + 1) >> 1 returns it unchanged.
void PredictPlain(const uint8_t* ref, int refStride, int w, int h, int halfX, int halfY, uint8_t* dst,
                  int dstStride)
{
    for (int y = 0; y < h; ++y) {
        const uint8_t* r0 = ref + y * refStride;
        const uint8_t* r1 = r0 + (halfY ? refStride : 0);
        for (int x = 0; x < w; ++x) {
            int x1 = x + (halfX ? 1 : 0);
            int v;
            if (halfX && halfY)
                v = (r0[x] + r0[x1] + r1[x] + r1[x1] + 2) >> 2;
            else
                v = (r0[x] + r1[x1] + 1) >> 1;
            dst[y * dstStride + x] = (uint8_t)v;
        }
    }
}

void AveragePlain(uint8_t* dst, const uint8_t* other, int stride, int w, int h)
{
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            dst[y * stride + x] = (uint8_t)((dst[y * stride + x] + other[y * stride + x] + 1) >> 1);
}

} // namespace

// The initializers go by position, so their order must match the members of MpvKernelSet and the
// SSE2 table.
const MpvKernelSet kMpvPlainKernels = {
    FdctPlain, IdctPlain, IdctAddPlain, QuantizePlain, Sad16Plain, Sad8Plain, Diff8Plain, PredictPlain, AveragePlain,
};

bool MpvSse2Available()
{
    // The processor and the operating system must both support SSE2 (the Windows 9x family before 98 saves no
    // XMM registers); the call itself is missing on the oldest systems, so it is looked up.
    typedef BOOL(WINAPI * IsFeatureFn)(DWORD);
    // -1 means not asked yet; the answer is kept for later calls. A missing entry point counts as
    // no SSE2.
    static int detected = -1;
    if (detected < 0) {
        IsFeatureFn isFeature =
            (IsFeatureFn)(void*)GetProcAddress(GetModuleHandleA("kernel32.dll"), "IsProcessorFeaturePresent");
        detected = (isFeature && isFeature(PF_XMMI64_INSTRUCTIONS_AVAILABLE)) ? 1 : 0;
    }
    return detected == 1;
}
