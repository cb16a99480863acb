// The stream class: registration of a minidriver, its devices (the function device object over the bus's, the
// port configuration, the start and removal requests), the stream information it gave, stream open and close,
// filter registrations and master clocks.
#include "kclass.h"

#include <stddef.h>
#include <stdlib.h>
#include <string.h>

using namespace kshost;

namespace {

// The three magic values mark live objects: each is stored while its object is set up and zeroed
// just before the block is freed. The live checks find the pointer in a list first and compare the
// magic after that.
const ULONG kDeviceMagic = 0x76447343; // "CsDv"
const ULONG kStreamMagic = 0x74537343; // "CsSt"
const ULONG kClockMagic = 0x6B437343;  // "CsCk"
// The card's bridge decodes 512 bytes of registers behind its first base address.
const ULONG kRegisterWindowSize = 512;
// Configuration space offset of the function's first base address register.
const ULONG kBaseAddress0 = 0x10;
// Serves as both the interrupt's IRQL and its synchronize IRQL. It lies above DISPATCH_LEVEL, so
// the service routine can interrupt DPC work.
const KIRQL kDeviceIrql = 16;
const ULONG kStartWaitMs = 5000;

// Over the lists of drivers and devices.
void* g_lock = LockCreate();
// Newest first, linked through next. An entry stays from StreamClassRegisterAdapter until
// ClassForgetDriver.
ClassDriver* g_drivers;
// A device enters the list at the end of ClassAddDevice and leaves it at the start of FreeDevice,
// so a device found here has its basic members filled in.
KsClassDevice* g_devices;

// Holds g_lock for a scope, so early returns release it too. The lookup helpers below take the
// lock themselves; call them before opening such a scope, not inside one.
struct GlobalLock {
    GlobalLock() { LockEnter(g_lock); }
    ~GlobalLock() { LockLeave(g_lock); }
};

// Gives zeroed memory and runs no constructor, so T must be valid as all zero bytes. Pass a size
// for blocks with a variable tail or for arrays; the default fits one T.
template <typename T> T* NewBlock(size_t size = sizeof(T))
{
    return (T*)ClassAlloc(size);
}

// Null is accepted, which lets the clean-up paths free members that were never allocated.
void FreeBlock(void* block)
{
    ClassFree(block);
}

// Takes a stream out of its device's list and gives back its open instance.
void UnlinkStream(KsClassStream* stream)
{
    KsClassDevice* device = stream->device;
    // The list and the open count change under one hold of the lock, so a concurrent open sees
    // both before or both after.
    GlobalLock lock;
    // link points at the pointer that leads to the stream, so the head of the list and a later
    // entry are removed the same way.
    for (KsClassStream** link = &device->streams; *link; link = &(*link)->next) {
        if (*link == stream) {
            *link = stream->next;
            break;
        }
    }
    // Undoes the increment made in KsClassOpenStream. The count drops even if the loop found
    // nothing, so a stream must come here exactly once, while it is still listed.
    --device->openCount[stream->number];
}

// Also takes a half-built stream from KsClassOpenStream, whose missing members are null. A stream
// that was already linked must go through UnlinkStream first, or the list would keep a pointer to
// freed memory.
void FreeStream(KsClassStream* stream)
{
    stream->magic = 0;
    FreeBlock(stream->format);
    FreeBlock(stream->extension);
    FreeBlock(stream);
}

// Compares the pointer with the list before reading through it, so a null pointer or one to a
// freed device yields false without being dereferenced.
bool DeviceLive(KsClassDevice* device)
{
    GlobalLock lock;
    for (KsClassDevice* at = g_devices; at; at = at->next) {
        if (at == device)
            return device->magic == kDeviceMagic;
    }
    return false;
}

// True once SRB_INITIALIZE_DEVICE has succeeded and the stream descriptor is allocated. DeviceLive
// has to stand first, because the other two tests read the device's members.
bool Started(KsClassDevice* device)
{
    return DeviceLive(device) && device->initialized && device->descriptor;
}

// Connected by StartDevice with the device as its context. The minidriver's answer is passed back
// unchanged, and one of the two counters records it; the increment is interlocked because this
// runs on the interrupt thread.
BOOLEAN NTAPI ClassIsr(PKINTERRUPT, PVOID context)
{
    KsClassDevice* device = (KsClassDevice*)context;
    BOOLEAN claimed = device->driver->init.HwInterrupt(device->hwExtension);
    InterlockedIncrement((volatile LONG*)(claimed ? &device->counters.interruptsClaimed
                                                  : &device->counters.interruptsUnclaimed));
    return claimed;
}

// Hands out the device's own configuration block, not a copy, so what the minidriver writes there,
// such as StreamDescriptorSize, can be read by StartDevice once the request is done.
void FillInitialize(PHW_STREAM_REQUEST_BLOCK srb, void* context)
{
    srb->CommandData.ConfigInfo = &((KsClassDevice*)context)->config;
}

// The minidriver fills the descriptor in place. The byte count tells it how much room there is,
// which is the size it asked for itself during initialization.
void FillStreamInfo(PHW_STREAM_REQUEST_BLOCK srb, void* context)
{
    KsClassDevice* device = (KsClassDevice*)context;
    srb->CommandData.StreamBuffer = device->descriptor;
    srb->NumberOfBytesToTransfer = device->descriptorSize;
}

// Lives on the stack of KsClassOpenStream or KsClassCloseStream, so nothing may keep a pointer to
// it after their request returns.
struct OpenContext {
    KsClassStream* stream;
};

// Serves both SRB_OPEN_STREAM and SRB_CLOSE_STREAM. The minidriver gets the object embedded in the
// stream, and ClassStreamOfObject later finds the stream again by that address.
void FillStreamObject(PHW_STREAM_REQUEST_BLOCK srb, void* context)
{
    KsClassStream* stream = ((OpenContext*)context)->stream;
    srb->StreamObject = &stream->object;
    srb->CommandData.OpenFormat = stream->format;
}

// The device's start after the bus started the function: port configuration, interrupt, then the three
// requests that make the adapter and learn its streams.
NTSTATUS StartDevice(KsClassDevice* device)
{
    const HW_INITIALIZATION_DATA& init = device->driver->init;
    ULONG bar = 0;
    BusReadConfig(device->pdo, kBaseAddress0, &bar, sizeof(bar));
    PHYSICAL_ADDRESS physical;
    // The low four bits of a memory base address register are flags, not address: a value of
    // 0xFEB00008 gives the physical address 0xFEB00000.
    physical.QuadPart = bar & ~0xFul;
    // The class maps a memory range and hands the minidriver the mapped address.
    device->registers = MmMapIoSpace(physical, kRegisterWindowSize, MmNonCached);
    // A missing window is traced but does not fail the start; the range handed on then begins at
    // zero.
    if (!device->registers)
        Trace("no register window at physical 0x%08lx: the device's registers are not reachable", bar & ~0xFul);
    device->range.RangeStart.QuadPart = (ULONG_PTR)device->registers;
    device->range.RangeLength = kRegisterWindowSize;
    device->range.RangeInMemory = TRUE;

    PORT_CONFIGURATION_INFORMATION& config = device->config;
    ULONG vector = BusInterruptVector(device->pdo);
    config.SizeOfThisPacket = sizeof(config);
    config.HwDeviceExtension = device->hwExtension;
    config.ClassDeviceObject = device->fdo;
    config.PhysicalDeviceObject = device->pdo;
    config.RealPhysicalDeviceObject = device->pdo;
    config.SystemIoBusNumber = 0;
    config.AdapterInterfaceType = PCIBus;
    config.BusInterruptLevel = vector;
    config.BusInterruptVector = vector;
    config.InterruptMode = LevelSensitive;
    config.NumberOfAccessRanges = 1;
    config.AccessRanges = &device->range;
    // Without a service routine nothing is connected, and config.InterruptObject keeps the null it
    // got when the device block was zeroed.
    if (init.HwInterrupt) {
        // From here on ClassIsr can run, so the device's driver and hwExtension must already be
        // set; ClassAddDevice does that.
        NTSTATUS status = IoConnectInterrupt(&device->interrupt, ClassIsr, device, nullptr, vector, kDeviceIrql,
                                             kDeviceIrql, LevelSensitive, TRUE, 1, FALSE);
        if (!NT_SUCCESS(status))
            return status;
        config.InterruptObject = device->interrupt;
        // A line asserted already is serviced before the adapter exists, as it would be on the system.
        KsHostWaitIdle(kStartWaitMs);
    }
    // Comes before the first request to the minidriver; StopDevice stops the workers only after
    // its last one.
    ClassStartWorkers(device);

    NTSTATUS status = ClassOwnRequest(device, nullptr, SRB_INITIALIZE_DEVICE, FillInitialize, device);
    if (!NT_SUCCESS(status))
        return status;
    // Set as soon as the minidriver accepted the device, not at the end of the start. If a later
    // step fails, StopDevice still knows that it owes an SRB_UNINITIALIZE_DEVICE.
    device->initialized = true;
    ULONG size = config.StreamDescriptorSize;
    // Rules out a block too small for the header read below, and keeps the subtraction in the
    // stream count check from wrapping around.
    if (size < sizeof(HW_STREAM_HEADER)) {
        Stop(KS_STOP_BAD_SRB, "SRB_INITIALIZE_DEVICE", (const void*)init.HwReceivePacket,
             "stream descriptor size %lu is smaller than its header", size);
        return STATUS_INVALID_PARAMETER;
    }
    device->descriptor = NewBlock<HW_STREAM_DESCRIPTOR>(size);
    if (!device->descriptor)
        return STATUS_INSUFFICIENT_RESOURCES;
    device->descriptorSize = size;
    status = ClassOwnRequest(device, nullptr, SRB_GET_STREAM_INFO, FillStreamInfo, device);
    if (!NT_SUCCESS(status))
        return status;
    const HW_STREAM_HEADER& header = device->descriptor->StreamHeader;
    // Both the record size and the count come from the minidriver. The division rounds down to
    // whole records: if the header took 40 bytes and a record 100, a 250-byte descriptor would
    // hold two streams, and a count of 3 would be refused. ClassStreamInfo relies on this bound.
    if (header.SizeOfHwStreamInformation != sizeof(HW_STREAM_INFORMATION) ||
        header.NumberOfStreams > (size - sizeof(HW_STREAM_HEADER)) / sizeof(HW_STREAM_INFORMATION)) {
        Stop(KS_STOP_BAD_SRB, "SRB_GET_STREAM_INFO", (const void*)init.HwReceivePacket,
             "%lu streams of %lu bytes do not fit the %lu-byte descriptor", header.NumberOfStreams,
             header.SizeOfHwStreamInformation, size);
        return STATUS_INVALID_PARAMETER;
    }
    // One zeroed counter per stream number. The extra element keeps the size above zero for a
    // device without streams; open stream numbers stay below NumberOfStreams and do not reach it.
    device->openCount = NewBlock<ULONG>((header.NumberOfStreams + 1) * sizeof(ULONG));
    if (!device->openCount)
        return STATUS_INSUFFICIENT_RESOURCES;
    // The driver registers its filters here; its answer does not stop the start.
    status = ClassOwnRequest(device, nullptr, SRB_INITIALIZATION_COMPLETE, nullptr, nullptr);
    if (!NT_SUCCESS(status))
        Trace("SRB_INITIALIZATION_COMPLETE: 0x%08lx", (unsigned long)status);
    return STATUS_SUCCESS;
}

// Tears down in an order that keeps what the minidriver needs until it is done: streams are closed
// first, then the device is uninitialized, then the interrupt goes, then the registers its service
// routine may touch. Each step checks its own state, so a device that never started or failed half
// way can be passed too.
void StopDevice(KsClassDevice* device)
{
    for (;;) {
        KsClassStream* stream;
        {
            // The lock covers only the read of the list head, because KsClassCloseStream takes it
            // again and sends a request. Each close unlinks that head, so the loop ends when the
            // list is empty.
            GlobalLock lock;
            stream = device->streams;
        }
        if (!stream)
            break;
        Trace("stream %lu still open when its device is removed: closed", stream->number);
        KsClassCloseStream(stream);
    }
    // A minidriver that refused SRB_INITIALIZE_DEVICE is not asked to undo it.
    if (device->initialized) {
        NTSTATUS status = ClassOwnRequest(device, nullptr, SRB_UNINITIALIZE_DEVICE, nullptr, nullptr);
        if (!NT_SUCCESS(status))
            Trace("SRB_UNINITIALIZE_DEVICE: 0x%08lx", (unsigned long)status);
        device->initialized = false;
    }
    if (device->interrupt) {
        IoDisconnectInterrupt(device->interrupt);
        device->interrupt = nullptr;
    }
    if (device->registers)
        MmUnmapIoSpace(device->registers, kRegisterWindowSize);
    // Follows the last request to the minidriver and the end of interrupts. Requests still on
    // record are dropped after the workers have stopped.
    ClassStopWorkers(device);
    ClassForgetDeviceRequests(device);
}

// Expects StopDevice to have run, since open streams are not freed here. The device leaves the
// list first, so the live checks fail for it before its members go.
void FreeDevice(KsClassDevice* device)
{
    {
        GlobalLock lock;
        for (KsClassDevice** link = &g_devices; *link; link = &(*link)->next) {
            if (*link == device) {
                *link = device->next;
                break;
            }
        }
    }
    // Each filter owns up to three pin arrays. They are null for a filter without pins, and
    // categories is also null when the driver gave none.
    for (ULONG i = 0; i < device->filterCount; ++i) {
        FreeBlock(device->filters[i].directions);
        FreeBlock(device->filters[i].mediums);
        FreeBlock(device->filters[i].categories);
    }
    FreeBlock(device->filters);
    // Clocks belong to their device and end with it.
    while (KsClassClock* clock = device->clocks) {
        device->clocks = clock->next;
        clock->magic = 0;
        FreeBlock(clock);
    }
    FreeBlock(device->descriptor);
    FreeBlock(device->openCount);
    // The log comes from the C heap and not from the pool, so FreeBlock must not be used on it.
    free(device->log);
    LockDelete(device->lock);
    device->magic = 0;
    FreeBlock(device);
}

// Returning STATUS_MORE_PROCESSING_REQUIRED stops the completion here and leaves the IRP with
// ForwardAndWait's caller, which has to complete it again. With another status the IRP would
// finish while ClassPnp still uses it.
NTSTATUS NTAPI SignalLower(PDEVICE_OBJECT, PIRP, PVOID context)
{
    KeSetEvent((PKEVENT)context, IO_NO_INCREMENT, FALSE);
    return STATUS_MORE_PROCESSING_REQUIRED;
}

// Passes a request to the bus and waits for it to come back (a start goes to the bus first).
NTSTATUS ForwardAndWait(KsClassDevice* device, PIRP irp)
{
    KEVENT done;
    KeInitializeEvent(&done, NotificationEvent, FALSE);
    // The location is copied rather than skipped because the completion routine is kept in the
    // next stack location; after a skip it would overwrite the one belonging to the driver above.
    IoCopyCurrentIrpStackLocationToNext(irp);
    // The three TRUE values call the routine on success, error and cancel. If one were missing,
    // such an outcome would leave the wait below without its signal.
    IoSetCompletionRoutine(irp, SignalLower, &done, TRUE, TRUE, TRUE);
    // Without STATUS_PENDING the request has already come back and there is nothing to wait for.
    // The result is read from the IRP, since STATUS_PENDING itself says nothing about the outcome.
    if (IoCallDriver(device->lower, irp) == STATUS_PENDING)
        KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
    return irp->IoStatus.Status;
}

// The minidriver's answer to a request of the PnP manager the class does not serve itself (it has the IRP in
// the request block).
void FillUnknownCommand(PHW_STREAM_REQUEST_BLOCK srb, void* irp)
{
    srb->Irp = (PIRP)irp;
}

// Every path either completes the IRP here or hands it to the lower driver, and not both. After
// either step the IRP must not be touched, which is why the status travels in a local variable.
NTSTATUS NTAPI ClassPnp(PDEVICE_OBJECT fdo, PIRP irp)
{
    KsClassDevice* device = ((FdoExtension*)fdo->DeviceExtension)->device;
    UCHAR minor = IoGetCurrentIrpStackLocation(irp)->MinorFunction;
    switch (minor) {
    case IRP_MN_START_DEVICE: {
        NTSTATUS status = ForwardAndWait(device, irp);
        if (NT_SUCCESS(status))
            status = StartDevice(device);
        // ForwardAndWait took the IRP back from completion, so it is completed here whether the
        // start succeeded or not.
        irp->IoStatus.Status = status;
        IoCompleteRequest(irp, IO_NO_INCREMENT);
        return status;
    }
    case IRP_MN_REMOVE_DEVICE: {
        // The minidriver is shut down while the bus device below is still there. Its extension
        // lies inside the function device object, so this must also come before IoDeleteDevice.
        StopDevice(device);
        IoSkipCurrentIrpStackLocation(irp);
        NTSTATUS status = IoCallDriver(device->lower, irp);
        IoDetachDevice(device->lower);
        IoDeleteDevice(fdo);
        // Last, because device->lower is still needed for the call and the detach above.
        FreeDevice(device);
        return status;
    }
    case IRP_MN_QUERY_INTERFACE: {
        // Other drivers ask the minidriver for its interfaces; what it does not know goes down the stack.
        NTSTATUS status = ClassOwnRequest(device, nullptr, SRB_UNKNOWN_DEVICE_COMMAND, FillUnknownCommand, irp);
        // Just these two answers mean that the minidriver does not know the request. Any other
        // status, failures included, is final and does not reach the bus.
        if (status != STATUS_NOT_IMPLEMENTED && status != STATUS_NOT_SUPPORTED) {
            irp->IoStatus.Status = status;
            IoCompleteRequest(irp, IO_NO_INCREMENT);
            return status;
        }
        IoSkipCurrentIrpStackLocation(irp);
        return IoCallDriver(device->lower, irp);
    }
    default:
        IoSkipCurrentIrpStackLocation(irp);
        return IoCallDriver(device->lower, irp);
    }
}

// Creates the function device object, a separate block for the class's own state, and the link
// between them. No hardware is touched until IRP_MN_START_DEVICE arrives.
NTSTATUS NTAPI ClassAddDevice(PDRIVER_OBJECT driver, PDEVICE_OBJECT pdo)
{
    ClassDriver* registered = ClassDriverOf(driver);
    if (!registered)
        return STATUS_INVALID_DEVICE_REQUEST;
    // One device extension holds the class's part followed by the minidriver's: with hw at offset
    // 8 and 1000 bytes asked for, 1008 are allocated. device->hwExtension points at the second
    // part.
    ULONG size = offsetof(FdoExtension, hw) + registered->init.DeviceExtensionSize;
    PDEVICE_OBJECT fdo = nullptr;
    NTSTATUS status = IoCreateDevice(driver, size, nullptr, FILE_DEVICE_KS, 0, FALSE, &fdo);
    if (!NT_SUCCESS(status))
        return status;
    KsClassDevice* device = NewBlock<KsClassDevice>();
    if (!device) {
        IoDeleteDevice(fdo);
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    FdoExtension* extension = (FdoExtension*)fdo->DeviceExtension;
    extension->device = device;
    device->magic = kDeviceMagic;
    device->driver = registered;
    device->fdo = fdo;
    device->pdo = pdo;
    device->hwExtension = extension->hw;
    device->classSync = !registered->init.TurnOffSynchronization;
    device->lock = LockCreate();
    device->mode = KS_CLASS_SERIAL;
    device->lower = IoAttachDeviceToDeviceStack(fdo, pdo);
    // Null means that the attach failed. The device is not listed yet, so freeing its lock and
    // block and deleting the device object undoes everything.
    if (!device->lower) {
        LockDelete(device->lock);
        FreeBlock(device);
        IoDeleteDevice(fdo);
        return STATUS_NO_SUCH_DEVICE;
    }
    // A device object created in AddDevice keeps this flag until its driver clears it, and the I/O
    // manager refuses attachments while it is set.
    fdo->Flags &= ~DO_DEVICE_INITIALIZING;
    // Listing comes last, so a lookup cannot find a device whose lock, extension or lower device
    // is still missing.
    GlobalLock lock;
    device->next = g_devices;
    g_devices = device;
    return STATUS_SUCCESS;
}

VOID NTAPI ClassUnload(PDRIVER_OBJECT driver)
{
    ClassForgetDriver(driver);
}

} // namespace

namespace kshost {

// Copies size bytes from source, or zeroes the block when source is null. A size of zero still
// allocates one byte, so a null result means failure and nothing else. The caller frees the block
// with ClassFree.
void* ClassAlloc(size_t size, const void* source)
{
    void* block = PoolAllocate(size ? size : 1, kClassTag, nullptr);
    if (block) {
        if (source)
            memcpy(block, source, size);
        else
            memset(block, 0, size ? size : 1);
    }
    return block;
}

void ClassFree(void* block)
{
    // The tag must be the one ClassAlloc used, because the pool reports a free with the wrong tag
    // as a verifier stop.
    if (block)
        PoolFree(block, kClassTag, true, "stream class", nullptr);
}

// Also the test for whether a driver object belongs to the class at all: null means it has not
// registered or was already forgotten.
ClassDriver* ClassDriverOf(PDRIVER_OBJECT object)
{
    GlobalLock lock;
    for (ClassDriver* driver = g_drivers; driver; driver = driver->next) {
        if (driver->object == object)
            return driver;
    }
    return nullptr;
}

// Unlinks under the lock and frees after leaving it. An unknown object leaves found null, and the
// free then does nothing.
void ClassForgetDriver(PDRIVER_OBJECT object)
{
    ClassDriver* found = nullptr;
    {
        GlobalLock lock;
        for (ClassDriver** link = &g_drivers; *link; link = &(*link)->next) {
            if ((*link)->object == object) {
                found = *link;
                *link = found->next;
                break;
            }
        }
    }
    FreeBlock(found);
}

// Turns the pointer the minidriver knows back into the class's device. A null extension matches no
// device. The lock's scope ends before Stop, so the report is made without holding it.
KsClassDevice* ClassDeviceOfExtension(PVOID hwExtension, const char* function, const void* caller)
{
    {
        GlobalLock lock;
        for (KsClassDevice* device = g_devices; device; device = device->next) {
            if (device->hwExtension == hwExtension && hwExtension)
                return device;
        }
    }
    Stop(KS_STOP_BAD_SRB, function, caller, "%p is no device extension of the stream class", hwExtension);
    return nullptr;
}

// Searches the streams of every device instead of following stream->device, because the pointer
// may not be read until it has been found in a list.
bool ClassStreamLive(KsClassStream* stream)
{
    GlobalLock lock;
    for (KsClassDevice* device = g_devices; device; device = device->next) {
        for (KsClassStream* at = device->streams; at; at = at->next) {
            if (at == stream)
                return stream->magic == kStreamMagic;
        }
    }
    return false;
}

// Compares addresses instead of computing the stream from the object's offset, so a pointer that
// is no open stream's object gives null.
KsClassStream* ClassStreamOfObject(PHW_STREAM_OBJECT object)
{
    GlobalLock lock;
    for (KsClassDevice* device = g_devices; device; device = device->next) {
        for (KsClassStream* at = device->streams; at; at = at->next) {
            if (&at->object == object)
                return at;
        }
    }
    return nullptr;
}

const HW_STREAM_HEADER* ClassStreamHeader(KsClassDevice* device)
{
    return device->descriptor ? &device->descriptor->StreamHeader : nullptr;
}

// StreamInfo is the first record of an array that fills the rest of the descriptor. With two
// streams, numbers 0 and 1 are valid and 2 gives null.
const HW_STREAM_INFORMATION* ClassStreamInfo(KsClassDevice* device, ULONG number)
{
    const HW_STREAM_HEADER* header = ClassStreamHeader(device);
    if (!header || number >= header->NumberOfStreams)
        return nullptr;
    return &device->descriptor->StreamInfo + number;
}

// Looks only at the given device's clocks, so a live clock of another device is refused.
bool ClassClockLive(KsClassDevice* device, KsClassClock* clock)
{
    GlobalLock lock;
    for (KsClassClock* at = device->clocks; at; at = at->next) {
        if (at == clock)
            return clock->magic == kClockMagic;
    }
    return false;
}

} // namespace kshost

// Records the minidriver's entry points and takes over the driver object's AddDevice, PnP dispatch
// and unload routines. A second call for the same object reuses its entry and replaces the data.
extern "C" NTSTATUS STREAMAPI StreamClassRegisterAdapter(PVOID argument1, PVOID, PHW_INITIALIZATION_DATA data)
{
    const void* caller = KS_CALLER;
    if (!IrqlAtMost(PASSIVE_LEVEL, KS_STOP_PASSIVE_CALL_AT_RAISED_IRQL, "StreamClassRegisterAdapter", caller))
        return STATUS_INVALID_DEVICE_REQUEST;
    PDRIVER_OBJECT object = (PDRIVER_OBJECT)argument1;
    if (!object || !data || !data->HwReceivePacket)
        return STATUS_INVALID_PARAMETER;
    // The whole structure is copied below, so its stated size has to match exactly.
    if (data->HwInitializationDataSize != sizeof(HW_INITIALIZATION_DATA))
        return STATUS_REVISION_MISMATCH;
    ClassDriver* driver = ClassDriverOf(object);
    if (!driver) {
        driver = NewBlock<ClassDriver>();
        if (!driver)
            return STATUS_INSUFFICIENT_RESOURCES;
        driver->object = object;
        GlobalLock lock;
        driver->next = g_drivers;
        g_drivers = driver;
    }
    // Kept as a copy, so the caller's structure need not outlive the call.
    driver->init = *data;
    object->DriverExtension->AddDevice = ClassAddDevice;
    object->MajorFunction[IRP_MJ_PNP] = ClassPnp;
    object->DriverUnload = ClassUnload;
    return STATUS_SUCCESS;
}

namespace {

// An injected registration failure: the registration after this many successful ones (-1: none) fails once.
volatile LONG g_filterFailSkip = -1;
// The status the injected failure returns; it has a meaning only while g_filterFailSkip is zero or
// more.
volatile LONG g_filterFailStatus;

// Counts down under the lock. With a skip of 2, two calls pass and leave 1 and then 0; the third
// leaves -1 and fails, and later calls pass again.
bool FilterRegistrationFails(NTSTATUS* status)
{
    GlobalLock lock;
    if (g_filterFailSkip < 0)
        return false;
    if (g_filterFailSkip-- > 0)
        return false;
    *status = g_filterFailStatus;
    return true;
}

} // namespace

extern "C" NTSTATUS StreamClassRegisterFilterWithNoKSPins(PDEVICE_OBJECT deviceObject, const GUID* interfaceClass,
                                                          ULONG pinCount, BOOLEAN* directions,
                                                          KSPIN_MEDIUM* mediums, GUID* categories)
{
    const void* caller = KS_CALLER;
    if (!IrqlAtMost(PASSIVE_LEVEL, KS_STOP_PASSIVE_CALL_AT_RAISED_IRQL, "StreamClassRegisterFilterWithNoKSPins",
                    caller))
        return STATUS_INVALID_DEVICE_REQUEST;
    KsClassDevice* device = nullptr;
    {
        GlobalLock lock;
        for (KsClassDevice* at = g_devices; at; at = at->next) {
            // The driver may name either the bus's device object or the class's own.
            if (at->pdo == deviceObject || at->fdo == deviceObject)
                device = at;
        }
    }
    if (!device || !interfaceClass || (pinCount && (!directions || !mediums)))
        return STATUS_INVALID_PARAMETER;
    // Asked after the parameter checks, so an invalid call does not use up the injected failure.
    NTSTATUS injected;
    if (FilterRegistrationFails(&injected))
        return injected;
    // A new array one entry larger is built beside the old one, so running out of memory leaves
    // the registered filters as they were. With two filters present, the new one goes to index 2.
    ClassFilter* filters = NewBlock<ClassFilter>((device->filterCount + 1) * sizeof(ClassFilter));
    if (!filters)
        return STATUS_INSUFFICIENT_RESOURCES;
    ClassFilter& filter = filters[device->filterCount];
    filter.interfaceClass = *interfaceClass;
    filter.pinCount = pinCount;
    if (pinCount) {
        filter.directions = NewBlock<BOOLEAN>(pinCount * sizeof(BOOLEAN));
        filter.mediums = NewBlock<KSPIN_MEDIUM>(pinCount * sizeof(KSPIN_MEDIUM));
        filter.categories = categories ? NewBlock<GUID>(pinCount * sizeof(GUID)) : nullptr;
        if (!filter.directions || !filter.mediums || (categories && !filter.categories)) {
            FreeBlock(filter.directions);
            FreeBlock(filter.mediums);
            FreeBlock(filter.categories);
            FreeBlock(filters);
            return STATUS_INSUFFICIENT_RESOURCES;
        }
        memcpy(filter.directions, directions, pinCount * sizeof(BOOLEAN));
        memcpy(filter.mediums, mediums, pinCount * sizeof(KSPIN_MEDIUM));
        if (categories)
            memcpy(filter.categories, categories, pinCount * sizeof(GUID));
    }
    // The swap of array and count happens under the lock, which KsClassGetFilter and
    // KsClassGetFilterPin also hold while they copy from the array.
    GlobalLock lock;
    if (device->filterCount)
        memcpy(filters, device->filters, device->filterCount * sizeof(ClassFilter));
    // The old entries were copied with their pointers, so their pin arrays now belong to the new
    // array. Just the outer block may be freed here.
    FreeBlock(device->filters);
    device->filters = filters;
    ++device->filterCount;
    return STATUS_SUCCESS;
}

extern "C" VOID STREAMAPI StreamClassQueryMasterClockSync(HANDLE handle, PHW_TIME_CONTEXT context)
{
    const void* caller = KS_CALLER;
    const char* function = "StreamClassQueryMasterClockSync";
    if (!IrqlAtMost(DISPATCH_LEVEL, KS_STOP_PASSIVE_CALL_AT_RAISED_IRQL, function, caller))
        return;
    // The handle is accepted only if it is a clock of the device that owns the calling stream, so
    // the stream is looked up first.
    KsClassStream* stream = ClassStreamOfObject(context->HwStreamObject);
    KsClassClock* clock = (KsClassClock*)handle;
    if (!stream || !ClassClockLive(stream->device, clock)) {
        Stop(KS_STOP_BAD_HANDLE, function, caller, "%p is no master clock of the stream's device", handle);
        context->Time = context->SystemTime = 0;
        return;
    }
    // An unsupported function leaves both times in the context as they were, unlike a bad handle,
    // which zeroes them.
    if (context->Function != TIME_GET_STREAM_TIME) {
        Stop(KS_STOP_UNSUPPORTED, function, caller, "time function %d", (int)context->Function);
        return;
    }
    // The clock is read once so that both results describe the same instant: at 5000000 with a
    // start of 2000000, Time is 3000000 and SystemTime is 5000000.
    LONGLONG now = ClockNow();
    context->Time = (ULONGLONG)(now - clock->start);
    context->SystemTime = (ULONGLONG)now;
}

// Reports the saved registration, with the entry points reduced to present or absent. Returns 0
// and writes nothing when the driver has not registered with the class.
KSHOST_API int KsClassGetRegistration(KsDriver* loaded, KsClassRegistration* registration)
{
    ClassDriver* driver = ClassDriverOf(DriverObjectOf(loaded));
    if (!driver || !registration)
        return 0;
    const HW_INITIALIZATION_DATA& init = driver->init;
    registration->initializationDataSize = init.HwInitializationDataSize;
    registration->hasInterrupt = init.HwInterrupt != nullptr;
    registration->hasReceive = init.HwReceivePacket != nullptr;
    registration->hasCancel = init.HwCancelPacket != nullptr;
    registration->hasTimeout = init.HwRequestTimeoutHandler != nullptr;
    registration->deviceExtensionSize = init.DeviceExtensionSize;
    registration->perRequestExtensionSize = init.PerRequestExtensionSize;
    registration->perStreamExtensionSize = init.PerStreamExtensionSize;
    registration->filterInstanceExtensionSize = init.FilterInstanceExtensionSize;
    registration->busMasterDma = init.BusMasterDMA;
    registration->dma24BitAddresses = init.Dma24BitAddresses;
    registration->bufferAlignment = init.BufferAlignment;
    registration->turnOffSynchronization = init.TurnOffSynchronization;
    registration->dmaBufferSize = init.DmaBufferSize;
    return 1;
}

KSHOST_API KsClassDevice* KsClassDeviceOf(KsDevice* device)
{
    PDEVICE_OBJECT top = (PDEVICE_OBJECT)KsHostDeviceTop(device);
    // The top object's extension has the class's layout only if its driver registered here, so
    // this is checked before the cast. A stack topped by another driver gives null.
    if (!top || !ClassDriverOf(top->DriverObject))
        return nullptr;
    KsClassDevice* found = ((FdoExtension*)top->DeviceExtension)->device;
    return DeviceLive(found) ? found : nullptr;
}

KSHOST_API void KsClassSetMode(KsClassDevice* device, KsClassMode mode)
{
    if (DeviceLive(device))
        device->mode = mode;
}

KSHOST_API unsigned long KsClassStreamCount(KsClassDevice* device)
{
    const HW_STREAM_HEADER* header = Started(device) ? ClassStreamHeader(device) : nullptr;
    return header ? header->NumberOfStreams : 0;
}

KSHOST_API long KsClassGetStreamInfo(KsClassDevice* device, unsigned long stream, KsClassStreamInfo* info)
{
    const HW_STREAM_INFORMATION* own = Started(device) ? ClassStreamInfo(device, stream) : nullptr;
    if (!own || !info)
        return STATUS_INVALID_PARAMETER;
    memset(info, 0, sizeof(*info));
    info->possibleInstances = own->NumberOfPossibleInstances;
    info->dataFlow = own->DataFlow;
    info->dataAccessible = own->DataAccessible;
    info->formatCount = own->NumberOfFormatArrayEntries;
    info->propertySetCount = own->NumStreamPropArrayEntries;
    info->mediumCount = own->MediumsCount;
    info->bridgeStream = own->BridgeStream;
    // Category and name are optional; without them the zeros from the memset above remain.
    if (own->Category)
        memcpy(info->category, own->Category, sizeof(GUID));
    if (own->Name)
        memcpy(info->name, own->Name, sizeof(GUID));
    return STATUS_SUCCESS;
}

// Returns the size of the format whether or not it was copied, so a caller can ask with a null
// buffer first. For an 88-byte format, a 64-byte buffer receives nothing and the answer is still
// 88. Zero means there is no such format.
KSHOST_API unsigned long KsClassGetStreamFormat(KsClassDevice* device, unsigned long stream, unsigned long index,
                                                void* buffer, unsigned long size)
{
    const HW_STREAM_INFORMATION* own = Started(device) ? ClassStreamInfo(device, stream) : nullptr;
    if (!own || index >= own->NumberOfFormatArrayEntries || !own->StreamFormatsArray)
        return 0;
    const KSDATARANGE* range = own->StreamFormatsArray[index];
    if (buffer && size >= range->FormatSize)
        memcpy(buffer, range, range->FormatSize);
    return range->FormatSize;
}

KSHOST_API unsigned long KsClassDevicePropertySetCount(KsClassDevice* device)
{
    const HW_STREAM_HEADER* header = Started(device) ? ClassStreamHeader(device) : nullptr;
    return header ? header->NumDevPropArrayEntries : 0;
}

KSHOST_API int KsClassDevicePropertySet(KsClassDevice* device, unsigned long index, unsigned char guid[16])
{
    const HW_STREAM_HEADER* header = Started(device) ? ClassStreamHeader(device) : nullptr;
    if (!header || index >= header->NumDevPropArrayEntries)
        return 0;
    memcpy(guid, header->DevicePropertiesArray[index].Set, sizeof(GUID));
    return 1;
}

// A skip of 0 fails the next valid registration, and a negative one switches the injection off.
KSHOST_API void KsClassFailFilterRegistration(long skip, long status)
{
    GlobalLock lock;
    g_filterFailSkip = skip;
    g_filterFailStatus = status;
}

KSHOST_API unsigned long KsClassFilterCount(KsClassDevice* device)
{
    return DeviceLive(device) ? device->filterCount : 0;
}

KSHOST_API int KsClassGetFilter(KsClassDevice* device, unsigned long filter, unsigned char interfaceClass[16],
                                unsigned long* pinCount)
{
    if (!DeviceLive(device) || filter >= device->filterCount)
        return 0;
    GlobalLock lock;
    memcpy(interfaceClass, &device->filters[filter].interfaceClass, sizeof(GUID));
    *pinCount = device->filters[filter].pinCount;
    return 1;
}

KSHOST_API int KsClassGetFilterPin(KsClassDevice* device, unsigned long filter, unsigned long pin, int* output,
                                   void* medium, unsigned char category[16])
{
    if (!DeviceLive(device) || filter >= device->filterCount)
        return 0;
    GlobalLock lock;
    const ClassFilter& at = device->filters[filter];
    // An index out of range returns before the outputs are written. A filter registered without
    // categories yields a zero GUID for its pins.
    if (pin >= at.pinCount)
        return 0;
    *output = at.directions[pin] ? 1 : 0;
    memcpy(medium, &at.mediums[pin], sizeof(KSPIN_MEDIUM));
    if (at.categories)
        memcpy(category, &at.categories[pin], sizeof(GUID));
    else
        memset(category, 0, sizeof(GUID));
    return 1;
}

KSHOST_API long KsClassOpenStream(KsClassDevice* device, unsigned long number, const void* format,
                                  unsigned long objectSize, KsClassStream** opened)
{
    *opened = nullptr;
    if (!Started(device))
        return STATUS_INVALID_DEVICE_STATE;
    const HW_STREAM_INFORMATION* info = ClassStreamInfo(device, number);
    const KSDATAFORMAT* given = (const KSDATAFORMAT*)format;
    // FormatSize counts the whole format, header included, and decides how much is copied below.
    if (!info || !given || given->FormatSize < sizeof(KSDATAFORMAT))
        return STATUS_INVALID_PARAMETER;
    {
        // The instance is reserved in the same hold of the lock as the check, so two concurrent
        // opens cannot both take the last one. With one possible instance, a second open fails
        // until the first stream closes.
        GlobalLock lock;
        if (device->openCount[number] >= info->NumberOfPossibleInstances)
            return STATUS_TOO_MANY_OPENED_FILES;
        ++device->openCount[number];
    }
    KsClassStream* stream = NewBlock<KsClassStream>();
    ULONG extensionSize = device->driver->init.PerStreamExtensionSize;
    if (stream) {
        stream->format = NewBlock<KSDATAFORMAT>(given->FormatSize);
        stream->extension = extensionSize ? NewBlock<UCHAR>(extensionSize) : nullptr;
    }
    if (!stream || !stream->format || (extensionSize && !stream->extension)) {
        if (stream)
            FreeStream(stream);
        // The stream was not linked yet, so UnlinkStream does not apply and the reserved instance
        // is given back by hand.
        GlobalLock lock;
        --device->openCount[number];
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    stream->magic = kStreamMagic;
    stream->device = device;
    stream->number = number;
    memcpy(stream->format, given, given->FormatSize);
    // A caller can pass another structure size for the minidriver to see; 0 stands for the real
    // one. The memory behind the object is the same either way.
    stream->object.SizeOfThisPacket = objectSize ? objectSize : sizeof(HW_STREAM_OBJECT);
    stream->object.StreamNumber = number;
    stream->object.HwStreamExtension = stream->extension;
    stream->object.HwDeviceExtension = device->hwExtension;
    {
        // Linked before the request is sent, so the minidriver can already use calls that look the
        // stream up by its object while it handles the open.
        GlobalLock lock;
        stream->next = device->streams;
        device->streams = stream;
    }
    OpenContext context = {stream};
    NTSTATUS status = ClassOwnRequest(device, nullptr, SRB_OPEN_STREAM, FillStreamObject, &context);
    // Data and control requests go through these two routines, so an open without both is refused.
    // The minidriver regards the stream as open, so it gets a regular close.
    if (NT_SUCCESS(status) && (!stream->object.ReceiveDataPacket || !stream->object.ReceiveControlPacket)) {
        Stop(KS_STOP_BAD_SRB, "SRB_OPEN_STREAM", (const void*)device->driver->init.HwReceivePacket,
             "stream %lu opened without its receive routines", number);
        KsClassCloseStream(stream);
        return STATUS_UNSUCCESSFUL;
    }
    // The minidriver did not open the stream and gets no SRB_CLOSE_STREAM. Requests naming the
    // stream are dropped before it is freed.
    if (!NT_SUCCESS(status)) {
        ClassForgetStreamRequests(stream, "its open failed");
        UnlinkStream(stream);
        FreeStream(stream);
        return status;
    }
    *opened = stream;
    return STATUS_SUCCESS;
}

// A stream that is not live, such as one already closed, is refused. Otherwise the stream is gone
// on return even when the minidriver fails the close; its status is just passed back.
KSHOST_API long KsClassCloseStream(KsClassStream* stream)
{
    if (!ClassStreamLive(stream))
        return STATUS_INVALID_PARAMETER;
    KsClassDevice* device = stream->device;
    // Outstanding requests are cancelled before the close is sent, and those still left afterwards
    // are dropped before the stream's memory is freed.
    ClassCancelStreamRequests(stream);
    OpenContext context = {stream};
    NTSTATUS status = ClassOwnRequest(device, nullptr, SRB_CLOSE_STREAM, FillStreamObject, &context);
    ClassForgetStreamRequests(stream, "its stream closed");
    UnlinkStream(stream);
    FreeStream(stream);
    return status;
}

KSHOST_API unsigned long KsClassStreamNumber(KsClassStream* stream)
{
    return ClassStreamLive(stream) ? stream->object.StreamNumber : (unsigned long)-1;
}

KSHOST_API void KsClassGetStreamOptions(KsClassStream* stream, KsClassStreamOptions* options)
{
    memset(options, 0, sizeof(*options));
    if (!ClassStreamLive(stream))
        return;
    // These values are the minidriver's, taken from the object it was given at the open. For a
    // stream that is not live the caller gets all zeros.
    options->dma = stream->object.Dma;
    options->pio = stream->object.Pio;
    options->mediaSpecificSize = stream->object.StreamHeaderMediaSpecific;
    options->allocator = stream->object.Allocator;
}

// start is the clock reading at which the stream time is zero. The pointer returned is the handle
// StreamClassQueryMasterClockSync accepts, and the device frees the clock on removal.
KSHOST_API KsClassClock* KsClassCreateClock(KsClassDevice* device, long long start)
{
    if (!DeviceLive(device))
        return nullptr;
    KsClassClock* clock = NewBlock<KsClassClock>();
    if (!clock)
        return nullptr;
    clock->magic = kClockMagic;
    clock->device = device;
    clock->start = start;
    GlobalLock lock;
    clock->next = device->clocks;
    device->clocks = clock;
    return clock;
}

// Moves the zero point of the stream time: a start raised by 100 makes later answers 100 smaller.
KSHOST_API void KsClassSetClockStart(KsClassClock* clock, long long start)
{
    if (clock && ClassClockLive(clock->device, clock))
        clock->start = start;
}
