// The test driver's fourth property: video streams of the video stream engine, called operation by operation.
// Plain types only.
#pragma once

enum SpciVsProperty {
    SPCITEST_PROP_VSTREAM = 4, // get, the property carrying a SpciVsCall: a SpciVsResult
};

const unsigned long kSpciVsStreams = 4;
const unsigned long kSpciVsNone = 0xFFFFFFFF; // no partner
const unsigned long kSpciVsRegs = 30;
const unsigned long kSpciVsCalls = 128;

enum SpciVsOp {
    VS_OP_NEW = 1, // stream slot arg0 (made again when there is one)
    VS_OP_DELETE,  // slot arg0
    VS_OP_OPEN,    // slot arg0: Open(the call's video port, its memory port (arg1 0) or video data port (arg1 1),
                   // scaler arg2) -> r0; a nonzero callback word records the stream's callbacks
    VS_OP_START,   // slot arg0, partner slot arg1 (kSpciVsNone for none) -> r0
    VS_OP_STOP,    // slot arg0, partner slot arg1 -> r0
    VS_OP_CLOSE,   // slot arg0 -> r0
    VS_OP_INFO,    // slot arg0 -> r0 state, r1 DMA field mode, r2 and r3 the odd and even slots it holds (bit i:
                   // slot i), r4 needs RPS, r5 the port's program address (0 none), r6 and r7 the free odd and even
                   // slots, r8 DMA start, r9 frame size; regs the register list
    VS_OP_CALLS,   // -> the callbacks since the last VS_OP_CALLS: {stream slot, address, size}
    VS_OP_BPP,     // GetBitsPerPixel(arg0) -> r0
};

// Follows the KSPROPERTY of a SPCITEST_PROP_VSTREAM request.
struct SpciVsCall {
    unsigned long op;
    unsigned long arg[4];
    long port[11];   // the video port, as the engine takes it
    long output[13]; // the memory port (13 words) or the video data port (the first 10)
};

struct SpciVsResult {
    unsigned long r[10];
    unsigned long regs[kSpciVsRegs][3];
    unsigned long callCount;
    unsigned long calls[kSpciVsCalls][3];
};
