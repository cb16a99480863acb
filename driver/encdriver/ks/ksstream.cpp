/*
 * Sorts a stream's request blocks by command and sees that they get completed. The dispatch
 * routines find the stream for a block; data requests then wait in m_DataQueue until
 * NextQueuedSrb, a cancel or a stop takes them out, while control requests pass through
 * SerializeControlRequest to one handler each. Whoever takes a block out of the data queue owes
 * its completion, so removal happens under the queue's lock and completion after it. m_State joins
 * the two paths: it decides whether a read may be queued, and CKSDataStream::OnSetState turns its
 * changes into acquire, start, pause and stop calls.
 */
#include "ks/ksstream.h"

#include "ks/ksadapter.h"

#include <string.h>

CKSStream::CKSStream()
    : m_pStreamObject(nullptr), m_State(KSSTATE_STOP), m_hMasterClock(nullptr),
      m_bClassSync(CKSStreamDriver::Driver() && CKSStreamDriver::Driver()->IsClassSync())
{
}

// Setting m_pStreamObject makes IsOpen true, so an open that fails after this has to call
// ForgetStreamObject.
void CKSStream::CompleteStreamObject(PHW_STREAM_REQUEST_BLOCK srb)
{
    PHW_STREAM_OBJECT object = srb->StreamObject;
    m_pStreamObject = object;
    object->HwDeviceExtension = srb->HwDeviceExtension;
    object->ReceiveDataPacket = DispatchDataRequest;
    object->ReceiveControlPacket = DispatchControlRequest;
    object->HwEventRoutine = nullptr;
    object->HwClockObject.HwClockFunction = nullptr;
    object->HwClockObject.ClockSupportFlags = 0;
    object->StreamHeaderWorkspace = 0;
    GetStreamOptions(&object->Dma, &object->Pio, &object->StreamHeaderMediaSpecific, &object->Allocator, srb);
}

NTSTATUS CKSStream::OnOpen(PHW_STREAM_REQUEST_BLOCK srb)
{
    PKSDATAFORMAT format = srb->CommandData.OpenFormat;
    return format ? Format()->SetFormat(format) : STATUS_INVALID_PARAMETER;
}

// Must come after StopForClose, not before: with m_State already at stop, StopForClose returns at
// once and neither cancels the queued requests nor releases anything. This method leaves the queue
// alone.
NTSTATUS CKSStream::OnClose(PHW_STREAM_REQUEST_BLOCK)
{
    m_State = KSSTATE_STOP;
    // The stream object and the clock handle were the closed pin's; the class frees both.
    m_hMasterClock = nullptr;
    m_pStreamObject = nullptr;
    return STATUS_SUCCESS;
}

void CKSStream::CompleteCancelled(PHW_STREAM_REQUEST_BLOCK srb)
{
    // Stream headers with extended headers lie Size bytes apart.
    UCHAR* header = (UCHAR*)srb->CommandData.DataBufferArray;
    for (ULONG i = 0; header && i < srb->NumberOfBuffers; ++i) {
        PKSSTREAM_HEADER at = (PKSSTREAM_HEADER)header;
        at->DataUsed = 0;
        // A Size of 0, or any below the plain header's, still moves on by one plain header, so the
        // walk never stands still.
        header += at->Size > sizeof(KSSTREAM_HEADER) ? at->Size : sizeof(KSSTREAM_HEADER);
    }
    CompleteRequest(srb, STATUS_CANCELLED);
}

// The result of Remove decides who completes the block. If NextQueuedSrb or ReleaseAllBuffers has
// already taken it, nothing happens here and it is not completed twice.
void CKSStream::CancelRequest(PHW_STREAM_REQUEST_BLOCK srb)
{
    m_DataQueue.GetLock()->Lock();
    bool queued = m_DataQueue.Remove(srb);
    m_DataQueue.GetLock()->Unlock();
    if (queued)
        CompleteCancelled(srb);
}

void CKSStream::OnTimeout(PHW_STREAM_REQUEST_BLOCK)
{
}

NTSTATUS CKSStream::GetDataIntersection(PHW_STREAM_REQUEST_BLOCK srb)
{
    PSTREAM_DATA_INTERSECT_INFO info = srb->CommandData.IntersectInfo;
    NTSTATUS status;
    if (info->SizeOfDataFormatBuffer == sizeof(ULONG)) {
        // A size query: the caller learns how large a buffer the format needs.
        ULONG size = 0;
        status = Format()->Intersect(info->DataRange, nullptr, &size);
        if (status == STATUS_BUFFER_TOO_SMALL)
            status = STATUS_SUCCESS;
        if (NT_SUCCESS(status)) {
            *(ULONG*)info->DataFormatBuffer = size;
            srb->ActualBytesTransferred = sizeof(ULONG);
        }
    } else {
        ULONG size = info->SizeOfDataFormatBuffer;
        status = Format()->Intersect(info->DataRange, info->DataFormatBuffer, &size);
        // On success size, which went in as the buffer's capacity, comes back as the format's
        // length, 176 for a VIDEOINFOHEADER2 format.
        srb->ActualBytesTransferred = size;
    }
    srb->Status = status;
    return status;
}

void CKSStream::OnDataRequest(PHW_STREAM_REQUEST_BLOCK srb)
{
    switch (srb->Command) {
    case SRB_READ_DATA:
        OnRead(srb);
        break;
    case SRB_WRITE_DATA:
        OnWrite(srb);
        break;
    default:
        CompleteRequest(srb, STATUS_NOT_IMPLEMENTED);
        break;
    }
}

void CKSStream::SerializeControlRequest(PHW_STREAM_REQUEST_BLOCK srb)
{
    if (m_bClassSync) {
        OnControlRequest(srb);
        return;
    }
    // The caller that finds the queue idle runs every request that arrives meanwhile, in arrival order.
    if (m_ControlQueue.AddIfBusy(srb))
        return;
    do {
        // The handler completes the block, so srb may not be read after it. RemoveIfBusy then puts
        // the next waiting request into srb: if B arrives while A runs, B's thread returns at once
        // and A's thread runs B.
        OnControlRequest(srb);
    } while (m_ControlQueue.RemoveIfBusy(srb));
}

void CKSStream::OnControlRequest(PHW_STREAM_REQUEST_BLOCK srb)
{
    switch (srb->Command) {
    case SRB_GET_STREAM_STATE:
        OnGetState(srb);
        break;
    case SRB_SET_STREAM_STATE:
        OnSetState(srb);
        break;
    case SRB_SET_STREAM_PROPERTY:
        OnSetProperty(srb);
        break;
    case SRB_GET_STREAM_PROPERTY:
        OnGetProperty(srb);
        break;
    case SRB_INDICATE_MASTER_CLOCK:
        OnIndicateClock(srb);
        break;
    case SRB_PROPOSE_DATA_FORMAT:
        OnProposeDataFormat(srb);
        break;
    case SRB_SET_DATA_FORMAT:
        OnSetDataFormat(srb);
        break;
    case SRB_GET_DATA_FORMAT:
        OnGetDataFormat(srb);
        break;
    default:
        CompleteRequest(srb, STATUS_NOT_IMPLEMENTED);
        break;
    }
}

void CKSStream::OnProposeDataFormat(PHW_STREAM_REQUEST_BLOCK srb)
{
    PKSDATAFORMAT format = srb->CommandData.OpenFormat;
    CompleteRequest(srb, format && Format()->QueryAccept(format) ? STATUS_SUCCESS : STATUS_NO_MATCH);
}

void CKSStream::OnGetState(PHW_STREAM_REQUEST_BLOCK srb)
{
    srb->CommandData.StreamState = m_State;
    srb->ActualBytesTransferred = sizeof(KSSTATE);
    // A capture source produces no data while paused: the graph must not wait for a first sample then.
    CompleteRequest(srb, m_State == KSSTATE_PAUSE ? STATUS_NO_DATA_DETECTED : STATUS_SUCCESS);
}

// The plain version checks no transition and empties the queue on pause as well; CKSDataStream
// overrides it and keeps queued requests through a pause.
void CKSStream::OnSetState(PHW_STREAM_REQUEST_BLOCK srb)
{
    m_State = srb->CommandData.StreamState;
    if (m_State != KSSTATE_RUN)
        ReleaseAllBuffers();
    CompleteRequest(srb, STATUS_SUCCESS);
}

void CKSStream::OnGetProperty(PHW_STREAM_REQUEST_BLOCK srb)
{
    CompleteRequest(srb, STATUS_NOT_IMPLEMENTED);
}

void CKSStream::OnSetProperty(PHW_STREAM_REQUEST_BLOCK srb)
{
    CompleteRequest(srb, STATUS_NOT_IMPLEMENTED);
}

void CKSStream::OnIndicateClock(PHW_STREAM_REQUEST_BLOCK srb)
{
    m_hMasterClock = srb->CommandData.MasterClockHandle;
    CompleteRequest(srb, STATUS_SUCCESS);
}

void CKSStream::OnSetDataFormat(PHW_STREAM_REQUEST_BLOCK srb)
{
    CompleteRequest(srb, STATUS_NOT_IMPLEMENTED);
}

void CKSStream::OnGetDataFormat(PHW_STREAM_REQUEST_BLOCK srb)
{
    CompleteRequest(srb, STATUS_NOT_IMPLEMENTED);
}

void CKSStream::OnRead(PHW_STREAM_REQUEST_BLOCK srb)
{
    // The state is tested under the queue's lock: a stop sets the state before it empties the queue, so a
    // read that races with it is either refused or emptied out with the rest.
    m_DataQueue.GetLock()->Lock();
    bool queued = m_State == KSSTATE_PAUSE || m_State == KSSTATE_RUN;
    if (queued)
        m_DataQueue.AddTail(srb);
    m_DataQueue.GetLock()->Unlock();
    // A queued read may not be touched after the unlock: another thread may already have taken and
    // completed it.
    if (!queued)
        CompleteRequest(srb, STATUS_NOT_IMPLEMENTED);
}

// No state is tested, unlike in OnRead: a write that comes before pause or run is queued and waits
// for its turn.
void CKSStream::OnWrite(PHW_STREAM_REQUEST_BLOCK srb)
{
    CAutoSpinLock lock(m_DataQueue.GetLock());
    m_DataQueue.AddTail(srb);
}

void CKSStream::ReleaseAllBuffers()
{
    // The blocks are first moved to a private chain under the lock and completed after it, since a
    // completion may lead back into this stream, and a spin lock cannot be taken twice. Once off
    // the queue they are out of CancelRequest's reach.
    m_DataQueue.GetLock()->Lock();
    PHW_STREAM_REQUEST_BLOCK first = nullptr, last = nullptr;
    while (PHW_STREAM_REQUEST_BLOCK srb = m_DataQueue.RemoveHead()) {
        if (last)
            last->NextSRB = srb;
        else
            first = srb;
        last = srb;
    }
    m_DataQueue.GetLock()->Unlock();
    while (first) {
        PHW_STREAM_REQUEST_BLOCK srb = first;
        // The link is read before the completion, which gives the block back to the class.
        first = srb->NextSRB;
        srb->NextSRB = nullptr;
        CompleteCancelled(srb);
    }
}

VOID STREAMAPI CKSStream::DispatchDataRequest(PHW_STREAM_REQUEST_BLOCK srb)
{
    CKSStream* stream = CKSStreamAdapter::StreamFromSrb(srb);
    if (!stream) {
        StreamClassStreamNotification(StreamRequestComplete, srb->StreamObject, srb);
        return;
    }
    stream->OnDataRequest(srb);
}

VOID STREAMAPI CKSStream::DispatchControlRequest(PHW_STREAM_REQUEST_BLOCK srb)
{
    CKSStream* stream = CKSStreamAdapter::StreamFromSrb(srb);
    if (!stream) {
        StreamClassStreamNotification(StreamRequestComplete, srb->StreamObject, srb);
        return;
    }
    stream->SerializeControlRequest(srb);
}

void CKSStream::CompleteRequest(PHW_STREAM_REQUEST_BLOCK srb, NTSTATUS status)
{
    srb->Status = status;
    // Under class synchronisation the class sends nothing more of a kind until told the stream is
    // ready for it; the block's flag tells which kind this one was. This comes first because the
    // block may not be read after StreamRequestComplete.
    if (m_bClassSync) {
        StreamClassStreamNotification((srb->Flags & SRB_HW_FLAGS_DATA_TRANSFER) ? ReadyForNextStreamDataRequest
                                                                               : ReadyForNextStreamControlRequest,
                                      srb->StreamObject);
    }
    StreamClassStreamNotification(StreamRequestComplete, srb->StreamObject, srb);
}

void CKSStream::ReadyForNextDataRequest()
{
    StreamClassStreamNotification(ReadyForNextStreamDataRequest, m_pStreamObject);
}

PHW_STREAM_REQUEST_BLOCK CKSStream::NextQueuedSrb()
{
    CAutoSpinLock lock(m_DataQueue.GetLock());
    return m_DataQueue.RemoveHead();
}

// Only a snapshot: the queue can change as soon as the lock is dropped, so test NextQueuedSrb's
// result for null before using it.
bool CKSStream::IsEmpty()
{
    CAutoSpinLock lock(m_DataQueue.GetLock());
    return m_DataQueue.IsEmpty();
}

void CKSStream::Medium(KSIDENTIFIER* medium)
{
    const KSPIN_MEDIUM* own = Format()->Medium();
    if (own)
        *medium = *own;
    else
        memset(medium, 0, sizeof(*medium));
}

NTSTATUS CKSStream::StreamTime(LONGLONG* time, LONGLONG* systemTime)
{
    // Local copies, so that a close or a new clock indication between the test and the query
    // cannot turn either into null.
    HANDLE clock = m_hMasterClock;
    PHW_STREAM_OBJECT object = m_pStreamObject;
    if (!clock || !object)
        return STATUS_INVALID_PARAMETER;
    HW_TIME_CONTEXT context = {};
    context.HwDeviceExtension = (struct _HW_DEVICE_EXTENSION*)object->HwDeviceExtension;
    context.HwStreamObject = object;
    context.Function = TIME_GET_STREAM_TIME;
    StreamClassQueryMasterClockSync(clock, &context);
    *time = (LONGLONG)context.Time;
    if (systemTime)
        *systemTime = (LONGLONG)context.SystemTime;
    return STATUS_SUCCESS;
}

ULONG CKSStream::FormatSampleSize()
{
    PKSDATAFORMAT current = Format()->Current();
    return current ? current->SampleSize : 0;
}

bool CKSDataStream::AcceptVideoInfo(PKS_BITMAPINFOHEADER, PKS_VIDEOINFOHEADER, PKS_VIDEOINFOHEADER2)
{
    return true;
}

void CKSDataStream::IntersectVideoInfo(PKS_BITMAPINFOHEADER, PKS_VIDEOINFOHEADER, PKS_VIDEOINFOHEADER2)
{
}

NTSTATUS CKSDataStream::OnAcquire()
{
    return STATUS_SUCCESS;
}

void CKSDataStream::OnRelease()
{
}

// The streaming hooks run after m_State has taken the new state, so an override that calls State
// sees where the stream is going, not where it came from.
void CKSDataStream::StartStreaming()
{
}

void CKSDataStream::StopStreaming()
{
}

void CKSDataStream::PauseStreaming()
{
}

void CKSDataStream::ResumeStreaming()
{
}

void CKSDataStream::StopForClose()
{
    KSSTATE state = m_State;
    // Already stopped, so a second call releases nothing twice.
    if (state == KSSTATE_STOP)
        return;
    m_State = KSSTATE_STOP;
    ReleaseAllBuffers();
    if (state == KSSTATE_RUN || state == KSSTATE_PAUSE)
        StopStreaming();
    OnRelease();
}

void CKSDataStream::OnSetState(PHW_STREAM_REQUEST_BLOCK srb)
{
    KSSTATE old = m_State;
    KSSTATE state = srb->CommandData.StreamState;
    NTSTATUS status = STATUS_SUCCESS;
    if (state == KSSTATE_RUN && old == KSSTATE_RUN) {
        // Already running: starting again would restart the hardware under the buffers it is filling.
        CompleteRequest(srb, status);
        return;
    }
    m_State = state;
    switch (state) {
    case KSSTATE_STOP:
        // Requests first, then the hardware, then the resources, which StopStreaming may still
        // need. A stream that went from stop to pause and back gets StopStreaming without ever
        // having started, so overrides must cope with that.
        ReleaseAllBuffers();
        if (old == KSSTATE_RUN || old == KSSTATE_PAUSE)
            StopStreaming();
        if (old != KSSTATE_STOP)
            OnRelease();
        m_bPausedFromRun = false;
        break;
    case KSSTATE_ACQUIRE:
        if (old == KSSTATE_STOP)
            status = OnAcquire();
        else if (old == KSSTATE_RUN)
            StopStreaming();
        m_bPausedFromRun = false;
        break;
    case KSSTATE_PAUSE:
        if (old == KSSTATE_STOP) {
            status = OnAcquire();
        } else if (old == KSSTATE_RUN) {
            // Only a pause out of run leaves something to resume. Run, pause, run calls
            // PauseStreaming and ResumeStreaming; stop, pause, run calls OnAcquire and
            // StartStreaming.
            m_bPausedFromRun = true;
            PauseStreaming();
        }
        break;
    case KSSTATE_RUN:
        if (old == KSSTATE_STOP)
            status = OnAcquire();
        if (NT_SUCCESS(status)) {
            if (m_bPausedFromRun)
                ResumeStreaming();
            else
                StartStreaming();
            m_bPausedFromRun = false;
            if (m_bClassSync)
                ReadyForNextDataRequest();
        }
        break;
    default:
        break;
    }
    // A stream whose acquisition failed holds nothing: it stays in the state it was in, so the next stop
    // releases nothing it never took.
    if (!NT_SUCCESS(status))
        m_State = old;
    CompleteRequest(srb, status);
}
