// The capture filter's PCM sound pins: the audio capture stream (stream 4, "Audio Out", which feeds the MPEG
// audio encoder during a recording) and the audio render stream (stream 7, which plays the sound of a hardware
// MPEG playback through the card's audio output). Each is backed by a ring engine over one of the bridge's audio
// DMA channels:
//   - CDemux collects the recorded halves of audio-in channel 1 (8,192 bytes each) into a 264,600-byte ring once
//     the encoder chip has reported its stream started (message 0x9999), and hands them out in 44,100-byte
//     frames whose duration follows the format's byte rate;
//   - CPlay queues the written sound in a 1,058,400-byte ring and feeds audio-out channel 2 a half at a time,
//     with silence while the ring is short; the packet times the halves consume become the playback chip's
//     reference time, and the chip library's late and early counts drop or insert 4,608-byte pieces so the
//     sound follows the picture.
// The channel objects and the rings are made at the acquire and given back at the release.
#pragma once

#include "adapter/encstreams.h"
#include "encoder/qlapi.h"
#include "ks/ksaudioformat.h"
#include "ks/kssource.h"
#include "ports/audioring.h"
#include "saa7146/spciaudio.h"

class encdriverAdapter;
class CAudioSource;
class CAudioRender;

// Engine results.
enum DMReturn {
    DM_OK = 0,
    DM_BAD_BUFFERS = 2,
    DM_BUSY = 3,
    DM_START_FAILED = 6,
    DM_STOP_FAILED = 8,
};

enum DMState {
    DM_CLOSED = 0,
    DM_OPEN = 1,
    DM_RUNNING = 2,
    DM_PAUSED = 4,
};

// The pins' format: the PCM range, with the rate an intersection answers chosen by the pin.
class CAudioPinFormat : public CKSAudioFormat
{
  public:
    CAudioPinFormat(PKSDATARANGE* ranges, ULONG count, const KSPIN_MEDIUM* medium, encdriverAdapter* adapter,
                    bool capture)
        : CKSAudioFormat(ranges, count, medium), m_pAdapter(adapter), m_bCapture(capture)
    {
    }

  protected:
    // Capture: the rate the MPEG capture will set the decoder's audio clock to for the loaded header
    // ("AudioAutoSetup"), else "Audio SampleFreq".
    ULONG IntersectRate() override;

  private:
    encdriverAdapter* m_pAdapter;
    bool m_bCapture;
};

class CDemux
{
  public:
    CDemux(encdriverAdapter* adapter, CAudioSource* stream);
    ~CDemux();

    DMReturn Open();
    DMReturn Close();
    DMReturn Start();
    DMReturn Stop();
    ULONG GetState() const { return m_State; }

    static void CallbackFcn(void* context, ULONG channel, CSpciDmaMem** buffer);

  private:
    void OnHalf(CSpciDmaMem* buffer);
    void FreeAll();

    encdriverAdapter* m_pAdapter;
    CAudioSource* m_pStream;
    CSpciAudio* m_pChannel;
    CSpciDmaMem* m_pBuffers[2];
    volatile ULONG m_State;
    UCHAR m_OpenCount, m_RunCount;
    UCHAR* m_pRingMemory;
    CAudioCaptureRing m_Ring;
    ULONG m_Half; // the half the bridge finishes next
};

class CPlay
{
  public:
    CPlay(encdriverAdapter* adapter, CAudioRender* stream);
    ~CPlay();

    DMReturn Open();
    DMReturn Close();
    DMReturn Start();
    DMReturn Stop();
    DMReturn Pause();
    DMReturn Resume();
    ULONG GetState() const { return m_State; }

    // A write request: taken at once while the prefill waits, else queued for the DMA handler. The first
    // write that finds a half's worth queued starts the audio-out DMA.
    void OnWrite(PHW_STREAM_REQUEST_BLOCK srb);
    bool DmaRunning() const { return m_bDmaRunning; }

    static void CallbackFcn(void* context, CSpciDmaMem** buffer);

  private:
    void OnHalf(CSpciDmaMem* buffer);
    void StartDma();
    // One request into the ring: false when it stays queued.
    bool CopyData(PHW_STREAM_REQUEST_BLOCK srb);
    void FreeAll();

    encdriverAdapter* m_pAdapter;
    CAudioRender* m_pStream;
    CSpciPlay* m_pChannel;
    CSpciDmaMem* m_pBuffers[2];
    volatile ULONG m_State;
    UCHAR m_OpenCount, m_RunCount;
    bool m_bWaitPrefill;
    bool m_bDmaRunning;
    UCHAR* m_pRingMemory;
    CAudioRenderRing m_Ring;
    ULONG m_Half;
};

class CAudioSource : public CKSSource
{
  public:
    CAudioSource(encdriverAdapter* adapter, const tPinRow& row);

    void StreamInfo(PHW_STREAM_INFORMATION info) override;
    int Direction() override { return 1; }
    void GetStreamOptions(BOOLEAN* dma, BOOLEAN* pio, ULONG* mediaSpecificSize, BOOLEAN* allocator,
                          PHW_STREAM_REQUEST_BLOCK srb) override;
    CKSFormat* Format() override { return &m_Format; }
    void AllocatorFraming(PKSALLOCATOR_FRAMING framing) override;
    void CompleteCapture(PVOID, ULONG) override {}
    NTSTATUS OnClose(PHW_STREAM_REQUEST_BLOCK srb) override;
    void OnSetDataFormat(PHW_STREAM_REQUEST_BLOCK srb) override;
    // Queued in pause or run with the engine open; in pause or run with it closed STATUS_TOO_MANY_NODES;
    // otherwise STATUS_NOT_IMPLEMENTED. A buffer smaller than a frame is refused.
    void OnRead(PHW_STREAM_REQUEST_BLOCK srb) override;
    NTSTATUS OnAcquire() override;
    void OnRelease() override;
    void StartStreaming() override;
    void StopStreaming() override;

    // From the engine's DMA handler: the next queued request, filled by `fill`, completed as one frame.
    bool DeliverFrame(CAudioCaptureRing& ring);
    ULONG ByteRate();
    encdriverAdapter* Adapter() const { return m_pAdapter; }

  private:
    encdriverAdapter* m_pAdapter;
    const tPinRow& m_Row;
    KSPIN_MEDIUM m_Medium;
    KSDATARANGE_AUDIO m_AudioStreamFormat;
    PKSDATARANGE m_pRanges[1];
    CAudioPinFormat m_Format;
    CDemux m_Demux;

    static const KSPROPERTY_SET m_Properties[2];
};

class CAudioRender : public CKSDataStream
{
  public:
    CAudioRender(encdriverAdapter* adapter, const tPinRow& row);

    void StreamInfo(PHW_STREAM_INFORMATION info) override;
    int Direction() override { return 0; }
    void GetStreamOptions(BOOLEAN* dma, BOOLEAN* pio, ULONG* mediaSpecificSize, BOOLEAN* allocator,
                          PHW_STREAM_REQUEST_BLOCK srb) override;
    CKSFormat* Format() override { return &m_Format; }
    void AllocatorFraming(PKSALLOCATOR_FRAMING framing);
    NTSTATUS OnClose(PHW_STREAM_REQUEST_BLOCK srb) override;
    void OnGetProperty(PHW_STREAM_REQUEST_BLOCK srb) override;
    void OnSetDataFormat(PHW_STREAM_REQUEST_BLOCK srb) override;
    void OnWrite(PHW_STREAM_REQUEST_BLOCK srb) override;
    NTSTATUS OnAcquire() override;
    void OnRelease() override;
    void StartStreaming() override;
    void StopStreaming() override;
    void PauseStreaming() override;
    void ResumeStreaming() override;

    // Completes a write with the bytes the ring took and their duration at the format's byte rate.
    void CompleteWrite(PHW_STREAM_REQUEST_BLOCK srb, ULONG bytes);
    void QueueWrite(PHW_STREAM_REQUEST_BLOCK srb);
    CKSSrbList& Queue() { return m_DataQueue; }
    ULONG ByteRate();
    encdriverAdapter* Adapter() const { return m_pAdapter; }

  private:
    encdriverAdapter* m_pAdapter;
    const tPinRow& m_Row;
    KSPIN_MEDIUM m_Medium;
    KSDATARANGE_AUDIO m_AudioStreamFormat;
    PKSDATARANGE m_pRanges[1];
    CAudioPinFormat m_Format;
    CPlay m_Play;

    static const KSPROPERTY_SET m_Properties[1];
};
