#include "psymodel.h"

#include <cmath>

namespace mpaudio {
namespace detail {

namespace {

// Masking lies this far below the masker's level (between the values for noise and for tones).
const float kMaskOffsetDb = 12.0f;

double Bark(double hz) { return 13.0 * std::atan(0.00076 * hz) + 3.5 * std::atan((hz / 7500.0) * (hz / 7500.0)); }

// The spreading of masking across the basilar membrane, dz Bark above the masker.
double SpreadingDb(double dz)
{
    const double x = dz + 0.474;
    return 15.81 + 7.5 * x - 17.5 * std::sqrt(1.0 + x * x);
}

// Threshold in quiet in dB SPL.
double QuietDb(double hz)
{
    const double k = std::fmax(hz, 20.0) / 1000.0;
    return 3.64 * std::pow(k, -0.8) - 6.5 * std::exp(-0.6 * (k - 3.3) * (k - 3.3)) + 1e-3 * k * k * k * k;
}

} // namespace

void PsyModel::Init(int sampleRateHz)
{
    const double width = sampleRateHz / 64.0;
    double z[32];
    for (int sb = 0; sb < 32; sb++) {
        z[sb] = Bark((sb + 0.5) * width);
        // The quietest point of the band: noise anywhere in it is heard first there.
        double quiet = 1e9;
        for (int k = 0; k <= 8; k++)
            quiet = std::fmin(quiet, QuietDb((sb + k / 8.0) * width));
        quietDb_[sb] = (float)quiet;
    }
    for (int i = 0; i < 32; i++)
        for (int j = 0; j < 32; j++)
            spread_[i][j] = (float)std::pow(10.0, (SpreadingDb(z[j] - z[i]) - kMaskOffsetDb) / 10.0);
}

void PsyModel::Analyse(const float* subbands, int blocks, int sblimit, float* levelDb, float* smrDb) const
{
    float energy[32];
    for (int sb = 0; sb < 32; sb++) {
        float e = 0.0f;
        for (int t = 0; t < blocks; t++)
            e += subbands[32 * t + sb] * subbands[32 * t + sb];
        energy[sb] = e / (float)blocks + 1e-30f;
    }
    for (int j = 0; j < sblimit; j++) {
        float mask = 1e-30f;
        for (int i = 0; i < 32; i++)
            mask += energy[i] * spread_[i][j];
        const float maskDb = std::fmax(10.0f * std::log10(mask) + kLevelOffsetDb, quietDb_[j]);
        levelDb[j] = 10.0f * std::log10(energy[j]) + kLevelOffsetDb;
        smrDb[j] = levelDb[j] - maskDb;
    }
}

} // namespace detail
} // namespace mpaudio
