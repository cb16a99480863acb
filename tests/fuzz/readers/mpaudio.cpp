// MPEG-1 audio Layer I/II streams through the codec's decoder (the decoder stand-in's core), and every frame
// header the stream holds through the header reader.
#include "fuzz.h"

#include "mpaudio/mpaudio.h"

#include <math.h>

namespace
{

// A few frames of a tone from the suite's own encoder.
FuzzBytes Encode(int layer, int rateHz, int kbps, mpaudio::ChannelMode mode, bool crc, int frames)
{
    mpaudio::Encoder enc;
    mpaudio::EncoderSettings s;
    s.layer = layer;
    s.sampleRateHz = rateHz;
    s.bitRateKbps = kbps;
    s.mode = mode;
    s.inputChannels = mode == mpaudio::ChannelMode::Mono ? 1 : 2;
    s.crc = crc;
    FuzzBytes out;
    if (enc.Init(s) != mpaudio::EncoderError::None)
        return out;
    const int n = enc.SamplesPerFrame();
    std::vector<int16_t> pcm((size_t)n * s.inputChannels);
    uint8_t frame[mpaudio::kMaxFrameBytes];
    for (int f = 0; f < frames; f++) {
        for (int i = 0; i < n; i++) {
            for (int c = 0; c < s.inputChannels; c++)
                pcm[(size_t)i * s.inputChannels + c] =
                    (int16_t)(8000 * sin((f * n + i) * (c ? 0.071 : 0.05)));
        }
        int len = enc.EncodeFrame(pcm.data(), frame, sizeof(frame));
        out.insert(out.end(), frame, frame + len);
    }
    return out;
}

void Seeds(std::vector<FuzzBytes>* out)
{
    using M = mpaudio::ChannelMode;
    out->push_back(Encode(2, 48000, 224, M::Stereo, false, 3));
    out->push_back(Encode(2, 44100, 128, M::JointStereo, true, 3));
    out->push_back(Encode(2, 32000, 64, M::Mono, true, 3));
    out->push_back(Encode(2, 48000, 192, M::DualChannel, false, 2));
    out->push_back(Encode(1, 44100, 256, M::Stereo, true, 4));
}

const FuzzToken kTokens[] = {
    FUZZ_TOKEN("\xFF\xFD"),
    FUZZ_TOKEN("\xFF\xFC"),
    FUZZ_TOKEN("\xFF\xFE"),
    FUZZ_TOKEN("\xFF\xFF"),
    FUZZ_TOKEN("\xFF\xF5"),
    FUZZ_TOKEN("\xFF\xFD\x04"),
    FUZZ_TOKEN("\xFF\xFD\xF4"),
    FUZZ_TOKEN("\xFF\xFD\x0C"),
    FUZZ_TOKEN("\xFF\xFC\x10\x00"),
    {nullptr, 0},
};

void Run(const uint8_t* data, size_t size)
{
    // Every header the bytes hold, including those that end exactly at the end of the input.
    for (size_t i = 0; i + 4 <= size; i++) {
        mpaudio::FrameInfo info;
        if (mpaudio::ParseFrameHeader(data + i, &info))
            FUZZ_CHECK(info.frameBytes > 0 && info.frameBytes <= mpaudio::kMaxFrameBytes,
                       "header at %u gives a frame of %d bytes", (unsigned)i, info.frameBytes);
    }

    // The stream in three pieces, as a filter receives it, decoded as it comes and to its end.
    mpaudio::Decoder dec;
    std::vector<int16_t> pcm(2 * mpaudio::kMaxSamplesPerFrame);
    const size_t cuts[] = {0, size / 3, size - size / 4, size};
    uint64_t frames = 0;
    for (int piece = 0; piece < 4; piece++) {
        if (piece < 3)
            dec.Feed(data + cuts[piece], cuts[piece + 1] - cuts[piece]);
        else
            dec.EndOfStream();
        mpaudio::FrameInfo info;
        while (dec.DecodeFrame(pcm.data(), &info)) {
            frames++;
            FUZZ_CHECK(info.channels == 1 || info.channels == 2, "a frame of %d channels", info.channels);
            FUZZ_CHECK(info.samplesPerChannel == 384 || info.samplesPerChannel == 1152,
                       "a frame of %d samples per channel", info.samplesPerChannel);
        }
    }
    const mpaudio::DecoderCounts& c = dec.Counts();
    FUZZ_CHECK(c.framesDecoded == frames, "%llu frames decoded, %llu counted", frames, c.framesDecoded);
    FUZZ_CHECK(c.bytesSkipped <= size, "%llu bytes skipped of %u", c.bytesSkipped, (unsigned)size);
}

const FuzzReader kReader = {
    "mpaudio", "MPEG-1 audio Layer I/II decoder and frame header reader (platform/codecs/mpaudio)",
    Seeds, kTokens, 64 * 1024, nullptr, Run, false,
};

} // namespace

FUZZ_READER(kReader);
