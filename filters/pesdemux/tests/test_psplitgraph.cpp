// The splitter in graphs of the platform's graph manager: files read through "File Source (Async.)" (pull
// mode) and packs pushed by a source or by the multiplexer itself (push mode), into recording sinks. The
// streams the multiplexing loops wrote come back sample by sample with the times their packets carry.
#include "roundtrip.h"
#include "splitgraph.h"

#include "pesjoin/ipesjoin.h"
#include "muxfeed.h"
#include "testsupport.h"

#include <gtest/gtest.h>
#include <uuids.h>

#include <algorithm>
#include <string>

using namespace demuxtest;

namespace
{

const DWORD kWaitMs = 20000;
const REFERENCE_TIME kSegmentStop = 0x7F00000000000000LL;

class TempFile
{
  public:
    explicit TempFile(const std::vector<BYTE>& bytes)
    {
        char dir[MAX_PATH], name[MAX_PATH];
        GetTempPathA(MAX_PATH, dir);
        GetTempFileNameA(dir, "dmx", 0, name);
        path_ = name;
        WriteBytes(path_, bytes);
    }
    ~TempFile() { DeleteFileA(path_.c_str()); }
    const std::string& Path() const { return path_; }

  private:
    std::string path_;
};

// The samples of one stream as a sink received them, with their bytes.
std::vector<OutSample> Received(RecordingSink* sink, int stream)
{
    SinkRecord r = sink->Record();
    std::vector<OutSample> out;
    size_t at = 0;
    for (const SinkSample& s : r.samples) {
        OutSample o;
        o.stream = stream;
        o.timed = s.timed;
        o.start = s.start;
        o.bytes.assign(r.bytes.begin() + at, r.bytes.begin() + at + s.length);
        at += s.length;
        out.push_back(o);
    }
    return out;
}

std::vector<OutSample> OfStream(const std::vector<OutSample>& all, int stream)
{
    std::vector<OutSample> out;
    for (const OutSample& s : all)
        if (s.stream == stream)
            out.push_back(s);
    return out;
}

// Each sink got exactly the expected samples after one segment; the first sample is
// a discontinuity, stamped samples are sync points that last one unit.
void ExpectSamples(RecordingSink* sink, const std::vector<OutSample>& want, int stream, const char* what)
{
    std::vector<OutSample> got = Received(sink, stream);
    SinkRecord r = sink->Record();
    ASSERT_EQ(want.size(), got.size()) << what << " stream " << stream;
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(want[i].timed, got[i].timed) << what << " stream " << stream << " sample " << i;
        if (want[i].timed) {
            EXPECT_EQ(want[i].start, got[i].start) << what << " stream " << stream << " sample " << i;
            EXPECT_EQ(want[i].start + 1, r.samples[i].stop) << what << " sample " << i;
        }
        EXPECT_EQ(want[i].timed, r.samples[i].syncPoint) << what << " sample " << i;
        EXPECT_EQ(i == 0, r.samples[i].discontinuity) << what << " sample " << i;
        EXPECT_TRUE(want[i].bytes == got[i].bytes) << what << " stream " << stream << " sample " << i;
    }
    if (!want.empty()) {
        EXPECT_EQ(1, r.newSegments) << what;
        EXPECT_EQ(0, r.segmentStart) << what;
        EXPECT_EQ(kSegmentStop, r.segmentStop) << what;
        EXPECT_EQ(1.0, r.segmentRate) << what;
    }
}

bool WaitEnds(SplitGraph& g, long count = 1)
{
    return g.VideoSink()->WaitEndOfStreams(count, kWaitMs) && g.AudioSink()->WaitEndOfStreams(count, kWaitMs);
}

class SplitterGraph : public ::testing::Test
{
  protected:
    ComScope com_{COINIT_MULTITHREADED};
};

struct FileCase {
    const char* what;
    bool mpeg2;
    int width;
    BYTE audioByte2;
    int frameLength;
    int rate; // offered on "Audio" after the probe
};

const FileCase kFiles[] = {
    {"2048-byte MPEG-2 packs, 48 kHz", true, 720, 0xA4, 576, 48000},
    {"2324-byte MPEG-2 packs, 44.1 kHz", true, 480, 0xB0, 731, 44100},
    {"video-CD sectors", false, 352, 0xB0, 731, 44100},
    {"video-CD sectors, 48 kHz", false, 352, 0xA4, 576, 48000},
};

// A file is read in the sectors of its packs (2048 bytes when the second 2048-byte sector begins with a pack
// header, else 2324), its audio rate is probed, and every PES packet comes out as one sample with its time;
// video only where a group begins in it.
TEST_F(SplitterGraph, FilesComeBackSampleBySampleWithTheirTimes)
{
    for (const FileCase& c : kFiles) {
        MuxedStream m = MuxStreams(c.mpeg2, c.width, c.audioByte2, c.frameLength, 3);
        TempFile file(m.output);
        SplitGraph g;
        SplitGraphOptions o;
        o.videoDelay = 180000;
        o.audioDelay = 90000;
        ASSERT_EQ(S_OK, g.BuildPull(file.Path(), o)) << c.what << ": " << g.FailedStep();
        EXPECT_EQ(c.rate, g.OfferedAudioRate()) << c.what;
        ASSERT_EQ(S_OK, g.Control()->Run()) << c.what;
        ASSERT_TRUE(WaitEnds(g)) << c.what;
        EXPECT_EQ(S_OK, g.Control()->Stop()) << c.what;

        HarnessOptions h;
        h.pull = true;
        h.videoDelay = 180000;
        h.audioDelay = 90000;
        std::vector<OutSample> want = ExpectedSamples(m, h);
        ExpectSamples(g.VideoSink(), OfStream(want, DEMUX_STREAM_VIDEO), DEMUX_STREAM_VIDEO, c.what);
        ExpectSamples(g.AudioSink(), OfStream(want, DEMUX_STREAM_AUDIO), DEMUX_STREAM_AUDIO, c.what);
        EXPECT_EQ(1, g.VideoSink()->EndOfStreams()) << c.what;
        EXPECT_EQ(1, g.AudioSink()->EndOfStreams()) << c.what;
    }
}

// Connected with the PES type, "Audio" delivers whole PES packets.
TEST_F(SplitterGraph, PesAudioGivesWholePackets)
{
    MuxedStream m = MuxStreams(true, 720, 0xA4, 576, 2);
    TempFile file(m.output);
    SplitGraph g;
    SplitGraphOptions o;
    o.audioMajor = MEDIATYPE_MPEG2_PES;
    o.videoDelay = o.audioDelay = 180000;
    ASSERT_EQ(S_OK, g.BuildPull(file.Path(), o)) << g.FailedStep();
    ASSERT_EQ(S_OK, g.Control()->Run());
    ASSERT_TRUE(WaitEnds(g));
    g.Control()->Stop();
    HarnessOptions h;
    h.pull = true;
    h.pesAudio = true;
    std::vector<OutSample> want = OfStream(ExpectedSamples(m, h), DEMUX_STREAM_AUDIO);
    ASSERT_FALSE(want.empty());
    ExpectSamples(g.AudioSink(), want, DEMUX_STREAM_AUDIO, "PES audio");
    for (const OutSample& s : Received(g.AudioSink(), DEMUX_STREAM_AUDIO)) {
        const BYTE start[4] = {0x00, 0x00, 0x01, 0xC0};
        ASSERT_GE(s.bytes.size(), 4u);
        EXPECT_EQ(0, memcmp(s.bytes.data(), start, 4));
    }
}

// Reading a file, the splitter starts when the graph pauses: a paused graph already has its pictures.
TEST_F(SplitterGraph, PausingAFileAlreadyDelivers)
{
    MuxedStream m = MuxStreams(true, 720, 0xA4, 576, 2);
    TempFile file(m.output);
    SplitGraph g;
    ASSERT_EQ(S_OK, g.BuildPull(file.Path(), SplitGraphOptions())) << g.FailedStep();
    ASSERT_EQ(S_OK, g.Control()->Pause());
    EXPECT_TRUE(g.VideoSink()->WaitSamples(1, kWaitMs));
    EXPECT_TRUE(g.AudioSink()->WaitSamples(1, kWaitMs));
    // Running on goes on with the same run, not a second one.
    ASSERT_EQ(S_OK, g.Control()->Run());
    ASSERT_TRUE(WaitEnds(g));
    FILTER_STATE state;
    ComPtr<IMediaFilter> mf;
    ASSERT_EQ(S_OK, g.Splitter()->QueryInterface(IID_IMediaFilter, mf.OutVoid()));
    EXPECT_EQ(S_OK, mf->GetState(0, &state));
    EXPECT_EQ(State_Running, state);
    g.Control()->Stop();
    EXPECT_EQ(1, g.VideoSink()->Record().newSegments);
    HarnessOptions h;
    h.pull = true;
    EXPECT_EQ(OfStream(ExpectedSamples(m, h), DEMUX_STREAM_VIDEO).size(), (size_t)g.VideoSink()->Samples());
}

// Each run of a file reads it from the start again; a stop always returns, however soon it comes.
TEST_F(SplitterGraph, EveryRunReadsTheFileAgain)
{
    MuxedStream m = MuxStreams(true, 480, 0xB0, 731, 2);
    TempFile file(m.output);
    SplitGraph g;
    ASSERT_EQ(S_OK, g.BuildPull(file.Path(), SplitGraphOptions())) << g.FailedStep();
    HarnessOptions h;
    h.pull = true;
    size_t videoSamples = OfStream(ExpectedSamples(m, h), DEMUX_STREAM_VIDEO).size();
    for (int run = 1; run <= 3; ++run) {
        ASSERT_EQ(S_OK, g.Control()->Run()) << run;
        ASSERT_TRUE(WaitEnds(g, run)) << run;
        ASSERT_EQ(S_OK, g.Control()->Stop()) << run;
        EXPECT_EQ(run * videoSamples, (size_t)g.VideoSink()->Samples()) << run;
        EXPECT_EQ(run, g.VideoSink()->Record().newSegments) << run;
    }
    // Stops that come at once, before the worker has taken its run.
    for (int i = 0; i < 20; ++i) {
        ASSERT_EQ(S_OK, g.Control()->Run()) << i;
        ASSERT_EQ(S_OK, g.Control()->Stop()) << i;
    }
}

// Streams that are no program stream end both outputs without a sample; damage inside one loses what it hits.
TEST_F(SplitterGraph, JunkEndsBothOutputsWithoutASample)
{
    MuxedStream m = MuxStreams(true, 720, 0xA4, 576, 2);
    std::vector<BYTE> junk(50000);
    for (size_t i = 0; i < junk.size(); ++i)
        junk[i] = (BYTE)(i * 7 + (i >> 9));
    struct Case {
        const char* what;
        std::vector<BYTE> bytes;
    } cases[] = {
        {"junk", junk},
        {"three bytes", {0x00, 0x00, 0x01}},
        {"the program end alone", {0x00, 0x00, 0x01, 0xB9}},
        {"junk before a program stream", Cat({Payload(100), m.output})},
    };
    for (const Case& c : cases) {
        TempFile file(c.bytes);
        SplitGraph g;
        ASSERT_EQ(S_OK, g.BuildPull(file.Path(), SplitGraphOptions())) << c.what << ": " << g.FailedStep();
        ASSERT_EQ(S_OK, g.Control()->Run()) << c.what;
        ASSERT_TRUE(WaitEnds(g)) << c.what;
        EXPECT_EQ(S_OK, g.Control()->Stop()) << c.what;
        EXPECT_EQ(0, g.VideoSink()->Samples()) << c.what;
        EXPECT_EQ(0, g.AudioSink()->Samples()) << c.what;
        EXPECT_EQ(1, g.VideoSink()->EndOfStreams()) << c.what;
    }
}

// A file of raw MPEG video: all of it on "Video", the first sample at 0; "Audio" only ends.
TEST_F(SplitterGraph, RawVideoFile)
{
    std::vector<BYTE> video = muxtest::BuildVideo(true, 720, 3, std::vector<muxtest::Group>(2, muxtest::SimpleGroup(6, 2000)));
    TempFile file(video);
    SplitGraph g;
    ASSERT_EQ(S_OK, g.BuildPull(file.Path(), SplitGraphOptions())) << g.FailedStep();
    ASSERT_EQ(S_OK, g.Control()->Run());
    ASSERT_TRUE(WaitEnds(g));
    g.Control()->Stop();
    SinkRecord r = g.VideoSink()->Record();
    EXPECT_TRUE(video == r.bytes);
    ASSERT_FALSE(r.samples.empty());
    EXPECT_TRUE(r.samples[0].timed);
    EXPECT_EQ(0, r.samples[0].start);
    for (size_t i = 1; i < r.samples.size(); ++i)
        EXPECT_FALSE(r.samples[i].timed) << i;
    EXPECT_EQ(0, g.AudioSink()->Samples());
}

// "Video" connected before the input is connected again once the input's type is known.
TEST_F(SplitterGraph, VideoConnectedBeforeTheInput)
{
    MuxedStream m = MuxStreams(true, 720, 0xA4, 576, 2);
    TempFile file(m.output);
    ComPtr<IGraphBuilder> graph;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                     graph.OutVoid()));
    SplitGraph g;
    SplitGraphOptions o;
    o.connectVideo = false;
    o.connectAudio = false;
    ASSERT_EQ(S_OK, g.BuildPull(file.Path(), o)) << g.FailedStep();
    // Take the input off, connect "Video", then the input again.
    ComPtr<IPin> input, video;
    *input.Out() = FindFilterPin(g.Splitter(), L"Input");
    ASSERT_TRUE(input);
    ComPtr<IPin> upstream;
    ASSERT_EQ(S_OK, input->ConnectedTo(upstream.Out()));
    ASSERT_EQ(S_OK, g.Graph()->Disconnect(input.Get()));
    ASSERT_EQ(S_OK, g.Graph()->Disconnect(upstream.Get()));
    ASSERT_EQ(S_OK, ConnectPins(g.Graph(), g.Splitter(), L"Video", g.VideoSink()->Filter(), L"Input"));
    ASSERT_EQ(S_OK, g.Graph()->ConnectDirect(upstream.Get(), input.Get(), nullptr));
    *video.Out() = FindFilterPin(g.Splitter(), L"Video");
    ComPtr<IPin> videoPeer;
    EXPECT_EQ(S_OK, video->ConnectedTo(videoPeer.Out()));
    ASSERT_EQ(S_OK, g.Control()->Run());
    ASSERT_TRUE(g.VideoSink()->WaitEndOfStreams(1, kWaitMs));
    g.Control()->Stop();
    HarnessOptions h;
    h.pull = true;
    EXPECT_EQ(OfStream(ExpectedSamples(m, h), DEMUX_STREAM_VIDEO).size(), (size_t)g.VideoSink()->Samples());
}

// Pushed: the packs as the multiplexer delivers them, from a live source; each comes out in order with its
// time (no group-start rule), also when the packs arrived while the graph was paused.
TEST_F(SplitterGraph, PushedPacksComeBackWithTheirTimes)
{
    MuxedStream m = MuxStreams(true, 720, 0xA4, 576, 3);
    for (bool whilePaused : {false, true}) {
        std::vector<SourcePinSpec> pins(1);
        pins[0].name = L"Output";
        pins[0].type.SetType(MEDIATYPE_Stream);
        pins[0].type.SetSubtype(MEDIASUBTYPE_MPEG2_PROGRAM);
        pins[0].buffers = whilePaused ? 8 : 4;
        for (size_t i = 0; i < m.units.size(); ++i)
            pins[0].samples.push_back(TimedSample{m.units[i].data(), (int)m.units[i].size(), (int64_t)i * 100});
        TestSource::Options so;
        so.deliverWhilePaused = whilePaused;
        TestSource* source = TestSource::Create(pins, so);
        ASSERT_NE(nullptr, source);
        SplitGraph g;
        SplitGraphOptions o;
        o.videoDelay = o.audioDelay = 180000;
        HRESULT hr = g.BuildPush(source->Filter(), o);
        source->Release();
        ASSERT_EQ(S_OK, hr) << g.FailedStep();
        if (whilePaused) {
            ASSERT_EQ(S_OK, g.Control()->Pause());
            // Packs queue up in the paused splitter (it holds them until it runs).
            Sleep(0);
        }
        ASSERT_EQ(S_OK, g.Control()->Run());
        HarnessOptions h;
        std::vector<OutSample> want = ExpectedSamples(m, h);
        std::vector<OutSample> video = OfStream(want, DEMUX_STREAM_VIDEO), audio = OfStream(want, DEMUX_STREAM_AUDIO);
        ASSERT_TRUE(g.VideoSink()->WaitSamples((long)video.size(), kWaitMs)) << whilePaused;
        ASSERT_TRUE(g.AudioSink()->WaitSamples((long)audio.size(), kWaitMs)) << whilePaused;
        // A pushed stream ends when the filter stops.
        EXPECT_EQ(0, g.VideoSink()->EndOfStreams());
        EXPECT_EQ(S_OK, g.Control()->Stop());
        const char* what = whilePaused ? "pushed while paused" : "pushed";
        ExpectSamples(g.VideoSink(), video, DEMUX_STREAM_VIDEO, what);
        ExpectSamples(g.AudioSink(), audio, DEMUX_STREAM_AUDIO, what);
        // The worker ends its outputs as it stops, once; the pin's output queue may still drop that end of
        // stream when it goes away with the pin's stop (the sink is stopped by then and would ignore it).
        EXPECT_LE(g.VideoSink()->EndOfStreams(), 1) << what;
    }
}

// As a capture preview uses it: the multiplexer's output pushed into the splitter gives back the elementary
// streams the multiplexer was fed, in order.
TEST_F(SplitterGraph, TheMultiplexersOutputComesBackAsItsInput)
{
    std::vector<BYTE> video =
        muxtest::BuildVideo(true, 720, 3, std::vector<muxtest::Group>(6, muxtest::SimpleGroup(12, 3000)));
    std::vector<BYTE> audio = muxtest::BuildAudio(200, 0xA4, 576);
    std::vector<TimedSample> videoSamples, audioSamples;
    for (const FeedSample& s : SplitVideo(video.data(), video.size(), 3600, 1, 1))
        videoSamples.push_back(TimedSample{s.data, s.len, s.arrival});
    for (const FeedSample& s : SplitAudio(audio.data(), audio.size(), 1))
        audioSamples.push_back(TimedSample{s.data, s.len, s.arrival});

    TestClock* clock = TestClock::Create();
    std::vector<SourcePinSpec> pins(2);
    pins[0].name = L"Video";
    pins[0].type.SetType(MEDIATYPE_Video);
    pins[0].type.SetSubtype(MEDIASUBTYPE_MPEG2_VIDEO);
    pins[0].samples = videoSamples;
    pins[0].keptAtEnd = 2;
    pins[1].name = L"Audio";
    pins[1].type.SetType(MEDIATYPE_Audio);
    pins[1].type.SetSubtype(MEDIASUBTYPE_MPEG1AudioPayload);
    pins[1].samples = audioSamples;
    pins[1].keptAtEnd = 1;
    TestSource::Options so;
    so.clock = clock;
    so.speed = 8;
    TestSource* source = TestSource::Create(pins, so);
    ASSERT_NE(nullptr, source);

    ComPtr<IBaseFilter> mux;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_PsMux, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, mux.OutVoid()));
    ComPtr<IPesJoin> join;
    ASSERT_EQ(S_OK, mux->QueryInterface(IID_IPesJoin, join.OutVoid()));
    join->SetDTSStart(19000);
    join->SetAudioPtsStart(20000);
    join->SetAudioDisable(0);
    join->SetWritePSFile(0);
    join->SetWriteVidFile(0);
    join->SetWriteAudFile(0);

    SplitGraph g;
    SplitGraphOptions o;
    o.videoDelay = o.audioDelay = 180000;
    ASSERT_EQ(S_OK, g.BuildPush(mux.Get(), o)) << g.FailedStep();
    ASSERT_EQ(S_OK, g.Graph()->AddFilter(source->Filter(), L"Source"));
    ASSERT_EQ(S_OK, ConnectPins(g.Graph(), source->Filter(), L"Video", mux.Get(), L"Video"));
    ASSERT_EQ(S_OK, ConnectPins(g.Graph(), source->Filter(), L"Audio", mux.Get(), L"Audio"));
    ComPtr<IMediaFilter> mf;
    ASSERT_EQ(S_OK, g.Graph()->QueryInterface(IID_IMediaFilter, mf.OutVoid()));
    ASSERT_EQ(S_OK, mf->SetSyncSource(clock));

    ASSERT_EQ(S_OK, g.Control()->Run());
    ASSERT_TRUE(source->WaitDrained(60000));
    // Everything the multiplexer has let go of has come through once the splitter's outputs stand still.
    long before = -1;
    while (g.VideoSink()->Samples() + g.AudioSink()->Samples() != before) {
        before = g.VideoSink()->Samples() + g.AudioSink()->Samples();
        g.VideoSink()->WaitSamples(before + 1, 500);
    }
    EXPECT_EQ(S_OK, g.Control()->Stop());
    g.Graph()->RemoveFilter(source->Filter());
    source->Release();
    clock->Release();

    SinkRecord v = g.VideoSink()->Record(), a = g.AudioSink()->Record();
    // All groups but the last two (still in the multiplexer when the input ended) came through, in order.
    ASSERT_GE(v.bytes.size(), video.size() - 2 * 12 * 3000 - 2048);
    EXPECT_TRUE(std::equal(v.bytes.begin(), v.bytes.end(), video.begin()));
    // The audio the multiplexer sent along with those pictures (25 Hz pictures, 24 ms frames of 576 bytes).
    const BYTE picture[4] = {0x00, 0x00, 0x01, 0x00};
    int pictures = 0;
    for (auto it = v.bytes.begin(); (it = std::search(it, v.bytes.end(), picture, picture + 4)) != v.bytes.end(); ++it)
        ++pictures;
    EXPECT_GE(pictures, 48);
    EXPECT_GE((double)a.bytes.size() / 576 * 0.024, pictures * 0.04 - 0.5);
    ASSERT_LE(a.bytes.size(), audio.size());
    EXPECT_TRUE(std::equal(a.bytes.begin(), a.bytes.end(), audio.begin()));
    ASSERT_FALSE(v.samples.empty());
    EXPECT_TRUE(v.samples[0].timed);
    EXPECT_EQ(23311111, v.samples[0].start); // DTS 19000 + three frames of 25 Hz: PTS 29800, delayed 180000
    ASSERT_FALSE(a.samples.empty());
    EXPECT_EQ(22222222, a.samples[0].start); // PTS 20000, delayed 180000
}

} // namespace
