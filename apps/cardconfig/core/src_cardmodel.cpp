/*
 * Reads models and the model list out of the description file. CardIni keeps only the path and
 * asks the profile reader anew for each value, so nothing read is remembered between calls. Value
 * tells a missing key from an empty one, and CardModelRead relies on this to choose between a
 * default and 0.
 */
#include "cardcore/cardformat.h"

#include <windows.h>

#include <string.h>

namespace
{

// What the profile reader returns for a key that is not there; no line of a text file holds it.
const char kMissing[] = "\x01\x02<missing>";
// Longer values are read in part: far beyond any limit a text or a number has.
enum { CARD_RAW_SIZE = 4096 };

} // namespace

// Pass a null raw to ask only whether the key is there.
bool CardIni::Value(const char* section, const char* key, std::string* raw) const
{
    char text[CARD_RAW_SIZE];
    GetPrivateProfileStringA(section, key, kMissing, text, sizeof(text), path_.c_str());
    if (strcmp(text, kMissing) == 0) {
        if (raw)
            raw->clear();
        return false;
    }
    if (raw)
        *raw = text;
    return true;
}

std::string CardIni::Text(const char* section, const char* key, size_t limit) const
{
    std::string raw;
    if (!Value(section, key, &raw))
        return std::string();
    return CardTextCut(CardParseText(raw.c_str()), limit);
}

int CardIni::Int(const char* section, const char* key, int def) const
{
    // Decimal, unlike the model numbers: "10" is ten here and sixteen in CardParseNumber.
    return (int)GetPrivateProfileIntA(section, key, def, path_.c_str());
}

bool CardIni::HasSection(const char* section) const
{
    char names[64];
    // A null key asks for the names of the section's keys. A list cut to fit the buffer still has
    // a length above 0, so 64 characters are enough for the answer.
    return GetPrivateProfileStringA(section, nullptr, "", names, sizeof(names), path_.c_str()) > 0;
}

CARD_MODEL CardModelRead(const CardIni& ini, const std::string& section)
{
    CARD_MODEL model;
    model.section = section;
    std::string raw;
    for (int i = 0; i < CARD_TEXT_COUNT; i++) {
        if (ini.Value(section.c_str(), CardTextName(i), &raw))
            model.text[i] = CardParseText(raw.c_str());
    }
    const CARD_NUMBER_FIELD* fields = CardNumberFields();
    for (int i = 0; i < CARD_NUMBERS; i++) {
        // An empty "VideoTuner=" is parsed and reads 0, while a missing VideoTuner takes its
        // default of 1.
        if (ini.Value(section.c_str(), fields[i].name, &raw))
            model.number[i] = CardParseNumber(raw.c_str(), &model.comment[i]);
        else
            model.number[i] = fields[i].missing;
    }
    return model;
}

std::vector<CARD_LIST_ENTRY> CardModelList(const CardIni& ini, CARD_LIST_WHICH which, size_t limit)
{
    std::vector<CARD_LIST_ENTRY> list;
    int missing = 0;
    for (int number = 1; number <= CARD_MODEL_KEYS; number++) {
        const std::string section = ini.Text(CARD_LIST_SECTION, CardListKey(number).c_str(), limit);
        if (section.empty()) {
            // With "02" the last key before a gap, "03" to "12" missing makes ten and ends the
            // list, so "13" is not reached; a "12" would still be found.
            if (++missing >= CARD_LIST_GAP)
                break;
            continue;
        }
        // Reset before the Product test, so that a model that is not offered still breaks a run of
        // missing keys.
        missing = 0;
        if (which == CARD_LIST_OFFERED && ini.Text(section.c_str(), CardTextName(CARD_PRODUCT)).empty())
            continue;
        list.push_back({number, section});
    }
    return list;
}
