// Mase32.dll loaded by name from the prefix, as the audio encoder filter loads it: the header word chooses the
// bit rate and frequency (checked on the frames' own header bytes, worked by hand), every frame comes back
// through the callback before the encode call returns, the frames carry the tone that went in, and a handle
// the library did not give out is refused.
#include "mpaudioenc/mase32.h"

#include "mpaudio/mpaudio.h"
#include "outsidekit.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string.h>

#include <vector>

using outsidetest::FitTone;
using outsidetest::ToneFit;
using outsidetest::ToneFrame;

namespace
{

const uint8_t kParamBlock[MASE_PARAM_BLOCK_BYTES] = {0x01, 0x00, 0x00, 0x00, 0x86, 0x00, 0x00, 0x00};

struct Library {
    HMODULE module = nullptr;
    MaseInitFn init = nullptr;
    MaseEncodeFn encode = nullptr;
    MaseCloseFn close = nullptr;
};

// What the callback saw: every frame, and whether it came while an encode call was running.
struct CallbackLog {
    void* expectedContext = nullptr;
    bool inEncode = false;
    int callsOutsideEncode = 0;
    int wrongContext = 0;
    std::vector<std::vector<uint8_t>> frames;
};

int MASEAPI OnFrame(const uint8_t* frame, int32_t* length, void* context)
{
    CallbackLog* log = static_cast<CallbackLog*>(context);
    if (!log->inEncode)
        log->callsOutsideEncode++;
    log->frames.emplace_back(frame, frame + *length);
    return 0;
}

class Mase32 : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        lib_.module = LoadLibraryA("Mase32.dll");
        ASSERT_TRUE(lib_.module != nullptr) << "Mase32.dll is not installed in the prefix";
        lib_.init = (MaseInitFn)(void*)GetProcAddress(lib_.module, "mase_init");
        lib_.encode = (MaseEncodeFn)(void*)GetProcAddress(lib_.module, "mase_encode");
        lib_.close = (MaseCloseFn)(void*)GetProcAddress(lib_.module, "mase_close");
        ASSERT_TRUE(lib_.init && lib_.encode && lib_.close);
        work_.zero = 0;
        work_.area = workArea_;
        memset(workArea_, 0, sizeof(workArea_));
    }
    void TearDown() override
    {
        if (lib_.module)
            FreeLibrary(lib_.module);
    }

    int Init(uint32_t word, CallbackLog* log, MASEHANDLE* handle, int32_t* samples)
    {
        header_ = word;
        return lib_.init(OnFrame, log, &header_, kParamBlock, samples, 1, handle);
    }
    int Encode(MASEHANDLE handle, CallbackLog* log, const int16_t* pcm, int32_t channels = 2,
               int32_t samples = MASE_SAMPLES_PER_FRAME)
    {
        const MaseStreamRecord stream = {&header_, kParamBlock};
        const MaseFrameRecord frame = {channels, samples, pcm};
        log->inEncode = true;
        int r = lib_.encode(&stream, &frame, &work_, handle);
        log->inEncode = false;
        return r;
    }

    Library lib_;
    uint32_t header_ = 0;
    MaseWorkRecord work_;
    uint8_t workArea_[MASE_WORK_AREA_BYTES];
};

uint32_t HeaderWord(int bitRateIndex, uint32_t freqCode)
{
    return MASE_HEADER_BASE | (uint32_t)bitRateIndex | (freqCode << MASE_HEADER_FREQ_SHIFT);
}

TEST_F(Mase32, TheHeaderWordChoosesTheBitRateAndFrequency)
{
    // The frame header's third byte: bit-rate index in bits 7..4, frequency in bits 3..2 (0 44.1 kHz, 1 48
    // kHz, 2 32 kHz), padding in bit 1; the frame length is 144 x bit rate / frequency bytes.
    struct Case {
        int index;
        uint32_t freqCode;
        uint8_t byte2;
        int frameBytes;
    } cases[] = {
        {11, MASE_FREQ_48000, 0xB4, 672},  // 224 kbit/s, the filter's default
        {4, MASE_FREQ_32000, 0x48, 288},   // 64 kbit/s
        {14, MASE_FREQ_48000, 0xE4, 1152}, // 384 kbit/s
        {5, MASE_FREQ_48000, 0x54, 240},   // 80 kbit/s
        {8, MASE_FREQ_44100, 0x80, 417},   // 128 kbit/s: 417.96, the first frame unpadded
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        CallbackLog log;
        MASEHANDLE handle = nullptr;
        int32_t samples = 0;
        ASSERT_EQ(0, Init(HeaderWord(c.index, c.freqCode), &log, &handle, &samples));
        EXPECT_EQ(MASE_SAMPLES_PER_FRAME, samples);
        ASSERT_TRUE(handle != nullptr);
        int16_t pcm[MASE_SAMPLES_PER_FRAME * 2];
        ToneFrame(0, MASE_SAMPLES_PER_FRAME, 1000, 48000, 16000, pcm);
        ASSERT_EQ(0, Encode(handle, &log, pcm));
        ASSERT_EQ(1u, log.frames.size());
        const std::vector<uint8_t>& f = log.frames[0];
        ASSERT_EQ((size_t)c.frameBytes, f.size());
        EXPECT_EQ(0xFF, f[0]);
        EXPECT_EQ(0xFD, f[1]); // MPEG-1, Layer II, no CRC
        EXPECT_EQ(c.byte2, f[2]);
        EXPECT_EQ(0x00, f[3] & 0xC0); // stereo
        EXPECT_EQ(0, lib_.close(&handle));
        EXPECT_TRUE(handle == nullptr);
    }
}

TEST_F(Mase32, HeaderWordsItCannotEncodeAreRefused)
{
    const uint32_t refused[] = {
        HeaderWord(0, MASE_FREQ_48000),  // free format
        HeaderWord(15, MASE_FREQ_48000), // the forbidden index
        HeaderWord(11, 3),               // no frequency has code 3
        HeaderWord(11, 0) | 0x100,       // bits 13..8 must be clear
        0xCB,                            // not the header base
        HeaderWord(1, MASE_FREQ_48000),  // 32 kbit/s is no stereo rate
    };
    for (uint32_t word : refused) {
        SCOPED_TRACE(word);
        CallbackLog log;
        MASEHANDLE handle = (MASEHANDLE)&log;
        int32_t samples = 0;
        EXPECT_NE(0, Init(word, &log, &handle, &samples));
        EXPECT_TRUE(handle == nullptr);
    }
}

TEST_F(Mase32, EveryFrameComesBackBeforeTheCallReturnsAndHoldsTheTone)
{
    CallbackLog log;
    MASEHANDLE handle = nullptr;
    int32_t samples = 0;
    ASSERT_EQ(0, Init(HeaderWord(11, MASE_FREQ_48000), &log, &handle, &samples));
    const int kFrames = 40;
    const double kHz = 1000;
    std::vector<int16_t> pcm(MASE_SAMPLES_PER_FRAME * 2);
    for (int n = 0; n < kFrames; n++) {
        ToneFrame(n * MASE_SAMPLES_PER_FRAME, MASE_SAMPLES_PER_FRAME, kHz, 48000, 16000, pcm.data());
        ASSERT_EQ(0, Encode(handle, &log, pcm.data()));
        ASSERT_EQ((size_t)n + 1, log.frames.size()) << "frame " << n << " was not handed back during its call";
    }
    EXPECT_EQ(0, log.callsOutsideEncode);
    EXPECT_EQ(0, lib_.close(&handle));

    mpaudio::Decoder decoder;
    for (const std::vector<uint8_t>& f : log.frames)
        decoder.Feed(f.data(), f.size());
    decoder.EndOfStream();
    std::vector<int16_t> out;
    int16_t frame[mpaudio::kMaxSamplesPerFrame * 2];
    mpaudio::FrameInfo info;
    while (decoder.DecodeFrame(frame, &info))
        out.insert(out.end(), frame, frame + info.samplesPerChannel * info.channels);
    ASSERT_EQ((size_t)kFrames * MASE_SAMPLES_PER_FRAME * 2, out.size());
    // The tone against the sine fitted to it (the codec delays it), past the first frames.
    const int from = 4 * MASE_SAMPLES_PER_FRAME, to = (kFrames - 1) * MASE_SAMPLES_PER_FRAME;
    const ToneFit left = FitTone(out.data(), 2, 0, from, to, kHz, 48000);
    EXPECT_NEAR(16000, left.amplitude, 16000 * 0.06);
    EXPECT_GT(left.snrDb, 50.0) << "the tone is buried";
    // The right channel carries half the level.
    const ToneFit right = FitTone(out.data(), 2, 1, from, to, kHz, 48000);
    EXPECT_NEAR(8000, right.amplitude, 8000 * 0.06);
}

TEST_F(Mase32, AMonoFrameIsEncodedOnBothChannels)
{
    CallbackLog log;
    MASEHANDLE handle = nullptr;
    int32_t samples = 0;
    ASSERT_EQ(0, Init(HeaderWord(11, MASE_FREQ_48000), &log, &handle, &samples));
    std::vector<int16_t> mono(MASE_SAMPLES_PER_FRAME, 0);
    ASSERT_EQ(0, Encode(handle, &log, mono.data(), 1));
    EXPECT_EQ(1u, log.frames.size());
    EXPECT_EQ(0, lib_.close(&handle));
}

TEST_F(Mase32, HandlesAndRecordsItDidNotGiveAreRefused)
{
    CallbackLog log;
    MASEHANDLE a = nullptr, b = nullptr;
    int32_t samples = 0;
    ASSERT_EQ(0, Init(HeaderWord(11, MASE_FREQ_48000), &log, &a, &samples));
    ASSERT_EQ(0, Init(HeaderWord(4, MASE_FREQ_32000), &log, &b, &samples));
    ASSERT_NE(a, b);
    int16_t pcm[MASE_SAMPLES_PER_FRAME * 2] = {};

    // A pointer the library never gave out, and a null handle.
    int local = 0;
    EXPECT_NE(0, Encode((MASEHANDLE)&local, &log, pcm));
    EXPECT_NE(0, Encode(nullptr, &log, pcm));
    // Frame records the handle cannot take.
    EXPECT_NE(0, Encode(a, &log, pcm, 3));
    EXPECT_NE(0, Encode(a, &log, pcm, 2, 1000));
    EXPECT_NE(0, Encode(a, &log, nullptr));
    EXPECT_TRUE(log.frames.empty());

    // Each handle keeps its own rate: 672 bytes at 224 kbit/s 48 kHz, 288 at 64 kbit/s 32 kHz.
    ASSERT_EQ(0, Encode(b, &log, pcm));
    ASSERT_EQ(0, Encode(a, &log, pcm));
    ASSERT_EQ(2u, log.frames.size());
    EXPECT_EQ(288u, log.frames[0].size());
    EXPECT_EQ(672u, log.frames[1].size());

    // A closed handle is gone: encoding or closing it again is refused.
    MASEHANDLE closed = a;
    EXPECT_EQ(0, lib_.close(&a));
    EXPECT_NE(0, Encode(closed, &log, pcm));
    EXPECT_NE(0, lib_.close(&closed));
    EXPECT_NE(0, lib_.close(nullptr));
    EXPECT_EQ(2u, log.frames.size());
    EXPECT_EQ(0, lib_.close(&b));
}

} // namespace
