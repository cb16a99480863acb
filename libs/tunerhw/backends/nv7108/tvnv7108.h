// The nVidia video-in back-end (driver type 7108): graphics boards with a video input (NV11, NV17, NV18, NV25,
// NV28) carrying a SAA7108 decoder, a tuner and, by board, a TDA8425 switch, an MSP3410 or TDA9850 stereo
// decoder, a NICAM decoder, a PCF8574 expander or a sound-and-remote port, all on the graphics chip's I2C bus.
// No capture filter is involved: every bus step goes through the board maker's NVGPIO.DLL, loaded at run time.
#pragma once

#include "cmd/tvbackend.h"

// The operations of driver type 7108, for the shared library's back-end table.
extern const TVWDM_BACKEND NVwdmBackend;
