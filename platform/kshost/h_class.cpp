// The Win32 side of the stream class: the threads that deliver requests, and the events and locks its kernel
// half waits on (the driver never sees them).
#include "hostcore.h"

#include <windows.h>

#include <deque>
#include <vector>

namespace kshost {

struct Worker {
    CRITICAL_SECTION lock;
    HANDLE wake; // auto-reset: one waiting thread per posted item
    std::deque<void*> items;
    std::vector<HANDLE> threads;
    int maxThreads;
    int idle; // threads waiting for an item
    bool stopping;
    void (*run)(void* item);
};

namespace {

DWORD WINAPI WorkerThread(void* context)
{
    Worker* worker = (Worker*)context;
    EnterCriticalSection(&worker->lock);
    for (;;) {
        if (worker->items.empty()) {
            if (worker->stopping)
                break;
            ++worker->idle;
            LeaveCriticalSection(&worker->lock);
            WaitForSingleObject(worker->wake, INFINITE);
            EnterCriticalSection(&worker->lock);
            --worker->idle;
            continue;
        }
        void* item = worker->items.front();
        worker->items.pop_front();
        LeaveCriticalSection(&worker->lock);
        worker->run(item);
        EnterCriticalSection(&worker->lock);
    }
    LeaveCriticalSection(&worker->lock);
    SetEvent(worker->wake); // the next thread sees the stop too
    return 0;
}

} // namespace

void* EventCreate()
{
    return CreateEventA(nullptr, TRUE, FALSE, nullptr);
}

void EventSet(void* event)
{
    SetEvent((HANDLE)event);
}

bool EventWait(void* event, unsigned long timeoutMs)
{
    return WaitForSingleObject((HANDLE)event, timeoutMs) == WAIT_OBJECT_0;
}

void EventClose(void* event)
{
    if (event)
        CloseHandle((HANDLE)event);
}

void* LockCreate()
{
    CRITICAL_SECTION* lock = new CRITICAL_SECTION;
    InitializeCriticalSection(lock);
    return lock;
}

void LockEnter(void* lock)
{
    EnterCriticalSection((CRITICAL_SECTION*)lock);
}

void LockLeave(void* lock)
{
    LeaveCriticalSection((CRITICAL_SECTION*)lock);
}

void LockDelete(void* lock)
{
    if (!lock)
        return;
    DeleteCriticalSection((CRITICAL_SECTION*)lock);
    delete (CRITICAL_SECTION*)lock;
}

unsigned long ThreadId()
{
    return GetCurrentThreadId();
}

Worker* WorkerCreate(void (*run)(void* item), int maxThreads)
{
    Worker* worker = new Worker{};
    worker->run = run;
    worker->maxThreads = maxThreads;
    worker->wake = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    InitializeCriticalSection(&worker->lock);
    return worker;
}

void WorkerPost(Worker* worker, void* item)
{
    EnterCriticalSection(&worker->lock);
    worker->items.push_back(item);
    // Every thread busy (perhaps inside a driver that waits): another one takes the item, up to the limit.
    if (worker->idle < (int)worker->items.size() && (int)worker->threads.size() < worker->maxThreads)
        worker->threads.push_back(CreateThread(nullptr, 0, WorkerThread, worker, 0, nullptr));
    LeaveCriticalSection(&worker->lock);
    SetEvent(worker->wake);
}

void WorkerDestroy(Worker* worker)
{
    if (!worker)
        return;
    EnterCriticalSection(&worker->lock);
    worker->stopping = true;
    std::vector<HANDLE> threads = worker->threads;
    LeaveCriticalSection(&worker->lock);
    SetEvent(worker->wake);
    for (HANDLE thread : threads) {
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
    }
    CloseHandle(worker->wake);
    DeleteCriticalSection(&worker->lock);
    delete worker;
}

} // namespace kshost
