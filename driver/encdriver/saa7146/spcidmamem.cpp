/*
 * Sets up memory the bridge can reach and turns byte offsets into physical addresses. The
 * constructors either allocate, through AllocateTable or AllocateLinear, or adopt a caller's table
 * and data. GetMemPhyAddr then looks the offset up page by page or adds it to one base, depending
 * on the mode fixed at construction.
 */
#include "saa7146/spcidmamem.h"

namespace {

bool PageAligned(PVOID address)
{
    return ((ULONG_PTR)address & (CSpciDmaMem::kPageSize - 1)) == 0;
}

// Frame number times page size: frame 0x1234 gives 0x1234000. This is the start of the page, so
// callers check alignment first.
ULONG FirstPage(const CPhysicalDmaMemory& memory)
{
    return (ULONG)memory.PageArray()[0] * CSpciDmaMem::kPageSize;
}

} // namespace

CSpciDmaMem::CSpciDmaMem(PDMA_ADAPTER adapter, ULONG size, int pageTable)
    : m_PageCount(0), m_bPageTable(pageTable != 0), m_Size(0), m_Physical(0), m_PageTablePhysical(0),
      m_pMemory(nullptr), m_pPageTable(nullptr)
{
    if (!adapter)
        return;
    bool done = m_bPageTable ? AllocateTable(size) : AllocateLinear(adapter, size);
    if (!done) {
        // m_Size is still 0, so GetMemPhyAddr accepts offset 0; the cleared addresses make it
        // return 0.
        m_PageCount = 0;
        m_Physical = m_PageTablePhysical = 0;
        m_pMemory = nullptr;
        m_pPageTable = nullptr;
        return;
    }
    // The requested size, not the rounded one, bounds later offsets.
    m_Size = size;
}

CSpciDmaMem::CSpciDmaMem(const CPhysicalDmaMemory& pageTable, const CPhysicalDmaMemory& data)
    : m_PageCount((data.Size() + kPageSize - 1) / kPageSize), m_bPageTable(1), m_Size(data.Size()),
      m_Physical(data.PhysicalStart()), m_PageTablePhysical(pageTable.PhysicalStart()),
      m_pMemory(data.VirtualAddress()), m_pPageTable((PULONG)pageTable.VirtualAddress())
{
}

bool CSpciDmaMem::AllocateTable(ULONG size)
{
    // Rounds up: 4097 bytes take 2 pages. A size above 0xFFFFF000 wraps to 0 pages and is refused
    // like an empty one.
    m_PageCount = (size + kPageSize - 1) / kPageSize;
    if (!m_PageCount || m_PageCount > kMaxTablePages)
        return false;
    if (!NT_SUCCESS(m_Table.Init(kPageSize)) || !PageAligned(m_Table.VirtualAddress()))
        return false;
    if (!NT_SUCCESS(m_Data.Init(m_PageCount * kPageSize)) || !PageAligned(m_Data.VirtualAddress()))
        return false;
    m_pPageTable = (PULONG)m_Table.VirtualAddress();
    PPFN_NUMBER frames = m_Data.PageArray();
    // Frames need not be adjacent, so each page gets its own entry.
    for (ULONG page = 0; page < m_PageCount; ++page)
        m_pPageTable[page] = (ULONG)frames[page] * kPageSize;
    m_pMemory = m_Data.VirtualAddress();
    m_Physical = m_Data.PhysicalStart();
    m_PageTablePhysical = FirstPage(m_Table);
    return true;
}

bool CSpciDmaMem::AllocateLinear(PDMA_ADAPTER adapter, ULONG size)
{
    m_PageCount = (size + kPageSize - 1) / kPageSize;
    if (!m_PageCount)
        return false;
    // One page is contiguous by itself, so pool will do.
    if (m_PageCount == 1) {
        if (!NT_SUCCESS(m_Data.Init(kPageSize)) || !PageAligned(m_Data.VirtualAddress()))
            return false;
        m_pMemory = m_Data.VirtualAddress();
        m_Physical = FirstPage(m_Data);
        return true;
    }
    // More than a page without a table must be physically contiguous.
    if (!NT_SUCCESS(m_Common.Init(adapter, m_PageCount * kPageSize)))
        return false;
    m_pMemory = m_Common.VirtualAddress();
    m_Physical = m_Common.PhysicalStart();
    return true;
}

ULONG CSpciDmaMem::GetMemPhyAddr(ULONG offset) const
{
    if (offset > m_Size)
        return 0;
    if (m_bPageTable) {
        if (!m_pPageTable)
            return 0;
        // The byte just past a buffer that fills its last page has no entry of its own (a 4 MB buffer's would lie
        // past the table): it is the end of the last page.
        ULONG page = offset / kPageSize;
        // With 8192 bytes, offset 8192 gives page 2 of 2, so entry 1 plus 4096 is returned.
        if (page >= m_PageCount && page > 0)
            return (m_pPageTable[page - 1] & ~(ULONG)(kPageSize - 1)) + kPageSize;
        // Only an entry's page address counts; its low 12 bits are dropped. Offset 5000 is entry 1
        // plus 904.
        return (m_pPageTable[page] & ~(ULONG)(kPageSize - 1)) + offset % kPageSize;
    }
    return m_Physical ? m_Physical + offset : 0;
}
