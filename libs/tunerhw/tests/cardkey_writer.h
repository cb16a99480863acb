// What the tests read of a card key: its values in the card record's order. The utility's own writer
// (CardKeyWrite) writes the keys.
#pragma once

#include "cardkey/cardkey.h"

#include <windows.h>

#include <string>

namespace tunerhw_test
{

// The card description record's stored values of a card key as "name=value" lines in the order the library
// writes them (texts as they are, numbers in decimal, "<missing>" or "<type N>" when not a plain value).
std::string CardKeyDump(const char* key);

} // namespace tunerhw_test
