// "MPEG Audio Decoder" from the prefix's registration: the filter battery, the types it takes and offers, and
// MPEG audio pushed by a test source in pieces that do not follow the frames, into a recording sink: the PCM
// holds the tone that was encoded, each frame carries the time its rule gives it, and damaged stretches are
// skipped.
#include <initguid.h>

#include "mpgadecuids.h"
#include "outsidekit.h"

#include "mpaudio/mpaudio.h"

#include <gtest/gtest.h>
#include <mmreg.h>

#include <vector>

using namespace outsidetest;

namespace
{

DsMediaType MpegAudioType(const GUID& subtype, int channels, int rate)
{
    DsMediaType mt;
    mt.SetType(MEDIATYPE_Audio);
    mt.SetSubtype(subtype);
    mt.SetFormatType(FORMAT_WaveFormatEx);
    MPEG1WAVEFORMAT* wf = reinterpret_cast<MPEG1WAVEFORMAT*>(mt.AllocFormatBuffer(sizeof(MPEG1WAVEFORMAT)));
    wf->wfx.wFormatTag = WAVE_FORMAT_MPEG;
    wf->wfx.nChannels = (WORD)channels;
    wf->wfx.nSamplesPerSec = (DWORD)rate;
    wf->wfx.cbSize = sizeof(MPEG1WAVEFORMAT) - sizeof(WAVEFORMATEX);
    wf->fwHeadLayer = ACM_MPEG_LAYER2;
    return mt;
}

// An MPEG-1 Layer II stream of a sine (left) and half of it (right), made by the suite's encoder.
std::vector<BYTE> EncodeTone(int frames, double hz, int rate, int bitRate, mpaudio::ChannelMode mode)
{
    mpaudio::Encoder enc;
    mpaudio::EncoderSettings s;
    s.sampleRateHz = rate;
    s.bitRateKbps = bitRate;
    s.mode = mode;
    EXPECT_EQ(mpaudio::EncoderError::None, enc.Init(s));
    std::vector<BYTE> out;
    std::vector<int16_t> pcm(2 * 1152);
    uint8_t frame[mpaudio::kMaxFrameBytes];
    for (int f = 0; f < frames; f++) {
        ToneFrame(f * 1152, 1152, hz, rate, 12000, pcm.data());
        const int n = enc.EncodeFrame(pcm.data(), frame, sizeof(frame));
        out.insert(out.end(), frame, frame + n);
    }
    return out;
}

class AudioDec : public ::testing::Test
{
  protected:
    void SetUp() override { MakeFilter(CLSID_CMpegAudioCodec, &filter_); }

    // Pushes the stream in pieces of the given size (each with the time stamp given for it, if any) through
    // the decoder into a recording sink, to the end of the stream.
    void Run(const std::vector<BYTE>& stream, int piece, const DsMediaType& type,
             const std::vector<REFERENCE_TIME>& pieceTimes, SinkRecord* record, DsMediaType* outType)
    {
        SourcePinSpec spec;
        spec.name = L"Output";
        spec.type = type;
        spec.buffers = 8;
        for (size_t at = 0, k = 0; at < stream.size(); at += piece, k++) {
            TimedSample s = {stream.data() + at, (int)std::min<size_t>(piece, stream.size() - at), (int64_t)k};
            if (k < pieceTimes.size() && pieceTimes[k] >= 0) {
                s.start = pieceTimes[k];
                s.stop = s.start + 1;
            }
            spec.samples.push_back(s);
        }
        RunThroughFilter(filter_.Get(), L"XForm In", L"XForm Out", spec, record, outType);
    }

    ComScope com_{COINIT_MULTITHREADED};
    ComPtr<IBaseFilter> filter_;
};

TEST_F(AudioDec, Battery)
{
    ExpectRegistered(CLSID_CMpegAudioCodec, "MPEG Audio Decoder", "mpgadec.ax");
    ExpectInterfacesAndPins(filter_.Get(), CLSID_CMpegAudioCodec,
                            {{L"XForm In", PINDIR_INPUT}, {L"XForm Out", PINDIR_OUTPUT}});
    ExpectStateChanges(filter_.Get());
}

TEST_F(AudioDec, InputTypes)
{
    ComPtr<IPin> in;
    *in.Out() = FindFilterPin(filter_.Get(), L"XForm In");
    struct TypeCase {
        const char* what;
        DsMediaType mt;
        bool taken;
    };
    std::vector<TypeCase> cases;
    cases.push_back({"MPEG audio payload", MpegAudioType(MEDIASUBTYPE_MPEG1AudioPayload, 2, 48000), true});
    cases.push_back({"MPEG-1 payload, mono 32 kHz", MpegAudioType(MEDIASUBTYPE_MPEG1Payload, 1, 32000), true});
    cases.push_back({"44.1 kHz", MpegAudioType(MEDIASUBTYPE_MPEG1AudioPayload, 2, 44100), true});
    cases.push_back({"22.05 kHz (MPEG-2 half rate)", MpegAudioType(MEDIASUBTYPE_MPEG1AudioPayload, 2, 22050), false});
    cases.push_back({"no channels", MpegAudioType(MEDIASUBTYPE_MPEG1AudioPayload, 0, 48000), false});
    cases.push_back({"six channels", MpegAudioType(MEDIASUBTYPE_MPEG1AudioPayload, 6, 48000), false});
    DsMediaType pcm = MpegAudioType(MEDIASUBTYPE_PCM, 2, 48000);
    cases.push_back({"PCM", pcm, false});
    DsMediaType shortBlock = MpegAudioType(MEDIASUBTYPE_MPEG1AudioPayload, 2, 48000);
    shortBlock.cbFormat = 12;
    cases.push_back({"short format block", shortBlock, false});
    DsMediaType video = MpegAudioType(MEDIASUBTYPE_MPEG1AudioPayload, 2, 48000);
    video.SetType(MEDIATYPE_Video);
    cases.push_back({"video", video, false});
    for (const TypeCase& c : cases)
        EXPECT_EQ(c.taken ? S_OK : S_FALSE, in->QueryAccept(&c.mt)) << c.what;
}

TEST_F(AudioDec, ThePcmHoldsTheEncodedTone)
{
    const int kFrames = 60;
    std::vector<BYTE> stream = EncodeTone(kFrames, 1000, 48000, 224, mpaudio::ChannelMode::Stereo);
    SinkRecord r;
    DsMediaType out;
    Run(stream, 1000, MpegAudioType(MEDIASUBTYPE_MPEG1AudioPayload, 2, 48000), {}, &r, &out);
    // 16-bit stereo PCM at the stream's rate, one sample per frame.
    const WAVEFORMATEX* wf = reinterpret_cast<const WAVEFORMATEX*>(out.pbFormat);
    EXPECT_TRUE(IsEqualGUID(MEDIASUBTYPE_PCM, out.subtype));
    EXPECT_EQ(WAVE_FORMAT_PCM, wf->wFormatTag);
    EXPECT_EQ(2, wf->nChannels);
    EXPECT_EQ(48000u, wf->nSamplesPerSec);
    EXPECT_EQ(16, wf->wBitsPerSample);
    EXPECT_EQ(4, wf->nBlockAlign);
    EXPECT_EQ(192000u, wf->nAvgBytesPerSec);
    ASSERT_EQ((size_t)kFrames, r.samples.size());
    ASSERT_EQ((size_t)kFrames * 1152 * 4, r.bytes.size());
    EXPECT_EQ(1, r.endOfStreams);
    // Untimed input gives untimed output.
    EXPECT_FALSE(r.samples[0].timed);
    EXPECT_TRUE(r.samples[0].discontinuity);
    const int16_t* pcm = reinterpret_cast<const int16_t*>(r.bytes.data());
    ToneFit left = FitTone(pcm, 2, 0, 4 * 1152, (kFrames - 1) * 1152, 1000, 48000);
    EXPECT_NEAR(12000, left.amplitude, 12000 * 0.06);
    EXPECT_GT(left.snrDb, 50.0);
    ToneFit right = FitTone(pcm, 2, 1, 4 * 1152, (kFrames - 1) * 1152, 1000, 48000);
    EXPECT_NEAR(6000, right.amplitude, 6000 * 0.06);
}

TEST_F(AudioDec, AFramesTimeIsThatOfThePieceItBeginsIn)
{
    // 224 kbit/s at 48 kHz: 672-byte frames in 500-byte pieces, so some pieces hold no frame start; piece k
    // carries the time 5,000,000 x k + 7 (not the frames' own spacing, so it shows which frame took it).
    // Frames beginning in a piece whose first frame already took its time, and frames after a piece without
    // a frame start of its own, count on by 1152 samples (240,000 units).
    const int kFrames = 30;
    std::vector<BYTE> stream = EncodeTone(kFrames, 440, 48000, 224, mpaudio::ChannelMode::Stereo);
    ASSERT_EQ((size_t)kFrames * 672, stream.size());
    std::vector<REFERENCE_TIME> times;
    for (int k = 0; k * 500 < (int)stream.size(); k++)
        times.push_back(k == 3 ? -1 : 5000000LL * k + 7); // piece 3 has no time
    SinkRecord r;
    DsMediaType out;
    Run(stream, 500, MpegAudioType(MEDIASUBTYPE_MPEG1AudioPayload, 2, 48000), times, &r, &out);
    ASSERT_EQ((size_t)kFrames, r.samples.size());
    REFERENCE_TIME expected = 0;
    int lastPiece = -1;
    for (int j = 0; j < kFrames; j++) {
        const int piece = j * 672 / 500;
        if (piece != lastPiece && times[piece] >= 0)
            expected = times[piece];
        lastPiece = piece;
        ASSERT_TRUE(r.samples[j].timed) << j;
        EXPECT_EQ(expected, r.samples[j].start) << "frame " << j;
        EXPECT_EQ(expected + 240000, r.samples[j].stop) << "frame " << j;
        expected += 240000;
    }
}

TEST_F(AudioDec, DamageIsSkippedAndTheRestDecodes)
{
    // 30 frames; frame 10 is overwritten with junk and 333 bytes of junk come before frame 20.
    const int kFrames = 30;
    std::vector<BYTE> stream = EncodeTone(kFrames, 1000, 44100, 192, mpaudio::ChannelMode::Stereo);
    std::vector<size_t> starts;
    for (size_t at = 0; at + 4 <= stream.size();) {
        mpaudio::FrameInfo info;
        ASSERT_TRUE(mpaudio::ParseFrameHeader(stream.data() + at, &info));
        starts.push_back(at);
        at += (size_t)info.frameBytes;
    }
    ASSERT_EQ((size_t)kFrames, starts.size());
    for (size_t i = starts[10]; i < starts[11]; i++)
        stream[i] = (BYTE)(i * 37 + 11);
    stream.insert(stream.begin() + (long)starts[20], 333, (BYTE)0x5A);
    SinkRecord r;
    DsMediaType out;
    Run(stream, 777, MpegAudioType(MEDIASUBTYPE_MPEG1AudioPayload, 2, 44100), {}, &r, &out);
    ASSERT_EQ((size_t)kFrames - 1, r.samples.size());
    EXPECT_EQ((size_t)(kFrames - 1) * 1152 * 4, r.bytes.size());
    EXPECT_EQ(1, r.endOfStreams);
}

TEST_F(AudioDec, AMonoStreamFillsBothChannelsOfAStereoOutput)
{
    const int kFrames = 20;
    std::vector<BYTE> stream = EncodeTone(kFrames, 1000, 32000, 96, mpaudio::ChannelMode::Mono);
    SinkRecord r;
    DsMediaType out;
    Run(stream, 4096, MpegAudioType(MEDIASUBTYPE_MPEG1Payload, 2, 32000), {}, &r, &out);
    ASSERT_EQ((size_t)kFrames * 1152 * 4, r.bytes.size());
    const int16_t* pcm = reinterpret_cast<const int16_t*>(r.bytes.data());
    int differ = 0;
    for (int i = 0; i < kFrames * 1152; i++)
        differ += pcm[2 * i] != pcm[2 * i + 1];
    EXPECT_EQ(0, differ);
    // The encoder mixed left (12000) and right (6000) down to 9000.
    ToneFit fit = FitTone(pcm, 2, 0, 4 * 1152, (kFrames - 1) * 1152, 1000, 32000);
    EXPECT_NEAR(9000, fit.amplitude, 9000 * 0.06);
}

} // namespace
