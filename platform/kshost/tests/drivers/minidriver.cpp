// The test minidriver: the capture driver's kernel utilities driven one operation per request, so that their
// behaviour under the host can be checked from a test program.
#include "frame.h"
#include "testproto.h"

#include "kernel/dmamemory.h"
#include "kernel/kfile.h"
#include "kernel/pciregisters.h"
#include "kernel/regkey.h"
#include "kernel/unicodestring.h"

#include <string.h>

namespace {

// Slots for each kind of kept object; with eight taken, Keep refuses the ninth.
const int kKept = 8;

// What the requests keep between them (released by KSTEST_RELEASE and at unload).
struct Kept {
    CPhysicalDmaMemory* dma[kKept];
    UCHAR* wrapped[kKept];
    CContigMemory* common[kKept];
    UCHAR* blocks[kKept];
    // Obtained by the first KSTEST_DMA_COMMON request and shared by later ones until ReleaseKept
    // puts it back.
    PDMA_ADAPTER adapter;
};
Kept g_kept;

// One queued DPC with what it noted when it ran: its place in the running order, counted from 1,
// and the IRQL.
struct DpcRun {
    KDPC dpc;
    LONG order;
    UCHAR irql;
};

const int kMaxDpcs = 8;
DpcRun g_dpcs[kMaxDpcs];
LONG g_dpcCount, g_dpcWanted;
KEVENT g_dpcsDone;

// Shared by Run, TestIsr and InterruptDpc. Run clears it for each request, so it must not be reset
// while an interrupt is connected.
struct InterruptState {
    PKINTERRUPT interrupt;
    PULONG registers; // +0 status (read), +4 acknowledge (write)
    KDPC dpc;
    KEVENT done;
    // isrs counts interrupts claimed and dpcs counts DPC runs. The second can be smaller, because
    // one run may serve several interrupts.
    LONG isrs, dpcs, wanted;
    UCHAR isrIrql, dpcIrql;
};
InterruptState g_interrupt;

// False when every slot is taken: the caller then deletes the object itself.
template <typename T> bool Keep(T** slots, T* object)
{
    for (int i = 0; i < kKept; ++i) {
        if (!slots[i]) {
            slots[i] = object;
            return true;
        }
    }
    return false;
}

// The adapter is put back last, after the common buffers initialised with it are deleted. Clearing
// the slots lets a second call, such as the one at unload after KSTEST_RELEASE, find nothing to
// free.
void ReleaseKept()
{
    for (int i = 0; i < kKept; ++i) {
        delete g_kept.dma[i];
        delete[] g_kept.wrapped[i];
        delete g_kept.common[i];
        delete[] g_kept.blocks[i];
    }
    memset(&g_kept.dma, 0, sizeof(g_kept.dma));
    memset(&g_kept.wrapped, 0, sizeof(g_kept.wrapped));
    memset(&g_kept.common, 0, sizeof(g_kept.common));
    memset(&g_kept.blocks, 0, sizeof(g_kept.blocks));
    if (g_kept.adapter) {
        g_kept.adapter->DmaOperations->PutDmaAdapter(g_kept.adapter);
        g_kept.adapter = nullptr;
    }
}

void Text(KsTestResult* result, const CUnicodeString& text)
{
    // 64 is the capacity of both result arrays in characters.
    text.RetString(result->wide, result->narrow, 64);
}

// Fills value[0] with the physical start, value[1] with the virtual address, value[2] with the
// pages touched, and value[4] onwards with up to eight page frame numbers. The page count includes
// the offset in the first page: 5000 bytes at offset 100 end at 5100 and touch two pages. Without
// an MDL the count is 0 and the page array is not read.
void DescribeDma(KsTestResult* result, const CPhysicalDmaMemory& memory)
{
    result->value[0] = memory.PhysicalStart();
    result->value[1] = (ULONG)(ULONG_PTR)memory.VirtualAddress();
    ULONG pages = memory.Mdl() ? ADDRESS_AND_SIZE_TO_SPAN_PAGES(memory.VirtualAddress(), memory.Size()) : 0;
    result->value[2] = pages;
    for (ULONG i = 0; i < pages && i < 8; ++i)
        result->value[4 + i] = (ULONG)memory.PageArray()[i];
}

VOID NTAPI OrderDpc(PKDPC, PVOID context, PVOID, PVOID)
{
    DpcRun* run = (DpcRun*)context;
    run->irql = KeGetCurrentIrql();
    run->order = InterlockedIncrement(&g_dpcCount);
    // The last expected DPC wakes Run. Its IRQL and order are stored before the event is set,
    // because Run reads them as soon as the wait ends.
    if (run->order >= g_dpcWanted)
        KeSetEvent(&g_dpcsDone, IO_NO_INCREMENT, FALSE);
}

BOOLEAN NTAPI TestIsr(PKINTERRUPT, PVOID)
{
    ULONG status = READ_REGISTER_ULONG(g_interrupt.registers);
    if (!status)
        return FALSE; // not this device's
    // The line is level-sensitive, so the device has to drop it before this routine returns, or
    // the same interrupt would be delivered again.
    WRITE_REGISTER_ULONG(g_interrupt.registers + 1, status);
    g_interrupt.isrIrql = KeGetCurrentIrql();
    InterlockedIncrement(&g_interrupt.isrs);
    // A DPC object can be in the queue only once. An interrupt arriving before the DPC has run
    // adds to isrs but not to the queue.
    KeInsertQueueDpc(&g_interrupt.dpc, nullptr, nullptr);
    return TRUE;
}

VOID NTAPI InterruptDpc(PKDPC, PVOID, PVOID, PVOID)
{
    g_interrupt.dpcIrql = KeGetCurrentIrql();
    InterlockedIncrement(&g_interrupt.dpcs);
    // Compares interrupts, not DPC runs: three interrupts served by two runs would never bring
    // dpcs up to a wanted count of 3.
    if (g_interrupt.isrs >= g_interrupt.wanted)
        KeSetEvent(&g_interrupt.done, IO_NO_INCREMENT, FALSE);
}

// Serves one request and keeps two kinds of status apart. The return value says whether the
// request itself could be carried out; result->status and status2 carry the answers of the
// operations under test. An expected failure therefore usually goes into the result with
// STATUS_SUCCESS returned, because the frame hands back no output bytes for a failed request.
NTSTATUS Run(TestDevice* device, const KsTestRequest* request, KsTestResult* result)
{
    const ULONG* arg = request->arg;
    switch (request->testCase) {
    case KSTEST_STRING_NEW: {
        CUnicodeString text(request->text, arg[0]);
        result->value[0] = text.Length;
        result->value[1] = text.MaximumLength;
        // Length counts bytes, so a Length of 20 puts the terminator at index 10. A null Buffer
        // yields 0.
        result->value[2] = text.Buffer && !text.Buffer[text.Length / sizeof(WCHAR)];
        Text(result, text);
        return STATUS_SUCCESS;
    }
    case KSTEST_STRING_SIZETO: {
        CUnicodeString text(L"abc");
        result->value[0] = text.SizeTo(arg[0], arg[1] != 0);
        result->value[1] = text.Length;
        result->value[2] = text.MaximumLength;
        Text(result, text);
        // Asks for less room than the string already has; the two values recorded next show what
        // that did to capacity and content.
        text.SizeTo(2, arg[1] != 0);
        result->value[3] = text.MaximumLength;
        result->value[4] = text.Length;
        text.SizeTo(0, false);
        result->value[5] = text.Buffer == nullptr && !text.MaximumLength;
        return STATUS_SUCCESS;
    }
    case KSTEST_STRING_RET: {
        CUnicodeString text(request->text);
        // The filler lets the test tell bytes RetString wrote from bytes it left alone.
        memset(result->narrow, 'x', sizeof(result->narrow));
        text.RetString(result->wide, result->narrow, arg[0]);
        return STATUS_SUCCESS;
    }
    case KSTEST_REG_READ: {
        CRegKey key(request->text);
        result->value[0] = key.IsOpen();
        result->value[1] = key.NumericValue(request->name, arg[0]);
        ULONG type = 0, size = 0;
        UCHAR data[8] = {};
        result->value[2] = key.Value(request->name, &type, sizeof(data), &size, data);
        result->value[3] = type;
        result->value[4] = size;
        // The eight bytes land in value[5] and value[6]; those Value did not fill stay zero.
        memcpy(&result->value[5], data, sizeof(data));
        Text(result, key.StringValue(request->name));
        return STATUS_SUCCESS;
    }
    case KSTEST_REG_SUBKEY: {
        CRegKey key(request->text);
        CRegKey* subkey = key.Subkey(request->name2);
        result->value[0] = subkey != nullptr;
        // A subkey that is not there answers with the caller's default, as a missing value does.
        result->value[1] = subkey ? subkey->NumericValue(request->name, arg[0]) : arg[0];
        delete subkey;
        return STATUS_SUCCESS;
    }
    case KSTEST_REG_WRITE: {
        CRegKey key(request->text);
        ULONG value = arg[0];
        // Here the write's own status is returned, so a failed write fails the whole request.
        return key.WriteValue(request->name, REG_DWORD, &value, sizeof(value));
    }
    case KSTEST_DEVICE_KEY: {
        HANDLE handle;
        NTSTATUS status = IoOpenDeviceRegistryKey(device->pdo, PLUGPLAY_REGKEY_DRIVER, KEY_ALL_ACCESS, &handle);
        if (!NT_SUCCESS(status))
            return status;
        CRegKey key(handle, true);
        CRegKey* parameters = key.Subkey(L"Parameters");
        result->value[0] = parameters != nullptr;
        result->value[1] = parameters ? parameters->NumericValue(request->name, arg[0]) : arg[0];
        delete parameters;
        return STATUS_SUCCESS;
    }
    case KSTEST_DMA_POOL: {
        CPhysicalDmaMemory* memory = new (NonPagedPool) CPhysicalDmaMemory;
        if (!memory)
            return STATUS_INSUFFICIENT_RESOURCES;
        result->status = memory->Init(arg[0]);
        // Repeated on purpose: after a successful Init it shows whether a second one is refused,
        // and after a failed one whether the object can still be used.
        result->status2 = memory->Init(arg[0]);
        DescribeDma(result, *memory);
        // The first Init decides. If it failed, the object is deleted here even when the second
        // one succeeded.
        if (!NT_SUCCESS(result->status) || !Keep(g_kept.dma, memory))
            delete memory;
        return STATUS_SUCCESS;
    }
    case KSTEST_DMA_WRAP: {
        // The extra arg[1] bytes come before the wrapped buffer: for 5000 and 100 the block has
        // 5100 bytes and the buffer starts at byte 100.
        UCHAR* block = new (NonPagedPool) UCHAR[arg[0] + arg[1]];
        CPhysicalDmaMemory* memory = new (NonPagedPool) CPhysicalDmaMemory;
        // Either allocation may have failed; deleting a null pointer does nothing, so one branch
        // cleans up both cases.
        if (!block || !memory) {
            delete[] block;
            delete memory;
            return STATUS_INSUFFICIENT_RESOURCES;
        }
        result->status = memory->Init(block + arg[1], arg[0]);
        DescribeDma(result, *memory);
        if (!Keep(g_kept.dma, memory) || !Keep(g_kept.wrapped, block))
            return STATUS_TOO_MANY_OPENED_FILES; // the test keeps fewer at a time
        return STATUS_SUCCESS;
    }
    case KSTEST_DMA_COMMON: {
        // Describes a 32-bit bus master on PCI that can do scatter/gather. The map register count
        // is a required output that this test does not use.
        if (!g_kept.adapter) {
            DEVICE_DESCRIPTION description = {};
            description.Version = DEVICE_DESCRIPTION_VERSION;
            description.Master = TRUE;
            description.ScatterGather = TRUE;
            description.Dma32BitAddresses = TRUE;
            description.InterfaceType = PCIBus;
            description.MaximumLength = 0xFFFFFFFF;
            ULONG mapRegisters = 0;
            g_kept.adapter = IoGetDmaAdapter(device->pdo, &description, &mapRegisters);
            if (!g_kept.adapter)
                return STATUS_INSUFFICIENT_RESOURCES;
        }
        CContigMemory* memory = new (NonPagedPool) CContigMemory;
        if (!memory)
            return STATUS_INSUFFICIENT_RESOURCES;
        result->status = memory->Init(g_kept.adapter, arg[0]);
        // Read before the second Init, so the addresses are those the first one produced.
        result->value[0] = memory->PhysicalStart();
        result->value[1] = (ULONG)(ULONG_PTR)memory->VirtualAddress();
        result->status2 = memory->Init(g_kept.adapter, arg[0]);
        if (!Keep(g_kept.common, memory))
            delete memory;
        return STATUS_SUCCESS;
    }
    case KSTEST_RELEASE:
        ReleaseKept();
        return STATUS_SUCCESS;
    case KSTEST_PCI_READ:
    case KSTEST_PCI_WRITE: {
        CPCIRegisterSet config(device->lower);
        // Limited to the 64 bytes of the value array, which serves as the transfer buffer in both
        // directions.
        ULONG length = arg[1] > sizeof(result->value) ? sizeof(result->value) : arg[1];
        // A write takes its data from the single word arg[2]. For length 1 and 0x40 its lowest
        // byte is copied; beyond four bytes the zeros of the cleared result are sent.
        if (request->testCase == KSTEST_PCI_WRITE)
            memcpy(result->value, &arg[2], length < 4 ? length : 4);
        result->status = config.SendIrp(request->testCase == KSTEST_PCI_READ, result->value, arg[0], length);
        return STATUS_SUCCESS;
    }
    case KSTEST_FILE_READ: {
        UNICODE_STRING path;
        RtlInitUnicodeString(&path, request->text);
        OBJECT_ATTRIBUTES attributes;
        InitializeObjectAttributes(&attributes, &path, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, nullptr, nullptr);
        IO_STATUS_BLOCK io;
        HANDLE handle = nullptr;
        result->status = ZwCreateFile(&handle, GENERIC_READ | SYNCHRONIZE, &attributes, &io, nullptr,
                                      FILE_ATTRIBUTE_NORMAL, FILE_SHARE_READ, FILE_OPEN,
                                      FILE_SYNCHRONOUS_IO_NONALERT | FILE_NON_DIRECTORY_FILE, nullptr, 0);
        // A file that does not open is an answer for the test, not a failed request, and there is
        // no handle to wrap.
        if (!NT_SUCCESS(result->status))
            return STATUS_SUCCESS;
        CFile file(handle);
        LARGE_INTEGER offset;
        offset.QuadPart = 0;
        // One byte less than the array, so the zero from clearing the result still terminates the
        // text.
        result->status2 = ZwReadFile(file.Handle(), nullptr, nullptr, nullptr, &io, result->narrow,
                                     sizeof(result->narrow) - 1, &offset, nullptr);
        result->value[0] = (ULONG)io.Information;
        file.Close();
        result->value[1] = file.Handle() == nullptr;
        return STATUS_SUCCESS;
    }
    case KSTEST_POOL_NEW: {
        UCHAR* block = new (NonPagedPool) UCHAR[arg[0]];
        if (!block)
            return STATUS_INSUFFICIENT_RESOURCES;
        ULONG nonzero = 0;
        for (ULONG i = 0; i < arg[0]; ++i)
            nonzero += block[i] != 0;
        result->value[0] = nonzero;
        result->value[1] = (ULONG)(ULONG_PTR)block;
        if (!Keep(g_kept.blocks, block))
            delete[] block;
        return STATUS_SUCCESS;
    }
    case KSTEST_TIME: {
        LARGE_INTEGER t[3], delay;
        KeQuerySystemTime(&t[0]);
        KeStallExecutionProcessor(arg[0]);
        KeQuerySystemTime(&t[1]);
        // A negative interval is relative, in units of 100 ns: 100000 becomes a delay of 10 ms
        // from now.
        delay.QuadPart = -(LONGLONG)arg[1];
        result->status = KeDelayExecutionThread(KernelMode, FALSE, &delay);
        KeQuerySystemTime(&t[2]);
        // Three 64-bit times take 24 bytes, value[0] to value[5].
        memcpy(result->value, t, sizeof(t));
        return STATUS_SUCCESS;
    }
    case KSTEST_DPC_ORDER: {
        ULONG count = arg[0] > (ULONG)kMaxDpcs ? kMaxDpcs : arg[0];
        g_dpcCount = 0;
        g_dpcWanted = (LONG)count;
        KeInitializeEvent(&g_dpcsDone, NotificationEvent, FALSE);
        for (ULONG i = 0; i < count; ++i)
            KeInitializeDpc(&g_dpcs[i].dpc, OrderDpc, &g_dpcs[i]);
        // Queued from DISPATCH_LEVEL, so none of them runs before all are in the queue.
        KIRQL old;
        KeRaiseIrql(DISPATCH_LEVEL, &old);
        for (ULONG i = 0; i < count; ++i)
            KeInsertQueueDpc(&g_dpcs[i].dpc, nullptr, nullptr);
        result->value[15] = KeInsertQueueDpc(&g_dpcs[0].dpc, nullptr, nullptr); // already queued: FALSE
        KeLowerIrql(old);
        LARGE_INTEGER timeout;
        timeout.QuadPart = -50000000; // 5 s
        // With a count of 0 no DPC sets the event, so the wait ends by its timeout.
        result->status = KeWaitForSingleObject(&g_dpcsDone, Executive, KernelMode, FALSE, &timeout);
        // Order goes in the low 16 bits and IRQL above them: the third DPC at DISPATCH_LEVEL gives
        // 0x20003.
        for (ULONG i = 0; i < count; ++i)
            result->value[i] = (ULONG)g_dpcs[i].order | ((ULONG)g_dpcs[i].irql << 16);
        return STATUS_SUCCESS;
    }
    case KSTEST_INTERRUPT: {
        PHYSICAL_ADDRESS window;
        window.QuadPart = arg[1];
        memset(&g_interrupt, 0, sizeof(g_interrupt));
        // Eight bytes cover the two registers, status at +0 and acknowledge at +4.
        g_interrupt.registers = (PULONG)MmMapIoSpace(window, 8, MmNonCached);
        if (!g_interrupt.registers)
            return STATUS_INSUFFICIENT_RESOURCES;
        // The wanted count, the event and the DPC are ready before the interrupt is connected,
        // because TestIsr may run from that moment on.
        g_interrupt.wanted = (LONG)arg[2];
        KeInitializeEvent(&g_interrupt.done, NotificationEvent, FALSE);
        KeInitializeDpc(&g_interrupt.dpc, InterruptDpc, nullptr);
        // Both 10s are IRQLs: the one TestIsr runs at and the one it is synchronised at. The
        // vector is connected as level-sensitive and shareable, which is why TestIsr can decline
        // an interrupt.
        NTSTATUS status = IoConnectInterrupt(&g_interrupt.interrupt, TestIsr, nullptr, nullptr, arg[0], 10, 10,
                                             LevelSensitive, TRUE, 1, FALSE);
        if (!NT_SUCCESS(status))
            return status;
        // The test raises the line once it sees the request pending on the status register.
        WRITE_REGISTER_ULONG(g_interrupt.registers + 1, 0xFFFFFFFF);
        LARGE_INTEGER timeout;
        timeout.QuadPart = -50000000;
        result->status = KeWaitForSingleObject(&g_interrupt.done, Executive, KernelMode, FALSE, &timeout);
        // Disconnecting comes before unmapping because TestIsr reads the registers. It also means
        // the interrupt count read below no longer changes.
        IoDisconnectInterrupt(g_interrupt.interrupt);
        MmUnmapIoSpace(g_interrupt.registers, 8);
        result->value[0] = g_interrupt.isrs;
        result->value[1] = g_interrupt.dpcs;
        result->value[2] = g_interrupt.isrIrql;
        result->value[3] = g_interrupt.dpcIrql;
        return STATUS_SUCCESS;
    }
    default:
        return STATUS_INVALID_DEVICE_REQUEST;
    }
}

} // namespace

NTSTATUS TestDeviceControl(TestDevice* device, ULONG code, PVOID buffer, ULONG inputLength, ULONG outputLength,
                           ULONG* written)
{
    if (code != KSTEST_IOCTL(1) || inputLength < sizeof(KsTestRequest) || outputLength < sizeof(KsTestResult))
        return STATUS_INVALID_PARAMETER;
    // Input and output share one buffer for buffered requests, so the request is copied out before
    // the result is cleared over it.
    KsTestRequest request;
    memcpy(&request, buffer, sizeof(request));
    KsTestResult* result = (KsTestResult*)buffer;
    memset(result, 0, sizeof(*result));
    NTSTATUS status = Run(device, &request, result);
    *written = sizeof(KsTestResult);
    // The byte count is set for failures too; the frame reports zero bytes in that case.
    return status;
}

void TestUnload()
{
    // Frees whatever the test did not release itself, so that kept objects do not outlive the
    // driver.
    ReleaseKept();
}
