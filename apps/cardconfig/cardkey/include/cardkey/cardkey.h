// The card configuration utility's card key writer: the model the user picks in the card description file
// (cardconfig.INI) becomes the card record that the TV hardware library reads at every driver load.
#pragma once

#include <string>

// Writes the card key of the model section in a card description file: HKLM\<HKey>; Copyright, Company,
// Product and Function as REG_SZ when the section has them; every number of the record as a REG_DWORD, from
// hexadecimal text, 0 when absent (VideoComposite, VideoSVideo and VideoTuner 1), AudioProcessor from
// AgpioStart when it is 0 and AgpioStart is above 4095; no default value and no AudioMTS, MTSioSAP2 or
// TVfreq. False when the section names no key or the key cannot be created.
bool CardKeyWrite(const std::string& iniPath, const char* model);
