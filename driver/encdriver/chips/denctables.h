// The video encoder's register sets: by chip (SAA7121, Bt860) and line standard. The composite and S-Video
// sets of a chip are the same (the output does not depend on the input).
#pragma once

#include "chips/chipset.h"

enum DencChip {
    DENC_CHIP_BT860 = 0,
    DENC_CHIP_SAA7121 = 1,
};

const tChipTable& DencTable(DencChip chip, bool pal);
