// Test stand-in for the Conexant CX2388x WDM capture driver's filters (cx880cap.dll): a capture filter
// that answers the driver's private property set CX880_PROPSET in its exact layouts on a simulated board
// (card/board.h) - I2C transfers, the GPIO output-enable request, reads and writes of the three GPIO byte
// lanes - and has IAMVideoProcAmp; a crossbar, a TV tuner and a TV audio filter that log every call. The
// tests register devices of each kind under names they choose. Malformed requests (wrong sizes, a header
// not left zero, instance data other than the payload, unknown commands) are refused and counted.
#pragma once

#include <windows.h>

#ifdef CX880CAP_BUILD
#define CX880CAP_API extern "C" __declspec(dllexport)
#else
#define CX880CAP_API extern "C" __declspec(dllimport)
#endif

// CX880SIM_BARE_CAPTURE is a capture filter without the property set (a driver of another maker).
enum { CX880SIM_CAPTURE, CX880SIM_CROSSBAR, CX880SIM_TUNER, CX880SIM_TVAUDIO, CX880SIM_BARE_CAPTURE };

// A device of a kind (CX880SIM_*) of the friendly name under the instance key in that kind's category, and
// its removal.
CX880CAP_API HRESULT Cx880SimRegister(int kind, const char* instance, const char* friendlyName);
CX880CAP_API HRESULT Cx880SimUnregister(int kind, const char* instance);
// A fresh board from the INI file's [Board] (card/board.h) and [Gpio] (Inputs= and the remote lines of
// remotelines.h) sections, with the stations of QLCARD.INI; lanes, log and counters cleared.
CX880CAP_API HRESULT Cx880SimReset(const char* iniPath);

// Every request and filter call, one line each, joined by '\n': "i2c <command> <address> <data0> <data1> =
// <status>", "reg <command> <address> <value>", "gpio <command> <value>", "crossbar Route(o,i)",
// "tuner put_Mode(m)", "tuner put_InputType(i,t)", "tuner put_Channel(c,v,a)", "tvaudio put_TVAudioMode(m)"
// (hex for the property fields). Returns the length the whole log needs.
CX880CAP_API int Cx880SimLog(char* out, int size);
CX880CAP_API void Cx880SimClearLog();
// Malformed requests refused so far.
CX880CAP_API long Cx880SimRefused();
// The value last written to a GPIO lane register (lane 0..2), -1 before any; the output-enable mask.
CX880CAP_API long Cx880SimLane(int lane);
CX880CAP_API long Cx880SimGpioEnable();
// A board chip's register (a port chip's byte), -1 for none; the tuner's divider << 16 | control byte << 8 |
// band byte, -1 for none.
CX880CAP_API long Cx880SimChip(int address, int reg);
CX880CAP_API long Cx880SimTuner();
CX880CAP_API void Cx880SimPressKey(int code);
CX880CAP_API void Cx880SimSetInputs(DWORD levels);
