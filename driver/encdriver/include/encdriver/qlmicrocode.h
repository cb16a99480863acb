// The encoder chip's microcode images as its boot loader takes them on port 28: a header that names the image
// and the words the chip answers with once the image runs, the code, and a CRC over everything before it. The
// chip's boot loader refuses an image whose stage, length or CRC is wrong and then stays silent, so the driver's
// loader sees no boot word and tries again after a new reset. The driver carries the images; the chip (on the
// simulated card) checks them by this layout.
#pragma once

#include <stddef.h>

enum QlImageWord {
    QL_IMAGE_STAGE = 0,     // kQlImage* of the image
    QL_IMAGE_LENGTH = 1,    // words in the image, CRC included
    QL_IMAGE_BOOT = 2,      // answered on port 6 once the image runs
    QL_IMAGE_BOOT_NEXT = 3, // initialisation images: answered once the parameter block is taken; 0 otherwise
    QL_IMAGE_REVISION = 4,  // answered after the run-time image's boot word
    QL_IMAGE_HEADER_WORDS = 5,
};

// Stage words: which half of the chip runs the image (encoder 0xE, decoder 0xD) and whether it initialises the
// chip (1) or runs it (2).
const unsigned short kQlImageEncInit = 0x51E1;
const unsigned short kQlImageEncRun = 0x51E2;
const unsigned short kQlImageDecInit = 0x51D1;
const unsigned short kQlImageDecRun = 0x51D2;

// The three boot words: the initialisation microcode runs, the parameter block is taken, the run-time
// microcode runs.
const unsigned short kQlBootInit = 0x5A01;
const unsigned short kQlBootParam = 0x5A02;
const unsigned short kQlBootRun = 0x5A03;

// CRC-16 (polynomial 0x1021, start 0xFFFF) over the words, each high byte first.
constexpr unsigned short QlImageCrc(const unsigned short* words, size_t count)
{
    unsigned crc = 0xFFFF;
    for (size_t i = 0; i < count; ++i) {
        for (int half = 1; half >= 0; --half) {
            crc ^= ((unsigned)(words[i] >> (8 * half)) & 0xFF) << 8;
            for (int bit = 0; bit < 8; ++bit)
                crc = (crc & 0x8000) ? ((crc << 1) ^ 0x1021) & 0xFFFF : (crc << 1) & 0xFFFF;
        }
    }
    return (unsigned short)crc;
}
