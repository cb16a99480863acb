// The code lookups the encoder writes from, built once from the shared rows of MPEG-1 and MPEG-2 video
// (mpvtables/mpvtables.h): each value, or each run and level, straight to its code and length.
#pragma once

#include "mpvtables/mpvtables.h"

#include <stdint.h>

// A code ready for the bit writer.
struct MpvVlc {
    uint32_t code;
    uint32_t length; // 0: no code
};

// Coefficient codes by run (0 to 31) and level (1 to 40), sign bit not included; length 0 where the pair needs
// the escape.
struct MpvCoefCodes {
    MpvVlc code[32][41];
};

struct MpvTables {
    MpvVlc addressIncrement[34];
    MpvVlc addressEscape;
    MpvVlc mbTypeI[32], mbTypeP[32], mbTypeB[32]; // by the mpv::kMb* flags
    MpvVlc motionCode[17];
    MpvVlc cbp[64];
    MpvVlc dcSizeLuma[12], dcSizeChroma[12];
    MpvCoefCodes coefZero, coefOne;
    MpvVlc escape, eobZero, eobOne;
};

const MpvTables& MpvGetTables();
