// A recording graph of the platform's graph manager around the multiplexer, as the TV application builds
// it: a live source with the elementary streams on "Video" and "Audio", the multiplexer made through COM
// (the module the prefix registered), a recording sink on its output and a test clock that follows the
// source, so that the multiplexer's group timing does not depend on the speed of the machine.
#pragma once

#include "filtertestkit.h"
#include "pesjoin/ipesjoin.h"

#include <string>
#include <vector>

// The streams and the samples they are cut into: video one picture a sample (with the headers in front of
// it), arriving one frame period apart; audio one frame a sample.
struct MuxMedia {
    std::vector<BYTE> video;
    std::vector<BYTE> audio; // empty: no audio
    std::vector<TimedSample> videoSamples;
    std::vector<TimedSample> audioSamples;
    // pieces > 1 cuts every picture into up to that many samples at pseudo-random places.
    bool Load(const std::string& videoPath, const std::string& audioPath, int pieces = 1);
};

struct MuxGraphOptions {
    bool connectVideo = true;
    bool connectAudio = true;
    bool connectOutput = true;
    bool deliverWhilePaused = false;
    // The source plays the streams this many times faster than real time: slow enough that the
    // multiplexer keeps up, as it does with a capture device, and fast enough for a test.
    double speed = 4;
    // The multiplexer to put in the graph (held by the graph); null: one is made through COM.
    IBaseFilter* mux = nullptr;
    // An interface the source's "Video" pin offers besides its own (the capture pin's, for one).
    const IID* videoExtraIid = nullptr;
    IUnknown* videoExtra = nullptr;
};

class MuxGraph
{
  public:
    MuxGraph() = default;
    ~MuxGraph() { Release(); }
    MuxGraph(const MuxGraph&) = delete;
    MuxGraph& operator=(const MuxGraph&) = delete;

    // S_OK, or the failure of the step that failed (in step()).
    HRESULT Build(const MuxMedia& media, const MuxGraphOptions& options);
    const char* FailedStep() const { return step_; }
    // Stops the graph and lets go of everything.
    void Release();

    IGraphBuilder* Graph() const { return graph_.Get(); }
    IMediaControl* Control() const { return control_.Get(); }
    IBaseFilter* MuxFilter() const { return mux_.Get(); }
    IPesJoin* Mux() const { return pesJoin_.Get(); }
    TestSource* Source() const { return source_; }
    RecordingSink* Sink() const { return sink_; }
    TestClock* Clock() const { return clock_; }

  private:
    ComPtr<IGraphBuilder> graph_;
    ComPtr<IMediaControl> control_;
    ComPtr<IBaseFilter> mux_;
    ComPtr<IPesJoin> pesJoin_;
    TestSource* source_ = nullptr;
    RecordingSink* sink_ = nullptr;
    TestClock* clock_ = nullptr;
    const char* step_ = "";
};
