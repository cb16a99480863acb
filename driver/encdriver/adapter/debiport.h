// The MPEG pins' ports on the bridge's DEBI port. The capture port (stream 1) loads the encoder chip at the
// acquire and reads its stream in 30,720-byte blocks, each moved by the library's RPS program into the
// client's buffer (when it is page-aligned) or into a fixed buffer it is copied from. The playback port
// (stream 6) copies written MPEG data into a ring (ports/debiring.h) and feeds the chip, loaded as the
// decoder, a block at each transfer it asks for; while the chip decodes, the bridge's video input carries its
// picture.
//
// Both ports drive the one encoder chip through one library record and take its interrupt: only one of them
// may hold the chip at a time, so an acquire while the other holds it is refused (STATUS_DEVICE_BUSY).
#pragma once

#include "adapter/vport.h"
#include "encoder/qlapi.h"
#include "ports/debiring.h"

class C46PortDebi : public C46Port
{
  public:
    explicit C46PortDebi(C46VideoSource* source);
    ~C46PortDebi() override;

    NTSTATUS AcquireResources() override;
    NTSTATUS ReleaseResources() override;
    NTSTATUS Start() override;
    NTSTATUS Stop() override;
    NTSTATUS Pause() override { return STATUS_SUCCESS; }
    NTSTATUS Resume() override { return STATUS_SUCCESS; }
    LONGLONG CurrentFrameInterval() override;
    bool Cancel(PHW_STREAM_REQUEST_BLOCK srb) override;

    static void DispatchIsr(unsigned long status);
    _QL_INFO* Info() { return &m_Info; }

  private:
    void OnInterrupt(unsigned long status);
    NTSTATUS StartIo();
    void CompleteRequest();
    // The fixed buffer into a request's buffer, as far as it holds.
    void CopyData(PHW_STREAM_REQUEST_BLOCK srb);
    void FreeBuffers();

    _QL_INFO m_Info;
    CSpinLock m_Lock;
    CSpciDmaMem* m_pWork;  // the RPS program
    CDirectDMA* m_pBuffer; // the transfer buffer
    CSpciDmaMem* m_pView;  // the bridge's view of it
    PHW_STREAM_REQUEST_BLOCK m_pCurrent;
    bool m_bCurrentDirect; // the bridge writes into the current request's own buffer
    ULONG m_IsrId;
    LONGLONG m_StartTime;
    ULONG m_VideoType;
    bool m_bOwner;

    static C46PortDebi* volatile m_pIsrContext;
};

class DecoderDebi : public C46Port
{
  public:
    explicit DecoderDebi(C46VideoSource* source);
    ~DecoderDebi() override;

    NTSTATUS AcquireResources() override;
    NTSTATUS ReleaseResources() override;
    NTSTATUS Start() override;
    NTSTATUS Stop() override;
    NTSTATUS Pause() override;
    NTSTATUS Resume() override;
    LONGLONG CurrentFrameInterval() override;
    bool Cancel(PHW_STREAM_REQUEST_BLOCK srb) override;

    // The stream queued a write request.
    void OnWrite();
    _QL_INFO* Info() { return &m_Info; }

    static void DispatchIsr(unsigned long status);

  private:
    void OnInterrupt(unsigned long status);
    // The oldest waiting request into the ring when it fits (the port holds it meanwhile); a request that can
    // never fit is refused. fromInterrupt: a request that does not fit counts an overflow.
    bool CopyOldest(bool fromInterrupt);
    // The next block to the chip when the ring has data; false (the chip keeps waiting for it) when empty.
    bool SendBlock();
    void ResetRTC();
    void FreeBuffers();

    _QL_INFO m_Info;
    CSpinLock m_Lock;
    CSpciDmaMem* m_pWork;
    CSpciDmaMem* m_pTransfer; // one block for the chip
    UCHAR* m_pRing;
    CDebiPlayback m_Playback;
    PHW_STREAM_REQUEST_BLOCK m_pHeld; // the oldest write, out of the queue until it fits
    // The chip asked for a block while the ring was empty: the next write sends it (the chip's interrupts
    // stay masked until its transfer has run).
    bool m_bBlockDue;
    ULONG m_IsrId;
    LONGLONG m_StartTime;
    ULONG m_VideoType;
    bool m_bOwner;

    static DecoderDebi* volatile m_pIsrContext;
};
