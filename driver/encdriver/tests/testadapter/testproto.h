// What the test adapter and the frame's tests share: the adapter's own property set, through which a test
// drives it and reads what it saw. Plain types only: one side is kernel code, the other user mode.
#pragma once

// {6D2B3C41-5A7E-4B8F-9C11-202405574B02}
#define KSTEST_PROPSET_BYTES                                                                                      \
    { 0x6D2B3C41, 0x5A7E, 0x4B8F, { 0x9C, 0x11, 0x20, 0x24, 0x05, 0x57, 0x4B, 0x02 } }

// The uncompressed picture of the adapter's pins 2 and 3: YUY2 ({32595559-0000-0010-8000-00AA00389B71}).
#define KSTEST_SUBTYPE_YUY2_BYTES                                                                                 \
    { 0x32595559, 0x0000, 0x0010, { 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71 } }

enum KsTestProperty {
    KSTEST_PROP_COMMAND = 0, // set: a KsTestCommand
    KSTEST_PROP_STATE = 1,   // get: a KsTestState
};

enum KsTestOp {
    KSTEST_OP_GATE_ARM = 1,      // the next acquisition (of any stream) waits until the gate opens
    KSTEST_OP_GATE_OPEN,         // opens the gate
    KSTEST_OP_FAIL_ACQUIRE,      // the next acquisition fails with arg[0] (an NTSTATUS)
    KSTEST_OP_FRAMES,            // stream arg[0] gets arg[1] frames from a DPC: bytes used arg[2], frame flags
                                 // arg[3], duration arg[4]
    KSTEST_OP_HOLD_UNKNOWN,      // the next SRB_UNKNOWN_DEVICE_COMMAND is kept, not completed
    KSTEST_OP_COMPLETE_HELD,     // completes the kept request (again, when it was already)
    KSTEST_OP_CLEAR_LOG,
    KSTEST_OP_DEVICE_KEY,        // reads the device key's subkey "Parameters" value "TestValue" (default 7) and
                                 // tries a subkey "Missing"; the results go to the state's deviceKey
};

struct KsTestCommand {
    unsigned long op;
    unsigned long arg[5];
};

enum KsTestEvent {
    KSTEST_EV_ACQUIRE = 1,
    KSTEST_EV_RELEASE,
    KSTEST_EV_START,
    KSTEST_EV_STOP,
    KSTEST_EV_PAUSE,
    KSTEST_EV_RESUME,
    KSTEST_EV_CAPTURE,   // value: the size the stream was given to fill
    KSTEST_EV_NO_BUFFER, // a frame found no buffer
    KSTEST_EV_TIMEOUT,
    KSTEST_EV_CONTROL,   // value: the command of a control request, as it starts
};

const unsigned long kKsTestLogSize = 64;

struct KsTestLogEntry {
    unsigned long stream;
    unsigned long event;
    unsigned long value;
};

struct KsTestState {
    unsigned long constructed;      // how often the image's static object was constructed
    unsigned long interrupts;       // calls of the adapter's OnInterrupt
    unsigned long gateWaiters;      // acquisitions waiting at the gate now
    unsigned long maxControlInside; // most control requests of one stream inside the driver at once
    unsigned long classSync;        // the driver registered with the class's synchronisation on
    // The last KSTEST_OP_DEVICE_KEY: the device key opened (1), the value read (0xFFFFFFFF when "Parameters" did
    // not open), the subkey "Missing" opened (1).
    unsigned long deviceKey[3];
    unsigned long logCount;
    KsTestLogEntry log[kKsTestLogSize];
};

// The adapter's streams: 0 an input pin, 1 the capture pin (MPEG-2 video), 2 a second output pin, 3 the
// preview pin (uncompressed video); stream 4 is counted but has no object.
const unsigned long kKsTestStreams = 5;
