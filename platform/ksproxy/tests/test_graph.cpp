#include "face_test.h"

#include "graphhelp/graphhelp.h"

#include <control.h>
#include <evcode.h>
#include <gtest/gtest.h>
#include <mmreg.h>
#include <uuids.h>

#include <vector>

namespace
{

const LONG kWanted = 20;
const DWORD kWaitMs = 20000;

// The stream events of one pin, as the device saw them.
std::vector<int> EventsOf(StubDevice* device, LONG pin)
{
    std::vector<int> out;
    for (const StreamEvent& e : device->StreamEvents())
        if (e.pin == pin)
            out.push_back(e.what);
    return out;
}

// Graphs of Wine's filter graph manager around the card's filters.
class GraphTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(module_.Loaded()) << module_.Path();
        ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                         graph_.OutVoid()));
        ASSERT_EQ(S_OK, graph_->QueryInterface(IID_IMediaControl, control_.OutVoid()));
        baseline_ = DsLiveObjectCount();
    }
    void TearDown() override
    {
        if (control_)
            control_->Stop();
        control_.Reset();
        graph_.Reset();
        // Every filter, pin enumerator and stream is gone with the graph; the device is the test's again.
        EXPECT_EQ(0, module_.LiveObjects());
        EXPECT_EQ(baseline_, DsLiveObjectCount());
        EXPECT_EQ(0, stub_->LiveStreams());
        EXPECT_EQ(0, stub_.HeldByFilters());
    }

    // The capture filter as the programs get it: through the device enumerator, by its friendly name.
    void AddCapture(ComPtr<IBaseFilter>* capture)
    {
        *capture->Out() = AMwdmFindDevice(CLSID_VideoInputDeviceCategory, "Quarlon 5840 PCI Capture");
        ASSERT_TRUE(*capture);
        ASSERT_EQ(S_OK, graph_->AddFilter(capture->Get(), L"Quarlon 5840 PCI Capture"));
    }
    void AddSink(ComPtr<IBaseFilter>* sink, REFGUID major, const wchar_t* name)
    {
        *sink->Out() = CreateCountingSink(major);
        ASSERT_TRUE(*sink);
        ASSERT_EQ(S_OK, graph_->AddFilter(sink->Get(), name));
    }
    HRESULT Connect(IBaseFilter* from, const wchar_t* out, IBaseFilter* to, const wchar_t* in)
    {
        ComPtr<IPin> a, b;
        *a.Out() = PinByName(from, out);
        *b.Out() = PinByName(to, in);
        if (!a || !b)
            return E_FAIL;
        return graph_->ConnectDirect(a.Get(), b.Get(), nullptr);
    }
    static std::vector<ReceivedSample> Samples(IBaseFilter* sink)
    {
        std::vector<ReceivedSample> out;
        ComPtr<ICountingSink> counting;
        if (SUCCEEDED(sink->QueryInterface(IID_ICountingSink, counting.OutVoid())))
            counting->GetSamples(&out);
        return out;
    }
    static HRESULT WaitSamples(IBaseFilter* sink, LONG count)
    {
        ComPtr<ICountingSink> counting;
        HRESULT hr = sink->QueryInterface(IID_ICountingSink, counting.OutVoid());
        return FAILED(hr) ? hr : counting->WaitSamples(count, kWaitMs);
    }
    void BuildPlayback(IBaseFilter* capture, LONG count, ComPtr<IMediaEvent>* events);
    // Samples are whole and numbered from 0 with their times, each after the one before.
    static void ExpectNumbered(const std::vector<ReceivedSample>& samples, LONG bytes, REFERENCE_TIME step)
    {
        for (size_t i = 0; i < samples.size(); ++i) {
            const ReceivedSample& s = samples[i];
            ASSERT_EQ(bytes, s.used) << i;
            EXPECT_TRUE(s.uniform) << i;
            EXPECT_EQ((BYTE)i, s.first) << i;
            ASSERT_TRUE(s.timed) << i;
            EXPECT_EQ((REFERENCE_TIME)i * step, s.start) << i;
            EXPECT_EQ(s.start + step, s.stop) << i;
            EXPECT_TRUE(s.sync) << i;
        }
    }

    ComScope com_;
    FaceModule module_;
    StubScope stub_{&module_};
    ComPtr<IGraphBuilder> graph_;
    ComPtr<IMediaControl> control_;
    LONG baseline_ = 0;
};

// The preview graph's shape: the card's "Preview" and "Audio Out" pins into sinks that count what they get.
TEST_F(GraphTest, PreviewFramesAndSoundReachCountingSinks)
{
    ComPtr<IBaseFilter> capture, video, audio;
    AddCapture(&capture);
    AddSink(&video, MEDIATYPE_Video, L"Video Sink");
    AddSink(&audio, MEDIATYPE_Audio, L"Audio Sink");
    ASSERT_EQ(S_OK, Connect(capture.Get(), L"Preview", video.Get(), L"Input"));
    ASSERT_EQ(S_OK, Connect(capture.Get(), L"Audio Out", audio.Get(), L"Input"));

    ASSERT_EQ(S_OK, control_->Run());
    ASSERT_EQ(S_OK, WaitSamples(video.Get(), kWanted));
    ASSERT_EQ(S_OK, WaitSamples(audio.Get(), kWanted));
    ASSERT_EQ(S_OK, control_->Stop());

    ExpectNumbered(Samples(video.Get()), STUB_FRAME_BYTES, STUB_FRAME_TIME);
    ExpectNumbered(Samples(audio.Get()), STUB_AUDIO_BYTES, STUB_AUDIO_TIME);
    // Each stream went up through the states one by one and back down, and was let go.
    const std::vector<int> expected = {
        -1, KSSTATE_ACQUIRE, KSSTATE_PAUSE, KSSTATE_RUN, KSSTATE_PAUSE, KSSTATE_ACQUIRE, KSSTATE_STOP, -2};
    EXPECT_EQ(expected, EventsOf(stub_.Get(), 3));
    EXPECT_EQ(expected, EventsOf(stub_.Get(), 4));
    // Pins that are not connected open nothing.
    EXPECT_TRUE(EventsOf(stub_.Get(), 1).empty());
    EXPECT_EQ(0, stub_->LiveStreams());

    // Torn down from the downstream end, as the programs do.
    ASSERT_EQ(S_OK, graph_->RemoveFilter(video.Get()));
    ASSERT_EQ(S_OK, graph_->RemoveFilter(audio.Get()));
    ASSERT_EQ(S_OK, graph_->RemoveFilter(capture.Get()));
}

// A live source: paused, it has no data to cue; running again after a pause, it goes on.
TEST_F(GraphTest, PauseHoldsTheStreamAndRunGoesOn)
{
    ComPtr<IBaseFilter> capture, video;
    AddCapture(&capture);
    AddSink(&video, MEDIATYPE_Video, L"Video Sink");
    ASSERT_EQ(S_OK, Connect(capture.Get(), L"Preview", video.Get(), L"Input"));

    ASSERT_EQ(S_OK, capture->Pause());
    FILTER_STATE state;
    EXPECT_EQ(VFW_S_CANT_CUE, capture->GetState(0, &state));
    EXPECT_EQ(State_Paused, state);
    ASSERT_EQ(S_OK, capture->Stop());

    ASSERT_EQ(S_OK, control_->Run());
    ASSERT_EQ(S_OK, WaitSamples(video.Get(), 5));
    ASSERT_TRUE(SUCCEEDED(control_->Pause()));
    ASSERT_EQ(S_OK, control_->Run());
    LONG before = (LONG)Samples(video.Get()).size();
    ASSERT_EQ(S_OK, WaitSamples(video.Get(), before + 5));
    ASSERT_EQ(S_OK, control_->Stop());
    const std::vector<int> expected = {
        -1,          KSSTATE_ACQUIRE, KSSTATE_PAUSE,   KSSTATE_RUN,  KSSTATE_PAUSE,
        KSSTATE_RUN, KSSTATE_PAUSE,   KSSTATE_ACQUIRE, KSSTATE_STOP, -2};
    std::vector<int> events = EventsOf(stub_.Get(), 3);
    // The first pause and stop above opened and closed the stream once before the run.
    const std::vector<int> first = {-1, KSSTATE_ACQUIRE, KSSTATE_PAUSE, KSSTATE_ACQUIRE, KSSTATE_STOP, -2};
    ASSERT_GE(events.size(), first.size());
    EXPECT_EQ(first, std::vector<int>(events.begin(), events.begin() + first.size()));
    EXPECT_EQ(expected, std::vector<int>(events.begin() + first.size(), events.end()));
}

// A stream the device will not open fails the pause, and the streams opened before it are closed again.
TEST_F(GraphTest, AStreamThatCannotOpenFailsTheRunAndLeavesNothingOpen)
{
    ComPtr<IBaseFilter> capture, video, audio;
    AddCapture(&capture);
    AddSink(&video, MEDIATYPE_Video, L"Video Sink");
    AddSink(&audio, MEDIATYPE_Audio, L"Audio Sink");
    ASSERT_EQ(S_OK, Connect(capture.Get(), L"Preview", video.Get(), L"Input"));
    ASSERT_EQ(S_OK, Connect(capture.Get(), L"Audio Out", audio.Get(), L"Input"));
    stub_->FailStreamOpen(4, E_ACCESSDENIED);

    EXPECT_TRUE(FAILED(control_->Run()));
    control_->Stop();
    EXPECT_EQ(0, stub_->LiveStreams());
    std::vector<int> preview = EventsOf(stub_.Get(), 3);
    ASSERT_FALSE(preview.empty());
    EXPECT_EQ(-2, preview.back());

    // Once the device opens again, the same graph runs.
    stub_->FailStreamOpen(4, S_OK);
    ASSERT_EQ(S_OK, control_->Run());
    ASSERT_EQ(S_OK, WaitSamples(audio.Get(), 3));
    ASSERT_EQ(S_OK, control_->Stop());
}

// A stream that fails, or claims more than the buffer holds, aborts the graph instead of delivering; the
// graph still stops and lets everything go.
TEST_F(GraphTest, ADamagedStreamAbortsTheGraph)
{
    struct {
        const char* what;
        HRESULT hr;
        bool oversize;
    } cases[] = {{"device error", E_FAIL, false}, {"oversized sample", S_OK, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ComPtr<IBaseFilter> capture, video;
        AddCapture(&capture);
        AddSink(&video, MEDIATYPE_Video, L"Video Sink");
        ASSERT_EQ(S_OK, Connect(capture.Get(), L"Preview", video.Get(), L"Input"));
        stub_->BreakReads(3, c.hr, c.oversize);
        ComPtr<IMediaEvent> events;
        ASSERT_EQ(S_OK, graph_->QueryInterface(IID_IMediaEvent, events.OutVoid()));
        ASSERT_EQ(S_OK, control_->Run());
        bool aborted = false;
        DWORD begin = GetTickCount();
        while (!aborted && GetTickCount() - begin < kWaitMs) {
            long code = 0;
            LONG_PTR p1 = 0, p2 = 0;
            if (events->GetEvent(&code, &p1, &p2, 100) != S_OK)
                continue;
            aborted = code == EC_ERRORABORT;
            events->FreeEventParams(code, p1, p2);
        }
        EXPECT_TRUE(aborted);
        ASSERT_EQ(S_OK, control_->Stop());
        EXPECT_TRUE(Samples(video.Get()).empty());
        EXPECT_EQ(0, stub_->LiveStreams());
        stub_->BreakReads(3, S_OK);
        ASSERT_EQ(S_OK, graph_->RemoveFilter(video.Get()));
        ASSERT_EQ(S_OK, graph_->RemoveFilter(capture.Get()));
    }
}

// The hardware playback graph: numbered sources on "MPEG Video In" and "Audio Render", nothing on the
// outputs. The graph's events come to the test, EC_COMPLETE as the filter sends it (not the graph's count of
// renderers).
void GraphTest::BuildPlayback(IBaseFilter* capture, LONG count, ComPtr<IMediaEvent>* events)
{
    ComPtr<IBaseFilter> mpeg, pcm;
    AM_MEDIA_TYPE mpegType = {};
    mpegType.majortype = MEDIATYPE_Video;
    mpegType.subtype = MEDIASUBTYPE_MPEG2_VIDEO;
    mpegType.lSampleSize = 2048;
    WAVEFORMATEX wfx = {WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};
    AM_MEDIA_TYPE pcmType = {};
    pcmType.majortype = MEDIATYPE_Audio;
    pcmType.subtype = MEDIASUBTYPE_PCM;
    pcmType.formattype = FORMAT_WaveFormatEx;
    pcmType.bFixedSizeSamples = TRUE;
    pcmType.lSampleSize = 4;
    pcmType.cbFormat = sizeof(wfx);
    pcmType.pbFormat = (BYTE*)&wfx;
    *mpeg.Out() = CreateNumberedSource(mpegType, 2048, count, 400000);
    *pcm.Out() = CreateNumberedSource(pcmType, 4096, count, 232199);
    ASSERT_TRUE(mpeg && pcm);
    ASSERT_EQ(S_OK, graph_->AddFilter(mpeg.Get(), L"MPEG Source"));
    ASSERT_EQ(S_OK, graph_->AddFilter(pcm.Get(), L"PCM Source"));
    ASSERT_EQ(S_OK, Connect(mpeg.Get(), L"Output", capture, L"MPEG Video In"));
    ASSERT_EQ(S_OK, Connect(pcm.Get(), L"Output", capture, L"Audio Render"));
    ASSERT_EQ(S_OK, graph_->QueryInterface(IID_IMediaEvent, events->OutVoid()));
    ASSERT_EQ(S_OK, (*events)->CancelDefaultHandling(EC_COMPLETE));
}

// Waits for the filter's EC_COMPLETE.
bool WaitComplete(IMediaEvent* events, IBaseFilter* filter)
{
    bool completed = false;
    DWORD begin = GetTickCount();
    while (!completed && GetTickCount() - begin < kWaitMs) {
        long code = 0;
        LONG_PTR p1 = 0, p2 = 0;
        if (events->GetEvent(&code, &p1, &p2, 100) != S_OK)
            continue;
        completed = code == EC_COMPLETE && (IBaseFilter*)p2 == filter;
        events->FreeEventParams(code, p1, p2);
    }
    return completed;
}

// The hardware playback graph's inputs: what arrives on "MPEG Video In" and "Audio Render" is written to the
// device, end-of-stream included, and with nothing leaving the filter the graph completes.
TEST_F(GraphTest, InputPinsWriteWhatTheyReceive)
{
    ComPtr<IBaseFilter> capture;
    AddCapture(&capture);
    const LONG count = 12;
    ComPtr<IMediaEvent> events;
    ASSERT_NO_FATAL_FAILURE(BuildPlayback(capture.Get(), count, &events));
    ASSERT_EQ(S_OK, control_->Run());
    EXPECT_TRUE(WaitComplete(events.Get(), capture.Get()));
    ASSERT_EQ(S_OK, control_->Stop());

    struct {
        LONG pin;
        LONG bytes;
        REFERENCE_TIME step;
    } pins[] = {{6, 2048, 400000}, {7, 4096, 232199}};
    std::vector<WrittenSample> written = stub_->Written();
    for (const auto& p : pins) {
        std::vector<WrittenSample> mine;
        for (const WrittenSample& w : written)
            if (w.pin == p.pin)
                mine.push_back(w);
        ASSERT_EQ((size_t)count + 1, mine.size()) << p.pin;
        for (LONG i = 0; i < count; ++i) {
            EXPECT_EQ(p.bytes, mine[i].used);
            EXPECT_EQ((BYTE)i, mine[i].first);
            EXPECT_EQ(i * p.step, mine[i].start);
            EXPECT_TRUE(mine[i].flags & KSSTREAM_HEADER_OPTIONSF_TIMEVALID);
            EXPECT_TRUE(mine[i].flags & KSSTREAM_HEADER_OPTIONSF_SPLICEPOINT);
        }
        EXPECT_EQ(0, mine[count].used);
        EXPECT_EQ((DWORD)KSSTREAM_HEADER_OPTIONSF_ENDOFSTREAM, mine[count].flags);
        const std::vector<int> expected = {
            -1, KSSTATE_ACQUIRE, KSSTATE_PAUSE, KSSTATE_RUN, KSSTATE_PAUSE, KSSTATE_ACQUIRE, KSSTATE_STOP,
            -2};
        EXPECT_EQ(expected, EventsOf(stub_.Get(), p.pin));
    }
}

// The sources may deliver everything, end-of-stream included, before the graph runs: the filter reports its
// completion once the graph runs, as a renderer does, and the graph does not lose it.
TEST_F(GraphTest, InputsEndedBeforeTheGraphRunsCompleteWhenItRuns)
{
    ComPtr<IBaseFilter> capture;
    AddCapture(&capture);
    ComPtr<IMediaEvent> events;
    ASSERT_NO_FATAL_FAILURE(BuildPlayback(capture.Get(), 3, &events));
    ASSERT_TRUE(SUCCEEDED(control_->Pause()));
    int ended = 0;
    for (DWORD begin = GetTickCount(); ended < 2 && GetTickCount() - begin < kWaitMs; Sleep(10)) {
        ended = 0;
        for (const WrittenSample& w : stub_->Written())
            ended += (w.flags & KSSTREAM_HEADER_OPTIONSF_ENDOFSTREAM) != 0;
    }
    ASSERT_EQ(2, ended);
    ASSERT_EQ(S_OK, control_->Run());
    EXPECT_TRUE(WaitComplete(events.Get(), capture.Get()));
    ASSERT_EQ(S_OK, control_->Stop());
}

// Analog pins tie the filters together by their mediums, as kernel-streaming pins do, and move no data.
TEST_F(GraphTest, AnalogPinsConnectOnlyToTheirMedium)
{
    ComPtr<IBaseFilter> capture, crossbar, tuner, tvaudio;
    AddCapture(&capture);
    *crossbar.Out() = AMwdmGetDevice(AM_KSCATEGORY_CROSSBAR, "Quarlon 5840 PCI CrossBar");
    *tuner.Out() = AMwdmGetDevice(AM_KSCATEGORY_TVTUNER, "Quarlon 5840 PCI TvTuner");
    *tvaudio.Out() = AMwdmGetDevice(AM_KSCATEGORY_TVAUDIO, "Quarlon 5840 PCI TvAudio");
    ASSERT_TRUE(crossbar && tuner && tvaudio);
    ASSERT_EQ(S_OK, graph_->AddFilter(crossbar.Get(), L"Quarlon 5840 PCI CrossBar"));
    ASSERT_EQ(S_OK, graph_->AddFilter(tuner.Get(), L"Quarlon 5840 PCI TvTuner"));
    ASSERT_EQ(S_OK, graph_->AddFilter(tvaudio.Get(), L"Quarlon 5840 PCI TvAudio"));

    struct {
        IBaseFilter* from;
        const wchar_t* out;
        IBaseFilter* to;
        const wchar_t* in;
        bool connects;
    } cases[] = {
        {tuner.Get(), L"Analog Video", crossbar.Get(), L"1: Video Composite In", false},
        {tuner.Get(), L"Analog Video", crossbar.Get(), L"0: Video Tuner In", true},
        {tuner.Get(), L"Analog Audio", tvaudio.Get(), L"TVAudio In", true},
        {tvaudio.Get(), L"TVAudio Out", crossbar.Get(), L"3: Audio Tuner In", true},
        {crossbar.Get(), L"1: Audio Decoder Out", capture.Get(), L"Analog Video In", false},
        {crossbar.Get(), L"0: Video Decoder Out", capture.Get(), L"Analog Video In", true},
    };
    for (const auto& c : cases) {
        HRESULT hr = Connect(c.from, c.out, c.to, c.in);
        EXPECT_EQ(c.connects, SUCCEEDED(hr)) << std::hex << hr;
    }
    ASSERT_EQ(S_OK, control_->Run());
    ASSERT_EQ(S_OK, control_->Stop());
    // The analog input is no stream of data.
    EXPECT_TRUE(EventsOf(stub_.Get(), 0).empty());
}

} // namespace
