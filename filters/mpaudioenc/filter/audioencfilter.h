// The MPEG audio encoder filter "Quarlon MPEG Audio Compressor": the capture card's PCM on "XForm In"
// becomes MPEG-1 audio frames on "XForm Out". The input pin copies every sample into the filter's own
// buffers and queues the copies; a worker thread gathers them into batches of frames, has Mase32.dll encode
// them one frame at a time and delivers the frames of a batch as one sample. The bit rate and the sampling
// frequency are chosen at every Run; whole frames are dropped or inserted to keep the sound in step with the
// graph's clock.
#pragma once

#include "dsbase/dsbase.h"
#include "filtercommon/autoevent.h"
#include "filtercommon/runsignal.h"
#include "filtercommon/samplelist.h"
#include "mpaudioenc/audioenccore.h"
#include "mpaudioenc/iqlaudio.h"
#include "mpaudioenc/mase32.h"

#include <ocidl.h>

class CAudioEncFilter;

class CAudioEncInputPin : public DsInputPin
{
  public:
    CAudioEncInputPin(CAudioEncFilter* filter, DsCritSec* lock, HRESULT* hr);

    // PCM audio; any other type only with an 18-byte format block.
    HRESULT CheckMediaType(const DsMediaType* mt) override;
    HRESULT SetMediaType(const DsMediaType* mt) override;
    HRESULT CompleteConnect(IPin* peer) override;
    STDMETHODIMP Receive(IMediaSample* sample) override;
    STDMETHODIMP EndOfStream() override;
    STDMETHODIMP BeginFlush() override;
    STDMETHODIMP EndFlush() override;
    STDMETHODIMP NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;

  private:
    CAudioEncFilter* enc_;
};

class CAudioEncOutputPin : public DsOutputPin
{
  public:
    CAudioEncOutputPin(CAudioEncFilter* filter, DsCritSec* lock, HRESULT* hr);

    // Whatever the downstream pin proposes is taken.
    HRESULT CheckMediaType(const DsMediaType* mt) override { return S_OK; }
    HRESULT GetMediaType(int position, DsMediaType* mt) override;
    HRESULT SetMediaType(const DsMediaType* mt) override;
    // The frames travel in the filter's own samples: the negotiated allocator is taken as it comes.
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* props) override { return S_OK; }
    STDMETHODIMP Notify(IBaseFilter* self, Quality q) override;

  private:
    CAudioEncFilter* enc_;
};

class CAudioEncFilter : public DsFilter, public IQLAudio, public ISpecifyPropertyPages
{
  public:
    CAudioEncFilter(IUnknown* outer, HRESULT* hr);
    ~CAudioEncFilter() override;

    DS_DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    int GetPinCount() override { return 2; }
    DsPin* GetPin(int index) override;

    STDMETHODIMP Stop() override;
    STDMETHODIMP Pause() override;
    STDMETHODIMP Run(REFERENCE_TIME start) override;

    // ISpecifyPropertyPages
    STDMETHODIMP GetPages(CAUUID* pages) override;

    // IQLAudio
    STDMETHODIMP SetBitrate(long kbps) override;
    STDMETHODIMP GetBitrate(long* kbps) override;
    STDMETHODIMP SetSampleFreq(long hz) override;
    STDMETHODIMP GetSampleFreq(long* hz) override;

    // --- for the pins ---
    CAudioEncInputPin* InputPin() { return &input_; }
    CAudioEncOutputPin* OutputPin() { return &output_; }
    // The first 18 bytes of the input's PCM format (zero until a PCM type is taken).
    const WAVEFORMATEX& InputFormat() const { return inputFormat_; }
    void TakeInputFormat(const BYTE* format, ULONG size);
    // Copies a sample's bytes into the filter's input buffers (as many as it needs) and hands each copy to
    // the drift accounting.
    void CopyInput(IMediaSample* sample);

  private:
    static DWORD WINAPI EncThreadProc(LPVOID self);
    DWORD EncThread();
    // A copy of input: counted against the clock and queued while a run encodes, else let go.
    void Account(IMediaSample* copy);
    // The bit rate and the frequency of this run, and Mase32.dll set up for them; false when the library
    // refuses (logged).
    bool SetUpEncoder();
    void CloseEncoder();
    // The worker's parts of a run.
    void BeginRun();
    void EndRun();
    // Encodes the batch in the staging buffer into one output sample and delivers it; false when the run
    // cannot go on (no output buffer, the library failed).
    bool EncodeBatch();
    bool EncodeFrame(const BYTE* pcm, BYTE* out, long capacity, long* used);
    void Fail(const char* what);
    static int MASEAPI FrameCallback(const uint8_t* frame, int32_t* length, void* context);

    DsCritSec lock_;
    CAudioEncInputPin input_;
    CAudioEncOutputPin output_;
    WAVEFORMATEX inputFormat_;

    long bitrate_;   // kbit/s
    long frequency_; // Hz

    IMemAllocator* inputAllocator_;  // 20 x 204,800 bytes, committed for the filter's life
    IMemAllocator* outputAllocator_; // 30 x 51,200 bytes, likewise

    DsCritSec listLock_; // the queued copies and the drift counters
    SampleList queued_;
    AudioDrift drift_;
    LARGE_INTEGER counterFrequency_;

    RunSignal start_;
    AutoEvent data_;
    AutoEvent stopped_;
    HANDLE thread_;
    volatile SHORT alive_;
    volatile LONG running_;  // 2 while running, 0 otherwise
    volatile LONG encoding_; // a run's copies are queued (the encoder is set up)
    bool started_;           // a run was started and the encoder is open

    // Mase32.dll's records of this run.
    uint32_t headerWord_;
    uint8_t paramBlock_[MASE_PARAM_BLOCK_BYTES];
    MaseStreamRecord streamRecord_;
    MaseWorkRecord workRecord_;
    uint8_t workArea_[MASE_WORK_AREA_BYTES];
    int32_t samplesPerFrame_;
    MASEHANDLE handle_;
    const uint8_t* lastFrame_;
    int32_t lastFrameLength_;

    // The worker's state.
    BYTE* staging_;
    long frameBytes_;
    long batchBytes_;
    long filled_;
    bool firstOutput_;
    IMediaSample* held_;
    long heldOffset_;
    long delivered_;
};

DsUnknown* CreateAudioEnc(IUnknown* outer, HRESULT* hr);
DsUnknown* CreateAudioEncPage(IUnknown* outer, HRESULT* hr);
