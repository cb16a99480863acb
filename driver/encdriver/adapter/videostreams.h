// The video pins of the capture filter built on the video port: the analog video input (stream 0, which only
// joins the crossbar's video output to the filter and carries no data), the preview (stream 3) and the decoded
// video (stream 5). The two outputs are C46VideoSource streams: each owns a port that does the hardware work
// and passes its KS state changes, cancels and time-outs on to it. When the video port cannot be had, the
// preview pin can live on copies of the capture stream's frames instead, when the two formats match.
#pragma once

#include "adapter/encstreams.h"
#include "adapter/vport.h"
#include "ks/ksanalogformat.h"
#include "ks/ksbuiltformat.h"
#include "ks/kssource.h"

class encdriverAdapter;

// The video format of a stream that captures into client buffers: besides the stream's own limits, a picture
// must fit the sample it is delivered in, and a target rectangle must lie inside the picture.
class CCaptureVideoFormat : public CBuiltVideoFormat
{
  public:
    using CBuiltVideoFormat::CBuiltVideoFormat;
    bool QueryAcceptFormat(PKSDATAFORMAT format, PKSDATARANGE ownRange) override;
};

class CKSDecoderIn : public CKSStream
{
  public:
    explicit CKSDecoderIn(const tPinRow& row);

    void StreamInfo(PHW_STREAM_INFORMATION info) override;
    int Direction() override { return 0; }
    void OnGetProperty(PHW_STREAM_REQUEST_BLOCK srb) override;
    void OnSetProperty(PHW_STREAM_REQUEST_BLOCK srb) override;
    void GetStreamOptions(BOOLEAN* dma, BOOLEAN* pio, ULONG* mediaSpecificSize, BOOLEAN* allocator,
                          PHW_STREAM_REQUEST_BLOCK srb) override;
    CKSFormat* Format() override { return &m_Format; }
    // A write whose stream header carries a 16-byte KS_TVTUNER_CHANGE_INFO (FrameExtent 16) hands the channel
    // change to the VBI stream, whose next field carries it.
    void OnWrite(PHW_STREAM_REQUEST_BLOCK srb) override;
    void SetTunerChangeSink(class CVBIOut* vbi) { m_pVbi = vbi; }

  private:
    class CVBIOut* m_pVbi = nullptr;
    KS_DATARANGE_ANALOGVIDEO m_StreamFormatAnalogVideo;
    PKSDATARANGE m_pRanges[1];
    const tPinRow& m_Row;
    KSPIN_MEDIUM m_Medium;
    CKSAnalogVideoFormat m_Format;
};

class C46VideoSource : public CKSSource
{
  public:
    C46VideoSource(encdriverAdapter* adapter, const tPinRow& row, ULONG mpegInput);
    ~C46VideoSource() override;

    // A pin closed without going to stop first gives its port back too.
    NTSTATUS OnClose(PHW_STREAM_REQUEST_BLOCK srb) override;
    void CancelRequest(PHW_STREAM_REQUEST_BLOCK srb) override;
    void OnTimeout(PHW_STREAM_REQUEST_BLOCK srb) override;
    int Direction() override { return 1; }
    void OnSetDataFormat(PHW_STREAM_REQUEST_BLOCK srb) override;
    bool AcceptVideoInfo(PKS_BITMAPINFOHEADER bitmap, PKS_VIDEOINFOHEADER info, PKS_VIDEOINFOHEADER2 info2) override;
    void IntersectVideoInfo(PKS_BITMAPINFOHEADER bitmap, PKS_VIDEOINFOHEADER info,
                            PKS_VIDEOINFOHEADER2 info2) override;
    NTSTATUS OnAcquire() override { return AcquireResources(); }
    void OnRelease() override;
    void StartStreaming() override;
    void StopStreaming() override;
    void PauseStreaming() override;
    void ResumeStreaming() override;
    // The ports deliver into the client's buffers themselves.
    void CompleteCapture(PVOID, ULONG) override {}

    NTSTATUS AcquireResources();
    LONGLONG CurrentFrameInterval();

    // What the port needs of its stream.
    encdriverAdapter* Adapter() const { return m_pAdapter; }
    CKSVideoFormat* VideoFormat() { return (CKSVideoFormat*)Format(); }
    ULONG SampleSize() { return FormatSampleSize(); }
    void CountPicture() { ++m_PictureCount; }
    void CountDropped() { ++m_DroppedFrames; }
    void AddPictures(ULONG count) { m_PictureCount += count; }
    // A request the port held: DataUsed 0, completed cancelled.
    void CancelQueuedRequest(PHW_STREAM_REQUEST_BLOCK srb) { CompleteCancelled(srb); }

    // The property sets every video source publishes: connection (allocator framing) and dropped frames.
    static const KSPROPERTY_SET m_Properties[2];

  protected:
    // The stream information every video source shares: one instance, data accessible, its two property sets.
    void FillStreamInfo(PHW_STREAM_INFORMATION info);

    const tPinRow& m_Row;

    ULONG m_bMpegInput;
    encdriverAdapter* m_pAdapter;
    bool m_bRevision2;
    C46Port* m_pPort;
};

// Stream 3: the preview pin. Its acquire also sets up the board's audio interface (the preview graph carries
// the board's sound); when the video port cannot be had it turns preview copy on.
class CVideoPreview : public C46VideoSource
{
  public:
    CVideoPreview(encdriverAdapter* adapter, const tPinRow& row);

    void StreamInfo(PHW_STREAM_INFORMATION info) override { FillStreamInfo(info); }
    void GetStreamOptions(BOOLEAN* dma, BOOLEAN* pio, ULONG* mediaSpecificSize, BOOLEAN* allocator,
                          PHW_STREAM_REQUEST_BLOCK srb) override;
    CKSFormat* Format() override { return &m_Format; }
    void AllocatorFraming(PKSALLOCATOR_FRAMING framing) override;
    NTSTATUS OnAcquire() override;

    // A capture frame copied into the next waiting preview request. flip: the lines go in the other order,
    // sourceStride apart in the source.
    void TryCopy(const UCHAR* source, ULONG size, bool flip, LONG sourceStride);

  private:
    C46PortVideo m_VideoPort;
    CCaptureVideoFormat m_Format;
};

// Stream 5: the decoded-video pin, the same picture on its own port without the audio set-up.
class CDecodeVideo : public C46VideoSource
{
  public:
    CDecodeVideo(encdriverAdapter* adapter, const tPinRow& row);

    void StreamInfo(PHW_STREAM_INFORMATION info) override { FillStreamInfo(info); }
    void GetStreamOptions(BOOLEAN* dma, BOOLEAN* pio, ULONG* mediaSpecificSize, BOOLEAN* allocator,
                          PHW_STREAM_REQUEST_BLOCK srb) override;
    CKSFormat* Format() override { return &m_Format; }
    void AllocatorFraming(PKSALLOCATOR_FRAMING framing) override;
    NTSTATUS OnAcquire() override;

  private:
    C46PortVideo m_VideoPort;
    CCaptureVideoFormat m_Format;
};
