// Device objects, device stacks and IRPs: allocation, passing down, completion with the completion routines
// of every stack location, and the I/O manager's final completion of the IRPs it built.
#include "kface.h"

#include <string.h>

using namespace kshost;

namespace {

// Pool tags, written so that the lowest byte is the first letter: 0x49 is 'I'. A block is freed
// with the tag it was allocated with.
const ULONG kIrpTag = 0x20707249;    // "Irp "
const ULONG kDeviceTag = 0x69766544; // "Devi"
const ULONG kBufferTag = 0x20737953; // "Sys " (system buffers of buffered requests)

// The stack locations lie directly behind the IRP and are used from the last to the first.
// CurrentLocation counts from 1 and starts one past the end: with stackSize 2 it is 3, and the
// pointer stands behind the second location until IofCallDriver steps both down.
void InitIrp(PIRP irp, USHORT size, CCHAR stackSize)
{
    memset(irp, 0, size);
    irp->Type = IO_TYPE_IRP;
    irp->Size = size;
    irp->StackCount = stackSize;
    irp->CurrentLocation = stackSize + 1;
    irp->Tail.Overlay.CurrentStackLocation = (PIO_STACK_LOCATION)(irp + 1) + stackSize;
    InitializeListHead(&irp->ThreadListEntry);
}

PIRP AllocateIrp(CCHAR stackSize, const void* caller)
{
    USHORT size = (USHORT)(sizeof(IRP) + stackSize * sizeof(IO_STACK_LOCATION));
    PIRP irp = (PIRP)PoolAllocate(size, kIrpTag, caller);
    if (irp)
        InitIrp(irp, size, stackSize);
    return irp;
}

// FinishIrp and IoFreeIrp set Type to 0, which is how a stale IRP is noticed here. CurrentLocation
// may be StackCount + 1, the value both of an IRP not sent yet and of one whose locations are all
// completed.
bool IsIrp(PIRP irp, const char* function, const void* caller)
{
    if (irp && irp->Type == IO_TYPE_IRP && irp->CurrentLocation >= 0 && irp->CurrentLocation <= irp->StackCount + 1)
        return true;
    Stop(KS_STOP_BAD_IRP, function, caller, "%p is not a live IRP (freed or completed already?)", irp);
    return false;
}

// What the I/O manager does once no completion routine has kept the IRP: results to the sender, the
// system buffer back and freed, the event set, and IRPs it built itself freed.
void FinishIrp(PIRP irp)
{
    // Must come before the event is set: CallAndWait reads this status block as soon as its wait
    // ends.
    if (irp->UserIosb)
        *irp->UserIosb = irp->IoStatus;
    // Only a successful buffered request with an output buffer copies data back, and Information
    // is the number of bytes. The copy has to precede the freeing of the system buffer below.
    if ((irp->Flags & IRP_BUFFERED_IO) && (irp->Flags & IRP_INPUT_OPERATION) && irp->UserBuffer &&
        irp->AssociatedIrp.SystemBuffer && NT_SUCCESS(irp->IoStatus.Status)) {
        memcpy(irp->UserBuffer, irp->AssociatedIrp.SystemBuffer, irp->IoStatus.Information);
    }
    if ((irp->Flags & IRP_DEALLOCATE_BUFFER) && irp->AssociatedIrp.SystemBuffer)
        PoolFree(irp->AssociatedIrp.SystemBuffer, kBufferTag, true, "IofCompleteRequest", nullptr);
    // Read now, because the IRP may be freed before the event is set.
    PKEVENT event = irp->UserEvent;
    // In this file only IoBuildDeviceIoControlRequest sets Thread. An IRP from IoAllocateIrp has
    // it zeroed, so it is not freed here and stays with the driver that allocated it.
    bool built = irp->Tail.Overlay.Thread != nullptr; // the IRPs the I/O manager built for a thread
    if (built) {
        irp->Type = 0; // completing it again is then seen
        PoolFree(irp, kIrpTag, true, "IofCompleteRequest", nullptr);
    }
    // Last step: the woken sender may at once reuse or discard the event, the status block and its
    // buffers.
    if (event)
        KeSetEvent(event, IO_NO_INCREMENT, FALSE);
}

} // namespace

namespace kshost {

// Follows AttachedDevice upwards to the device with nothing above it; a null device gives null.
PDEVICE_OBJECT StackTop(PDEVICE_OBJECT device)
{
    while (device && device->AttachedDevice)
        device = device->AttachedDevice;
    return device;
}

// The event and status block must be the ones the IRP was built with, since FinishIrp fills and
// signals those. The IRP itself is not read after the call because completion may have freed it.
NTSTATUS CallAndWait(PDEVICE_OBJECT device, PIRP irp, PKEVENT event, PIO_STATUS_BLOCK status)
{
    NTSTATUS result = IoCallDriver(device, irp);
    // For any other result the request's status is the return value itself, and no wait is needed.
    if (result == STATUS_PENDING) {
        KeWaitForSingleObject(event, Executive, KernelMode, FALSE, nullptr);
        result = status->Status;
    }
    return result;
}

} // namespace kshost

extern "C" NTSTATUS NTAPI IoCreateDevice(PDRIVER_OBJECT driver, ULONG extensionSize, PUNICODE_STRING, DEVICE_TYPE type,
                                         ULONG characteristics, BOOLEAN exclusive, PDEVICE_OBJECT* device)
{
    const void* caller = KS_CALLER;
    if (!IrqlAtMost(PASSIVE_LEVEL, KS_STOP_PASSIVE_CALL_AT_RAISED_IRQL, "IoCreateDevice", caller))
        return STATUS_INVALID_DEVICE_REQUEST;
    // One block holds the device object, the DEVOBJ_EXTENSION and the driver's own extension,
    // whose size is rounded up to a multiple of 8: 10 becomes 16, while 16 stays 16.
    size_t size = sizeof(DEVICE_OBJECT) + sizeof(DEVOBJ_EXTENSION) + ((extensionSize + 7) & ~7u);
    PDEVICE_OBJECT object = (PDEVICE_OBJECT)PoolAllocate(size, kDeviceTag, caller);
    if (!object)
        return STATUS_INSUFFICIENT_RESOURCES;
    memset(object, 0, size);
    object->Type = IO_TYPE_DEVICE;
    // Size counts the device object and the driver's extension as requested, without the
    // DEVOBJ_EXTENSION or the rounding.
    object->Size = (USHORT)(sizeof(DEVICE_OBJECT) + extensionSize);
    object->ReferenceCount = 0;
    object->DriverObject = driver;
    object->DeviceType = type;
    object->Characteristics = characteristics;
    object->Flags = DO_DEVICE_INITIALIZING | (exclusive ? DO_EXCLUSIVE : 0);
    // A device on its own needs one stack location; IoAttachDeviceToDeviceStack raises this.
    object->StackSize = 1;
    object->AlignmentRequirement = FILE_BYTE_ALIGNMENT;
    PDEVOBJ_EXTENSION objectExtension = (PDEVOBJ_EXTENSION)(object + 1);
    objectExtension->Type = IO_TYPE_DEVICE_OBJECT_EXTENSION;
    objectExtension->Size = sizeof(DEVOBJ_EXTENSION);
    objectExtension->DeviceObject = object;
    object->DeviceObjectExtension = objectExtension;
    // The driver's extension starts right behind the DEVOBJ_EXTENSION. A driver that asked for no
    // bytes gets null.
    object->DeviceExtension = extensionSize ? (PVOID)(objectExtension + 1) : nullptr;
    // Created signalled, so the first wait on the lock succeeds at once.
    KeInitializeEvent(&object->DeviceLock, SynchronizationEvent, TRUE);
    // New devices go to the front of the driver's list, so the list runs from newest to oldest.
    object->NextDevice = driver->DeviceObject;
    driver->DeviceObject = object;
    *device = object;
    return STATUS_SUCCESS;
}

extern "C" VOID NTAPI IoDeleteDevice(PDEVICE_OBJECT device)
{
    const void* caller = KS_CALLER;
    if (!device || device->Type != IO_TYPE_DEVICE) {
        Stop(KS_STOP_BAD_FREE, "IoDeleteDevice", caller, "%p is not a device object", device);
        return;
    }
    // The walk holds the address of the link rather than the device, so the first entry of the
    // list is unlinked in the same way as a later one. This must happen before the block is freed,
    // as the link to the next device is stored in it.
    for (PDEVICE_OBJECT* link = &device->DriverObject->DeviceObject; *link; link = &(*link)->NextDevice) {
        if (*link == device) {
            *link = device->NextDevice;
            break;
        }
    }
    // Cleared so that the type checks no longer take this memory for a device object.
    device->Type = 0;
    PoolFree(device, kDeviceTag, true, "IoDeleteDevice", caller);
}

// Attaches to the top of the stack even when target lies lower down. The returned device is the
// one directly below source, to which source passes its IRPs.
extern "C" PDEVICE_OBJECT NTAPI IoAttachDeviceToDeviceStack(PDEVICE_OBJECT source, PDEVICE_OBJECT target)
{
    PDEVICE_OBJECT top = StackTop(target);
    if (!top)
        return nullptr;
    top->AttachedDevice = source;
    // One location more than the device below: above a top with StackSize 2, source gets 3, and an
    // IRP built for source has a location for each driver on the way down.
    source->StackSize = top->StackSize + 1;
    // The stricter requirement wins, so a buffer that suits the new top also suits the device
    // below.
    if (source->AlignmentRequirement < top->AlignmentRequirement)
        source->AlignmentRequirement = top->AlignmentRequirement;
    return top;
}

// Here target is the lower device, the one IoAttachDeviceToDeviceStack returned, not the device
// being taken off.
extern "C" VOID NTAPI IoDetachDevice(PDEVICE_OBJECT target)
{
    if (target->AttachedDevice) {
        target->AttachedDevice = nullptr;
    }
}

// The count raised here is given back with ObfDereferenceObject.
extern "C" PDEVICE_OBJECT NTAPI IoGetAttachedDeviceReference(PDEVICE_OBJECT device)
{
    PDEVICE_OBJECT top = StackTop(device);
    InterlockedIncrement(&top->ReferenceCount);
    return top;
}

// Only device objects are counted. Null or an object of another type gets the constant 1 and is
// not changed.
extern "C" LONG_PTR FASTCALL ObfReferenceObject(PVOID object)
{
    PDEVICE_OBJECT device = (PDEVICE_OBJECT)object;
    return device && device->Type == IO_TYPE_DEVICE ? InterlockedIncrement(&device->ReferenceCount) : 1;
}

extern "C" LONG_PTR FASTCALL ObfDereferenceObject(PVOID object)
{
    PDEVICE_OBJECT device = (PDEVICE_OBJECT)object;
    if (!device || device->Type != IO_TYPE_DEVICE)
        return 0;
    // Checked before the decrement, so the count does not go below zero on this path. Reaching
    // zero frees nothing; IoDeleteDevice does that.
    if (device->ReferenceCount <= 0) {
        Stop(KS_STOP_BAD_FREE, "ObfDereferenceObject", KS_CALLER, "device object %p dereferenced more often than referenced",
             device);
        return 0;
    }
    return InterlockedDecrement(&device->ReferenceCount);
}

extern "C" PIRP NTAPI IoAllocateIrp(CCHAR stackSize, BOOLEAN)
{
    return AllocateIrp(stackSize, KS_CALLER);
}

extern "C" VOID NTAPI IoInitializeIrp(PIRP irp, USHORT size, CCHAR stackSize)
{
    InitIrp(irp, size, stackSize);
}

extern "C" VOID NTAPI IoFreeIrp(PIRP irp)
{
    const void* caller = KS_CALLER;
    // Marked before the block goes back to the pool, while its memory still belongs to the caller.
    if (irp && irp->Type == IO_TYPE_IRP)
        irp->Type = 0;
    PoolFree(irp, kIrpTag, true, "IoFreeIrp", caller);
}

// The sender fills in the next stack location; this call makes it the current one and picks the
// dispatch routine by its MajorFunction. The IRP is not touched after the dispatch, which may have
// completed and freed it.
extern "C" NTSTATUS FASTCALL IofCallDriver(PDEVICE_OBJECT device, PIRP irp)
{
    const void* caller = KS_CALLER;
    if (!IsIrp(irp, "IofCallDriver", caller))
        return STATUS_INVALID_PARAMETER;
    if (!IrqlAtMost(DISPATCH_LEVEL, KS_STOP_PASSIVE_CALL_AT_RAISED_IRQL, "IofCallDriver", caller))
        return STATUS_INVALID_DEVICE_REQUEST;
    // Location 1 is the last one. An IRP with two locations goes 3, 2, 1 in two calls, and a third
    // call is refused here.
    if (irp->CurrentLocation <= 1) {
        Stop(KS_STOP_BAD_IRP, "IofCallDriver", caller, "IRP %p has no stack location left for device %p", irp, device);
        return STATUS_INVALID_PARAMETER;
    }
    // Number and pointer must move together: the completion loop tests one and follows the other.
    --irp->CurrentLocation;
    PIO_STACK_LOCATION stack = --irp->Tail.Overlay.CurrentStackLocation;
    stack->DeviceObject = device;
    PDRIVER_DISPATCH dispatch = device->DriverObject->MajorFunction[stack->MajorFunction];
    RoutineGuard guard("dispatch routine", (const void*)dispatch);
    NTSTATUS status = dispatch(device, irp);
    guard.Check();
    return status;
}

extern "C" VOID FASTCALL IofCompleteRequest(PIRP irp, CCHAR)
{
    const void* caller = KS_CALLER;
    if (!IsIrp(irp, "IofCompleteRequest", caller))
        return;
    // Past the last location, either each location has been completed or the IRP was never sent.
    if (irp->CurrentLocation > irp->StackCount) {
        Stop(KS_STOP_BAD_IRP, "IofCompleteRequest", caller, "IRP %p is completed already", irp);
        return;
    }
    if (irp->IoStatus.Status == STATUS_PENDING) {
        Stop(KS_STOP_BAD_IRP, "IofCompleteRequest", caller, "IRP %p completed with STATUS_PENDING", irp);
        return;
    }
    // Each location from the current one upwards: its completion routine (set by the driver above it) runs
    // with the device object of that driver's own location.
    for (PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp); irp->CurrentLocation <= irp->StackCount;
         ++stack) {
        // Steps up before the routine runs, so the routine sees its own driver's location as the
        // current one. An IRP with two locations completed at 1 runs the routine stored in
        // location 1 with CurrentLocation 2, then the one in location 2 with CurrentLocation 3.
        ++irp->CurrentLocation;
        ++irp->Tail.Overlay.CurrentStackLocation;
        // Taken from the location being left, so the routine can tell whether the driver below
        // marked the IRP pending.
        irp->PendingReturned = (stack->Control & SL_PENDING_RETURNED) != 0;
        // Read afresh for each location, because a completion routine may change the status and so
        // decide which later routines run.
        NTSTATUS status = irp->IoStatus.Status;
        bool invoke = stack->CompletionRoutine &&
                      ((NT_SUCCESS(status) && (stack->Control & SL_INVOKE_ON_SUCCESS)) ||
                       (!NT_SUCCESS(status) && (stack->Control & SL_INVOKE_ON_ERROR)) ||
                       (irp->Cancel && (stack->Control & SL_INVOKE_ON_CANCEL)));
        // Routine and context are saved first, as the location is cleared before the call.
        PIO_COMPLETION_ROUTINE routine = stack->CompletionRoutine;
        PVOID context = stack->Context;
        memset(stack, 0, sizeof(*stack));
        if (invoke) {
            // The routine stored in the topmost location belongs to the IRP's sender, which has no
            // location of its own, so it gets a null device.
            PDEVICE_OBJECT device =
                irp->CurrentLocation <= irp->StackCount ? IoGetCurrentIrpStackLocation(irp)->DeviceObject : nullptr;
            RoutineGuard guard("completion routine", (const void*)routine);
            NTSTATUS result = routine(device, irp, context);
            guard.Check();
            // Nothing may touch the IRP after this result; the routine may even have freed it.
            // FinishIrp is skipped, and a later IofCompleteRequest goes on from the location
            // reached.
            if (result == STATUS_MORE_PROCESSING_REQUIRED)
                return; // the routine owns the IRP again
        } else if (irp->PendingReturned && irp->CurrentLocation <= irp->StackCount) {
            // With no routine to do it, the pending mark is carried to the location above. A
            // routine that does run has to pass it on itself.
            IoMarkIrpPending(irp);
        }
    }
    FinishIrp(irp);
}

// The finished IRP is freed by FinishIrp on completion, so the sender must not free it after
// sending it. Event and status block must stay valid until then.
extern "C" PIRP NTAPI IoBuildDeviceIoControlRequest(ULONG code, PDEVICE_OBJECT device, PVOID input, ULONG inputLength,
                                                    PVOID output, ULONG outputLength, BOOLEAN internal,
                                                    PKEVENT event, PIO_STATUS_BLOCK status)
{
    const void* caller = KS_CALLER;
    PIRP irp = AllocateIrp(device->StackSize, caller);
    if (!irp)
        return nullptr;
    // The location that the first IofCallDriver will make current.
    PIO_STACK_LOCATION stack = IoGetNextIrpStackLocation(irp);
    stack->MajorFunction = internal ? IRP_MJ_INTERNAL_DEVICE_CONTROL : IRP_MJ_DEVICE_CONTROL;
    stack->Parameters.DeviceIoControl.IoControlCode = code;
    stack->Parameters.DeviceIoControl.InputBufferLength = inputLength;
    stack->Parameters.DeviceIoControl.OutputBufferLength = outputLength;
    // The two lowest bits of a control code give the transfer method: a code ending in binary 00
    // is buffered.
    switch (code & 3) {
    case METHOD_BUFFERED: {
        // One buffer serves both directions, so it takes the larger length. With 8 bytes in and 32
        // out it has 32 bytes, the first 8 copied from the input and the other 24 zero.
        ULONG size = inputLength > outputLength ? inputLength : outputLength;
        if (size) {
            PVOID buffer = PoolAllocate(size, kBufferTag, caller);
            if (!buffer) {
                // The IRP has not been sent, so no completion will free it.
                IoFreeIrp(irp);
                return nullptr;
            }
            memset(buffer, 0, size);
            if (input && inputLength)
                memcpy(buffer, input, inputLength);
            irp->AssociatedIrp.SystemBuffer = buffer;
            // These flags steer FinishIrp: free the system buffer, and copy it back only if there
            // is an output buffer. With both lengths zero they stay clear, as there is no buffer.
            irp->Flags = IRP_BUFFERED_IO | IRP_DEALLOCATE_BUFFER | (output ? IRP_INPUT_OPERATION : 0);
        }
        irp->UserBuffer = output;
        break;
    }
    default: // direct and neither: the buffers as they are
        irp->AssociatedIrp.SystemBuffer = input;
        stack->Parameters.DeviceIoControl.Type3InputBuffer = input;
        irp->UserBuffer = output;
        break;
    }
    irp->UserEvent = event;
    irp->UserIosb = status;
    // Marks the IRP as built here, which makes FinishIrp free it.
    irp->Tail.Overlay.Thread = (PETHREAD)CurrentThreadObject();
    // Stands as the result if the IRP is completed without a status being set.
    irp->IoStatus.Status = STATUS_NOT_SUPPORTED;
    return irp;
}
