// The test driver's second property: RPS programs and scalers, called operation by operation. Plain types only.
#pragma once

enum SpciRpsProperty {
    SPCITEST_PROP_RPS = 2, // get, the property carrying a SpciRpsCall: a SpciRpsResult
};

const unsigned long kSpciRpsObjects = 3;
const unsigned long kSpciRpsRegs = 16;
const unsigned long kSpciRpsWords = 96;
const unsigned long kSpciRpsCallbacks = 64;

enum SpciRpsOp {
    RPS_OP_NEW = 1,       // CSpciRps in slot arg0 (made again when there is one)
    RPS_OP_DELETE,        // slot arg0
    RPS_OP_ADD,           // slot arg0: AddToList(list kind arg1, events arg2, mode arg3, line arg4, the call's
                          // regCount registers, arg5 callbacks whose contexts are arg6, arg6 + 1, ...)
                          // -> r0 result, r1 id
    RPS_OP_EXECUTE,       // slot arg0 -> r0 ExecuteList
    RPS_OP_STOP,          // slot arg0 -> r0 StopExecution
    RPS_OP_WORDS,         // slot arg0, entry arg1 -> r0 1 when there, r1 line, r2 event word, words
    RPS_OP_INFO,          // slot arg0 -> r0 engine, r1 program address, r2 and r3 the device's active words
    RPS_OP_CALLS,         // -> calls: the contexts of the callbacks called, in order (and cleared)
    SCALER_OP_NEW,        // slot arg0: arg1 0 the HPS, 1 the BRS
    SCALER_OP_DELETE,     // slot arg0
    SCALER_OP_SET,        // slot arg0: SetScaler(acq, out, field mode arg1, format arg2, write arg3, mirror arg4
                          // (2: the six-argument form), the call's registers when regCount) -> r0, out, regs
    SCALER_OP_CHROMA_KEY, // slot arg0: SetChromaKey(bytes of arg1, write arg2, list) -> r0, regs
    SCALER_OP_KEYING,     // slot arg0: DoChromaKeying(arg1, write arg2, list) -> r0, regs
    SCALER_OP_SET_COLOR,  // slot arg0: SetColor(arg1, value arg2, write arg3, list) -> r0, regs
    SCALER_OP_GET_COLOR,  // slot arg0: GetColor(arg1, arg2 ? no value pointer) -> r0, r1 value, r2 min, r3 max
    SCALER_OP_VANITY,     // slot arg0: SetVanity(arg1, write arg2, list) -> r0, regs
    SCALER_OP_CAPABILITY, // slot arg0: GetCapability(arg1, arg2) -> r0
};

// Follows the KSPROPERTY of a SPCITEST_PROP_RPS request.
struct SpciRpsCall {
    unsigned long op;
    unsigned long arg[8];
    long acq[4]; // left, top, width, height
    long out[4];
    unsigned long regCount;
    unsigned long regs[kSpciRpsRegs][3]; // register, mask, value
};

struct SpciRpsResult {
    unsigned long r[8];
    long out[4];
    unsigned long regs[kSpciRpsRegs][3];
    unsigned long wordCount;
    unsigned long words[kSpciRpsWords];
    unsigned long callCount;
    unsigned long calls[kSpciRpsCallbacks];
};
