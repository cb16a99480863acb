// The VBI pin (stream 2): the raw samples of each field's vertical-blanking lines, captured through the bridge's
// video data port by two video engine streams (one per field) into field buffers and handed to the client one
// field a sample, each tagged with a KS_VBI_FRAME_INFO (field, counts, sampling rate, and once after a channel
// change the tuner's change record). The lines, sampling rate and samples a line follow the adapter's current
// video standard and VBI values, which a peer driver may replace.
#pragma once

#include "adapter/encstreams.h"
#include "ks/ksformat.h"
#include "ks/kslock.h"
#include "ks/kssource.h"
#include "saa7146/spcivstream.h"

class encdriverAdapter;
class CSpciDmaMem;

// The VBI formats: the lines of the adapter's standard (NTSC 10-21, others 7-22) at its sampling rate and
// samples a line. A format's lines at its stride must make its buffer exactly, so the bridge, which writes the
// lines at that stride into buffers of the format's sample size, never writes past a field buffer.
class CVBIFormat : public CKSFormat
{
  public:
    CVBIFormat(PKSDATARANGE* ranges, ULONG count, encdriverAdapter* adapter)
        : CKSFormat(ranges, count, nullptr), m_pAdapter(adapter)
    {
    }

    bool QueryAcceptRange(PKSDATARANGE, PKSDATARANGE) override { return true; }
    bool QueryAcceptFormat(PKSDATAFORMAT format, PKSDATARANGE ownRange) override;
    NTSTATUS IntersectFormat(PKSDATARANGE callerRange, PKSDATARANGE ownRange, PVOID buffer, ULONG* size) override;

    // The VBI lines of the adapter's current standard.
    static void Lines(encdriverAdapter* adapter, ULONG* start, ULONG* end);
    // The current format's VBI header (null while there is none).
    PKS_VBIINFOHEADER Header();

  private:
    encdriverAdapter* m_pAdapter;
};

class CVBIOut : public CKSSource
{
  public:
    explicit CVBIOut(encdriverAdapter* adapter);
    ~CVBIOut() override;

    void StreamInfo(PHW_STREAM_INFORMATION info) override;
    int Direction() override { return 1; }
    void GetStreamOptions(BOOLEAN* dma, BOOLEAN* pio, ULONG* mediaSpecificSize, BOOLEAN* allocator,
                          PHW_STREAM_REQUEST_BLOCK srb) override;
    CKSFormat* Format() override { return &m_Format; }
    // A pin closed without going to stop first stops its engines and gives its buffers back.
    NTSTATUS OnClose(PHW_STREAM_REQUEST_BLOCK srb) override;
    void OnSetDataFormat(PHW_STREAM_REQUEST_BLOCK srb) override;
    NTSTATUS OnAcquire() override;
    void OnRelease() override;
    void StartStreaming() override;
    void StopStreaming() override;
    void SetExtendedHeader(PKSSTREAM_HEADER header, ULONG frameFlags) override;
    void CompleteCapture(PVOID target, ULONG size) override;
    void AllocatorFraming(PKSALLOCATOR_FRAMING framing) override;

    // The engines' callbacks: the stream in the context.
    static void DispatchVSCallbackOdd(void* context, ULONG address, ULONG size);
    static void DispatchVSCallbackEven(void* context, ULONG address, ULONG size);

    // A channel change: the next delivered field carries the record.
    void NewTunerInfo(const KS_TVTUNER_CHANGE_INFO* info);

    // What the last acquire opened the engines with, for tests and traces.
    const CSpciVideoStream::tVideoPort& InputPort() const { return m_Input; }
    const CSpciVideoStream::tVdpPort& OutputPort() const { return m_Output; }

    static const KSPROPERTY_SET m_Properties[2];
    static KS_DATARANGE_VIDEO_VBI m_fmt;

  private:
    void OnVSCallback(bool odd, ULONG size);
    NTSTATUS OpenField(CSpciVideoStream* engine, CSpciDmaMem* buffer, LONG fieldMode, tVSCallBack callback);
    void DeleteBuffers();

    CVBIFormat m_Format;
    encdriverAdapter* m_pAdapter;
    CSpciVideoStream* m_pOddStream;
    CSpciVideoStream* m_pEvenStream;
    CSpciDmaMem* m_pOddBuffer;
    CSpciDmaMem* m_pEvenBuffer;
    bool m_bOddField;
    ULONG m_FieldSize;
    LONGLONG m_FieldInterval;
    CSpinLock m_Lock;
    KS_TVTUNER_CHANGE_INFO m_TunerInfo;
    bool m_bTunerInfoPending;
    PKSDATARANGE m_pRanges[1];
    CSpciVideoStream::tVideoPort m_Input;
    CSpciVideoStream::tVdpPort m_Output;
};
