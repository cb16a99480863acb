// The hardware half of the video streams. A port takes the KS state changes, cancels and time-outs its stream
// passes on. The video port captures uncompressed pictures from the bridge's video input through the video
// stream engine into the preview and decoded-video pins; its transfer buffer (CDirectDMA) is a page table the
// bridge reads, pointed between pictures either at a client's buffer (the picture goes straight there) or at a
// fixed buffer the picture is copied out of.
#pragma once

#include "kernel/dmamemory.h"
#include "ks/kslock.h"
#include "saa7146/spcivstream.h"

class C46VideoSource;

class C46Port
{
  public:
    explicit C46Port(C46VideoSource* source) : m_pSource(source) {}
    virtual ~C46Port() {}

    static void* operator new(size_t size) noexcept { return ::operator new(size, NonPagedPool); }
    static void operator delete(void* block) { ::operator delete(block); }

    virtual NTSTATUS AcquireResources() = 0;
    virtual NTSTATUS ReleaseResources() = 0;
    virtual NTSTATUS Start() = 0;
    virtual NTSTATUS Stop() = 0;
    virtual NTSTATUS Pause() = 0;
    virtual NTSTATUS Resume() = 0;
    // 100-ns units.
    virtual LONGLONG CurrentFrameInterval() = 0;
    virtual void OnTimeout(PHW_STREAM_REQUEST_BLOCK) {}
    // True: the port owned the request and has let go of it; the stream completes it cancelled.
    virtual bool Cancel(PHW_STREAM_REQUEST_BLOCK srb) = 0;

  protected:
    C46VideoSource* m_pSource;

  private:
    C46Port(const C46Port&) = delete;
    C46Port& operator=(const C46Port&) = delete;
};

// A page table over a fixed buffer or over a client's buffer of the same size.
class CDirectDMA
{
  public:
    CDirectDMA() : m_pClient(nullptr) {}
    ~CDirectDMA();

    static void* operator new(size_t size) noexcept { return ::operator new(size, NonPagedPool); }
    static void operator delete(void* block) { ::operator delete(block); }

    // The page table and a fixed buffer of size bytes (page-aligned, not empty), which the table describes.
    NTSTATUS Init(ULONG size);
    NTSTATUS InitFromFixed();
    // The client's buffer of a read request, which must hold Size() bytes: the caller checks its extent.
    NTSTATUS InitFromSrb(PHW_STREAM_REQUEST_BLOCK srb);
    // A bridge buffer over the page table and the fixed buffer; the caller owns it. Null without memory.
    CSpciDmaMem* SpciDmaMem();

    ULONG Size() const { return m_Fixed.Size(); }
    PVOID FixedBuffer() const { return m_Fixed.VirtualAddress(); }
    ULONG PageTablePhysical() const { return m_PageTable.PhysicalStart(); }
    bool OnClientBuffer() const { return m_pClient != nullptr; }

  private:
    CDirectDMA(const CDirectDMA&) = delete;
    CDirectDMA& operator=(const CDirectDMA&) = delete;

    NTSTATUS InitFromPageTable(const CPhysicalDmaMemory* memory);

    CPhysicalDmaMemory m_PageTable;
    CPhysicalDmaMemory m_Fixed;
    PVOID m_pClient; // the client's buffer the table describes, null while it describes the fixed buffer
};
static_assert(sizeof(void*) != 4 || sizeof(CDirectDMA) == 36, "the direct-DMA buffer is 36 bytes");

class C46PortVideo : public C46Port
{
  public:
    C46PortVideo(C46VideoSource* source, bool reducedRates);
    ~C46PortVideo() override;

    NTSTATUS AcquireResources() override;
    NTSTATUS ReleaseResources() override;
    NTSTATUS Start() override;
    NTSTATUS Stop() override;
    NTSTATUS Pause() override { return STATUS_SUCCESS; }
    NTSTATUS Resume() override { return STATUS_SUCCESS; }
    LONGLONG CurrentFrameInterval() override { return m_FrameInterval; }
    bool Cancel(PHW_STREAM_REQUEST_BLOCK srb) override;

    // The engine's completion callback: the port in the context.
    static void DispatchVSCallback(void* context, ULONG address, ULONG size);

    // What the last acquire chose, for traces and tests.
    ULONG LineSize() const { return m_LineSize; }
    ULONG LineCount() const { return m_LineCount; }

  private:
    void OnVSCallback(ULONG address, ULONG size);
    // Copies the last picture out of the fixed buffer into a client's buffer of size bytes.
    void CompleteCapture(PVOID target, ULONG size);
    // Opens the engine at rate, retrying at reduced rates when the field slots run out.
    NTSTATUS OpenEngine(CSpciVideoStream::tVideoPort* input, CSpciVideoStream::tPciPort* output);
    void DeleteEngine();

    bool m_bReducedRates;
    CSpinLock m_Lock;
    CSpciVideoStream* m_pEngine;
    ULONG m_LastSize;
    CDirectDMA* m_pBuffer;
    PHW_STREAM_REQUEST_BLOCK m_pArmed;
    bool m_bArmedDirect; // the bridge writes the armed request's picture into its own buffer
    LONGLONG m_FrameInterval;
    bool m_bCrop;
    ULONG m_CropStride;
    ULONG m_CropOffset;
    ULONG m_LineSize;
    ULONG m_LineCount;
};
