// The channel scan and the channel-information file .\MVTVINFO.INI: per channel its frequency, the logical
// map entry at its position, its logical position and its name, saved before a scan and matched by
// frequency afterwards, so that names, listed flags, fine tunes and the logical numbering stay with their
// stations.
#pragma once

#include <windows.h>

#include <stdint.h>

struct TVCHINFO;

// After a tuner source is selected and at start-up: asks once per band whether to scan now. 0 without
// video, else 1.
int TVscanAsk();
// The Channel Scan command: tunes every channel of the current band once; the listed flags follow.
void TVchannelScan();
// Both bands to .\MVTVINFO.INI (written anew), and matched back from it.
void TVinfoSave();
void TVinfoRemap();

// One band (air: "AirFreq", 69; cable: "CableFreq", 125) of records and logical map. The frequencies come
// from the library's station list in MVNTVFM.INI with free scan on, else from its table dump
// .\MVTVFREQ.INI.
void TVinfoSaveBand(const char* section, int count, TVCHINFO* records, uint32_t* map);
// scanned: the band has just been scanned, so its listed flags are the scan's results for the channels as
// they are now; a channel whose station is matched keeps its own flag. Otherwise the flags belong to the
// channels as the information file numbers them, and a station takes the flag of its old channel.
void TVinfoRemapBand(const char* section, int count, TVCHINFO* records, uint32_t* map, bool scanned = false);

// The band routines over named files: the frequency source and the information file.
void TVinfoSaveBandFiles(const char* section, int count, const TVCHINFO* records, const uint32_t* map,
                         const char* freqFile, const char* infoFile);
void TVinfoRemapBandFiles(const char* section, int count, TVCHINFO* records, uint32_t* map, const char* freqFile,
                          const char* infoFile, bool scanned = false);
