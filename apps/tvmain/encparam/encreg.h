// Registry writes of the encoder module: open or create the key (non-volatile, all access) and set the
// value; a failure leaves the old value and is not reported, as for the suite's other settings writers.
#pragma once

#include <windows.h>

LONG EncRegWriteString(HKEY root, const char* subkey, const char* name, const char* text);
LONG EncRegWriteDword(HKEY root, const char* subkey, const char* name, DWORD value);
// The same string value under Software\KESTRAL, Software\Quarlon and Software\Quar Lon of HKLM.
void EncRegWriteStringAll(const char* name, const char* text);
