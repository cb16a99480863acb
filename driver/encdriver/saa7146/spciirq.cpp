#include "saa7146/spciirq.h"

#include <string.h>

CSpciIrq::CSpciIrq(const CSpciIo& io)
    : m_Dpc(this), m_Io(io), m_Count(0), m_LastId(0), m_EnabledMask(0), m_ReadPos(0), m_WritePos(0), m_Pending(0),
      m_HighWater(0), m_CallingId(0), m_CallingThread(nullptr), m_Lost(0), m_Outstanding(0)
{
    memset(m_Table, 0, sizeof(m_Table));
    memset(m_Ring, 0, sizeof(m_Ring));
    KeInitializeSpinLock(&m_TableLock);
}

CSpciIrq::~CSpciIrq()
{
    while (m_Count)
        UnregisterIsr(m_Table[0].id);
    if (m_Dpc.Remove())
        InterlockedDecrement(&m_Outstanding);
    while (m_Outstanding > 0)
        KeStallExecutionProcessor(10);
}

ULONG CSpciIrq::RegisterRing0Isr(ULONG mask, void* target, ISR_TYPE kind)
{
    if (!target || (kind != ISR_TYPE_FUNCTION && kind != ISR_TYPE_OBJECT))
        return 0;
    return RegisterIsr(mask, target, kind);
}

ULONG CSpciIrq::RegisterIsr(ULONG mask, void* target, ISR_TYPE kind)
{
    KIRQL irql;
    KeAcquireSpinLock(&m_TableLock, &irql);
    ULONG id = 0;
    if (m_Count < kTableSize) {
        id = ++m_LastId;
        tISRTableEntry& entry = m_Table[m_Count++];
        entry.kind = kind;
        entry.id = id;
        entry.mask = mask;
        entry.target = target;
        EnableIrq(mask);
    }
    KeReleaseSpinLock(&m_TableLock, irql);
    return id;
}

int CSpciIrq::FindEntry(ULONG id) const
{
    for (int i = 0; i < m_Count; ++i) {
        if (m_Table[i].id == id)
            return i;
    }
    return -1;
}

// Takes the entry out (the last one moves into its place) and disables the sources no other entry serves.
int CSpciIrq::ScanIsrTable(ULONG id)
{
    int at = FindEntry(id);
    if (at < 0)
        return 0;
    ULONG removed = m_Table[at].mask;
    m_Table[at] = m_Table[m_Count - 1];
    memset(&m_Table[m_Count - 1], 0, sizeof(m_Table[0]));
    --m_Count;
    ULONG remaining = 0;
    for (int i = 0; i < m_Count; ++i)
        remaining |= m_Table[i].mask;
    DisableIrq(removed & ~remaining);
    return 1;
}

int CSpciIrq::UnregisterIsr(ULONG id)
{
    KIRQL irql;
    KeAcquireSpinLock(&m_TableLock, &irql);
    int removed = ScanIsrTable(id);
    // The DPC may be inside this very handler on another processor: its owner may be deleted as soon as this
    // returns, so wait for the call to end. A handler that unregisters itself is not waited for.
    PKTHREAD self = KeGetCurrentThread();
    while (removed && m_CallingId == id && m_CallingThread != self) {
        KeReleaseSpinLock(&m_TableLock, irql);
        KeStallExecutionProcessor(10);
        KeAcquireSpinLock(&m_TableLock, &irql);
    }
    KeReleaseSpinLock(&m_TableLock, irql);
    return removed;
}

ULONG CSpciIrq::EnableIrq(ULONG mask)
{
    m_EnabledMask |= mask;
    ULONG ier = m_Io.GetReg(CSpciIo::IER);
    // Status a source left while it was disabled must not interrupt the moment it is enabled.
    m_Io.SetReg(CSpciIo::ISR, mask & ~ier, 0);
    m_Io.SetReg(CSpciIo::IER, ier | m_EnabledMask, 1);
    return m_EnabledMask;
}

ULONG CSpciIrq::DisableIrq(ULONG mask)
{
    ULONG old = m_EnabledMask;
    m_EnabledMask = old & ~mask;
    m_Io.SetReg(CSpciIo::ISR, mask & old, 0);
    ULONG ier = m_Io.GetReg(CSpciIo::IER);
    m_Io.SetReg(CSpciIo::IER, (ier & ~old) | m_EnabledMask, 1);
    return old;
}

int CSpciIrq::OnHardwareInt()
{
    ULONG status = m_Io.GetReg(CSpciIo::ISR);
    ULONG enabled = m_EnabledMask;
    if (!(status & enabled))
        return 0;
    if (status & ISR_BRIDGE_ERROR)
        m_Io.SetReg(CSpciIo::MC1, MC1_STOP_RPS0_AND_HPS_DMA, 1);
    // A full ring keeps its entries: the DPC has not taken them yet, and overwriting one would hand it the
    // newer status twice. The interrupt is still acknowledged, and counted as lost.
    if (m_Pending < kRingSize) {
        m_Ring[m_WritePos] = status;
        if (++m_WritePos == kRingSize)
            m_WritePos = 0;
        LONG pending = InterlockedIncrement(&m_Pending);
        if (pending > m_HighWater)
            m_HighWater = pending;
    } else {
        InterlockedIncrement(&m_Lost);
    }
    InterlockedIncrement(&m_Outstanding);
    if (!m_Dpc.Queue())
        InterlockedDecrement(&m_Outstanding);
    m_Io.SetReg(CSpciIo::ISR, status & enabled, 0);
    return 1;
}

void CSpciIrq::OnDpc()
{
    while (m_Pending > 0) {
        ULONG status = m_Ring[m_ReadPos];
        if (++m_ReadPos == kRingSize)
            m_ReadPos = 0;
        InterlockedDecrement(&m_Pending);
        CallRing0Isrs(status);
    }
    InterlockedDecrement(&m_Outstanding);
}

// Runs, in table order, every handler whose sources are in the status, with the whole status word. The table
// lock is held except inside a handler; the handler being called is marked, so that its unregistration waits.
ULONG CSpciIrq::CallRing0Isrs(ULONG status)
{
    if (!(status & m_EnabledMask))
        return 0;
    ULONG called = 0;
    KeAcquireSpinLockAtDpcLevel(&m_TableLock);
    ULONG ids[kTableSize];
    int count = m_Count;
    for (int i = 0; i < count; ++i)
        ids[i] = m_Table[i].id;
    for (int i = 0; i < count; ++i) {
        int at = FindEntry(ids[i]); // gone, or moved, since the walk began
        if (at < 0 || !(m_Table[at].mask & status))
            continue;
        tISRTableEntry entry = m_Table[at];
        m_CallingId = entry.id;
        m_CallingThread = KeGetCurrentThread();
        KeReleaseSpinLockFromDpcLevel(&m_TableLock);
        if (entry.kind == ISR_TYPE_FUNCTION)
            ((void (*)(unsigned long))entry.target)(status);
        else
            ((CSpciIo*)entry.target)->Isr(status);
        KeAcquireSpinLockAtDpcLevel(&m_TableLock);
        m_CallingId = 0;
        m_CallingThread = nullptr;
        called |= entry.mask;
    }
    KeReleaseSpinLockFromDpcLevel(&m_TableLock);
    return called;
}
