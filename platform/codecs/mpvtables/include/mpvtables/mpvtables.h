// The constant tables of MPEG-1 and MPEG-2 video: variable-length codes as rows {code, length, value}, scan
// orders, the default intra matrix, the non-linear quantiser scale and the frame rates. One copy for every
// codec of the suite: the decoder builds its lookup tables from these rows, an encoder writes from them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace mpv
{

// A variable-length code: the code's bits right-aligned in `code`, `length` bits long, and what it stands
// for. Where a value is signed in the stream (motion codes), the row holds the magnitude and a sign bit
// follows.
struct VlcRow {
    uint16_t code;
    uint8_t length;
    int16_t value;
};

// A DCT coefficient code: `code` and `length` without the sign bit that follows every (run, level) pair.
// `run` holds kDctEndOfBlock or kDctEscape for the two codes that are no pair.
struct DctVlcRow {
    uint16_t code;
    uint8_t length;
    uint8_t run;
    uint8_t level;
};
constexpr uint8_t kDctEndOfBlock = 64;
constexpr uint8_t kDctEscape = 65;
// Escape: 6 bits of run, then the level in 12 bits two's complement (MPEG-2), or in 8 bits where 0x00 and
// 0x80 are followed by 8 more bits (MPEG-1).
constexpr uint8_t kDctEscapeCodeLength = 6;

// Macroblock type flags (the value of the macroblock type rows).
constexpr int kMbQuant = 0x01;
constexpr int kMbMotionForward = 0x02;
constexpr int kMbMotionBackward = 0x04;
constexpr int kMbPattern = 0x08;
constexpr int kMbIntra = 0x10;

// Macroblock address increment: values 1 to 33, plus the escape (adds 33) and MPEG-1's stuffing.
constexpr int kMbaEscape = 34;
constexpr int kMbaStuffing = 35;
extern const VlcRow kMbAddressIncrement[];
extern const size_t kMbAddressIncrementCount;

extern const VlcRow kMbTypeI[];
extern const size_t kMbTypeICount;
extern const VlcRow kMbTypeP[];
extern const size_t kMbTypePCount;
extern const VlcRow kMbTypeB[];
extern const size_t kMbTypeBCount;

// Coded block pattern of 4:2:0: bit 5 is the first luminance block, bit 0 the Cr block.
extern const VlcRow kCodedBlockPattern[];
extern const size_t kCodedBlockPatternCount;

// Motion code magnitudes 0 to 16; every row but 0 is followed by a sign bit (1 = negative).
extern const VlcRow kMotionCode[];
extern const size_t kMotionCodeCount;

// Dual-prime differential vector: 0, +1, -1.
extern const VlcRow kDmVector[];
extern const size_t kDmVectorCount;

// Sizes (in bits) of the intra DC differential.
extern const VlcRow kDcSizeLuma[];
extern const size_t kDcSizeLumaCount;
extern const VlcRow kDcSizeChroma[];
extern const size_t kDcSizeChromaCount;

// DCT coefficients, table zero (every block of MPEG-1; non-intra blocks and intra blocks with
// intra_vlc_format 0 of MPEG-2). The first coefficient of a non-intra block reads "1s" as run 0, level 1
// instead of this table's "11s" and end-of-block "10".
extern const DctVlcRow kDctTableZero[];
extern const size_t kDctTableZeroCount;
// DCT coefficients, table one (intra blocks of MPEG-2 with intra_vlc_format 1).
extern const DctVlcRow kDctTableOne[];
extern const size_t kDctTableOneCount;

// Scan orders: position in the stream -> index in the 8x8 block (row * 8 + column).
extern const uint8_t kZigzagScan[64];
extern const uint8_t kAlternateScan[64];
// The default intra quantiser matrix, in natural order; the default non-intra matrix is 16 throughout.
extern const uint8_t kDefaultIntraMatrix[64];
constexpr uint8_t kDefaultNonIntraWeight = 16;
// quantiser_scale of MPEG-2 with q_scale_type 1, indexed by quantiser_scale_code.
extern const uint8_t kNonLinearQuantiserScale[32];

// frame_rate_code 1..8 as numerator / denominator (index 0 and 9..15 are forbidden and hold 0 / 1).
struct FrameRate {
    uint32_t num;
    uint32_t den;
};
extern const FrameRate kFrameRates[16];

} // namespace mpv
