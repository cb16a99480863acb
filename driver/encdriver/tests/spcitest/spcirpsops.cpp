// RPS programs and scalers made and driven one operation at a time; the callbacks the programs' interrupts call
// record their contexts for the tests.
#include "tests/spcitest/spcirpsops.h"

#include "saa7146/spcirps.h"
#include "saa7146/spciscaler.h"

#include <string.h>

namespace {

// A call's arg0 picks the slot, and null means nothing is there. The pointers outlive a single
// request, so a test makes an object in one call and drives it in the next.
CSpciRps* g_pRps[kSpciRpsObjects];
CVirtScaler* g_pScalers[kSpciRpsObjects];

struct CallbackLog {
    KSPIN_LOCK lock;
    ULONG count;
    ULONG contexts[kSpciRpsCallbacks];
} g_Callbacks;
bool g_bLogReady;

// Runs in the bridge's DPC.
void RecordCallback(void* context)
{
    // The DPC already runs at DISPATCH_LEVEL, so the lock is taken without changing the IRQL.
    KeAcquireSpinLockAtDpcLevel(&g_Callbacks.lock);
    // Once the array is full, further callbacks are dropped. The count therefore stays within
    // kSpciRpsCallbacks, which the copy in RPS_OP_CALLS relies on.
    if (g_Callbacks.count < kSpciRpsCallbacks)
        g_Callbacks.contexts[g_Callbacks.count++] = (ULONG)(ULONG_PTR)context;
    KeReleaseSpinLockFromDpcLevel(&g_Callbacks.lock);
}

// The call's registers as a list, and back into the result.
struct CallRegs {
    tRegEntry entries[kSpciRpsRegs];
    tRegList list;

    explicit CallRegs(const SpciRpsCall& call)
    {
        // A larger count is cut to the array: 20 registers become 16.
        list.count = call.regCount < kSpciRpsRegs ? call.regCount : kSpciRpsRegs;
        // The list points into this same object, so a CallRegs must stay alive during the call and
        // must not be copied.
        list.entries = entries;
        for (ULONG i = 0; i < list.count; ++i)
            entries[i] = {call.regs[i][0], call.regs[i][1], call.regs[i][2]};
    }
    // With no registers the callee gets a null list pointer instead of an empty list.
    tRegList* Get() { return list.count ? &list : nullptr; }
    // Called after the operation, so the test sees whatever the callee left in the entries.
    void Return(SpciRpsResult* result)
    {
        for (ULONG i = 0; i < list.count; ++i) {
            result->regs[i][0] = entries[i].reg;
            result->regs[i][1] = entries[i].mask;
            result->regs[i][2] = entries[i].value;
        }
    }
};

NTSTATUS RpsOperation(CSpciIo& io, const SpciRpsCall& call, SpciRpsResult* result)
{
    const unsigned long* a = call.arg;
    unsigned long* r = result->r;
    // A reference to the slot, so that the new and delete below change the array itself.
    CSpciRps*& rps = g_pRps[a[0]];
    // RPS_OP_CALLS needs no program because it reads the shared log.
    if (call.op != RPS_OP_NEW && call.op != RPS_OP_CALLS && !rps)
        return STATUS_INVALID_DEVICE_STATE;
    switch (call.op) {
    case RPS_OP_NEW:
        delete rps;
        rps = new (NonPagedPool) CSpciRps(io);
        break;
    case RPS_OP_DELETE:
        delete rps;
        rps = nullptr;
        break;
    case RPS_OP_ADD: {
        CallRegs regs(call);
        tCBEntry callbacks[kSpciRpsCallbacks];
        tCBList callbackList = {a[5] < kSpciRpsCallbacks ? a[5] : kSpciRpsCallbacks, callbacks};
        // Contexts are consecutive numbers, so the log tells which callback ran and in what order:
        // arg5 3 and arg6 100 give 100, 101 and 102.
        for (ULONG i = 0; i < callbackList.count; ++i)
            callbacks[i] = {RecordCallback, (void*)(ULONG_PTR)(a[6] + i)};
        // The entry, its registers and its callback list are locals of this case and are gone when
        // it ends.
        CSpciRps::tRpsEntry entry = {0, a[1], a[2], a[3], a[4], callbackList.count ? &callbackList : nullptr,
                                     CSpciRps::CMD_WRITE, 0, regs.Get()};
        r[0] = rps->AddToList(&entry);
        r[1] = entry.id;
        break;
    }
    case RPS_OP_EXECUTE:
        r[0] = rps->ExecuteList(nullptr);
        break;
    case RPS_OP_STOP:
        r[0] = rps->StopExecution(nullptr);
        break;
    case RPS_OP_WORDS:
        // With no such entry the result stays zeroed, and r0 0 tells the test so.
        if (const CSpciRps::tRpsCmdList* cmd = rps->GetCmdList(a[1])) {
            r[0] = 1;
            r[1] = (ULONG)cmd->line;
            r[2] = cmd->eventWord;
            result->wordCount = cmd->wordCount < kSpciRpsWords ? cmd->wordCount : kSpciRpsWords;
            memcpy(result->words, cmd->words, 4 * result->wordCount);
        }
        break;
    case RPS_OP_INFO: {
        r[0] = (ULONG)rps->Engine();
        r[1] = rps->ProgramAddress();
        if (ULONG* active = io.GetActiveRpsList()) {
            r[2] = active[0];
            r[3] = active[1];
        }
        break;
    }
    case RPS_OP_CALLS: {
        KIRQL irql;
        // Copying and clearing under one hold means a callback that comes in between cannot be
        // lost. Raising the IRQL also keeps the DPC off this processor while the lock is held.
        KeAcquireSpinLock(&g_Callbacks.lock, &irql);
        result->callCount = g_Callbacks.count;
        memcpy(result->calls, g_Callbacks.contexts, 4 * g_Callbacks.count);
        g_Callbacks.count = 0;
        KeReleaseSpinLock(&g_Callbacks.lock, irql);
        break;
    }
    default:
        return STATUS_INVALID_PARAMETER;
    }
    return STATUS_SUCCESS;
}

NTSTATUS ScalerOperation(CSpciIo& io, const SpciRpsCall& call, SpciRpsResult* result)
{
    const unsigned long* a = call.arg;
    unsigned long* r = result->r;
    CVirtScaler*& scaler = g_pScalers[a[0]];
    if (call.op != SCALER_OP_NEW && !scaler)
        return STATUS_INVALID_DEVICE_STATE;
    CallRegs regs(call);
    switch (call.op) {
    case SCALER_OP_NEW:
        delete scaler;
        // The casts give both branches of the conditional one pointer type.
        scaler = a[1] ? (CVirtScaler*)new (NonPagedPool) CSpciBRSScaler(io)
                      : (CVirtScaler*)new (NonPagedPool) CSpciScaler(io);
        break;
    case SCALER_OP_DELETE:
        delete scaler;
        scaler = nullptr;
        break;
    case SCALER_OP_SET: {
        VRECT acq = {call.acq[0], call.acq[1], call.acq[2], call.acq[3]};
        VRECT out = {call.out[0], call.out[1], call.out[2], call.out[3]};
        // A mirror argument of 2 selects the overload without that parameter; other values are
        // passed on as the mirror flag.
        r[0] = a[4] == 2 ? scaler->SetScaler(&acq, &out, a[1], a[2], (int)a[3], regs.Get())
                         : scaler->SetScaler(&acq, &out, a[1], a[2], (int)a[3], (int)a[4], regs.Get());
        result->out[0] = out.left;
        result->out[1] = out.top;
        result->out[2] = out.width;
        result->out[3] = out.height;
        break;
    }
    case SCALER_OP_CHROMA_KEY: {
        // The lowest byte goes first: 0x11223344 becomes 44, 33, 22, 11.
        UCHAR key[4] = {(UCHAR)a[1], (UCHAR)(a[1] >> 8), (UCHAR)(a[1] >> 16), (UCHAR)(a[1] >> 24)};
        r[0] = scaler->SetChromaKey(key, (int)a[2], regs.Get());
        break;
    }
    case SCALER_OP_KEYING:
        r[0] = scaler->DoChromaKeying(a[1], (int)a[2], regs.Get());
        break;
    case SCALER_OP_SET_COLOR:
        r[0] = scaler->SetColor(a[1], a[2], (int)a[3], regs.Get());
        break;
    case SCALER_OP_GET_COLOR:
        r[0] = scaler->GetColor(a[1], a[2] ? nullptr : &r[1], &r[2], &r[3]);
        break;
    case SCALER_OP_VANITY:
        r[0] = scaler->SetVanity((int)a[1], (int)a[2], regs.Get());
        break;
    case SCALER_OP_CAPABILITY:
        r[0] = scaler->GetCapability(a[1], a[2]);
        break;
    default:
        return STATUS_INVALID_PARAMETER;
    }
    regs.Return(result);
    return STATUS_SUCCESS;
}

} // namespace

NTSTATUS SpciRpsOperation(CSpciIo& io, const SpciRpsCall& call, SpciRpsResult* result)
{
    // Every operation passes here first, so the lock is ready before a callback can take it. The
    // flag is never reset, which keeps a later call from initializing the lock again.
    if (!g_bLogReady) {
        KeInitializeSpinLock(&g_Callbacks.lock);
        g_bLogReady = true;
    }
    // The only range check on the slot: both functions below index their arrays with arg0
    // unchecked.
    if (call.arg[0] >= kSpciRpsObjects)
        return STATUS_INVALID_PARAMETER;
    // Relies on the order of SpciRpsOp, where the scaler operations follow the RPS ones.
    if (call.op >= SCALER_OP_NEW)
        return ScalerOperation(io, call, result);
    return RpsOperation(io, call, result);
}

void SpciRpsCleanup()
{
    for (ULONG i = 0; i < kSpciRpsObjects; ++i) {
        delete g_pRps[i];
        // These globals outlive the adapter, so the next one must find empty slots.
        g_pRps[i] = nullptr;
        delete g_pScalers[i];
        g_pScalers[i] = nullptr;
    }
    g_Callbacks.count = 0;
}
