// What the bridge-layer test driver and its tests share: one property set through which a test calls the
// driver's SAA7146 layer operation by operation and reads what its interrupt handlers saw. Plain types only.
#pragma once

// {6D2B3C43-5A7E-4B8F-9C11-202405574B02}
#define SPCITEST_PROPSET_BYTES                                                                                    \
    { 0x6D2B3C43, 0x5A7E, 0x4B8F, { 0x9C, 0x11, 0x20, 0x24, 0x05, 0x57, 0x4B, 0x02 } }

enum SpciTestProperty {
    SPCITEST_PROP_CALL = 0,  // get, the property carrying a SpciTestCall: a SpciTestResult
    SPCITEST_PROP_STATE = 1, // get: a SpciTestState
};

enum SpciTestOp {
    SPCI_OP_GET_REG = 1,       // GetReg(arg0) -> r0
    SPCI_OP_SET_REG,           // SetReg(arg0, arg1, upload arg2)
    SPCI_OP_SET_REG_MASK,      // SetRegMask(arg0, value arg1, mask arg2, upload arg3)
    SPCI_OP_SET_REG_LIST,      // SetRegList(the call's first arg0 entries, upload arg1)
    SPCI_OP_UPLOAD_MASK,       // GetUploadMask(arg0) -> r0
    SPCI_OP_INFO,              // -> r0 valid, r1 revision, r2 use count, r3 enabled mask, r4 high water, r5 lost
    SPCI_OP_REGISTER_FUNCTION, // RegisterIsr(mask arg0, handler function arg1 (0-3)) -> r0 id; function 3
                               // unregisters itself from inside its first call
    SPCI_OP_REGISTER_OBJECT,   // RegisterIsr(mask arg0) of handler object arg1 (0-3, made on first use) -> r0 id
    SPCI_OP_REGISTER_RING0,    // RegisterRing0Isr(mask arg0, target arg1 ? function 0 : null, kind arg2) -> r0
    SPCI_OP_UNREGISTER,        // UnregisterIsr(arg0) -> r0 (unregistering is set meanwhile)
    SPCI_OP_DELETE_OBJECT,     // unregisters handler object arg0's last registration (arg1) and deletes it -> r0
    SPCI_OP_ENABLE_IRQ,        // EnableIrq(arg0) -> r0
    SPCI_OP_DISABLE_IRQ,       // DisableIrq(arg0) -> r0
    SPCI_OP_HOLD_NEXT,         // the next handler call waits inside the DPC until SPCI_OP_RELEASE (at most 10 s)
    SPCI_OP_RELEASE,
    SPCI_OP_CLEAR_CALLS,
    SPCI_OP_SECOND_IO,         // arg0 1: a second instance from the port configuration, 0: deletes it -> r0 valid,
                               // r1 revision, r2 use count
    SPCI_OP_DELETE_OWNER,      // deletes the adapter's own instance; the second one (it must exist) takes over
    SPCI_OP_DMA_NEW,           // slot arg0: CSpciDmaMem(arg3 ? no adapter : the device's, size arg1, table arg2)
    SPCI_OP_DMA_WRAP,          // slot arg0: a caller's page table (filled) and data of arg1 bytes, wrapped
    SPCI_OP_DMA_INFO,          // slot arg0 -> r0 size, r1 buffer, r2 table physical, r3 GetMemPhyAddr(arg1)
    SPCI_OP_DMA_DELETE,        // slot arg0
    SPCI_OP_LIST,              // arg0 a SpciListOp on the test's list, data arg1 -> r0
    SPCI_OP_SLEEP,             // Sleep(arg0)
    SPCI_OP_SLEEP2,            // Sleep2(arg0)
    SPCI_OP_TIMEOUT,           // SetTimeOut_M(arg0) -> r0 low, r1 high, r2 GetTimeOut_M of it
    SPCI_OP_TIMEOUT_CHECK,     // GetTimeOut_M(low arg0, high arg1) -> r0
    SPCI_OP_STRINGS_EQUAL,     // StringsEqual(text[0], text[1]) -> r0
};

enum SpciListOp {
    SPCI_LIST_ADD_TAIL = 1,
    SPCI_LIST_REMOVE_HEAD,
    SPCI_LIST_REMOVE,
    SPCI_LIST_GET_HEAD,
    SPCI_LIST_GET_NEXT,
    SPCI_LIST_RESET, // the list is destroyed and made again
};

const unsigned long kSpciTestListEntries = 8;
const unsigned long kSpciTestSlots = 4;

// Follows the KSPROPERTY of a SPCITEST_PROP_CALL request.
struct SpciTestCall {
    unsigned long op;
    unsigned long arg[6];
    unsigned long list[kSpciTestListEntries][3]; // register, mask, value
    wchar_t text[2][32];
};

struct SpciTestResult {
    unsigned long r[8];
};

const unsigned long kSpciTestCalls = 256;

// Handler functions are callers 0-3, handler objects 10-13.
struct SpciTestHandlerCall {
    unsigned long caller;
    unsigned long status;
};

struct SpciTestState {
    unsigned long interrupts; // calls of the adapter's interrupt routine
    unsigned long claimed;    // of which the bridge layer claimed
    unsigned long holding;    // a handler waits inside the DPC now
    unsigned long unregistering;
    // Order of events on one counter: when the held handler returned, when the last unregistration returned.
    unsigned long heldReturnedAt;
    unsigned long unregisterReturnedAt;
    unsigned long callCount;
    SpciTestHandlerCall calls[kSpciTestCalls];
};
