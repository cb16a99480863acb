// MDLs, physical addresses, the DMA adapter with its common buffers, and the register windows of devices.
#include "kface.h"

#include <stddef.h>
#include <string.h>

using namespace kshost;

namespace {

// PoolAllocate and PoolFree get the same tag for a block, so change a tag at both ends:
// IoAllocateMdl pairs with IoFreeMdl, IoGetDmaAdapter with PutDmaAdapter.
const ULONG kMdlTag = 0x206C644D;     // "Mdl "
const ULONG kAdapterTag = 0x20616D44; // "Dma "

// What IoGetDmaAdapter hands out. The DMA_ADAPTER has to stay the first member: drivers hold a
// pointer to it, GetDmaAlignment casts that pointer back to HostAdapter, and PutDmaAdapter frees
// it as the start of the block.
struct HostAdapter {
    DMA_ADAPTER adapter;
    ULONG alignment;
};

VOID NTAPI PutDmaAdapter(PDMA_ADAPTER adapter)
{
    PoolFree(adapter, kAdapterTag, true, "PutDmaAdapter", KS_CALLER);
}

// The logical address a device uses is the buffer's 32-bit physical address, widened to 64 bits. A
// failed allocation returns null and also sets the logical address to 0, so the caller never reads
// an unset value.
PVOID NTAPI AllocateCommonBuffer(PDMA_ADAPTER adapter, ULONG length, PPHYSICAL_ADDRESS logical, BOOLEAN)
{
    uint32_t physical = 0;
    PVOID buffer = CommonAllocate(length, adapter, KS_CALLER, &physical);
    logical->QuadPart = buffer ? physical : 0;
    return buffer;
}

VOID NTAPI FreeCommonBuffer(PDMA_ADAPTER adapter, ULONG length, PHYSICAL_ADDRESS logical, PVOID address, BOOLEAN)
{
    const void* caller = KS_CALLER;
    // The low half of the logical address must be the one AllocateCommonBuffer gave for this
    // buffer. On a mismatch the buffer is reported and stays allocated, because either of the two
    // values could be the wrong one.
    if (PhysicalOf(address) != logical.LowPart) {
        Stop(KS_STOP_BAD_FREE, "FreeCommonBuffer", caller, "common buffer %p freed with logical address 0x%08lx",
             address, (unsigned long)logical.LowPart);
        return;
    }
    CommonFree(address, length, adapter, "FreeCommonBuffer", caller);
}

// The driver's control routine is not called, so a driver that waits for it to run gets the stop
// and the failure status instead.
NTSTATUS NTAPI AllocateAdapterChannel(PDMA_ADAPTER, PDEVICE_OBJECT, ULONG, PDRIVER_CONTROL, PVOID)
{
    Stop(KS_STOP_UNSUPPORTED, "AllocateAdapterChannel", KS_CALLER, "map registers are not provided");
    return STATUS_NOT_SUPPORTED;
}

BOOLEAN NTAPI FlushAdapterBuffers(PDMA_ADAPTER, PMDL, PVOID, PVOID, ULONG, BOOLEAN)
{
    return TRUE; // memory is coherent with the simulated device
}

VOID NTAPI FreeAdapterChannel(PDMA_ADAPTER)
{
    Stop(KS_STOP_UNSUPPORTED, "FreeAdapterChannel", KS_CALLER, "map registers are not provided");
}

VOID NTAPI FreeMapRegisters(PDMA_ADAPTER, PVOID, ULONG)
{
    Stop(KS_STOP_UNSUPPORTED, "FreeMapRegisters", KS_CALLER, "map registers are not provided");
}

// Returns address 0 after the stop and leaves the caller's length as it was, so no part of the
// transfer counts as mapped.
PHYSICAL_ADDRESS NTAPI MapTransfer(PDMA_ADAPTER, PMDL, PVOID, PVOID, PULONG, BOOLEAN)
{
    Stop(KS_STOP_UNSUPPORTED, "MapTransfer", KS_CALLER, "map registers are not provided");
    PHYSICAL_ADDRESS none;
    none.QuadPart = 0;
    return none;
}

ULONG NTAPI GetDmaAlignment(PDMA_ADAPTER adapter)
{
    // The cast holds because the adapter is the first member of the HostAdapter that
    // IoGetDmaAdapter allocated.
    return ((HostAdapter*)adapter)->alignment;
}

ULONG NTAPI ReadDmaCounter(PDMA_ADAPTER)
{
    return 0; // a bus master keeps no system DMA counter
}

// A bus-master adapter of the first version: the scatter/gather operations are not offered.
const DMA_OPERATIONS kOperations = {
    offsetof(DMA_OPERATIONS, GetScatterGatherList), PutDmaAdapter, AllocateCommonBuffer, FreeCommonBuffer,
    AllocateAdapterChannel, FlushAdapterBuffers, FreeAdapterChannel, FreeMapRegisters, MapTransfer,
    GetDmaAlignment, ReadDmaCounter, nullptr, nullptr, nullptr, nullptr, nullptr,
};

// Fills the MDL's page frames from the pages of the region that holds it.
bool FillPages(PMDL mdl)
{
    // The frame array lies directly behind the MDL header; IoAllocateMdl reserves one entry for
    // each page the buffer touches.
    PPFN_NUMBER frames = MmGetMdlPfnArray(mdl);
    char* start = (char*)mdl->StartVa + mdl->ByteOffset;
    // Counts pages touched, not bytes divided by the page size. With 4096-byte pages, 0x1000 bytes
    // at page offset 0x800 touch two pages and need two frames.
    ULONG pages = ADDRESS_AND_SIZE_TO_SPAN_PAGES(start, mdl->ByteCount);
    for (ULONG i = 0; i < pages; ++i) {
        // The first page is looked up by the buffer's own first byte, since the start of that page
        // may lie before the region. Later pages are looked up by their first byte, which is
        // inside the buffer.
        const char* byte = i ? (char*)mdl->StartVa + i * PAGE_SIZE : start;
        // Physical address 0 means that the byte has no physical address. The function then gives
        // up, and the frames stored so far stay in the array.
        uint32_t physical = PhysicalOf(byte);
        if (!physical)
            return false;
        // A frame number is the physical address without its offset in the page: with a 12-bit
        // shift, 0x00345800 becomes 0x345.
        frames[i] = physical >> PAGE_SHIFT;
    }
    return true;
}

} // namespace

// Describes a buffer without locking it or looking up its pages; MmBuildMdlForNonPagedPool or
// MmProbeAndLockPages fills the frames later. With an IRP, the MDL is also hung on it, as its
// first MDL or, when secondary, at the end of its chain.
extern "C" PMDL NTAPI IoAllocateMdl(PVOID address, ULONG length, BOOLEAN secondary, BOOLEAN, PIRP irp)
{
    // The address matters as well as the length: with 4096-byte pages, two bytes at 0x1FFF touch
    // two pages, while two bytes at 0x1000 touch one.
    ULONG pages = ADDRESS_AND_SIZE_TO_SPAN_PAGES(address, length);
    size_t size = sizeof(MDL) + pages * sizeof(PFN_NUMBER);
    PMDL mdl = (PMDL)PoolAllocate(size, kMdlTag, KS_CALLER);
    if (!mdl)
        return nullptr;
    // MmInitializeMdl sets the header fields but neither MappedSystemVa nor the frame array, so
    // these get their zeros here.
    memset(mdl, 0, size);
    MmInitializeMdl(mdl, address, length);
    if (irp) {
        if (!secondary) {
            // A primary MDL replaces the pointer in the IRP. An MDL that was there before is
            // neither freed nor linked to the new one.
            irp->MdlAddress = mdl;
        } else {
            // Walks to the last MDL so that the chain keeps the order of allocation. When the IRP
            // has no MDL yet, the secondary one becomes the first.
            PMDL last = irp->MdlAddress;
            while (last && last->Next)
                last = last->Next;
            if (last)
                last->Next = mdl;
            else
                irp->MdlAddress = mdl;
        }
    }
    return mdl;
}

// Frees this one MDL. It does not follow Next, and it does not clear an IRP's MdlAddress that
// still points here.
extern "C" VOID NTAPI IoFreeMdl(PMDL mdl)
{
    const void* caller = KS_CALLER;
    if (mdl && (mdl->MdlFlags & MDL_PAGES_LOCKED)) {
        Stop(KS_STOP_BAD_MDL, "IoFreeMdl", caller, "MDL %p freed with its pages still locked", mdl);
        // The client memory was registered under this MDL as its owner, so the registration is
        // withdrawn before the owner's block is freed.
        ClientUnregister((char*)mdl->StartVa + mdl->ByteOffset, mdl);
    }
    PoolFree(mdl, kMdlTag, true, "IoFreeMdl", caller);
}

extern "C" VOID NTAPI MmBuildMdlForNonPagedPool(PMDL mdl)
{
    void* start = (char*)mdl->StartVa + mdl->ByteOffset;
    RegionKind kind;
    // The order of the tests matters: kind is set only when FindRegion succeeds, and the frames
    // are filled only for a region of the host's own. Client memory is refused because it has to
    // go through MmProbeAndLockPages.
    if (!FindRegion(start, mdl->ByteCount, &kind, nullptr, nullptr) || kind == kRegionClient || !FillPages(mdl)) {
        Stop(KS_STOP_BAD_MDL, "MmBuildMdlForNonPagedPool", KS_CALLER,
             "MDL %p describes %p, %lu bytes, which is not inside one non-paged pool block or common buffer", mdl,
             start, (unsigned long)mdl->ByteCount);
        return;
    }
    mdl->MdlFlags |= MDL_SOURCE_IS_NONPAGED_POOL;
    // Pool and common buffers are already mapped, so the buffer's own address serves as the system
    // address and no mapping call is needed.
    mdl->MappedSystemVa = start;
}

// The access mode and the kind of operation are not looked at. A failure is reported through Stop
// and the MDL stays unlocked; no exception is raised here.
extern "C" VOID NTAPI MmProbeAndLockPages(PMDL mdl, KPROCESSOR_MODE, LOCK_OPERATION)
{
    void* start = (char*)mdl->StartVa + mdl->ByteOffset;
    // Memory of a client (a user buffer) becomes reachable by the device while it is locked.
    bool client = !FindRegion(start, mdl->ByteCount, nullptr, nullptr, nullptr);
    // Registration comes before FillPages, which needs a physical address for every page. The MDL
    // is passed as the owner, and MmUnlockPages and IoFreeMdl name the same owner to undo it.
    if (client && !ClientRegister(start, mdl->ByteCount, mdl)) {
        Stop(KS_STOP_BAD_MDL, "MmProbeAndLockPages", KS_CALLER, "MDL %p: %p, %lu bytes, cannot be locked", mdl, start,
             (unsigned long)mdl->ByteCount);
        return;
    }
    FillPages(mdl);
    mdl->MdlFlags |= MDL_PAGES_LOCKED;
}

// Ends what MmProbeAndLockPages began. An MDL without the locked flag, such as one unlocked a
// moment ago, is reported and left unchanged.
extern "C" VOID NTAPI MmUnlockPages(PMDL mdl)
{
    if (!(mdl->MdlFlags & MDL_PAGES_LOCKED)) {
        Stop(KS_STOP_BAD_MDL, "MmUnlockPages", KS_CALLER, "MDL %p is not locked", mdl);
        return;
    }
    ClientUnregister((char*)mdl->StartVa + mdl->ByteOffset, mdl);
    // A mapping does not outlive the lock, so both flags go together and a driver need not call
    // MmUnmapLockedPages first.
    mdl->MdlFlags &= ~(MDL_PAGES_LOCKED | MDL_MAPPED_TO_SYSTEM_VA);
}

// The requested address, the cache type and the priority have no effect. The result is the
// buffer's own address: page 0x5000 with byte offset 0x123 gives 0x5123.
extern "C" PVOID NTAPI MmMapLockedPagesSpecifyCache(PMDL mdl, KPROCESSOR_MODE, MEMORY_CACHING_TYPE, PVOID, ULONG,
                                                    MM_PAGE_PRIORITY)
{
    // One address space: the pages are already visible where they are.
    mdl->MappedSystemVa = (char*)mdl->StartVa + mdl->ByteOffset;
    mdl->MdlFlags |= MDL_MAPPED_TO_SYSTEM_VA;
    return mdl->MappedSystemVa;
}

extern "C" VOID NTAPI MmUnmapLockedPages(PVOID, PMDL mdl)
{
    // Mapping created nothing that has to be undone, so clearing the flag is all there is to do.
    mdl->MdlFlags &= ~MDL_MAPPED_TO_SYSTEM_VA;
}

// An address that PhysicalOf does not know gives 0, the value FillPages takes as a failure. The
// upper 32 bits are always 0.
extern "C" PHYSICAL_ADDRESS NTAPI MmGetPhysicalAddress(PVOID address)
{
    PHYSICAL_ADDRESS physical;
    physical.QuadPart = PhysicalOf(address);
    return physical;
}

extern "C" PVOID NTAPI MmMapIoSpace(PHYSICAL_ADDRESS physical, SIZE_T size, MEMORY_CACHING_TYPE)
{
    // Register windows are found by a 32-bit physical address. An address of 4 GB or more, such as
    // 0x100000000 with HighPart 1, gives null instead of being cut down to a wrong window.
    return physical.HighPart ? nullptr : RegisterWindowMap(physical.LowPart, size);
}

// The base alone identifies the window; the size is ignored.
extern "C" VOID NTAPI MmUnmapIoSpace(PVOID base, SIZE_T)
{
    RegisterWindowUnmap(base);
}

// The caller owns the adapter and gives it back through PutDmaAdapter in the operations table. The
// device object is not used, so adapters are not tied to a device.
extern "C" PDMA_ADAPTER NTAPI IoGetDmaAdapter(PDEVICE_OBJECT, PDEVICE_DESCRIPTION description, PULONG mapRegisters)
{
    const void* caller = KS_CALLER;
    if (!description || !description->Master) {
        Stop(KS_STOP_UNSUPPORTED, "IoGetDmaAdapter", caller, "only bus-master adapters are provided");
        return nullptr;
    }
    HostAdapter* adapter = (HostAdapter*)PoolAllocate(sizeof(HostAdapter), kAdapterTag, caller);
    if (!adapter)
        return nullptr;
    adapter->adapter.Version = 1;
    adapter->adapter.Size = sizeof(DMA_ADAPTER);
    // All adapters share the one constant table. The cast only satisfies the field's type; the
    // table must not be written through it.
    adapter->adapter.DmaOperations = (PDMA_OPERATIONS)&kOperations;
    // An alignment of 1 means that a buffer may start at any byte.
    adapter->alignment = 1;
    if (mapRegisters) {
        // One register per page and one more for a buffer that starts inside a page: with
        // 4096-byte pages, a maximum of 65536 bytes gives 16 + 1 = 17.
        ULONG pages = description->MaximumLength / PAGE_SIZE + 1;
        *mapRegisters = pages;
    }
    return &adapter->adapter;
}

// Makes the four access functions for one register width. Each finds the window and the offset
// from the address, then calls the register space with that width. The buffer forms check the
// address once and use the same offset for all count accesses, as for a FIFO register, so only the
// memory pointer moves. An address outside every window stops; a buffer read then leaves the
// buffer as it was.
#define REGISTER_ACCESS(Name, Type, width)                                                                    \
    extern "C" Type NTAPI READ_REGISTER_##Name(Type* address)                                        \
    {                                                                                                         \
        KsRegisterSpace* space;                                                                               \
        unsigned long offset;                                                                                 \
        if (!RegisterWindowOf((const void*)address, width, &space, &offset)) {                                \
            Stop(KS_STOP_REGISTER_OUTSIDE, "READ_REGISTER_" #Name, KS_CALLER, "%d-byte read at %p", width,    \
                 address);                                                                                    \
            return (Type)~0u; /* what a read that no device answers returns on the bus */                    \
        }                                                                                                     \
        return (Type)space->Read(offset, width);                                                              \
    }                                                                                                         \
    extern "C" VOID NTAPI WRITE_REGISTER_##Name(Type* address, Type value)                           \
    {                                                                                                         \
        KsRegisterSpace* space;                                                                               \
        unsigned long offset;                                                                                 \
        if (!RegisterWindowOf((const void*)address, width, &space, &offset)) {                                \
            Stop(KS_STOP_REGISTER_OUTSIDE, "WRITE_REGISTER_" #Name, KS_CALLER, "%d-byte write of 0x%lx at %p", \
                 width, (unsigned long)value, address);                                                       \
            return;                                                                                           \
        }                                                                                                     \
        space->Write(offset, width, value);                                                                   \
    }                                                                                                         \
    extern "C" VOID NTAPI READ_REGISTER_BUFFER_##Name(Type* address, Type* buffer, ULONG count)      \
    {                                                                                                         \
        KsRegisterSpace* space;                                                                               \
        unsigned long offset;                                                                                 \
        if (!RegisterWindowOf((const void*)address, width, &space, &offset)) {                                \
            Stop(KS_STOP_REGISTER_OUTSIDE, "READ_REGISTER_BUFFER_" #Name, KS_CALLER, "%lu reads at %p",        \
                 (unsigned long)count, address);                                                              \
            return;                                                                                           \
        }                                                                                                     \
        for (ULONG i = 0; i < count; ++i)                                                                     \
            buffer[i] = (Type)space->Read(offset, width);                                                     \
    }                                                                                                         \
    extern "C" VOID NTAPI WRITE_REGISTER_BUFFER_##Name(Type* address, Type* buffer, ULONG count)     \
    {                                                                                                         \
        KsRegisterSpace* space;                                                                               \
        unsigned long offset;                                                                                 \
        if (!RegisterWindowOf((const void*)address, width, &space, &offset)) {                                \
            Stop(KS_STOP_REGISTER_OUTSIDE, "WRITE_REGISTER_BUFFER_" #Name, KS_CALLER, "%lu writes at %p",      \
                 (unsigned long)count, address);                                                              \
            return;                                                                                           \
        }                                                                                                     \
        for (ULONG i = 0; i < count; ++i)                                                                     \
            space->Write(offset, width, buffer[i]);                                                           \
    }

// The width must match the size of the type, because it is what the window check and the register
// space go by. A read outside every window returns all ones cut to the type: 0xFF, 0xFFFF or
// 0xFFFFFFFF.
REGISTER_ACCESS(UCHAR, UCHAR, 1)
REGISTER_ACCESS(USHORT, USHORT, 2)
REGISTER_ACCESS(ULONG, ULONG, 4)
