// Test stand-in for the capture driver of Winbond W9967 USB boxes (wbcap.dll): a capture filter class whose
// devices the tests register in the video-input category. The bridge's control interface
// (libs/tunerhw/backends/w9967/wbctl.h) is handed out by the capture pin and, since Wine's capture graph
// builder asks the filter itself, by the filter too. Behind its 16-bit registers sits a simulated board
// (card/board.h) on two I2C masters: the fast-I2C engine, whose packages in registers 6-9 are decoded back
// into bytes, and the bit-banged lines of register 1 (clock bit 0, data bit 1, the data line read back in
// bit 3), decoded edge by edge into start, bytes, acknowledges and stop. Malformed packages, packages outside
// fast-I2C mode, ids other than 8 and reads not prepared are refused and counted.
#pragma once

#include <windows.h>

#ifdef WBCAP_BUILD
#define WBCAP_API extern "C" __declspec(dllexport)
#else
#define WBCAP_API extern "C" __declspec(dllimport)
#endif

// A video-input device of the friendly name under the instance key, and its removal.
WBCAP_API HRESULT WbSimRegister(const char* instance, const char* friendlyName);
WBCAP_API HRESULT WbSimUnregister(const char* instance);
// A fresh board from a Chips= text with the stations of QLCARD.INI; registers 0 but register 1 (0x0013, the
// lines idle high), the log empty.
WBCAP_API HRESULT WbSimReset(const char* chips);

// One line each, joined by '\n': "P 8208 0820 2082 001D" for a package the engine ran (its four words) and
// "P ... refused" for one it refused; on the bit-banged lines "b start 4A ack" (or "nack"), "b write 0A ack",
// "b read 80", "b stop". The length the whole log needs is returned (the text is cut to size - 1).
WBCAP_API int WbSimLog(char* out, int size);
WBCAP_API void WbSimClearLog();
WBCAP_API long WbSimRefused();
// A register as last written (register 1 with the data line in bit 3 as it reads now); writes of register 1.
WBCAP_API long WbSimReg(int reg);
WBCAP_API long WbSimLineWrites();
// A board chip's register (a port chip's byte), -1 for none; the tuner's divider << 16 | control byte << 8 |
// band byte, -1 for none.
WBCAP_API long WbSimChip(int address, int reg);
WBCAP_API long WbSimTuner();
// A remote key pressed now (the receiver's raw code byte).
WBCAP_API void WbSimPressKey(int code);
