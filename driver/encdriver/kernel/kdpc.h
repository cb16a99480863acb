// A kernel DPC owned by an object: queued for the object, it calls the object's OnDpc at DISPATCH_LEVEL.
#pragma once

#include "kernel/kmemory.h"

template <class T> class CDpc
{
  public:
    explicit CDpc(T* owner) { KeInitializeDpc(&m_Dpc, OnDpc, owner); }

    // False when it was queued already (one run serves both requests).
    BOOLEAN Queue() { return KeInsertQueueDpc(&m_Dpc, nullptr, nullptr); }
    // Takes it out of the queue when it waits there; a run in progress is not stopped.
    BOOLEAN Remove() { return KeRemoveQueueDpc(&m_Dpc); }

  private:
    CDpc(const CDpc&) = delete;
    CDpc& operator=(const CDpc&) = delete;

    static VOID NTAPI OnDpc(PKDPC, PVOID owner, PVOID, PVOID) { static_cast<T*>(owner)->OnDpc(); }

    KDPC m_Dpc;
};
