// The video decoder's register sets: by chip (SAA7114, SAA7118), line standard, input and mode (capture or
// hardware playback).
#pragma once

#include "chips/chipset.h"

enum DmsdTableId {
    DMSD_TABLE_NC_E = 0, // NTSC composite, capture
    DMSD_TABLE_NT_E,     // NTSC tuner
    DMSD_TABLE_NS_E,     // NTSC S-Video
    DMSD_TABLE_PC_E,     // PAL composite
    DMSD_TABLE_PT_E,     // PAL tuner
    DMSD_TABLE_PS_E,     // PAL S-Video
    DMSD_TABLE_NC_D,     // NTSC, hardware playback
    DMSD_TABLE_PC_D,     // PAL, hardware playback
    DMSD_TABLE_COUNT
};

enum DmsdChip {
    DMSD_CHIP_SAA7114 = 0,
    DMSD_CHIP_SAA7118 = 1,
};

const tChipTable& DmsdTable(DmsdChip chip, DmsdTableId id);

// The decoder's audio master clock: its first register and the three bytes from there (low byte first).
const unsigned char kDmsdAudioClockSub = 0x34;
const unsigned long kDmsdAudioClockBytes = 3;
// The clock bytes for an "Audio SampleFreq" code (0 44.1 kHz, 1 48 kHz, 2 32 kHz) on the board's audio crystal
// (48 kHz or the other one); null for a code the table has no column for.
const unsigned char* DmsdAudioClock(bool crystal48k, unsigned long code);
