// A capturing output pin: counts the frames of the hardware, fills each captured frame's stream header (data
// size, time stamps, flags and the frame information that video renderers read) and answers the
// dropped-frames and allocator-framing properties.
#pragma once

#include "ks/ksstream.h"

class CKSSource : public CKSDataStream
{
  public:
    CKSSource() : m_DroppedFrames(0), m_PictureCount(0), m_TotalBytes(0), m_bDiscontinuity(true) {}

    void OnGetState(PHW_STREAM_REQUEST_BLOCK srb) override;
    void OnGetProperty(PHW_STREAM_REQUEST_BLOCK srb) override;
    void OnSetProperty(PHW_STREAM_REQUEST_BLOCK srb) override;
    void StartStreaming() override;

    // Fills the stream header of a captured frame and completes its request.
    virtual void OnFrameCompleted(PHW_STREAM_REQUEST_BLOCK srb, ULONG bytesUsed, ULONG frameFlags,
                                  LONGLONG duration, LONGLONG* presentationTime);
    // Fills the KS_FRAME_INFO that follows a stream header large enough to hold it.
    virtual void SetExtendedHeader(PKSSTREAM_HEADER header, ULONG frameFlags);
    // The derived stream copies the frame into the client's buffer.
    virtual void CompleteCapture(PVOID buffer, ULONG size) = 0;
    // A frame came with no buffer waiting for it.
    virtual void CancelCapture();
    virtual void AllocatorFraming(PKSALLOCATOR_FRAMING framing) = 0;

    // Once per frame of the hardware.
    void OnFrame(ULONG bytesUsed, ULONG frameFlags, LONGLONG duration);

    // The property tables every source stream publishes.
    static ULONG ConnectionPropCount() { return 1; }
    static const KSPROPERTY_ITEM m_ConnectionProperties[];
    static const KSPROPERTY_ITEM m_DroppedFramesProperties[];

  protected:
    ULONG m_DroppedFrames;
    ULONG m_PictureCount;
    ULONGLONG m_TotalBytes;
    bool m_bDiscontinuity;
};
