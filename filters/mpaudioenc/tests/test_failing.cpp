// The audio encoder over a Mase32.dll that fails: a refused mase_init ends the run's output at once (so the
// multiplexer does not wait for sound), and a failing mase_encode ends the run with end-of-stream after the
// frames it made; either way the next Stop and Run work. Frames too large for the output buffers are dropped.
#include <initguid.h>

#include "encgraph.h"
#include "filtercommon/regsettings.h"
#include "mpaudioenc/audioenccore.h"
#include "mpaudioenc/mpaudioencuids.h"
#include "testsupport.h"

#include <gtest/gtest.h>

using namespace testsupport;

namespace
{

class FailingMase : public ::testing::Test
{
  protected:
    static void SetUpTestSuite()
    {
        // Bound before the encoder module loads, so its import of Mase32.dll finds this one.
        const std::string path = ExeDir() + "\\failmase\\Mase32.dll";
        module_ = LoadLibraryA(path.c_str());
    }
    void SetUp() override
    {
        ASSERT_TRUE(module_ != nullptr) << "the failing Mase32.dll beside the test";
        DWORD kbps = 224;
        RegSettings(HKEY_CURRENT_USER, AUDIOENC_BITRATE_KEY).SetDword(AUDIOENC_BITRATE_VALUE, kbps);
    }
    void TearDown() override { SetEnvironmentVariableA("MASE_FAIL", nullptr); }

    static HMODULE module_;
    ComScope com_{COINIT_MULTITHREADED};
    ScopedRegTree user_{HKEY_CURRENT_USER, AUDIOENC_BITRATE_KEY};
};

HMODULE FailingMase::module_ = nullptr;

} // namespace

// The library refuses to start: nothing is encoded, end-of-stream reaches the sink at Run while the source
// still delivers and the trace says why; a second run does the same, and each Stop returns.
TEST_F(FailingMase, RefusedInitEndsTheOutputAtOnce)
{
    SetEnvironmentVariableA("MASE_FAIL", "init");
    PcmBlocks pcm;
    pcm.Make(40, 44100, 44100, 1000, 22500);
    TraceLines trace;
    EncGraph g;
    ASSERT_EQ(S_OK, g.Build(pcm, EncGraphOptions())) << g.FailedStep();
    for (int run = 1; run <= 2; run++) {
        ASSERT_TRUE(SUCCEEDED(g.Control()->Run())) << run;
        EXPECT_TRUE(g.Sink()->WaitEndOfStreams(run, 5000)) << run;
        // Each refusal is in the trace, with the library's answer.
        EXPECT_EQ(run, trace.Count("dsbase: AudioEnc: Run: the encoder library refused to start; the output ends"));
        std::vector<std::string> inits = trace.Starting("dsbase: AudioEnc: mase_init (");
        ASSERT_EQ((size_t)run, inits.size());
        EXPECT_NE(std::string::npos, inits.back().find("): 7, ")) << inits.back();
        EXPECT_LT(g.Source()->Delivered(), g.Source()->Total())
            << "the end came with the stream, not at once";
        EXPECT_EQ(0, g.Sink()->Samples()) << run;
        EXPECT_TRUE(SUCCEEDED(g.Control()->Stop())) << run;
    }
}

// The encoder fails after 25 frames: the first sample (1 frame) and two of ten go out, then end-of-stream,
// without a Stop.
TEST_F(FailingMase, FailedEncodeEndsTheRun)
{
    SetEnvironmentVariableA("MASE_FAIL", "encode:25");
    PcmBlocks pcm;
    pcm.Make(40, 44100, 44100, 1000, 22500);
    EncGraph g;
    ASSERT_EQ(S_OK, g.Build(pcm, EncGraphOptions())) << g.FailedStep();
    ASSERT_TRUE(SUCCEEDED(g.Control()->Run()));
    ASSERT_TRUE(g.Sink()->WaitEndOfStreams(1, 10000));
    SinkRecord r = g.Sink()->Record();
    ASSERT_EQ(3u, r.lengths.size());
    EXPECT_EQ(4, r.lengths[0]);
    EXPECT_EQ(40, r.lengths[1]);
    EXPECT_EQ(40, r.lengths[2]);
    EXPECT_TRUE(SUCCEEDED(g.Control()->Stop()));
    // The next run starts afresh.
    g.Sink()->Clear();
    SetEnvironmentVariableA("MASE_FAIL", "encode:1000");
    ASSERT_TRUE(SUCCEEDED(g.Control()->Run()));
    EXPECT_TRUE(g.Sink()->WaitSamples(2, 10000));
    EXPECT_TRUE(SUCCEEDED(g.Control()->Stop()));
}

// Frames of 6,000 bytes: eight fit an output buffer of 51,200 bytes, so the ninth and tenth of every batch are
// dropped, each with its trace line, and nothing goes past the buffer: every sample holds whole frames.
TEST_F(FailingMase, FrameThatDoesNotFitIsDropped)
{
    SetEnvironmentVariableA("MASE_FAIL", "frame:6000");
    TraceLines trace;
    PcmBlocks pcm;
    pcm.Make(12, 44100, 44100, 1000, 22500); // 114 frames and a part: 1 + 11 x 10 in 12 samples
    EncGraph g;
    ASSERT_EQ(S_OK, g.Build(pcm, EncGraphOptions())) << g.FailedStep();
    ASSERT_TRUE(SUCCEEDED(g.Control()->Run()));
    EXPECT_TRUE(g.Sink()->WaitSamples(12, 10000)) << g.Sink()->Samples();
    EXPECT_TRUE(SUCCEEDED(g.Control()->Stop()));
    SinkRecord r = g.Sink()->Record();
    ASSERT_EQ(12u, r.lengths.size());
    EXPECT_EQ(6000, r.lengths[0]);
    for (size_t i = 1; i < r.lengths.size(); i++)
        EXPECT_EQ(48000, r.lengths[i]) << "sample " << i;
    for (size_t i = 0; i < r.bytes.size(); i++)
        if (r.bytes[i] != 'F') {
            ADD_FAILURE() << "byte " << i << " is not the dummy frame's";
            break;
        }
    EXPECT_EQ(22, trace.Count("dsbase: AudioEnc: a frame of 6000 bytes does not fit the output buffer"));
}
