// What the channel routines share: the settings they read at each use, the band of the stored source, the
// channel lines of MVNTVFM.INI, their pauses and their traces.
#pragma once

#include <stddef.h>

// MVNTV.INI [VFW] Source is the antenna: the air band (channels 1..69); else the cable band (1..125).
int TuneCableBand();
int TuneBandCount(int cable);
// "AirFreq" or "CableFreq".
const char* TuneBandSection(int cable);
// "%03d".
void TuneChannelKey(int channel, char* key, size_t size);

// Settings of MVNTVFM.INI [TV] that the TV application changes around its scan, read at each use.
// EnableFreeScan keeps the value held when the key is missing; FreeScan is on only for the value 1.
int TuneFreeScanEnabled();
int TuneFreeScanSearch(); // [TV] FreeScan: the search runs instead of tuning the stored frequency
int TuneScanning();       // [TV] Scanning

// The channel's line in MVNTVFM.INI [AirFreq]/[CableFreq] (up to 31 characters) and the number at its start.
double TuneReadChannelLine(int cable, int channel, char* text, size_t size);
double TuneReadChannelMHz(int cable, int channel);
void TuneWriteChannelLine(int cable, int channel, const char* value);

// The 30 ms a tuner needs after a divider write before its status means anything; no message dispatching.
void TunePause();

// With [TV] Debug: one line in the library log, and a key of a section of MVNTNDBG.INI.
void TuneTrace(const char* format, ...) __attribute__((format(gnu_printf, 1, 2)));
void TuneTraceKey(const char* section, const char* key, const char* format, ...)
    __attribute__((format(gnu_printf, 3, 4)));
