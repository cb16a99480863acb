// Registry access of the library: the value semantics of the suite's registry helpers, kept private here
// until the helper library carries them.
#pragma once

#include <windows.h>

// Opens or creates the key and sets a REG_DWORD value; nothing is written when the key cannot be had.
void TvRegWriteDword(HKEY root, const char* subkey, const char* name, DWORD value);
// Opens or creates the key and sets a REG_SZ value (text and its terminating zero).
LONG TvRegWriteString(HKEY root, const char* subkey, const char* name, const char* text);
// A REG_DWORD or REG_BINARY value's first four bytes, a REG_SZ value as a signed decimal; 0 otherwise.
DWORD TvRegReadDword(HKEY root, const char* subkey, const char* name);
