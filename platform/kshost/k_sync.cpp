// Dispatcher objects (events, mutexes, semaphores), waits on them, fast mutexes and delays. The objects are
// the driver's own structures; their state lives in their headers and changes under the host's one
// dispatcher lock.
#include "kface.h"

using namespace kshost;

namespace {

// Implements waiting as a test repeated under the dispatcher lock. The initialisers store one of
// these types in the object's header, and Ready uses it to decide whether SignalState satisfies a
// wait and what acquiring changes. A waiter that fails the test sleeps in DispatcherWait; whoever
// sets or releases an object changes its state under the same lock and calls DispatcherWakeAll so
// that sleepers test again. No waiter is handed an object: the first to test successfully takes
// it. Time-outs, delays and the time queries share one clock, counted in 100-ns units.
enum { kNotificationEvent = 0, kSynchronizationEvent = 1, kMutant = 2, kSemaphore = 5 };

// Whether the object would satisfy a wait by the current thread; consume acquires it. Dispatcher lock held.
bool Ready(DISPATCHER_HEADER* header, bool consume, const void* caller)
{
    switch (header->Type) {
    case kNotificationEvent:
        // A notification event is not consumed, so it satisfies waits until it is reset or
        // cleared.
        return header->SignalState > 0;
    case kSynchronizationEvent:
        if (header->SignalState <= 0)
            return false;
        if (consume)
            header->SignalState = 0;
        return true;
    case kMutant: {
        PKMUTEX mutex = (PKMUTEX)header;
        PKTHREAD self = (PKTHREAD)CurrentThreadObject();
        // SignalState is 1 when free, 0 when held once and -1 when held twice, so a count of 0 or
        // less blocks everyone but the owner.
        if (header->SignalState <= 0 && mutex->OwnerThread != self)
            return false;
        if (consume) {
            --header->SignalState; // a mutex is recursive for its owner
            mutex->OwnerThread = self;
        }
        return true;
    }
    case kSemaphore:
        if (header->SignalState <= 0)
            return false;
        if (consume)
            --header->SignalState;
        return true;
    default:
        // Returning true after the report lets the wait finish; false could leave the thread
        // waiting on an object whose state nothing here understands.
        Stop(KS_STOP_UNSUPPORTED, "KeWaitForSingleObject", caller, "wait on an object of type %u", header->Type);
        return true;
    }
}

// The clock time a kernel time-out ends at: negative values are relative (100-ns units), positive values an
// absolute system time. -1: no time-out.
int64_t DueOf(PLARGE_INTEGER timeout)
{
    if (!timeout)
        return -1;
    // Subtracting a negative value adds it: -10000 (1 ms) at clock 50000 is due at 60000.
    if (timeout->QuadPart < 0)
        return ClockNow() - timeout->QuadPart;
    // The reverse of KeQuerySystemTime, which adds the base: with a base of 1000, system time 1500
    // is clock time 500. A zero time-out also comes here, but both wait functions poll then and
    // never use the result.
    return timeout->QuadPart - SystemTimeBase();
}

// A wait above DISPATCH_LEVEL, or a wait that may block at DISPATCH_LEVEL, is a stop; it is then only a test
// of the objects' states.
bool WaitAllowed(PLARGE_INTEGER timeout, const char* function, const void* caller)
{
    KIRQL irql = CurrentIrql();
    // Only a time-out that is present and zero is a poll; a null pointer means wait without limit.
    bool poll = timeout && timeout->QuadPart == 0;
    if (irql > DISPATCH_LEVEL || (irql == DISPATCH_LEVEL && !poll)) {
        Stop(KS_STOP_WAIT_AT_RAISED_IRQL, function, caller, "wait %s at IRQL %u",
             timeout ? "with a time-out" : "without a time-out", irql);
        return false;
    }
    return true;
}

} // namespace

extern "C" VOID NTAPI KeInitializeEvent(PRKEVENT event, EVENT_TYPE type, BOOLEAN state)
{
    event->Header.Type = type == NotificationEvent ? kNotificationEvent : kSynchronizationEvent;
    // The header's size is counted in 32-bit units, not bytes.
    event->Header.Size = sizeof(KEVENT) / sizeof(ULONG);
    event->Header.SignalState = state ? 1 : 0;
    InitializeListHead(&event->Header.WaitListHead);
}

extern "C" LONG NTAPI KeSetEvent(PRKEVENT event, KPRIORITY, BOOLEAN)
{
    // The result is ignored on purpose of flow: the event is set even after a violation has been
    // reported.
    IrqlAtMost(DISPATCH_LEVEL, KS_STOP_PASSIVE_CALL_AT_RAISED_IRQL, "KeSetEvent", KS_CALLER);
    DispatcherLock();
    LONG old = event->Header.SignalState;
    event->Header.SignalState = 1;
    // Every sleeper tests again. On a synchronization event the first one through Ready puts
    // SignalState back to 0 and the others go on waiting.
    DispatcherWakeAll();
    DispatcherUnlock();
    return old;
}

extern "C" LONG NTAPI KeResetEvent(PRKEVENT event)
{
    DispatcherLock();
    LONG old = event->Header.SignalState;
    event->Header.SignalState = 0;
    DispatcherUnlock();
    return old;
}

extern "C" VOID NTAPI KeClearEvent(PRKEVENT event)
{
    DispatcherLock();
    event->Header.SignalState = 0;
    DispatcherUnlock();
}

extern "C" LONG NTAPI KeReadStateEvent(PRKEVENT event)
{
    // Read without the dispatcher lock, so the value may already be old when the caller acts on
    // it.
    return event->Header.SignalState;
}

extern "C" VOID NTAPI KeInitializeMutex(PRKMUTEX mutex, ULONG)
{
    mutex->Header.Type = kMutant;
    mutex->Header.Size = sizeof(KMUTEX) / sizeof(ULONG);
    mutex->Header.SignalState = 1;
    InitializeListHead(&mutex->Header.WaitListHead);
    mutex->OwnerThread = nullptr;
    mutex->Abandoned = FALSE;
    mutex->ApcDisable = 1;
}

extern "C" LONG NTAPI KeReleaseMutex(PRKMUTEX mutex, BOOLEAN)
{
    DispatcherLock();
    LONG old = mutex->Header.SignalState;
    // Both tests are needed: a foreign owner means the caller may not release, and a positive
    // count means nobody holds the mutex. The state is left unchanged and the lock is dropped
    // before the report.
    if (mutex->OwnerThread != (PKTHREAD)CurrentThreadObject() || old > 0) {
        DispatcherUnlock();
        Stop(KS_STOP_LOCK_NOT_OWNER, "KeReleaseMutex", KS_CALLER, "mutex %p is %s", mutex,
             old > 0 ? "not held" : "held by another thread");
        return old;
    }
    // Only the outermost release frees the mutex. Held twice, it goes from -1 to 0 and keeps its
    // owner; the next release brings it to 1 and clears the owner.
    if (++mutex->Header.SignalState == 1)
        mutex->OwnerThread = nullptr;
    DispatcherWakeAll();
    DispatcherUnlock();
    return old;
}

extern "C" LONG NTAPI KeReadStateMutex(PRKMUTEX mutex)
{
    return mutex->Header.SignalState;
}

extern "C" VOID NTAPI KeInitializeSemaphore(PRKSEMAPHORE semaphore, LONG count, LONG limit)
{
    semaphore->Header.Type = kSemaphore;
    semaphore->Header.Size = sizeof(KSEMAPHORE) / sizeof(ULONG);
    semaphore->Header.SignalState = count;
    InitializeListHead(&semaphore->Header.WaitListHead);
    semaphore->Limit = limit;
}

extern "C" LONG NTAPI KeReleaseSemaphore(PRKSEMAPHORE semaphore, KPRIORITY, LONG adjustment, BOOLEAN)
{
    DispatcherLock();
    LONG old = semaphore->Header.SignalState;
    // A refused release changes nothing. With a count of 3 and a limit of 5, releasing 3 would
    // give 6 and is refused, while releasing 2 is accepted and returns the old count, 3.
    if (adjustment <= 0 || old + adjustment > semaphore->Limit) {
        DispatcherUnlock();
        Stop(KS_STOP_BAD_FREE, "KeReleaseSemaphore", KS_CALLER,
             "semaphore %p released by %ld beyond its limit %ld (count %ld)", semaphore, adjustment,
             semaphore->Limit, old);
        return old;
    }
    semaphore->Header.SignalState += adjustment;
    DispatcherWakeAll();
    DispatcherUnlock();
    return old;
}

extern "C" NTSTATUS NTAPI KeWaitForSingleObject(PVOID object, KWAIT_REASON, KPROCESSOR_MODE, BOOLEAN,
                                                PLARGE_INTEGER timeout)
{
    const void* caller = KS_CALLER;
    // A wait that is not allowed has been reported by now and continues as a poll, so it tests the
    // object once and does not block.
    bool poll = !WaitAllowed(timeout, "KeWaitForSingleObject", caller) || (timeout && timeout->QuadPart == 0);
    int64_t due = DueOf(timeout);
    DISPATCHER_HEADER* header = (DISPATCHER_HEADER*)object;
    DispatcherLock();
    NTSTATUS status = STATUS_TIMEOUT;
    for (;;) {
        if (Ready(header, true, caller)) {
            status = STATUS_SUCCESS;
            break;
        }
        if (poll)
            break;
        // False ends the waiting. The object is tested once more, since it may have been signalled
        // just as the time ran out.
        if (!DispatcherWait(due)) {
            if (Ready(header, true, caller))
                status = STATUS_SUCCESS;
            break;
        }
    }
    DispatcherUnlock();
    return status;
}

extern "C" NTSTATUS NTAPI KeWaitForMultipleObjects(ULONG count, PVOID objects[], WAIT_TYPE type, KWAIT_REASON,
                                                   KPROCESSOR_MODE, BOOLEAN, PLARGE_INTEGER timeout,
                                                   PKWAIT_BLOCK)
{
    const void* caller = KS_CALLER;
    bool poll = !WaitAllowed(timeout, "KeWaitForMultipleObjects", caller) || (timeout && timeout->QuadPart == 0);
    int64_t due = DueOf(timeout);
    DispatcherLock();
    NTSTATUS status = STATUS_TIMEOUT;
    // After DispatcherWait returns false, last allows one more full round of tests before the
    // time-out is returned.
    for (bool last = false;;) {
        if (type == WaitAny) {
            // The lowest ready index wins, and only that object is acquired because the loop stops
            // once status changes. If objects 1 and 2 are ready, the result is STATUS_WAIT_0 + 1
            // and object 2 keeps its state.
            for (ULONG i = 0; i < count && status == STATUS_TIMEOUT; ++i) {
                if (Ready((DISPATCHER_HEADER*)objects[i], true, caller))
                    status = STATUS_WAIT_0 + i;
            }
        } else {
            bool all = true;
            // First test without consuming, so that a partly ready set leaves no object acquired.
            // The lock is held through the second pass, so no other thread can change the states
            // in between.
            for (ULONG i = 0; i < count && all; ++i)
                all = Ready((DISPATCHER_HEADER*)objects[i], false, caller);
            if (all) {
                for (ULONG i = 0; i < count; ++i)
                    Ready((DISPATCHER_HEADER*)objects[i], true, caller);
                status = STATUS_SUCCESS;
            }
        }
        if (status != STATUS_TIMEOUT || poll || last)
            break;
        last = !DispatcherWait(due);
    }
    DispatcherUnlock();
    return status;
}

extern "C" VOID FASTCALL ExAcquireFastMutex(PFAST_MUTEX mutex)
{
    const void* caller = KS_CALLER;
    KIRQL irql = CurrentIrql();
    if (irql > APC_LEVEL) {
        Stop(KS_STOP_WAIT_AT_RAISED_IRQL, "ExAcquireFastMutex", caller, "fast mutex %p acquired at IRQL %u", mutex,
             irql);
    }
    DispatcherLock();
    // FM_LOCK_BIT set in Count means free. The loop is needed because another thread may take the
    // mutex before a woken one tests it.
    while (!(mutex->Count & FM_LOCK_BIT)) {
        // A fast mutex is not recursive: waiting here would be waiting for oneself, so the call
        // reports and returns without a second acquisition.
        if (mutex->Owner == (PKTHREAD)CurrentThreadObject()) {
            DispatcherUnlock();
            Stop(KS_STOP_LOCK_RECURSIVE, "ExAcquireFastMutex", caller, "fast mutex %p is already held by this thread",
                 mutex);
            return;
        }
        DispatcherWait(-1);
    }
    mutex->Count &= ~FM_LOCK_BIT;
    mutex->Owner = (PKTHREAD)CurrentThreadObject();
    // Kept in the mutex for ExReleaseFastMutex, which restores it; the owner runs at APC_LEVEL
    // meanwhile.
    mutex->OldIrql = irql;
    DispatcherUnlock();
    if (irql < APC_LEVEL)
        SetIrql(APC_LEVEL);
}

extern "C" VOID FASTCALL ExReleaseFastMutex(PFAST_MUTEX mutex)
{
    DispatcherLock();
    if (mutex->Owner != (PKTHREAD)CurrentThreadObject()) {
        bool held = !(mutex->Count & FM_LOCK_BIT);
        DispatcherUnlock();
        Stop(KS_STOP_LOCK_NOT_OWNER, "ExReleaseFastMutex", KS_CALLER, "fast mutex %p is %s", mutex,
             held ? "held by another thread" : "not held");
        return;
    }
    // Read before the mutex is freed, because the next owner overwrites OldIrql.
    KIRQL irql = (KIRQL)mutex->OldIrql;
    mutex->Owner = nullptr;
    mutex->Count |= FM_LOCK_BIT;
    DispatcherWakeAll();
    DispatcherUnlock();
    SetIrql(irql);
}

extern "C" NTSTATUS NTAPI KeDelayExecutionThread(KPROCESSOR_MODE, BOOLEAN, PLARGE_INTEGER interval)
{
    KIRQL irql = CurrentIrql();
    if (irql > APC_LEVEL) {
        Stop(KS_STOP_WAIT_AT_RAISED_IRQL, "KeDelayExecutionThread", KS_CALLER, "delay at IRQL %u", irql);
        return STATUS_SUCCESS;
    }
    ClockWaitUntil(DueOf(interval));
    return STATUS_SUCCESS;
}

extern "C" VOID NTAPI KeStallExecutionProcessor(ULONG microseconds)
{
    // Microseconds times 10 gives 100-ns units. The cast comes first so that the product is
    // computed in 64 bits: 500000000 * 10 would not fit in 32.
    ClockWaitUntil(ClockNow() + (int64_t)microseconds * 10);
}

extern "C" VOID NTAPI KeQuerySystemTime(PLARGE_INTEGER time)
{
    time->QuadPart = SystemTimeBase() + ClockNow();
}

extern "C" ULONGLONG NTAPI KeQueryInterruptTime(VOID)
{
    return ClockNow();
}

// The frequency is optional. A difference of 25000 between two readings, divided by 10000000, is
// 2.5 ms; KeQueryInterruptTime reads the same clock.
extern "C" LARGE_INTEGER NTAPI KeQueryPerformanceCounter(PLARGE_INTEGER frequency)
{
    // The counter runs in the clock's own 100-ns units.
    if (frequency)
        frequency->QuadPart = 10000000;
    LARGE_INTEGER now;
    now.QuadPart = ClockNow();
    return now;
}

extern "C" ULONG NTAPI KeQueryTimeIncrement(VOID)
{
    return 156250; // 15.625 ms, the usual clock tick
}
