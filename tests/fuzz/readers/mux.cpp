// The multiplexer's loops over damaged elementary streams, as a recording feeds them: muxaudio runs a sound
// video stream with the mutated audio (and first walks the audio-frame reader over the bytes); muxvideo runs
// the mutated video with sound audio. Every input sample is a piece of its own, so a read past any sample's
// end faults.
#include "fuzz.h"

#include "muxfeed.h"
#include "pesjoin/audioframe.h"
#include "pesjoin/muxloops.h"

#include "mpaudio/mpaudio.h"
#include "mpvenc/mpvenc.h"

#include <math.h>
#include <string.h>

namespace
{

FuzzBytes Video(bool mpeg1, int width, int height, int frames)
{
    MpvEncoderConfig c;
    MpvDefaultConfig(&c);
    c.mpeg1 = mpeg1;
    c.width = width;
    c.height = height;
    c.aspectRatio = mpeg1 ? 1 : 2;
    c.frameRateCode = 3;
    c.bitRate = 1000000;
    c.vbvBufferSize = 40;
    c.gopSize = 3;
    c.anchorDistance = 1;
    c.profileLevel = 0x48;
    c.displayExtension = !mpeg1;
    c.displayWidth = width;
    c.displayHeight = height;
    MpvEncoder enc;
    std::vector<uint8_t> es;
    if (enc.Open(c) != MPV_OK)
        return FuzzBytes();
    std::vector<uint8_t> y((size_t)width * height), cb((size_t)width * height / 4, 128), cr(cb);
    for (int f = 0; f < frames; f++) {
        for (size_t i = 0; i < y.size(); i++)
            y[i] = (uint8_t)(i * 5 + f * 9 + i / width);
        MpvPlanes p = {y.data(), cb.data(), cr.data(), width, width / 2};
        enc.EncodePicture(p, &es);
    }
    enc.Flush(&es);
    return FuzzBytes(es.begin(), es.end());
}

FuzzBytes Audio(int rateHz, int kbps, int frames)
{
    mpaudio::Encoder enc;
    mpaudio::EncoderSettings s;
    s.sampleRateHz = rateHz;
    s.bitRateKbps = kbps;
    FuzzBytes out;
    if (enc.Init(s) != mpaudio::EncoderError::None)
        return out;
    std::vector<int16_t> pcm(2 * 1152);
    uint8_t frame[mpaudio::kMaxFrameBytes];
    for (int f = 0; f < frames; f++) {
        for (int i = 0; i < 1152; i++)
            pcm[2 * i] = pcm[2 * i + 1] = (int16_t)(6000 * sin((f * 1152 + i) * 0.03));
        int n = enc.EncodeFrame(pcm.data(), frame, sizeof(frame));
        out.insert(out.end(), frame, frame + n);
    }
    return out;
}

// The partners the mutated stream is multiplexed with: a quarter of a second of each.
FuzzBytes g_video;
FuzzBytes g_audio;

bool SetUp()
{
    g_video = Video(false, 64, 32, 6);
    g_audio = Audio(44100, 128, 10);
    return !g_video.empty() && !g_audio.empty();
}

// Samples in arrival order, each copied into a piece of its own.
std::vector<FeedSample> Pieces(const std::vector<FeedSample>& samples)
{
    std::vector<FeedSample> out;
    for (const FeedSample& s : samples)
        out.push_back(FeedSample{FuzzPiece(s.data, (size_t)s.len), s.len, s.arrival});
    return out;
}

std::vector<FeedSample> VideoSamples(const uint8_t* data, size_t size)
{
    VIDEOTIMING t = {};
    const int64_t period = ReadVideoTiming(data, (int)size, &t) ? t.framePeriod : 3600;
    return Pieces(SplitVideo(data, size, period > 0 ? period : 3600, 3, (unsigned)size));
}

std::vector<FeedSample> AudioSamples(const uint8_t* data, size_t size)
{
    std::vector<FeedSample> s = SplitAudio(data, size, 1);
    if (s.empty()) {
        // No usable first header: the bytes come as they would from a damaged encoder, in runs of a frame's size.
        for (size_t at = 0, k = 1; at < size; at += 417, k++)
            s.push_back(FeedSample{data + at, (int)(size - at < 417 ? size - at : 417), (int64_t)k * 2351});
    }
    return Pieces(s);
}

void Multiplex(const std::vector<FeedSample>& video, const std::vector<FeedSample>& audio)
{
    MuxFeeder::Options o;
    o.bufferCount = 400;
    MuxFeeder f(o);
    for (const FeedSample& s : video)
        f.AddVideo(s);
    for (const FeedSample& s : audio)
        f.AddAudio(s);
    f.Run();
    FUZZ_CHECK(f.BuffersInFlight() == 0 && f.SamplesNotReleased() == 0 && f.BadReleases() == 0,
               "after the run %d pack buffers and %d samples are still out, %d released twice", f.BuffersInFlight(),
               f.SamplesNotReleased(), f.BadReleases());
    const std::vector<BYTE>& out = f.Output();
    // Every delivery is a whole pack, or the program end code alone.
    for (const FeedPack& p : f.Packs()) {
        const BYTE* b = out.data() + p.offset;
        const bool start = p.length >= 4 && b[0] == 0 && b[1] == 0 && b[2] == 1;
        FUZZ_CHECK(start && ((b[3] == 0xBA && p.length <= 2324) || (b[3] == 0xB9 && p.length == 4)),
                   "a delivered pack of %d bytes at %u does not begin with a pack header", p.length,
                   (unsigned)p.offset);
    }
}

void AudioSeeds(std::vector<FuzzBytes>* out)
{
    out->push_back(Audio(44100, 128, 10));
    out->push_back(Audio(48000, 224, 8));
    out->push_back(Audio(32000, 64, 6));
}

void VideoSeeds(std::vector<FuzzBytes>* out)
{
    out->push_back(Video(false, 64, 32, 6));  // MPEG-2: 2048-byte packs
    out->push_back(Video(false, 480, 32, 3)); // MPEG-2 480 wide: 2324-byte packs
    out->push_back(Video(true, 48, 32, 5));   // MPEG-1: sectors
}

const FuzzToken kAudioTokens[] = {
    FUZZ_TOKEN("\xFF\xFD"), FUZZ_TOKEN("\xFF\xFC"), FUZZ_TOKEN("\xFF\xFD\x94\x00"), FUZZ_TOKEN("\xFF\xFD\xF4"),
    FUZZ_TOKEN("\xFF\xFD\x0C"), FUZZ_TOKEN("\xFF\xFD\x00\x00"), {nullptr, 0},
};

const FuzzToken kVideoTokens[] = {
    FUZZ_TOKEN("\x00\x00\x01\xB3"), FUZZ_TOKEN("\x00\x00\x01\xB5"), FUZZ_TOKEN("\x00\x00\x01\xB8"),
    FUZZ_TOKEN("\x00\x00\x01\x00"), FUZZ_TOKEN("\x00\x00\x01\xB7"), FUZZ_TOKEN("\x00\x00\x01\xB3\x1E\x00\x20"),
    FUZZ_TOKEN("\x00\x00\x01\xB5\x14"), FUZZ_TOKEN("\x00\x00\x01"), {nullptr, 0},
};

void RunAudio(const uint8_t* data, size_t size)
{
    // The frame reader over the bytes as one sample.
    AudioFrameReader r;
    r.Open(data, (int)size);
    for (;;) {
        const int before = r.Left();
        const int n = r.Next();
        FUZZ_CHECK(r.Left() >= 0 && r.Left() <= before, "the reader's cursor left the sample");
        if (n == 0 || r.Left() <= 0)
            break;
        const int take = n < 0 ? -n : n;
        r.Consume(take < r.Left() ? take : r.Left());
        FUZZ_CHECK(r.Left() < before, "the reader does not move on (%d bytes left)", r.Left());
        if (r.Left() >= before)
            break;
    }
    AUDIOHEADERINFO info;
    AudioHeaderParse(data, (int)size, &info);
    Multiplex(VideoSamples(g_video.data(), g_video.size()), AudioSamples(data, size));
}

void RunVideo(const uint8_t* data, size_t size)
{
    for (size_t i = 0; i + 4 <= size; i++) {
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1 && data[i + 3] == 0xB3) {
            VIDEOTIMING t;
            ReadVideoTiming(data + i, (int)(size - i), &t);
            IsMpeg2Sequence(data + i, (int)(size - i));
        }
    }
    Multiplex(VideoSamples(data, size), AudioSamples(g_audio.data(), g_audio.size()));
}

const FuzzReader kAudioReader = {
    "muxaudio", "the multiplexer's audio-frame reader and loops over damaged audio (filters/pesjoin)", AudioSeeds,
    kAudioTokens, 64 * 1024, SetUp, RunAudio, false,
};
const FuzzReader kVideoReader = {
    "muxvideo", "the multiplexer's loops over damaged video (filters/pesjoin)", VideoSeeds, kVideoTokens,
    128 * 1024, SetUp, RunVideo, false,
};

} // namespace

FUZZ_READER(kAudioReader);
FUZZ_READER(kVideoReader);
