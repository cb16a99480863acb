// Registry helpers: how the programs of the suite share the card description, the TV format, the encoder
// file paths and system settings. Each call opens and closes its key; no handle outlives the call.
#pragma once

#include <windows.h>

// A DWORD value: REG_DWORD and REG_BINARY give their first four bytes, REG_SZ its text as a leading decimal
// (as IniReadInt converts it). A missing key or value, a value of more than 32 bytes or any other type is 0.
DWORD RegReadDword(HKEY root, const char* subkey, const char* name);
// As RegReadDword, but where that would fail for want of a usable value, the default is written as a
// REG_DWORD (creating the key when needed) and returned.
DWORD RegReadDwordDefault(HKEY root, const char* subkey, const char* name, DWORD def);
// RegReadDword under HKLM; the result is also stored through out (when given).
DWORD RegReadDwordLM(const char* subkey, const char* name, DWORD* out);

// Sets a REG_DWORD value, opening the key or creating it (non-volatile) when missing. Returns the system
// result; when the key can be neither opened nor created nothing is written.
LONG RegWriteDword(HKEY root, const char* subkey, const char* name, DWORD value);
// Sets a REG_SZ value holding the text and its terminating zero; the key is opened or created as above.
LONG RegWriteString(HKEY root, const char* subkey, const char* name, const char* text);

// Reads a value into buffer (size bytes at most). Returns buffer when the value was read, null when the key
// or value is missing or the value does not fit with its terminating zero; the buffer then holds an empty
// text. The text is always zero-terminated within size bytes.
char* RegReadString(HKEY root, const char* subkey, const char* name, char* buffer, int size);

// Deletes the key with all its subkeys (the NT family's RegDeleteKey removes only a key without subkeys, and
// device keys hold instance subkeys). ERROR_FILE_NOT_FOUND when the key does not exist; when a subkey cannot
// be deleted, its error, and the key stays.
LONG RegDeleteKeyTree(HKEY root, const char* subkey);
