// A graph of the platform's graph manager around the audio encoder made through COM (the module the prefix
// registered): a live source of PCM blocks on "Audio Out", the encoder, a recording sink on its output and
// a test clock that the source sets to each block's arrival time. Also what the tests read back: the MPEG
// audio frames of each delivered sample.
#pragma once

#include "filtertestkit.h"
#include "mpaudioenc/iqlaudio.h"

#include <string>
#include <vector>

// Blocks of 16-bit stereo PCM holding a tone, the left channel at toneHz and the right a fifth higher.
struct PcmBlocks {
    std::vector<BYTE> bytes;
    std::vector<TimedSample> samples;
    // count blocks of blockBytes at rateHz, arriving `spacing` 90 kHz ticks apart (the first at spacing).
    void Make(int count, int blockBytes, long rateHz, double toneHz, int64_t spacing);
};

struct EncGraphOptions {
    long rateHz = 44100;      // the PCM type's sampling rate
    bool endOfStream = false; // the source ends its stream after the last block
    long sourceBuffers = 4;
    // Live pacing of the source (see TestSource::Options::speed): fast, but slow enough that the first
    // batch is encoded before the clock's drift asks for anything.
    double speed = 20;
};

class EncGraph
{
  public:
    EncGraph() = default;
    ~EncGraph() { Release(); }
    EncGraph(const EncGraph&) = delete;
    EncGraph& operator=(const EncGraph&) = delete;

    HRESULT Build(const PcmBlocks& pcm, const EncGraphOptions& options);
    const char* FailedStep() const { return step_; }
    void Release();

    IMediaControl* Control() const { return control_.Get(); }
    IBaseFilter* Encoder() const { return enc_.Get(); }
    IQLAudio* Settings() const { return settings_.Get(); }
    TestSource* Source() const { return source_; }
    RecordingSink* Sink() const { return sink_; }

  private:
    ComPtr<IGraphBuilder> graph_;
    ComPtr<IMediaControl> control_;
    ComPtr<IBaseFilter> enc_;
    ComPtr<IQLAudio> settings_;
    TestSource* source_ = nullptr;
    RecordingSink* sink_ = nullptr;
    TestClock* clock_ = nullptr;
    const char* step_ = "";
};

// One MPEG audio frame as a sample carried it.
struct SeenFrame {
    int bitRateKbps;
    int sampleRateHz;
    int layer;
    int bytes;
};

// The frames of each sample that reached the sink (a sample that is not whole frames gets a frame of
// layer 0 where its frames stop).
std::vector<std::vector<SeenFrame>> FramesPerSample(const SinkRecord& record);
// Frames in each sample.
std::vector<int> FrameCounts(const SinkRecord& record);
// The PCM of all frames decoded (interleaved stereo), and how many frames the decoder skipped.
std::vector<short> DecodeAll(const SinkRecord& record, long* skipped);
// The frequency of the tone on one channel of interleaved stereo: rising crossings of a level band around
// zero (so the quiet start of a decoded stream adds none) between the first and the last; 0 for none.
double ToneHz(const std::vector<short>& pcm, int channel, long rateHz);

// The trace lines (OutputDebugString) written in this process while it lives, from any thread, each without its
// line end: a vectored handler sees the debug-print exception before the system passes the line on. One catcher
// at a time.
class TraceLines
{
  public:
    TraceLines();
    ~TraceLines();
    TraceLines(const TraceLines&) = delete;
    TraceLines& operator=(const TraceLines&) = delete;

    std::vector<std::string> Lines();
    // The lines that begin with the text.
    std::vector<std::string> Starting(const std::string& text);
    // How many lines are the text exactly.
    int Count(const std::string& text);
};
