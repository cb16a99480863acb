// Waiting threads, the DPC thread and the interrupt thread.
#include "hostcore.h"

#include <windows.h>

#include <algorithm>
#include <deque>
#include <map>
#include <vector>

namespace kshost {

KsClock* Clock();

struct Interrupt {
    unsigned long vector;
    uint8_t irql;
    void* routine;
    void* context;
    CRITICAL_SECTION lock;
    bool connected;
};

namespace {

// ---- Dispatcher: one lock over every dispatcher object's state, and one event per waiting thread.
CRITICAL_SECTION g_dispatcher;
std::vector<HANDLE>* g_waiters;
DWORD g_waitEventSlot = TLS_OUT_OF_INDEXES;

// ---- DPCs
struct DpcEntry {
    void* dpc;
    void* argument1;
    void* argument2;
    // A DPC queued at DISPATCH_LEVEL or above runs only once its thread (its "processor") drops below it.
    void* heldBy;
};
CRITICAL_SECTION g_dpcLock;
std::deque<DpcEntry>* g_dpcs;
HANDLE g_dpcWake;
HANDLE g_dpcThread;
DWORD g_dpcThreadId;
bool g_dpcBusy;

// ---- Interrupts
CRITICAL_SECTION g_lineLock; // lines, the work count and the busy flag
CRITICAL_SECTION g_isrRun;   // held while the interrupt thread walks the connected interrupts
std::vector<Interrupt*>* g_interrupts;
std::map<unsigned long, bool>* g_lines;
HANDLE g_interruptWake;
HANDLE g_interruptThread;
long g_interruptWork;
bool g_interruptBusy;
long g_spurious;
// A line that stays asserted although a routine claims it each time is a storm; the thread then waits for
// the next assertion instead of spinning.
const int kStormRounds = 1000;

struct Init {
    Init()
    {
        InitializeCriticalSection(&g_dispatcher);
        InitializeCriticalSection(&g_dpcLock);
        InitializeCriticalSection(&g_lineLock);
        InitializeCriticalSection(&g_isrRun);
        g_waiters = new std::vector<HANDLE>;
        g_dpcs = new std::deque<DpcEntry>;
        g_interrupts = new std::vector<Interrupt*>;
        g_lines = new std::map<unsigned long, bool>;
        g_waitEventSlot = TlsAlloc();
        g_dpcWake = CreateEventA(nullptr, FALSE, FALSE, nullptr);
        g_interruptWake = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    }
} g_init;

HANDLE ThreadWaitEvent()
{
    // One per thread, kept for the thread's life (a handful of threads ever wait).
    HANDLE event = (HANDLE)TlsGetValue(g_waitEventSlot);
    if (!event) {
        event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
        TlsSetValue(g_waitEventSlot, event);
    }
    return event;
}

DWORD WINAPI DpcThread(void*)
{
    SetIrql(kDispatchLevel);
    for (;;) {
        WaitForSingleObject(g_dpcWake, INFINITE);
        for (;;) {
            EnterCriticalSection(&g_dpcLock);
            auto next = g_dpcs->begin();
            while (next != g_dpcs->end() && next->heldBy)
                ++next;
            if (next == g_dpcs->end()) {
                g_dpcBusy = false;
                LeaveCriticalSection(&g_dpcLock);
                break;
            }
            DpcEntry entry = *next;
            g_dpcs->erase(next);
            g_dpcBusy = true;
            LeaveCriticalSection(&g_dpcLock);
            RunDpc(entry.dpc, entry.argument1, entry.argument2);
        }
    }
    return 0;
}

std::vector<unsigned long> AssertedLines()
{
    std::vector<unsigned long> lines;
    EnterCriticalSection(&g_lineLock);
    for (const auto& line : *g_lines) {
        if (line.second)
            lines.push_back(line.first);
    }
    LeaveCriticalSection(&g_lineLock);
    return lines;
}

// Services the asserted lines until none is asserted or nothing claims them.
void ServiceLines()
{
    EnterCriticalSection(&g_isrRun);
    for (int round = 0;; ++round) {
        std::vector<unsigned long> lines = AssertedLines();
        if (lines.empty())
            break;
        bool claimed = false;
        for (unsigned long vector : lines) {
            for (Interrupt* interrupt : *g_interrupts) {
                if (interrupt && InterruptValid(interrupt) && interrupt->vector == vector)
                    claimed = RunIsr(interrupt) || claimed;
            }
        }
        if (!claimed) {
            ++g_spurious;
            break;
        }
        if (round == kStormRounds) {
            Trace("interrupt storm: a line stays asserted after %d claimed interrupts", kStormRounds);
            break;
        }
    }
    LeaveCriticalSection(&g_isrRun);
}

DWORD WINAPI InterruptThread(void*)
{
    for (;;) {
        WaitForSingleObject(g_interruptWake, INFINITE);
        for (;;) {
            EnterCriticalSection(&g_lineLock);
            if (!g_interruptWork) {
                g_interruptBusy = false;
                LeaveCriticalSection(&g_lineLock);
                break;
            }
            g_interruptWork = 0;
            g_interruptBusy = true;
            LeaveCriticalSection(&g_lineLock);
            ServiceLines();
        }
    }
    return 0;
}

void StartThread(HANDLE* thread, LPTHREAD_START_ROUTINE routine)
{
    if (!*thread)
        *thread = CreateThread(nullptr, 0, routine, nullptr, 0, nullptr);
}

} // namespace

void DispatcherLock()
{
    EnterCriticalSection(&g_dispatcher);
}

void DispatcherUnlock()
{
    LeaveCriticalSection(&g_dispatcher);
}

void DispatcherWakeAll()
{
    for (HANDLE event : *g_waiters)
        SetEvent(event);
}

bool DispatcherWait(int64_t due)
{
    HANDLE event = ThreadWaitEvent();
    ResetEvent(event);
    g_waiters->push_back(event);
    bool woken = false, expired = false;
    while (!woken && !expired) {
        LeaveCriticalSection(&g_dispatcher);
        if (due < 0) {
            woken = WaitForSingleObject(event, INFINITE) == WAIT_OBJECT_0;
        } else if (!HostIdle()) {
            // A queued DPC or a pending interrupt may still signal the object: time must not run out (a
            // clock that jumps would jump past it) before the host's own work is done.
            woken = WaitForSingleObject(event, 1) == WAIT_OBJECT_0;
        } else if (ClockNow() >= due) {
            expired = true;
        } else {
            DWORD result = Clock()->WaitUntil(due, event, 50);
            if (result == WAIT_OBJECT_0 + 1)
                woken = true;
            else if (result == WAIT_TIMEOUT) // a clock that moves only when told: wait for a signal a while
                woken = WaitForSingleObject(event, 5) == WAIT_OBJECT_0;
        }
        EnterCriticalSection(&g_dispatcher);
    }
    g_waiters->erase(std::find(g_waiters->begin(), g_waiters->end(), event));
    return woken;
}

bool DpcQueue(void* dpc, void* argument1, void* argument2)
{
    EnterCriticalSection(&g_dpcLock);
    for (const DpcEntry& entry : *g_dpcs) {
        if (entry.dpc == dpc) {
            LeaveCriticalSection(&g_dpcLock);
            return false;
        }
    }
    void* heldBy = nullptr;
    if (CurrentIrql() >= kDispatchLevel && GetCurrentThreadId() != g_dpcThreadId)
        heldBy = CurrentThreadObject();
    g_dpcs->push_back({dpc, argument1, argument2, heldBy});
    if (!g_dpcThread)
        g_dpcThread = CreateThread(nullptr, 0, DpcThread, nullptr, 0, &g_dpcThreadId);
    LeaveCriticalSection(&g_dpcLock);
    if (!heldBy)
        SetEvent(g_dpcWake);
    return true;
}

void DpcReleaseHeld(void* thread)
{
    bool released = false;
    EnterCriticalSection(&g_dpcLock);
    for (DpcEntry& entry : *g_dpcs) {
        if (entry.heldBy == thread) {
            entry.heldBy = nullptr;
            released = true;
        }
    }
    LeaveCriticalSection(&g_dpcLock);
    if (released)
        SetEvent(g_dpcWake);
}

bool DpcDequeue(void* dpc)
{
    EnterCriticalSection(&g_dpcLock);
    bool found = false;
    for (auto it = g_dpcs->begin(); it != g_dpcs->end(); ++it) {
        if (it->dpc == dpc) {
            g_dpcs->erase(it);
            found = true;
            break;
        }
    }
    LeaveCriticalSection(&g_dpcLock);
    return found;
}

int DpcPurge(const void* start, size_t size, void* (*routineOf)(void* dpc))
{
    int purged = 0;
    EnterCriticalSection(&g_dpcLock);
    for (auto it = g_dpcs->begin(); it != g_dpcs->end();) {
        const char* routine = (const char*)routineOf(it->dpc);
        if (routine >= (const char*)start && routine < (const char*)start + size) {
            it = g_dpcs->erase(it);
            ++purged;
        } else {
            ++it;
        }
    }
    LeaveCriticalSection(&g_dpcLock);
    return purged;
}

Interrupt* InterruptConnect(unsigned long vector, uint8_t irql, void* routine, void* context)
{
    Interrupt* interrupt = new Interrupt{vector, irql, routine, context, {}, true};
    InitializeCriticalSection(&interrupt->lock);
    EnterCriticalSection(&g_isrRun);
    g_interrupts->push_back(interrupt);
    StartThread(&g_interruptThread, InterruptThread);
    LeaveCriticalSection(&g_isrRun);
    // A level-triggered line that is already asserted interrupts as soon as a routine is connected to it.
    EnterCriticalSection(&g_lineLock);
    auto line = g_lines->find(vector);
    bool asserted = line != g_lines->end() && line->second;
    if (asserted)
        ++g_interruptWork;
    LeaveCriticalSection(&g_lineLock);
    if (asserted)
        SetEvent(g_interruptWake);
    return interrupt;
}

bool InterruptValid(Interrupt* interrupt)
{
    return interrupt && interrupt->connected;
}

void InterruptDisconnect(Interrupt* interrupt)
{
    // Waits for a service routine that is running to return before the object goes.
    EnterCriticalSection(&g_isrRun);
    auto it = std::find(g_interrupts->begin(), g_interrupts->end(), interrupt);
    if (it != g_interrupts->end())
        g_interrupts->erase(it);
    LeaveCriticalSection(&g_isrRun);
    interrupt->connected = false;
    DeleteCriticalSection(&interrupt->lock);
    delete interrupt;
}

void InterruptLock(Interrupt* interrupt)
{
    EnterCriticalSection(&interrupt->lock);
}

void InterruptUnlock(Interrupt* interrupt)
{
    LeaveCriticalSection(&interrupt->lock);
}

uint8_t InterruptIrql(Interrupt* interrupt)
{
    return interrupt->irql;
}

void* InterruptRoutine(Interrupt* interrupt)
{
    return interrupt->routine;
}

void* InterruptContext(Interrupt* interrupt)
{
    return interrupt->context;
}

int InterruptPurge(const void* start, size_t size)
{
    std::vector<Interrupt*> purged;
    EnterCriticalSection(&g_isrRun);
    for (Interrupt* interrupt : *g_interrupts) {
        const char* routine = (const char*)interrupt->routine;
        if (routine >= (const char*)start && routine < (const char*)start + size)
            purged.push_back(interrupt);
    }
    LeaveCriticalSection(&g_isrRun);
    for (Interrupt* interrupt : purged)
        InterruptDisconnect(interrupt);
    return (int)purged.size();
}

bool HostIdle()
{
    EnterCriticalSection(&g_dpcLock);
    bool idle = g_dpcs->empty() && !g_dpcBusy;
    LeaveCriticalSection(&g_dpcLock);
    EnterCriticalSection(&g_lineLock);
    idle = idle && !g_interruptWork && !g_interruptBusy;
    LeaveCriticalSection(&g_lineLock);
    return idle;
}

void HostShutdown()
{
    // Only the count: at process exit the other threads are gone, perhaps while holding the pool's lock.
    Trace("%ld verifier stop(s) in this process", KsHostStopCount());
}

} // namespace kshost

using namespace kshost;

KSHOST_API void KsHostSetInterruptLine(unsigned long vector, int asserted)
{
    EnterCriticalSection(&g_lineLock);
    (*g_lines)[vector] = asserted != 0;
    if (asserted) {
        ++g_interruptWork;
        StartThread(&g_interruptThread, InterruptThread);
    }
    LeaveCriticalSection(&g_lineLock);
    if (asserted)
        SetEvent(g_interruptWake);
}

KSHOST_API int KsHostWaitIdle(unsigned long timeoutMs)
{
    DWORD started = GetTickCount();
    while (!HostIdle()) {
        if (GetTickCount() - started >= timeoutMs)
            return 0;
        Sleep(1);
    }
    return 1;
}
