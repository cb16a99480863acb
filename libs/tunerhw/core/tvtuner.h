// PLL tuner data: the band record of each TV format group and tuner brand, the channel frequency tables of
// each format and band, and the rule that turns a channel into the tuner's divider and band word.
#pragma once

#include <stddef.h>
#include <stdint.h>

// Band record of a PLL tuner. A band word carries the control byte in its high 8 bits and the band byte in
// its low 8 bits.
struct TVIF {
    double ifMHz;            // picture intermediate frequency, added to the channel frequency
    double lowestMHz;        // FreeScan searches from here
    double splitLowMidMHz;   // below this: the low-band word
    double splitMidHighMHz;  // below this (and not below the first split): the mid-band word
    double highestMHz;       // FreeScan ends above this
    uint16_t bandWord[3];    // low, mid, high
    uint16_t altBandWord[3]; // format 16 from channel DualBand2CH on; 0 = none
    uint16_t reserved[2];
};
static_assert(sizeof(TVIF) == 56, "TVIF layout");

enum {
    TV_AIR_CHANNELS = 69,    // air band: channels 1..69
    TV_CABLE_CHANNELS = 125, // cable band: channels 1..125
    TV_FORMAT_USER = 144,    // the user channel table of MVNTVDIV.INI
};

// The band record for a format and a tuner brand ([TV] Brand); never fails.
const TVIF* TunerGetTVIF(int format, int brand);

// The channel table (MHz by channel number, index 0 unused, 0 = no such channel) of a format and band, and
// its channel count (69 air, 125 cable). The user table when the format is 144 or the user table is on.
const double* TunerGetChTable(int format, int cable, int* count);

// Divider of a frequency: the oscillator (channel plus IF) in steps of 62.5 kHz, fraction dropped. 0 when
// the result does not fit the tuner's 16-bit divider or the frequency is not a positive number.
uint16_t TunerDividerFor(double freqMHz, double ifMHz);
// Band word of a frequency by the record's two splits; alternate = the record's alternate words.
uint16_t TunerBandWordFor(const TVIF* rec, double freqMHz, int alternate);

// Divider and band word of a channel. 1 computed; 0 (both outputs 0) when the channel is outside the band
// or has no table entry. MVNTVDIV.INI [AirFormat]/[CableFormat] may override the format for the record
// choice. Sets wdmChannelFreq; with [TV] Debug on, traces to MVNTNDBG.INI [TunerDiv].
int TunerDiv(int format, int brand, int channel, int cable, uint16_t* divider, uint16_t* bandWord);
// TunerDiv with the current tvFormat and [TV] Brand; the divider, or 0 on failure.
uint16_t TunerDivChannel(int channel, int cable);

// The per-channel line of MVNTVFM.INI [AirFreq]/[CableFreq]: "%6.2f ; %04X %04X" (frequency in MHz,
// divider, band word), the number at its start being what the channel setting reads back.
void TunerFreqLineFormat(char* line, size_t size, double freqMHz, uint16_t divider, uint16_t bandWord);

// Run at the end of every settings load: dumps the format's tables to .\MVTVFREQ.INI and rewrites the
// per-channel lines of MVNTVFM.INI [AirFreq]/[CableFreq] unless FreeScan results are kept there.
void TunerSysInit();
// Fills the user channel tables from MVNTVDIV.INI [AirFreq]/[CableFreq] when the user table is on and
// MVNTVFM.INI [Pixel] Video System is set.
void TunerUserTableLoad();
// Empties the user channel tables (their state at library load).
void TunerUserTableClear();
