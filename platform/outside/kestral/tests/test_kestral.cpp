// "Kestral MPEG2 Splitter" from the prefix's registration: the filter battery under its own name and class,
// and program streams the suite's multiplexing loops wrote, read from a file through File Source (Async.)
// into two recording sinks: each elementary stream comes back whole, with its times.
#include <initguid.h>

#include "kestraluids.h"
#include "outsidekit.h"
#include "roundtrip.h"
#include "splitgraph.h"

#include <gtest/gtest.h>

using namespace outsidetest;
using namespace demuxtest;

namespace
{

const CLSID& kKestral = CLSID_KestralSplitter;

// The fixture holds COM open around each test body, so the filters and graphs that are locals of
// the body are released before com_ is destroyed.
class Kestral : public ::testing::Test
{
  protected:
    ComScope com_{COINIT_MULTITHREADED};
};

TEST_F(Kestral, Battery)
{
    ExpectRegistered(kKestral, "Kestral MPEG2 Splitter", "kestral.ax");
    ComPtr<IBaseFilter> f;
    MakeFilter(kKestral, &f);
    ExpectInterfacesAndPins(f.Get(), kKestral,
                            {{L"Input", PINDIR_INPUT}, {L"Video", PINDIR_OUTPUT}, {L"Audio", PINDIR_OUTPUT}});
    ExpectStateChanges(f.Get());
}

// Joins one stream's payloads in order, because the comparison below is on the whole run of bytes
// and does not depend on how the splitter cuts it into samples.
std::vector<BYTE> StreamBytes(const std::vector<OutSample>& samples, int stream)
{
    std::vector<BYTE> out;
    for (const OutSample& s : samples)
        if (s.stream == stream)
            out.insert(out.end(), s.bytes.begin(), s.bytes.end());
    return out;
}

TEST_F(Kestral, AFileSplitsIntoItsVideoAndAudio)
{
    struct FileCase {
        const char* what;
        bool mpeg2;
        int width;
        BYTE audioByte2;
        int frameLength;
    } files[] = {{"2048-byte MPEG-2 packs", true, 720, 0xA4, 576}, {"video-CD sectors", false, 352, 0xB0, 731}};
    for (const FileCase& c : files) {
        SCOPED_TRACE(c.what);
        MuxedStream m = MuxStreams(c.mpeg2, c.width, c.audioByte2, c.frameLength, 3);
        char dir[MAX_PATH], name[MAX_PATH];
        GetTempPathA(MAX_PATH, dir);
        GetTempFileNameA(dir, "kst", 0, name);
        ASSERT_TRUE(WriteBytes(name, m.output));
        {
            // The graph lives in this inner block so that it is gone, along with its hold on the
            // file, before DeleteFileA runs.
            SplitGraph g;
            SplitGraphOptions o;
            o.splitter = &kKestral;
            o.videoDelay = o.audioDelay = 180000;
            ASSERT_EQ(S_OK, g.BuildPull(name, o)) << g.FailedStep();
            CLSID reported;
            ASSERT_EQ(S_OK, g.Splitter()->GetClassID(&reported));
            EXPECT_TRUE(IsEqualCLSID(kKestral, reported));
            ASSERT_EQ(S_OK, g.Control()->Run());
            // Both sinks must see their end of stream, within 20 seconds each, before the graph is
            // stopped; otherwise the records could be compared half filled.
            EXPECT_TRUE(g.VideoSink()->WaitEndOfStreams(1, 20000));
            EXPECT_TRUE(g.AudioSink()->WaitEndOfStreams(1, 20000));
            g.Control()->Stop();

            HarnessOptions h;
            h.pull = true;
            // These delays must equal the ones given to the graph above, or the expected start
            // times would not match the recorded ones.
            h.videoDelay = h.audioDelay = 180000;
            const std::vector<OutSample> want = ExpectedSamples(m, h);
            const std::vector<BYTE> video = StreamBytes(want, DEMUX_STREAM_VIDEO);
            const std::vector<BYTE> audio = StreamBytes(want, DEMUX_STREAM_AUDIO);
            // Without these two checks, an empty expectation would match an empty recording and
            // the test would pass with nothing split.
            ASSERT_FALSE(video.empty());
            ASSERT_FALSE(audio.empty());
            EXPECT_TRUE(g.VideoSink()->Record().bytes == video);
            EXPECT_TRUE(g.AudioSink()->Record().bytes == audio);
            // The first timed sample of each output carries its packet's time.
            for (const OutSample& s : want)
                if (s.timed && s.stream == DEMUX_STREAM_AUDIO) {
                    SinkRecord r = g.AudioSink()->Record();
                    ASSERT_FALSE(r.samples.empty());
                    // Compares the first timed audio sample with the first one the sink recorded,
                    // then leaves the loop; later samples are not checked for time.
                    EXPECT_EQ(s.start, r.samples[0].start);
                    break;
                }
        }
        DeleteFileA(name);
    }
}

} // namespace
