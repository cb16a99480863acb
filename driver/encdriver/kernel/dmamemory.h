// Memory the bridge reaches by DMA: non-paged pool described by an MDL (its pages need not be physically
// contiguous), and a DMA common buffer (physically contiguous).
#pragma once

#include "kernel/kmemory.h"

class CPhysicalDmaMemory
{
  public:
    CPhysicalDmaMemory();
    ~CPhysicalDmaMemory();

    // size bytes of non-paged pool of its own, described page by page.
    NTSTATUS Init(ULONG size);
    // A caller's non-paged buffer, described but not owned.
    NTSTATUS Init(PVOID address, ULONG size);
    PPFN_NUMBER PageArray() const { return m_pMdl ? MmGetMdlPfnArray(m_pMdl) : nullptr; }
    // The physical address of the buffer's first byte (0 when empty).
    ULONG PhysicalStart() const;
    PVOID VirtualAddress() const { return m_pVirtual; }
    ULONG Size() const { return m_Size; }
    PMDL Mdl() const { return m_pMdl; }

  private:
    CPhysicalDmaMemory(const CPhysicalDmaMemory&) = delete;
    CPhysicalDmaMemory& operator=(const CPhysicalDmaMemory&) = delete;

    PVOID m_pVirtual;
    ULONG m_Size;
    bool m_bOwn;
    PMDL m_pMdl;
};
// The direct-DMA buffer holds two of them and a pointer in 36 bytes.
static_assert(sizeof(CPhysicalDmaMemory) == 16, "CPhysicalDmaMemory is 16 bytes");

class CContigMemory
{
  public:
    CContigMemory();
    ~CContigMemory();

    // A common buffer of the adapter, not cached.
    NTSTATUS Init(PDMA_ADAPTER adapter, ULONG size);
    ULONG PhysicalStart() const { return m_Physical.LowPart; }
    PVOID VirtualAddress() const { return m_pVirtual; }
    ULONG Size() const { return m_Size; }

  private:
    CContigMemory(const CContigMemory&) = delete;
    CContigMemory& operator=(const CContigMemory&) = delete;

    PDMA_ADAPTER m_pAdapter;
    PHYSICAL_ADDRESS m_Physical;
    PVOID m_pVirtual;
    ULONG m_Size;
};
