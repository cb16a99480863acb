// Graphs of the platform's graph manager around the splitter made through COM (the module the prefix
// registered): a file read by "File Source (Async.)" (pull mode), or packs pushed by a source filter, into
// the splitter, and a recording sink on each of its outputs.
#pragma once

#include "filtertestkit.h"
#include "pesdemux/ipesdemux.h"

#include <string>

struct SplitGraphOptions {
    bool connectVideo = true;
    bool connectAudio = true;
    // The major type the audio sink takes: GUID_NULL any (the splitter's first audio type is taken), or
    // MEDIATYPE_MPEG2_PES for whole PES packets.
    GUID audioMajor = GUID_NULL;
    // Delays given to the splitter before it runs (-1: as the registry left them).
    long videoDelay = -1;
    long audioDelay = -1;
    // The class the splitter is made of: the suite's splitter, or the same filter under another registration.
    const CLSID* splitter = nullptr; // null: "Quar Lon Experimental Splitter"
};

class SplitGraph
{
  public:
    SplitGraph() = default;
    ~SplitGraph() { Release(); }
    SplitGraph(const SplitGraph&) = delete;
    SplitGraph& operator=(const SplitGraph&) = delete;

    // A file (a Windows path) through File Source (Async.).
    HRESULT BuildPull(const std::string& path, const SplitGraphOptions& options);
    // The output pin "Output" of an upstream filter the caller made (held by the graph) into "Input".
    HRESULT BuildPush(IBaseFilter* upstream, const SplitGraphOptions& options);
    const char* FailedStep() const { return step_; }
    void Release();

    IGraphBuilder* Graph() const { return graph_.Get(); }
    IMediaControl* Control() const { return control_.Get(); }
    IBaseFilter* Splitter() const { return splitter_.Get(); }
    IPesDemux* Demux() const { return demux_.Get(); }
    RecordingSink* VideoSink() const { return video_; }
    RecordingSink* AudioSink() const { return audio_; }
    // The sampling rate of the first type "Audio" offers now.
    int OfferedAudioRate();

  private:
    HRESULT Begin(const SplitGraphOptions& options);
    HRESULT Finish(const SplitGraphOptions& options);

    ComPtr<IGraphBuilder> graph_;
    ComPtr<IMediaControl> control_;
    ComPtr<IBaseFilter> source_;
    ComPtr<IBaseFilter> splitter_;
    ComPtr<IPesDemux> demux_;
    RecordingSink* video_ = nullptr;
    RecordingSink* audio_ = nullptr;
    const char* step_ = "";
};

// Writes the bytes to a file; false when it cannot.
bool WriteBytes(const std::string& path, const std::vector<BYTE>& bytes);
