// Locks, events and a command-driven worker thread for filters and their pins.
#pragma once

#include <windows.h>

class DsCritSec
{
  public:
    DsCritSec() { InitializeCriticalSection(&cs_); }
    ~DsCritSec() { DeleteCriticalSection(&cs_); }
    DsCritSec(const DsCritSec&) = delete;
    DsCritSec& operator=(const DsCritSec&) = delete;
    void Lock() { EnterCriticalSection(&cs_); }
    void Unlock() { LeaveCriticalSection(&cs_); }

  private:
    CRITICAL_SECTION cs_;
};

// Holds a critical section for the life of a scope.
class DsAutoLock
{
  public:
    explicit DsAutoLock(DsCritSec* cs) : cs_(cs) { cs_->Lock(); }
    ~DsAutoLock() { cs_->Unlock(); }
    DsAutoLock(const DsAutoLock&) = delete;
    DsAutoLock& operator=(const DsAutoLock&) = delete;

  private:
    DsCritSec* cs_;
};

// An unnamed Win32 event; Wait answers true when the event was signalled within the time.
class DsEvent
{
  public:
    explicit DsEvent(bool manualReset = false)
    {
        handle_ = CreateEventA(nullptr, manualReset, FALSE, nullptr);
    }
    ~DsEvent()
    {
        if (handle_)
            CloseHandle(handle_);
    }
    DsEvent(const DsEvent&) = delete;
    DsEvent& operator=(const DsEvent&) = delete;
    bool IsValid() const { return handle_ != nullptr; }
    HANDLE Handle() const { return handle_; }
    void Set() { SetEvent(handle_); }
    void Reset() { ResetEvent(handle_); }
    bool Wait(DWORD ms = INFINITE) { return WaitForSingleObject(handle_, ms) == WAIT_OBJECT_0; }
    // True when signalled now; an auto-reset event is consumed by the check.
    bool Check() { return Wait(0); }

  private:
    HANDLE handle_;
};

// A thread that carries out one command at a time for its owner: the owner calls CallWorker and blocks
// until the thread answers with Reply; the thread looks for commands between units of work with
// CheckRequest and takes them with GetRequest.
class DsWorkerThread
{
  public:
    DsWorkerThread();
    virtual ~DsWorkerThread();
    DsWorkerThread(const DsWorkerThread&) = delete;
    DsWorkerThread& operator=(const DsWorkerThread&) = delete;

    // Starts the thread, which runs ThreadProc; false when it runs already or cannot start.
    bool Create();
    bool ThreadExists() const { return thread_ != nullptr; }
    // Waits for the thread to end and forgets it (the thread must have been told to end).
    void Close();
    HANDLE ThreadHandle() const { return thread_; }

    // Owner side: hands the command over and returns the thread's reply.
    DWORD CallWorker(DWORD command);

    // Thread side.
    DWORD GetRequest();
    bool CheckRequest(DWORD* command);
    void Reply(DWORD result);

  protected:
    virtual DWORD ThreadProc() = 0;

  private:
    static DWORD WINAPI Start(LPVOID self);

    HANDLE thread_;
    DsCritSec callLock_;    // one caller at a time
    DsEvent request_{true}; // set while a command waits; cleared when the thread takes it
    DsEvent replied_;
    DWORD command_;
    DWORD result_;
};
