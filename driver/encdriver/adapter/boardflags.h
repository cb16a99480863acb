// What the board carries, process-wide: the adapter sets the flags from its EEPROM and the device key while it
// is constructed, before any chip is initialised; the chip set-up and the hardware services read them.
#pragma once

extern bool m_gbVideoDecoderSAA7114; // the video decoder is an SAA7114 (false: an SAA7118)
extern bool m_gbVideoEncoderBT860;
extern bool m_gbTVTunerFM1236;       // the NTSC tuner module (false: the PAL one)
extern bool m_gbCrystal7114_48k;     // the decoder's audio clock crystal gives 48 kHz
extern bool m_gbPT2313;              // a PT2313 audio processor is fitted
extern bool m_gbTDA9874;             // a TDA9874 sound decoder answered its probe
