// The multiplexer's GUIDs are defined here.
#include <initguid.h>

#include "psmuxgraph.h"

#include "muxfeed.h"
#include "pesjoin/muxloops.h"

#include <stdio.h>

static std::vector<TimedSample> ToTimed(const std::vector<FeedSample>& samples)
{
    std::vector<TimedSample> out;
    for (const FeedSample& s : samples)
        out.push_back(TimedSample{s.data, s.len, s.arrival});
    return out;
}

// After false the members may be partly replaced, so the object should not be used until a later
// call succeeds.
bool MuxMedia::Load(const std::string& videoPath, const std::string& audioPath, int pieces)
{
    if (!ReadWholeFile(videoPath, &video) || video.size() < 12)
        return false;
    VIDEOTIMING timing = {};
    if (!ReadVideoTiming(video.data(), (int)video.size(), &timing))
        return false;
    // The constant seed gives the same cuts for the same file and pieces, so runs can be compared.
    videoSamples = ToTimed(SplitVideo(video.data(), video.size(), timing.framePeriod, pieces, 1));
    // Cleared so that loading again without audio does not keep the earlier stream.
    audio.clear();
    audioSamples.clear();
    if (!audioPath.empty()) {
        if (!ReadWholeFile(audioPath, &audio))
            return false;
        audioSamples = ToTimed(SplitAudio(audio.data(), audio.size(), 1));
    }
    // An audio file that yields no samples is a failure, not a silent fall back to video alone.
    return !videoSamples.empty() && (audioPath.empty() || !audioSamples.empty());
}

// Starts from an empty graph, so one object can be built repeatedly. A failure leaves the finished
// parts in place, with step_ naming the failed step, until Release or the next Build clears them.
HRESULT MuxGraph::Build(const MuxMedia& media, const MuxGraphOptions& options)
{
    Release();
    HRESULT hr;
// Records the name before making the call, so that it is already set when the macro returns from
// Build. The do/while makes it a single statement, which the unbraced ifs below rely on.
#define STEP(name, call)                                                                                     \
    do {                                                                                                     \
        step_ = name;                                                                                        \
        hr = (call);                                                                                         \
        if (FAILED(hr))                                                                                      \
            return hr;                                                                                       \
    } while (0)

    STEP("graph", CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                   graph_.OutVoid()));
    STEP("media control", graph_->QueryInterface(IID_IMediaControl, control_.OutVoid()));
    if (options.mux) {
        // Storing through Out() adds no reference, so the one that mux_ gives up later has to be
        // taken here.
        options.mux->AddRef();
        *mux_.Out() = options.mux;
    } else {
        STEP("multiplexer",
             CoCreateInstance(CLSID_PsMux, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, mux_.OutVoid()));
    }
    STEP("IPesJoin", mux_->QueryInterface(IID_IPesJoin, pesJoin_.OutVoid()));

    clock_ = TestClock::Create();
    std::vector<SourcePinSpec> pins(1);
    pins[0].name = L"Video";
    pins[0].type.SetType(MEDIATYPE_Video);
    // The media type follows the stream's content, so the same code serves MPEG-1 and MPEG-2
    // files.
    bool mpeg2 = IsMpeg2Sequence(media.video.data(), (int)media.video.size());
    pins[0].type.SetSubtype(mpeg2 ? MEDIASUBTYPE_MPEG2_VIDEO : MEDIASUBTYPE_MPEG1Payload);
    pins[0].samples = media.videoSamples;
    // The multiplexer keeps the current and the next sample of its video window until it stops.
    pins[0].keptAtEnd = 2;
    pins[0].extraIid = options.videoExtraIid;
    pins[0].extra = options.videoExtra;
    // Without audio samples the source has no "Audio" pin at all, which is why the audio
    // connection below tests for them again.
    if (!media.audioSamples.empty()) {
        SourcePinSpec audio;
        audio.name = L"Audio";
        audio.type.SetType(MEDIATYPE_Audio);
        audio.type.SetSubtype(MEDIASUBTYPE_MPEG1AudioPayload);
        audio.samples = media.audioSamples;
        audio.keptAtEnd = 1;
        pins.push_back(audio);
    }
    TestSource::Options so;
    // The source gets the same clock that the graph is given at the end, so both work on one time
    // line.
    so.clock = clock_;
    so.deliverWhilePaused = options.deliverWhilePaused;
    so.speed = options.speed;
    source_ = TestSource::Create(pins, so);
    sink_ = RecordingSink::Create();
    // Set by hand because Create returns pointers and no HRESULT for STEP to check.
    step_ = "test filters";
    if (!clock_ || !source_ || !sink_)
        return E_OUTOFMEMORY;

    // The filters have to be in the graph before their pins can be connected in it.
    STEP("add source", graph_->AddFilter(source_->Filter(), L"Source"));
    STEP("add multiplexer", graph_->AddFilter(mux_.Get(), L"Multiplexer"));
    STEP("add sink", graph_->AddFilter(sink_->Filter(), L"Sink"));
    if (options.connectVideo)
        STEP("connect video", ConnectPins(graph_.Get(), source_->Filter(), L"Video", mux_.Get(), L"Video"));
    if (options.connectAudio && !media.audioSamples.empty())
        STEP("connect audio", ConnectPins(graph_.Get(), source_->Filter(), L"Audio", mux_.Get(), L"Audio"));
    if (options.connectOutput)
        STEP("connect output", ConnectPins(graph_.Get(), mux_.Get(), L"Output", sink_->Filter(), L"Input"));
    ComPtr<IMediaFilter> mediaFilter;
    // Set on the graph once all filters are in it, which passes the clock on to each of them.
    // Otherwise the graph manager would choose a default clock when it runs.
    STEP("media filter", graph_->QueryInterface(IID_IMediaFilter, mediaFilter.OutVoid()));
    STEP("clock", mediaFilter->SetSyncSource(clock_));
#undef STEP
    step_ = "";
    return S_OK;
}

// Works on a graph that is complete, half built or already released, since each part is tested
// before use. Stopping comes first, so that no samples are flowing while the filters are taken
// out.
void MuxGraph::Release()
{
    if (control_)
        control_->Stop();
    control_.Reset();
    pesJoin_.Reset();
    // Removing the filters also disconnects them, so a multiplexer the caller supplied can go into
    // another graph. Build may have failed before adding some of them, so the results of
    // RemoveFilter are ignored.
    if (graph_) {
        // The graph lets go of its filters only when it goes itself.
        for (IBaseFilter* f : {source_ ? source_->Filter() : nullptr, mux_.Get(), sink_ ? sink_->Filter() : nullptr})
            if (f)
                graph_->RemoveFilter(f);
    }
    graph_.Reset();
    mux_.Reset();
    if (source_)
        source_->Release();
    if (sink_)
        sink_->Release();
    // The clock goes after the graph and the source, which both were given it.
    if (clock_)
        clock_->Release();
    // Cleared so that the destructor or another Build does not release these plain pointers twice.
    source_ = nullptr;
    sink_ = nullptr;
    clock_ = nullptr;
}
