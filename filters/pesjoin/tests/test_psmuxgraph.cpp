// The multiplexer in graphs of the platform's graph manager, fed from a live source with elementary streams
// that ffmpeg made for this test run.
#include "psmuxgraph.h"
#include "psmuxtest.h"

#include <gtest/gtest.h>
#include <string.h>
#include <tlhelp32.h>

#include <set>

namespace
{

const DWORD kWaitMs = 60000;
const BYTE kProgramEnd[4] = {0x00, 0x00, 0x01, 0xB9};

// The whole stream the samples were cut from, as the source delivered it.
std::vector<BYTE> Joined(const std::vector<TimedSample>& samples)
{
    std::vector<BYTE> out;
    for (const TimedSample& s : samples)
        out.insert(out.end(), s.data, s.data + s.len);
    return out;
}

class MuxGraphTest : public ::testing::Test
{
  protected:
    void SetUp() override { ASSERT_TRUE(media_.Load(MediaFile("mpeg2_2048.m2v"), MediaFile("mpeg2_2048.mp2"))); }
    void TearDown() override
    {
        graph_.Release();
        EXPECT_EQ(S_OK, PesJoinCanUnload()) << "an object of the module is still alive";
    }
    void Build(const MuxGraphOptions& options = MuxGraphOptions())
    {
        HRESULT hr = graph_.Build(media_, options);
        ASSERT_EQ(S_OK, hr) << graph_.FailedStep();
        IPesJoin* mux = graph_.Mux();
        mux->SetDTSStart(19000);
        mux->SetAudioPtsStart(20000);
        mux->SetAudioDisable(0);
        mux->SetWritePSFile(1);
        mux->SetPSFileName(const_cast<char*>(psFile_.Path()));
        mux->SetWriteVidFile(0);
        mux->SetWriteAudFile(0);
    }
    // Runs until the source is through and the multiplexer has taken all it will take before Stop.
    void RunToTheEnd()
    {
        ASSERT_TRUE(SUCCEEDED(graph_.Control()->Run()));
        ASSERT_TRUE(graph_.Source()->WaitDrained(kWaitMs));
        ASSERT_EQ(S_OK, graph_.Source()->DeliveryError());
    }

    ComScope com_{COINIT_MULTITHREADED};
    MuxMedia media_;
    MuxGraph graph_;
    TempPath psFile_{"ps"};
};

// The dumps hold every input sample as it arrived, and the program stream what the graph recorded, from the
// new segment that opens the run to the program end code.
TEST_F(MuxGraphTest, DumpFilesEqualTheReceivedSamplesByteForByte)
{
    TempPath videoDump("vid"), audioDump("aud");
    Build();
    IPesJoin* mux = graph_.Mux();
    mux->SetWriteVidFile(1);
    mux->SetVidFileName(const_cast<char*>(videoDump.Path()));
    mux->SetWriteAudFile(1);
    mux->SetAudFileName(const_cast<char*>(audioDump.Path()));
    RunToTheEnd();
    ASSERT_EQ(S_OK, graph_.Control()->Stop());

    EXPECT_TRUE(FileBytes(videoDump.Path()) == Joined(media_.videoSamples)) << "video dump";
    EXPECT_TRUE(FileBytes(audioDump.Path()) == Joined(media_.audioSamples)) << "audio dump";
    EXPECT_TRUE(Joined(media_.videoSamples) == media_.video);

    std::vector<BYTE> ps = FileBytes(psFile_.Path());
    ASSERT_GT(ps.size(), 100u * 2048);
    EXPECT_EQ(4u, ps.size() % 2048);
    EXPECT_EQ(0, memcmp(ps.data() + ps.size() - 4, kProgramEnd, 4));
    SinkRecord r = graph_.Sink()->Record();
    EXPECT_EQ(1, r.newSegments);
    EXPECT_EQ(0, r.segmentStart);
    EXPECT_EQ(0x7F00000000000000LL, r.segmentStop);
    EXPECT_EQ(1.0, r.segmentRate);
    // What the sink was given is what the file holds, as far as the sink got before the stop.
    ASSERT_FALSE(r.bytes.empty());
    ASSERT_LE(r.bytes.size(), ps.size());
    EXPECT_EQ(0, memcmp(r.bytes.data(), ps.data(), r.bytes.size()));
}

// Without video there is nothing to multiplex: Run sends end-of-stream downstream at once and no run starts.
TEST_F(MuxGraphTest, VideoUnconnectedEndsTheRunAtOnce)
{
    MuxGraphOptions options;
    options.connectVideo = false;
    Build(options);
    ASSERT_TRUE(SUCCEEDED(graph_.Control()->Run()));
    EXPECT_TRUE(graph_.Sink()->WaitEndOfStreams(1, kWaitMs));
    // The audio is taken, but no pack comes of it.
    EXPECT_TRUE(graph_.Source()->WaitDelivered(4, kWaitMs));
    ASSERT_EQ(S_OK, graph_.Control()->Stop());
    EXPECT_EQ(0, graph_.Sink()->Samples());
    EXPECT_EQ(0u, FileBytes(psFile_.Path()).size());
}

// Packs that go out while the graph is paused reach the sink but not the file, and a Run that resumes the
// recording leaves them out; the stop still closes the file with the end packs.
TEST_F(MuxGraphTest, APauseAddsNothingToTheFile)
{
    MuxGraphOptions options;
    options.connectAudio = false; // video alone goes out without waiting for audio
    options.deliverWhilePaused = true;
    Build(options);
    graph_.Source()->SetGate(0);
    ASSERT_TRUE(SUCCEEDED(graph_.Control()->Run()));
    ASSERT_TRUE(SUCCEEDED(graph_.Control()->Pause()));
    graph_.Source()->SetGate(-1);
    ASSERT_TRUE(graph_.Source()->WaitDrained(kWaitMs));
    ASSERT_TRUE(graph_.Sink()->WaitSamples(50, kWaitMs));
    EXPECT_EQ(0u, FileBytes(psFile_.Path()).size());
    SinkRecord paused = graph_.Sink()->Record();

    ASSERT_TRUE(SUCCEEDED(graph_.Control()->Run()));
    ASSERT_EQ(S_OK, graph_.Control()->Stop());
    std::vector<BYTE> ps = FileBytes(psFile_.Path());
    ASSERT_GE(ps.size(), 2048u + 4);
    EXPECT_EQ(0, memcmp(ps.data() + ps.size() - 4, kProgramEnd, 4));
    // Every pack carries its own SCR: none of those the sink got during the pause is in the file.
    for (size_t at = 0; at + 2048 <= ps.size(); at += 2048)
        for (size_t p = 0; p + 2048 <= paused.bytes.size(); p += 2048)
            ASSERT_NE(0, memcmp(ps.data() + at, paused.bytes.data() + p, 2048)) << "pack at " << at;
}

// A graph always pauses on its way to a stop: what went out during a pause that ends in Stop belongs to the
// recording, and the file closes behind it with the end pack and the program end.
TEST_F(MuxGraphTest, AStopFromAPauseKeepsWhatThePauseSent)
{
    MuxGraphOptions options;
    options.connectAudio = false;
    options.deliverWhilePaused = true;
    Build(options);
    graph_.Source()->SetGate(0);
    ASSERT_TRUE(SUCCEEDED(graph_.Control()->Run()));
    ASSERT_TRUE(SUCCEEDED(graph_.Control()->Pause()));
    graph_.Source()->SetGate(-1);
    ASSERT_TRUE(graph_.Source()->WaitDrained(kWaitMs));
    ASSERT_TRUE(graph_.Sink()->WaitSamples(50, kWaitMs));
    SinkRecord paused = graph_.Sink()->Record();
    ASSERT_EQ(S_OK, graph_.Control()->Stop());
    std::vector<BYTE> ps = FileBytes(psFile_.Path());
    ASSERT_GT(ps.size(), paused.bytes.size());
    EXPECT_EQ(0, memcmp(ps.data(), paused.bytes.data(), paused.bytes.size()));
    const BYTE kSequenceEnd[4] = {0x00, 0x00, 0x01, 0xB7};
    EXPECT_EQ(0, memcmp(ps.data() + ps.size() - 4 - 2048 + 33, kSequenceEnd, 4));
    EXPECT_EQ(0, memcmp(ps.data() + ps.size() - 4, kProgramEnd, 4));
}

// Samples that arrived while the graph was paused, before its first Run, are the start of the recording:
// the run begins with them even though nothing arrives after the Run until the multiplexer lets go of some.
TEST_F(MuxGraphTest, SamplesQueuedWhilePausedBeginTheRun)
{
    ASSERT_TRUE(media_.Load(MediaFile("mpeg2_2048.m2v"), ""));
    MuxGraphOptions options;
    options.deliverWhilePaused = true;
    Build(options);
    ASSERT_TRUE(SUCCEEDED(graph_.Control()->Pause()));
    // The source fills the buffers it has, which the multiplexer holds until it runs.
    ASSERT_TRUE(graph_.Source()->WaitDelivered(4, kWaitMs));
    ASSERT_TRUE(SUCCEEDED(graph_.Control()->Run()));
    ASSERT_TRUE(graph_.Source()->WaitDrained(kWaitMs));
    ASSERT_TRUE(graph_.Sink()->WaitSamples(50, kWaitMs));
    ASSERT_EQ(S_OK, graph_.Control()->Stop());
    std::vector<BYTE> ps = FileBytes(psFile_.Path());
    ASSERT_GT(ps.size(), 50u * 2048);
    // A system-header pack, then the first video pack with the stream's first sequence header.
    EXPECT_EQ(0xBB, ps[17]);
    EXPECT_EQ(0, memcmp(ps.data() + 2048 + 33, media_.video.data(), 64)) << "the file begins with the stream";
}

// The video pin's capture pin says its video is not wanted: the video packs (the system-header packs with
// them) are dropped in their slots and only the end of the recording leaves.
TEST_F(MuxGraphTest, VideoIsDroppedWhileTheCapturePinSaysSo)
{
    ComPtr<FakeCapturePin> capture;
    *capture.Out() = new FakeCapturePin(0);
    MuxGraphOptions options;
    options.connectAudio = false;
    options.videoExtraIid = &IID_IQLCapturePin;
    options.videoExtra = capture.Get();
    Build(options);
    RunToTheEnd();
    ASSERT_EQ(S_OK, graph_.Control()->Stop());
    EXPECT_GT(capture->Calls(), 0);
    std::vector<BYTE> ps = FileBytes(psFile_.Path());
    ASSERT_EQ(2048u + 4, ps.size());
    const BYTE kSequenceEnd[4] = {0x00, 0x00, 0x01, 0xB7};
    EXPECT_EQ(0xE0, ps[17]);
    EXPECT_EQ(0, memcmp(ps.data() + 33, kSequenceEnd, 4));
}

// Every Run starts a recording, also right after the Stop of the one before, and every Stop returns once the
// worker thread has closed its run.
TEST_F(MuxGraphTest, EachRunRecordsAgainAfterAStop)
{
    Build();
    for (int round = 0; round < 3; ++round) {
        graph_.Sink()->Clear();
        RunToTheEnd();
        ASSERT_TRUE(graph_.Sink()->WaitSamples(20, kWaitMs)) << round;
        ASSERT_EQ(S_OK, graph_.Control()->Stop()) << round;
        EXPECT_EQ(1, graph_.Sink()->Record().newSegments) << round;
        std::vector<BYTE> ps = FileBytes(psFile_.Path());
        ASSERT_GT(ps.size(), 50u * 2048) << round;
        EXPECT_EQ(0, memcmp(ps.data() + ps.size() - 4, kProgramEnd, 4)) << round;
    }
}

std::set<DWORD> ThreadsOfThisProcess()
{
    std::set<DWORD> ids;
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snap == INVALID_HANDLE_VALUE)
        return ids;
    THREADENTRY32 te;
    te.dwSize = sizeof(te);
    for (BOOL ok = Thread32First(snap, &te); ok; ok = Thread32Next(snap, &te))
        if (te.th32OwnerProcessID == GetCurrentProcessId())
            ids.insert(te.th32ThreadID);
    CloseHandle(snap);
    return ids;
}

// The filter has one worker thread from its creation on; Stop returns once the run is closed while the
// thread lives on, waiting for the next Run, and the thread ends when the filter goes.
TEST(MuxFilterThread, StopReturnsAndTheWorkerEndsWithTheFilter)
{
    ComScope com(COINIT_MULTITHREADED);
    MuxMedia media;
    ASSERT_TRUE(media.Load(MediaFile("mpeg1.m1v"), ""));
    ComPtr<IBaseFilter> mux;
    std::set<DWORD> before = ThreadsOfThisProcess();
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_PsMux, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, mux.OutVoid()));
    std::set<DWORD> after = ThreadsOfThisProcess();
    std::vector<DWORD> made;
    for (DWORD id : after)
        if (!before.count(id))
            made.push_back(id);
    ASSERT_EQ(1u, made.size());
    HANDLE worker = OpenThread(SYNCHRONIZE, FALSE, made[0]);
    ASSERT_NE(nullptr, worker);
    {
        MuxGraph g;
        MuxGraphOptions options;
        options.mux = mux.Get();
        ASSERT_EQ(S_OK, g.Build(media, options)) << g.FailedStep();
        mux.Reset();
        ASSERT_TRUE(SUCCEEDED(g.Control()->Run()));
        ASSERT_TRUE(g.Source()->WaitDrained(kWaitMs));
        ASSERT_EQ(S_OK, g.Control()->Stop());
        EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(worker, 0));
    }
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(worker, 0));
    CloseHandle(worker);
    EXPECT_EQ(S_OK, PesJoinCanUnload());
}

} // namespace
