// A FIFO of stream request blocks chained through their NextSRB field: the list allocates nothing, so it can
// take requests at any IRQL up to DISPATCH_LEVEL.
#pragma once

#include "ks/kslock.h"

class CKSSrbList
{
  public:
    CKSSrbList() : m_pHead(nullptr), m_pTail(nullptr), m_bBusy(false) {}

    // None of these locks; the caller holds GetLock() where others may touch the list.
    void AddTail(PHW_STREAM_REQUEST_BLOCK srb);
    PHW_STREAM_REQUEST_BLOCK RemoveHead();
    // Unlinks the request wherever it is; false when it is not in the list.
    bool Remove(PHW_STREAM_REQUEST_BLOCK srb);
    PHW_STREAM_REQUEST_BLOCK Head() const { return m_pHead; }
    bool IsEmpty() const { return m_pHead == nullptr; }
    CSpinLock* GetLock() { return &m_Lock; }

    // The serialisation of control requests, each under the lock. AddIfBusy: when the list is idle it becomes
    // busy and the caller runs its request itself (false); otherwise the request waits in the list (true).
    // RemoveIfBusy: the next waiting request into srb (true), or, with none left, the list is idle again
    // (false).
    bool AddIfBusy(PHW_STREAM_REQUEST_BLOCK srb);
    bool RemoveIfBusy(PHW_STREAM_REQUEST_BLOCK& srb);

  private:
    CKSSrbList(const CKSSrbList&) = delete;
    CKSSrbList& operator=(const CKSSrbList&) = delete;

    PHW_STREAM_REQUEST_BLOCK m_pHead;
    PHW_STREAM_REQUEST_BLOCK m_pTail;
    bool m_bBusy;
    CSpinLock m_Lock;
};
