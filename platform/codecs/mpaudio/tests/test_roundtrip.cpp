#include "codectestkit.h"
#include "mpaudio/mpaudio.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using codectest::Decode;
using codectest::Encode;
using mpaudio::ChannelMode;
using mpaudio::EncoderSettings;

namespace {

struct RoundTrip {
    int layer, rate, kbps;
    ChannelMode mode;
    double rightGain;  // of the sine in the right channel
    double minSnrDb;   // per channel, through this decoder
};

} // namespace

// A 1 kHz sine at -6 dBFS through the encoder and this decoder: every layer, mode and allocation table, with
// the signal-to-noise floor of each; the level stays within 0.5 dB. Mono streams carry the mix of both
// channels.
TEST(RoundTrip, SineThroughEveryLayerModeAndTable)
{
    const RoundTrip cases[] = {
        {2, 48000, 64, ChannelMode::Stereo, 1.0, 67},      // table C
        {2, 48000, 224, ChannelMode::Stereo, 1.0, 80},     // table A
        {2, 48000, 384, ChannelMode::Stereo, 0.25, 77},
        {2, 44100, 192, ChannelMode::Stereo, 1.0, 84},     // table B
        {2, 32000, 64, ChannelMode::Stereo, 1.0, 45},      // table D: 127 steps at most below 6 kHz
        {2, 44100, 80, ChannelMode::Stereo, 1.0, 82},
        {2, 48000, 128, ChannelMode::JointStereo, 0.5, 79},
        {2, 44100, 256, ChannelMode::DualChannel, 0.1, 68},
        {2, 48000, 96, ChannelMode::Mono, 1.0, 80},
        {1, 48000, 384, ChannelMode::Stereo, 1.0, 80},
        {1, 32000, 192, ChannelMode::JointStereo, 0.5, 78},
        {1, 44100, 128, ChannelMode::Mono, 1.0, 82},
    };
    for (const RoundTrip& c : cases) {
        SCOPED_TRACE(testing::Message() << "layer " << c.layer << ", " << c.rate << " Hz, " << c.kbps
                                        << " kbit/s, mode " << (int)c.mode);
        EncoderSettings s;
        s.layer = c.layer;
        s.sampleRateHz = c.rate;
        s.bitRateKbps = c.kbps;
        s.mode = c.mode;
        const int samples = 1152 * 20;
        const std::vector<int16_t> pcm = codectest::Sine(c.rate, 1000.0, 0.5, samples, c.rightGain);
        const codectest::Decoded d = Decode(Encode(s, pcm).bytes);
        const bool mono = c.mode == ChannelMode::Mono;
        ASSERT_EQ(mono ? 1 : 2, d.channels);
        ASSERT_EQ((size_t)samples * d.channels, d.pcm.size());
        EXPECT_EQ(0u, d.counts.framesSkipped);
        EXPECT_EQ(0u, d.counts.bytesSkipped);
        // Mono: the source mixed down as the encoder does.
        std::vector<int16_t> src = pcm;
        if (mono)
            for (int i = 0; i < samples; i++)
                src[i] = (int16_t)((pcm[2 * i] + pcm[2 * i + 1]) / 2);
        const int srcChannels = mono ? 1 : 2;
        for (int ch = 0; ch < d.channels; ch++) {
            const double snr = codectest::SnrDb(src, srcChannels, d, ch, 2304, samples - 2304);
            EXPECT_GT(snr, c.minSnrDb) << "channel " << ch;
            EXPECT_NEAR(0.0, codectest::LevelDb(src, srcChannels, d, ch, 2304, samples - 2304), 0.5);
        }
    }
}

// Joint stereo sends one signal for both channels above its bound (at 128 kbit/s and 48 kHz subbands 16 to
// 26 at least, 12 to 20 kHz), each channel at its own level: two channels of tones up to 15 kHz, one about
// 10 dB under the other and partly its own, come back at their own levels.
TEST(RoundTrip, IntensityStereoKeepsEachChannelsLevel)
{
    EncoderSettings s;
    s.bitRateKbps = 128;
    s.mode = ChannelMode::JointStereo;
    const int samples = 1152 * 16;
    const std::vector<double> a = codectest::Tones(48000, 1, 40, 300.0, 15000.0, 0.02, samples);
    const std::vector<double> b = codectest::Tones(48000, 2, 40, 350.0, 14000.0, 0.02, samples);
    std::vector<int16_t> pcm(2 * (size_t)samples);
    for (int i = 0; i < samples; i++) {
        pcm[2 * i] = (int16_t)std::lrint(a[i]);
        pcm[2 * i + 1] = (int16_t)std::lrint(a[i] / 4 + b[i] / 8);
    }
    const codectest::Decoded d = Decode(Encode(s, pcm).bytes);
    ASSERT_EQ(2, d.channels);
    for (int ch = 0; ch < 2; ch++)
        EXPECT_NEAR(0.0, codectest::LevelDb(pcm, 2, d, ch, 2304, samples - 2304), 0.5) << "channel " << ch;
}

// The decoder takes its bytes in any pieces: one at a time, in odd sizes or all at once, it gives the same.
TEST(RoundTrip, AnySplitOfTheBytesDecodesAlike)
{
    EncoderSettings s;
    s.sampleRateHz = 44100;
    s.bitRateKbps = 160;
    s.crc = true;
    const codectest::Stream st = Encode(s, codectest::Noise(9, 0.2, 1152 * 6));
    const codectest::Decoded whole = Decode(st.bytes);
    EXPECT_EQ(6u, whole.counts.framesDecoded);
    for (size_t chunk : {1, 3, 417, 418, 1000}) {
        const codectest::Decoded d = Decode(st.bytes, chunk);
        EXPECT_EQ(whole.pcm, d.pcm) << "pieces of " << chunk;
        EXPECT_EQ(6u, d.counts.framesDecoded);
        EXPECT_EQ(0u, d.counts.bytesSkipped);
    }
}

// After Reset, what was buffered and the filter memory are gone: the output is a fresh decoder's.
TEST(RoundTrip, ResetStartsAfresh)
{
    EncoderSettings s;
    const codectest::Stream st = Encode(s, codectest::Sine(48000, 440.0, 0.5, 1152 * 4));
    mpaudio::Decoder dec;
    int16_t pcm[1152 * 2];
    mpaudio::FrameInfo info;
    dec.Feed(st.bytes.data(), st.bytes.size() - 100);
    ASSERT_TRUE(dec.DecodeFrame(pcm, &info));
    dec.Reset();
    dec.Feed(st.bytes.data(), st.bytes.size());
    dec.EndOfStream();
    std::vector<int16_t> out;
    while (dec.DecodeFrame(pcm, &info))
        out.insert(out.end(), pcm, pcm + 2304);
    EXPECT_EQ(Decode(st.bytes).pcm, out);
}
