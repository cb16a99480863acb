// Kernel mutexes: one that sets itself up (as a member, or a static object made by the image's static
// constructors; it needs no destructor), and a hold that releases what it took on every path out.
#pragma once

#include "kernel/kmemory.h"

class CKMutex
{
  public:
    CKMutex() { KeInitializeMutex(&m_Mutex, 1); }
    PKMUTEX Get() { return &m_Mutex; }

  private:
    CKMutex(const CKMutex&) = delete;
    CKMutex& operator=(const CKMutex&) = delete;

    KMUTEX m_Mutex;
};

// Waits for the mutex without a time-out (passive level) and releases it when it goes; a null mutex is no lock.
// A kernel mutex is recursive for its holder.
class CMutexHold
{
  public:
    explicit CMutexHold(PKMUTEX mutex) : m_pMutex(mutex)
    {
        if (m_pMutex)
            KeWaitForSingleObject(m_pMutex, Executive, KernelMode, FALSE, nullptr);
    }
    ~CMutexHold()
    {
        if (m_pMutex)
            KeReleaseMutex(m_pMutex, FALSE);
    }

  private:
    CMutexHold(const CMutexHold&) = delete;
    CMutexHold& operator=(const CMutexHold&) = delete;

    PKMUTEX m_pMutex;
};
