// Answers the fuzz program's profile calls (GetPrivateProfileString, GetPrivateProfileInt, GetPrivateProfileSection,
// GetPrivateProfileSectionNames, WritePrivateProfileString, WritePrivateProfileSection and the WIN.INI forms) from
// texts held in memory, by the platform's INI rules: sections and keys match without regard to case, blanks
// around names and values are dropped, one pair of quotes around a value is dropped, and every result is cut to
// its buffer with a terminator and the counts the platform returns. The bytes are taken as ANSI text.
#pragma once

#include <stddef.h>

#include <string>
#include <vector>

// Replaces the program's profile imports; the names of profile imports it has no answer for go to *missing.
bool IniOverlayInstall(std::vector<std::string>* missing);
// Forgets every served text and every write (before each case).
void IniOverlayReset();
