// The variable-length codes and fixed tables of MPEG-1 and MPEG-2 video, as const rows whose codes are written
// as the bit strings of the standards' tables (a row is checked by reading it), and the lookup the encoder
// builds from them once.
#pragma once

#include <stdint.h>

struct MpvCodeRow {
    int value;
    const char* bits;
};

// DCT coefficient rows: run and level (the sign bit follows the code).
struct MpvCoefRow {
    uint8_t run, level;
    const char* bits;
};

// Macroblock types: what the type carries, and its code in I, P and B pictures.
enum {
    MB_QUANT = 1,
    MB_FORWARD = 2,
    MB_BACKWARD = 4,
    MB_PATTERN = 8,
    MB_INTRA = 16,
};

extern const MpvCodeRow kMbAddressIncrementRows[33]; // increments 1 to 33
extern const char kMbAddressEscapeBits[];
extern const MpvCodeRow kMbTypeIRows[2];
extern const MpvCodeRow kMbTypePRows[7];
extern const MpvCodeRow kMbTypeBRows[11];
extern const MpvCodeRow kMotionCodeRows[17];          // magnitudes 0 to 16
extern const MpvCodeRow kCodedBlockPatternRows[64];   // patterns 0 to 63 (0 is MPEG-2's, never used for 4:2:0)
extern const MpvCodeRow kDcSizeLumaRows[12];
extern const MpvCodeRow kDcSizeChromaRows[12];
extern const MpvCoefRow kCoefTableZeroRows[];
extern const int kCoefTableZeroCount;
extern const MpvCoefRow kCoefTableOneRows[]; // the intra table; runs and levels it does not list use table zero
extern const int kCoefTableOneCount;
extern const char kCoefEscapeBits[];
extern const char kEobZeroBits[];
extern const char kEobOneBits[];

extern const uint8_t kZigzagScan[64];    // scan position -> raster position
extern const uint8_t kAlternateScan[64]; // scan position -> raster position
extern const uint8_t kDefaultIntraMatrix[64];
extern const uint8_t kNonLinearQuantiserScale[32]; // by quantiser_scale_code; entry 0 unused

// A code ready for the bit writer.
struct MpvVlc {
    uint32_t code;
    uint32_t length; // 0: no code
};

MpvVlc MpvVlcFromBits(const char* bits);

// Coefficient codes by run (0 to 31) and level (1 to 40), sign bit not included; length 0 where the pair needs
// the escape. Built once from the rows.
struct MpvCoefCodes {
    MpvVlc code[32][41];
};

struct MpvTables {
    MpvVlc addressIncrement[34];
    MpvVlc addressEscape;
    MpvVlc mbTypeI[32], mbTypeP[32], mbTypeB[32]; // by MB_* flags
    MpvVlc motionCode[17];
    MpvVlc cbp[64];
    MpvVlc dcSizeLuma[12], dcSizeChroma[12];
    MpvCoefCodes coefZero, coefOne;
    MpvVlc escape, eobZero, eobOne;
};

const MpvTables& MpvGetTables();
