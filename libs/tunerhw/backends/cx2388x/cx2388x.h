// What the files of the Conexant CX2388x back-end share: the capture filter's property requests (I2C,
// registers, GPIO lanes) and the search for the driver's filters.
#pragma once

#include <windows.h>

#include <strmif.h>

#define CXWDM_CARD_KEY "Software\\Morvane\\CXTV"
#define CXWDM_ECHO_KEY "Software\\Morvane\\WDMTV"
// The driver's filters carry this in their friendly names.
#define CXWDM_DEVICE_TEXT "Conexant 2388"

// A skipped I2C operation (busy, or no property interface yet) answers this.
enum { CX_I2C_SKIPPED = 1 };

// The capture filter and its property interface of the loaded driver (null when none).
void CXwdmSetDevice(IBaseFilter* capture, IKsPropertySet* props);
IBaseFilter* CXwdmCapture();
void CXwdmForgetDevice();

// --- Property requests (status 0 = done) ---
// One byte read into *data; the driver's status, CX_I2C_SKIPPED when skipped (*data untouched).
DWORD CXwdmI2cRead(int address, BYTE* data);
DWORD CXwdmI2cWrite1(int address, int byte);
DWORD CXwdmI2cWrite2(int address, int first, int second);
// 32-bit registers: a read answers 0 when skipped.
DWORD CXwdmRegRead(DWORD address);
void CXwdmRegWrite(DWORD address, DWORD value);
// The output-enable mask: stored (also when the request fails) and sent; 0 done, -7 otherwise.
int CXwdmGpioEnable(DWORD mask);
DWORD CXwdmGpioEnableMask();
// Only stored (the card's mask at load, sent with the next source).
void CXwdmGpioEnableStore(DWORD mask);
// Lines first..last := value << shift (the value is not masked to the field); the other lines of the
// lanes touched are kept.
int CXwdmGpioWrite(int first, int last, DWORD value, int shift);
DWORD CXwdmGpioRead(int first, int last, int shift);

// The first device of the category whose friendly name (after the alias step) contains "Conexant 2388",
// bound to its filter; null when none. Names are compared with or without regard to case; listed names
// are logged ("[%d] %s") when asked.
IBaseFilter* CXwdmFindDevice(const GUID& category, bool caseSensitive, bool logNames);
