// The capture plug-in's DirectShow graphs: a base class that owns one filter graph manager and knows how to
// add, find and connect filters and pins and drive the graph's state, and two classes that build the fixed
// graph kinds of the encoder card and of the USB capture device. Each kind is one row of a table
// (graphtables.cpp) that one build routine reads. Used on the host's thread only.
#pragma once

#include <windows.h>
#include <dshow.h>

// The multiplexer's settings as the controller hands them over: nine 32-bit words in this order.
struct MUX_SETTINGS {
    LONG videoDtsStart;   // 90 kHz ticks
    LONG audioPtsStart;   // 90 kHz ticks
    LONG writePsFile;
    const char* psFileName;
    LONG writeVideoFile;
    const char* videoFileName;
    LONG writeAudioFile;
    const char* audioFileName;
    LONG audioDisable;
};
static_assert(sizeof(MUX_SETTINGS) == 9 * 4, "nine 32-bit words");

// The parameter record of Build: the file names some kinds play.
struct BUILD_PARAMS {
    const char* firstFileName;
    const char* secondFileName;
};

// Every filter a graph of the plug-in may hold; a kind's row names its filters by these.
enum GraphFilterSlot {
    GF_CAPTURE,        // the card's capture device
    GF_CROSSBAR,       // the card's crossbar device
    GF_TUNER,          // the card's TV tuner device
    GF_TVAUDIO,        // the card's TV audio device
    GF_AUDIO_ENCODER,  // the suite's MPEG audio encoder
    GF_MUX,            // the suite's program-stream multiplexer
    GF_PS_SPLITTER,    // the suite's program-stream splitter
    GF_NULL_DEST,      // outside null sink
    GF_USB_SOURCE,     // outside USB video source
    GF_AUDIO_SOURCE,   // outside audio source
    GF_USB_SINK,       // outside USB video sink
    GF_PCM_DELAY,      // outside PCM delay filter
    GF_KESTRAL_SPLITTER, // outside program-stream splitter
    GF_VIDEO_DECODER,  // outside MPEG video decoder
    GF_AUDIO_DECODER,  // outside MPEG audio decoder
    GF_OVERLAY_MIXER,
    GF_VIDEO_RENDERER,
    GF_SOUND_RENDERER,
    GF_FILE_SOURCE,
    GF_MPEG2_SPLITTER,
    GF_MPEG1_SPLITTER,
    GF_MPEG_VIDEO_DECODER, // the system's MPEG video decoder
    GF_COUNT
};

// How a catalogue filter gets into the graph: created by class identifier, or bound from a device category.
enum GraphFilterSource { GFS_CLASS, GFS_DEVICE };

// One filter of the catalogue: its name in the graph and where it comes from.
struct GraphFilterInfo {
    GraphFilterSlot slot;
    const char* graphName;
    GraphFilterSource source;
    const GUID* clsidOrCategory;
};
// The catalogue, indexed by slot.
extern const GraphFilterInfo kGraphFilters[GF_COUNT];

// When a connection of a kind is tried: always, or only after the kind's first connection (the primary
// splitter's) connected, or only after it failed.
enum GraphLinkWhen { GL_ALWAYS, GL_IF_PRIMARY, GL_IF_NOT_PRIMARY };

struct GraphLinkRow {
    GraphFilterSlot outFilter;
    const char* outPin;
    GraphFilterSlot inFilter;
    const char* inPin;
    GraphLinkWhen when;
};

// Which of the Build parameters the kind's file source loads.
enum GraphFileArg { GFA_NONE, GFA_FIRST, GFA_SECOND, GFA_FIRST_OR_SECOND };

// One graph kind: its filters in the order they are added (a filter whose addition fails ends the build at
// once with its abort code, when that is not zero), its connections in order, and the kind recorded.
struct GraphKindRow {
    int kind;
    int recordedKind;
    GraphFileArg file;
    const GraphFilterSlot* filters;
    const int* abortCodes; // per filter, 0 = go on without it; null = all 0
    int filterCount;
    const GraphLinkRow* links;
    int linkCount;
};

// The kinds of each class (kinds without a row build nothing: the card's kind 5 only records its kind).
extern const GraphKindRow kPciGraphKinds[];
extern const int kPciGraphKindCount;
extern const GraphKindRow kUsbGraphKinds[];
extern const int kUsbGraphKindCount;
const GraphKindRow* FindGraphKind(const GraphKindRow* rows, int count, int kind);

// What became of one connection of the last build: tried or skipped by its branch, connected or failed.
struct GraphLinkResult {
    const GraphLinkRow* row;
    bool tried;
    bool connected;
};

// Which splitter a playback graph used.
enum { SPLITTER_NONE = 0, SPLITTER_MPEG2 = 1, SPLITTER_MPEG1 = 2 };

class FilterGraphBase
{
  public:
    enum { STATE_NONE = 0, STATE_STOPPED = 1, STATE_PAUSED = 2, STATE_RUNNING = 3 };
    enum { kNameChars = 128, kFileChars = 260 };

    FilterGraphBase();
    // Releases the graph (a derived class tears its graph down in its own destructor first).
    virtual ~FilterGraphBase();
    FilterGraphBase(const FilterGraphBase&) = delete;
    FilterGraphBase& operator=(const FilterGraphBase&) = delete;

    virtual int Build(int kind, const BUILD_PARAMS* params) = 0;
    virtual IGraphBuilder* GetGraph();
    virtual void Run();
    virtual void Stop();
    virtual void Pause();
    virtual void StopChecked();
    virtual int SetMuxParams(int settingsKind, const MUX_SETTINGS* settings) = 0;
    virtual int ShowPropertyPage(int pageKind, HWND owner) = 0;
    virtual void Teardown() = 0;

    // Adds a filter made in-process by class identifier under the name: 0, or the failing step's result.
    HRESULT AddFilterByClsid(REFCLSID clsid, const char* name);
    // Adds the first device of the category whose friendly name contains text (case-sensitive) under the
    // alias, or under text when the alias is null or empty. 1 when added, else 0.
    int AddDeviceFilter(REFCLSID category, const char* text, const char* alias);
    // The graph's filter of exactly this name, referenced; null when none.
    IBaseFilter* FindFilter(const char* name);
    // The filter's first pin of the direction named exactly pinName (the first of the direction for a null
    // name), referenced; *before receives how many pins of the direction came before it (-1: the pins could
    // not be enumerated).
    IPin* FindPin(IBaseFilter* filter, const char* pinName, PIN_DIRECTION direction, int* before);
    // Connects the named output pin to the named input pin with the graph's intelligent connect. 1 or 0.
    int ConnectPins(const char* outFilter, const char* outPin, const char* inFilter, const char* inPin);

    int State() const { return state_; }
    int Kind() const { return kind_; }

    // The last build's filters and connections, for a controller that must refuse a graph whose
    // multiplexer or sound path is missing.
    IBaseFilter* Filter(GraphFilterSlot slot) const { return filters_[slot]; }
    int LinkCount() const { return linkCount_; }
    const GraphLinkResult& Link(int i) const { return links_[i]; }
    // Whether the connection between the two filters was made by the last build (false when not tried).
    bool LinkConnected(GraphFilterSlot outFilter, GraphFilterSlot inFilter) const;
    // Connections the last build tried and could not make.
    int FailedLinkCount() const;
    int SplitterUsed() const { return splitterUsed_; }

  protected:
    // The shared build: tears down what exists, makes a new graph manager and, for a row, adds its filters,
    // loads the file, makes its connections and records its kind. 0 without a graph manager, a row's abort
    // code, else 1.
    int BuildRow(int kind, const GraphKindRow* row, const BUILD_PARAMS* params);
    // Disconnects and removes every filter taken, releases them and the graph manager; kind -1.
    void TeardownGraph();
    // Asks the multiplexer held for IPesJoin and hands it the nine settings in order. 1 or 0.
    int SetMuxParamsOn(IBaseFilter* mux, const MUX_SETTINGS* settings);
    // Shows the object's property pages in a frame without caption at 30,30 in the owner. 1.
    static int ShowPagesOf(IUnknown* object, HWND owner);

    int state_;
    IGraphBuilder* graph_;
    int kind_;
    IBaseFilter* filters_[GF_COUNT];
    int splitterUsed_;
    enum { kMaxLinks = 16 };
    GraphLinkResult links_[kMaxLinks];
    int linkCount_;

  private:
    // The graph's media control, referenced; null when it cannot be had.
    IMediaControl* MediaControl();
    bool AddCatalogueFilter(GraphFilterSlot slot);
};

// The graphs of the encoder card: kinds 0 preview, 1 capture, 2 file playback through the outside
// decoders, 3 playback through the card's decoder, 4 video-only playback of the second file, 5 nothing,
// 6 the card's devices only, 7 kind 4 with the first file (the second when the first is empty).
class PciCaptureGraph : public FilterGraphBase
{
  public:
    PciCaptureGraph();
    ~PciCaptureGraph() override;
    int Build(int kind, const BUILD_PARAMS* params) override;
    int SetMuxParams(int settingsKind, const MUX_SETTINGS* settings) override;
    // Page kinds 2 the capture device, 3 the crossbar, 4 the TV tuner, 5 the TV audio device.
    int ShowPropertyPage(int pageKind, HWND owner) override;
    void Teardown() override;
};

// The graphs of the USB capture device: kinds 0 and 1 preview (recorded as 0; 2 when the USB source
// cannot be added), 2 to 5 file playback shapes (kind 3 gives 3 when the USB sink cannot be added).
class UsbCaptureGraph : public FilterGraphBase
{
  public:
    UsbCaptureGraph();
    ~UsbCaptureGraph() override;
    int Build(int kind, const BUILD_PARAMS* params) override;
    int SetMuxParams(int settingsKind, const MUX_SETTINGS* settings) override;
    // Page kind 2 only: the USB video source.
    int ShowPropertyPage(int pageKind, HWND owner) override;
    void Teardown() override;
};
