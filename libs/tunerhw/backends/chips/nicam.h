// The stereo sound decoder of the PAL and SECAM countries at I2C 0xB0 (NICAM and A2): found by its answer,
// then loaded with the sound system's 24-byte register block for the sound mode.
#pragma once

#include "backends/chips/chipbus.h"

enum { NICAM_ADDRESS = 0xB0 };

// Presence as a back-end keeps it: 0 unknown or absent (looked for at the next use), -1 while looking, 1 found.
// A decoder is found when register 0 or, that being 0, its identity register 0xFE reads non-zero; a read that
// fails finds nothing. When found, registers 0..23 get the block of the stored sound system for the mode.
void NicamDecoderSet(const CHIP_PORT& port, int& presence, int mode);
