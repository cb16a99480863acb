// Signals, whole-stream encoding and decoding, and the measures the codec tests share.
#pragma once

#include "mpaudio/mpaudio.h"

#include <cstdint>
#include <vector>

namespace codectest {

// Encoder and decoder together delay the signal by this many samples (two 512-tap windows on 32-sample blocks).
constexpr int kCodecDelay = 481;

struct Stream {
    std::vector<uint8_t> bytes;
    std::vector<size_t> frameStarts;  // offset of every frame
};

// Interleaved stereo: a sine of the given amplitude (1.0 = full scale) in both channels, the right one at
// rightGain of the left.
std::vector<int16_t> Sine(int rate, double hz, double amplitude, int samples, double rightGain = 1.0);
// One channel of `count` sines spread evenly on a log scale between lowHz and highHz, each of the given
// amplitude, with phases from a fixed seed: noise-like, but inside a known band.
std::vector<double> Tones(int rate, unsigned seed, int count, double lowHz, double highHz, double amplitude,
                          int samples);
// Interleaved stereo noise from a fixed seed, amplitude 1.0 = full scale.
std::vector<int16_t> Noise(unsigned seed, double amplitude, int samples);

// Encodes every whole frame of the interleaved PCM (stereo unless the settings say mono input).
Stream Encode(const mpaudio::EncoderSettings& settings, const std::vector<int16_t>& pcm);

struct Decoded {
    int channels = 0;
    std::vector<int16_t> pcm;  // interleaved
    mpaudio::DecoderCounts counts;
};
// Feeds the bytes in pieces of `chunk` bytes, decodes everything, then ends the stream.
Decoded Decode(const std::vector<uint8_t>& bytes, size_t chunk = 1 << 20);

// Signal-to-noise ratio in dB of channel ch of the decoded output against the source, after the codec delay,
// over source samples [first, last).
double SnrDb(const std::vector<int16_t>& src, int srcChannels, const Decoded& dec, int ch, int first, int last);
// Level of the decoded channel against the source in dB over the same span.
double LevelDb(const std::vector<int16_t>& src, int srcChannels, const Decoded& dec, int ch, int first, int last);

} // namespace codectest
