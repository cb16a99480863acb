// The program-stream splitter filter: an MPEG program stream on "Input" becomes MPEG-2 video on "Video" and
// MPEG audio on "Audio", each sample stamped with its presentation time plus a start delay. The stream is
// either pushed by the upstream filter (the multiplexer's output, in a capture preview) or, when the
// upstream pin is a reader (a file source), read by the filter itself sector by sector. The demultiplexing
// loops do the work on the filter's worker thread; the output samples come from two allocators of the
// filter's own.
#pragma once

#include "dsbase/dsbase.h"
#include "filtercommon/autoevent.h"
#include "filtercommon/runsignal.h"
#include "filtercommon/samplelist.h"
#include "pesdemux/demuxcontext.h"
#include "pesdemux/demuxloops.h"
#include "pesdemux/ipesdemux.h"
#include "psplitsettings.h"

class CPsSplitFilter;

// The stream number of the "AC-3" pin, beside DEMUX_STREAM_VIDEO and DEMUX_STREAM_AUDIO.
const int kPsSplitAc3Stream = 2;

// One registration of the splitter: the class it reports and what that registration's users expect of it.
struct PsSplitVariant {
    const CLSID* clsid;
    // A fourth pin "AC-3" for the AC-3 audio of DVD files. The loops pass only MPEG audio, so nothing is
    // delivered on it but the end of each run.
    bool ac3Pin;
    // A file source holding an MPEG-1 system stream is refused when "Input" connects, so that a graph falls
    // back to an MPEG-1 splitter.
    bool refuseMpeg1;
    // The MPEG-1 splitter: it takes MPEG-1 system streams of any packet shape (the general loop), raw MPEG
    // video and raw MPEG audio, and refuses anything else when "Input" connects. Its outputs follow what the
    // source holds: "Video" and "Audio" for a system stream, "Video" for raw video, "Output" for raw audio
    // (none before "Input" connects), with types read from the source's first headers.
    bool mpeg1Splitter = false;
};

class CPsSplitInputPin : public DsInputPin
{
  public:
    CPsSplitInputPin(CPsSplitFilter* split, DsCritSec* lock, HRESULT* hr);
    ~CPsSplitInputPin() override;

    // Every type, unless the pin downstream of "Video" refuses it (byte streams only for the MPEG-2 splitter).
    HRESULT CheckMediaType(const DsMediaType* mt) override;
    STDMETHODIMP Receive(IMediaSample* sample) override;
    // The upstream end and segments mean nothing here: the loops run until the filter stops.
    STDMETHODIMP EndOfStream() override { return S_OK; }
    STDMETHODIMP NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override { return S_OK; }
    HRESULT CompleteConnect(IPin* peer) override;
    HRESULT BreakConnect() override;

  private:
    CPsSplitFilter* split_;
};

class CPsSplitOutputPin : public DsOutputPin
{
  public:
    CPsSplitOutputPin(CPsSplitFilter* split, DsCritSec* lock, HRESULT* hr, LPCWSTR name, int stream);

    // The types offered; whatever the downstream pin proposes is taken.
    HRESULT CheckMediaType(const DsMediaType* mt) override { return S_OK; }
    HRESULT GetMediaType(int position, DsMediaType* mt) override;
    HRESULT SetMediaType(const DsMediaType* mt) override;
    // The filter delivers its own samples: the negotiated allocator is taken as it comes.
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* props) override { return S_OK; }
    HRESULT QueryPinInterface(REFIID riid, void** ppv) override;
    // To the quality sink set on the pin, else to the pin upstream of "Input".
    STDMETHODIMP Notify(IBaseFilter* self, Quality q) override;

    int Stream() const { return stream_; }

  private:
    CPsSplitFilter* split_;
    int stream_;
};

class CPsSplitFilter : public DsFilter, public IPesDemux, public ISpecifyPropertyPages
{
  public:
    // The same splitter is registered under other classes, with the variant's differences.
    CPsSplitFilter(IUnknown* outer, HRESULT* hr, const PsSplitVariant& variant);
    ~CPsSplitFilter() override;

    DS_DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    int GetPinCount() override;
    DsPin* GetPin(int index) override;

    STDMETHODIMP Stop() override;
    STDMETHODIMP Pause() override;
    STDMETHODIMP Run(REFERENCE_TIME start) override;

    // ISpecifyPropertyPages
    STDMETHODIMP GetPages(CAUUID* pages) override;

    // IPesDemux
    STDMETHODIMP SetVideoStartDelay(long delay) override;
    STDMETHODIMP GetVideoStartDelay(long* delay) override;
    STDMETHODIMP SetAudioStartDelay(long delay) override;
    STDMETHODIMP GetAudioStartDelay(long* delay) override;

    // --- for the pins ---
    void QueueSample(IMediaSample* sample);
    // What "Input" asks of "Video" before it takes a type (the MPEG-2 splitter's registration takes byte
    // streams only).
    HRESULT VideoPeerAccepts(const AM_MEDIA_TYPE* mt);
    // The input's connection is made: a reader upstream puts the filter in pull mode and is probed.
    HRESULT InputConnected(IPin* peer);
    void InputDisconnected();
    void SetPesAudio(bool on) { pesAudio_ = on; }
    int AudioRate() const { return audioRate_; }
    // The type an output pin offers at the position, by the variant (and what the probe found).
    HRESULT OfferedType(int stream, int position, DsMediaType* mt);
    IPin* InputUpstream() { return input_.GetConnected(); }

  private:
    static DWORD WINAPI SplitThreadProc(LPVOID self);
    DWORD SplitThread();
    void BuildContext(DEMUXCONTEXT* ctx);
    void TakeRunSettings(DEMUXCONTEXT* ctx);
    // Asks the worker for a run (it starts at once when it waits for one).
    void StartRun();
    // One run of the worker: the first bytes of the stream choose the loop; its result, or one of the
    // kRun* values when no loop ran.
    DWORD RunOnce(DEMUXCONTEXT* ctx);
    // Pull mode: takes the read sample, reads the source's first bytes into it and picks the sector size; 0,
    // or the run's result when it cannot.
    DWORD BeginPullRun(const BYTE** first, int* firstLength);
    // End-of-stream on both outputs, once per run.
    void EndOutputs();
    void ReleaseReadSample();
    // Reads up to n bytes at the position into the buffer; the bytes read (0 at the end of the source or
    // when the read fails).
    int ReadSource(LONGLONG position, int n, BYTE* buffer);
    // The probe of a newly connected reader: the sector size and the audio rate.
    void ProbeSource();
    // The MPEG-1 splitter's probe: the source's first bytes read by the loop they call for; false when the
    // splitter cannot take the source.
    bool ProbeMpeg1Source();
    // The MPEG-1 splitter's output pins in order, for the kind of stream the probe found; their count.
    int Mpeg1Outputs(DsPin** pins);

    // The operations the loops reach the filter through.
    static CPsSplitFilter* Self(DEMUXCONTEXT* ctx) { return static_cast<CPsSplitFilter*>(ctx->filter); }
    static void OpGetOutputBuffer(DEMUXCONTEXT* ctx, int32_t length, DEMUXDESC* desc, int32_t stream);
    static void OpNextUnit(DEMUXCONTEXT* ctx, DEMUXDESC* desc);
    static int OpUnitsAvailable(DEMUXCONTEXT* ctx);
    static void OpReleaseUnit(DEMUXCONTEXT* ctx, DEMUXDESC* desc);
    static void OpDeliverOutput(DEMUXCONTEXT* ctx, DEMUXDESC* desc);
    static void OpWaitData(DEMUXCONTEXT* ctx);
    static void FillFromSample(IMediaSample* sample, DEMUXDESC* desc);

    DsCritSec lock_;
    CPsSplitInputPin input_;
    CPsSplitOutputPin video_;
    CPsSplitOutputPin audio_;
    CPsSplitOutputPin ac3_; // a pin of the filter only in a variant that has it
    CPsSplitOutputPin output_; // the MPEG-1 splitter's one pin for raw audio
    const PsSplitVariant variant_;
    DemuxKind probedKind_; // what the probe of a file source found
    Mpeg1StreamInfo mpeg1Info_; // the MPEG-1 splitter: what the probe read of the source
    bool mpeg1Connected_;       // the MPEG-1 splitter's input is connected, so its outputs are there

    SampleList inputList_;
    RunSignal start_;
    AutoEvent stopped_;
    AutoEvent data_;
    HANDLE thread_;
    volatile SHORT alive_;
    volatile LONG running_;
    volatile LONG runState_; // 2 while running, 0 after Stop

    PsSplitSettings settings_;
    volatile bool pesAudio_;
    int audioRate_; // Hz, offered on "Audio"

    // Pull mode: the source, the buffer each sector is read into, and where the reading stands.
    IAsyncReader* reader_;
    IMediaSample* readSample_;
    bool sourceEnded_;
    LONGLONG readPosition_;
    LONGLONG sourceLength_;
    int sectorSize_;

    IMemAllocator* videoAllocator_; // output buffers, committed for the filter's life
    IMemAllocator* audioAllocator_;
    bool firstSample_[2]; // per output pin: the run has sent nothing on it yet
    bool outputsEnded_;   // end-of-stream has gone out in this run
};

DsUnknown* CreatePsSplit(IUnknown* outer, HRESULT* hr);
// The same splitter under another registration.
DsUnknown* CreatePsSplitAs(const PsSplitVariant& variant, IUnknown* outer, HRESULT* hr);
DsUnknown* CreatePsSplitPage(IUnknown* outer, HRESULT* hr);

// The media types the output pins offer: "Video" one, "Audio" two (at the given sampling rate). S_OK,
// VFW_S_NO_MORE_ITEMS past the last, or E_OUTOFMEMORY.
HRESULT PsSplitVideoType(int position, DsMediaType* mt);
HRESULT PsSplitAudioType(int position, int rate, DsMediaType* mt);
HRESULT PsSplitAc3Type(int position, DsMediaType* mt);
// The MPEG-1 splitter's: MPEG-1 video with the stream's sequence header, MPEG audio as its first frame says.
HRESULT PsSplitMpeg1VideoType(int position, const Mpeg1StreamInfo& info, DsMediaType* mt);
HRESULT PsSplitMpeg1AudioType(int position, const Mpeg1StreamInfo& info, DsMediaType* mt);
