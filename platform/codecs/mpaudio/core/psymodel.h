// A simple signal-to-mask estimate per subband: the subband energies of the frame, spread over the Bark
// scale as simultaneous masking, against the threshold in quiet. Enough to steer the bit allocation; it
// does not look at tonality or at single spectral lines.
#pragma once

namespace mpaudio {
namespace detail {

class PsyModel {
public:
    void Init(int sampleRateHz);
    // Levels and signal-to-mask ratios in dB of subbands 0..sblimit-1 from blocks x 32 subband samples.
    void Analyse(const float* subbands, int blocks, int sblimit, float* levelDb, float* smrDb) const;

private:
    float spread_[32][32] = {};  // share of masker i's energy that masks subband j
    float quietDb_[32] = {};     // threshold in quiet on the level scale below
};

// Levels are in dB with a full-scale sine at 96 dB: a subband sine of amplitude 1 has a mean square of 1/2.
constexpr float kLevelOffsetDb = 99.03f;

} // namespace detail
} // namespace mpaudio
