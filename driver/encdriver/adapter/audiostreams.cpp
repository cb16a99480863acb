/*
 * Carries sound between the card's DMA buffers and the stream requests of two pins, one that
 * records and one that plays. On the recording side reads wait in the pin's queue, each finished
 * DMA half goes into a ring, and whole frames are copied from the ring into those reads. On the
 * playing side writes are copied into a ring, and each half that has been played is refilled from
 * it. Each pin owns an engine that must be opened by OnAcquire before it can start, and that
 * OnRelease closes, freeing its buffers and ring. The DMA callbacks and the request handlers meet
 * in the engine's state and the pin's queue, so states change in a deliberate order around
 * starting and stopping the channel.
 */
#include "adapter/audiostreams.h"

#include "adapter/encadapter.h"

#include <string.h>

namespace
{

// Size of each DMA buffer. The engines address a buffer as two halves of AUDIO_HALF_BYTES, so
// twice that constant must not exceed this size.
const ULONG kDmaBufferBytes = 16384;
const ULONG kRecordChannel = 1;
const ULONG kPlayChannel = 2;
const ULONG kFramingFlags = 0x80000003;
const ULONG kTimeValid = KSSTREAM_HEADER_OPTIONSF_TIMEVALID;
// Indexed by the code that EncodeAudioCode returns, so the order matters: code 1 gives 48000.
const ULONG kRates[] = {44100, 48000, 32000};

// The one range both pins offer: PCM with up to two channels, 8 to 16 bits and 5000 to 48000
// samples a second. FormatSize has to cover the whole audio structure, not just the generic header
// at its front.
void FillRange(KSDATARANGE_AUDIO* range)
{
    memset(range, 0, sizeof(*range));
    range->DataRange.FormatSize = sizeof(KSDATARANGE_AUDIO);
    range->DataRange.MajorFormat = KSDATAFORMAT_TYPE_AUDIO;
    range->DataRange.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
    range->DataRange.Specifier = KSDATAFORMAT_SPECIFIER_WAVEFORMATEX;
    range->MaximumChannels = 2;
    range->MinimumBitsPerSample = 8;
    range->MaximumBitsPerSample = 16;
    range->MinimumSampleFrequency = 5000;
    range->MaximumSampleFrequency = 48000;
}

// The GUIDs and property sets are handed over as pointers, not copied here, so they must outlive
// the structure. The casts only drop const, which the stream class structure has no place for.
// Info returns the format array and writes its length through the pointer it is given.
void FillInfo(PHW_STREAM_INFORMATION info, KSPIN_DATAFLOW flow, CKSFormat* format, const tPinRow& row,
              const KSPROPERTY_SET* sets, ULONG setCount)
{
    memset(info, 0, sizeof(*info));
    info->NumberOfPossibleInstances = 1;
    info->DataFlow = flow;
    info->DataAccessible = TRUE;
    info->StreamFormatsArray = format->Info(&info->NumberOfFormatArrayEntries);
    info->Category = (GUID*)row.category;
    info->Name = (GUID*)row.name;
    info->NumStreamPropArrayEntries = setCount;
    info->StreamPropertiesArray = (PKSPROPERTY_SET)sets;
}

void Framing(PKSALLOCATOR_FRAMING framing)
{
    memset(framing, 0, sizeof(*framing));
    framing->RequirementsFlags = kFramingFlags;
    // CPlay copies out of a write's buffer while it holds the queue's spin lock, where pageable
    // memory must not be touched.
    framing->PoolType = NonPagedPool;
    framing->Frames = 1;
    // The same size that CAudioSource::OnRead demands as a minimum, so a buffer allocated to this
    // framing is large enough for a read.
    framing->FrameSize = AUDIO_FRAME_BYTES;
    framing->FileAlignment = 0;
}

// The processor copies to and from the request buffers through header->Data, hence pio and not
// dma. The card's own transfers go only through the engines' buffers.
void Options(BOOLEAN* dma, BOOLEAN* pio, ULONG* mediaSpecificSize, BOOLEAN* allocator)
{
    *dma = FALSE;
    *pio = TRUE;
    *mediaSpecificSize = 0;
    *allocator = FALSE;
}

// Both pins' format change: a format the pin accepts is set (the stream paused and stopped around it when it
// runs, started again after); any other is refused.
template <class Stream> void SetDataFormat(Stream* stream, PHW_STREAM_REQUEST_BLOCK srb)
{
    PKSDATAFORMAT format = srb->CommandData.OpenFormat;
    // A missing format is refused before QueryAccept could be handed a null pointer.
    if (!format || !stream->Format()->QueryAccept(format)) {
        stream->CompleteRequest(srb, STATUS_INVALID_PARAMETER);
        return;
    }
    // Only a running stream is stopped; one that is paused keeps its engine as it is. Starting
    // again resets the engine's ring, so sound still held from the old format is dropped.
    bool running = stream->State() == KSSTATE_RUN;
    if (running)
        stream->StopStreaming();
    NTSTATUS status = stream->Format()->SetFormat(format);
    // Started again even when SetFormat failed, so a refused change does not leave a running
    // stream stopped. The failure still reaches the caller through status.
    if (running)
        stream->StartStreaming();
    stream->CompleteRequest(srb, status);
}

// Takes the pointer by reference and nulls it, so that FreeAll can run on a half-built engine and
// again from the destructor without deleting twice.
template <class T> void DeleteAndClear(T*& object)
{
    delete object;
    object = nullptr;
}

} // namespace

// ---------------------------------------------------------------------------------------------------------------
// CAudioPinFormat

ULONG CAudioPinFormat::IntersectRate()
{
    // Only the capture pin is tied to the rate the encoder is set to; the playing pin takes the
    // base class's choice.
    if (!m_bCapture)
        return CKSAudioFormat::IntersectRate();
    ULONG code = C7146Hardware::EncodeAudioCode(QLAPI_HeaderVideoType());
    // A code past the table falls back to its first entry: code 2 gives 32000, code 3 gives 44100.
    return code < RTL_NUMBER_OF(kRates) ? kRates[code] : kRates[0];
}

// ---------------------------------------------------------------------------------------------------------------
// CDemux

CDemux::CDemux(encdriverAdapter* adapter, CAudioSource* stream)
    : m_pAdapter(adapter), m_pStream(stream), m_pChannel(nullptr), m_pBuffers(), m_State(DM_CLOSED), m_OpenCount(0),
      m_RunCount(0), m_pRingMemory(nullptr), m_Half(0)
{
}

CDemux::~CDemux()
{
    FreeAll();
}

void CDemux::FreeAll()
{
    // The channel goes first, because Open gave it pointers to the two buffers deleted next.
    DeleteAndClear(m_pChannel);
    DeleteAndClear(m_pBuffers[0]);
    DeleteAndClear(m_pBuffers[1]);
    delete[] m_pRingMemory;
    m_pRingMemory = nullptr;
    // The ring does not own its memory, so it is detached to keep it from pointing at the freed
    // block.
    m_Ring.Attach(nullptr);
}

// Gets everything the recording channel needs, or nothing. On failure the state stays DM_CLOSED,
// so a later Open may try again.
DMReturn CDemux::Open()
{
    if (m_State != DM_CLOSED)
        return DM_BUSY;
    CSpciIo* io = m_pAdapter->Hardware().Io();
    if (!io)
        return DM_BAD_BUFFERS;
    for (CSpciDmaMem*& buffer : m_pBuffers)
        buffer = new CSpciDmaMem(io->GetDmaAdapter(), kDmaBufferBytes, 1);
    m_pRingMemory = new (NonPagedPool) UCHAR[AUDIO_CAPTURE_RING];
    m_pChannel = new (NonPagedPool) CSpciAudio(*io, 0);
    // All allocations are tested together, since FreeAll copes with those that are null. A buffer
    // object can exist without memory behind it, which shows as size 0.
    if (!m_pBuffers[0] || !m_pBuffers[0]->GetSize() || !m_pBuffers[1] || !m_pBuffers[1]->GetSize() ||
        !m_pRingMemory || !m_pChannel) {
        FreeAll();
        return DM_BAD_BUFFERS;
    }
    m_Ring.Attach(m_pRingMemory);
    m_pChannel->Open(kRecordChannel, this, CallbackFcn, m_pBuffers[0], m_pBuffers[1]);
    ++m_OpenCount;
    m_State = DM_OPEN;
    return DM_OK;
}

DMReturn CDemux::Close()
{
    if (m_State == DM_CLOSED)
        return DM_OK;
    // The order is stop, close the channel, then free: the channel works with the buffers until it
    // is closed.
    if (m_State == DM_RUNNING)
        Stop();
    if (m_pChannel)
        m_pChannel->Close(kRecordChannel);
    m_State = DM_CLOSED;
    m_OpenCount = 0;
    FreeAll();
    return DM_OK;
}

DMReturn CDemux::Start()
{
    if (m_State != DM_OPEN)
        return DM_START_FAILED;
    // The ring and the half index restart together, so the first callback after a start reads from
    // the beginning of the buffer.
    m_Ring.Reset();
    m_Half = 0;
    // Set before the channel starts, because OnHalf ignores callbacks in any other state and would
    // lose the first half.
    m_State = DM_RUNNING;
    // The count is only ever 0 or 1: Start is refused unless the engine is open, and Stop unless
    // it is running.
    if (m_RunCount++ == 0)
        m_pChannel->Start(kRecordChannel);
    return DM_OK;
}

DMReturn CDemux::Stop()
{
    if (m_State != DM_RUNNING)
        return DM_STOP_FAILED;
    // Leaving DM_RUNNING first makes OnHalf drop a callback that still arrives while the channel
    // is being stopped.
    m_State = DM_OPEN;
    if (m_RunCount && --m_RunCount == 0)
        m_pChannel->Stop(kRecordChannel);
    return DM_OK;
}

// The context is the engine pointer that Open passed to the channel.
void CDemux::CallbackFcn(void* context, ULONG, CSpciDmaMem** buffer)
{
    if (context && buffer && *buffer)
        ((CDemux*)context)->OnHalf(*buffer);
}

// The half the bridge has finished goes into the ring once the encoder chip's stream has started; then every
// waiting read that a frame is held for gets one.
void CDemux::OnHalf(CSpciDmaMem* buffer)
{
    if (m_State != DM_RUNNING)
        return;
    _QL_INFO* info = m_pAdapter->EncoderInfo();
    const UCHAR* half = (const UCHAR*)buffer->GetMemPointer() + m_Half * AUDIO_HALF_BYTES;
    // Until the encoder's stream has started the half is thrown away, so recorded sound does not
    // begin ahead of the picture stream.
    if (info && info->streamStarted)
        m_Ring.PutHalf(half);
    // Held must be tested first, since DeliverFrame takes a full frame without asking. It returns
    // false when no read waits, and the sound then stays in the ring for a later callback.
    while (m_Ring.Held() >= AUDIO_FRAME_BYTES && m_pStream->DeliverFrame(m_Ring)) {
    }
    // Flipped even when the half was not stored, to keep in step with the hardware: 0, 1, 0 and so
    // on.
    m_Half ^= 1;
}

// ---------------------------------------------------------------------------------------------------------------
// CPlay

CPlay::CPlay(encdriverAdapter* adapter, CAudioRender* stream)
    : m_pAdapter(adapter), m_pStream(stream), m_pChannel(nullptr), m_pBuffers(), m_State(DM_CLOSED), m_OpenCount(0),
      m_RunCount(0), m_bWaitPrefill(false), m_bDmaRunning(false), m_pRingMemory(nullptr), m_Half(0)
{
}

CPlay::~CPlay()
{
    FreeAll();
}

void CPlay::FreeAll()
{
    DeleteAndClear(m_pChannel);
    DeleteAndClear(m_pBuffers[0]);
    DeleteAndClear(m_pBuffers[1]);
    delete[] m_pRingMemory;
    m_pRingMemory = nullptr;
    m_Ring.Attach(nullptr);
}

DMReturn CPlay::Open()
{
    if (m_State != DM_CLOSED)
        return DM_BUSY;
    CSpciIo* io = m_pAdapter->Hardware().Io();
    if (!io)
        return DM_BAD_BUFFERS;
    for (CSpciDmaMem*& buffer : m_pBuffers)
        buffer = new CSpciDmaMem(io->GetDmaAdapter(), kDmaBufferBytes, 1);
    m_pRingMemory = new (NonPagedPool) UCHAR[AUDIO_RENDER_RING];
    m_pChannel = new (NonPagedPool) CSpciPlay(*io, 0);
    if (!m_pBuffers[0] || !m_pBuffers[0]->GetSize() || !m_pBuffers[1] || !m_pBuffers[1]->GetSize() ||
        !m_pRingMemory || !m_pChannel) {
        FreeAll();
        return DM_BAD_BUFFERS;
    }
    // The DMA plays what the buffer holds from its start: silence until the first half is filled.
    memset(m_pBuffers[0]->GetMemPointer(), 0, kDmaBufferBytes);
    m_Ring.Attach(m_pRingMemory);
    m_pChannel->Open(kPlayChannel, this, CallbackFcn, m_pBuffers[0], m_pBuffers[1]);
    ++m_OpenCount;
    m_State = DM_OPEN;
    return DM_OK;
}

DMReturn CPlay::Close()
{
    if (m_State == DM_CLOSED)
        return DM_OK;
    if (m_State == DM_RUNNING || m_State == DM_PAUSED)
        Stop();
    if (m_pChannel)
        m_pChannel->Close(kPlayChannel);
    m_State = DM_CLOSED;
    m_OpenCount = 0;
    FreeAll();
    return DM_OK;
}

DMReturn CPlay::Start()
{
    if (m_State != DM_OPEN)
        return DM_START_FAILED;
    // Anything left from an earlier run is dropped, and the decoder's reference time and
    // correction counters begin again from zero with it.
    m_Ring.Reset();
    _QL_INFO* info = m_pAdapter->DecoderInfo();
    if (info) {
        info->referenceTime = 0;
        info->lateCount = info->earlyCount = 0;
        info->lateCorrections = info->earlyCorrections = 0;
    }
    // A fresh run begins with a prefill: no transfer starts until the ring has collected sound,
    // which is done here and in OnWrite.
    if (m_RunCount++ == 0)
        m_bWaitPrefill = true;
    // Must come before the loop, because StartDma starts the channel only in this state.
    m_State = DM_RUNNING;
    // Writes that came while paused before the start: taken in order as if they came now, until a half's worth
    // is queued; the rest wait for the DMA.
    CKSSrbList& queue = m_pStream->Queue();
    for (;;) {
        queue.GetLock()->Lock();
        PHW_STREAM_REQUEST_BLOCK srb = queue.Head();
        // CopyData stands last because it may complete the request; the tests before it must
        // already have decided that the write is wanted now.
        bool taken = srb && m_Ring.Queued() < AUDIO_HALF_BYTES && CopyData(srb);
        if (taken)
            queue.Remove(srb);
        queue.GetLock()->Unlock();
        if (!taken) {
            // A write is left over, so the ring has its half's worth or no room for more, and
            // playing can begin. With an empty queue the prefill stays open and OnWrite carries it
            // on.
            if (srb)
                StartDma();
            break;
        }
    }
    return DM_OK;
}

// Both halves from the ring before the transfer starts, so the sound plays from its first byte.
void CPlay::StartDma()
{
    m_bWaitPrefill = false;
    bool timeChanged = false;
    for (ULONG half = 0; half < 2; ++half)
        m_Ring.TakeHalf((UCHAR*)m_pBuffers[0]->GetMemPointer() + half * AUDIO_HALF_BYTES, &timeChanged);
    m_Half = 0;
    m_bDmaRunning = true;
    // When the prefill ends during a pause the buffer is filled but the channel stays still.
    // Resume sees m_bDmaRunning and starts it.
    if (m_State == DM_RUNNING)
        m_pChannel->Start(kPlayChannel);
}

DMReturn CPlay::Stop()
{
    if (m_State != DM_RUNNING && m_State != DM_PAUSED)
        return DM_STOP_FAILED;
    // Changed before the channel stops, so that OnHalf neither refills the buffer nor takes more
    // writes from then on.
    m_State = DM_OPEN;
    if (m_RunCount && --m_RunCount == 0) {
        m_pChannel->Stop(kPlayChannel);
        m_bDmaRunning = false;
        m_bWaitPrefill = false;
    }
    return DM_OK;
}

// Keeps the ring, the queue and the run count, unlike Stop, so Resume can go on with the sound
// already taken. Outside DM_RUNNING it does nothing and still reports success.
DMReturn CPlay::Pause()
{
    if (m_State != DM_RUNNING)
        return DM_OK;
    m_pChannel->Pause(kPlayChannel);
    m_State = DM_PAUSED;
    return DM_OK;
}

DMReturn CPlay::Resume()
{
    if (m_State != DM_PAUSED)
        return DM_OK;
    // The transfer begins again at the buffer's start.
    m_Half = 0;
    m_State = DM_RUNNING;
    // Three cases: a paused channel is resumed; one whose buffer was filled during the pause gets
    // its first start; and while the prefill is still open nothing is started, as OnWrite will do
    // it later.
    if (m_pChannel->State(kPlayChannel) == SSTATE_PAUSED)
        m_pChannel->Resume(kPlayChannel);
    else if (m_bDmaRunning)
        m_pChannel->Start(kPlayChannel); // the prefill ended while paused
    return DM_OK;
}

// During the prefill a write goes straight into the ring, but only while the queue is empty, or it
// would overtake older writes. The write that fills the ring to a half does not start the
// transfer; the next one does, and is then queued. Once the transfer runs every write is queued,
// and OnHalf takes it when the ring has room.
void CPlay::OnWrite(PHW_STREAM_REQUEST_BLOCK srb)
{
    if (m_bWaitPrefill && m_Ring.Queued() < AUDIO_HALF_BYTES && m_pStream->Queue().IsEmpty()) {
        if (CopyData(srb))
            return;
    } else if (m_bWaitPrefill) {
        StartDma();
    }
    m_pStream->QueueWrite(srb);
}

// True means the request has been completed, as a success or as too large, and must not be touched
// as pending again. False means the ring had no room and the request still belongs to the caller,
// who keeps it queued or queues it.
bool CPlay::CopyData(PHW_STREAM_REQUEST_BLOCK srb)
{
    PKSSTREAM_HEADER header = srb->CommandData.DataBufferArray;
    _QL_INFO* info = m_pAdapter->DecoderInfo();
    tAudioSync sync = {};
    // The ring works on a copy of the counters. Only the two correction counts are written back
    // below; the late and early counts are input to it.
    if (info) {
        sync.lateCount = info->lateCount;
        sync.lateCorrections = info->lateCorrections;
        sync.earlyCount = info->earlyCount;
        sync.earlyCorrections = info->earlyCorrections;
    }
    ULONG accepted = 0;
    CAudioRenderRing::CopyResult result =
        m_Ring.CopyData((const unsigned char*)header->Data, header->DataUsed,
                        (header->OptionsFlags & kTimeValid) != 0, header->PresentationTime.Time,
                        info ? &sync : nullptr, &accepted);
    // Returns before the write-back, so an attempt that is going to be repeated leaves the
    // decoder's counters alone.
    if (result == CAudioRenderRing::COPY_NO_ROOM)
        return false;
    if (info) {
        info->lateCorrections = sync.lateCorrections;
        info->earlyCorrections = sync.earlyCorrections;
    }
    if (result == CAudioRenderRing::COPY_TOO_LARGE) {
        m_pStream->CompleteRequest(srb, STATUS_INVALID_PARAMETER);
        return true;
    }
    m_pStream->CompleteWrite(srb, accepted);
    return true;
}

void CPlay::CallbackFcn(void* context, CSpciDmaMem** buffer)
{
    if (context && buffer && *buffer)
        ((CPlay*)context)->OnHalf(*buffer);
}

// The half just played is filled again (silence while the ring is short), then waiting writes are taken while a
// frame's worth more fits.
void CPlay::OnHalf(CSpciDmaMem* buffer)
{
    // Nothing is flipped or refilled outside a run; Start and Resume both set the half index back
    // to 0.
    if (m_State != DM_RUNNING)
        return;
    _QL_INFO* info = m_pAdapter->DecoderInfo();
    if (info)
        info->checkEnable = 1;
    UCHAR* half = (UCHAR*)buffer->GetMemPointer() + m_Half * AUDIO_HALF_BYTES;
    bool timeChanged = false;
    m_Ring.TakeHalf(half, &timeChanged);
    // The reference time follows what has just been put into the DMA buffer, and moves only when
    // TakeHalf reports a new time.
    if (timeChanged && info)
        info->referenceTime = m_Ring.CurrentTime();
    m_Half ^= 1;
    CKSSrbList& queue = m_pStream->Queue();
    for (;;) {
        queue.GetLock()->Lock();
        // No request is looked at unless a full frame fits, so the loop ends on a full ring as
        // well as on an empty queue.
        PHW_STREAM_REQUEST_BLOCK srb = m_Ring.Fits(AUDIO_FRAME_BYTES) ? queue.Head() : nullptr;
        bool taken = srb && CopyData(srb);
        if (taken)
            queue.Remove(srb);
        queue.GetLock()->Unlock();
        if (!taken)
            break;
    }
}

// ---------------------------------------------------------------------------------------------------------------
// CAudioSource

const KSPROPERTY_SET CAudioSource::m_Properties[2] = {
    {&KSPROPSETID_Connection, 1, CKSSource::m_ConnectionProperties, 0, nullptr},
    {&PROPSETID_VIDCAP_DROPPEDFRAMES, 1, CKSSource::m_DroppedFramesProperties, 0, nullptr},
};

CAudioSource::CAudioSource(encdriverAdapter* adapter, const tPinRow& row)
    : m_pAdapter(adapter), m_Row(row), m_Medium(), m_pRanges{(PKSDATARANGE)&m_AudioStreamFormat},
      m_Format(m_pRanges, 1, &m_Medium, adapter, true), m_Demux(adapter, this)
{
    // m_Format received the address of this range before it was filled, so its constructor must
    // not depend on the contents. The pointer leads into this object, which therefore must not be
    // moved or copied.
    FillRange(&m_AudioStreamFormat);
}

void CAudioSource::StreamInfo(PHW_STREAM_INFORMATION info)
{
    FillInfo(info, KSPIN_DATAFLOW_OUT, &m_Format, m_Row, m_Properties, RTL_NUMBER_OF(m_Properties));
}

void CAudioSource::GetStreamOptions(BOOLEAN* dma, BOOLEAN* pio, ULONG* mediaSpecificSize, BOOLEAN* allocator,
                                    PHW_STREAM_REQUEST_BLOCK)
{
    Options(dma, pio, mediaSpecificSize, allocator);
}

void CAudioSource::AllocatorFraming(PKSALLOCATOR_FRAMING framing)
{
    Framing(framing);
}

ULONG CAudioSource::ByteRate()
{
    return CKSAudioFormat::ByteRate(m_Format.Current());
}

NTSTATUS CAudioSource::OnClose(PHW_STREAM_REQUEST_BLOCK srb)
{
    KSSTATE state = m_State;
    if (state != KSSTATE_STOP) {
        // Set first, so that a read arriving during the close is refused by OnRead instead of
        // joining a queue that is being emptied.
        m_State = KSSTATE_STOP;
        ReleaseAllBuffers();
        // A pin that was only acquired has nothing to stop, but its engine is open and is still
        // released below.
        if (state == KSSTATE_RUN || state == KSSTATE_PAUSE)
            StopStreaming();
        OnRelease();
    }
    return CKSSource::OnClose(srb);
}

void CAudioSource::OnSetDataFormat(PHW_STREAM_REQUEST_BLOCK srb)
{
    SetDataFormat(this, srb);
}

void CAudioSource::OnRead(PHW_STREAM_REQUEST_BLOCK srb)
{
    PKSSTREAM_HEADER header = srb->CommandData.DataBufferArray;
    // State, engine and buffer are judged and the read queued under one lock; a refusal is
    // completed only after the lock is released.
    m_DataQueue.GetLock()->Lock();
    bool active = m_State == KSSTATE_PAUSE || m_State == KSSTATE_RUN;
    bool open = m_Demux.GetState() != DM_CLOSED;
    // DeliverFrame copies a whole frame without passing a size, so this test is what keeps it
    // inside the caller's buffer.
    bool fits = header && header->Data && header->FrameExtent >= AUDIO_FRAME_BYTES;
    if (active && open && fits)
        m_DataQueue.AddTail(srb);
    m_DataQueue.GetLock()->Unlock();
    if (!active)
        CompleteRequest(srb, STATUS_NOT_IMPLEMENTED);
    else if (!open)
        CompleteRequest(srb, STATUS_TOO_MANY_NODES);
    else if (!fits)
        CompleteRequest(srb, STATUS_BUFFER_TOO_SMALL);
}

NTSTATUS CAudioSource::OnAcquire()
{
    if (m_Demux.GetState() != DM_CLOSED)
        return STATUS_TOO_MANY_NODES;
    // Whatever kept the engine from opening, missing hardware access or failed allocation, is
    // reported as the same device error.
    return m_Demux.Open() == DM_OK ? STATUS_SUCCESS : STATUS_IO_DEVICE_ERROR;
}

void CAudioSource::OnRelease()
{
    m_Demux.Close();
}

void CAudioSource::StartStreaming()
{
    CKSSource::StartStreaming();
    m_Demux.Start();
}

void CAudioSource::StopStreaming()
{
    m_Demux.Stop();
}

// The caller must have checked that the ring holds a full frame. With no read waiting the ring is
// left untouched.
bool CAudioSource::DeliverFrame(CAudioCaptureRing& ring)
{
    PHW_STREAM_REQUEST_BLOCK srb = NextQueuedSrb();
    if (!srb)
        return false;
    PKSSTREAM_HEADER header = srb->CommandData.DataBufferArray;
    ring.TakeFrame((unsigned char*)header->Data);
    ++m_PictureCount;
    LONGLONG time = 0;
    NTSTATUS status = StreamTime(&time, nullptr);
    // Without a usable stream clock a null time is passed, so the frame goes out without a made-up
    // timestamp.
    OnFrameCompleted(srb, AUDIO_FRAME_BYTES, 0, AudioDuration(AUDIO_FRAME_BYTES, ByteRate()),
                     NT_SUCCESS(status) ? &time : nullptr);
    return true;
}

// ---------------------------------------------------------------------------------------------------------------
// CAudioRender

const KSPROPERTY_SET CAudioRender::m_Properties[1] = {
    {&KSPROPSETID_Connection, 1, CKSSource::m_ConnectionProperties, 0, nullptr},
};

CAudioRender::CAudioRender(encdriverAdapter* adapter, const tPinRow& row)
    : m_pAdapter(adapter), m_Row(row), m_Medium(), m_pRanges{(PKSDATARANGE)&m_AudioStreamFormat},
      m_Format(m_pRanges, 1, &m_Medium, adapter, false), m_Play(adapter, this)
{
    // As in CAudioSource, the range is filled only after m_Format has been given its address.
    FillRange(&m_AudioStreamFormat);
}

void CAudioRender::StreamInfo(PHW_STREAM_INFORMATION info)
{
    FillInfo(info, KSPIN_DATAFLOW_IN, &m_Format, m_Row, m_Properties, RTL_NUMBER_OF(m_Properties));
}

void CAudioRender::GetStreamOptions(BOOLEAN* dma, BOOLEAN* pio, ULONG* mediaSpecificSize, BOOLEAN* allocator,
                                    PHW_STREAM_REQUEST_BLOCK)
{
    Options(dma, pio, mediaSpecificSize, allocator);
}

void CAudioRender::AllocatorFraming(PKSALLOCATOR_FRAMING framing)
{
    Framing(framing);
}

ULONG CAudioRender::ByteRate()
{
    return CKSAudioFormat::ByteRate(m_Format.Current());
}

NTSTATUS CAudioRender::OnClose(PHW_STREAM_REQUEST_BLOCK srb)
{
    KSSTATE state = m_State;
    if (state != KSSTATE_STOP) {
        // Same order as in CAudioSource::OnClose: refuse new writes, return the waiting ones, stop
        // the engine, then free it.
        m_State = KSSTATE_STOP;
        ReleaseAllBuffers();
        if (state == KSSTATE_RUN || state == KSSTATE_PAUSE)
            StopStreaming();
        OnRelease();
    }
    return CKSDataStream::OnClose(srb);
}

void CAudioRender::OnGetProperty(PHW_STREAM_REQUEST_BLOCK srb)
{
    PSTREAM_PROPERTY_DESCRIPTOR descriptor = srb->CommandData.PropertyInfo;
    const KSPROPERTY* property = descriptor->Property;
    NTSTATUS status = STATUS_NOT_IMPLEMENTED;
    if (IsEqualGUID(property->Set, KSPROPSETID_Connection) &&
        property->Id == KSPROPERTY_CONNECTION_ALLOCATORFRAMING) {
        // Assumed until the output buffer proves large enough; any property other than the
        // allocator framing stays not implemented.
        status = STATUS_BUFFER_TOO_SMALL;
        if (descriptor->PropertyOutputSize >= sizeof(KSALLOCATOR_FRAMING)) {
            AllocatorFraming((PKSALLOCATOR_FRAMING)descriptor->PropertyInfo);
            srb->ActualBytesTransferred = sizeof(KSALLOCATOR_FRAMING);
            status = STATUS_SUCCESS;
        }
    }
    CompleteRequest(srb, status);
}

void CAudioRender::OnSetDataFormat(PHW_STREAM_REQUEST_BLOCK srb)
{
    SetDataFormat(this, srb);
}

void CAudioRender::OnWrite(PHW_STREAM_REQUEST_BLOCK srb)
{
    PKSSTREAM_HEADER header = srb->CommandData.DataBufferArray;
    // An empty write may come without a data pointer: DataUsed 0 with null Data passes, DataUsed
    // 100 with null Data does not.
    if (!header || (header->DataUsed && !header->Data) || header->DataUsed > header->FrameExtent) {
        CompleteRequest(srb, STATUS_INVALID_PARAMETER);
        return;
    }
    // The engine's state decides the path, not only the pin's: an engine that is open but not
    // started accepts writes solely while the pin is paused.
    ULONG engine = m_Play.GetState();
    if (engine == DM_RUNNING || engine == DM_PAUSED) {
        m_Play.OnWrite(srb);
    } else if (engine == DM_OPEN && m_State == KSSTATE_PAUSE) {
        // Before the first run: kept for the start.
        QueueWrite(srb);
    } else {
        CompleteRequest(srb, engine == DM_CLOSED ? STATUS_TOO_MANY_NODES : STATUS_NOT_IMPLEMENTED);
    }
}

void CAudioRender::QueueWrite(PHW_STREAM_REQUEST_BLOCK srb)
{
    // Takes the queue's lock itself, so it must not be called with that lock held; a spin lock
    // cannot be taken twice by the same holder.
    CAutoSpinLock lock(m_DataQueue.GetLock());
    m_DataQueue.AddTail(srb);
}

// Rewrites the header for the caller, so the ring must already have read the incoming time and
// flags. With 5000 bytes counted and a FrameExtent of 4096, DataUsed becomes 4096 while the
// duration is still worked out from 5000.
void CAudioRender::CompleteWrite(PHW_STREAM_REQUEST_BLOCK srb, ULONG bytes)
{
    PKSSTREAM_HEADER header = srb->CommandData.DataBufferArray;
    LONGLONG time = 0;
    bool clock = NT_SUCCESS(StreamTime(&time, nullptr));
    // The ring's count (a late correction dropped some, an early one added silence), within the buffer.
    header->DataUsed = bytes < header->FrameExtent ? bytes : header->FrameExtent;
    if (clock) {
        // A ratio of 1 to 1 says the time is already in 100-nanosecond units.
        header->PresentationTime.Numerator = 1;
        header->PresentationTime.Denominator = 1;
        header->PresentationTime.Time = time;
        header->Duration = AudioDuration(bytes, ByteRate());
        header->OptionsFlags = KSSTREAM_HEADER_OPTIONSF_TIMEVALID | KSSTREAM_HEADER_OPTIONSF_DURATIONVALID;
    } else {
        header->Duration = AudioDuration(bytes, ByteRate());
        // With no clock the caller's own time flag is cleared as well, so its old timestamp is not
        // taken for a completion time.
        header->OptionsFlags = 0;
    }
    CompleteRequest(srb, STATUS_SUCCESS);
}

NTSTATUS CAudioRender::OnAcquire()
{
    if (m_Play.GetState() != DM_CLOSED)
        return STATUS_TOO_MANY_NODES;
    return m_Play.Open() == DM_OK ? STATUS_SUCCESS : STATUS_IO_DEVICE_ERROR;
}

void CAudioRender::OnRelease()
{
    m_Play.Close();
}

void CAudioRender::StartStreaming()
{
    m_Play.Start();
}

void CAudioRender::StopStreaming()
{
    m_Play.Stop();
}

void CAudioRender::PauseStreaming()
{
    m_Play.Pause();
}

void CAudioRender::ResumeStreaming()
{
    m_Play.Resume();
}
