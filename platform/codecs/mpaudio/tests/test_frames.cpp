/*
 * Checks header parsing, encoder settings and frame output against values worked out independently
 * of the codec. The first two tests feed single headers to ParseFrameHeader; the settings test
 * tries Init and what a refused encoder then does. The remaining tests encode real frames: one
 * parses each header back to compare its length, one runs two encoders side by side, and one
 * decodes the stream again. Every encoder must pass Init before its frames count for anything, and
 * it carries state from frame to frame, so the order of EncodeFrame calls matters.
 */
#include "codectestkit.h"
#include "mpaudio/mpaudio.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using mpaudio::ChannelMode;
using mpaudio::EncoderError;
using mpaudio::EncoderSettings;
using mpaudio::FrameInfo;

// Headers worked out by hand from the bit fields; lengths from 144 x bit rate / rate (Layers II and III) and
// 4 x (12 x bit rate / rate) (Layer I), plus the padding byte or slot.
TEST(FrameHeader, ReadsTheFieldsAndTheLength)
{
    struct Case {
        uint8_t bytes[4];
        int layer, rateHz, kbps;
        ChannelMode mode;
        int extension;
        bool crc, padding;
        int frameBytes;
    } cases[] = {
        {{0xFF, 0xFD, 0x40, 0x04}, 2, 44100, 64, ChannelMode::Stereo, 0, false, false, 208},
        {{0xFF, 0xFD, 0x42, 0x04}, 2, 44100, 64, ChannelMode::Stereo, 0, false, true, 209},
        {{0xFF, 0xFC, 0xA4, 0x44}, 2, 48000, 192, ChannelMode::JointStereo, 0, true, false, 576},
        {{0xFF, 0xFD, 0xE8, 0x64}, 2, 32000, 384, ChannelMode::JointStereo, 2, false, false, 1728},
        {{0xFF, 0xFF, 0xE4, 0xC0}, 1, 48000, 448, ChannelMode::Mono, 0, false, false, 448},
        {{0xFF, 0xFE, 0x12, 0x80}, 1, 44100, 32, ChannelMode::DualChannel, 0, true, true, 36},
        {{0xFF, 0xFB, 0x90, 0x64}, 3, 44100, 128, ChannelMode::JointStereo, 2, false, false, 417},
    };
    for (const Case& c : cases) {
        FrameInfo f;
        ASSERT_TRUE(mpaudio::ParseFrameHeader(c.bytes, &f)) << c.frameBytes;
        EXPECT_EQ(c.layer, f.layer);
        EXPECT_EQ(c.rateHz, f.sampleRateHz);
        EXPECT_EQ(c.kbps, f.bitRateKbps);
        EXPECT_EQ(c.mode, f.mode);
        EXPECT_EQ(c.extension, f.modeExtension);
        // The header bit is inverted: a last bit of 0 in the second byte, as in 0xFC, means a CRC
        // follows.
        EXPECT_EQ(c.crc, f.crc);
        EXPECT_EQ(c.padding, f.padding);
        EXPECT_EQ(c.frameBytes, f.frameBytes);
        EXPECT_EQ(c.mode == ChannelMode::Mono ? 1 : 2, f.channels);
        EXPECT_EQ(c.layer == 1 ? 384 : 1152, f.samplesPerChannel);
    }
}

TEST(FrameHeader, RefusesWhatIsNotAnMpeg1AudioHeader)
{
    // Each row spoils one field of 0xFF 0xFD 0x40 0x04, which the test above accepts, so a refusal
    // can only come from that field.
    const uint8_t cases[][4] = {
        {0xFE, 0xFD, 0x40, 0x04},  // no sync
        {0xFF, 0xED, 0x40, 0x04},  // sync cut short
        {0xFF, 0xF5, 0x40, 0x04},  // ID 0: MPEG-2 low rates
        {0xFF, 0xF9, 0x40, 0x04},  // reserved layer
        {0xFF, 0xFD, 0x00, 0x04},  // free format
        {0xFF, 0xFD, 0xF0, 0x04},  // forbidden bit-rate index
        {0xFF, 0xFD, 0x4C, 0x04},  // reserved sampling rate
    };
    for (const auto& c : cases)
        EXPECT_FALSE(mpaudio::ParseFrameHeader(c, nullptr)) << std::hex << (int)c[1] << " " << (int)c[2];
    // A null header is refused like a bad one, and the info pointer may be null as well when a
    // header is refused.
    EXPECT_FALSE(mpaudio::ParseFrameHeader(nullptr, nullptr));
}

TEST(EncoderSettings, RefusesWhatNoStreamOfItsKindCarries)
{
    // The rows show that limits depend on each other: Layer II takes 224 kbit/s in stereo but not
    // in mono, and 448 only passes in Layer I. The mode describes the stream and channels the
    // input, so mono with two input channels is valid.
    struct Case {
        int rate, kbps;
        ChannelMode mode;
        int channels, layer;
        EncoderError expected;
    } cases[] = {
        {48000, 224, ChannelMode::Stereo, 2, 2, EncoderError::None},
        {44100, 80, ChannelMode::JointStereo, 2, 2, EncoderError::None},  // the filter's 80 kbit/s
        {32000, 384, ChannelMode::DualChannel, 2, 2, EncoderError::None},
        {48000, 192, ChannelMode::Mono, 2, 2, EncoderError::None},
        {48000, 32, ChannelMode::Mono, 1, 2, EncoderError::None},
        {48000, 448, ChannelMode::Stereo, 2, 1, EncoderError::None},
        {22050, 224, ChannelMode::Stereo, 2, 2, EncoderError::SampleRate},
        {48000, 100, ChannelMode::Stereo, 2, 2, EncoderError::BitRate},
        {48000, 56, ChannelMode::Stereo, 2, 2, EncoderError::BitRate},
        {48000, 224, ChannelMode::Mono, 2, 2, EncoderError::BitRate},
        {48000, 448, ChannelMode::Stereo, 2, 2, EncoderError::BitRate},
        {48000, 224, ChannelMode::Stereo, 3, 2, EncoderError::Channels},
        {48000, 224, (ChannelMode)4, 2, 2, EncoderError::Channels},
        {48000, 224, ChannelMode::Stereo, 2, 3, EncoderError::Layer},
    };
    for (const Case& c : cases) {
        EncoderSettings s;
        s.sampleRateHz = c.rate;
        s.bitRateKbps = c.kbps;
        s.mode = c.mode;
        s.inputChannels = c.channels;
        s.layer = c.layer;
        mpaudio::Encoder enc;
        EXPECT_EQ(c.expected, enc.Init(s)) << c.rate << " " << c.kbps << " layer " << c.layer;
        EXPECT_EQ(c.expected == EncoderError::None, enc.Ready());
        if (c.expected != EncoderError::None) {
            // Room for two channels of 1152 samples. The three-channel row would need more, so a
            // refused encoder has to return before it reads the input.
            int16_t pcm[1152 * 2] = {};
            uint8_t out[mpaudio::kMaxFrameBytes];
            EXPECT_EQ(0, enc.EncodeFrame(pcm, out, sizeof(out)));
            EXPECT_NE(std::string(""), mpaudio::EncoderErrorText(c.expected));
        }
    }
}

// At 44.1 kHz a frame is not a whole number of bytes (slots in Layer I); the padding makes the stream exactly
// as long as its bit rate says after every frame: floor(n x 1152 x bit rate / 8 / 44100) bytes after n.
TEST(EncoderFrames, PaddingKeepsTheExactBitRateAt44100)
{
    // Over 147 frames the padding pattern comes round to a whole number of slots at each of these
    // rates. Layer II at 64 kbit/s reaches exactly 30720 bytes: 147 frames of 208 plus 144 padding
    // bytes.
    struct Case {
        int layer, kbps;
    } cases[] = {{2, 64}, {2, 80}, {2, 96}, {2, 112}, {2, 128}, {2, 160}, {2, 192}, {2, 224}, {2, 256},
                 {2, 320}, {2, 384}, {1, 32}, {1, 448}};
    for (const Case& c : cases) {
        EncoderSettings s;
        s.sampleRateHz = 44100;
        s.bitRateKbps = c.kbps;
        s.layer = c.layer;
        mpaudio::Encoder enc;
        ASSERT_EQ(EncoderError::None, enc.Init(s));
        const int perFrame = enc.SamplesPerFrame();
        const std::vector<int16_t> pcm(2 * (size_t)perFrame, 0);
        uint8_t out[mpaudio::kMaxFrameBytes];
        int64_t total = 0;
        int padded = 0;
        for (int n = 1; n <= 147; n++) {
            const int len = enc.EncodeFrame(pcm.data(), out, sizeof(out));
            FrameInfo f;
            ASSERT_TRUE(mpaudio::ParseFrameHeader(out, &f));
            ASSERT_EQ(len, f.frameBytes) << "frame " << n;
            padded += f.padding ? 1 : 0;
            total += len;
            // The cast comes first because the product outgrows 32 bits: 147 x 1152 x 384 x 1000
            // is about 65 billion.
            const int64_t exact = (int64_t)n * perFrame * c.kbps * 1000 / 8 / 44100;
            const int64_t slot = c.layer == 1 ? 4 : 1;
            ASSERT_EQ(exact / slot, total / slot) << "layer " << c.layer << " " << c.kbps << " after " << n;
        }
        EXPECT_GT(padded, 0) << c.kbps;
    }
}

// A buffer too small takes nothing: the frame that follows is the one a fresh encoder writes.
TEST(EncoderFrames, TooSmallABufferTakesNothing)
{
    EncoderSettings s;
    s.sampleRateHz = 44100;
    s.bitRateKbps = 128;
    const std::vector<int16_t> pcm = codectest::Sine(44100, 1000.0, 0.5, 1152 * 3);
    mpaudio::Encoder a, b;
    ASSERT_EQ(EncoderError::None, a.Init(s));
    ASSERT_EQ(EncoderError::None, b.Init(s));
    uint8_t fa[mpaudio::kMaxFrameBytes], fb[mpaudio::kMaxFrameBytes];
    for (int n = 0; n < 3; n++) {
        const int16_t* in = pcm.data() + 2 * 1152 * n;
        // Only encoder a gets the two refused calls. Had either one advanced its filter memory or
        // its padding count, the next frame would differ from b's in content or length.
        EXPECT_EQ(0, a.EncodeFrame(in, fa, 100));
        EXPECT_EQ(0, a.EncodeFrame(in, nullptr, sizeof(fa)));
        const int la = a.EncodeFrame(in, fa, sizeof(fa));
        const int lb = b.EncodeFrame(in, fb, sizeof(fb));
        // Equal lengths must hold before the comparison below, which reads la bytes from both
        // buffers.
        ASSERT_EQ(lb, la);
        EXPECT_EQ(0, memcmp(fa, fb, (size_t)la)) << "frame " << n;
    }
}

// Silence transmits no subband: everything after the header is zero, and it decodes to zeros.
TEST(EncoderFrames, SilenceSendsNoSubband)
{
    EncoderSettings s;
    s.bitRateKbps = 384;
    const codectest::Stream st = codectest::Encode(s, std::vector<int16_t>(1152 * 2 * 4, 0));
    ASSERT_EQ(4u, st.frameStarts.size());
    ASSERT_EQ(4u * 1152, st.bytes.size());  // 144 x 384 / 48 bytes a frame
    for (size_t i = 0; i < st.bytes.size(); i++) {
        // The remainder finds the place within a frame only because each frame is exactly 1152
        // bytes at this rate; the first 4 are the header.
        if (i % 1152 >= 4) {
            ASSERT_EQ(0, st.bytes[i]) << "byte " << i;
        }
    }
    const codectest::Decoded d = codectest::Decode(st.bytes);
    // A frame with no subbands still counts as decoded and still yields its full 1152 samples per
    // channel.
    EXPECT_EQ(4u, d.counts.framesDecoded);
    EXPECT_EQ(std::vector<int16_t>(1152 * 2 * 4, 0), d.pcm);
}
