// Spin locks of the driver's request queues. The stream class calls a minidriver that turned its
// synchronisation off on any processor and at raised IRQL, so every queue is guarded by one of these.
#pragma once

#include "kernel/kmemory.h"

class CSpinLock
{
  public:
    CSpinLock() : m_bAtDpcLevel(false), m_Irql(PASSIVE_LEVEL) { KeInitializeSpinLock(&m_Lock); }

    // Raises to DISPATCH_LEVEL; the IRQL it came from is given back by Unlock.
    void Lock()
    {
        KIRQL irql;
        KeAcquireSpinLock(&m_Lock, &irql);
        m_Irql = irql;
        m_bAtDpcLevel = false;
    }
    // For callers already at DISPATCH_LEVEL (a DPC): no IRQL change either way.
    void LockAtDpcLevel()
    {
        KeAcquireSpinLockAtDpcLevel(&m_Lock);
        m_bAtDpcLevel = true;
    }
    void Unlock()
    {
        if (m_bAtDpcLevel)
            KeReleaseSpinLockFromDpcLevel(&m_Lock);
        else
            KeReleaseSpinLock(&m_Lock, m_Irql);
    }

  private:
    CSpinLock(const CSpinLock&) = delete;
    CSpinLock& operator=(const CSpinLock&) = delete;

    bool m_bAtDpcLevel;
    KSPIN_LOCK m_Lock;
    KIRQL m_Irql;
};

// Holds a lock for the life of a scope.
class CAutoSpinLock
{
  public:
    explicit CAutoSpinLock(CSpinLock* lock) : m_pLock(lock) { m_pLock->Lock(); }
    ~CAutoSpinLock() { m_pLock->Unlock(); }

  private:
    CAutoSpinLock(const CAutoSpinLock&) = delete;
    CAutoSpinLock& operator=(const CAutoSpinLock&) = delete;

    CSpinLock* m_pLock;
};
