// The stream class's request blocks: made from a caller's command (property requests checked against the
// published sets first), delivered to the minidriver on the class's threads, completed through the class's
// notifications, with the results copied back and a record of every completion.
#include "kclass.h"

#include <stdarg.h>
#include <stdlib.h>
#include <string.h>

using namespace kshost;

namespace {
// MakeRequest refuses more headers than this, because each header has one slot in the request's
// registered array.
const ULONG kMaxHeaders = 32;
} // namespace

// One allocation holds everything a request needs, with the driver's block embedded in it, so
// Complete finds the request again by comparing the block's address. The life of the request hangs
// on refs and not on any one holder: a caller may let go long before the driver completes.
struct KsClassRequest {
    ULONG magic;
    // Set to null by ClassForgetDeviceRequests when the device goes before the caller's hold is
    // released. Code that can run after that has to test it first.
    KsClassDevice* device;
    KsClassStream* stream; // a stream request's stream; null for a device request
    // Link in the device's requests list, guarded by the device's lock. Send puts the request in
    // and FreeRequest takes it out, so completed requests stay listed for as long as somebody
    // holds them.
    KsClassRequest* next;
    // Held by the caller, by the class thread until delivery, and by the driver until completion.
    volatile LONG refs;
    volatile LONG delivered;
    volatile LONG completed;
    bool forgotten; // its stream or its device went while it was outstanding
    bool cancelled; // cancelled by the class when its stream closed
    void* deliveredEvent;
    void* doneEvent;
    ULONG deliveredBy;
    // Where the results go back to.
    void* callerData;
    // Bounds what CopyBack writes for property, intersection and stream information requests. Data
    // requests leave it alone and use headerSize times headerCount instead.
    ULONG callerDataSize;
    ULONG headerSize;
    ULONG headerCount;
    // The buffers the class made reachable by the device (the driver may rewrite the headers' Data).
    PVOID registered[kMaxHeaders];
    KsClassCompletion completion;
    // What the driver reads and writes in place of the caller's memory: property data, stream
    // information, a format buffer or the array of stream headers. CopyBack moves the results from
    // here to callerData.
    PVOID dataCopy;
    // Input that is never copied back: the property structure, the format or the data range.
    PVOID extraCopy;
    // This and intersect live in the request because the driver's block only points at them, and
    // they must last as long as the block does.
    STREAM_PROPERTY_DESCRIPTOR property;
    STREAM_DATA_INTERSECT_INFO intersect;
    HW_STREAM_REQUEST_BLOCK srb;
    // The minidriver's per-request extension follows.
};

namespace {

const ULONG kRequestMagic = 0x71527343; // "CsRq"
// A request the driver does not finish in this time is reported instead of waited for without end.
const ULONG kStuckMs = 20000;
// The most requests the concurrent mode has inside a driver at once.
const int kConcurrentThreads = 8;
// Bytes after the copy of a request's stream headers that the driver must leave alone.
const ULONG kHeaderGuard = 64;
const UCHAR kGuardFill = 0xE7;

// Commands pass between the caller's numbers and SRB_COMMAND by plain casts, so the two
// enumerations have to agree. Both ends of the stream range and of the device range are checked
// here.
static_assert((int)KS_SRB_READ_DATA == (int)SRB_READ_DATA && (int)KS_SRB_END_FLUSH == (int)SRB_END_FLUSH &&
                  (int)KS_SRB_GET_STREAM_INFO == (int)SRB_GET_STREAM_INFO &&
                  (int)KS_SRB_SURPRISE_REMOVAL == (int)SRB_SURPRISE_REMOVAL,
              "the request numbers are the stream class's");
// A request block's status before the driver sets one.
const NTSTATUS kStatusUnset = STATUS_NOT_IMPLEMENTED;
// The class's default time-out for a request, in seconds; the host calls time-out routines only when asked.
const ULONG kTimeoutSeconds = 15;

// Holds the device's lock for a scope. Unref is called outside such scopes, since dropping the
// last reference makes FreeRequest take the same lock.
struct DeviceLock {
    explicit DeviceLock(KsClassDevice* device) : device_(device) { LockEnter(device_->lock); }
    ~DeviceLock() { LockLeave(device_->lock); }
    KsClassDevice* device_;
};

void* NewCopy(const void* source, ULONG size)
{
    return ClassAlloc(size, source);
}

void FreeCopy(void* block)
{
    ClassFree(block);
}

bool IsDataCommand(int command)
{
    return command == SRB_READ_DATA || command == SRB_WRITE_DATA;
}

// Steps by the header size the caller gave, which may be larger than KSSTREAM_HEADER. With headers
// of 64 bytes, index 2 is at byte 128 of the copy.
PKSSTREAM_HEADER HeaderAt(KsClassRequest* request, ULONG index)
{
    return (PKSSTREAM_HEADER)((UCHAR*)request->dataCopy + index * request->headerSize);
}

// Can be called again without harm, because each slot is cleared once its buffer is unregistered.
// CopyBack, Forget and FreeRequest each call it, whichever comes first. It works from the saved
// pointers, so a changed Data field in a header does not matter.
void UnregisterBuffers(KsClassRequest* request)
{
    for (PVOID& buffer : request->registered) {
        if (buffer)
            ClientUnregister(buffer, request);
        buffer = nullptr;
    }
}

// Runs when the last reference goes, or straight from MakeRequest for a request that was never
// sent. In that second case the walk of the list finds nothing and the rest is released as usual.
void FreeRequest(KsClassRequest* request)
{
    // A null device means the device went first: its lock and list must not be touched, and the
    // request is no longer on a list.
    if (KsClassDevice* device = request->device) {
        DeviceLock lock(device);
        for (KsClassRequest** link = &device->requests; *link; link = &(*link)->next) {
            if (*link == request) {
                *link = request->next;
                break;
            }
        }
    }
    UnregisterBuffers(request);
    FreeCopy(request->dataCopy);
    FreeCopy(request->extraCopy);
    EventClose(request->deliveredEvent);
    EventClose(request->doneEvent);
    request->magic = 0;
    ClassFree(request);
}

// The caller of this gives up its own hold and must not touch the request afterwards, since any
// holder may turn out to be the last.
void Unref(KsClassRequest* request)
{
    if (InterlockedDecrement(&request->refs) == 0)
        FreeRequest(request);
}

// Makes a request that is filled in but not yet listed or posted; Send does that. Fields not set
// here, such as completed, forgotten and the copy pointers, are later read as zero, so this
// depends on ClassAlloc returning cleared memory when it has no source.
KsClassRequest* NewRequest(KsClassDevice* device, KsClassStream* stream, int command)
{
    ULONG extension = device->driver->init.PerRequestExtensionSize;
    KsClassRequest* request = (KsClassRequest*)ClassAlloc(sizeof(KsClassRequest) + extension);
    if (!request)
        return nullptr;
    request->magic = kRequestMagic;
    request->device = device;
    request->stream = stream;
    // One reference each for the caller, the class thread and the driver. Deliver drops the second
    // and Complete or Forget the third, so a request that is sent needs all three from the start.
    request->refs = 3;
    request->deliveredEvent = EventCreate();
    request->doneEvent = EventCreate();
    PHW_STREAM_REQUEST_BLOCK srb = &request->srb;
    srb->SizeOfThisPacket = sizeof(*srb);
    srb->Command = (SRB_COMMAND)command;
    srb->Status = kStatusUnset;
    srb->StreamObject = stream ? &stream->object : nullptr;
    srb->HwDeviceExtension = device->hwExtension;
    // The extension starts right behind the structure, in the same allocation, so it is freed with
    // the request. A driver that asked for no extension gets null.
    srb->SRBExtension = extension ? (PVOID)(request + 1) : nullptr;
    srb->TimeoutCounter = srb->TimeoutOriginal = kTimeoutSeconds;
    // Deliver picks the stream's routine by the data flag, Complete compares the stream flag with
    // the kind of notification, and ClassCancelStreamRequests cancels only requests with the data
    // flag. A device request keeps its flags at zero.
    if (stream)
        srb->Flags = SRB_HW_FLAGS_STREAM_REQUEST | (IsDataCommand(command) ? SRB_HW_FLAGS_DATA_TRANSFER : 0);
    request->completion.command = command;
    return request;
}

// The workers' routine: hands one request to the minidriver on a class thread. The driver may
// complete the request inside the call or at any later time, from another thread.
void Deliver(void* item)
{
    KsClassRequest* request = (KsClassRequest*)item;
    KsClassDevice* device = request->device;
    const HW_INITIALIZATION_DATA& init = device->driver->init;
    // Stored before the call, because a driver that completes inside its routine makes Complete
    // copy this into the record at once.
    request->deliveredBy = ThreadId();
    PHW_STREAM_REQUEST_BLOCK srb = &request->srb;
    void(STREAMAPI * routine)(PHW_STREAM_REQUEST_BLOCK);
    if (!request->stream)
        routine = init.HwReceivePacket;
    else if (srb->Flags & SRB_HW_FLAGS_DATA_TRANSFER)
        routine = request->stream->object.ReceiveDataPacket;
    else
        routine = request->stream->object.ReceiveControlPacket;
    // A driver that keeps the class's synchronisation is called at DISPATCH_LEVEL, one request at a time, but
    // for the requests of the device's start and removal.
    KIRQL old = CurrentIrql();
    // These four commands are called at the thread's own level even for a synchronised driver.
    bool passive = srb->Command == SRB_INITIALIZE_DEVICE || srb->Command == SRB_GET_STREAM_INFO ||
                   srb->Command == SRB_INITIALIZATION_COMPLETE || srb->Command == SRB_UNINITIALIZE_DEVICE;
    if (device->classSync && !passive)
        SetIrql(DISPATCH_LEVEL);
    {
        RoutineGuard guard("receive routine", (const void*)routine);
        routine(srb);
        guard.Check();
    }
    SetIrql(old);
    // Delivered means that the receive routine has returned, not merely that it was entered.
    // CallForRequest waits for this before it calls the driver about the same block.
    InterlockedExchange(&request->delivered, 1);
    EventSet(request->deliveredEvent);
    // The request may already be completed and released by its caller, so this can free it.
    // Nothing may use the request after this line.
    Unref(request);
}

// Numbers the request, lists it and posts it to a worker. From the post on, the block belongs to
// the driver, so everything in it has to be filled in before.
void Send(KsClassRequest* request)
{
    KsClassDevice* device = request->device;
    Worker* worker;
    {
        DeviceLock lock(device);
        request->completion.sequence = ++device->sequence;
        ++device->counters.requests;
        // Listed before it is posted: the driver may complete it at once, and Complete accepts
        // only blocks that it finds on this list.
        request->next = device->requests;
        device->requests = request;
        // A driver that relies on the class's synchronisation gets the single-threaded worker even
        // in concurrent mode, which keeps its requests from overlapping.
        bool concurrent = device->mode == KS_CLASS_CONCURRENT && !device->classSync;
        worker = device->workers[concurrent ? 1 : 0];
    }
    WorkerPost(worker, request);
}

// Results into the caller's buffers and the record.
void CopyBack(KsClassRequest* request)
{
    PHW_STREAM_REQUEST_BLOCK srb = &request->srb;
    KsClassCompletion& record = request->completion;
    record.status = srb->Status;
    record.actualBytes = srb->ActualBytesTransferred;
    switch (srb->Command) {
    case SRB_GET_STREAM_STATE:
        record.state = srb->CommandData.StreamState;
        break;
    case SRB_GET_DEVICE_PROPERTY:
    case SRB_GET_STREAM_PROPERTY:
    case SRB_GET_DATA_INTERSECTION: {
        ULONG bytes = srb->ActualBytesTransferred;
        if (!NT_SUCCESS(srb->Status))
            break;
        // The run may go on after the stop, so the count is also cut down. A driver that reports
        // 40 bytes for a buffer of 24 is reported, and 24 bytes are copied. The record keeps the
        // 40.
        if (bytes > request->callerDataSize) {
            Stop(KS_STOP_BAD_SRB, "request completion", nullptr,
                 "request %lu gives back %lu bytes in a buffer of %lu", record.sequence, bytes,
                 request->callerDataSize);
            bytes = request->callerDataSize;
        }
        if (request->callerData && bytes)
            memcpy(request->callerData, request->dataCopy, bytes);
        break;
    }
    case SRB_GET_STREAM_INFO:
        // The whole buffer goes back, not just the reported bytes. The copy started out as the
        // caller's contents, so what the driver left alone returns unchanged.
        if (request->callerData)
            memcpy(request->callerData, request->dataCopy, request->callerDataSize);
        break;
    case SRB_READ_DATA:
    case SRB_WRITE_DATA: {
        // The record describes the first header only. The caller finds the others in its own
        // array, which is rewritten below.
        PKSSTREAM_HEADER first = HeaderAt(request, 0);
        record.dataUsed = first->DataUsed;
        record.optionsFlags = first->OptionsFlags;
        record.presentationTime = first->PresentationTime.Time;
        record.numerator = first->PresentationTime.Numerator;
        record.denominator = first->PresentationTime.Denominator;
        record.duration = first->Duration;
        // Only a read is checked, since there the driver sets DataUsed. It may fill a buffer up to
        // its FrameExtent and no further.
        for (ULONG i = 0; srb->Command == SRB_READ_DATA && i < request->headerCount; ++i) {
            PKSSTREAM_HEADER header = HeaderAt(request, i);
            if (header->DataUsed > header->FrameExtent)
                Stop(KS_STOP_BAD_SRB, "request completion", nullptr,
                     "request %lu says %lu bytes in a buffer of %lu", record.sequence, header->DataUsed,
                     header->FrameExtent);
        }
        // Two headers of 64 bytes give 128, so the guard covers offsets 128 to 191. The first
        // changed byte is reported and the search ends there; the headers themselves are still
        // copied back.
        ULONG headerBytes = request->headerCount * request->headerSize;
        const UCHAR* guard = (const UCHAR*)request->dataCopy + headerBytes;
        for (ULONG i = 0; i < kHeaderGuard; ++i) {
            if (guard[i] != kGuardFill) {
                Stop(KS_STOP_BAD_SRB, "request completion", nullptr,
                     "request %lu: its %lu bytes of stream headers were written past their end (offset %lu)",
                     record.sequence, headerBytes, headerBytes + i);
                break;
            }
        }
        // Done before the caller is woken, so the device's access to the buffers has ended by the
        // time the caller can reuse or free them.
        UnregisterBuffers(request);
        memcpy(request->callerData, request->dataCopy, headerBytes);
        break;
    }
    default:
        break;
    }
}

// A completion notification for a block the driver had.
void Complete(KsClassDevice* device, PHW_STREAM_REQUEST_BLOCK srb, PHW_STREAM_OBJECT object, const char* function,
              const void* caller)
{
    if (CurrentIrql() > DISPATCH_LEVEL && !device->classSync) {
        Stop(KS_STOP_PASSIVE_CALL_AT_RAISED_IRQL, function, caller, "request completed at IRQL %u",
             CurrentIrql());
    }
    KsClassRequest* request = nullptr;
    {
        DeviceLock lock(device);
        for (KsClassRequest* at = device->requests; at; at = at->next) {
            // Only the address is compared, so a wrong pointer from the driver is not read before
            // it is known to be one of the class's blocks.
            if (&at->srb == srb)
                request = at;
        }
        if (!request) {
            Stop(KS_STOP_BAD_SRB, function, caller, "%p is no request block the class gave the driver", srb);
            return;
        }
        if (request->completed) {
            Stop(KS_STOP_BAD_SRB, function, caller, "request %lu (command 0x%x) completed twice",
                 request->completion.sequence, srb->Command);
            return;
        }
        if (request->forgotten) {
            Stop(KS_STOP_BAD_SRB, function, caller, "request %lu (command 0x%x) completed after its %s went",
                 request->completion.sequence, srb->Command, request->stream ? "stream" : "device");
            return;
        }
        // Set under the same lock in which Forget sets forgotten, and each skips a request the
        // other has marked. So the driver's reference is dropped exactly once, by whichever gets
        // there first.
        request->completed = 1;
        ++device->counters.completions;
    }
    bool streamRequest = (srb->Flags & SRB_HW_FLAGS_STREAM_REQUEST) != 0;
    // The kind of notification has to fit the kind of request, and a stream notification has to
    // name the stream object the request was made for.
    if (streamRequest != (object != nullptr) || (object && srb->StreamObject != object)) {
        Stop(KS_STOP_BAD_SRB, function, caller, "request %lu (command 0x%x) completed as a %s request",
             request->completion.sequence, srb->Command, object ? "stream" : "device");
    }
    if (srb->Status == STATUS_PENDING) {
        Stop(KS_STOP_BAD_SRB, function, caller, "request %lu (command 0x%x) completed with STATUS_PENDING",
             request->completion.sequence, srb->Command);
    }
    CopyBack(request);
    KsClassCompletion& record = request->completion;
    record.stream = srb->StreamObject ? (long)srb->StreamObject->StreamNumber : -1;
    record.completedAt = ClockNow();
    record.thread = ThreadId();
    record.deliveredBy = request->deliveredBy;
    record.irql = CurrentIrql();
    {
        DeviceLock lock(device);
        // The log grows to 256 records, then 512, 1024 and so on. If it cannot grow, the old log
        // stays valid and this record is left out; the request itself still completes.
        if (device->logCount == device->logCapacity) {
            ULONG capacity = device->logCapacity ? device->logCapacity * 2 : 256;
            void* grown = realloc(device->log, capacity * sizeof(KsClassCompletion));
            if (grown) {
                device->log = (KsClassCompletion*)grown;
                device->logCapacity = capacity;
            }
        }
        if (device->logCount < device->logCapacity)
            device->log[device->logCount++] = record;
    }
    // Comes after the record and the log entry, so a caller that wakes finds both finished. It
    // also has to precede the Unref, which may free the request and its event.
    EventSet(request->doneEvent);
    Unref(request);
}

// The request of a caller's command, or a refusal (and the class's own answers to basic-support requests),
// which fills answer instead.
NTSTATUS MakeRequest(KsClassDevice* device, KsClassStream* stream, const KsClassCommand* command,
                     KsClassRequest** made, KsClassCompletion* answer)
{
    *made = nullptr;
    memset(answer, 0, sizeof(*answer));
    answer->command = command ? command->command : 0;
    answer->stream = stream ? (long)stream->number : -1;
    if (!device || !device->initialized || !command ||
        (stream && (!ClassStreamLive(stream) || stream->device != device)))
        return answer->status = STATUS_INVALID_PARAMETER;
    int code = command->command;
    // Commands from SRB_GET_STREAM_INFO upward go to the device and those below it to a stream. A
    // device command with a stream, or a stream command without one, is refused.
    bool deviceCommand = code >= SRB_GET_STREAM_INFO;
    if (deviceCommand == (stream != nullptr))
        return answer->status = STATUS_INVALID_PARAMETER;
    switch (code) {
    case SRB_OPEN_STREAM: // the class's own, through KsClassOpenStream and the device's start and removal
    case SRB_CLOSE_STREAM:
    case SRB_INITIALIZE_DEVICE:
    case SRB_UNINITIALIZE_DEVICE:
        return answer->status = STATUS_INVALID_PARAMETER;
    default:
        break;
    }

    // What the request needs, checked before anything is made.
    const KSPROPERTY_SET* sets = nullptr;
    ULONG setCount = 0;
    bool propertyRequest = code == SRB_GET_DEVICE_PROPERTY || code == SRB_SET_DEVICE_PROPERTY ||
                           code == SRB_GET_STREAM_PROPERTY || code == SRB_SET_STREAM_PROPERTY;
    ULONG setIndex = 0;
    if (propertyRequest) {
        if (stream) {
            const HW_STREAM_INFORMATION* info = ClassStreamInfo(device, stream->number);
            sets = info->StreamPropertiesArray;
            setCount = info->NumStreamPropArrayEntries;
        } else {
            sets = ClassStreamHeader(device)->DevicePropertiesArray;
            setCount = ClassStreamHeader(device)->NumDevPropArrayEntries;
        }
        bool answered = false;
        ULONG returned = 0;
        NTSTATUS status = ClassCheckProperty(sets, setCount, (const KSPROPERTY*)command->property,
                                             command->propertySize, command->data, command->dataSize, &setIndex,
                                             &returned, &answered);
        // Size queries end here too. With no data buffer and an item that needs 8 bytes, the
        // status is STATUS_BUFFER_OVERFLOW, which is not a success, and actualBytes is 8. The
        // driver is never called for it.
        if (!NT_SUCCESS(status) || answered) {
            answer->actualBytes = returned;
            return answer->status = status;
        }
        bool get = code == SRB_GET_DEVICE_PROPERTY || code == SRB_GET_STREAM_PROPERTY;
        const KSPROPERTY* property = (const KSPROPERTY*)command->property;
        // The command number and the property's flags must agree on the direction. Testing the get
        // flag is enough, as ClassCheckProperty has already refused flags with both or neither of
        // get and set.
        if (get != ((property->Flags & KSPROPERTY_TYPE_GET) != 0))
            return answer->status = STATUS_INVALID_PARAMETER;
    }
    if (IsDataCommand(code)) {
        // For data commands, dataSize is the size of one header and count is how many there are.
        // Each header must state that same size, because HeaderAt and the copy back step by it.
        PKSSTREAM_HEADER headers = (PKSSTREAM_HEADER)command->data;
        if (!headers || !command->count || command->count > kMaxHeaders ||
            command->dataSize < sizeof(KSSTREAM_HEADER))
            return answer->status = STATUS_INVALID_PARAMETER;
        for (ULONG i = 0; i < command->count; ++i) {
            PKSSTREAM_HEADER header = (PKSSTREAM_HEADER)((UCHAR*)headers + i * command->dataSize);
            if (header->Size != command->dataSize || (header->FrameExtent && !header->Data))
                return answer->status = STATUS_INVALID_PARAMETER;
        }
    }
    // FormatSize must cover at least the fixed part, since it later decides how many bytes are
    // copied from the caller.
    if ((code == SRB_PROPOSE_DATA_FORMAT || code == SRB_SET_DATA_FORMAT) &&
        (!command->format || ((const KSDATAFORMAT*)command->format)->FormatSize < sizeof(KSDATAFORMAT)))
        return answer->status = STATUS_INVALID_PARAMETER;
    if (code == SRB_SET_STREAM_STATE && command->value > KSSTATE_RUN)
        return answer->status = STATUS_INVALID_PARAMETER;
    // A null clock is allowed and reaches the driver as a null handle. Any other clock must be
    // live on this device.
    if (code == SRB_INDICATE_MASTER_CLOCK && command->clock && !ClassClockLive(device, command->clock))
        return answer->status = STATUS_INVALID_HANDLE;
    if (code == SRB_GET_STREAM_INFO && (!command->data || !command->dataSize))
        return answer->status = STATUS_INVALID_PARAMETER;
    // An empty buffer is allowed here, so that a caller can ask for the size of the format. The
    // value is the number of the stream and is checked against the device's published count.
    if (code == SRB_GET_DATA_INTERSECTION &&
        (!command->format || ((const KSDATAFORMAT*)command->format)->FormatSize < sizeof(KSDATARANGE) ||
         command->value >= ClassStreamHeader(device)->NumberOfStreams || (command->dataSize && !command->data)))
        return answer->status = STATUS_INVALID_PARAMETER;

    KsClassRequest* request = NewRequest(device, stream, code);
    if (!request)
        return answer->status = STATUS_INSUFFICIENT_RESOURCES;
    PHW_STREAM_REQUEST_BLOCK srb = &request->srb;
    bool ok = true;
    if (propertyRequest) {
        // The driver works on copies throughout, so a request that outlives its caller's wait does
        // not leave it holding the caller's structures.
        request->extraCopy = NewCopy(command->property, command->propertySize);
        request->dataCopy = NewCopy(command->data, command->dataSize);
        request->callerData = command->data;
        request->callerDataSize = command->dataSize;
        ok = request->extraCopy && request->dataCopy;
        request->property.Property = (PKSPROPERTY)request->extraCopy;
        // Tells the driver which of the published sets matched, as an index into the array that
        // was searched above.
        request->property.PropertySetID = setIndex;
        request->property.PropertyInfo = request->dataCopy;
        request->property.PropertyInputSize = command->propertySize;
        request->property.PropertyOutputSize = command->dataSize;
        srb->CommandData.PropertyInfo = &request->property;
    } else if (IsDataCommand(code)) {
        request->headerSize = command->dataSize;
        request->headerCount = command->count;
        request->callerData = command->data;
        ULONG headerBytes = command->count * command->dataSize;
        // The guard bytes directly follow the headers, and CopyBack looks for changes in them.
        request->dataCopy = NewCopy(nullptr, headerBytes + kHeaderGuard);
        ok = request->dataCopy != nullptr;
        if (ok) {
            memcpy(request->dataCopy, command->data, headerBytes);
            memset((UCHAR*)request->dataCopy + headerBytes, kGuardFill, kHeaderGuard);
        }
        ULONG bytes = 0;
        for (ULONG i = 0; ok && i < command->count; ++i) {
            PKSSTREAM_HEADER header = HeaderAt(request, i);
            // A read offers the room in its buffers and a write the bytes already in them. Two
            // read buffers of 4096 give 8192; two writes with 1000 and 500 bytes used give 1500,
            // whatever their extents.
            bytes += code == SRB_READ_DATA ? header->FrameExtent : header->DataUsed;
            // The device may reach the client's buffer for the time the driver has it.
            if (header->Data && header->FrameExtent && ClientRegister(header->Data, header->FrameExtent, request))
                request->registered[i] = header->Data;
        }
        srb->CommandData.DataBufferArray = (PKSSTREAM_HEADER)request->dataCopy;
        srb->NumberOfBuffers = command->count;
        srb->NumberOfBytesToTransfer = bytes;
    } else {
        switch (code) {
        case SRB_SET_STREAM_STATE:
            srb->CommandData.StreamState = (KSSTATE)command->value;
            break;
        case SRB_INDICATE_MASTER_CLOCK:
            srb->CommandData.MasterClockHandle = (HANDLE)command->clock;
            break;
        case SRB_PROPOSE_DATA_FORMAT:
        case SRB_SET_DATA_FORMAT:
            request->extraCopy = NewCopy(command->format, ((const KSDATAFORMAT*)command->format)->FormatSize);
            ok = request->extraCopy != nullptr;
            srb->CommandData.OpenFormat = (PKSDATAFORMAT)request->extraCopy;
            break;
        case SRB_CHANGE_POWER_STATE:
            srb->CommandData.DeviceState = (DEVICE_POWER_STATE)command->value;
            break;
        case SRB_GET_STREAM_INFO:
            request->dataCopy = NewCopy(command->data, command->dataSize);
            request->callerData = command->data;
            request->callerDataSize = command->dataSize;
            ok = request->dataCopy != nullptr;
            srb->CommandData.StreamBuffer = (PHW_STREAM_DESCRIPTOR)request->dataCopy;
            srb->NumberOfBytesToTransfer = command->dataSize;
            break;
        case SRB_GET_DATA_INTERSECTION:
            request->extraCopy = NewCopy(command->format, ((const KSDATAFORMAT*)command->format)->FormatSize);
            request->dataCopy = command->dataSize ? NewCopy(command->data, command->dataSize) : nullptr;
            request->callerData = command->data;
            request->callerDataSize = command->dataSize;
            // A missing data copy is a failure only if the caller gave a buffer; for a size query
            // it is null on purpose.
            ok = request->extraCopy && (request->dataCopy || !command->dataSize);
            request->intersect.StreamNumber = command->value;
            request->intersect.DataRange = (PKSDATARANGE)request->extraCopy;
            request->intersect.DataFormatBuffer = request->dataCopy;
            request->intersect.SizeOfDataFormatBuffer = command->dataSize;
            srb->CommandData.IntersectInfo = &request->intersect;
            break;
        // Other commands carry no argument, so their block goes out as NewRequest made it.
        default:
            break;
        }
    }
    if (!ok) {
        // Freed directly and not through Unref: the count is still three, but the request was
        // never sent, so nobody else holds it.
        FreeRequest(request);
        return answer->status = STATUS_INSUFFICIENT_RESOURCES;
    }
    *made = request;
    return STATUS_SUCCESS;
}

bool RequestLive(KsClassRequest* request)
{
    return request && request->magic == kRequestMagic;
}

// A cancel or time-out call of the driver for an outstanding request, at DISPATCH_LEVEL as the class makes it.
NTSTATUS CallForRequest(KsClassRequest* request, bool cancel)
{
    if (!RequestLive(request))
        return STATUS_INVALID_PARAMETER;
    if (!EventWait(request->deliveredEvent, kStuckMs))
        return STATUS_TIMEOUT;
    KsClassDevice* device = request->device;
    // The driver may have completed the request during the wait, and then there is nothing left to
    // cancel or time out.
    if (!device || request->completed || request->forgotten)
        return STATUS_NOT_FOUND;
    const HW_INITIALIZATION_DATA& init = device->driver->init;
    void(STREAMAPI * routine)(PHW_STREAM_REQUEST_BLOCK) = cancel ? init.HwCancelPacket : init.HwRequestTimeoutHandler;
    if (!routine)
        return STATUS_NOT_SUPPORTED;
    KIRQL old = CurrentIrql();
    SetIrql(DISPATCH_LEVEL);
    {
        RoutineGuard guard(cancel ? "cancel routine" : "time-out routine", (const void*)routine);
        routine(&request->srb);
        guard.Check();
    }
    SetIrql(old);
    return STATUS_SUCCESS;
}

// Drops the driver's hold on requests whose stream or device goes; each one still outstanding is a stop.
void Forget(KsClassDevice* device, KsClassStream* stream, const char* when)
{
    KsClassRequest* dropped[64];
    int count = 0;
    bool more = true;
    while (more) {
        more = false;
        count = 0;
        {
            DeviceLock lock(device);
            for (KsClassRequest* at = device->requests; at; at = at->next) {
                if ((stream && at->stream != stream) || at->completed || at->forgotten)
                    continue;
                if (count == 64) {
                    more = true;
                    break;
                }
                // From here Complete refuses the request, so the driver's reference now belongs to
                // this function. That keeps the pointers in dropped valid once the lock is
                // released.
                at->forgotten = true;
                dropped[count++] = at;
            }
        }
        for (int i = 0; i < count; ++i) {
            Stop(KS_STOP_SRB_OUTSTANDING, when, nullptr, "request %lu (command 0x%x) was never completed",
                 dropped[i]->completion.sequence, dropped[i]->srb.Command);
            UnregisterBuffers(dropped[i]);
            Unref(dropped[i]);
        }
    }
}

} // namespace

namespace kshost {

// Looks a property up in the published sets and decides whether the driver should see the request.
// Failure refuses it, success with answered set means that data already holds the answer, and
// plain success lets it go on. For the two size queries, returned gives the bytes needed.
NTSTATUS ClassCheckProperty(const KSPROPERTY_SET* sets, ULONG setCount, const KSPROPERTY* property,
                            ULONG propertySize, void* data, ULONG dataSize, ULONG* setIndex, ULONG* returned,
                            bool* answered)
{
    *returned = 0;
    *answered = false;
    if (!property || propertySize < sizeof(KSPROPERTY) || (dataSize && !data))
        return STATUS_INVALID_PARAMETER;
    const KSPROPERTY_ITEM* item = nullptr;
    // The first set with the right GUID decides: if it lacks the property, later sets with the
    // same GUID are not tried. Within a set, the last item with a matching id is taken.
    for (ULONG i = 0; i < setCount && !item; ++i) {
        if (!IsEqualGUID(*sets[i].Set, property->Set))
            continue;
        *setIndex = i;
        for (ULONG j = 0; j < sets[i].PropertiesCount; ++j) {
            if (sets[i].PropertyItem[j].PropertyId == property->Id)
                item = &sets[i].PropertyItem[j];
        }
        if (!item)
            return STATUS_NOT_FOUND;
    }
    if (!item)
        return STATUS_NOT_FOUND;
    if (property->Flags & KSPROPERTY_TYPE_BASICSUPPORT) {
        // Answered by the class: which of get and set the item offers.
        *answered = true;
        *returned = sizeof(ULONG);
        // No buffer is a question about the size, answered with 4 through returned. Otherwise the
        // flags are written: an item with only a get handler gives 0x200 | 0x1 = 0x201.
        if (!dataSize)
            return STATUS_BUFFER_OVERFLOW;
        if (dataSize < sizeof(ULONG))
            return STATUS_BUFFER_TOO_SMALL;
        *(ULONG*)data = KSPROPERTY_TYPE_BASICSUPPORT | (item->GetPropertyHandler ? KSPROPERTY_TYPE_GET : 0) |
                        (item->SetPropertyHandler ? KSPROPERTY_TYPE_SET : 0);
        return STATUS_SUCCESS;
    }
    bool get = (property->Flags & KSPROPERTY_TYPE_GET) != 0;
    bool set = (property->Flags & KSPROPERTY_TYPE_SET) != 0;
    // Equal flags mean neither or both directions, and both cases are refused. A direction counts
    // as supported if the item has a handler pointer for it.
    if (get == set || (get && !item->GetPropertyHandler) || (set && !item->SetPropertyHandler))
        return STATUS_NOT_FOUND;
    if (propertySize < item->MinProperty)
        return STATUS_BUFFER_TOO_SMALL;
    // An empty buffer asks for the size and gets MinData back, while one that is merely too small
    // is an error with no size. For a MinData of 8, a dataSize of 0 returns 8 and a dataSize of 4
    // returns STATUS_BUFFER_TOO_SMALL.
    if (dataSize < item->MinData) {
        if (dataSize)
            return STATUS_BUFFER_TOO_SMALL;
        *returned = item->MinData;
        return STATUS_BUFFER_OVERFLOW;
    }
    return STATUS_SUCCESS;
}

// Sends one of the class's own requests and waits for it. It goes straight to NewRequest, so the
// commands that MakeRequest refuses to callers can be sent this way. The fill callback has to set
// the arguments before Send, after which the driver may be using the block.
NTSTATUS ClassOwnRequest(KsClassDevice* device, KsClassStream* stream, SRB_COMMAND command, FillSrb fill,
                         void* context)
{
    KsClassRequest* request = NewRequest(device, stream, command);
    if (!request)
        return STATUS_INSUFFICIENT_RESOURCES;
    if (fill)
        fill(&request->srb, context);
    Send(request);
    NTSTATUS status;
    if (EventWait(request->doneEvent, kStuckMs)) {
        status = request->completion.status;
    } else {
        // Only the wait is given up. The driver still has its reference, so the block stays valid
        // for a late completion after the Unref below.
        Stop(KS_STOP_SRB_OUTSTANDING, "stream class", (const void*)device->driver->init.HwReceivePacket,
             "request %lu (command 0x%x) not completed in %lu ms", request->completion.sequence, command,
             kStuckMs);
        status = STATUS_IO_TIMEOUT;
    }
    Unref(request);
    return status;
}

// Asks the driver to cancel the stream's outstanding data requests; control requests are left
// alone. The lock cannot be kept during the driver's routine, which may complete the request and
// so take it, so each round finds one request and the search starts afresh.
void ClassCancelStreamRequests(KsClassStream* stream)
{
    KsClassDevice* device = stream->device;
    for (;;) {
        KsClassRequest* next = nullptr;
        {
            DeviceLock lock(device);
            for (KsClassRequest* at = device->requests; at && !next; at = at->next) {
                if (at->stream == stream && !at->completed && !at->forgotten && !at->cancelled &&
                    (at->srb.Flags & SRB_HW_FLAGS_DATA_TRANSFER)) {
                    next = at;
                    // Marks the request as tried, even if the driver then does nothing with it.
                    // Without this the next round would find the same request and the loop would
                    // not end.
                    next->cancelled = true;
                    // Keeps the request alive between leaving the lock and the end of the call, as
                    // its other holders may let go meanwhile.
                    InterlockedIncrement(&next->refs);
                }
            }
        }
        if (!next)
            return;
        CallForRequest(next, true);
        Unref(next);
    }
}

void ClassForgetStreamRequests(KsClassStream* stream, const char* when)
{
    Forget(stream->device, stream, when);
}

// Forget comes first because it walks the device's list. The requests that remain are then cut
// loose, so that a later release by a caller frees them without touching the device.
void ClassForgetDeviceRequests(KsClassDevice* device)
{
    Forget(device, nullptr, "device removal");
    // Requests the callers still hold outlive the device.
    DeviceLock lock(device);
    for (KsClassRequest* at = device->requests; at; at = at->next)
        at->device = nullptr;
    device->requests = nullptr;
}

// Creates only the workers that are missing, so a second call changes nothing. The first serves
// one request at a time and the second up to kConcurrentThreads; Send chooses between them.
void ClassStartWorkers(KsClassDevice* device)
{
    if (!device->workers[0])
        device->workers[0] = WorkerCreate(Deliver, 1);
    if (!device->workers[1])
        device->workers[1] = WorkerCreate(Deliver, kConcurrentThreads);
}

void ClassStopWorkers(KsClassDevice* device)
{
    // Taken by reference so that the device's own slot is cleared, which lets ClassStartWorkers
    // create the worker again.
    for (Worker*& worker : device->workers) {
        WorkerDestroy(worker);
        worker = nullptr;
    }
}

} // namespace kshost

extern "C" VOID __cdecl StreamClassStreamNotification(STREAM_MINIDRIVER_STREAM_NOTIFICATION_TYPE type,
                                                      PHW_STREAM_OBJECT object, ...)
{
    const void* caller = KS_CALLER;
    const char* function = "StreamClassStreamNotification";
    // The driver passes only its stream object, so the stream, and through it the device, is
    // looked up first. An object of no open stream is reported and goes no further.
    KsClassStream* stream = ClassStreamOfObject(object);
    if (!stream) {
        Stop(KS_STOP_BAD_SRB, function, caller, "%p is no stream object of an open stream", object);
        return;
    }
    KsClassDevice* device = stream->device;
    switch (type) {
    case StreamRequestComplete: {
        va_list args;
        va_start(args, object);
        // The request block is passed as a variable argument and is read only for this type of
        // notification.
        PHW_STREAM_REQUEST_BLOCK srb = va_arg(args, PHW_STREAM_REQUEST_BLOCK);
        va_end(args);
        Complete(device, srb, object, function, caller);
        break;
    }
    case ReadyForNextStreamDataRequest: {
        // The ready notifications are just counted. Send posts requests without waiting for them,
        // so they do not set the pace of delivery.
        DeviceLock lock(device);
        ++device->counters.readyForNextData;
        break;
    }
    case ReadyForNextStreamControlRequest: {
        DeviceLock lock(device);
        ++device->counters.readyForNextControl;
        break;
    }
    default:
        Stop(KS_STOP_UNSUPPORTED, function, caller, "stream notification %d", (int)type);
        break;
    }
}

extern "C" VOID __cdecl StreamClassDeviceNotification(STREAM_MINIDRIVER_DEVICE_NOTIFICATION_TYPE type,
                                                      PVOID hwExtension, PHW_STREAM_REQUEST_BLOCK srb,
                                                      PKSEVENT_ENTRY, GUID*, ULONG)
{
    const void* caller = KS_CALLER;
    const char* function = "StreamClassDeviceNotification";
    KsClassDevice* device = ClassDeviceOfExtension(hwExtension, function, caller);
    if (!device)
        return;
    switch (type) {
    case DeviceRequestComplete:
        // The null object tells Complete that this is a device request; a stream's block completed
        // this way is reported there.
        Complete(device, srb, nullptr, function, caller);
        break;
    case ReadyForNextDeviceRequest: {
        DeviceLock lock(device);
        ++device->counters.readyForNextDevice;
        break;
    }
    default:
        Stop(KS_STOP_UNSUPPORTED, function, caller, "device notification %d", (int)type);
        break;
    }
}

// Starts a request without waiting for it. The pointer must not be null, as it is always written.
// It stays null on a refusal and also when the class answered by itself, which can come with
// STATUS_SUCCESS. A request that is handed out must be given back through KsClassRelease.
KSHOST_API long KsClassSubmit(KsClassDevice* device, KsClassStream* stream, const KsClassCommand* command,
                              KsClassRequest** request)
{
    KsClassCompletion answer;
    NTSTATUS status = MakeRequest(device, stream, command, request, &answer);
    if (*request)
        Send(*request);
    return status;
}

// Returns 0 both for a time-out and for a request that is not valid.
KSHOST_API int KsClassWaitDelivered(KsClassRequest* request, unsigned long timeoutMs)
{
    return RequestLive(request) && EventWait(request->deliveredEvent, timeoutMs) ? 1 : 0;
}

// Returns the status the driver completed with, or STATUS_TIMEOUT if it has not done so in time.
// Waiting does not give up the caller's reference.
KSHOST_API long KsClassWait(KsClassRequest* request, unsigned long timeoutMs)
{
    if (!RequestLive(request))
        return STATUS_INVALID_PARAMETER;
    return EventWait(request->doneEvent, timeoutMs) ? request->completion.status : STATUS_TIMEOUT;
}

KSHOST_API int KsClassGetCompletion(KsClassRequest* request, KsClassCompletion* completion)
{
    // A wait of zero only tests the event. The record is read once the event is set, because
    // Complete fills it in before that.
    if (!RequestLive(request) || !EventWait(request->doneEvent, 0))
        return 0;
    *completion = request->completion;
    return 1;
}

KSHOST_API long KsClassCancel(KsClassRequest* request)
{
    return CallForRequest(request, true);
}

KSHOST_API long KsClassTimeOut(KsClassRequest* request)
{
    return CallForRequest(request, false);
}

// Gives up the caller's reference only. A request still with the driver lives on until it is
// completed or forgotten.
KSHOST_API void KsClassRelease(KsClassRequest* request)
{
    if (RequestLive(request))
        Unref(request);
}

// Submits, waits and releases in one call. If no request was made, completion receives the class's
// own answer. After a time-out it is left as it was, so callers that read it anyway clear it
// first.
KSHOST_API long KsClassSend(KsClassDevice* device, KsClassStream* stream, const KsClassCommand* command,
                            KsClassCompletion* completion)
{
    KsClassRequest* request = nullptr;
    KsClassCompletion answer;
    NTSTATUS status = MakeRequest(device, stream, command, &request, &answer);
    if (!request) {
        if (completion)
            *completion = answer;
        return status;
    }
    Send(request);
    status = KsClassWait(request, kStuckMs);
    // STATUS_TIMEOUT counts as a success under NT_SUCCESS, so it is turned into STATUS_IO_TIMEOUT,
    // which is an error.
    if (status == STATUS_TIMEOUT) {
        Stop(KS_STOP_SRB_OUTSTANDING, "KsClassSend", nullptr, "request %lu (command 0x%x) not completed in %lu ms",
             request->completion.sequence, command->command, kStuckMs);
        status = STATUS_IO_TIMEOUT;
    } else if (completion) {
        *completion = request->completion;
    }
    Unref(request);
    return status;
}

namespace {

long PropertyRequest(KsClassDevice* device, KsClassStream* stream, const void* property, unsigned long propertySize,
                     void* data, unsigned long dataSize, unsigned long* returned)
{
    KsClassCommand command = {};
    // The size is checked before the flags are read. A property that is missing or too short goes
    // on as a get, and MakeRequest then refuses it. Basic-support requests without the set flag
    // also travel as a get.
    bool set = property && propertySize >= sizeof(KSPROPERTY) &&
               (((const KSPROPERTY*)property)->Flags & KSPROPERTY_TYPE_SET);
    if (stream)
        command.command = set ? SRB_SET_STREAM_PROPERTY : SRB_GET_STREAM_PROPERTY;
    else
        command.command = set ? SRB_SET_DEVICE_PROPERTY : SRB_GET_DEVICE_PROPERTY;
    command.property = property;
    command.propertySize = propertySize;
    command.data = data;
    command.dataSize = dataSize;
    // Cleared so that returned is 0 after a time-out, when KsClassSend writes nothing here. For a
    // size query it carries the size that ClassCheckProperty gave.
    KsClassCompletion completion = {};
    long status = KsClassSend(device, stream, &command, &completion);
    if (returned)
        *returned = completion.actualBytes;
    return status;
}

} // namespace

KSHOST_API long KsClassDeviceProperty(KsClassDevice* device, const void* property, unsigned long propertySize,
                                      void* data, unsigned long dataSize, unsigned long* returned)
{
    return PropertyRequest(device, nullptr, property, propertySize, data, dataSize, returned);
}

KSHOST_API long KsClassStreamProperty(KsClassStream* stream, const void* property, unsigned long propertySize,
                                      void* data, unsigned long dataSize, unsigned long* returned)
{
    // The stream has to be known as live before its device is read from it.
    if (!ClassStreamLive(stream))
        return STATUS_INVALID_PARAMETER;
    return PropertyRequest(stream->device, stream, property, propertySize, data, dataSize, returned);
}

KSHOST_API long KsClassDataIntersection(KsClassDevice* device, unsigned long stream, const void* range, void* buffer,
                                        unsigned long size, unsigned long* returned)
{
    KsClassCommand command = {};
    command.command = SRB_GET_DATA_INTERSECTION;
    // The stream is passed as a number and the request goes to the device, so KsClassSend gets no
    // stream object. MakeRequest checks the number against the device's streams.
    command.value = stream;
    command.format = range;
    command.data = buffer;
    command.dataSize = size;
    KsClassCompletion completion = {};
    long status = KsClassSend(device, nullptr, &command, &completion);
    if (returned)
        *returned = completion.actualBytes;
    return status;
}

// Without a device all counters read zero. Otherwise they are copied under the lock, so they
// belong to one moment.
KSHOST_API void KsClassGetCounters(KsClassDevice* device, KsClassCounters* counters)
{
    memset(counters, 0, sizeof(*counters));
    if (!device)
        return;
    DeviceLock lock(device);
    *counters = device->counters;
}

KSHOST_API unsigned long KsClassCompletions(KsClassDevice* device, unsigned long first,
                                            KsClassCompletion* completions, unsigned long max)
{
    if (!device)
        return 0;
    DeviceLock lock(device);
    // Copies what there is from first on, but the return value is the length of the whole log.
    // With 10 records, first 8 and max 5, two are copied and 10 is returned. A max of 0 asks for
    // the length alone and leaves completions untouched.
    for (unsigned long i = 0; i < max && first + i < device->logCount; ++i)
        completions[i] = device->log[first + i];
    return device->logCount;
}
