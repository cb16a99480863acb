// What the encoder-library test driver and its tests share: one property through which a test calls the
// library's operations on the adapter's record and reads the record back. Plain types only.
#pragma once

// {3E6A9C51-2B84-4D17-A0C3-5F1E20B7D944}
#define QLTEST_PROPSET_BYTES                                                                                     \
    { 0x3E6A9C51, 0x2B84, 0x4D17, { 0xA0, 0xC3, 0x5F, 0x1E, 0x20, 0xB7, 0xD9, 0x44 } }

enum QlTestProperty {
    QLTEST_PROP_CALL = 0, // get, the property carrying a QlTestCall: a QlTestResult
};

enum QlTestOp {
    QL_OP_SETUP = 1,      // the ports' common set-up (record, DEBI set-up, interrupts masked, RPS buffer of
                          // arg0 bytes); playback standard arg1
    QL_OP_LOAD,           // QLAPI_LoadMicroCode(mode arg0, video type starting as arg1) -> r0, r1 video type
    QL_OP_START,          // QLAPI_Start -> r0
    QL_OP_STOP,           // QLAPI_Stop
    QL_OP_RESUME,         // QLAPI_Resume
    QL_OP_RESET,          // QLAPI_ResetQL5840B with the adapter's register access
    QL_OP_HANDLER,        // QLAPI_InterruptHandler (the transfer flags cleared first)
    QL_OP_PARSE,          // qlProcessHIUCommand
    QL_OP_DATA_REQUEST,   // qlProcessDataTransfer
    QL_OP_SEND,           // qlSendCommand(arg0) -> r0
    QL_OP_INPORT,         // QLAPI_Inport(arg0) -> r0
    QL_OP_OUTPORT,        // QLAPI_Outport(arg0, arg1)
    QL_OP_ARRAY,          // QLAPI_OutportArrayUS(port arg0, the first arg1 words of the encoder's init image, word
                          // arg2 with its bits inverted) -> r0
    QL_OP_SET,            // record fields from the call's fields (QlTestFields)
    QL_OP_GET,            // the record's fields into the result
    QL_OP_DATA_BUFFER,    // the transfer buffer: arg0 bytes, page table arg1 -> r0 its page table's physical
                          // address, r1 its first byte's
    QL_OP_RPS,            // QLAPI_RPSDataTransfer(the transfer buffer, arg0 bytes) -> r0; r1 the program's
                          // physical address
    QL_OP_RPS_WORDS,      // the program's words from index arg0 -> words (up to kQlTestWords)
    QL_OP_IRQ,            // arg0: register (1) or unregister (0) the chip's interrupt (ISR bit 3) for the handler
    QL_OP_IMAGE,          // image arg0 (0 enc init, 1 enc run, 2 dec init, 3 dec run) from word arg1 -> r0 its
                          // length, words
    QL_OP_BUILTIN,        // table arg0 (0 header, 1 parameters) -> r0 its length, words from arg1
    QL_OP_SLEEP_MS,       // qlPassiveLevelSleep(arg0)
    QL_OP_READ_FILE,      // qlLoadWordFile(the call's path, header arg0) -> r0 taken, r1 count, words from arg1
};

const unsigned long kQlTestWords = 64;

// The record's fields a test sets and reads.
struct QlTestFields {
    unsigned long dataReady, playbackStandard, commandPending, pendingCommand, transferDue, endOfStream, stopped;
    unsigned long mode, status, irqEnable, parserState, transferFlags;
    long bufferLevel;
    unsigned long counterAdvance, previousCounter, checkThreshold;
    unsigned long tableIndex, streaming, streamStarted, checkMode;
    long lastLateness;
    long long referenceTime;
    long long time0, time1; // time table entries at the table index and the one after
    unsigned long lateCount, earlyCount, checkEnable;
    unsigned long handlerCalls; // interrupts the chip's handler served
};

// Follows the KSPROPERTY of a QLTEST_PROP_CALL request.
struct QlTestCall {
    unsigned long op;
    unsigned long arg[4];
    QlTestFields fields;
    wchar_t path[260];
};

struct QlTestResult {
    unsigned long r[4];
    QlTestFields fields;
    unsigned long words[kQlTestWords];
};
