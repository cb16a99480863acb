// Test stand-in for the capture driver of SunPlus SPCA505A USB boxes (spcap.dll): a capture filter class
// whose devices the tests register in the video-input category. The filter hands out the bridge's control
// interface (libs/tunerhw/backends/spca505/spctl.h) and decodes its command words onto a simulated board
// (card/board.h): I2C address, byte pairs, the start of a one-byte read with its busy bit, the data byte and
// the sound input. Words of any other form, and any id but 4, are refused and counted.
#pragma once

#include <windows.h>

#ifdef SPCAP_BUILD
#define SPCAP_API extern "C" __declspec(dllexport)
#else
#define SPCAP_API extern "C" __declspec(dllimport)
#endif

// A video-input device of the friendly name under the instance key, and its removal.
SPCAP_API HRESULT SpSimRegister(const char* instance, const char* friendlyName);
SPCAP_API HRESULT SpSimUnregister(const char* instance);
// A fresh board from a Chips= text with the stations of QLCARD.INI; the log empty, no busy queries.
SPCAP_API HRESULT SpSimReset(const char* chips);
// How many status queries after each read start still answer busy; the data byte of a read takes over only
// when the status has answered ready.
SPCAP_API void SpSimBusyQueries(int count);

// Every word, one line each, joined by '\n': "S 00070400" for a Set, "G 0001" for a Get's answer. The length
// the whole log needs is returned (the text is cut to size - 1).
SPCAP_API int SpSimLog(char* out, int size);
SPCAP_API void SpSimClearLog();
// Words and calls refused so far.
SPCAP_API long SpSimRefused();
// The sound input of the last audio word, -1 before any.
SPCAP_API int SpSimAudioInput();
// A board chip's register (a port chip's byte), -1 for none; the tuner's divider << 16 | control byte << 8 |
// band byte, -1 for none.
SPCAP_API long SpSimChip(int address, int reg);
SPCAP_API long SpSimTuner();
// A remote key pressed now (the receiver's raw code byte).
SPCAP_API void SpSimPressKey(int code);
