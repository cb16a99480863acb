/*
 * Each class is set up once by Init and gives back what it holds in its destructor. Init stores
 * its results only after every step has succeeded, so a failed call leaves the object empty and it
 * can be tried again, while a second call after success is refused.
 */
#include "kernel/dmamemory.h"

CPhysicalDmaMemory::CPhysicalDmaMemory() : m_pVirtual(nullptr), m_Size(0), m_bOwn(true), m_pMdl(nullptr) {}

CPhysicalDmaMemory::~CPhysicalDmaMemory()
{
    // The MDL belongs to the object even when the buffer is the caller's.
    if (m_pMdl)
        IoFreeMdl(m_pMdl);
    if (m_pVirtual && m_bOwn)
        ExFreePoolWithTag(m_pVirtual, kDriverPoolTag);
}

NTSTATUS CPhysicalDmaMemory::Init(ULONG size)
{
    if (m_pVirtual)
        return STATUS_UNSUCCESSFUL;
    if (!size)
        return STATUS_INVALID_PARAMETER;
    PVOID memory = ExAllocatePoolWithTag(NonPagedPool, size, kDriverPoolTag);
    if (!memory)
        return STATUS_INSUFFICIENT_RESOURCES;
    PMDL mdl = IoAllocateMdl(memory, size, FALSE, FALSE, nullptr);
    if (!mdl) {
        // No member holds the block yet, so the destructor would not free it.
        ExFreePoolWithTag(memory, kDriverPoolTag);
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    MmBuildMdlForNonPagedPool(mdl);
    m_pVirtual = memory;
    m_Size = size;
    m_bOwn = true;
    m_pMdl = mdl;
    return STATUS_SUCCESS;
}

NTSTATUS CPhysicalDmaMemory::Init(PVOID address, ULONG size)
{
    if (m_pVirtual)
        return STATUS_UNSUCCESSFUL;
    if (!address || !size)
        return STATUS_INVALID_PARAMETER;
    PMDL mdl = IoAllocateMdl(address, size, FALSE, FALSE, nullptr);
    if (!mdl)
        return STATUS_INSUFFICIENT_RESOURCES;
    // This fills in the page frames without locking pages, so the caller's buffer must be
    // non-paged and outlive this object.
    MmBuildMdlForNonPagedPool(mdl);
    m_pVirtual = address;
    m_Size = size;
    m_bOwn = false;
    m_pMdl = mdl;
    return STATUS_SUCCESS;
}

ULONG CPhysicalDmaMemory::PhysicalStart() const
{
    if (!m_pMdl)
        return 0;
    // First frame plus offset in the page: with 4 KB pages, frame 0x1234 and offset 0x40 give
    // 0x1234040. Later pages need PageArray.
    return (ULONG)(MmGetMdlPfnArray(m_pMdl)[0] << PAGE_SHIFT) + MmGetMdlByteOffset(m_pMdl);
}

CContigMemory::CContigMemory() : m_pAdapter(nullptr), m_pVirtual(nullptr), m_Size(0)
{
    m_Physical.QuadPart = 0;
}

CContigMemory::~CContigMemory()
{
    // The size, addresses and cache flag must match the allocation, and the adapter must still
    // exist.
    if (m_pVirtual)
        m_pAdapter->DmaOperations->FreeCommonBuffer(m_pAdapter, m_Size, m_Physical, m_pVirtual, FALSE);
}

NTSTATUS CContigMemory::Init(PDMA_ADAPTER adapter, ULONG size)
{
    if (m_pVirtual || !adapter || !size)
        return STATUS_UNSUCCESSFUL;
    PHYSICAL_ADDRESS physical;
    PVOID memory = adapter->DmaOperations->AllocateCommonBuffer(adapter, size, &physical, FALSE);
    if (!memory)
        return STATUS_UNSUCCESSFUL;
    m_pAdapter = adapter;
    m_Physical = physical;
    m_pVirtual = memory;
    m_Size = size;
    return STATUS_SUCCESS;
}
