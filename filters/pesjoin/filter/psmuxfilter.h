// The program-stream multiplexer filter: the encoder card's MPEG video on "Video" and the audio encoder's
// MPEG audio frames on "Audio" become a program stream on "Output", built by the multiplexing loops on the
// filter's worker thread. The input samples wait in two lists, referenced, until the loops have copied them
// into packs; the packs are built in the filter's own buffers. The filter also writes the program stream to
// a file of its own and, on request, dumps its raw inputs to two more files.
#pragma once

#include "dsbase/dsbase.h"
#include "filtercommon/autoevent.h"
#include "filtercommon/runsignal.h"
#include "filtercommon/samplelist.h"
#include "pesjoin/ipesjoin.h"
#include "pesjoin/muxcontext.h"
#include "psmuxsettings.h"

#include <stdio.h>

#include <vector>

class CPsMuxFilter;

class CPsMuxInputPin : public DsInputPin
{
  public:
    enum Stream { VideoStream = 0, AudioStream = 1 };
    CPsMuxInputPin(CPsMuxFilter* mux, DsCritSec* lock, HRESULT* hr, LPCWSTR name, Stream stream);
    ~CPsMuxInputPin() override;

    // Every media type is taken: the loops read the stream itself.
    HRESULT CheckMediaType(const DsMediaType* mt) override { return S_OK; }
    // Any allocator is agreed to and none is kept: the samples stay in the upstream filter's buffers while
    // they wait in the lists.
    STDMETHODIMP NotifyAllocator(IMemAllocator* allocator, BOOL readOnly) override;
    STDMETHODIMP Receive(IMediaSample* sample) override;
    STDMETHODIMP EndOfStream() override;
    STDMETHODIMP BeginFlush() override;
    STDMETHODIMP EndFlush() override;
    STDMETHODIMP NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;
    HRESULT CompleteConnect(IPin* peer) override;
    HRESULT BreakConnect() override;

    // The upstream capture pin's flag: 1 when it does not say.
    int CaptureFlag();
    // Frames the upstream pin reports dropped; 0 when it does not say.
    int DroppedFrames();

  private:
    CPsMuxFilter* mux_;
    Stream stream_;
    IAMDroppedFrames* dropped_;  // of the upstream pin while connected
    IQLCapturePin* capturePin_; // likewise
};

class CPsMuxOutputPin : public DsOutputPin
{
  public:
    CPsMuxOutputPin(CPsMuxFilter* mux, DsCritSec* lock, HRESULT* hr);

    // One type offered; whatever the downstream pin proposes is taken.
    HRESULT CheckMediaType(const DsMediaType* mt) override { return S_OK; }
    HRESULT GetMediaType(int position, DsMediaType* mt) override;
    // The packs travel in the filter's own samples: the negotiated allocator is taken as it comes.
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* props) override { return S_OK; }
    HRESULT QueryPinInterface(REFIID riid, void** ppv) override;
    // To the quality sink set on the pin, else to the pin upstream of "Video".
    STDMETHODIMP Notify(IBaseFilter* self, Quality q) override;

  private:
    CPsMuxFilter* mux_;
};

class CPsMuxFilter : public DsFilter, public IPesJoin, public ISpecifyPropertyPages
{
  public:
    CPsMuxFilter(IUnknown* outer, HRESULT* hr);
    ~CPsMuxFilter() override;

    DS_DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    int GetPinCount() override { return 3; }
    DsPin* GetPin(int index) override;

    STDMETHODIMP Stop() override;
    STDMETHODIMP Pause() override;
    STDMETHODIMP Run(REFERENCE_TIME start) override;

    // ISpecifyPropertyPages
    STDMETHODIMP GetPages(CAUUID* pages) override;

    // IPesJoin
    STDMETHODIMP SetDTSStart(long dts) override;
    STDMETHODIMP GetDTSStart(long* dts) override;
    STDMETHODIMP SetAudioPtsStart(long pts) override;
    STDMETHODIMP GetAudioPtsStart(long* pts) override;
    STDMETHODIMP SetAudioDisable(long disable) override;
    STDMETHODIMP GetAudioDisable(long* disable) override;
    STDMETHODIMP SetWritePSFile(long write) override;
    STDMETHODIMP GetWritePSFile(long* write) override;
    STDMETHODIMP SetWriteVidFile(long write) override;
    STDMETHODIMP GetWriteVidFile(long* write) override;
    STDMETHODIMP SetWriteAudFile(long write) override;
    STDMETHODIMP GetWriteAudFile(long* write) override;
    STDMETHODIMP SetPSFileName(char* name) override;
    STDMETHODIMP GetPSFileName(char* name) override;
    STDMETHODIMP SetVidFileName(char* name) override;
    STDMETHODIMP GetVidFileName(char* name) override;
    STDMETHODIMP SetAudFileName(char* name) override;
    STDMETHODIMP GetAudFileName(char* name) override;

    // --- for the pins ---
    // A sample for the loops (with a reference of its own) and, when asked, for the dump file.
    void QueueSample(CPsMuxInputPin::Stream stream, IMediaSample* sample);
    bool AudioDisabled() const { return settings_.audioDisable != 0; }
    CPsMuxInputPin* VideoPin() { return &video_; }
    CPsMuxOutputPin* OutputPin() { return &output_; }

  private:
    // The three files of a run: the program stream (written by the worker thread) and the two dumps
    // (written by the streaming threads), under one lock.
    enum FileKind { PsFile, VideoDump, AudioDump, FileCount };
    static const size_t kHeldPackBytes;

    static DWORD WINAPI MuxThreadProc(LPVOID self);
    DWORD MuxThread();
    void BuildContext(MUXCONTEXT* ctx);
    void TakeRunSettings(MUXCONTEXT* ctx);
    // Looks at the first video sample and runs the loop it calls for; the run's status.
    DWORD RunLoop(MUXCONTEXT* ctx);
    void OpenFiles();
    void CloseFiles();
    void AppendToFile(FileKind kind, const BYTE* data, long length);
    // A pack for the program-stream file. The file keeps what the graph records, so packs that go out while
    // the graph is paused are held back: a Run that resumes the recording drops them (the pause adds
    // nothing), while a stop from the pause writes them before the packs that close the run. A graph
    // always pauses on its way to a stop, and the packs of that moment belong to the recording.
    void RecordPack(const BYTE* data, long length);
    void WriteHeldPacks();
    // The reference clock of the run, with a reference (null when the graph has none).
    void TakeRunClock();
    void DropRunClock();

    // The operations the loops reach the filter through.
    static CPsMuxFilter* Self(MUXCONTEXT* ctx) { return static_cast<CPsMuxFilter*>(ctx->filter); }
    static int OpGetBuffer(MUXCONTEXT* ctx, PACKDESC* desc);
    static void OpNextVideoSample(MUXCONTEXT* ctx, PACKDESC* desc);
    static int OpVideoCount(MUXCONTEXT* ctx);
    static void OpNextAudioSample(MUXCONTEXT* ctx, PACKDESC* desc);
    static int OpAudioCount(MUXCONTEXT* ctx);
    static void OpRelease(MUXCONTEXT* ctx, PACKDESC* desc);
    static void OpDeliver(MUXCONTEXT* ctx, PACKDESC* desc);
    static void OpWaitData(MUXCONTEXT* ctx);
    static int OpVideoDropped(MUXCONTEXT* ctx);
    static int OpAudioDropped(MUXCONTEXT* ctx);
    static int OpCapturePinFlag(MUXCONTEXT* ctx);
    static int64_t OpClockTime(MUXCONTEXT* ctx);
    static void FillFromSample(IMediaSample* sample, PACKDESC* desc);

    // what: the setting's name, for the trace.
    HRESULT SetName(const char* what, char* field, const char* name);
    HRESULT GetName(const char* field, char* name);

    DsCritSec lock_;
    CPsMuxInputPin video_;
    CPsMuxInputPin audio_;
    CPsMuxOutputPin output_;

    SampleList videoList_;
    SampleList audioList_;
    RunSignal start_;
    AutoEvent stopped_;
    AutoEvent videoData_;
    AutoEvent audioData_;
    AutoEvent arrived_;
    HANDLE thread_;
    volatile SHORT alive_;
    volatile LONG running_;
    volatile LONG runState_; // 2 after Run, 0 after Stop

    PsMuxSettings settings_;
    IMemAllocator* allocator_; // the packs' buffers, committed for the filter's life
    PACKDESC* videoRing_;
    PACKDESC* audioRing_;

    DsCritSec filesLock_;
    FILE* files_[FileCount];
    std::vector<BYTE> held_; // packs delivered while paused (under filesLock_)
    bool heldFull_ = false;
    IReferenceClock* runClock_;
    LARGE_INTEGER counterFrequency_;
};

DsUnknown* CreatePsMux(IUnknown* outer, HRESULT* hr);
DsUnknown* CreatePsMuxPage(IUnknown* outer, HRESULT* hr);
