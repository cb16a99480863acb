/*
 * Turns models into lines of text for three readers: the dialog's listing, the rewritten
 * description file and the installer's registry script. Each works from a CARD_MODEL read through
 * CardIni and takes its numbers from CardStoredNumber, so all three show the derived audio
 * processor and not the raw one. The listing and the rewritten sections share ForEachNumber for
 * their order and empty lines. The functions write no file themselves; they return lines that
 * CardJoinLines can put together.
 */
#include "cardcore/cardrenew.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <map>
#include <set>

const char CARD_HKEY_PREFIX[] = "Software\\Morvane\\";

namespace
{

const char kStars[] = ";****************************************************************************";
static_assert(sizeof(kStars) == 1 + 76 + 1, "a semicolon and 76 stars");

const char* const kFileHeader[] = {
    kStars,
    ";* Module      : cardconfig.INI",
    ";* Description : TV Capture card hardware description file",
    ";* Copyright   : Quarlon",
    ";* Version     : 5.00.3128.3",
    kStars,
    "",
    kStars,
    ";* Support TV card",
    kStars,
};

// The comment the rewritten file gives an audio processor that the model took from AgpioStart.
const char kDerivedComment[] = "Audio Processor";

// The registry script names the card key's parents first, each with an unset default value, so that the
// installer creates them; the card key itself is script key 9.
const char* const kScriptParents[] = {"HKEY_LOCAL_MACHINE\\Software", "HKEY_LOCAL_MACHINE\\Software\\Morvane"};
// The two parents take script keys 7 and 8, so the card key's 9 follows directly. Another parent
// would need kScriptCardKey raised too, or both would use the same number.
const int kScriptFirstKey = 7;
const int kScriptCardKey = 9;
const char kScriptCardKeyText[] = "TV Information";
enum { SCRIPT_TYPE_TEXT = 0, SCRIPT_TYPE_NUMBER = 3 };

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...)
{
    // A longer line is cut to 511 characters. The texts passed in are limited to 127 characters or
    // fewer, which leaves ample room for the names around them.
    char line[512];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    return line;
}

// Calls line(i) for every number, and gap() between the groups.
template <typename Line, typename Gap> void ForEachNumber(Line line, Gap gap)
{
    const CARD_NUMBER_FIELD* fields = CardNumberFields();
    for (int i = 0; i < CARD_NUMBERS; i++) {
        // Compares neighbours, so the gap comes just before RemoteCode and before RemoteKey00,
        // with none at the start or the end.
        if (i > 0 && fields[i].group != fields[i - 1].group)
            gap();
        line(i, fields[i]);
    }
}

// Empty texts are written too, so that each section lists the full set of keys for someone editing
// the file by hand.
void RenewSection(const CARD_MODEL& model, std::vector<std::string>* out)
{
    out->push_back("[" + model.section + "]");
    for (int t = 0; t < CARD_TEXT_COUNT; t++)
        out->push_back(Format("%-16s= %s", CardTextName(t),
                              CardModelText(model, (CARD_TEXT)t, CARD_TEXT_CHARS_RENEW).c_str()));
    out->push_back("");
    ForEachNumber(
        [&](int i, const CARD_NUMBER_FIELD& f) {
            // A stated 0 and a missing key look alike here, and both get the fixed comment in
            // place of the model's own. With AgpioStart 0x2254 the line reads 0x00002254, so the
            // next reading of the rewritten file finds that value stated and no longer derives it.
            const bool derived = i == CARD_AUDIO_PROCESSOR && model.number[i] == 0;
            out->push_back(Format("%-16s= 0x%08lX ; %s", f.name, (unsigned long)CardStoredNumber(model, i),
                                  derived ? kDerivedComment : model.comment[i].c_str()));
        },
        [&] { out->push_back(""); });
    out->push_back("");
    out->push_back("");
}

} // namespace

std::vector<std::string> CardModelListing(const CARD_MODEL& model)
{
    std::vector<std::string> lines;
    for (CARD_TEXT t : {CARD_HKEY, CARD_COMPANY, CARD_PRODUCT, CARD_FUNCTION, CARD_VIDEOSRC}) {
        std::string text = CardModelText(model, t);
        if (text.empty())
            continue;
        const size_t prefix = strlen(CARD_HKEY_PREFIX);
        // Registry paths ignore case, so the prefix is matched that way: "software\morvane\Card1"
        // is shown as "Card1". A path that is nothing but the prefix is shown whole, as cutting it
        // would leave an empty text.
        if (t == CARD_HKEY && text.size() > prefix && _strnicmp(text.c_str(), CARD_HKEY_PREFIX, prefix) == 0)
            text = text.substr(prefix);
        lines.push_back(Format("%-16s\t: %s", CardTextName(t), text.c_str()));
    }
    lines.push_back("");
    ForEachNumber(
        [&](int i, const CARD_NUMBER_FIELD& f) {
            const uint32_t v = CardStoredNumber(model, i);
            // The two halves are printed apart: 0x00012254 appears as "0001 2254".
            lines.push_back(Format("%-16s\t: %04X %04X", f.name, (unsigned)(v >> 16), (unsigned)(v & 0xFFFF)));
        },
        [&] { lines.push_back(""); });
    return lines;
}

std::vector<std::string> CardRenewLines(const CardIni& ini, const std::function<void(const std::string&)>& onSection)
{
    std::vector<std::string> out(std::begin(kFileHeader), std::end(kFileHeader));
    out.push_back(std::string("[") + CARD_LIST_SECTION + "]");

    // The list without gaps; a model keeps its place in it, so DefExec follows its model.
    const std::vector<CARD_LIST_ENTRY> list = CardModelList(ini, CARD_LIST_ALL, CARD_TEXT_CHARS_RENEW);
    // Old key number to new one. Keys 01, 03 and 07 become 1, 2 and 3, so a DefExec of 7 is
    // written as 3.
    std::map<int, int> renumbered;
    for (size_t n = 0; n < list.size(); n++) {
        renumbered[list[n].number] = (int)n + 1;
        out.push_back(Format("%02d=%s", (int)n + 1, list[n].section.c_str()));
    }
    // Default names a section, not a number, so it needs no renumbering. The test is for the key's
    // presence, which keeps a Default that is there but empty.
    if (ini.Value(CARD_LIST_SECTION, CARD_KEY_DEFAULT, nullptr))
        out.push_back("Default = " + ini.Text(CARD_LIST_SECTION, CARD_KEY_DEFAULT, CARD_TEXT_CHARS_RENEW));
    // A missing DefExec reads as 0, which is no list key, so the line is left out; so is one whose
    // number has no model in the list.
    const auto defExec = renumbered.find(ini.Int(CARD_LIST_SECTION, CARD_KEY_DEFEXEC, 0));
    if (defExec != renumbered.end())
        out.push_back(Format("%s = %d", CARD_KEY_DEFEXEC, defExec->second));
    out.push_back("");
    out.push_back("");

    // Every model section a key names, once, whether or not it names a card key: the rewritten file takes
    // the place of this one and must describe every model it did.
    std::set<std::string> written;
    // Goes through all 128 keys and does not stop at a run of missing ones as CardModelList does,
    // so a model beyond a long gap keeps its section here even though it gets no line in the list
    // above.
    for (int number = 1; number <= CARD_MODEL_KEYS; number++) {
        const std::string section =
            ini.Text(CARD_LIST_SECTION, CardListKey(number).c_str(), CARD_TEXT_CHARS_RENEW);
        // The insert both tests and records the name, so a section named by two keys is written at
        // the first of them only. A name whose section holds no key is passed over.
        if (section.empty() || !written.insert(section).second || !ini.HasSection(section.c_str()))
            continue;
        // Calling an empty std::function throws, hence the test.
        if (onSection)
            onSection(section);
        RenewSection(CardModelRead(ini, section), &out);
    }
    return out;
}

// There are three outcomes: two empty lines when there is no Default key, only the Default line
// and two empty lines when its model has no HKey, and otherwise the full script.
std::vector<std::string> CardScriptLines(const CardIni& ini)
{
    std::vector<std::string> out;
    if (!ini.Value(CARD_LIST_SECTION, CARD_KEY_DEFAULT, nullptr)) {
        out.push_back("");
        out.push_back("");
        return out;
    }
    const std::string name = ini.Text(CARD_LIST_SECTION, CARD_KEY_DEFAULT, CARD_TEXT_CHARS_RENEW);
    out.push_back("Default = " + name);
    out.push_back("");
    out.push_back("");
    const CARD_MODEL model = CardModelRead(ini, name);
    const std::string hkey = CardModelText(model, CARD_HKEY, CARD_TEXT_CHARS_RENEW);
    if (hkey.empty())
        return out;
    int key = kScriptFirstKey;
    for (const char* parent : kScriptParents) {
        out.push_back(Format("Reg%dPath=%s", key, parent));
        out.push_back(Format("Reg%dVal1Type=%d", key, SCRIPT_TYPE_TEXT));
        out.push_back(Format("Reg%dVal1Name=(Default)", key));
        out.push_back(Format("Reg%dVal1Data=(valuenotset)", key));
        out.push_back(Format("Reg%dVals=1", key));
        key++;
    }
    out.push_back(Format("Reg%dPath=HKEY_LOCAL_MACHINE\\%s", kScriptCardKey, hkey.c_str()));
    out.push_back(Format("Reg%dVal1Type=%d", kScriptCardKey, SCRIPT_TYPE_TEXT));
    out.push_back(Format("Reg%dVal1Name=(Default)", kScriptCardKey));
    out.push_back(Format("Reg%dVal1Data=%s", kScriptCardKey, kScriptCardKeyText));
    // Value 1 is the key's default value set above, so the five texts take 2 to 6 and the 98
    // numbers go on from 7 to 104. The counter runs through both loops and must not restart
    // between them.
    int value = 2;
    // Starts after HKey, which is the key's path and not one of its values. Empty texts are kept,
    // unlike in CardKeyWriteModel, so the value numbers are the same for every model.
    for (int t = CARD_HKEY + 1; t < CARD_TEXT_COUNT; t++, value++) {
        out.push_back(Format("Reg%dVal%dType=%d", kScriptCardKey, value, SCRIPT_TYPE_TEXT));
        out.push_back(Format("Reg%dVal%dName=%s", kScriptCardKey, value, CardTextName(t)));
        out.push_back(Format("Reg%dVal%dData=%s", kScriptCardKey, value,
                             CardModelText(model, (CARD_TEXT)t, CARD_TEXT_CHARS_RENEW).c_str()));
    }
    const CARD_NUMBER_FIELD* fields = CardNumberFields();
    for (int i = 0; i < CARD_NUMBERS; i++, value++) {
        out.push_back(Format("Reg%dVal%dType=%d", kScriptCardKey, value, SCRIPT_TYPE_NUMBER));
        out.push_back(Format("Reg%dVal%dName=%s", kScriptCardKey, value, fields[i].name));
        // Eight hexadecimal digits without a "0x": 0x2254 is written as 00002254.
        out.push_back(Format("Reg%dVal%dData=%08lX", kScriptCardKey, value, (unsigned long)CardStoredNumber(model, i)));
    }
    out.push_back("");
    out.push_back("");
    return out;
}

std::string CardScriptName(const std::string& renewName)
{
    std::string name = renewName;
    // A name shorter than two characters has no second-last one and is returned unchanged.
    if (name.size() >= 2)
        name[name.size() - 2] = 'Z';
    return name;
}

std::string CardJoinLines(const std::vector<std::string>& lines, const char* lineEnd)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + lineEnd;
    return text;
}
