// INI and text helpers shared by every program of the suite. Stateless; errors only through results.
#pragma once

#include <windows.h>

// Writes the value as "%d" into a private INI file (a bare file name resolves in the Windows folder).
void IniWriteInt(const char* section, const char* key, int value, const char* file);
// Reads a decimal integer key; a missing or empty key gives the default.
int IniReadInt(const char* section, const char* key, int def, const char* file);

// The C-library style leading-decimal conversion used wherever the suite turns stored text into a number:
// leading white space, one optional sign, digits up to the first other character ("12abc" is 12, "abc" is 0).
// Values beyond the 32-bit range saturate instead of wrapping.
int StrToIntLead(const char* text);

// 1-based position of the first occurrence of c in text; 0 when absent or the text is empty.
int StrCharPos(char c, const char* text);
// First case-insensitive (ASCII letters only) occurrence of pattern in text, or null. An empty pattern
// matches at the end of the text.
const char* StrFindNoCase(const char* text, const char* pattern);

// Gives a capture or snapshot file name the wanted extension, changing the name (and a dotted extension
// text) in place. The name buffer must hold the kept part plus a dot and the extension, and at least
// 14 characters for the default names. Returns 1 when the name was changed, 0 when it had the extension.
int CapFileNameFix(char* name, char* extension);
