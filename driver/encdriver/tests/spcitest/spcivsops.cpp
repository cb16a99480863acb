// Video streams made and driven one operation at a time; their callbacks record which stream was called back
// with what, for the tests.
#include "tests/spcitest/spcivsops.h"

#include "saa7146/spcivstream.h"

#include <string.h>

namespace {

// Indexed by arg0 and kept between requests; a null entry is a slot without a stream.
CSpciVideoStream* g_pStreams[kSpciVsStreams];

struct VsCallbackLog {
    KSPIN_LOCK lock;
    ULONG count;
    // Each row holds the context, which Open sets to the stream's slot number, then the address
    // and the size.
    ULONG calls[kSpciVsCalls][3];
} g_VsCalls;
bool g_bVsLogReady;

// Runs in the bridge's DPC.
void RecordVsCallback(void* context, ULONG address, ULONG size)
{
    KeAcquireSpinLockAtDpcLevel(&g_VsCalls.lock);
    // Calls past kSpciVsCalls are dropped, so the copy in VS_OP_CALLS stays inside its array.
    if (g_VsCalls.count < kSpciVsCalls) {
        ULONG* call = g_VsCalls.calls[g_VsCalls.count++];
        call[0] = (ULONG)(ULONG_PTR)context;
        call[1] = address;
        call[2] = size;
    }
    KeReleaseSpinLockFromDpcLevel(&g_VsCalls.lock);
}

// An empty slot and a number out of range both give null, so a test asks for no partner by passing
// kSpciVsStreams or more.
CSpciVideoStream* Partner(ULONG slot)
{
    return slot < kSpciVsStreams ? g_pStreams[slot] : nullptr;
}

void Info(CSpciVideoStream& stream, SpciVsResult* result)
{
    unsigned long* r = result->r;
    r[0] = (ULONG)stream.GetState();
    r[1] = stream.DmaFieldMode();
    // Without a port state, r2, r3 and r5 to r7 keep the zeros the caller put there.
    if (tVPState* port = stream.PortState()) {
        // Bit i stands for slot i: a stream in odd slots 0 and 2 gives r2 = 5. The bits are ORed
        // in, so the result must arrive cleared.
        for (ULONG i = 0; i < kVideoPortSlots; ++i) {
            if (port->oddSlots[i] == &stream)
                r[2] |= 1ul << i;
            if (port->evenSlots[i] == &stream)
                r[3] |= 1ul << i;
        }
        r[5] = port->rps ? port->rps->ProgramAddress() : 0;
        r[6] = (ULONG)port->freeOdd;
        r[7] = (ULONG)port->freeEven;
    }
    r[4] = (ULONG)stream.NeedsRps();
    r[8] = stream.DmaStart();
    r[9] = stream.FrameSize();
    const tRegList* list = stream.RegList();
    // A longer list is cut to the kSpciVsRegs rows the result has.
    for (ULONG i = 0; i < list->count && i < kSpciVsRegs; ++i) {
        result->regs[i][0] = list->entries[i].reg;
        result->regs[i][1] = list->entries[i].mask;
        result->regs[i][2] = list->entries[i].value;
    }
}

// arg1 decides how the output numbers are read: nonzero builds a tVdpPort, zero a tPciPort. The
// callback flag is therefore o[8] in one and o[7] in the other, and zero there means no callback.
int Open(CSpciVideoStream& stream, ULONG slot, const SpciVsCall& call)
{
    const long* p = call.port;
    CSpciVideoStream::tVideoPort port = {p[0], p[1], p[2], p[3], p[4], p[5], p[6], {p[7], p[8], p[9], p[10]}};
    const long* o = call.output;
    void* context = (void*)(ULONG_PTR)slot;
    if (call.arg[1]) {
        CSpciVideoStream::tVdpPort vdp = {o[0], o[1], o[2], o[3], o[4], o[5], o[6], (ULONG)o[7],
                                           o[8] ? RecordVsCallback : nullptr, context};
        return stream.Open(&port, &vdp, (int)call.arg[2]);
    }
    CSpciVideoStream::tPciPort pci = {o[0], o[1], o[2], o[3], o[4], (ULONG)o[5], o[6],
                                      o[7] ? RecordVsCallback : nullptr, context, {o[9], o[10], o[11], o[12]}};
    return stream.Open(&port, &pci, (int)call.arg[2]);
}

} // namespace

NTSTATUS SpciVsOperation(CSpciIo& io, const SpciVsCall& call, SpciVsResult* result)
{
    // Done ahead of any operation, so the lock is ready before a stream can call back, and only
    // once.
    if (!g_bVsLogReady) {
        KeInitializeSpinLock(&g_VsCalls.lock);
        g_bVsLogReady = true;
    }
    const unsigned long* a = call.arg;
    unsigned long* r = result->r;
    // This operation and VS_OP_BPP come before the slot check because they need no stream; for
    // VS_OP_BPP arg0 is not a slot at all.
    if (call.op == VS_OP_CALLS) {
        KIRQL irql;
        KeAcquireSpinLock(&g_VsCalls.lock, &irql);
        result->callCount = g_VsCalls.count;
        memcpy(result->calls, g_VsCalls.calls, sizeof(g_VsCalls.calls[0]) * g_VsCalls.count);
        // Cleared under the same hold as the copy, so each recorded call is reported once.
        g_VsCalls.count = 0;
        KeReleaseSpinLock(&g_VsCalls.lock, irql);
        return STATUS_SUCCESS;
    }
    if (call.op == VS_OP_BPP) {
        r[0] = CSpciVideoStream::GetBitsPerPixel(a[0]);
        return STATUS_SUCCESS;
    }
    if (a[0] >= kSpciVsStreams)
        return STATUS_INVALID_PARAMETER;
    CSpciVideoStream*& stream = g_pStreams[a[0]];
    if (call.op != VS_OP_NEW && !stream)
        return STATUS_INVALID_DEVICE_STATE;
    switch (call.op) {
    case VS_OP_NEW:
        // Deleting null does nothing, so this serves an empty slot as well as one being remade.
        delete stream;
        stream = new (NonPagedPool) CSpciVideoStream(io);
        break;
    case VS_OP_DELETE:
        delete stream;
        stream = nullptr;
        break;
    case VS_OP_OPEN:
        r[0] = (ULONG)Open(*stream, a[0], call);
        break;
    case VS_OP_START:
        r[0] = (ULONG)stream->Start(Partner(a[1]));
        break;
    case VS_OP_STOP:
        r[0] = (ULONG)stream->Stop(Partner(a[1]));
        break;
    case VS_OP_CLOSE:
        r[0] = (ULONG)stream->Close();
        break;
    case VS_OP_INFO:
        Info(*stream, result);
        break;
    default:
        return STATUS_INVALID_PARAMETER;
    }
    return STATUS_SUCCESS;
}

void SpciVsCleanup()
{
    // The streams go in turn: each one's destructor stops and closes it and may rebuild its port's program for
    // the ones left.
    for (ULONG i = 0; i < kSpciVsStreams; ++i) {
        delete g_pStreams[i];
        // Cleared at once, so that no slot still points at a deleted stream while the rest are
        // taken down.
        g_pStreams[i] = nullptr;
    }
    g_VsCalls.count = 0;
}
