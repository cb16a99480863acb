// A buffer the bridge reaches by DMA: linear (one page of pool, or a common buffer of the DMA adapter) or
// described page by page by one of the bridge's page tables (a 4096-byte page of 1024 entries, each the
// physical address of one page of the buffer, so at most 4 MB).
#pragma once

#include "kernel/dmamemory.h"

class CSpciDmaMem
{
  public:
    enum {
        kPageSize = 4096,
        kMaxTablePages = 1024,
    };

    // Without an adapter the object stays empty; a failed allocation leaves size and addresses 0.
    CSpciDmaMem(PDMA_ADAPTER adapter, ULONG size, int pageTable);
    // A caller's page table and data, not owned: the caller fills the table.
    CSpciDmaMem(const CPhysicalDmaMemory& pageTable, const CPhysicalDmaMemory& data);
    virtual ~CSpciDmaMem() {}

    // Non-paged pool, zero-filled, like every object of the driver.
    static void* operator new(size_t size) noexcept { return ::operator new(size, NonPagedPool); }
    static void* operator new(size_t size, POOL_TYPE pool) noexcept { return ::operator new(size, pool); }
    static void operator delete(void* block) { ::operator delete(block); }

    ULONG GetSize() const { return m_Size; }
    PVOID GetMemPointer() const { return m_pMemory; }
    ULONG GetPageTablePhyAddr() const { return m_PageTablePhysical; }
    // The physical address of the byte at offset (an offset equal to the size is accepted), 0 past the end.
    ULONG GetMemPhyAddr(ULONG offset) const;

  private:
    CSpciDmaMem(const CSpciDmaMem&) = delete;
    CSpciDmaMem& operator=(const CSpciDmaMem&) = delete;

    bool AllocateTable(ULONG size);
    bool AllocateLinear(PDMA_ADAPTER adapter, ULONG size);

    ULONG m_PageCount;
    CContigMemory m_Common;
    CPhysicalDmaMemory m_Data;
    CPhysicalDmaMemory m_Table;
    ULONG m_bPageTable;
    ULONG m_Size;
    ULONG m_Physical;
    ULONG m_PageTablePhysical;
    PVOID m_pMemory;
    PULONG m_pPageTable;
};
