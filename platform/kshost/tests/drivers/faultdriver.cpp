// The faulty test driver: every request commits one misuse of the kernel interface that the host's verifier
// must stop, with the kernel function and this driver's address that called it.
#include "frame.h"
#include "testproto.h"

namespace {

// A pool tag is read lowest byte first: 0x46, 0x61, 0x6C, 0x74 are the four characters in memory
// order.
const ULONG kFaultTag = 0x746C7546; // "Falt"
const ULONG kLeakTag = 0x6B61654C;  // "Leak"

KSPIN_LOCK g_lock;
KDPC g_dpc;
// Holds the KSFAULT_LEAK block beyond its request; nothing in this driver frees it.
PVOID g_leaked;

// Takes the lock without a matching release, so the routine returns with one spin lock more than
// it was entered with.
VOID NTAPI DpcKeepingLock(PKDPC, PVOID, PVOID, PVOID)
{
    KeAcquireSpinLockAtDpcLevel(&g_lock);
}

NTSTATUS Commit(ULONG fault)
{
    switch (fault) {
    case KSFAULT_WAIT_AT_DISPATCH: {
        // Nothing signals this event and the wait has no timeout, so the call has to block, which
        // is forbidden at DISPATCH_LEVEL.
        KEVENT never;
        KeInitializeEvent(&never, NotificationEvent, FALSE);
        KIRQL old;
        KeRaiseIrql(DISPATCH_LEVEL, &old);
        KeWaitForSingleObject(&never, Executive, KernelMode, FALSE, nullptr);
        KeLowerIrql(old);
        return STATUS_SUCCESS;
    }
    case KSFAULT_FILE_AT_DISPATCH: {
        UNICODE_STRING path;
        RtlInitUnicodeString(&path, L"\\DosDevices\\C:\\windows\\win.ini");
        OBJECT_ATTRIBUTES attributes;
        InitializeObjectAttributes(&attributes, &path, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, nullptr, nullptr);
        IO_STATUS_BLOCK io;
        HANDLE file = nullptr;
        KIRQL old;
        // ZwCreateFile may be called only at PASSIVE_LEVEL, so raising first is the fault. The
        // handle is closed after lowering, because ZwClose has the same limit.
        KeRaiseIrql(DISPATCH_LEVEL, &old);
        NTSTATUS status = ZwCreateFile(&file, GENERIC_READ, &attributes, &io, nullptr, 0, FILE_SHARE_READ, FILE_OPEN,
                                       FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
        KeLowerIrql(old);
        if (NT_SUCCESS(status))
            ZwClose(file);
        return STATUS_SUCCESS;
    }
    case KSFAULT_LOCK_RELEASED_TWICE: {
        KIRQL old;
        // The lock cases start from a fresh g_lock, since KSFAULT_LOCK_HELD_IN_DPC can leave it
        // taken.
        KeInitializeSpinLock(&g_lock);
        KeAcquireSpinLock(&g_lock, &old);
        KeReleaseSpinLock(&g_lock, old);
        // The first release gave the lock up and restored the IRQL, so this one releases a lock
        // nobody holds.
        KeReleaseSpinLock(&g_lock, old);
        return STATUS_SUCCESS;
    }
    case KSFAULT_LOCK_WRONG_IRQL:
        KeInitializeSpinLock(&g_lock);
        // This variant does not raise the IRQL itself and expects the caller to be at
        // DISPATCH_LEVEL already.
        KeAcquireSpinLockAtDpcLevel(&g_lock);
        KeReleaseSpinLockFromDpcLevel(&g_lock);
        return STATUS_SUCCESS;
    case KSFAULT_IRQL_NOT_RESTORED: {
        KIRQL old;
        KeRaiseIrql(DISPATCH_LEVEL, &old);
        return STATUS_SUCCESS; // the frame completes the request and returns, still at DISPATCH_LEVEL
    }
    case KSFAULT_LOCK_HELD_IN_DPC:
        KeInitializeSpinLock(&g_lock);
        KeInitializeDpc(&g_dpc, DpcKeepingLock, nullptr);
        KeInsertQueueDpc(&g_dpc, nullptr, nullptr);
        return STATUS_SUCCESS;
    case KSFAULT_DOUBLE_FREE: {
        PVOID block = ExAllocatePoolWithTag(NonPagedPool, 32, kFaultTag);
        ExFreePoolWithTag(block, kFaultTag);
        ExFreePoolWithTag(block, kFaultTag);
        return STATUS_SUCCESS;
    }
    case KSFAULT_LEAK:
        g_leaked = ExAllocatePoolWithTag(NonPagedPool, 100, kLeakTag);
        return g_leaked ? STATUS_SUCCESS : STATUS_INSUFFICIENT_RESOURCES;
    case KSFAULT_MUTEX_NOT_OWNER: {
        // A mutex initialised this way belongs to no thread, so releasing it without a wait is the
        // fault.
        KMUTEX mutex;
        KeInitializeMutex(&mutex, 0);
        KeReleaseMutex(&mutex, FALSE);
        return STATUS_SUCCESS;
    }
    case KSFAULT_WRONG_TAG: {
        // The mismatched free comes first, so the matching one after it relies on the block still
        // being allocated.
        PVOID block = ExAllocatePoolWithTag(NonPagedPool, 32, kFaultTag);
        ExFreePoolWithTag(block, kLeakTag);
        ExFreePoolWithTag(block, kFaultTag);
        return STATUS_SUCCESS;
    }
    default:
        return STATUS_INVALID_DEVICE_REQUEST;
    }
}

} // namespace

NTSTATUS TestDeviceControl(TestDevice*, ULONG code, PVOID buffer, ULONG inputLength, ULONG, ULONG* written)
{
    *written = 0;
    // The fault number is a single ULONG at the start of the buffer, so its length is checked
    // before Commit is given the value.
    if (code != KSTEST_IOCTL(2) || inputLength < sizeof(ULONG))
        return STATUS_INVALID_PARAMETER;
    return Commit(*(const ULONG*)buffer);
}

void TestUnload()
{
    // Deliberately nothing: a leaked block stays for the host to find.
}
