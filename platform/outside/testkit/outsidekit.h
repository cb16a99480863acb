// The battery every stand-in filter goes through, and a graph of the platform's graph manager for a filter
// between the filter test kit's source and sinks.
#pragma once

#include "filtertestkit.h"

#include <stdint.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace outsidetest
{

struct PinSpec {
    const wchar_t* name;
    PIN_DIRECTION direction;
};

// The filter COM makes for the class from the prefix's registration (asserts that it does).
void MakeFilter(REFCLSID clsid, ComPtr<IBaseFilter>* filter);
// The filter mapper lists the class under the name among the DirectShow filters, and COM's own entry for the
// class names the module the set-up registered.
void ExpectRegistered(REFCLSID clsid, const char* name, const char* moduleFile);
// The class it reports, IBaseFilter's family of interfaces, and exactly these pins in this order.
void ExpectInterfacesAndPins(IBaseFilter* filter, REFCLSID clsid, std::initializer_list<PinSpec> pins);
// Unconnected, the filter steps stopped -> paused -> running -> paused -> stopped and reports each state.
void ExpectStateChanges(IBaseFilter* filter);

// A sine fitted to one channel of interleaved 16-bit PCM over its samples from..to: the amplitude of the tone at
// the frequency and the ratio (dB) of its energy to everything else.
struct ToneFit {
    double amplitude;
    double snrDb;
};
ToneFit FitTone(const int16_t* pcm, int channels, int channel, int from, int to, double hz, int rate);

// Samples of a stereo test tone: left a sine of the amplitude, right half of it; sample n of the whole tone.
void ToneFrame(int n, int samples, double hz, int rate, double amplitude, int16_t* pcm);

// MPEG audio frames of the tone made by Mase32.dll as the prefix installed it, for the header word
// (frequency and bit rate); empty (with a test failure) when the library refuses.
std::vector<BYTE> Mase32Tone(uint32_t headerWord, int frames, double hz, int rate, double amplitude);

// The filter's pin of that name (not its id: Wine's own filters name and number their pins apart), with a
// reference, or null.
IPin* PinByName(IBaseFilter* filter, const wchar_t* name);

// A graph with the filter under test in it, and the control and event interfaces of the graph.
class OneFilterGraph
{
  public:
    OneFilterGraph() = default;
    ~OneFilterGraph();
    OneFilterGraph(const OneFilterGraph&) = delete;
    OneFilterGraph& operator=(const OneFilterGraph&) = delete;

    // Makes the graph, adds the filter and (when given) a clock that the test moves.
    HRESULT Build(IBaseFilter* filter, TestClock* clock = nullptr);
    // Adds a filter under a name (held by the graph).
    HRESULT Add(IBaseFilter* filter, const wchar_t* name);
    // Connects the pins of those names directly (the graph adds nothing between them).
    HRESULT Connect(IBaseFilter* from, const wchar_t* out, IBaseFilter* to, const wchar_t* in);
    // Waits for EC_COMPLETE (true) or the time-out; other events are passed over.
    bool WaitComplete(DWORD ms);
    void Release();

    IGraphBuilder* Graph() const { return graph_.Get(); }
    IMediaControl* Control() const { return control_.Get(); }

  private:
    ComPtr<IGraphBuilder> graph_;
    ComPtr<IMediaControl> control_;
    ComPtr<IMediaEvent> events_;
};

// Plays the source pin's samples (with an end of stream) through the filter, joined by the pins of those names,
// into a recording sink, and waits for the sink's end of stream; what the sink recorded and the type agreed on
// the filter's output come back.
void RunThroughFilter(IBaseFilter* filter, const wchar_t* inPin, const wchar_t* outPin, const SourcePinSpec& spec,
                      SinkRecord* record, DsMediaType* outType, DWORD waitMs = 20000);

} // namespace outsidetest
