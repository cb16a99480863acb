// A stream-class minidriver built on the driver's frame with an adapter and streams of its own, so that the
// frame's requests, queues and state transitions can be driven and watched without the card's hardware.
#include "ks/ksadapter.h"
#include "ks/kssource.h"
#include "tests/testadapter/testproto.h"

#include <string.h>

namespace {

// The set GUID that GetProperty and SetProperty compare against and that kDeviceSets publishes; a
// request for any other set goes to the base adapter.
const GUID kTestSet = KSTEST_PROPSET_BYTES;
const GUID kSubtypeYuy2 = KSTEST_SUBTYPE_YUY2_BYTES;
// The medium set of the test filter's pins (one id per stream).
const GUID kTestMediumSet = {0x6D2B3C42, 0x5A7E, 0x4B8F, {0x9C, 0x11, 0x20, 0x24, 0x05, 0x57, 0x4B, 0x02}};

// Starts at zero by static initialisation, which precedes dynamic constructors, so the count
// reported in KSTEST_PROP_STATE is 0 if g_counted's constructor never ran, 1 if it ran once and 2
// if it ran twice.
volatile LONG g_constructed;

// An object with a constructor, so the image has a static constructor to run once.
struct Counted {
    Counted() { InterlockedIncrement(&g_constructed); }
} g_counted;

// The ranges: the MPEG-2 video of the capture pin and the uncompressed picture of the others.
KSDATARANGE MakeRange(const GUID& subFormat, const GUID& specifier)
{
    KSDATARANGE range;
    // Clears the fields that are not assigned below, so the range never carries stack contents to
    // a caller.
    memset(&range, 0, sizeof(range));
    range.FormatSize = sizeof(range);
    range.SampleSize = 4096;
    range.MajorFormat = KSDATAFORMAT_TYPE_VIDEO;
    range.SubFormat = subFormat;
    range.Specifier = specifier;
    return range;
}

// A format that accepts any format of its types and answers an intersection with the caller's range itself.
class CTestFormat : public CKSFormat
{
  public:
    // Passes a range count of 1, so the pointer array must hold at least one entry; both pointers
    // refer to storage in the owning stream.
    CTestFormat(PKSDATARANGE* ranges, const KSPIN_MEDIUM* medium) : CKSFormat(ranges, 1, medium) {}
    bool QueryAcceptRange(PKSDATARANGE, PKSDATARANGE) override { return true; }
    bool QueryAcceptFormat(PKSDATAFORMAT format, PKSDATARANGE) override
    {
        // Checks the size alone: a format shorter than the 64-byte KSDATAFORMAT header is refused,
        // whatever its types are.
        return format->FormatSize >= sizeof(KSDATAFORMAT);
    }
    NTSTATUS IntersectFormat(PKSDATARANGE caller, PKSDATARANGE, PVOID buffer, ULONG* size) override
    {
        // The answer is a copy of the caller's range, so its own FormatSize is the size needed.
        // With FormatSize 64 and *size 0, *size becomes 64 and the call returns
        // STATUS_BUFFER_TOO_SMALL without touching the buffer; with *size 64 or more the range is
        // copied and *size is set to 64.
        ULONG needed = caller->FormatSize;
        if (*size < needed) {
            *size = needed;
            return STATUS_BUFFER_TOO_SMALL;
        }
        memcpy(buffer, caller, needed);
        *size = needed;
        return STATUS_SUCCESS;
    }
};

class CTestAdapter;

// What the streams report to the adapter.
struct TestLog {
    // Guards entries and count, because streams add from DPCs while property requests read or
    // clear the log.
    CSpinLock lock;
    KsTestLogEntry entries[kKsTestLogSize];
    ULONG count;

    // Once the log is full, new entries are dropped and the oldest kept, so count never passes
    // kKsTestLogSize and a test that needs later events must clear the log first.
    void Add(ULONG stream, ULONG event, ULONG value)
    {
        CAutoSpinLock hold(&lock);
        if (count < kKsTestLogSize)
            entries[count++] = {stream, event, value};
    }
};

// The behaviour tests arm for the next acquisition of any stream.
struct Faults {
    // A notification event: once opened it stays signalled until the next KSTEST_OP_GATE_ARM
    // clears it, so an acquisition that reaches its wait after the opening still passes.
    KEVENT gate;
    volatile LONG gateArmed;
    volatile LONG gateWaiters;
    // Holds the status the next acquisition returns; STATUS_SUCCESS means no failure is armed.
    volatile LONG failStatus;
};

// The property tables come from CKSSource, one item in each set; StreamInfo offers them on the
// output streams and not on the input.
const KSPROPERTY_SET kSourceSets[] = {
    DEFINE_KSPROPERTY_SET(&KSPROPSETID_Connection, 1, CKSSource::m_ConnectionProperties, 0, nullptr),
    DEFINE_KSPROPERTY_SET(&PROPSETID_VIDCAP_DROPPEDFRAMES, 1, CKSSource::m_DroppedFramesProperties, 0, nullptr),
};

// A stream whose overrides record what the frame asks of it in the adapter's shared TestLog,
// tagged with its stream number. The log and the Faults belong to the adapter and are used through
// pointers, so they must outlive the stream.
class CTestSource : public CKSSource
{
  public:
    // The object holds pointers into itself: m_pRange points at m_Range, and m_Format takes the
    // addresses of m_pRange and m_Medium. It must therefore stay where it was constructed and not
    // be copied.
    CTestSource(ULONG number, const GUID& subFormat, const GUID& specifier, TestLog* log, Faults* faults)
        : m_Number(number), m_Range(MakeRange(subFormat, specifier)), m_pRange(&m_Range),
          m_Format(&m_pRange, &m_Medium), m_pLog(log), m_pFaults(faults), m_Inside(0), m_MaxInside(0)
    {
        // Filling the medium in the body is early enough for m_Format, which was handed its
        // address and not its contents. The stream number as Id keeps the four mediums distinct.
        m_Medium.Set = kTestMediumSet;
        m_Medium.Id = number;
        m_Medium.Flags = 0;
    }

    void StreamInfo(PHW_STREAM_INFORMATION info) override
    {
        info->NumberOfPossibleInstances = 1;
        info->DataFlow = Direction() ? KSPIN_DATAFLOW_OUT : KSPIN_DATAFLOW_IN;
        info->DataAccessible = TRUE;
        info->NumberOfFormatArrayEntries = 1;
        info->StreamFormatsArray = &m_pRange;
        // Input stream 0 reports no sets and a null array; streams 1 to 3 report the two entries
        // of kSourceSets.
        info->NumStreamPropArrayEntries = Direction() ? sizeof(kSourceSets) / sizeof(kSourceSets[0]) : 0;
        info->StreamPropertiesArray = Direction() ? (PKSPROPERTY_SET)kSourceSets : nullptr;
        info->Category = (GUID*)&PINNAME_VIDEO_CAPTURE;
        info->Name = (GUID*)&PINNAME_VIDEO_CAPTURE;
        info->MediumsCount = 1;
        info->Mediums = &m_Medium;
    }
    int Direction() override { return m_Number == 0 ? 0 : 1; }
    void GetStreamOptions(BOOLEAN* dma, BOOLEAN* pio, ULONG* mediaSpecificSize, BOOLEAN* allocator,
                          PHW_STREAM_REQUEST_BLOCK) override
    {
        *dma = FALSE;
        *pio = TRUE;
        *mediaSpecificSize = sizeof(KS_FRAME_INFO);
        *allocator = FALSE;
    }
    CKSFormat* Format() override { return &m_Format; }

    // Counts how many control requests of the stream are inside at once: the frame lets only one in.
    void OnControlRequest(PHW_STREAM_REQUEST_BLOCK srb) override
    {
        // The count covers the time until the base call returns. Two requests inside together
        // would raise m_MaxInside to 2, and it is never lowered again, so a brief overlap still
        // shows in a later state query.
        LONG inside = InterlockedIncrement(&m_Inside);
        if (inside > m_MaxInside)
            m_MaxInside = inside;
        // Logged before the base handles the request, so the control entry precedes the events
        // that the handling causes, and srb is not read after it has been passed on.
        m_pLog->Add(m_Number, KSTEST_EV_CONTROL, srb->Command);
        CKSSource::OnControlRequest(srb);
        InterlockedDecrement(&m_Inside);
    }
    void OnTimeout(PHW_STREAM_REQUEST_BLOCK) override { m_pLog->Add(m_Number, KSTEST_EV_TIMEOUT, 0); }

    NTSTATUS OnAcquire() override
    {
        // The exchange disarms the gate as it tests it, so of several acquisitions arriving
        // together just one waits and the others go straight on.
        if (InterlockedExchange(&m_pFaults->gateArmed, 0)) {
            // Published before the wait, so a test can poll gateWaiters in the state and open the
            // gate once it reads 1. Opening it between this line and the wait does no harm, as the
            // event stays signalled.
            InterlockedIncrement(&m_pFaults->gateWaiters);
            KeWaitForSingleObject(&m_pFaults->gate, Executive, KernelMode, FALSE, nullptr);
            InterlockedDecrement(&m_pFaults->gateWaiters);
        }
        // Read after the gate, so a failure armed while the acquisition is waiting still takes
        // effect. The exchange puts back STATUS_SUCCESS, which makes the failure apply to a single
        // acquisition.
        NTSTATUS status = InterlockedExchange(&m_pFaults->failStatus, STATUS_SUCCESS);
        m_pLog->Add(m_Number, KSTEST_EV_ACQUIRE, status);
        return status;
    }
    void OnRelease() override { m_pLog->Add(m_Number, KSTEST_EV_RELEASE, 0); }
    void StartStreaming() override
    {
        // The base starts first, so the log entry means that its StartStreaming has returned.
        CKSSource::StartStreaming();
        m_pLog->Add(m_Number, KSTEST_EV_START, 0);
    }
    void StopStreaming() override { m_pLog->Add(m_Number, KSTEST_EV_STOP, 0); }
    void PauseStreaming() override { m_pLog->Add(m_Number, KSTEST_EV_PAUSE, 0); }
    void ResumeStreaming() override { m_pLog->Add(m_Number, KSTEST_EV_RESUME, 0); }
    void CompleteCapture(PVOID buffer, ULONG size) override
    {
        // Each frame's bytes carry its picture number, so a test sees which frame a buffer got.
        memset(buffer, (UCHAR)m_PictureCount, size);
        m_pLog->Add(m_Number, KSTEST_EV_CAPTURE, size);
    }
    void CancelCapture() override { m_pLog->Add(m_Number, KSTEST_EV_NO_BUFFER, m_PictureCount); }
    void AllocatorFraming(PKSALLOCATOR_FRAMING framing) override
    {
        memset(framing, 0, sizeof(*framing));
        framing->RequirementsFlags = KSALLOCATOR_REQUIREMENTF_SYSTEM_MEMORY;
        framing->PoolType = NonPagedPool;
        framing->Frames = 4;
        framing->FrameSize = FormatSampleSize();
        // This is an alignment mask with the value 3, which asks for buffers on 4-byte boundaries.
        framing->FileAlignment = FILE_LONG_ALIGNMENT;
    }

    // The highest number seen since the stream was constructed; clearing the log does not reset
    // it.
    LONG MaxInside() const { return m_MaxInside; }

  private:
    ULONG m_Number;
    KSDATARANGE m_Range;
    PKSDATARANGE m_pRange;
    KSPIN_MEDIUM m_Medium;
    CTestFormat m_Format;
    TestLog* m_pLog;
    Faults* m_pFaults;
    volatile LONG m_Inside;
    volatile LONG m_MaxInside;
};

class CTestAdapter : public CKSStreamAdapter
{
  public:
    // The four streams share one log and one set of faults, so entries of different streams appear
    // in a single order and an armed fault is taken by whichever stream acquires first.
    explicit CTestAdapter(PPORT_CONFIGURATION_INFORMATION config)
        : CKSStreamAdapter(config), m_Input(0, KSDATAFORMAT_SUBTYPE_MPEG2_VIDEO, KSDATAFORMAT_SPECIFIER_MPEG2_VIDEO,
                                            &m_Log, &m_Faults),
          m_Capture(1, KSDATAFORMAT_SUBTYPE_MPEG2_VIDEO, KSDATAFORMAT_SPECIFIER_MPEG2_VIDEO, &m_Log, &m_Faults),
          m_Second(2, kSubtypeYuy2, KSDATAFORMAT_SPECIFIER_VIDEOINFO, &m_Log, &m_Faults),
          m_Preview(3, kSubtypeYuy2, KSDATAFORMAT_SPECIFIER_VIDEOINFO, &m_Log, &m_Faults),
          m_pHeld(nullptr), m_Interrupts(0), m_bHoldUnknown(false), m_DeviceKey()
    {
        KeInitializeEvent(&m_Faults.gate, NotificationEvent, FALSE);
        KeInitializeEvent(&m_FramesDone, NotificationEvent, FALSE);
        // The DPC routine is static, so the adapter is handed to it as the context.
        KeInitializeDpc(&m_FrameDpc, FrameDpc, this);
    }

    // GetProperty and FrameDpc cast the result to CTestSource, so each object returned here must
    // be of that class. A number above 3 gives null.
    CKSStream* Stream(ULONG number) override
    {
        switch (number) {
        case 0:
            return &m_Input;
        case 1:
            return &m_Capture;
        case 2:
            return &m_Second;
        case 3:
            return &m_Preview;
        default:
            return nullptr;
        }
    }
    int StreamCount() override { return kKsTestStreams; }
    void AdapterInfo(PKSTOPOLOGY* topology, ULONG* propertySetCount, PKSPROPERTY_SET* propertySets) override
    {
        *topology = nullptr;
        *propertySetCount = 1;
        *propertySets = (PKSPROPERTY_SET)kDeviceSets;
    }
    BOOLEAN OnInterrupt() override
    {
        InterlockedIncrement(&m_Interrupts);
        // FALSE says the interrupt was not this device's, so other drivers on a shared line still
        // get their turn; the call is counted all the same.
        return FALSE;
    }
    void OnUnknownCommand(PHW_STREAM_REQUEST_BLOCK srb) override
    {
        // The hold applies to one request: the flag is dropped and the request stays pending,
        // uncompleted, until KSTEST_OP_COMPLETE_HELD. Later unknown commands go to the base again.
        if (m_bHoldUnknown) {
            m_bHoldUnknown = false;
            m_pHeld = srb;
            return;
        }
        CKSStreamAdapter::OnUnknownCommand(srb);
    }
    // Publishes stream 4, which has no object, as a pin that may be opened: the frame must refuse it itself.
    void GetStreamInfo(PHW_STREAM_REQUEST_BLOCK srb) override
    {
        CKSStreamAdapter::GetStreamInfo(srb);
        // The array is touched only when the base reports success. Entry 4 follows those of
        // streams 0 to 3, and Stream(4) returns null.
        if (srb->Status == STATUS_SUCCESS)
            (&srb->CommandData.StreamBuffer->StreamInfo)[4].NumberOfPossibleInstances = 1;
    }
    // Registers the test filter (its four pins) as the card's adapter registers its filters.
    void OnInitializationComplete(PHW_STREAM_REQUEST_BLOCK srb) override
    {
        BOOLEAN directions[4];
        KSPIN_MEDIUM mediums[4];
        for (ULONG i = 0; i < 4; ++i) {
            // Gives FALSE for pin 0 and TRUE for pins 1 to 3. Both arrays are indexed by stream
            // number, so a pin's direction and medium stay paired.
            directions[i] = Stream(i)->Direction() ? TRUE : FALSE;
            Stream(i)->Medium(&mediums[i]);
        }
        // The status of the registration becomes the status of the request, so a failed
        // registration is reported to the class.
        CompleteRequest(srb, StreamClassRegisterFilterWithNoKSPins(PhysicalDevice(), &KSCATEGORY_CAPTURE, 4,
                                                                     directions, mediums, nullptr));
    }
    void GetProperty(PHW_STREAM_REQUEST_BLOCK srb) override
    {
        PSTREAM_PROPERTY_DESCRIPTOR descriptor = srb->CommandData.PropertyInfo;
        if (!IsEqualGUID(descriptor->Property->Set, kTestSet) || descriptor->Property->Id != KSTEST_PROP_STATE) {
            CKSStreamAdapter::GetProperty(srb);
            return;
        }
        KsTestState* state = (KsTestState*)descriptor->PropertyInfo;
        // Log slots past logCount are left zero by this, since only the filled entries are copied
        // below.
        memset(state, 0, sizeof(*state));
        state->constructed = g_constructed;
        state->interrupts = m_Interrupts;
        state->gateWaiters = m_Faults.gateWaiters;
        // Reports the worst case over the four streams: maxima of 1, 1, 2 and 0 give 2.
        LONG inside = 0;
        for (ULONG i = 0; i < 4; ++i) {
            LONG at = static_cast<CTestSource*>(Stream(i))->MaxInside();
            if (at > inside)
                inside = at;
        }
        state->maxControlInside = inside;
        state->classSync = IsClassSync();
        memcpy(state->deviceKey, m_DeviceKey, sizeof(m_DeviceKey));
        {
            // Count and entries are copied under one hold of the lock, so they agree with each
            // other even if a frame DPC is logging at the time.
            CAutoSpinLock hold(&m_Log.lock);
            state->logCount = m_Log.count;
            memcpy(state->log, m_Log.entries, m_Log.count * sizeof(KsTestLogEntry));
        }
        // Must be set before CompleteRequest, after which the request no longer belongs to this
        // method.
        srb->ActualBytesTransferred = sizeof(KsTestState);
        CompleteRequest(srb, STATUS_SUCCESS);
    }
    void SetProperty(PHW_STREAM_REQUEST_BLOCK srb) override
    {
        PSTREAM_PROPERTY_DESCRIPTOR descriptor = srb->CommandData.PropertyInfo;
        if (!IsEqualGUID(descriptor->Property->Set, kTestSet) || descriptor->Property->Id != KSTEST_PROP_COMMAND) {
            CKSStreamAdapter::SetProperty(srb);
            return;
        }
        const KsTestCommand* command = (const KsTestCommand*)descriptor->PropertyInfo;
        NTSTATUS status = STATUS_SUCCESS;
        switch (command->op) {
        case KSTEST_OP_GATE_ARM:
            // The event is cleared before the flag is set. In the other order an acquisition could
            // take the flag and pass through a gate still open from the previous test.
            KeClearEvent(&m_Faults.gate);
            m_Faults.gateArmed = 1;
            break;
        case KSTEST_OP_GATE_OPEN:
            KeSetEvent(&m_Faults.gate, IO_NO_INCREMENT, FALSE);
            break;
        case KSTEST_OP_FAIL_ACQUIRE:
            // An argument of STATUS_SUCCESS withdraws a failure that has not been taken yet.
            m_Faults.failStatus = (LONG)command->arg[0];
            break;
        case KSTEST_OP_FRAMES:
            // Except at DISPATCH_LEVEL this blocks until the DPC has delivered the frames; on
            // either path the request completes after the last OnFrame call has returned.
            status = RunFrames(command);
            break;
        case KSTEST_OP_HOLD_UNKNOWN:
            m_bHoldUnknown = true;
            break;
        case KSTEST_OP_COMPLETE_HELD:
            if (m_pHeld)
                CompleteRequest(m_pHeld, STATUS_SUCCESS);
            break;
        case KSTEST_OP_DEVICE_KEY:
            ReadDeviceKey();
            break;
        // The braces end the lock's scope before CompleteRequest is called below.
        case KSTEST_OP_CLEAR_LOG: {
            CAutoSpinLock hold(&m_Log.lock);
            m_Log.count = 0;
            break;
        }
        default:
            status = STATUS_INVALID_PARAMETER;
            break;
        }
        CompleteRequest(srb, status);
    }

  private:
    static const KSPROPERTY_ITEM kTestItems[];

    // Each key returned by DeviceKey is deleted here, and deleting a null one does nothing. Slots
    // 0 and 2 become 1 or 0 for whether the key opened; slot 1 holds the value read, or 0xFFFFFFFF
    // if the Parameters key did not open.
    void ReadDeviceKey()
    {
        CRegKey* root = DeviceKey(nullptr);
        m_DeviceKey[0] = root != nullptr;
        delete root;
        CRegKey* parameters = DeviceKey(L"Parameters");
        m_DeviceKey[1] = parameters ? parameters->NumericValue(L"TestValue", 7) : 0xFFFFFFFF;
        delete parameters;
        CRegKey* missing = DeviceKey(L"Missing");
        m_DeviceKey[2] = missing != nullptr;
        delete missing;
    }
    static const KSPROPERTY_SET kDeviceSets[];

    // Frames arrive as they would from the hardware: in a DPC, at DISPATCH_LEVEL.
    NTSTATUS RunFrames(const KsTestCommand* command)
    {
        // Stream 0 is the input and takes no frames; numbers above 3 have no object, and FrameDpc
        // does not test for null.
        if (command->arg[0] < 1 || command->arg[0] > 3)
            return STATUS_INVALID_PARAMETER;
        // Copied into the adapter because the DPC gets nothing but the adapter pointer. There is
        // one such slot, and it must not change until the frames are done.
        m_FrameCommand = *command;
        // At DISPATCH_LEVEL a blocking wait is not allowed, and a DPC queued to this processor
        // could not run until the level dropped. Calling the routine directly delivers the frames
        // at the same level.
        if (KeGetCurrentIrql() == DISPATCH_LEVEL) { // a driver the class synchronises cannot wait here
            FrameDpc(&m_FrameDpc, this, nullptr, nullptr);
            return STATUS_SUCCESS;
        }
        // Cleared before queuing, as the event may still be set from an earlier run or from the
        // direct call. Clearing it afterwards could wipe out the signal of a DPC that has already
        // finished, and the wait would never end.
        KeClearEvent(&m_FramesDone);
        KeInsertQueueDpc(&m_FrameDpc, nullptr, nullptr);
        KeWaitForSingleObject(&m_FramesDone, Executive, KernelMode, FALSE, nullptr);
        return STATUS_SUCCESS;
    }
    static VOID NTAPI FrameDpc(PKDPC, PVOID context, PVOID, PVOID)
    {
        CTestAdapter* adapter = (CTestAdapter*)context;
        const KsTestCommand& command = adapter->m_FrameCommand;
        CTestSource* stream = static_cast<CTestSource*>(adapter->Stream(command.arg[0]));
        // With arg[1] equal to 0 no frame is delivered, but the event below is still set, so the
        // waiter is released.
        for (ULONG i = 0; i < command.arg[1]; ++i)
            stream->OnFrame(command.arg[2], command.arg[3], (LONGLONG)command.arg[4]);
        // Comes last because it lets RunFrames return, after which a new command may overwrite the
        // m_FrameCommand that the loop reads by reference.
        KeSetEvent(&adapter->m_FramesDone, IO_NO_INCREMENT, FALSE);
    }

    TestLog m_Log;
    Faults m_Faults;
    CTestSource m_Input;
    CTestSource m_Capture;
    CTestSource m_Second;
    CTestSource m_Preview;
    PHW_STREAM_REQUEST_BLOCK m_pHeld;
    volatile LONG m_Interrupts;
    bool m_bHoldUnknown;
    KDPC m_FrameDpc;
    KEVENT m_FramesDone;
    KsTestCommand m_FrameCommand;
    ULONG m_DeviceKey[3];
};

// The command can be set but not read, and the state read but not set. The minimum data sizes
// given here matter: SetProperty and GetProperty cast the data to these structures without
// checking its length.
const KSPROPERTY_ITEM CTestAdapter::kTestItems[] = {
    DEFINE_KSPROPERTY_ITEM(KSTEST_PROP_COMMAND, FALSE, sizeof(KSPROPERTY), sizeof(KsTestCommand), TRUE, nullptr, 0,
                           nullptr, nullptr, 0),
    DEFINE_KSPROPERTY_ITEM(KSTEST_PROP_STATE, TRUE, sizeof(KSPROPERTY), sizeof(KsTestState), FALSE, nullptr, 0,
                           nullptr, nullptr, 0),
};

// The count of 2 must match the number of entries in kTestItems.
const KSPROPERTY_SET CTestAdapter::kDeviceSets[] = {
    DEFINE_KSPROPERTY_SET(&kTestSet, 2, CTestAdapter::kTestItems, 0, nullptr),
};

class CTestDriver : public CKSStreamDriver
{
  public:
    NTSTATUS DriverEntry(PUNICODE_STRING registryPath) override
    {
        // A test may ask for the class's synchronisation through the service key.
        CRegKey key(registryPath->Buffer);
        // A missing or zero ClassSync leaves classSync false, so Register receives true for its
        // next to last argument; a nonzero value turns that to false. RunFrames copes with both
        // settings by checking the IRQL.
        bool classSync = key.NumericValue(L"ClassSync", 0) != 0;
        return Register(registryPath, true, 0, 0, true, false, PAGE_SIZE, !classSync, 0);
    }
    CKSStreamAdapter* NewAdapter(PPORT_CONFIGURATION_INFORMATION config) override
    {
        return new (NonPagedPool) CTestAdapter(config);
    }
};

} // namespace

// Defined outside the unnamed namespace so that it has external linkage and can be called from the
// frame, while CTestDriver itself stays local to this source.
CKSDriver* _Create_Driver_()
{
    return new (NonPagedPool) CTestDriver;
}
