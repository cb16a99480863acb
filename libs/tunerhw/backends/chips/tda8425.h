// The TDA8425 sound switch at I2C 0x82 (boards whose AgpioStart is 33829): input, mute and volume. Register 8
// holds the input (bit 0), the mode bits and the mute (bit 5); registers 0 and 1 the two channels' volume.
#pragma once

#include "backends/chips/chipbus.h"

enum { TDA8425_ADDRESS = 0x82, TDA8425_LEVEL = 240 };

// The switch-register shadow and the volume level a back-end keeps for the chip.
struct TDA8425_STATE {
    int shadow; // register 8 as last written (0xC6 at library load)
    int level;  // volume level (TDA8425_LEVEL)
};

// Input 0 or another input, sound on, then the kept volume.
void TDA8425SetInputSwitch(const CHIP_PORT& port, TDA8425_STATE& state, int input);
// Mute on (non-zero) or off.
void TDA8425SetMute(const CHIP_PORT& port, TDA8425_STATE& state, int on);
// Volume 0..255 in the chip's sixteenths; unmutes first.
void TDA8425SetVolume(const CHIP_PORT& port, TDA8425_STATE& state, int level);
