// Test stand-in for the WDM capture driver of Nogatech NT1003/NT1004 USB boxes: a capture filter class
// (ntcap.dll) whose devices the tests register in the video-input category. Its filter carries the chip's
// property set (NUVision.ax's way to the chip): transfers to the chip's registers and to the I2C bus of a
// simulated board (card/board.h).
#pragma once

#include <windows.h>

#ifdef NTCAP_BUILD
#define NTCAP_API extern "C" __declspec(dllexport)
#else
#define NTCAP_API extern "C" __declspec(dllimport)
#endif

// A video-input device of the friendly name under the instance key, and its removal.
NTCAP_API HRESULT NtSimRegister(const char* instance, const char* friendlyName);
NTCAP_API HRESULT NtSimUnregister(const char* instance);
// A fresh board from a Chips= text with the stations of QLCARD.INI; the chip registers all 0, the log empty,
// every transfer answered.
NTCAP_API HRESULT NtSimReset(const char* chips);
// Transfers to the chip's registers (asic) or on the bus fail from now on (refuse non-zero) or go through.
NTCAP_API void NtSimRefuse(int asic, int refuse);

// Every transfer, one line each, joined by '\n': "A W 06 01" / "A R 06 = 01" for the chip registers,
// "I W 90 0E 10" / "I R 91 = 3A" on the bus (address, then the bytes; "!" ends a transfer that failed). The
// length the whole log needs is returned (the text is cut to size - 1).
NTCAP_API int NtSimLog(char* out, int size);
NTCAP_API void NtSimClearLog();
// A chip register.
NTCAP_API int NtSimAsic(int reg);
// A register of the register chip at the address as last written; -1 when there is none.
NTCAP_API int NtSimReg(int address, int reg);
NTCAP_API void NtSimSetReg(int address, int reg, int value);
// The bytes written to the port at the address, oldest first, as hex pairs joined by blanks.
NTCAP_API int NtSimPortHistory(int address, char* out, int size);
// The tuner: divider << 16 | control byte << 8 | band byte, -1 for none.
NTCAP_API long NtSimTuner();
// A remote key pressed now (the receiver's raw code byte).
NTCAP_API void NtSimPressKey(int code);
