// What the tests read of a card key: its values in the card record's order. The utility's own writer
// (CardKeyWrite) writes the keys.
#pragma once

#include "cardkey/cardkey.h"

#include <windows.h>

#include <map>
#include <string>

namespace tunerhw_test
{

// The card description record's stored values of a card key as "name=value" lines in the order the library
// writes them (texts as they are, numbers in decimal, "<missing>" or "<type N>" when not a plain value).
std::string CardKeyDump(const char* key);

// A card key's values by name, numbers in decimal (or 0x hexadecimal).
using Card = std::map<std::string, std::string>;
// Writes the card key through the utility's writer from a card file of one model: the writer reads numbers
// as hexadecimal, so decimal ones are put in that form. Values the writer does not carry (AudioMTS) are set
// in the key afterwards. False when the writer failed.
bool WriteCardKey(const std::string& cardFile, const char* model, const char* key, const Card& values);

} // namespace tunerhw_test
