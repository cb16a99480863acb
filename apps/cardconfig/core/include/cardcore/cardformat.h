// The card description file cardconfig.INI: a hand-edited INI file whose [TV Card] section lists the board
// models ("01", "02", ... name a model section each) and whose model sections describe one board each, as
// texts and hexadecimal numbers. The card configuration utility turns a model into the card record MVNWDMEXT
// that the TV hardware library reads at every driver load, and rewrites the file in a clean layout.
//
// Values are read with the system's profile reader and then taken apart by the pure routines below, which
// follow the file's own rules: a ";" starts a comment in every value, numbers are hexadecimal whatever
// they look like ("10" is sixteen), and only so many characters of a text count.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

enum {
    CARD_TEXT_CHARS = 63,        // characters of a text that count when a model is used
    CARD_TEXT_CHARS_RENEW = 127, // ... when the file is rewritten
    CARD_COMMENT_CHARS = 30,     // characters of a number's comment
    CARD_MODEL_KEYS = 128,       // [TV Card] "01" .. "128"
    CARD_LIST_GAP = 10,          // this many missing keys in a row end the model list
};

// The texts of a model section, in the order the rewritten file lists them.
enum CARD_TEXT {
    CARD_HKEY,      // the registry path under HKLM that receives the card record
    CARD_COPYRIGHT, // the maker's notice line: the first of the record's four descriptive texts
    CARD_COMPANY,
    CARD_PRODUCT, // a model without a product is not offered
    CARD_FUNCTION,
    CARD_VIDEOSRC, // the default video device name
    CARD_TEXT_COUNT,
};
const char* CardTextName(int text);

// How the record writer mirrors a number into the TV programs' settings file beside the registry value.
enum CARD_MIRROR {
    CARD_MIRROR_NONE,
    CARD_MIRROR_VALUE,   // the value itself
    CARD_MIRROR_NONZERO, // 1 when the value is not 0, else 0
};

// The groups of the numbers: the model listing and the rewritten file put an empty line between them.
enum CARD_GROUP {
    CARD_GROUP_BOARD,  // AudioProcessor .. PowerOffValue
    CARD_GROUP_REMOTE, // RemoteCode .. RemoteBitSV
    CARD_GROUP_KEYS,   // RemoteKey00 .. RemoteKey39
};

// One number of a model section, in the file's order; its registry value bears the same name.
struct CARD_NUMBER_FIELD {
    const char* name;
    uint32_t missing; // the value of a key that is not there (a key with an empty value reads 0)
    CARD_GROUP group;
    // Up to two keys of the settings file that take the number too (section null for none).
    struct {
        const char* section;
        const char* key;
        CARD_MIRROR form;
    } mirror[2];
};

enum {
    CARD_NUMBERS = 98,         // AudioProcessor, then 97 others
    CARD_AUDIO_PROCESSOR = 0,  // the first number, stored as the derived audio processor
    CARD_AUDIO_PROCESSOR_FROM_AGPIO = 0x1000, // an AgpioStart from here up names the sound chip
};
const CARD_NUMBER_FIELD* CardNumberFields();
// The index of a number by name, or -1.
int CardNumberIndex(const char* name);

// A text value as the file means it: leading blanks and "=" skipped, up to the line end or a ";", tabs as
// spaces, trailing spaces removed. Returned whole; CardTextCut applies the character limit.
std::string CardParseText(const char* raw);
std::string CardTextCut(const std::string& text, size_t limit);

// A number: hexadecimal digits in either case, an "X" starting the value again from 0 (so "0x" prefixes
// work), up to the first other character; the text after the next ";" (leading blanks and ";" skipped, at
// most CARD_COMMENT_CHARS characters) is its comment. Digits beyond 32 bits keep the low 32 bits.
uint32_t CardParseNumber(const char* raw, std::string* comment);

// One model section as read: every text whole, every number with its comment.
struct CARD_MODEL {
    std::string section;
    std::string text[CARD_TEXT_COUNT];
    uint32_t number[CARD_NUMBERS] = {};
    std::string comment[CARD_NUMBERS];
};

// The audio processor the record stores: AudioProcessor when it is not 0; otherwise AgpioStart when that
// names a sound chip (0x1000 and up), else 0.
uint32_t CardAudioProcessor(const CARD_MODEL& model);

// The value the card record stores for number i: the derived audio processor, the others as read.
uint32_t CardStoredNumber(const CARD_MODEL& model, int i);

// A text of the model with the character limit of its use.
std::string CardModelText(const CARD_MODEL& model, CARD_TEXT text, size_t limit = CARD_TEXT_CHARS);

// Where the values come from: one INI file, read through the system's profile reader.
class CardIni
{
  public:
    explicit CardIni(std::string path) : path_(std::move(path)) {}
    const std::string& path() const { return path_; }
    // The raw text of a key; false when the key is not there.
    bool Value(const char* section, const char* key, std::string* raw) const;
    // A text key as CardParseText gives it, cut to the limit; empty when missing.
    std::string Text(const char* section, const char* key, size_t limit = CARD_TEXT_CHARS) const;
    // A decimal key as the profile reader takes it (the leading number); def when missing.
    int Int(const char* section, const char* key, int def) const;
    // Whether the section holds any key.
    bool HasSection(const char* section) const;

  private:
    std::string path_;
};

// The model section named section; missing keys take their defaults.
CARD_MODEL CardModelRead(const CardIni& ini, const std::string& section);

// One key of the model list: its number and the model section it names.
struct CARD_LIST_ENTRY {
    int number;
    std::string section;
};
enum CARD_LIST_WHICH {
    CARD_LIST_OFFERED, // the models the user may pick: keys whose section has a Product
    CARD_LIST_ALL,     // every key that names a section
};
// The keys "01" to "128" (the number as "%02d") that name a section, up to the first run of
// CARD_LIST_GAP missing keys. A key whose section has no Product does not count as missing.
std::vector<CARD_LIST_ENTRY> CardModelList(const CardIni& ini, CARD_LIST_WHICH which,
                                           size_t limit = CARD_TEXT_CHARS);
// The key of a model number as the list writes it ("%02d").
std::string CardListKey(int number);

// The [TV Card] section's name and keys.
extern const char CARD_LIST_SECTION[]; // "TV Card"
extern const char CARD_KEY_DEFAULT[];  // the model section chosen last
extern const char CARD_KEY_DEFEXEC[];  // the model number configured without the dialog
