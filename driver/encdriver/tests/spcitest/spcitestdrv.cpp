// A stream-class minidriver whose adapter holds the driver's SAA7146 layer and nothing else: tests call its
// operations one by one through a property set, on the bridge model kshost puts behind the device's registers,
// configuration space and interrupt.
#include "ks/ksadapter.h"
#include "ks/kslock.h"
#include "saa7146/spcidmamem.h"
#include "saa7146/spciio.h"
#include "saa7146/spciirq.h"
#include "saa7146/spcitime.h"
#include "tests/spcitest/spcichannels.h"
#include "tests/spcitest/spcihwops.h"
#include "tests/spcitest/spciproto.h"
#include "tests/spcitest/spcirpsops.h"
#include "tests/spcitest/spcivsops.h"

#include <string.h>

namespace {

const GUID kTestSet = SPCITEST_PROPSET_BYTES;

// What the handlers saw; they run in the bridge's DPC.
struct HandlerLog {
    // Guards count and calls only. The volatile fields below are used outside it, so that a held
    // handler does not block their readers.
    KSPIN_LOCK lock;
    ULONG count;
    SpciTestHandlerCall calls[kSpciTestCalls];
    // Steps of a hold: SPCI_OP_HOLD_NEXT arms it, the next Record takes it and raises holding, and
    // SPCI_OP_RELEASE sets released to let that handler go on.
    volatile LONG holdArmed;
    volatile LONG holding;
    volatile LONG released;
    // Goes up by one per event: a heldReturnedAt of 1 and an unregisterReturnedAt of 2 show that
    // the handler finished before the unregister call returned.
    volatile LONG sequence; // one counter orders the events tests compare
    volatile LONG heldReturnedAt;
} g_log;

void Record(ULONG caller, ULONG status)
{
    // Reads and clears in one step, so one arming holds exactly one handler call even if two
    // arrive together.
    bool held = InterlockedExchange(&g_log.holdArmed, 0) != 0;
    if (held) {
        // Raised before the wait, so a test polling the state knows when the handler is stuck
        // here.
        InterlockedExchange(&g_log.holding, 1);
        // Ten seconds at most, whatever the clock: a test that never releases must not hang the DPC for good.
        for (ULONG waited = 0; !g_log.released && waited < 1000000; ++waited)
            KeStallExecutionProcessor(10);
    }
    // Taken only after the wait. Holding it during the wait would block FillState on the same
    // lock, and the test could not see that a handler is being held.
    KeAcquireSpinLockAtDpcLevel(&g_log.lock);
    // Calls past kSpciTestCalls are dropped, which keeps FillState's copy inside its array.
    if (g_log.count < kSpciTestCalls)
        g_log.calls[g_log.count++] = {caller, status};
    KeReleaseSpinLockFromDpcLevel(&g_log.lock);
    if (held) {
        // The number is stored before holding drops, so a reader that sees the hold end also finds
        // its number.
        g_log.heldReturnedAt = InterlockedIncrement(&g_log.sequence);
        InterlockedExchange(&g_log.holding, 0);
    }
}

// The bridge-side object handler 3 unregisters itself through, from inside the DPC (as an RPS program that
// stops on an error does), and its registration.
CSpciIo* volatile g_pSelfRemover;
volatile ULONG g_SelfId;

void Handler0(unsigned long status) { Record(0, status); }
void Handler1(unsigned long status) { Record(1, status); }
void Handler2(unsigned long status) { Record(2, status); }
void Handler3(unsigned long status)
{
    // Logged first, so the call is on record before the handler removes itself.
    Record(3, status);
    if (g_pSelfRemover && g_SelfId)
        g_pSelfRemover->UnregisterIsr(g_SelfId);
    // Cleared so that a further call does not unregister the same id again.
    g_SelfId = 0;
}
// A plain function gets only the status, so each slot needs its own function with its caller
// number built in. The index is the slot in arg1 of SPCI_OP_REGISTER_FUNCTION.
void (*const kHandlers[kSpciTestSlots])(unsigned long) = {Handler0, Handler1, Handler2, Handler3};

// A bridge-side object that takes interrupts, as the driver's engines do.
class CHandlerObject : public CSpciIo
{
  public:
    // Copy-constructs its CSpciIo base from the adapter's instance and so registers through its
    // own object. Callers are numbered 10 plus the slot, which tells object 2 (12) from function 2
    // (2) in the log.
    CHandlerObject(const CSpciIo& io, ULONG caller) : CSpciIo(io), m_Caller(caller) {}
    void Isr(unsigned long status) override { Record(m_Caller, status); }

  private:
    ULONG m_Caller;
};

// Property requests enter through GetProperty, which hands them to Call or to one of the operation
// modules. These work on the CSpciIo that Io() picks, while OnInterrupt feeds the same instance
// from the interrupt side. Buffers, objects and streams made by a request stay until a later
// request or the destructor removes them.
class CSpciTestAdapter : public CKSStreamAdapter
{
  public:
    explicit CSpciTestAdapter(PPORT_CONFIGURATION_INFORMATION config)
        : CKSStreamAdapter(config), m_Config(*config), m_Range(config->AccessRanges[0]), m_pSecond(nullptr),
          m_Interrupts(0), m_Claimed(0), m_Unregistering(0), m_UnregisterReturnedAt(0)
    {
        // The stream class's configuration lives only as long as the request: keep a copy for a second instance.
        m_Config.AccessRanges = &m_Range;
        // Built from the member copy, whose AccessRanges already points at m_Range, just as a
        // second instance is later.
        m_pIo = new (NonPagedPool) CSpciIo(&m_Config);
        m_pList = new (NonPagedPool) CList;
        m_pChannels = new (NonPagedPool) CSpciChannels;
        // Null slots matter because the destructor and DeleteDma delete every slot, used or not.
        memset(m_pObjects, 0, sizeof(m_pObjects));
        memset(m_pDma, 0, sizeof(m_pDma));
        memset(m_pDmaHolders, 0, sizeof(m_pDmaHolders));
        // The memset covers the lock too, so it has to come before the lock is initialized.
        memset(&g_log, 0, sizeof(g_log));
        KeInitializeSpinLock(&g_log.lock);
        // These globals outlive an adapter; a pointer left by an earlier one would have Handler3
        // call into a deleted object.
        g_pSelfRemover = nullptr;
        g_SelfId = 0;
    }

    ~CSpciTestAdapter() override
    {
        // Order matters: the streams, programs, handler objects and buffers were made from a
        // CSpciIo, so they go first and the two instances last.
        SpciVsCleanup();
        SpciRpsCleanup();
        SpciHwCleanup();
        for (ULONG i = 0; i < kSpciTestSlots; ++i) {
            delete m_pObjects[i];
            DeleteDma(i);
        }
        delete m_pChannels;
        delete m_pList;
        delete m_pSecond;
        delete m_pIo;
    }

    CKSStream* Stream(ULONG) override { return nullptr; }
    int StreamCount() override { return 0; }
    void AdapterInfo(PKSTOPOLOGY* topology, ULONG* propertySetCount, PKSPROPERTY_SET* propertySets) override
    {
        *topology = nullptr;
        *propertySetCount = 1;
        *propertySets = (PKSPROPERTY_SET)kDeviceSets;
    }

    // m_Interrupts counts each call and m_Claimed only those MasterIsr accepted. Returning FALSE
    // says the interrupt was not this device's, so others sharing the line can be asked.
    BOOLEAN OnInterrupt() override
    {
        InterlockedIncrement(&m_Interrupts);
        // Once SPCI_OP_DELETE_OWNER has cleared m_pIo, the second instance serves the interrupts.
        CSpciIo* io = m_pIo ? m_pIo : m_pSecond;
        if (!io || !io->MasterIsr())
            return FALSE;
        InterlockedIncrement(&m_Claimed);
        return TRUE;
    }

    // The input structure lies directly behind the KSPROPERTY, hence the Property + 1 casts, and
    // the output goes to PropertyInfo. Each branch for this set must complete the request itself,
    // on failure too.
    void GetProperty(PHW_STREAM_REQUEST_BLOCK srb) override
    {
        PSTREAM_PROPERTY_DESCRIPTOR descriptor = srb->CommandData.PropertyInfo;
        // Sets other than the test's own are left to the base class.
        if (!IsEqualGUID(descriptor->Property->Set, kTestSet)) {
            CKSStreamAdapter::GetProperty(srb);
            return;
        }
        // Needs no CSpciIo: it reads only counters and the handler log, so it also answers when no
        // instance exists.
        if (descriptor->Property->Id == SPCITEST_PROP_STATE) {
            FillState((SpciTestState*)descriptor->PropertyInfo);
            srb->ActualBytesTransferred = sizeof(SpciTestState);
            CompleteRequest(srb, STATUS_SUCCESS);
            return;
        }
        if (descriptor->Property->Id == SPCITEST_PROP_RPS) {
            SpciRpsResult* result = (SpciRpsResult*)descriptor->PropertyInfo;
            // Operations fill in only what they produce, so a field they skip reads as zero.
            memset(result, 0, sizeof(*result));
            NTSTATUS status = Io() ? SpciRpsOperation(*Io(), *(const SpciRpsCall*)(descriptor->Property + 1), result)
                                   : STATUS_INVALID_DEVICE_STATE;
            // A failed operation reports no bytes, so its half-filled result is not offered as
            // data.
            srb->ActualBytesTransferred = NT_SUCCESS(status) ? sizeof(SpciRpsResult) : 0;
            CompleteRequest(srb, status);
            return;
        }
        if (descriptor->Property->Id == SPCITEST_PROP_HW) {
            SpciHwResult* result = (SpciHwResult*)descriptor->PropertyInfo;
            memset(result, 0, sizeof(*result));
            // Takes the configuration rather than Io(), so it runs without an instance. Its return
            // value is passed back as data in r0, and the request itself succeeds either way.
            result->r[0] = SpciHwOperation(&m_Config, *(const SpciHwCall*)(descriptor->Property + 1), result);
            srb->ActualBytesTransferred = sizeof(SpciHwResult);
            CompleteRequest(srb, STATUS_SUCCESS);
            return;
        }
        if (descriptor->Property->Id == SPCITEST_PROP_VSTREAM) {
            SpciVsResult* result = (SpciVsResult*)descriptor->PropertyInfo;
            memset(result, 0, sizeof(*result));
            NTSTATUS status = Io() ? SpciVsOperation(*Io(), *(const SpciVsCall*)(descriptor->Property + 1), result)
                                   : STATUS_INVALID_DEVICE_STATE;
            srb->ActualBytesTransferred = NT_SUCCESS(status) ? sizeof(SpciVsResult) : 0;
            CompleteRequest(srb, status);
            return;
        }
        // What remains of the set is treated as SPCITEST_PROP_CALL.
        const SpciTestCall* call = (const SpciTestCall*)(descriptor->Property + 1);
        SpciTestResult* result = (SpciTestResult*)descriptor->PropertyInfo;
        memset(result, 0, sizeof(*result));
        NTSTATUS status = Call(*call, result);
        srb->ActualBytesTransferred = NT_SUCCESS(status) ? sizeof(SpciTestResult) : 0;
        CompleteRequest(srb, status);
    }

  private:
    static const KSPROPERTY_ITEM kTestItems[];
    static const KSPROPERTY_SET kDeviceSets[];

    CSpciIo* Io() { return m_pIo ? m_pIo : m_pSecond; }

    // The counters are read one by one without a lock, so they may be from slightly different
    // moments; only the call count and the calls are a consistent pair.
    void FillState(SpciTestState* state)
    {
        memset(state, 0, sizeof(*state));
        state->interrupts = m_Interrupts;
        state->claimed = m_Claimed;
        // Read before heldReturnedAt, the reverse of the order in which Record writes them.
        state->holding = g_log.holding;
        state->unregistering = m_Unregistering;
        state->heldReturnedAt = g_log.heldReturnedAt;
        state->unregisterReturnedAt = m_UnregisterReturnedAt;
        KIRQL irql;
        KeAcquireSpinLock(&g_log.lock, &irql);
        state->callCount = g_log.count;
        memcpy(state->calls, g_log.calls, g_log.count * sizeof(SpciTestHandlerCall));
        KeReleaseSpinLock(&g_log.lock, irql);
    }

    // Runs one operation, with its inputs in arg and its outputs in r. An operation that returns
    // nothing leaves r at zero, and a bad slot is refused with STATUS_INVALID_PARAMETER before it
    // is used as an index.
    NTSTATUS Call(const SpciTestCall& call, SpciTestResult* result)
    {
        CSpciIo* io = Io();
        const unsigned long* a = call.arg;
        unsigned long* r = result->r;
        if (!io)
            return STATUS_INVALID_DEVICE_STATE;
        switch (call.op) {
        case SPCI_OP_GET_REG:
            r[0] = io->GetReg((int)a[0]);
            break;
        case SPCI_OP_SET_REG:
            io->SetReg((int)a[0], a[1], (int)a[2]);
            break;
        case SPCI_OP_SET_REG_MASK:
            io->SetRegMask((int)a[0], a[1], a[2], (int)a[3]);
            break;
        case SPCI_OP_SET_REG_LIST: {
            tRegEntry entries[kSpciTestListEntries];
            // The count is cut to the local array, so a test cannot make the loop run past
            // entries.
            tRegList list = {a[0] < kSpciTestListEntries ? a[0] : kSpciTestListEntries, entries};
            for (ULONG i = 0; i < list.count; ++i)
                entries[i] = {call.list[i][0], call.list[i][1], call.list[i][2]};
            io->SetRegList(&list, (int)a[1]);
            break;
        }
        case SPCI_OP_UPLOAD_MASK:
            r[0] = CSpciIo::GetUploadMask((int)a[0]);
            break;
        case SPCI_OP_INFO:
            r[0] = io->IsValid();
            r[1] = io->GetDeviceRevision();
            r[2] = io->GetUseCount();
            // Without an interrupt object r3 to r5 stay zero.
            if (CSpciIrq* irq = io->GetIrq()) {
                r[3] = irq->EnabledMask();
                r[4] = irq->HighWater();
                r[5] = irq->Lost();
            }
            break;
        case SPCI_OP_REGISTER_FUNCTION:
            if (a[1] >= kSpciTestSlots)
                return STATUS_INVALID_PARAMETER;
            r[0] = io->RegisterIsr(a[0], kHandlers[a[1]]);
            if (a[1] == 3) {
                // Handler3 acts only when both are set, so the object is stored before the id that
                // makes it usable.
                g_pSelfRemover = io;
                g_SelfId = r[0];
            }
            break;
        case SPCI_OP_REGISTER_OBJECT:
            if (a[1] >= kSpciTestSlots)
                return STATUS_INVALID_PARAMETER;
            // Made on first use and kept, so one object can hold several registrations. It is
            // copied from the instance Io() returns at that moment.
            if (!m_pObjects[a[1]])
                m_pObjects[a[1]] = new (NonPagedPool) CHandlerObject(*io, 10 + a[1]);
            r[0] = m_pObjects[a[1]] ? m_pObjects[a[1]]->RegisterIsr(a[0]) : 0;
            break;
        case SPCI_OP_REGISTER_RING0:
            // Goes to the interrupt object directly, past CSpciIo. An arg1 of 0 passes a null
            // handler, so tests can see how that is answered.
            r[0] = io->GetIrq() ? io->GetIrq()->RegisterRing0Isr(a[0], a[1] ? (void*)Handler0 : nullptr,
                                                                (ISR_TYPE)a[2])
                                : 0;
            break;
        case SPCI_OP_UNREGISTER:
            // Set for as long as UnregisterIsr runs, so the state shows a call that is waiting for
            // a held handler.
            InterlockedExchange(&m_Unregistering, 1);
            r[0] = io->UnregisterIsr(a[0]);
            // Numbered after the return, from the counter Record uses, so the two events can be
            // put in order.
            m_UnregisterReturnedAt = InterlockedIncrement(&g_log.sequence);
            InterlockedExchange(&m_Unregistering, 0);
            break;
        case SPCI_OP_DELETE_OBJECT:
            if (a[0] >= kSpciTestSlots || !m_pObjects[a[0]])
                return STATUS_INVALID_PARAMETER;
            // Unregistered before the delete, so that this registration does not outlive the
            // object it calls.
            r[0] = m_pObjects[a[0]]->UnregisterIsr(a[1]);
            delete m_pObjects[a[0]];
            m_pObjects[a[0]] = nullptr;
            break;
        case SPCI_OP_ENABLE_IRQ:
            r[0] = io->GetIrq() ? io->GetIrq()->EnableIrq(a[0]) : 0;
            break;
        case SPCI_OP_DISABLE_IRQ:
            r[0] = io->GetIrq() ? io->GetIrq()->DisableIrq(a[0]) : 0;
            break;
        case SPCI_OP_HOLD_NEXT:
            // Cleared before arming: a released flag left from the last hold would let the next
            // handler straight through.
            InterlockedExchange(&g_log.released, 0);
            InterlockedExchange(&g_log.holdArmed, 1);
            break;
        case SPCI_OP_RELEASE:
            InterlockedExchange(&g_log.released, 1);
            break;
        case SPCI_OP_CLEAR_CALLS: {
            KIRQL irql;
            KeAcquireSpinLock(&g_log.lock, &irql);
            g_log.count = 0;
            KeReleaseSpinLock(&g_log.lock, irql);
            break;
        }
        case SPCI_OP_SECOND_IO:
            // A nonzero arg0 makes the second instance once and reuses it after that; zero deletes
            // it, and r0 to r2 then stay zero.
            if (a[0] && !m_pSecond) {
                m_pSecond = new (NonPagedPool) CSpciIo(&m_Config);
            } else if (!a[0]) {
                delete m_pSecond;
                m_pSecond = nullptr;
            }
            if (m_pSecond) {
                r[0] = m_pSecond->IsValid();
                r[1] = m_pSecond->GetDeviceRevision();
                r[2] = m_pSecond->GetUseCount();
            }
            break;
        case SPCI_OP_DELETE_OWNER:
            // Both instances are needed, since the second has to take over when the first one
            // goes.
            if (!m_pSecond || !m_pIo)
                return STATUS_INVALID_DEVICE_STATE;
            {
                CSpciIo* owner = m_pIo;
                m_pIo = nullptr; // the interrupt routine moves to the second instance first
                delete owner;
            }
            // Read after the owner's destructor has run, so it shows the count that is left.
            r[0] = m_pSecond->GetUseCount();
            break;
        case SPCI_OP_DMA_NEW:
            if (a[0] >= kSpciTestSlots)
                return STATUS_INVALID_PARAMETER;
            // Empties the slot first, including the holders of an earlier wrapped buffer.
            DeleteDma(a[0]);
            // A nonzero arg3 passes no DMA adapter, to test the constructor without one.
            m_pDma[a[0]] = new CSpciDmaMem(a[3] ? nullptr : io->GetDmaAdapter(), a[1], (int)a[2]);
            break;
        case SPCI_OP_DMA_WRAP:
            if (a[0] >= kSpciTestSlots)
                return STATUS_INVALID_PARAMETER;
            DeleteDma(a[0]);
            return WrapDma(a[0], a[1]);
        case SPCI_OP_DMA_INFO:
            if (a[0] >= kSpciTestSlots || !m_pDma[a[0]])
                return STATUS_INVALID_PARAMETER;
            r[0] = m_pDma[a[0]]->GetSize();
            r[1] = (ULONG)(ULONG_PTR)m_pDma[a[0]]->GetMemPointer();
            r[2] = m_pDma[a[0]]->GetPageTablePhyAddr();
            r[3] = m_pDma[a[0]]->GetMemPhyAddr(a[1]);
            break;
        case SPCI_OP_DMA_DELETE:
            if (a[0] >= kSpciTestSlots)
                return STATUS_INVALID_PARAMETER;
            DeleteDma(a[0]);
            break;
        case SPCI_OP_LIST:
            // List items are plain numbers from the test carried as pointers; r0 returns the item
            // or the result of Remove as a number.
            r[0] = (ULONG)(ULONG_PTR)ListOp(a[0], (void*)(ULONG_PTR)a[1]);
            break;
        case SPCI_OP_SLEEP:
            Sleep(a[0]);
            break;
        case SPCI_OP_SLEEP2:
            Sleep2(a[0]);
            break;
        case SPCI_OP_TIMEOUT: {
            LARGE_INTEGER deadline = SetTimeOut_M(a[0]);
            // The 64-bit deadline is returned in two halves, which SPCI_OP_TIMEOUT_CHECK joins
            // again in a later call.
            r[0] = deadline.LowPart;
            r[1] = (ULONG)deadline.HighPart;
            r[2] = GetTimeOut_M(deadline);
            break;
        }
        case SPCI_OP_TIMEOUT_CHECK: {
            LARGE_INTEGER deadline;
            deadline.LowPart = a[0];
            deadline.HighPart = (LONG)a[1];
            r[0] = GetTimeOut_M(deadline);
            break;
        }
        case SPCI_OP_STRINGS_EQUAL:
            r[0] = StringsEqual(call.text[0], call.text[1]);
            break;
        default:
            // Operations not listed here belong to the channels object, which also decides on
            // unknown ones.
            return m_pChannels ? m_pChannels->Call(*io, call, result) : STATUS_INSUFFICIENT_RESOURCES;
        }
        return STATUS_SUCCESS;
    }

    // Operations without a result, and unknown ones, return null, so the test reads 0.
    void* ListOp(ULONG op, void* data)
    {
        switch (op) {
        case SPCI_LIST_ADD_TAIL:
            m_pList->AddTail(data);
            return nullptr;
        case SPCI_LIST_REMOVE_HEAD:
            return m_pList->RemoveHead();
        case SPCI_LIST_REMOVE:
            return (void*)(ULONG_PTR)m_pList->Remove(data);
        case SPCI_LIST_GET_HEAD:
            return m_pList->GetHead();
        case SPCI_LIST_GET_NEXT:
            return m_pList->GetNext(data);
        case SPCI_LIST_RESET:
            delete m_pList;
            m_pList = new (NonPagedPool) CList;
            return nullptr;
        default:
            return nullptr;
        }
    }

    // A page table the caller fills itself, as the direct-DMA buffer does for a client's pages.
    NTSTATUS WrapDma(ULONG slot, ULONG size)
    {
        CPhysicalDmaMemory* table = new (NonPagedPool) CPhysicalDmaMemory;
        CPhysicalDmaMemory* data = new (NonPagedPool) CPhysicalDmaMemory;
        // Stored before the checks below, so that DeleteDma frees both even when an Init fails.
        // The slot must be empty on entry, or the old holders would be lost; SPCI_OP_DMA_WRAP sees
        // to that.
        m_pDmaHolders[slot][0] = table;
        m_pDmaHolders[slot][1] = data;
        if (!table || !data || !NT_SUCCESS(table->Init(CSpciDmaMem::kPageSize)) || !NT_SUCCESS(data->Init(size)))
            return STATUS_INSUFFICIENT_RESOURCES;
        PULONG entries = (PULONG)table->VirtualAddress();
        // One entry per started page: with 4096-byte pages, 10000 bytes need three. Each frame
        // number is turned into a physical address, so frame 0x1234 becomes 0x1234000.
        for (ULONG page = 0; page * PAGE_SIZE < size; ++page)
            entries[page] = (ULONG)data->PageArray()[page] * PAGE_SIZE;
        // Built on references to the two holders, which therefore have to outlive it.
        m_pDma[slot] = new CSpciDmaMem(*table, *data);
        return m_pDma[slot] ? STATUS_SUCCESS : STATUS_INSUFFICIENT_RESOURCES;
    }

    void DeleteDma(ULONG slot)
    {
        // The buffer goes before the holders it may refer to. In a slot from SPCI_OP_DMA_NEW the
        // holders are null and the loop does nothing.
        delete m_pDma[slot];
        m_pDma[slot] = nullptr;
        for (ULONG i = 0; i < 2; ++i) {
            delete m_pDmaHolders[slot][i];
            m_pDmaHolders[slot][i] = nullptr;
        }
    }

    PORT_CONFIGURATION_INFORMATION m_Config;
    // m_Config points here, so the adapter must stay at one address. Only the first access range
    // is kept.
    ACCESS_RANGE m_Range;
    // Null after SPCI_OP_DELETE_OWNER; go through Io() to get a usable instance.
    CSpciIo* m_pIo;
    CSpciIo* m_pSecond;
    CList* m_pList;
    CSpciChannels* m_pChannels; // the I2C master and DEBI objects
    CHandlerObject* m_pObjects[kSpciTestSlots];
    CSpciDmaMem* m_pDma[kSpciTestSlots];
    // For wrapped buffers only: index 0 is the page table, index 1 the data.
    CPhysicalDmaMemory* m_pDmaHolders[kSpciTestSlots][2];
    volatile LONG m_Interrupts;
    volatile LONG m_Claimed;
    volatile LONG m_Unregistering;
    volatile LONG m_UnregisterReturnedAt;
};

// Every property is get-only. GetProperty casts its buffers without checking lengths, so the
// minimum sizes given here have to match the structures it casts to.
const KSPROPERTY_ITEM CSpciTestAdapter::kTestItems[] = {
    DEFINE_KSPROPERTY_ITEM(SPCITEST_PROP_CALL, TRUE, sizeof(KSPROPERTY) + sizeof(SpciTestCall),
                           sizeof(SpciTestResult), FALSE, nullptr, 0, nullptr, nullptr, 0),
    DEFINE_KSPROPERTY_ITEM(SPCITEST_PROP_STATE, TRUE, sizeof(KSPROPERTY), sizeof(SpciTestState), FALSE, nullptr, 0,
                           nullptr, nullptr, 0),
    DEFINE_KSPROPERTY_ITEM(SPCITEST_PROP_RPS, TRUE, sizeof(KSPROPERTY) + sizeof(SpciRpsCall), sizeof(SpciRpsResult),
                           FALSE, nullptr, 0, nullptr, nullptr, 0),
    DEFINE_KSPROPERTY_ITEM(SPCITEST_PROP_HW, TRUE, sizeof(KSPROPERTY) + sizeof(SpciHwCall), sizeof(SpciHwResult),
                           FALSE, nullptr, 0, nullptr, nullptr, 0),
    DEFINE_KSPROPERTY_ITEM(SPCITEST_PROP_VSTREAM, TRUE, sizeof(KSPROPERTY) + sizeof(SpciVsCall),
                           sizeof(SpciVsResult), FALSE, nullptr, 0, nullptr, nullptr, 0),
};

// The item count comes from the array, so a property added to kTestItems is picked up by itself.
const KSPROPERTY_SET CSpciTestAdapter::kDeviceSets[] = {
    DEFINE_KSPROPERTY_SET(&kTestSet, sizeof(CSpciTestAdapter::kTestItems) / sizeof(CSpciTestAdapter::kTestItems[0]),
                          CSpciTestAdapter::kTestItems, 0, nullptr),
};

class CSpciTestDriver : public CKSStreamDriver
{
  public:
    NTSTATUS DriverEntry(PUNICODE_STRING registryPath) override
    {
        return Register(registryPath, true, 0, 0, true, false, PAGE_SIZE, true, 0);
    }
    CKSStreamAdapter* NewAdapter(PPORT_CONFIGURATION_INFORMATION config) override
    {
        // Nonpaged, because OnInterrupt touches the adapter's members at interrupt level, where a
        // page fault cannot be served.
        return new (NonPagedPool) CSpciTestAdapter(config);
    }
};

} // namespace

CKSDriver* _Create_Driver_()
{
    return new (NonPagedPool) CSpciTestDriver;
}
