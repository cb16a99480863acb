// Sequence, group-of-pictures and picture headers of the elementary stream, and the reader that takes a
// caller's sequence header apart.
#pragma once

#include "bitwriter.h"
#include "mpvenc/mpvenc.h"

enum {
    kPictureStartCode = 0x00,
    kUserDataStartCode = 0xB2,
    kSequenceHeaderCode = 0xB3,
    kExtensionStartCode = 0xB5,
    kSequenceEndCode = 0xB7,
    kGroupStartCode = 0xB8,
    kSliceStartCodeFirst = 0x01,
    kSequenceExtensionId = 1,
    kSequenceDisplayExtensionId = 2,
    kPictureCodingExtensionId = 8,
};

struct MpvPictureHeader {
    MpvPictureType type;
    int temporalReference;
    uint32_t vbvDelay; // 90 kHz ticks, 0xFFFF at variable rate
    int forwardFCode[2], backwardFCode[2]; // horizontal, vertical; 15 where unused (MPEG-2)
    MpvCodingFlags flags;
};

// The 30-bit bit_rate value in units of 400 bit/s, rounded up (MPEG-1 at variable rate: 0x3FFFF).
uint32_t MpvBitRateValue(const MpvEncoderConfig& c);

void MpvWriteSequenceHeader(MpvBitWriter& bw, const MpvEncoderConfig& c);
void MpvWriteGroupHeader(MpvBitWriter& bw, const MpvEncoderConfig& c, uint32_t firstFrame, bool closed);
void MpvWritePictureHeader(MpvBitWriter& bw, const MpvEncoderConfig& c, const MpvPictureHeader& h);
