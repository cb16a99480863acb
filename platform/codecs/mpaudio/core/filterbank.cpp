#include "filterbank.h"

#include <cmath>
#include <cstring>

namespace mpaudio {
namespace detail {

namespace {

// The windows of the filterbank and the factors of the DCT, made once from the prototype. The cosine
// modulation flips the sign of every other 64-tap stretch of the prototype, which the windows carry.
struct FilterTables {
    float analysisReversed[512];  // C[511 - q]: the window in buffer order, oldest sample first
    float synthesis[512];         // D[n] = 32 C[n]
    float inv2cos[32];            // for a DCT of size N, 1 / (2 cos((2n + 1) pi / 2N)) at [N / 2 + n]
    FilterTables()
    {
        const double pi = 3.14159265358979323846;
        for (int n = 0; n < 512; n++) {
            const double g = n == 0 ? 0.0 : kWindowHalf[n >= 256 ? n - 256 : 256 - n] / 65536.0;
            const double d = ((n / 64) & 1) ? -g : g;
            analysisReversed[511 - n] = (float)(d / 32.0);
            synthesis[n] = (float)d;
        }
        inv2cos[0] = 0.0f;
        for (int size = 2; size <= 32; size *= 2)
            for (int n = 0; n < size / 2; n++)
                inv2cos[size / 2 + n] = (float)(0.5 / std::cos((2 * n + 1) * pi / (2.0 * size)));
    }
};

const FilterTables g_tables;

// Lee's recursive split: a DCT of size N is one of size N/2 over the sums of mirrored inputs and one over
// their differences, each difference scaled by 1 / (2 cos((2n + 1) pi / 2N)).
template <int N> struct Lee {
    static void Dct2(const float* x, float* X)
    {
        constexpr int H = N / 2;
        const float* c = g_tables.inv2cos + H;
        float u[H], v[H], U[H], W[H];
        for (int n = 0; n < H; n++) {
            u[n] = x[n] + x[N - 1 - n];
            v[n] = (x[n] - x[N - 1 - n]) * c[n];
        }
        Lee<H>::Dct2(u, U);
        Lee<H>::Dct2(v, W);
        for (int r = 0; r < H - 1; r++) {
            X[2 * r] = U[r];
            X[2 * r + 1] = W[r] + W[r + 1];
        }
        X[N - 2] = U[H - 1];
        X[N - 1] = W[H - 1];
    }
    static void Dct3(const float* X, float* x)
    {
        constexpr int H = N / 2;
        const float* c = g_tables.inv2cos + H;
        float e[H], o[H], E[H], O[H];
        e[0] = X[0];
        o[0] = X[1];
        for (int r = 1; r < H; r++) {
            e[r] = X[2 * r];
            o[r] = X[2 * r + 1] + X[2 * r - 1];
        }
        Lee<H>::Dct3(e, E);
        Lee<H>::Dct3(o, O);
        for (int n = 0; n < H; n++) {
            const float v = O[n] * c[n];
            x[n] = E[n] + v;
            x[N - 1 - n] = E[n] - v;
        }
    }
};

template <> struct Lee<1> {
    static void Dct2(const float* x, float* X) { X[0] = x[0]; }
    static void Dct3(const float* X, float* x) { x[0] = X[0]; }
};

} // namespace

void Dct2x32(const float* x, float* X) { Lee<32>::Dct2(x, X); }
void Dct3x32(const float* X, float* x) { Lee<32>::Dct3(X, x); }

void AnalysisFilter::Reset() { std::memset(buf_, 0, sizeof(buf_)); }

void AnalysisFilter::Run(const float* in, int blocks, float* out)
{
    const int count = blocks * 32;
    std::memcpy(buf_ + kHistory, in, sizeof(float) * (size_t)count);
    const float* win = g_tables.analysisReversed;
    for (int t = 0; t < blocks; t++) {
        // The window spans the 512 samples that end with this block's newest one; the eight 64-sample
        // stretches are summed (acc[63 - i] is the sum for matrix column i).
        const float* x = buf_ + 32 * t;
        float acc[64];
        for (int i = 0; i < 64; i++) {
            acc[i] = win[i] * x[i] + win[64 + i] * x[64 + i] + win[128 + i] * x[128 + i] +
                     win[192 + i] * x[192 + i] + win[256 + i] * x[256 + i] + win[320 + i] * x[320 + i] +
                     win[384 + i] * x[384 + i] + win[448 + i] * x[448 + i];
        }
        // The 32 x 64 matrix cos((2k + 1)(i - 16) pi / 64) folds into a 32-point DCT: columns 16 - m and
        // 16 + m share a cosine, column 48 has none, and columns 80 - m weigh against 16 + m.
        const float* y = acc + 63;  // y[-i] is column i
        float folded[32];
        folded[0] = y[-16];
        for (int m = 1; m < 16; m++)
            folded[m] = y[-(16 + m)] + y[-(16 - m)];
        folded[16] = y[-32] + y[0];
        for (int m = 17; m < 32; m++)
            folded[m] = y[-(16 + m)] - y[-(80 - m)];
        Dct3x32(folded, out + 32 * t);
    }
    std::memmove(buf_, buf_ + count, sizeof(float) * kHistory);
}

void SynthesisFilter::Reset()
{
    std::memset(v_, 0, sizeof(v_));
    newest_ = 0;
}

void SynthesisFilter::Run(const float* subbands, float* out)
{
    // The 64 x 32 matrix cos((16 + i)(2k + 1) pi / 64) is a 32-point DCT read forwards, then mirrored with
    // the sign flipped, with a zero in the middle.
    newest_ = (newest_ + 15) & 15;
    float X[32];
    Dct2x32(subbands, X);
    float* v = v_[newest_];
    for (int i = 0; i < 16; i++)
        v[i] = X[16 + i];
    v[16] = 0.0f;
    for (int i = 17; i < 48; i++)
        v[i] = -X[48 - i];
    for (int i = 48; i < 64; i++)
        v[i] = -X[i - 48];

    // Output j sums the window over the 16 most recent vectors, taking the first half of the even ones
    // and the second half of the odd ones.
    float acc[32] = {};
    const float* win = g_tables.synthesis;
    for (int age = 0; age < 16; age++) {
        const float* vb = v_[(newest_ + age) & 15] + 32 * (age & 1);
        const float* d = win + 32 * age;
        for (int j = 0; j < 32; j++)
            acc[j] += d[j] * vb[j];
    }
    std::memcpy(out, acc, sizeof(acc));
}

} // namespace detail
} // namespace mpaudio
