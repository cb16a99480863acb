// The bridge-layer test driver's operations on the I2C chip drivers (video decoder, tuner, video encoder),
// each called through its abstract interface; r0 is the operation's result, r1.. what it hands out.
#pragma once

enum SpciChipOp {
    SPCI_OP_CHIPS_FIRST = 200,
    SPCI_OP_DMSD_OPEN = SPCI_OP_CHIPS_FIRST, // a new CSpciDmsd (crystal flag arg0), the old one deleted
    SPCI_OP_DMSD_INIT,         // InitializeDMSD(arg0, arg1) -> r1 the encoder is an SAA7121
    SPCI_OP_DMSD_SET_COLOR,    // SetVideoColor(arg0, arg1)
    SPCI_OP_DMSD_GET_COLOR,    // GetVideoColor(arg0) -> r1
    SPCI_OP_DMSD_SET_SOURCE,   // SetVideoSource(arg0)
    SPCI_OP_DMSD_GET_SOURCE,   // -> r1
    SPCI_OP_DMSD_SET_STANDARD, // SetVideoStandard(arg0)
    SPCI_OP_DMSD_GET_STANDARD, // -> r1
    SPCI_OP_DMSD_IS525,        // -> r1 lines
    SPCI_OP_DMSD_HLOCK,        // -> r1
    SPCI_OP_DMSD_DEVICE_ID,    // -> r1
    SPCI_OP_DMSD_SET_AUDIO,    // SetAudioSource(arg0)
    SPCI_OP_DMSD_GET_AUDIO,    // -> r1
    SPCI_OP_DMSD_RELOAD,       // ReloadVideoDecoder(arg0)
    SPCI_OP_DMSD_SAMPLE_FRQ,   // SetAudioSampleFrq(arg0)
    SPCI_OP_DMSD_MEMBERS,      // -> r1 the recorded source, r2 the recorded standard
    SPCI_OP_DMSD_TERMINATE,    // TerminateDMSD
    SPCI_OP_TUNER_OPEN = 220,  // a new CSpciTuner, the old one deleted
    SPCI_OP_TUNER_INIT,        // InitializeTUNER(arg0, arg1, arg2)
    SPCI_OP_TUNER_FREQUENCY,   // SetFrequency(arg0)
    SPCI_OP_TUNER_PLL,         // GetPllOffset -> r1 offset, r2 unlocked
    SPCI_OP_TUNER_CODE,        // r0 GetControlCode(arg0)
    SPCI_OP_DENC_OPEN = 230,   // a new CSpciDenc, the old one deleted
    SPCI_OP_DENC_INIT,         // InitializeDENC(0) -> r1 the chip is an SAA7121
    SPCI_OP_DENC_SET_SOURCE,   // SetVideoSource(arg0)
    SPCI_OP_DENC_SET_STANDARD, // SetVideoStandard(arg0)
    SPCI_OP_DENC_CORRECT,      // CorrectSomeRegisters
    SPCI_OP_DENC_GET,          // -> r1 source, r2 standard
    SPCI_OP_CHIPS_LAST = SPCI_OP_DENC_GET,
};

// Pure table answers, no chip: r0 the value.
enum SpciChipTableOp {
    SPCI_OP_TABLE_LENGTH = 250, // ChipTableLength of decoder set arg1 of chip arg0 (0 SAA7114, 1 SAA7118)
    SPCI_OP_TABLE_PAIR,         // pair arg2 of that set -> r0 found, r1 subaddress, r2 value
};
