#include "filterbank.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace mpaudio::detail;

namespace {

const double kPi = 3.14159265358979323846;

std::vector<float> TestVector(unsigned seed)
{
    std::vector<float> v(32);
    uint32_t x = seed;
    for (float& f : v) {
        x = x * 1664525u + 1013904223u;
        f = (float)((double)(x >> 8) / 16777216.0 - 0.5);
    }
    return v;
}

// Runs a signal through analysis and synthesis; returns the output and, when asked, the subband samples.
std::vector<float> Cascade(const std::vector<float>& in, std::vector<float>* subbands = nullptr)
{
    AnalysisFilter analysis;
    SynthesisFilter synthesis;
    std::vector<float> out(in.size());
    const int blocksPerRun = AnalysisFilter::kMaxBlocks;
    std::vector<float> sub(blocksPerRun * 32);
    for (size_t at = 0; at + 32 * blocksPerRun <= in.size(); at += 32 * blocksPerRun) {
        analysis.Run(in.data() + at, blocksPerRun, sub.data());
        if (subbands)
            subbands->insert(subbands->end(), sub.begin(), sub.end());
        for (int t = 0; t < blocksPerRun; t++)
            synthesis.Run(sub.data() + 32 * t, out.data() + at + 32 * t);
    }
    return out;
}

double SnrDb(const std::vector<float>& in, const std::vector<float>& out, int delay)
{
    double sig = 0.0, err = 0.0;
    for (size_t i = 2048; i + delay < out.size() - 2048; i++) {
        sig += (double)in[i] * in[i];
        err += ((double)out[i + delay] - in[i]) * ((double)out[i + delay] - in[i]);
    }
    return 10.0 * std::log10(sig / err);
}

} // namespace

// The fast transforms against their definitions, on an impulse at either end and on mixed values.
TEST(Dct32, FastTransformsMatchTheirCosineSums)
{
    std::vector<std::vector<float>> inputs = {std::vector<float>(32, 0.0f), std::vector<float>(32, 0.0f),
                                              TestVector(1), TestVector(2)};
    inputs[0][0] = 1.0f;
    inputs[1][31] = 1.0f;
    for (const std::vector<float>& x : inputs) {
        float forward[32], transposed[32];
        Dct2x32(x.data(), forward);
        Dct3x32(x.data(), transposed);
        for (int k = 0; k < 32; k++) {
            double sum2 = 0.0, sum3 = 0.0;
            for (int n = 0; n < 32; n++) {
                sum2 += x[n] * std::cos(kPi * k * (2 * n + 1) / 64.0);
                sum3 += x[n] * std::cos(kPi * n * (2 * k + 1) / 64.0);
            }
            EXPECT_NEAR(sum2, forward[k], 2e-5) << "DCT-II, k = " << k;
            EXPECT_NEAR(sum3, transposed[k], 2e-5) << "DCT-III, n = " << k;
        }
    }
}

// Noise through both filterbanks comes back 481 samples later, to about the precision of the window; one
// sample off, it does not.
TEST(Filterbank, AnalysisThenSynthesisGivesTheInputBack481SamplesLater)
{
    std::vector<float> in(32 * 36 * 40);
    uint32_t x = 7;
    for (float& v : in) {
        x = x * 1664525u + 1013904223u;
        v = (float)((double)(x >> 8) / 16777216.0 - 0.5);
    }
    const std::vector<float> out = Cascade(in);
    EXPECT_GT(SnrDb(in, out, 481), 80.0);
    EXPECT_LT(SnrDb(in, out, 480), 10.0);
    EXPECT_LT(SnrDb(in, out, 482), 10.0);
}

// A sine in the middle of a subband lands in that subband alone, at the sine's own amplitude (rms / sqrt 2).
TEST(Filterbank, ASineInTheMiddleOfASubbandStaysInIt)
{
    for (int band : {0, 1, 5, 17, 31}) {
        std::vector<float> in(32 * 36 * 8);
        for (size_t i = 0; i < in.size(); i++)
            in[i] = (float)(0.5 * std::sin(2.0 * kPi * (band + 0.5) / 64.0 * (double)i));
        std::vector<float> sub;
        Cascade(in, &sub);
        double energy[32] = {}, total = 0.0;
        const size_t blocks = sub.size() / 32;
        for (size_t t = 36; t < blocks; t++)
            for (int sb = 0; sb < 32; sb++) {
                energy[sb] += (double)sub[32 * t + sb] * sub[32 * t + sb];
                total += (double)sub[32 * t + sb] * sub[32 * t + sb];
            }
        EXPECT_GT(energy[band] / total, 0.9999) << "subband " << band;
        EXPECT_NEAR(std::sqrt(energy[band] / (double)(blocks - 36)), 0.5 / std::sqrt(2.0), 0.005)
            << "subband " << band;
    }
}
