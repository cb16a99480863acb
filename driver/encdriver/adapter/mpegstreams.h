// The MPEG video pins of the capture filter: the capture pin (stream 1), which delivers the encoder chip's
// MPEG-2 stream in 30,720-byte samples through its DEBI port, and the MPEG video input pin (stream 6), whose
// written MPEG-2 data the chip decodes onto the bridge's video input. An open of the capture pin with an
// uncompressed format is served by the preview stream object instead.
#pragma once

#include "adapter/debiport.h"
#include "adapter/videostreams.h"

class CKSVideoOut : public C46VideoSource
{
  public:
    CKSVideoOut(encdriverAdapter* adapter, const tPinRow& row);

    void StreamInfo(PHW_STREAM_INFORMATION info) override;
    void GetStreamOptions(BOOLEAN* dma, BOOLEAN* pio, ULONG* mediaSpecificSize, BOOLEAN* allocator,
                          PHW_STREAM_REQUEST_BLOCK srb) override;
    CKSFormat* Format() override { return &m_Format; }
    void AllocatorFraming(PKSALLOCATOR_FRAMING framing) override;
    // Before the completion, a frame now and then goes to the preview pin when it lives on copies.
    void OnFrameCompleted(PHW_STREAM_REQUEST_BLOCK srb, ULONG bytesUsed, ULONG frameFlags, LONGLONG duration,
                          LONGLONG* presentationTime) override;
    _QL_INFO* ChipInfo() { return m_DebiPort.Info(); }

  private:
    C46PortDebi m_DebiPort;
    CBuiltVideoFormat m_Format;
};

class CMPEGVideoIn : public C46VideoSource
{
  public:
    CMPEGVideoIn(encdriverAdapter* adapter, const tPinRow& row);

    void StreamInfo(PHW_STREAM_INFORMATION info) override;
    int Direction() override { return 0; }
    void GetStreamOptions(BOOLEAN* dma, BOOLEAN* pio, ULONG* mediaSpecificSize, BOOLEAN* allocator,
                          PHW_STREAM_REQUEST_BLOCK srb) override;
    CKSFormat* Format() override { return &m_Format; }
    void AllocatorFraming(PKSALLOCATOR_FRAMING framing) override;
    // Queued as every write, then the port copies what it can.
    void OnWrite(PHW_STREAM_REQUEST_BLOCK srb) override;
    _QL_INFO* ChipInfo() { return m_DecoderPort.Info(); }

  private:
    DecoderDebi m_DecoderPort;
    CBuiltVideoFormat m_Format;
};
