// The block arithmetic against double-precision references (the accuracy decoders are built to), and the
// SSE2 kernels against the plain ones (the same integers, so a stream does not depend on the processor).
#include "kernels.h"

#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

namespace
{

const double kPi = 3.14159265358979323846;

// The random generator of the IEEE 1180 test: uniform integers in [low, high].
class Random1180
{
  public:
    explicit Random1180(long seed) : x_(seed) {}
    long Next(long low, long high)
    {
        // The mask clears the sign and the lowest bit, so i is at most 2147483646 and the quotient
        // stays below 1. For Next(-5, 5) the product runs from 0 to just under 11, truncates to 0
        // to 10, and gives -5 to 5.
        x_ = x_ * 1103515245 + 12345;
        long i = x_ & 0x7FFFFFFE;
        double f = (double)i / 2147483647.0;
        f *= (double)(high - low + 1);
        return (long)f + low;
    }

  private:
    long x_;
};

// Sample n of the orthonormal 8-point cosine function k. The factors make the transform its own
// inverse when transposed: applied both ways, a flat block of 100 has the DC coefficient 64 * 100
// / 8 = 800.
double Basis(int k, int n)
{
    return (k == 0 ? sqrt(0.125) : 0.5) * cos((2 * n + 1) * k * kPi / 16.0);
}

struct BasisTable {
    double c[8][8];
    BasisTable()
    {
        for (int k = 0; k < 8; ++k)
            for (int n = 0; n < 8; ++n)
                c[k][n] = Basis(k, n);
    }
};
const BasisTable kBasis;

// The exact transforms, computed separably in double precision.
void ReferenceFdct(const double* in, double* out)
{
    // Columns first, into t, then rows. Splitting the sum takes 16 products per coefficient
    // instead of 64.
    double t[64];
    for (int v = 0; v < 8; ++v)
        for (int x = 0; x < 8; ++x) {
            double s = 0;
            for (int y = 0; y < 8; ++y)
                s += in[y * 8 + x] * kBasis.c[v][y];
            t[v * 8 + x] = s;
        }
    for (int v = 0; v < 8; ++v)
        for (int u = 0; u < 8; ++u) {
            double s = 0;
            for (int x = 0; x < 8; ++x)
                s += t[v * 8 + x] * kBasis.c[u][x];
            out[v * 8 + u] = s;
        }
}

// Same two passes with the table's indices exchanged: the sums run over the frequencies v and u,
// not over the samples.
void ReferenceIdct(const double* in, double* out)
{
    double t[64];
    for (int y = 0; y < 8; ++y)
        for (int u = 0; u < 8; ++u) {
            double s = 0;
            for (int v = 0; v < 8; ++v)
                s += in[v * 8 + u] * kBasis.c[v][y];
            t[y * 8 + u] = s;
        }
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            double s = 0;
            for (int u = 0; u < 8; ++u)
                s += t[y * 8 + u] * kBasis.c[u][x];
            out[y * 8 + x] = s;
        }
}

double Clamp(double v, double low, double high)
{
    return v < low ? low : (v > high ? high : v);
}

struct Kernels {
    const char* name;
    const MpvKernelSet* set;
};

// The plain set is in the list on every processor and the SSE2 set joins it where it can run, so
// the accuracy tests hold both to the same limits.
std::vector<Kernels> AvailableKernels()
{
    std::vector<Kernels> k = {{"plain", &kMpvPlainKernels}};
    if (MpvSse2Available())
        k.push_back({"sse2", &kMpvSse2Kernels});
    return k;
}

// The IEEE 1180 accuracy test of an inverse DCT: blocks of random samples in [-L, L], transformed exactly and
// rounded to integer coefficients, then inverted by the kernel and by the exact inverse rounded.
TEST(MpvKernels, InverseDctMeetsIeee1180Accuracy)
{
    const struct {
        long range;
        int sign;
    } kRuns[] = {{256, 1}, {256, -1}, {5, 1}, {5, -1}, {300, 1}, {300, -1}};
    const int kBlocks = 10000;
    for (const Kernels& k : AvailableKernels()) {
        for (const auto& run : kRuns) {
            // Seeded anew for each run, so a run with sign -1 sees exactly the negated samples of
            // the run before it. That exposes rounding that treats positive and negative values
            // differently.
            Random1180 rnd(1);
            double sumErr[64] = {0}, sumSq[64] = {0};
            int peak = 0;
            for (int b = 0; b < kBlocks; ++b) {
                double samples[64], coefs[64], ref[64];
                for (int i = 0; i < 64; ++i)
                    samples[i] = (double)(rnd.Next(-run.range, run.range) * run.sign);
                ReferenceFdct(samples, coefs);
                int16_t block[64];
                double rounded[64];
                for (int i = 0; i < 64; ++i) {
                    // Rounds halves upwards and keeps the 12-bit coefficient range. A flat block
                    // of 300 would have the DC coefficient 2400 and is held at 2047.
                    rounded[i] = Clamp(floor(coefs[i] + 0.5), -2048, 2047);
                    block[i] = (int16_t)rounded[i];
                }
                // The reference inverts the rounded coefficients, not the exact ones. Otherwise
                // the rounding of the input would be counted as an error of the kernel.
                ReferenceIdct(rounded, ref);
                k.set->idct(block);
                for (int i = 0; i < 64; ++i) {
                    // Both results are limited to the 9-bit sample range first, so a difference
                    // beyond it does not count.
                    int want = (int)Clamp(floor(ref[i] + 0.5), -256, 255);
                    int got = (int)Clamp(block[i], -256, 255);
                    int e = got - want;
                    // The signed sum shows a bias, where errors of both signs cancel; the squares
                    // show how frequent errors are, whatever their sign.
                    sumErr[i] += e;
                    sumSq[i] += e * e;
                    if (abs(e) > peak)
                        peak = abs(e);
                }
            }
            double totalErr = 0, totalSq = 0;
            for (int i = 0; i < 64; ++i) {
                // Over 10000 blocks a position may have a net error of 150 and a squared error of
                // 600. The limits over all positions are tighter: 960 net and 12800 squared among
                // 640000 samples.
                EXPECT_LE(fabs(sumErr[i]) / kBlocks, 0.015) << k.name << " L=" << run.range << " position " << i;
                EXPECT_LE(sumSq[i] / kBlocks, 0.06) << k.name << " L=" << run.range << " position " << i;
                totalErr += sumErr[i];
                totalSq += sumSq[i];
            }
            EXPECT_LE(peak, 1) << k.name << " L=" << run.range;
            EXPECT_LE(fabs(totalErr) / (64.0 * kBlocks), 0.0015) << k.name << " L=" << run.range;
            EXPECT_LE(totalSq / (64.0 * kBlocks), 0.02) << k.name << " L=" << run.range;
        }
        // A block of zeros must stay zero exactly, with no rounding offset left in the result.
        int16_t zero[64] = {0};
        k.set->idct(zero);
        for (int i = 0; i < 64; ++i)
            EXPECT_EQ(0, zero[i]) << k.name;
    }
}

// The kernel's output is compared index by index with the orthonormal reference, so it must be in
// raster order and unscaled. Up to 6399 of the 128000 coefficients may be off by one, and none by
// more.
TEST(MpvKernels, ForwardDctRoundsToTheExactCoefficients)
{
    for (const Kernels& k : AvailableKernels()) {
        Random1180 rnd(7);
        int peak = 0, off = 0;
        const int kBlocks = 2000;
        for (int b = 0; b < kBlocks; ++b) {
            double samples[64], ref[64];
            int16_t block[64];
            for (int i = 0; i < 64; ++i) {
                // The samples are copied before the call because fdct works in place.
                block[i] = (int16_t)rnd.Next(-255, 255);
                samples[i] = block[i];
            }
            ReferenceFdct(samples, ref);
            k.set->fdct(block);
            for (int i = 0; i < 64; ++i) {
                int e = abs(block[i] - (int)floor(ref[i] + 0.5));
                peak = e > peak ? e : peak;
                off += e != 0;
            }
        }
        EXPECT_LE(peak, 1) << k.name;
        EXPECT_LT(off, 64 * kBlocks / 20) << k.name; // fewer than one coefficient in twenty off by one
    }
}

TEST(MpvKernels, Sse2GivesThePlainResults)
{
    if (!MpvSse2Available())
        GTEST_SKIP() << "no SSE2 on this processor";
    const MpvKernelSet& p = kMpvPlainKernels;
    const MpvKernelSet& s = kMpvSse2Kernels;
    Random1180 rnd(3);
    alignas(16) uint8_t a[40 * 40], b[40 * 40];
    for (int round = 0; round < 500; ++round) {
        for (int i = 0; i < 40 * 40; ++i) {
            a[i] = (uint8_t)rnd.Next(0, 255);
            // Odd rounds fill b with unrelated noise, for large differences; even rounds keep it
            // within 6 of a, for small ones where the offset is 0.
            b[i] = (uint8_t)(round & 1 ? rnd.Next(0, 255) : Clamp(a[i] + rnd.Next(-6, 6), 0, 255));
        }
        // The offset of 0 to 7 moves one block off its 16-byte alignment, so the kernels must cope
        // with unaligned rows. The 40-byte stride leaves room for it.
        const int off = (int)rnd.Next(0, 7);
        EXPECT_EQ(p.sad16(a + off, 40, b, 40), s.sad16(a + off, 40, b, 40));
        EXPECT_EQ(p.sad8(a, 40, b + off, 40), s.sad8(a, 40, b + off, 40));

        int16_t d1[64], d2[64];
        p.diff8(a + off, 40, b, 40, d1);
        s.diff8(a + off, 40, b, 40, d2);
        ASSERT_EQ(0, memcmp(d1, d2, sizeof(d1)));
        // These calls, without a prediction, write over d1 and d2, and it is their result that the
        // forward transforms take. The ASSERT checks stop at the first mismatch, so a later stage
        // is not blamed for unequal input.
        p.diff8(a, 40, nullptr, 0, d1);
        s.diff8(a, 40, nullptr, 0, d2);
        ASSERT_EQ(0, memcmp(d1, d2, sizeof(d1)));

        p.fdct(d1);
        s.fdct(d2);
        ASSERT_EQ(0, memcmp(d1, d2, sizeof(d1))) << "forward DCT, round " << round;

        MpvQuantTable t;
        for (int i = 0; i < 64; ++i) {
            // The divisor runs from 2 to 2040 and its reciprocal is rounded up: 3 gives 65538 / 3
            // = 21846. It must not be 1, as 65536 does not fit 16 bits. The bias is between zero
            // and half the divisor; for 100 and a draw of 3 it is 37.
            int div = (int)rnd.Next(2, 255) * (int)rnd.Next(1, 8);
            t.recip[i] = (uint16_t)((65536 + div - 1) / div);
            t.bias[i] = (uint16_t)(div * rnd.Next(0, 4) / 8);
        }
        // Alternates every two rounds between the largest level of MPEG-1 and that of MPEG-2, so
        // both clipping limits are met.
        for (int i = 0; i < 8; ++i)
            t.maxLevel[i] = round & 2 ? 255 : 2047;
        int16_t q1[64], q2[64];
        EXPECT_EQ(p.quantize(d1, &t, q1), s.quantize(d2, &t, q2));
        ASSERT_EQ(0, memcmp(q1, q2, sizeof(q1))) << "quantiser, round " << round;

        int16_t c1[64], c2[64];
        // The first ten coefficients are drawn at random and about one in four of the rest, which
        // gives blocks with many zeros.
        for (int i = 0; i < 64; ++i)
            c1[i] = c2[i] = (int16_t)(i < 10 || rnd.Next(0, 3) == 0 ? rnd.Next(-1200, 1200) : 0);
        p.idct(c1);
        s.idct(c2);
        ASSERT_EQ(0, memcmp(c1, c2, sizeof(c1))) << "inverse DCT, round " << round;

        uint8_t o1[8 * 40], o2[8 * 40];
        for (int i = 0; i < 64; ++i)
            c1[i] = (int16_t)(i < 6 ? rnd.Next(-600, 600) : 0);
        p.idctAdd(c1, b, 40, o1, 40);
        s.idctAdd(c1, b, 40, o2, 40);
        // Eight bytes per row are compared; the rest of each 40-byte row is never set.
        for (int y = 0; y < 8; ++y)
            ASSERT_EQ(0, memcmp(o1 + y * 40, o2 + y * 40, 8)) << "inverse DCT with prediction";
        p.idctAdd(c1, nullptr, 0, o1, 40);
        s.idctAdd(c1, nullptr, 0, o2, 40);
        for (int y = 0; y < 8; ++y)
            ASSERT_EQ(0, memcmp(o1 + y * 40, o2 + y * 40, 8)) << "inverse DCT alone";

        for (int w = 8; w <= 16; w += 8) {
            // Bit 0 of half asks for the horizontal half sample and bit 1 for the vertical, so 0
            // to 3 cover the four cases.
            for (int half = 0; half < 4; ++half) {
                uint8_t r1[16 * 16], r2[16 * 16];
                p.predict(a + off, 40, w, w, half & 1, half >> 1, r1, 16);
                s.predict(a + off, 40, w, w, half & 1, half >> 1, r2, 16);
                for (int y = 0; y < w; ++y)
                    ASSERT_EQ(0, memcmp(r1 + y * 16, r2 + y * 16, (size_t)w)) << "prediction " << w << "/" << half;
                // The half-sample average of the standard, checked on one sample.
                int x1 = half & 1, y1 = half >> 1;
                const uint8_t* q = a + off;
                // With half 0 the four terms are the same sample and the result is that sample.
                // With half 3 they are four neighbours: 10, 13, 20 and 22 give (65 + 2) >> 2 = 16.
                int want = (q[0] + q[x1] + q[y1 * 40] + q[y1 * 40 + x1] + 2) >> 2;
                if (half == 1 || half == 2)
                    want = (q[0] + q[y1 * 40 + x1] + 1) >> 1;
                EXPECT_EQ(want, r1[0]);
                // At width 8 much of r1 is never set. Copying it whole makes the two buffers equal
                // there as well, so all 256 bytes can be compared after averaging.
                memcpy(r2, r1, sizeof(r1));
                p.average(r1, b, 16, w, w);
                s.average(r2, b, 16, w, w);
                ASSERT_EQ(0, memcmp(r1, r2, sizeof(r1)));
            }
        }
    }
}

} // namespace
