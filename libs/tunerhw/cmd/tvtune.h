// Channel setting, fine tuning and the FreeScan station search: the routines behind TVP_CHANNEL,
// TVP_FINE_TUNE and the FM command of micro-tuner boards, and the values they keep for fine tuning and the
// tuner status. The rules they apply to the tuner's answers are in tvtunerules.h.
//
// Three paths: PLL tuners get the channel's divider and band word from the tables, then a look at the status
// bytes around the divider and, when that says nothing, an automatic fine-tuning (AFC) search; with FreeScan
// the station frequencies of a band are searched once, kept per channel in MVNTVFM.INI [AirFreq]/[CableFreq]
// and tuned from there; micro tuners (wdmMicroTuner) are programmed register by register.
#pragma once

#include <stdint.h>

extern uint16_t wdmDivider;  // divider of the last channel tuned by the PLL path or from the FreeScan list
extern uint16_t wdmBandWord; // its band word
extern int wdmMicroLock;     // 2 when the last micro-tuner channel set or search found lock, else 0

// How a build of the library tunes. tvmain mutes the sound itself around a channel change and looks at the
// tuner module only while it scans; its pauses are busy waits.
struct TVWDM_TUNE_BUILD {
    int muteAroundTuning;  // the PLL path switches the sound off while the tuner changes, and on again
    int statusAfterTuning; // the PLL path reads the tuner status once after the change
    int identifyAlways;    // the PLL path identifies the module at every channel set, not only while scanning
    int busyPauses;        // the 30 ms pauses of the PLL path and FreeScan spin instead of sleeping
};
// Each build of the library defines its own.
extern const TVWDM_TUNE_BUILD tvwdmTuneBuild;

// The set-channel core of TVP_CHANNEL (every driver type but the generic one): FreeScan when
// MVNTVFM.INI [TV] EnableFreeScan is 1, else the PLL path; the decoder set-up is refreshed afterwards.
// 0 tuned, -4 no carrier, -5 not a tuner source, -7 re-entered or another process is tuning.
int TunerChannelSet(int channel);
// The PLL path (the micro-tuner path on micro-tuner boards): 0, -4, -5 not a tuner source, -7 another
// process is tuning.
int TunerPllTune(int channel);
// FreeScan: with [TV] FreeScan 0 tunes the channel's stored frequency; otherwise searches the band upwards
// from the previous channel's station for the next one and stores it (or marks the rest of the band empty).
// A tuner that misses 15 readings in a row ends the search with nothing written. 0 or -4.
int TunerFreeScan(int channel);
// TVP_FINE_TUNE once the handler has checked the source and re-entry: 0..255, 128 = the channel itself,
// steps of 62.5 kHz. The tuner status byte (the micro tuner's lock result), -3 for a value outside 0..255,
// -4 when no channel is tuned to fine-tune.
int TunerFineTune(int value);

// The micro-tuner channel set: 0 found (always outside a scan), -4 no table entry or no lock found while
// [TV] Scanning, -7 another process is tuning.
int MicroChannelSet(int channel);
// Tunes the micro tuner to mhz; channel 0 is FM radio. The lock result (0 = not locked). The nVidia board's
// module is programmed twice in a row, the first result being dropped.
int MicroTune(int channel, double mhz);
// One-byte register access to the micro tuner at wdmTunerI2C, through the back-ends whose boards carry one
// (Conexant, nVidia, SAA7134). Other driver types write nothing (-2) and read 0xFF.
int MicroRegWrite(int reg, int value);
int MicroRegRead(int reg);

// The re-entry flag of the set-channel core, the Fast switch forced by the tuner brand and the kept
// divider, band word and lock byte, as at library load (tests).
void TunerTuneReset();
