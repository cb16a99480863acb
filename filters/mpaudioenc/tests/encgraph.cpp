/*
 * Builds and tears down a DirectShow graph that carries synthetic PCM from a test source through
 * the encoder into a recording sink, and analyses what the sink kept. PcmBlocks::Make comes before
 * Build, which hands its sample list to the source; after a run the sink's record goes to
 * FramesPerSample, FrameCounts or DecodeAll, whose PCM ToneHz measures. TraceLines stands apart,
 * gathering debug output into a process-wide list behind one lock.
 */
#include "encgraph.h"

#include "mpaudio/mpaudio.h"
#include "mpaudioenc/mpaudioencuids.h"

#include <math.h>
#include <mmreg.h>

void PcmBlocks::Make(int count, int blockBytes, long rateHz, double toneHz, int64_t spacing)
{
    const int frames = blockBytes / 4;
    bytes.assign((size_t)count * blockBytes, 0);
    short* p = reinterpret_cast<short*>(bytes.data());
    // The index runs on across block borders, so the tone keeps its phase from block to block. At
    // 44,100 Hz a block of 44,100 bytes is 11,025 stereo frames, a quarter of a second.
    for (long i = 0; i < (long)count * frames; i++) {
        const double t = (double)i / rateHz;
        p[2 * i] = (short)(8000 * sin(2 * 3.14159265358979323846 * toneHz * t));
        p[2 * i + 1] = (short)(8000 * sin(2 * 3.14159265358979323846 * toneHz * 1.5 * t));
    }
    samples.clear();
    for (int i = 0; i < count; i++) {
        TimedSample s;
        // Points into bytes, so that buffer must not be resized or freed while the list is in use.
        s.data = bytes.data() + (size_t)i * blockBytes;
        s.len = blockBytes;
        s.arrival = (i + 1) * spacing;
        samples.push_back(s);
    }
}

HRESULT EncGraph::Build(const PcmBlocks& pcm, const EncGraphOptions& options)
{
    HRESULT hr;
// step_ is set before the call, so after a failure FailedStep() names the call that failed. What
// was made so far stays in the members until Release().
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
    STEP("encoder",
         CoCreateInstance(CLSID_AudioEnc, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, enc_.OutVoid()));
    STEP("IQLAudio", enc_->QueryInterface(IID_IQLAudio, settings_.OutVoid()));

    clock_ = TestClock::Create();
    std::vector<SourcePinSpec> pins(1);
    pins[0].name = L"Audio Out";
    pins[0].type.SetType(MEDIATYPE_Audio);
    pins[0].type.SetSubtype(MEDIASUBTYPE_PCM);
    pins[0].type.SetFormatType(FORMAT_WaveFormatEx);
    WAVEFORMATEX wf = {};
    wf.wFormatTag = WAVE_FORMAT_PCM;
    wf.nChannels = 2;
    wf.nSamplesPerSec = (DWORD)options.rateHz;
    wf.nBlockAlign = 4;
    wf.nAvgBytesPerSec = (DWORD)options.rateHz * 4;
    wf.wBitsPerSample = 16;
    pins[0].type.SetFormat(&wf, sizeof(wf));
    pins[0].samples = pcm.samples;
    pins[0].buffers = options.sourceBuffers;
    TestSource::Options so;
    so.clock = clock_;
    so.endOfStream = options.endOfStream;
    so.speed = options.speed;
    source_ = TestSource::Create(pins, so);
    sink_ = RecordingSink::Create();
    // The Create calls give no HRESULT, so the step is named by hand and a null becomes
    // E_OUTOFMEMORY.
    step_ = "test filters";
    if (!clock_ || !source_ || !sink_)
        return E_OUTOFMEMORY;
    STEP("add source", graph_->AddFilter(source_->Filter(), L"Source"));
    STEP("add encoder", graph_->AddFilter(enc_.Get(), L"Encoder"));
    STEP("add sink", graph_->AddFilter(sink_->Filter(), L"Sink"));
    STEP("connect input",
         ConnectPins(graph_.Get(), source_->Filter(), L"Audio Out", enc_.Get(), L"XForm In"));
    STEP("connect output", ConnectPins(graph_.Get(), enc_.Get(), L"XForm Out", sink_->Filter(), L"Input"));
    ComPtr<IMediaFilter> mediaFilter;
    STEP("media filter", graph_->QueryInterface(IID_IMediaFilter, mediaFilter.OutVoid()));
    // Set explicitly so the graph runs on the clock the source was given, not on a default one.
    STEP("clock", mediaFilter->SetSyncSource(clock_));
#undef STEP
    step_ = "";
    return S_OK;
}

// Also runs from the destructor and after a Build that failed half way: null members are skipped,
// and the pointers are cleared at the end so a second call does nothing. The graph is stopped
// before its filters are taken out.
void EncGraph::Release()
{
    if (control_)
        control_->Stop();
    control_.Reset();
    settings_.Reset();
    if (graph_) {
        for (IBaseFilter* f :
             {source_ ? source_->Filter() : nullptr, enc_.Get(), sink_ ? sink_->Filter() : nullptr})
            if (f)
                graph_->RemoveFilter(f);
    }
    graph_.Reset();
    enc_.Reset();
    if (source_)
        source_->Release();
    if (sink_)
        sink_->Release();
    if (clock_)
        clock_->Release();
    source_ = nullptr;
    sink_ = nullptr;
    clock_ = nullptr;
}

std::vector<std::vector<SeenFrame>> FramesPerSample(const SinkRecord& record)
{
    std::vector<std::vector<SeenFrame>> out;
    size_t at = 0;
    for (long length : record.lengths) {
        std::vector<SeenFrame> frames;
        const size_t end = at + (size_t)length;
        while (at < end) {
            mpaudio::FrameInfo info;
            // A frame needs four header bytes, a header that parses and its whole length inside
            // this sample. If 1,000 bytes hold a 731-byte frame and the start of another, the
            // entries are that frame and one of layer 0 with 269 bytes.
            if (end - at < 4 || !mpaudio::ParseFrameHeader(&record.bytes[at], &info) ||
                (size_t)info.frameBytes > end - at) {
                frames.push_back(SeenFrame{0, 0, 0, (int)(end - at)});
                break;
            }
            frames.push_back(SeenFrame{info.bitRateKbps, info.sampleRateHz, info.layer, info.frameBytes});
            at += (size_t)info.frameBytes;
        }
        // After a break this skips the unparsed rest, so the next sample starts at its own first
        // byte.
        at = end;
        out.push_back(frames);
    }
    return out;
}

std::vector<int> FrameCounts(const SinkRecord& record)
{
    std::vector<int> counts;
    for (const auto& s : FramesPerSample(record))
        counts.push_back((int)s.size());
    return counts;
}

std::vector<short> DecodeAll(const SinkRecord& record, long* skipped)
{
    mpaudio::Decoder decoder;
    decoder.Feed(record.bytes.data(), record.bytes.size());
    decoder.EndOfStream();
    std::vector<short> pcm;
    std::vector<int16_t> frame(mpaudio::kMaxSamplesPerFrame * 2);
    mpaudio::FrameInfo info;
    // Only what this frame filled is appended: 1,152 samples on two channels make 2,304 values.
    while (decoder.DecodeFrame(frame.data(), &info))
        pcm.insert(pcm.end(), frame.begin(), frame.begin() + info.samplesPerChannel * info.channels);
    if (skipped)
        *skipped = (long)decoder.Counts().framesSkipped;
    return pcm;
}

double ToneHz(const std::vector<short>& pcm, int channel, long rateHz)
{
    // The signal must fall below -1000 before a rise above 1000 counts, so small noise around zero
    // adds no crossings. Make's tones peak at 8000.
    const int band = 1000;
    bool low = false;
    long first = -1, last = -1, count = 0;
    for (size_t i = (size_t)channel; i < pcm.size(); i += 2) {
        if (pcm[i] < -band) {
            low = true;
        } else if (low && pcm[i] > band) {
            low = false;
            if (first < 0)
                first = (long)(i / 2);
            last = (long)(i / 2);
            count++;
        }
    }
    // Crossings bound one period fewer than their number: 11 of them spanning 441 frames give 10 *
    // 44100 / 441 = 1000 Hz. Fewer than two leave no span to divide by.
    return count > 1 ? (double)(count - 1) * rateHz / (last - first) : 0;
}

namespace
{

// One catcher at a time; its lines are kept under the lock, since the encoder traces from its worker.
struct TraceLock {
    CRITICAL_SECTION cs;
    TraceLock() { InitializeCriticalSection(&cs); }
} g_trace;
std::vector<std::string>* g_traceLines = nullptr;
PVOID g_traceHandler = nullptr;

LONG CALLBACK CatchTrace(EXCEPTION_POINTERS* e)
{
    const EXCEPTION_RECORD* r = e->ExceptionRecord;
    // For this exception code the second parameter is the address of the ANSI text.
    if (r->ExceptionCode != DBG_PRINTEXCEPTION_C || r->NumberParameters < 2 || !r->ExceptionInformation[1])
        return EXCEPTION_CONTINUE_SEARCH;
    std::string line(reinterpret_cast<const char*>(r->ExceptionInformation[1]));
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    EnterCriticalSection(&g_trace.cs);
    if (g_traceLines)
        g_traceLines->push_back(line);
    LeaveCriticalSection(&g_trace.cs);
    // The system goes on with the line as it would without the catcher.
    return EXCEPTION_CONTINUE_SEARCH;
}

} // namespace

TraceLines::TraceLines()
{
    EnterCriticalSection(&g_trace.cs);
    delete g_traceLines;
    g_traceLines = new std::vector<std::string>();
    LeaveCriticalSection(&g_trace.cs);
    // Installed once the list exists, so the first line caught has somewhere to go.
    if (!g_traceHandler)
        g_traceHandler = AddVectoredExceptionHandler(1, CatchTrace);
}

TraceLines::~TraceLines()
{
    // The handler is removed before the list; a call still under way on another thread then finds
    // null under the lock and drops its line.
    if (g_traceHandler)
        RemoveVectoredExceptionHandler(g_traceHandler);
    g_traceHandler = nullptr;
    EnterCriticalSection(&g_trace.cs);
    delete g_traceLines;
    g_traceLines = nullptr;
    LeaveCriticalSection(&g_trace.cs);
}

std::vector<std::string> TraceLines::Lines()
{
    EnterCriticalSection(&g_trace.cs);
    // Copied under the lock, so callers can walk the result while other threads add lines.
    std::vector<std::string> lines = g_traceLines ? *g_traceLines : std::vector<std::string>();
    LeaveCriticalSection(&g_trace.cs);
    return lines;
}

std::vector<std::string> TraceLines::Starting(const std::string& text)
{
    std::vector<std::string> found;
    for (const std::string& l : Lines())
        if (l.compare(0, text.size(), text) == 0)
            found.push_back(l);
    return found;
}

// Line ends are stripped on capture, so the text must come without one to match.
int TraceLines::Count(const std::string& text)
{
    int n = 0;
    for (const std::string& l : Lines())
        n += l == text;
    return n;
}
