// DPCs (run in queue order on the DPC thread at DISPATCH_LEVEL) and interrupts (service routines run on the
// interrupt thread at their synchronisation IRQL, under the interrupt's lock).
#include "kface.h"

using namespace kshost;

namespace kshost {

// The arguments come in as parameters and are not read back from the DPC's SystemArgument fields,
// so a new insert that overwrites those fields cannot change this run. The DPC is not touched
// after its routine returns, so the routine may reuse that memory.
void RunDpc(void* object, void* argument1, void* argument2)
{
    PKDPC dpc = (PKDPC)object;
    PKDEFERRED_ROUTINE routine = dpc->DeferredRoutine;
    dpc->DpcData = nullptr; // no longer queued: the routine may queue it again
    RoutineGuard guard("DPC routine", (const void*)routine);
    routine(dpc, dpc->DeferredContext, argument1, argument2);
    guard.Check();
}

// The IRQL goes up before the interrupt's lock is taken and comes down after it is released. The
// result says whether the service routine claimed the interrupt.
bool RunIsr(Interrupt* interrupt)
{
    KIRQL old = CurrentIrql();
    SetIrql(InterruptIrql(interrupt));
    InterruptLock(interrupt);
    PKSERVICE_ROUTINE routine = (PKSERVICE_ROUTINE)InterruptRoutine(interrupt);
    // Built at the raised IRQL, so a routine that returns at another level is put back to the
    // interrupt's IRQL before the lock is released.
    RoutineGuard guard("interrupt service routine", (const void*)routine);
    bool claimed = routine((PKINTERRUPT)interrupt, InterruptContext(interrupt)) != FALSE;
    guard.Check();
    InterruptUnlock(interrupt);
    SetIrql(old);
    return claimed;
}

} // namespace kshost

extern "C" VOID NTAPI KeInitializeDpc(PRKDPC dpc, PKDEFERRED_ROUTINE routine, PVOID context)
{
    dpc->Type = 19; // DpcObject
    dpc->Importance = MediumImportance;
    dpc->Number = 0;
    dpc->DeferredRoutine = routine;
    dpc->DeferredContext = context;
    dpc->SystemArgument1 = dpc->SystemArgument2 = nullptr;
    dpc->DpcData = nullptr;
}

// A refused insert returns before the fields are written: its arguments are dropped and those
// stored earlier stay.
extern "C" BOOLEAN NTAPI KeInsertQueueDpc(PRKDPC dpc, PVOID argument1, PVOID argument2)
{
    if (!DpcQueue(dpc, argument1, argument2))
        return FALSE;
    dpc->SystemArgument1 = argument1;
    dpc->SystemArgument2 = argument2;
    return TRUE;
}

extern "C" BOOLEAN NTAPI KeRemoveQueueDpc(PRKDPC dpc)
{
    return DpcDequeue(dpc) ? TRUE : FALSE;
}

// The interrupt is connected at the higher of the two IRQLs: irql 5 with synchronizeIrql 7 gives
// 7. The unnamed parameters, the caller's spin lock among them, have no effect here.
extern "C" NTSTATUS NTAPI IoConnectInterrupt(PKINTERRUPT* object, PKSERVICE_ROUTINE routine, PVOID context,
                                             PKSPIN_LOCK, ULONG vector, KIRQL irql, KIRQL synchronizeIrql,
                                             KINTERRUPT_MODE, BOOLEAN, KAFFINITY, BOOLEAN)
{
    if (!IrqlAtMost(PASSIVE_LEVEL, KS_STOP_PASSIVE_CALL_AT_RAISED_IRQL, "IoConnectInterrupt", KS_CALLER))
        return STATUS_INVALID_PARAMETER;
    if (!object || !routine)
        return STATUS_INVALID_PARAMETER;
    *object = (PKINTERRUPT)InterruptConnect(vector, synchronizeIrql > irql ? synchronizeIrql : irql,
                                            (void*)routine, context);
    return STATUS_SUCCESS;
}

extern "C" VOID NTAPI IoDisconnectInterrupt(PKINTERRUPT object)
{
    if (!InterruptValid((Interrupt*)object)) {
        Stop(KS_STOP_BAD_HANDLE, "IoDisconnectInterrupt", KS_CALLER, "%p is not a connected interrupt", object);
        return;
    }
    InterruptDisconnect((Interrupt*)object);
}

// Takes the same lock and IRQL as RunIsr, so the routine cannot overlap this interrupt's service
// routine and both may change the same data.
extern "C" BOOLEAN NTAPI KeSynchronizeExecution(PKINTERRUPT object, PKSYNCHRONIZE_ROUTINE routine, PVOID context)
{
    Interrupt* interrupt = (Interrupt*)object;
    KIRQL old = CurrentIrql();
    // A call at exactly the interrupt's IRQL is allowed. From above it, the IRQL is left as it is,
    // since setting it would lower it.
    if (old > InterruptIrql(interrupt)) {
        Stop(KS_STOP_BAD_IRQL_CHANGE, "KeSynchronizeExecution", KS_CALLER, "called at IRQL %u, above the interrupt's %u",
             old, InterruptIrql(interrupt));
    } else {
        SetIrql(InterruptIrql(interrupt));
    }
    InterruptLock(interrupt);
    RoutineGuard guard("synchronize routine", (const void*)routine);
    BOOLEAN result = routine(context);
    guard.Check();
    InterruptUnlock(interrupt);
    SetIrql(old);
    return result;
}
