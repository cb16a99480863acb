// The fixed tables of MPEG-1 audio Layers I and II.
#pragma once

#include <cstdint>

namespace mpaudio {
namespace detail {

constexpr int kSubbands = 32;
constexpr int kMaxChannels = 2;

// Bit rates in kbit/s by layer (row 0 = Layer I, 1 = Layer II, 2 = Layer III) and bitrate_index.
extern const int kBitRateKbps[3][16];
// Sampling rates by sampling_frequency code (3 is reserved).
extern const int kSampleRateHz[3];

// Scale factors: 2 x 2^(-i/3) for i = 0..62 (63 is not a scale factor).
constexpr int kScaleFactorCount = 63;
extern const float kScaleFactor[kScaleFactorCount];

// A quantisation class: the number of steps, and how the samples are coded. A grouped class codes three
// consecutive samples as one codeword of codeBits bits; the others code each sample in codeBits bits.
struct QuantClass {
    int levels;
    int codeBits;
    bool grouped;
    float snrDb;  // signal-to-noise ratio of a full-range signal quantised in this class
};
constexpr int kQuantClassCount = 18;
extern const QuantClass kQuantClass[kQuantClassCount];

// One row of an allocation table: the class coded by each allocation value (-1 = not transmitted).
struct AllocRow {
    int nbal;             // bits of the allocation value
    int8_t classOf[16];
};

// The Layer II allocation tables (by sampling rate and bit rate per channel) and the Layer I allocation.
struct AllocTable {
    int sblimit;
    const AllocRow* row[kSubbands];
};
const AllocTable& Layer2Table(int sampleRateHz, int bitRatePerChannelKbps);
const AllocTable& Layer1Table();

// Bit and sample counts of a frame.
int FrameBytes(int layer, int bitRateKbps, int sampleRateHz, bool padding);
// Bytes of a frame without padding, and the fraction that the padding bit makes up over time: a frame is
// padded whenever the running remainder, increased by paddingRemainder, reaches paddingModulus.
void FramePadding(int layer, int bitRateKbps, int sampleRateHz, int* paddingRemainder, int* paddingModulus);

// The first subband that joint stereo codes as intensity stereo, from mode_extension.
inline int IntensityBound(int modeExtension) { return 4 * (modeExtension + 1); }

} // namespace detail
} // namespace mpaudio
