// What the TV hardware library needs of the card configuration utility, for the tests: the card key as the
// utility writes it for a model of its card description file, and a stand-in program in its place.
#pragma once

#include <windows.h>

#include <string>

namespace tunerhw_test
{

// Writes the card key of the model section in a card description file (cardconfig.INI format) the way the
// utility does: HKLM\<HKey>; Copyright, Company, Product and Function as REG_SZ when the section has them;
// every number of the record as a REG_DWORD, from hexadecimal text, 0 when absent (VideoComposite,
// VideoSVideo and VideoTuner 1), AudioProcessor from AgpioStart when it is 0 and AgpioStart is above 4095;
// no default value and no AudioMTS, MTSioSAP2 or TVfreq. False when the section names no key.
bool CardKeyWrite(const std::string& iniPath, const char* model);

// The card description record's stored values of a card key as "name=value" lines in the order the library
// writes them (texts as they are, numbers in decimal, "<missing>" or "<type N>" when not a plain value).
std::string CardKeyDump(const char* key);

} // namespace tunerhw_test
