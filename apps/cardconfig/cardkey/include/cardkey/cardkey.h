// The card configuration utility's record writer: the model the user picks in the card description file
// (cardconfig.INI) becomes the card record MVNWDMEXT under HKLM\<HKey>, which the TV hardware library reads
// at every driver load, together with the card-derived defaults of the TV programs' settings file. The
// simulated card's installation writes its card key with the same writer.
#pragma once

#include "cardcore/cardformat.h"

#include <string>

enum CARD_WRITE_RESULT {
    CARD_WRITTEN,
    CARD_NO_HKEY,       // the model names no card key: nothing is written
    CARD_HKEY_TOO_LONG, // the card key is longer than a text may be: nothing is written (cut, it would
                        // name another key)
    CARD_KEY_FAILED,    // a value of the card key could not be written (the others were)
};

// The card key of the model: Copyright, Company, Product and Function as REG_SZ when not empty; the derived
// audio processor as AudioProcessor and the 97 other numbers as REG_DWORD values of their names, each
// through the suite's registry helpers (which create the key when needed).
CARD_WRITE_RESULT CardKeyWriteModel(const CARD_MODEL& model);

// The whole card record of the model: its card key, and the TV programs' settings that follow from it
// (the default video device, the audio processor's chip code, the inputs, tuner, remote and FM switches)
// in the settings file settingsIni (a bare name is a file of the Windows folder). The settings are written
// once the card key is, even when one of its values failed.
CARD_WRITE_RESULT CardRecordWrite(const CARD_MODEL& model, const char* settingsIni);

// The settings file's code of an audio processor ([AV] Processor): the chips it knows by their codes, any
// other value as it is.
int CardProcessorCode(uint32_t audioProcessor);

// The card key of the model section in the description file at iniPath (CardKeyWriteModel); false when
// nothing was written.
bool CardKeyWrite(const std::string& iniPath, const char* model);

// The TV programs' settings file, where the card record's settings go.
extern const char CARD_SETTINGS_INI[]; // "MVNTVFM.INI"
