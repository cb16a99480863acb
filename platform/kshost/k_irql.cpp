// IRQL, spin locks and the interlocked lists. A spin lock is the driver's own KSPIN_LOCK word: it holds the
// owning thread's kernel thread object while taken, so a second release and a release by another thread are
// seen.
#include "kface.h"

using namespace kshost;

namespace kshost {

void YieldThread();

// Records the IRQL and the number of held locks just before a driver routine is called; Check
// compares against them after it returns.
RoutineGuard::RoutineGuard(const char* what, const void* routine)
    : what_(what), routine_(routine), irql_(CurrentIrql()), held_(HeldLockCount())
{
}

// Reports what the routine left behind and then repairs it, so the host can go on in the state it
// had before the call.
void RoutineGuard::Check()
{
    int held = HeldLockCount();
    // With 1 lock held before and 3 now, the report says 2 and names HeldLock(1), the first one
    // taken since.
    if (held > held_) {
        Stop(KS_STOP_LOCK_HELD_ON_RETURN, what_, routine_, "returned holding %d spin lock(s) it took (first %p)",
             held - held_, HeldLock(held_));
        // Released from the newest back to the old count. The lock word is cleared directly, since
        // the fault is already reported and other threads would otherwise spin on it.
        while (HeldLockCount() > held_) {
            PKSPIN_LOCK lock = (PKSPIN_LOCK)HeldLock(HeldLockCount() - 1);
            NoteLockReleased(lock);
            InterlockedExchange((volatile LONG*)lock, 0);
        }
    }
    uint8_t irql = CurrentIrql();
    if (irql != irql_) {
        Stop(KS_STOP_IRQL_NOT_RESTORED, what_, routine_, "called at IRQL %u, returned at IRQL %u", irql_, irql);
        SetIrql(irql_);
    }
}

// Reports the call and returns false, so that the caller can return an error before doing any
// work.
bool IrqlAtMost(uint8_t max, KsStopKind kind, const char* function, const void* caller)
{
    uint8_t irql = CurrentIrql();
    if (irql <= max)
        return true;
    Stop(kind, function, caller, "called at IRQL %u; allowed up to %u", irql, max);
    return false;
}

} // namespace kshost

namespace {

// Leaves the IRQL alone; raising or checking it is up to the callers.
void AcquireRaw(PKSPIN_LOCK lock, const char* function, const void* caller)
{
    ULONG_PTR self = (ULONG_PTR)CurrentThreadObject();
    // The plain read is enough: only this thread stores its own thread object in the word, so a
    // match cannot come from another thread. Without this test the loop below would not end.
    if (*lock == self) {
        Stop(KS_STOP_LOCK_RECURSIVE, function, caller, "spin lock %p is already held by this thread", lock);
        return; // on the real system the processor would spin for ever
    }
    // The exchange stores the owner only if the word is 0. Spins 0, 64, 128 and so on give up the
    // time slice, so a preempted owner can run and release the lock; the others only pause the
    // processor.
    for (unsigned spins = 0; InterlockedCompareExchange((volatile LONG*)lock, (LONG)self, 0) != 0; ++spins) {
        // Threads here can be preempted while holding a lock, unlike a processor at DISPATCH_LEVEL.
        if (spins & 63)
            YieldProcessor();
        else
            YieldThread();
    }
    NoteLockAcquired(lock);
}

void ReleaseRaw(PKSPIN_LOCK lock, const char* function, const void* caller)
{
    ULONG_PTR owner = *lock;
    if (!owner) {
        Stop(KS_STOP_LOCK_RELEASED_TWICE, function, caller, "spin lock %p is not held", lock);
        return;
    }
    if (owner != (ULONG_PTR)CurrentThreadObject()) {
        Stop(KS_STOP_LOCK_NOT_OWNER, function, caller, "spin lock %p is held by another thread", lock);
        return;
    }
    // Noted while the lock is still owned, because another thread may take it as soon as the word
    // is 0.
    NoteLockReleased(lock);
    InterlockedExchange((volatile LONG*)lock, 0);
}

// An equal IRQL is accepted, which is the normal case when a nested lock is released at
// DISPATCH_LEVEL.
void LowerTo(KIRQL irql, const char* function, const void* caller)
{
    KIRQL current = CurrentIrql();
    if (irql > current) {
        Stop(KS_STOP_BAD_IRQL_CHANGE, function, caller, "lowering IRQL %u to the higher IRQL %u", current, irql);
        return;
    }
    // The held lock is reported, but the IRQL is still lowered.
    if (irql < DISPATCH_LEVEL && HeldLockCount() > 0) {
        Stop(KS_STOP_LOCK_WRONG_IRQL, function, caller, "IRQL lowered to %u while spin lock %p is still held", irql,
             HeldLock(0));
    }
    SetIrql(irql);
}

} // namespace

extern "C" KIRQL NTAPI KeGetCurrentIrql(VOID)
{
    return CurrentIrql();
}

// The old IRQL is returned for the later KfLowerIrql. Raising to the current level is allowed; a
// request for a lower one leaves the IRQL unchanged.
extern "C" KIRQL FASTCALL KfRaiseIrql(KIRQL irql)
{
    KIRQL current = CurrentIrql();
    if (irql < current)
        Stop(KS_STOP_BAD_IRQL_CHANGE, "KfRaiseIrql", KS_CALLER, "raising IRQL %u to the lower IRQL %u", current, irql);
    else
        SetIrql(irql);
    return current;
}

extern "C" VOID FASTCALL KfLowerIrql(KIRQL irql)
{
    LowerTo(irql, "KfLowerIrql", KS_CALLER);
}

extern "C" KIRQL NTAPI KeRaiseIrqlToDpcLevel(VOID)
{
    KIRQL current = CurrentIrql();
    if (current > DISPATCH_LEVEL)
        Stop(KS_STOP_BAD_IRQL_CHANGE, "KeRaiseIrqlToDpcLevel", KS_CALLER, "raising IRQL %u to DISPATCH_LEVEL", current);
    else
        SetIrql(DISPATCH_LEVEL);
    return current;
}

// Exported as KeInitializeSpinLock, which the headers here declare inline.
extern "C" VOID NTAPI HostInitializeSpinLock(PKSPIN_LOCK lock)
{
    *lock = 0;
}

// Raises the IRQL before trying for the lock, so it is not held below DISPATCH_LEVEL. The caller
// must hand the returned IRQL to KfReleaseSpinLock.
extern "C" KIRQL FASTCALL KfAcquireSpinLock(PKSPIN_LOCK lock)
{
    KIRQL old = CurrentIrql();
    if (old > DISPATCH_LEVEL) {
        Stop(KS_STOP_LOCK_WRONG_IRQL, "KfAcquireSpinLock", KS_CALLER,
             "spin lock %p acquired at IRQL %u, above DISPATCH_LEVEL", lock, old);
    } else {
        SetIrql(DISPATCH_LEVEL);
    }
    AcquireRaw(lock, "KfAcquireSpinLock", KS_CALLER);
    return old;
}

extern "C" VOID FASTCALL KfReleaseSpinLock(PKSPIN_LOCK lock, KIRQL irql)
{
    // Returns without changing the IRQL, so one mistaken release does not lead to a second report
    // from LowerTo.
    if (!*lock) { // released already: the IRQL it is released at is then beside the point
        ReleaseRaw(lock, "KfReleaseSpinLock", KS_CALLER);
        return;
    }
    KIRQL current = CurrentIrql();
    if (current != DISPATCH_LEVEL) {
        Stop(KS_STOP_LOCK_WRONG_IRQL, "KfReleaseSpinLock", KS_CALLER,
             "spin lock %p released at IRQL %u; it is held at DISPATCH_LEVEL", lock, current);
    }
    // The lock must go before the IRQL drops, or LowerTo would report it as still held. If an
    // outer lock is held, irql is normally DISPATCH_LEVEL and passes that check.
    ReleaseRaw(lock, "KfReleaseSpinLock", KS_CALLER);
    LowerTo(irql, "KfReleaseSpinLock", KS_CALLER);
}

extern "C" VOID FASTCALL KefAcquireSpinLockAtDpcLevel(PKSPIN_LOCK lock)
{
    KIRQL current = CurrentIrql();
    // Only reported: the lock is then taken all the same, at the caller's IRQL.
    if (current < DISPATCH_LEVEL) {
        Stop(KS_STOP_LOCK_WRONG_IRQL, "KefAcquireSpinLockAtDpcLevel", KS_CALLER,
             "spin lock %p acquired at IRQL %u, below DISPATCH_LEVEL", lock, current);
    }
    AcquireRaw(lock, "KefAcquireSpinLockAtDpcLevel", KS_CALLER);
}

// Pairs with KefAcquireSpinLockAtDpcLevel and leaves the IRQL as it is.
extern "C" VOID FASTCALL KefReleaseSpinLockFromDpcLevel(PKSPIN_LOCK lock)
{
    KIRQL current = CurrentIrql();
    if (current < DISPATCH_LEVEL) {
        Stop(KS_STOP_LOCK_WRONG_IRQL, "KefReleaseSpinLockFromDpcLevel", KS_CALLER,
             "spin lock %p released at IRQL %u, below DISPATCH_LEVEL", lock, current);
    }
    ReleaseRaw(lock, "KefReleaseSpinLockFromDpcLevel", KS_CALLER);
}

namespace {

// The interlocked list insertions: the list's old first entry (null when it was empty) comes back.
PLIST_ENTRY InterlockedInsert(PLIST_ENTRY head, PLIST_ENTRY entry, PKSPIN_LOCK lock, bool atHead,
                              const char* function, const void* caller)
{
    AcquireRaw(lock, function, caller);
    // Has to be read before the insertion changes the links. For a list A, B the result is A
    // whether the entry goes to the head or the tail; a list that points to itself is empty.
    PLIST_ENTRY first = head->Flink == head ? nullptr : head->Flink;
    if (atHead)
        InsertHeadList(head, entry);
    else
        InsertTailList(head, entry);
    ReleaseRaw(lock, function, caller);
    return first;
}

} // namespace

extern "C" PLIST_ENTRY FASTCALL ExfInterlockedInsertHeadList(PLIST_ENTRY head, PLIST_ENTRY entry, PKSPIN_LOCK lock)
{
    return InterlockedInsert(head, entry, lock, true, "ExfInterlockedInsertHeadList", KS_CALLER);
}

extern "C" PLIST_ENTRY FASTCALL ExfInterlockedInsertTailList(PLIST_ENTRY head, PLIST_ENTRY entry, PKSPIN_LOCK lock)
{
    return InterlockedInsert(head, entry, lock, false, "ExfInterlockedInsertTailList", KS_CALLER);
}

extern "C" PLIST_ENTRY FASTCALL ExfInterlockedRemoveHeadList(PLIST_ENTRY head, PKSPIN_LOCK lock)
{
    AcquireRaw(lock, "ExfInterlockedRemoveHeadList", KS_CALLER);
    // The empty case is tested first, as RemoveHeadList on an empty list would return the head
    // itself as if it were an entry.
    PLIST_ENTRY first = head->Flink == head ? nullptr : RemoveHeadList(head);
    ReleaseRaw(lock, "ExfInterlockedRemoveHeadList", KS_CALLER);
    return first;
}

// The same object that a held spin lock's word contains.
extern "C" PKTHREAD NTAPI KeGetCurrentThread(VOID)
{
    return (PKTHREAD)CurrentThreadObject();
}
