/*
 * Runs the board's one MPEG encoder chip over the bridge's DEBI port, either to capture compressed
 * blocks or to play them. Both ports share the claim on the chip, the library record m_Info and
 * the set-up steps of their base class. Once started, the work is driven by interrupts: the
 * library's handler sets transfer flags, and the port answers them by completing a request or
 * sending the next block. m_Lock guards the request in hand against the interrupt. The order is
 * acquire, start, stop, release; buffers are freed without the lock, so the interrupt must be
 * disconnected by then.
 */
#include "adapter/debiport.h"

#include "adapter/boardflags.h"
#include "adapter/decoderset.h"
#include "adapter/encadapter.h"
#include "adapter/videostreams.h"

#include <string.h>

namespace
{

const ULONG kPageSize = 4096;
// Sizes of the work buffer each port lends the library as its rpsBuffer: 30 pages of 4,096 bytes
// for capture, 16 for playback.
const ULONG kCaptureWorkBytes = 122880;
const ULONG kPlaybackWorkBytes = 65536;
// RPS engine 1's interrupt (the end of a DEBI transfer) and the chip's (GPIO3).
const ULONG kDebiInterrupts = 0x10000008;
const ULONG MC1_DEBI_ENABLE = 0x08800880; // MC1 bits 7 and 11 with their write enables
// The same two write enables with the data bits left at zero, which clears bits 7 and 11 and
// leaves the other MC1 bits as they are.
const ULONG MC1_DEBI_DISABLE = 0x08800000;
const LONGLONG kStopGrace = 2000000; // 200 ms, 100-ns units
const ULONG kVideoEncoderAddress = 0x8C;
const ULONG kMaxHeaders = 32; // stream headers of one write request the playback port takes

// The one encoder chip: which port holds it (null: none).
void* volatile g_pChipOwner;

// Takes the chip only when nobody holds it. A port that already owns it gets false as well, so the
// caller has to remember its own claim.
bool ClaimChip(void* port)
{
    return InterlockedCompareExchangePointer((PVOID volatile*)&g_pChipOwner, port, nullptr) == nullptr;
}

// Clears the owner only when it is this port; a call from a port that does not hold the chip
// changes nothing.
void ReleaseChip(void* port)
{
    InterlockedCompareExchangePointer((PVOID volatile*)&g_pChipOwner, nullptr, port);
}

LONGLONG Now()
{
    // Interrupt time counts in 100-ns units and does not jump when the system clock is set, so
    // differences can be compared with frame intervals.
    return (LONGLONG)KeQueryInterruptTime();
}

// The negative due time makes the delay relative. It blocks the thread, so it must not be called
// at dispatch level or with a spin lock held.
void Grace()
{
    LARGE_INTEGER delay;
    delay.QuadPart = -kStopGrace;
    KeDelayExecutionThread(KernelMode, FALSE, &delay);
}

bool IsPageAligned(const void* address)
{
    return ((ULONG_PTR)address & (kPageSize - 1)) == 0;
}

bool HasSaa7121(C7146Hardware& hardware)
{
    CSpciDmsd* decoder = hardware.Dmsd();
    return decoder && decoder->VideoEncoderIsSaa7121();
}

// The video decoder's register set for the chip's picture (false) or back for capture (true).
void ReloadVideoDecoder(C7146Hardware& hardware, bool capture)
{
    CSpciDmsd* decoder = hardware.Dmsd();
    if (decoder)
        decoder->ReloadVideoDecoder(capture ? 1 : 0);
}

DmsdChip DecoderChip()
{
    return m_gbVideoDecoderSAA7114 ? DMSD_CHIP_SAA7114 : DMSD_CHIP_SAA7118;
}

// Steps shared by both ports' acquire: the library's record on the adapter's register access and DEBI port,
// MC1's DEBI bits, the DEBI set-up, the chip's interrupts masked.
NTSTATUS CommonSetup(C7146Hardware& hardware, _QL_INFO* info)
{
    QLAPI_QL_INFO_Init(info);
    CSpciIo* io = hardware.Io();
    if (!io)
        return STATUS_INSUFFICIENT_RESOURCES;
    io->SetReg(CSpciIo::MC1, MC1_DEBI_ENABLE, 1);
    info->io = io;
    info->debi = hardware.Debi();
    // A board without a DEBI object still passes the set-up; the capture port checks the pointer
    // again before it asks for a transfer.
    if (info->debi) {
        CSpciDebi::tDebiSetup setup = {15, 0, 0, 1, 1, 0, 0, 0};
        info->debi->Setup(&setup);
        info->debi->Out16(QL_PORT_IRQ_ENABLE, 0, 1);
    }
    return STATUS_SUCCESS;
}

} // namespace

// ---------------------------------------------------------------------------------------------------------------
// CDebiPort

CDebiPort::CDebiPort(C46VideoSource* source)
    : C46Port(source), m_pWork(nullptr), m_IsrId(0), m_StartTime(0), m_VideoType(VIDEO_TYPE_FULL), m_bOwner(false)
{
    memset(&m_Info, 0, sizeof(m_Info));
}

CDebiPort::~CDebiPort()
{
    if (m_bOwner)
        ReleaseChip(this);
}

NTSTATUS CDebiPort::ClaimAndSetup()
{
    // m_bOwner lets a repeated acquire pass, since a second claim by the same port would fail. If
    // a later acquire step fails, the claim stays until ReleaseDebi or the destructor gives it
    // back.
    if (!m_bOwner) {
        if (!ClaimChip(this))
            return STATUS_DEVICE_BUSY;
        m_bOwner = true;
    }
    return CommonSetup(m_pSource->Adapter()->Hardware(), &m_Info);
}

NTSTATUS CDebiPort::AllocateWork(ULONG bytes)
{
    // A buffer left from an earlier acquire is reused as it is. The object can exist without
    // memory behind it, so a size of zero also counts as a failed allocation.
    if (!m_pWork)
        m_pWork = new CSpciDmaMem(m_pSource->Adapter()->Hardware().Io()->GetDmaAdapter(), bytes, 0);
    if (!m_pWork || !m_pWork->GetSize())
        return STATUS_INSUFFICIENT_RESOURCES;
    // The record only borrows the buffer. FreeBuffers clears this pointer before it deletes the
    // memory.
    m_Info.rpsBuffer = m_pWork;
    return STATUS_SUCCESS;
}

// The DEBI bits go off while the chip is still claimed. Were the claim dropped first, the other
// port could switch them on in between and lose them again here.
void CDebiPort::ReleaseDebi()
{
    CSpciIo* io = m_pSource->Adapter()->Hardware().Io();
    if (io)
        io->SetReg(CSpciIo::MC1, MC1_DEBI_DISABLE, 1);
    if (m_bOwner) {
        ReleaseChip(this);
        m_bOwner = false;
    }
}

// An id of zero means no handler is registered. Both Start methods call this first so that a
// repeated start does not leave two registrations, and both Stop methods take a zero id as already
// stopped.
void CDebiPort::DropIsr()
{
    CSpciIo* io = m_pSource->Adapter()->Hardware().Io();
    if (io && m_IsrId)
        io->UnregisterIsr(m_IsrId);
    m_IsrId = 0;
}

// Returns 0 without a video format, which the capture interrupt takes as a sign not to advance the
// picture count.
LONGLONG CDebiPort::CurrentFrameInterval()
{
    CKSVideoFormat* format = m_pSource->VideoFormat();
    return format ? format->Interval() : 0;
}

// ---------------------------------------------------------------------------------------------------------------
// C46PortDebi

C46PortDebi* volatile C46PortDebi::m_pIsrContext;

C46PortDebi::C46PortDebi(C46VideoSource* source)
    : CDebiPort(source), m_pBuffer(nullptr), m_pView(nullptr), m_pCurrent(nullptr), m_bCurrentDirect(false)
{
}

C46PortDebi::~C46PortDebi()
{
    FreeBuffers();
}

// The view comes from the buffer, so it is deleted first. Each pointer is nulled, which lets the
// destructor run this again after a release.
void C46PortDebi::FreeBuffers()
{
    m_Info.rpsBuffer = nullptr;
    delete m_pView;
    m_pView = nullptr;
    delete m_pBuffer;
    m_pBuffer = nullptr;
    delete m_pWork;
    m_pWork = nullptr;
}

NTSTATUS C46PortDebi::AcquireResources()
{
    NTSTATUS status = ClaimAndSetup();
    if (!NT_SUCCESS(status))
        return status;
    status = AllocateWork(kCaptureWorkBytes);
    if (!NT_SUCCESS(status))
        return status;
    // A failed load leaves a silent chip: the capture then delivers nothing.
    QLAPI_LoadMicroCode(&m_Info, QL_MODE_ENCODE, &m_VideoType);
    ULONG size = m_pSource->SampleSize();
    // The buffer is replaced only when the sample size has changed since the last acquire; the
    // view is fetched anew in either case.
    if (!m_pBuffer || m_pBuffer->Size() != size) {
        delete m_pView;
        m_pView = nullptr;
        delete m_pBuffer;
        m_pBuffer = new CDirectDMA;
        if (!m_pBuffer)
            return STATUS_INSUFFICIENT_RESOURCES;
        status = m_pBuffer->Init(size);
        if (!NT_SUCCESS(status))
            return status;
    }
    delete m_pView;
    m_pView = m_pBuffer->SpciDmaMem();
    return STATUS_SUCCESS;
}

NTSTATUS C46PortDebi::ReleaseResources()
{
    // The request is detached under the lock, so only one side can finish it. It is cancelled
    // after the buffers are gone, because the buffer object may still be set up on the request's
    // own memory.
    m_Lock.Lock();
    PHW_STREAM_REQUEST_BLOCK current = m_pCurrent;
    m_pCurrent = nullptr;
    m_Lock.Unlock();
    FreeBuffers();
    if (current)
        m_pSource->CancelQueuedRequest(current);
    ReleaseDebi();
    return STATUS_SUCCESS;
}

NTSTATUS C46PortDebi::Start()
{
    C7146Hardware& hardware = m_pSource->Adapter()->Hardware();
    CSpciIo* io = hardware.Io();
    if (!io)
        return STATUS_INSUFFICIENT_RESOURCES;
    // The context must be in place before the handler is registered, as DispatchIsr drops
    // interrupts while it is null.
    m_pIsrContext = this;
    DropIsr();
    if (HasSaa7121(hardware))
        LoadDecoderSet(hardware, DecoderChip(), false);
    hardware.EncodeAudioSetup(m_VideoType);
    m_IsrId = io->RegisterIsr(kDebiInterrupts, DispatchIsr);
    if (!m_IsrId)
        return STATUS_INSUFFICIENT_RESOURCES;
    // The chip's first pictures are in flight before the first block: the count starts ahead.
    m_pSource->AddPictures(8);
    // Set before the chip starts, because the first interrupt already measures elapsed time from
    // it.
    m_StartTime = Now();
    QLAPI_Start(&m_Info);
    return STATUS_SUCCESS;
}

NTSTATUS C46PortDebi::Stop()
{
    if (!m_IsrId)
        return STATUS_SUCCESS;
    // The handler stays connected through the 200 ms wait, so a transfer still in flight is served
    // in the normal way. Only then are the context and the registration removed.
    QLAPI_Stop(&m_Info);
    Grace();
    m_pIsrContext = nullptr;
    DropIsr();
    return STATUS_SUCCESS;
}

// True means the request was in this port's hands and is now forgotten but not completed; that is
// left to the caller. The buffer returns to its fixed memory so that it no longer refers to the
// request's.
bool C46PortDebi::Cancel(PHW_STREAM_REQUEST_BLOCK srb)
{
    m_Lock.Lock();
    bool mine = srb && srb == m_pCurrent;
    if (mine) {
        if (m_pBuffer)
            m_pBuffer->InitFromFixed();
        m_bCurrentDirect = false;
        m_pCurrent = nullptr;
    }
    m_Lock.Unlock();
    return mine;
}

// The callback receives only a status word, so the port is found through a class-wide pointer.
void C46PortDebi::DispatchIsr(unsigned long status)
{
    C46PortDebi* port = m_pIsrContext;
    if (port)
        port->OnInterrupt(status);
}

void C46PortDebi::OnInterrupt(unsigned long)
{
    m_Lock.LockAtDpcLevel();
    // The flags are cleared first so that those read afterwards belong to this interrupt alone.
    m_Info.transferFlags = 0;
    QLAPI_InterruptHandler(&m_Info);
    ULONG flags = m_Info.transferFlags;
    if (flags) {
        // The picture count follows the clock in whole frame intervals.
        LONGLONG interval = CurrentFrameInterval();
        LONGLONG elapsed = Now() - m_StartTime;
        // Only whole intervals are counted and the remainder is carried over, so the count does
        // not drift. With an interval of 333,667 and 1,000,000 elapsed, n is 2, the start moves on
        // by 667,334, and 332,666 is left for the next interrupt.
        if (interval > 0 && elapsed > interval) {
            LONGLONG n = elapsed / interval;
            m_pSource->AddPictures((ULONG)n);
            m_StartTime += n * interval;
        }
        // The finished block is completed before the next one starts. The other way round, StartIo
        // would replace m_pCurrent and the new request would be completed with the old block.
        if (flags & QL_XFER_REQUEST_SERVED)
            CompleteRequest();
        if (flags & QL_XFER_STREAM_STARTED)
            StartIo();
    }
    m_Lock.Unlock();
}

// Chooses where the next block lands. Without a queued request, or with one that does not qualify
// for a direct transfer, the block goes to the fixed buffer, so the chip is emptied even when
// nobody is reading.
NTSTATUS C46PortDebi::StartIo()
{
    if (!m_pBuffer)
        return STATUS_UNSUCCESSFUL;
    m_pCurrent = m_pSource->NextQueuedSrb();
    m_bCurrentDirect = false;
    if (m_pCurrent) {
        PKSSTREAM_HEADER header = m_pCurrent->CommandData.DataBufferArray;
        // The bridge writes straight into a page-aligned buffer that holds a whole block.
        if (header && IsPageAligned(header->Data) && header->FrameExtent >= m_pBuffer->Size())
            m_bCurrentDirect = NT_SUCCESS(m_pBuffer->InitFromSrb(m_pCurrent));
    }
    if (!m_bCurrentDirect)
        m_pBuffer->InitFromFixed();
    if (!m_pView)
        m_pView = m_pBuffer->SpciDmaMem();
    if (!m_pView || !m_Info.debi)
        return STATUS_UNSUCCESSFUL;
    // Sizes the library refuses (an uncompressed format's) move nothing.
    QLAPI_RPSDataTransfer(&m_Info, m_pView, m_pView->GetSize());
    return STATUS_SUCCESS;
}

void C46PortDebi::CopyData(PHW_STREAM_REQUEST_BLOCK srb)
{
    PKSSTREAM_HEADER header = srb->CommandData.DataBufferArray;
    ULONG size = m_pBuffer ? m_pBuffer->Size() : 0;
    if (!header || !header->Data || !size)
        return;
    // A block longer than the request's buffer is cut to what the buffer holds.
    if (size > header->FrameExtent)
        size = header->FrameExtent;
    memcpy(header->Data, m_pBuffer->FixedBuffer(), size);
}

// Ends a transfer in one of three ways: the request chosen at its start is completed, with a copy
// if the block went to the fixed buffer; a request that arrived meanwhile gets the block by copy;
// or the block is counted as dropped.
void C46PortDebi::CompleteRequest()
{
    ULONG size = m_pView ? m_pView->GetSize() : 0;
    PHW_STREAM_REQUEST_BLOCK srb = m_pCurrent;
    if (srb) {
        if (!m_bCurrentDirect)
            CopyData(srb);
        m_pCurrent = nullptr;
        m_bCurrentDirect = false;
        // The buffer is taken off the request's memory before completion, since that memory is no
        // longer the port's afterwards.
        if (m_pBuffer)
            m_pBuffer->InitFromFixed();
        m_pSource->OnFrameCompleted(srb, size, 0, 0, nullptr);
        return;
    }
    srb = m_pSource->NextQueuedSrb();
    if (srb) {
        CopyData(srb);
        m_pSource->OnFrameCompleted(srb, size, 0, 0, nullptr);
        return;
    }
    m_pSource->CountDropped();
    // A dropped block still moves the picture count on.
    m_pSource->AddPictures(1);
}

// ---------------------------------------------------------------------------------------------------------------
// DecoderDebi

DecoderDebi* volatile DecoderDebi::m_pIsrContext;

DecoderDebi::DecoderDebi(C46VideoSource* source)
    : CDebiPort(source), m_pTransfer(nullptr), m_pRing(nullptr), m_pHeld(nullptr), m_bBlockDue(false)
{
}

DecoderDebi::~DecoderDebi()
{
    FreeBuffers();
}

void DecoderDebi::FreeBuffers()
{
    m_Info.rpsBuffer = nullptr;
    delete m_pWork;
    m_pWork = nullptr;
    delete m_pTransfer;
    m_pTransfer = nullptr;
    // The playback state gives up its ring pointer before the ring is deleted.
    m_Playback.Acquire(nullptr);
    delete[] m_pRing;
    m_pRing = nullptr;
}

NTSTATUS DecoderDebi::AcquireResources()
{
    NTSTATUS status = ClaimAndSetup();
    if (!NT_SUCCESS(status))
        return status;
    encdriverAdapter* adapter = m_pSource->Adapter();
    C7146Hardware& hardware = adapter->Hardware();
    // Must follow ClaimAndSetup, which initialises the record, and precede the microcode load.
    m_Info.playbackStandard = (UCHAR)adapter->Settings().videoStandard;
    // Unlike capture, playback fails the acquire when the microcode does not load.
    if (!QLAPI_LoadMicroCode(&m_Info, QL_MODE_DECODE, &m_VideoType))
        return STATUS_INSUFFICIENT_RESOURCES;
    status = AllocateWork(kPlaybackWorkBytes);
    if (!NT_SUCCESS(status))
        return status;
    if (!m_pTransfer)
        m_pTransfer = new CSpciDmaMem(hardware.Io()->GetDmaAdapter(), DEBI_BLOCK_BYTES, 0);
    if (!m_pTransfer || !m_pTransfer->GetSize())
        return STATUS_INSUFFICIENT_RESOURCES;
    // The ring is filled and emptied from the interrupt path at dispatch level, so it has to be
    // nonpaged.
    if (!m_pRing)
        m_pRing = new (NonPagedPool) UCHAR[DEBI_RING_BYTES];
    if (!m_pRing)
        return STATUS_INSUFFICIENT_RESOURCES;
    m_Lock.Lock();
    m_Playback.Acquire(m_pRing);
    m_bBlockDue = false;
    m_Lock.Unlock();
    return STATUS_SUCCESS;
}

NTSTATUS DecoderDebi::ReleaseResources()
{
    // The held write has left the queue, so the queue's own cancel would not find it; it is taken
    // here and cancelled outside the lock.
    m_Lock.Lock();
    PHW_STREAM_REQUEST_BLOCK held = m_pHeld;
    m_pHeld = nullptr;
    m_Lock.Unlock();
    if (held)
        m_pSource->CancelQueuedRequest(held);
    FreeBuffers();
    ReleaseDebi();
    return STATUS_SUCCESS;
}

NTSTATUS DecoderDebi::Start()
{
    encdriverAdapter* adapter = m_pSource->Adapter();
    C7146Hardware& hardware = adapter->Hardware();
    CSpciIo* io = hardware.Io();
    if (!io)
        return STATUS_INSUFFICIENT_RESOURCES;
    m_pIsrContext = this;
    DropIsr();
    if (HasSaa7121(hardware))
        LoadDecoderSet(hardware, DecoderChip(), true);
    m_IsrId = io->RegisterIsr(kDebiInterrupts, DispatchIsr);
    if (!m_IsrId)
        return STATUS_INSUFFICIENT_RESOURCES;
    m_StartTime = Now();
    ReloadVideoDecoder(hardware, false);
    hardware.DecodeAudioSetup();
    m_Lock.Lock();
    // The playback state decides whether the chip starts now. If not, a later write starts it
    // through OnWrite. The counters are cleared under the same lock, before the chip can run.
    bool start = m_Playback.Start();
    m_Info.counterAdvance = 0;
    m_Info.previousCounter = 0;
    m_Info.tableIndex = 0;
    m_Lock.Unlock();
    if (start)
        QLAPI_Start(&m_Info);
    return STATUS_SUCCESS;
}

NTSTATUS DecoderDebi::Stop()
{
    if (!m_IsrId)
        return STATUS_SUCCESS;
    QLAPI_Stop(&m_Info);
    Grace();
    m_pIsrContext = nullptr;
    DropIsr();
    encdriverAdapter* adapter = m_pSource->Adapter();
    CSpciIo* io = adapter->Hardware().Io();
    m_Lock.Lock();
    m_Playback.Stop();
    m_bBlockDue = false;
    m_Lock.Unlock();
    // Undoes the register set loaded in Start. This and the chip reset come after the handler is
    // gone, so no interrupt runs into them.
    ReloadVideoDecoder(adapter->Hardware(), true);
    QLAPI_ResetQL5840B(&m_Info, io);
    return STATUS_SUCCESS;
}

NTSTATUS DecoderDebi::Pause()
{
    // Only the chip is stopped. The handler, the ring and a held write stay as they are for
    // Resume.
    QLAPI_Stop(&m_Info);
    return STATUS_SUCCESS;
}

NTSTATUS DecoderDebi::Resume()
{
    QLAPI_Resume(&m_Info);
    return STATUS_SUCCESS;
}

bool DecoderDebi::Cancel(PHW_STREAM_REQUEST_BLOCK srb)
{
    // Only the write the port holds out of the queue is its own; the queue's cancel takes the others.
    m_Lock.Lock();
    bool mine = srb && srb == m_pHeld;
    if (mine)
        m_pHeld = nullptr;
    m_Lock.Unlock();
    return mine;
}

// Moves one write into the ring and completes it; the caller holds m_Lock. True means the write
// was copied. On false there was no write, it was refused as malformed, or it stays in m_pHeld to
// be tried first next time, which keeps the writes in order.
bool DecoderDebi::CopyOldest(bool fromInterrupt)
{
    if (!m_pHeld)
        m_pHeld = m_pSource->NextQueuedSrb();
    PHW_STREAM_REQUEST_BLOCK srb = m_pHeld;
    if (!srb)
        return false;
    tDebiPiece pieces[kMaxHeaders];
    ULONG count = srb->NumberOfBuffers;
    PKSSTREAM_HEADER header = srb->CommandData.DataBufferArray;
    // The pieces live in a fixed array on the stack, so a write with 33 headers is never copied;
    // it fails with STATUS_INVALID_PARAMETER instead of blocking those behind it.
    DEBI_FIT fit = count <= kMaxHeaders && header ? DEBI_FITS : DEBI_NEVER;
    for (ULONG i = 0; fit == DEBI_FITS && i < count; ++i, ++header) {
        // A header that claims more data than its buffer holds is refused whole.
        if (header->DataUsed > header->FrameExtent || (header->DataUsed && !header->Data))
            fit = DEBI_NEVER;
        pieces[i].data = (const unsigned char*)header->Data;
        pieces[i].used = header->DataUsed;
        pieces[i].timeValid = (header->OptionsFlags & KSSTREAM_HEADER_OPTIONSF_TIMEVALID) != 0;
        pieces[i].time = header->PresentationTime.Time;
    }
    if (fit == DEBI_FITS)
        fit = m_Playback.Fits(pieces, count);
    if (fit == DEBI_NEVER) {
        m_pHeld = nullptr;
        m_pSource->CompleteRequest(srb, STATUS_INVALID_PARAMETER);
        return false;
    }
    // From a write, only a full fit is copied. From the interrupt, the playback state judges the
    // fit result itself.
    if (fromInterrupt ? !m_Playback.CopyAtInterrupt(fit) : fit != DEBI_FITS)
        return false;
    ULONG total = m_Playback.Copy(pieces, count, m_Info.timeTable, &m_Info.portTableIndex);
    m_Info.headerSeen = 1;
    m_pHeld = nullptr;
    m_pSource->OnFrameCompleted(srb, total, 0, 0, nullptr);
    return true;
}

// The new write must already be queued, as CopyOldest fetches it from there. The lock is dropped
// between the decision and the copy so that the chip can be started.
void DecoderDebi::OnWrite()
{
    m_Lock.Lock();
    CDebiPlayback::WriteAction action = m_Playback.OnWrite(true);
    m_Lock.Unlock();
    // The chip starts before the copy; its start waits for the chip, so not under the lock.
    if (action == CDebiPlayback::WRITE_START_AND_COPY)
        QLAPI_Start(&m_Info);
    m_Lock.Lock();
    if (action != CDebiPlayback::WRITE_NOTHING) {
        if (CopyOldest(false))
            m_Playback.Copied();
    } else if (m_bBlockDue) {
        // After an underrun the chip waits for its block with its interrupts masked: this write feeds it.
        CopyOldest(false);
        // The block stays due when the ring still has nothing to send, so the next write tries
        // again.
        m_bBlockDue = !SendBlock();
    }
    m_Lock.Unlock();
    if (HasSaa7121(m_pSource->Adapter()->Hardware()))
        ResetRTC();
}

// Called after each write, but only on boards whose video encoder is an SAA7121, and outside the
// lock.
void DecoderDebi::ResetRTC()
{
    C7146Hardware& hardware = m_pSource->Adapter()->Hardware();
    const ULONG first[2] = {0x62, 0x4A}, second[2] = {0x7D, 0x00};
    hardware.WriteI2C(kVideoEncoderAddress, 2, first);
    hardware.WriteI2C(kVideoEncoderAddress, 2, second);
}

void DecoderDebi::DispatchIsr(unsigned long status)
{
    DecoderDebi* port = m_pIsrContext;
    if (port)
        port->OnInterrupt(status);
}

void DecoderDebi::OnInterrupt(unsigned long)
{
    m_Lock.LockAtDpcLevel();
    m_Info.transferFlags = 0;
    QLAPI_InterruptHandler(&m_Info);
    // The ring is topped up before the next block is taken, so a waiting write can still reach
    // this very block.
    if (m_pHeld || !m_pSource->IsEmpty())
        CopyOldest(true);
    // With an empty ring the block is marked due, and OnWrite sends it once data arrives.
    if (m_Info.transferFlags & QL_XFER_STREAM_STARTED)
        m_bBlockDue = !SendBlock();
    m_Lock.Unlock();
}

// The caller holds m_Lock. All blocks pass through the single transfer buffer, so this runs only
// when the chip has asked for a block.
bool DecoderDebi::SendBlock()
{
    // A short tail goes out as a whole block; an empty ring sends nothing.
    if (!m_pTransfer || !m_Playback.NextBlock((unsigned char*)m_pTransfer->GetMemPointer()))
        return false;
    QLAPI_RPSDataTransfer(&m_Info, m_pTransfer, DEBI_BLOCK_BYTES);
    return true;
}
