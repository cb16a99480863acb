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
