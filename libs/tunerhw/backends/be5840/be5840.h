// What the files of the encoder card's back-end share: its state, the capture driver's objects it holds, and
// small helpers.
#pragma once

#include "backends/be5840/tvbe5840.h"
#include "core/tvstate.h"

#include <windows.h>

#include <strmif.h>

// The back-end's state (one per process); the shadows outlive driver loads.
extern QLWDM_STATE qlwdm;

// The capture filter "Quarlon 5840 PCI Capture" and its IKsPropertySet, held from the driver load to the
// free; null when none.
struct QLWDM_DEVICE {
    IBaseFilter* capture;
    IKsPropertySet* props;
};
extern QLWDM_DEVICE qlwdmDevice;


// The driver's registry keys (HKLM) that take the video source and standard, in the order they are written:
// the driver reads the first, the other programs of the suite the others.
extern const char* const kQlwdmDriverKeys[3];
// The card key of this back-end.
#define QLWDM_CARD_KEY "Software\\Morvane\\QLTV"
// The driver's own key, where it publishes the decoder's audio crystal.
#define QLWDM_QUARLON_KEY "Software\\Quar Lon"

// Fixed addresses on the card's bus.
enum {
    QLWDM_DECODER_FIXED = 0x42, // the decoder's audio clock, whatever Saa711I2C says
    QLWDM_TDA8425 = 0x82,
    QLWDM_TDA9850_A = 0xB4,
    QLWDM_TDA9850_B = 0xB6,
    QLWDM_STEREO_DECODER = 0xB0,
    QLWDM_VIDEO_ENCODER = 0x8A,
};
