// The bridge's interrupt: the service routine reads and acknowledges ISR at device level and puts the status
// into a ring; the DPC runs the handlers registered for its sources, in registration order.
#pragma once

#include "kernel/kdpc.h"
#include "saa7146/spciio.h"

struct tISRTableEntry {
    ISR_TYPE kind;
    ULONG id;
    ULONG mask;  // the interrupt sources the handler serves
    void* target; // the function (kind 1) or the CSpciIo (kind 2)
};

class CSpciIrq
{
  public:
    enum {
        kTableSize = 32,
        kRingSize = 100,
    };
    // ISR bit 30: the bridge reports an error of its own.
    static const ULONG ISR_BRIDGE_ERROR = 0x40000000;
    // MC1 with the write enables of bits 12 (RPS engine 0) and 6 (the HPS video DMA) and both bits clear.
    static const ULONG MC1_STOP_RPS0_AND_HPS_DMA = 0x10400000;

    // Keeps a copy of the owner's access object, so it outlives whichever instance made it.
    explicit CSpciIrq(const CSpciIo& io);
    // Unregisters every handler (waiting for one the DPC is running), then takes the DPC out of the queue and
    // waits for a run in progress to end (passive level).
    ~CSpciIrq();

    // Refuses (0) a null target or a kind other than 1 or 2.
    ULONG RegisterRing0Isr(ULONG mask, void* target, ISR_TYPE kind);
    // Nonzero when an entry was removed. Does not return while the DPC is inside that handler on another thread,
    // so its owner may go as soon as it returns.
    int UnregisterIsr(ULONG id);
    // The enabled mask after, respectively before, the change.
    ULONG EnableIrq(ULONG mask);
    ULONG DisableIrq(ULONG mask);

    // At device level: nonzero when the interrupt is this driver's.
    int OnHardwareInt();
    // At dispatch level, from the DPC.
    void OnDpc();

    // For tests and traces.
    ULONG EnabledMask() const { return m_EnabledMask; }
    LONG HighWater() const { return m_HighWater; }
    // Interrupts whose status found the ring full before the DPC could empty it.
    LONG Lost() const { return m_Lost; }

  private:
    CSpciIrq(const CSpciIrq&) = delete;
    CSpciIrq& operator=(const CSpciIrq&) = delete;

    ULONG RegisterIsr(ULONG mask, void* target, ISR_TYPE kind);
    int ScanIsrTable(ULONG id);
    ULONG CallRing0Isrs(ULONG status);
    int FindEntry(ULONG id) const;

    CDpc<CSpciIrq> m_Dpc;
    CSpciIo m_Io;
    USHORT m_Count;
    tISRTableEntry m_Table[kTableSize];
    ULONG m_LastId;
    ULONG m_EnabledMask;
    ULONG m_ReadPos;
    ULONG m_WritePos;
    volatile LONG m_Pending;
    LONG m_HighWater;
    ULONG m_Ring[kRingSize];
    // Registration and the DPC's walk of the table share this lock; the walk marks the handler it is inside.
    KSPIN_LOCK m_TableLock;
    ULONG m_CallingId;
    PKTHREAD m_CallingThread;
    volatile LONG m_Lost;
    // DPC runs queued or in progress (counted before the queueing), so the destructor can wait them out.
    volatile LONG m_Outstanding;
};
