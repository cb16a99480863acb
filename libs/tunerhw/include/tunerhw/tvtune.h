// The channel routines behind TVP_CHANNEL, TVP_FINE_TUNE and the FM command on micro-tuner boards, and the
// values they keep for fine tuning and the tuner status.
#pragma once

#include <stdint.h>

extern uint16_t wdmDivider;  // divider of the last channel tuned by the PLL path
extern uint16_t wdmBandWord; // its band word
extern int wdmMicroLock;     // 2 when the last micro-tuner channel set found lock, else 0

// The set-channel core of TVP_CHANNEL (every driver type but the generic one): 0 tuned, -4 no carrier,
// -5 not a tuner source, -7 re-entered or another process is tuning.
int TunerChannelSet(int channel);
// TVP_FINE_TUNE once the handler has checked the source: 0..255, 128 = the channel's own divider, steps of
// 62.5 kHz. The tuner status byte, or -4.
int TunerFineTune(int value);
// The micro-tuner routine: tunes the module to the frequency (MHz); channel 0 is FM radio. The lock result
// (0 = not locked).
int MicroTune(int channel, double mhz);
