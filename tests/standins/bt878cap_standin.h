// Test stand-in for the WDM capture driver of Bt878 boards that takes the TV hardware library's registry
// commands: a capture filter class (bt878cap.dll) whose devices the tests register in the video-input
// category. Its IAMVideoProcAmp treats a Brightness of 4987 as the ring: it reads TVcmd and TVparam under
// HKLM SOFTWARE\Morvane\WDMTV, carries the command out on a simulated board (card/board.h) and writes
// TVstatus before the call returns. Other values are ordinary picture controls (0..255).
#pragma once

#include <windows.h>

#ifdef BT878CAP_BUILD
#define BT878CAP_API extern "C" __declspec(dllexport)
#else
#define BT878CAP_API extern "C" __declspec(dllimport)
#endif

// A video-input device of the friendly name under the instance key, and its removal.
BT878CAP_API HRESULT Bt878SimRegister(const char* instance, const char* friendlyName);
BT878CAP_API HRESULT Bt878SimUnregister(const char* instance);
// A fresh board from a Chips= text (card/board.h) with the stations of QLCARD.INI, the driver's state
// back at power-on, the GPIO input lines at the levels, and filters bound from now on with (1) or
// without (0) IAMVideoProcAmp.
BT878CAP_API HRESULT Bt878SimReset(const char* chips, DWORD gpioInputs, int procAmp);

// What the driver did: one line per command, "cmd param = status" (hex), joined by '\n'; the length the
// whole log needs is returned (the text is cut to size - 1).
BT878CAP_API int Bt878SimLog(char* out, int size);
BT878CAP_API void Bt878SimClearLog();
// The driver's state by name: "source", "audio", "mode", "gpoe", "gpio", "carrier", "brightness" (the
// last ordinary value); -1 for an unknown name.
BT878CAP_API long Bt878SimState(const char* name);
// The tuner: divider << 16 | control byte << 8 | band byte, -1 for none.
BT878CAP_API long Bt878SimTuner();
// A remote key pressed now (the receiver's code).
BT878CAP_API void Bt878SimPressKey(int code);
