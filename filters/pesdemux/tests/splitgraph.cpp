// The splitter's GUIDs, and the multiplexer's that the tests put in front of it, are defined here.
#include <initguid.h>

#include "splitgraph.h"

#include "pesdemux/pesdemuxuids.h"
#include "pesjoin/ipesjoin.h"

#include <mmreg.h>
#include <stdio.h>

// Notes the step's name before making the call, so after a failure FailedStep tells which one it
// was. It returns from the enclosing method, leaving a partly built graph for Release to clear.
// The do/while makes it one statement, usable under an if without braces.
#define STEP(name, call)                                                                                     \
    do {                                                                                                     \
        step_ = name;                                                                                        \
        HRESULT stepHr = (call);                                                                             \
        if (FAILED(stepHr))                                                                                  \
            return stepHr;                                                                                   \
    } while (0)

// Builds what both kinds of graph share, after dropping any earlier graph. The input side is left
// to the caller, and Finish then connects the outputs.
HRESULT SplitGraph::Begin(const SplitGraphOptions& options)
{
    Release();
    STEP("graph", CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                   graph_.OutVoid()));
    STEP("media control", graph_->QueryInterface(IID_IMediaControl, control_.OutVoid()));
    const CLSID& splitter = options.splitter ? *options.splitter : CLSID_PsSplit;
    STEP("splitter",
         CoCreateInstance(splitter, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, splitter_.OutVoid()));
    STEP("IPesDemux", splitter_->QueryInterface(IID_IPesDemux, demux_.OutVoid()));
    // A negative delay means no call at all, so the splitter keeps the value it started with.
    if (options.videoDelay >= 0)
        demux_->SetVideoStartDelay(options.videoDelay);
    if (options.audioDelay >= 0)
        demux_->SetAudioStartDelay(options.audioDelay);
    video_ = RecordingSink::Create();
    audio_ = RecordingSink::Create(options.audioMajor);
    // Set by hand because Create gives a pointer, not an HRESULT that STEP could test.
    step_ = "sinks";
    if (!video_ || !audio_)
        return E_OUTOFMEMORY;
    STEP("add splitter", graph_->AddFilter(splitter_.Get(), L"Splitter"));
    STEP("add video sink", graph_->AddFilter(video_->Filter(), L"Video sink"));
    STEP("add audio sink", graph_->AddFilter(audio_->Filter(), L"Audio sink"));
    return S_OK;
}

// Runs after the splitter's input is connected. A sink whose connection is switched off stays in
// the graph unconnected. An empty step name marks success.
HRESULT SplitGraph::Finish(const SplitGraphOptions& options)
{
    if (options.connectVideo)
        STEP("connect video", ConnectPins(graph_.Get(), splitter_.Get(), L"Video", video_->Filter(), L"Input"));
    if (options.connectAudio)
        STEP("connect audio", ConnectPins(graph_.Get(), splitter_.Get(), L"Audio", audio_->Filter(), L"Input"));
    step_ = "";
    return S_OK;
}

HRESULT SplitGraph::BuildPull(const std::string& path, const SplitGraphOptions& options)
{
    // Tested without STEP, which would overwrite the name of the step that failed inside Begin.
    HRESULT hr = Begin(options);
    if (FAILED(hr))
        return hr;
    STEP("file source", CoCreateInstance(CLSID_AsyncReader, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                         source_.OutVoid()));
    ComPtr<IFileSourceFilter> file;
    STEP("IFileSourceFilter", source_->QueryInterface(IID_IFileSourceFilter, file.OutVoid()));
    WCHAR wide[MAX_PATH];
    MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, wide, MAX_PATH);
    // The file is loaded before the pins are connected, because the source has nothing to offer
    // downstream until it knows its file.
    STEP("load", file->Load(wide, nullptr));
    STEP("add file source", graph_->AddFilter(source_.Get(), L"File"));
    STEP("connect input", ConnectPins(graph_.Get(), source_.Get(), L"Output", splitter_.Get(), L"Input"));
    return Finish(options);
}

HRESULT SplitGraph::BuildPush(IBaseFilter* upstream, const SplitGraphOptions& options)
{
    // Must come before source_ is set: Begin calls Release, which would drop the upstream filter
    // again.
    HRESULT hr = Begin(options);
    if (FAILED(hr))
        return hr;
    // Storing through Out() adds no reference, so one is taken here for source_ to give up later;
    // the caller's own is untouched.
    upstream->AddRef();
    *source_.Out() = upstream;
    STEP("add upstream", graph_->AddFilter(source_.Get(), L"Upstream"));
    STEP("connect input", ConnectPins(graph_.Get(), source_.Get(), L"Output", splitter_.Get(), L"Input"));
    return Finish(options);
}

#undef STEP

// Answers 0 when there is no "Audio" pin, no type on offer, or a format block too small to be a
// WAVEFORMATEX.
int SplitGraph::OfferedAudioRate()
{
    ComPtr<IPin> audio;
    *audio.Out() = FindFilterPin(splitter_.Get(), L"Audio");
    ComPtr<IEnumMediaTypes> types;
    if (!audio || FAILED(audio->EnumMediaTypes(types.Out())))
        return 0;
    AM_MEDIA_TYPE* mt = nullptr;
    int rate = 0;
    if (types->Next(1, &mt, nullptr) == S_OK && mt) {
        if (mt->cbFormat >= sizeof(WAVEFORMATEX) && mt->pbFormat)
            rate = (int)reinterpret_cast<WAVEFORMATEX*>(mt->pbFormat)->nSamplesPerSec;
        // Frees the format block together with the structure, so the rate has to be read first.
        DsDeleteMediaType(mt);
    }
    return rate;
}

// Stops the graph before taking it apart, then removes the filters while the graph still exists,
// and only then lets go of them. Each step allows for null, so it can run on a partly built or
// already released graph. step_ is kept, so a failure can still be named afterwards.
void SplitGraph::Release()
{
    if (control_)
        control_->Stop();
    control_.Reset();
    demux_.Reset();
    if (graph_) {
        for (IBaseFilter* f : {source_.Get(), splitter_.Get(), video_ ? video_->Filter() : nullptr,
                               audio_ ? audio_->Filter() : nullptr})
            if (f)
                graph_->RemoveFilter(f);
    }
    graph_.Reset();
    source_.Reset();
    splitter_.Reset();
    if (video_)
        video_->Release();
    if (audio_)
        audio_->Release();
    // The sinks are plain pointers; clearing them keeps the next Release, at the latest the
    // destructor's, from releasing them twice.
    video_ = nullptr;
    audio_ = nullptr;
}

bool WriteBytes(const std::string& path, const std::vector<BYTE>& bytes)
{
    FILE* f = fopen(path.c_str(), "wb");
    if (!f)
        return false;
    // An empty vector writes 0 of 0 bytes, which counts as success and leaves an empty file.
    bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose stands first so that the file is closed even after a short write; it also reports
    // buffered bytes that could not be written out.
    return fclose(f) == 0 && ok;
}
