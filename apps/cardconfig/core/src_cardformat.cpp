/*
 * Holds the table that fixes the names, defaults, groups and mirrored settings of a model's
 * numbers, and the routines that turn raw INI values into texts and numbers without touching a
 * file or the registry. The reader, the record writer and the rewriter walk the same table by
 * index, so a number's position links its name, its value and its comment in CARD_MODEL. A raw
 * value passes through CardParseText or CardParseNumber when a model is read; the length limit and
 * the derived audio processor are applied later, when the model is used.
 */
#include "cardcore/cardformat.h"

#include <stdio.h>
#include <string.h>

const char CARD_LIST_SECTION[] = "TV Card";
const char CARD_KEY_DEFAULT[] = "Default";
const char CARD_KEY_DEFEXEC[] = "DefExec";

namespace
{

// Indexed by CARD_TEXT, so the names must stay in the order of that enum.
const char* const kTextNames[CARD_TEXT_COUNT] = {"HKey", "Copyright", "Company", "Product", "Function", "VideoSrc"};

// The settings file's sections that numbers are mirrored into.
const char kAV[] = "AV";
const char kTV[] = "TV";
const char kSource[] = "Source";
const char kRemote[] = "Remote";

// The empty braces leave both mirror sections null, which the record writer takes as nothing to
// mirror.
#define N(name) {#name, 0, CARD_GROUP_BOARD, {}}
// An input the board has unless its model says otherwise.
#define INPUT(name, key) {#name, 1, CARD_GROUP_BOARD, {{kSource, key, CARD_MIRROR_NONZERO}}}
#define R(name) {#name, 0, CARD_GROUP_REMOTE, {}}
// The macro argument is turned into text as written, so KEY(07) gives "RemoteKey07" with its
// leading zero.
#define KEY(n) {"RemoteKey" #n, 0, CARD_GROUP_KEYS, {}}

// The file's numbers in its order, which is also the order of the record's registry values and of the
// registry script. AudioProcessor's settings key takes a chip code, not the value: the record writer maps it.
const CARD_NUMBER_FIELD kNumbers[] = {
    N(AudioProcessor),
    N(AgpioStart),
    N(AgpioEnd),
    N(AudioTV),
    N(AudioFM),
    N(AudioLine),
    N(AudioNC),
    N(AudioSW),
    {"AudioUSB", 0, CARD_GROUP_BOARD, {{kAV, "UsbAudio", CARD_MIRROR_VALUE}}},
    N(AmutePin),
    N(AmuteOn),
    N(AmuteOff),
    N(AmuteStatus),
    N(FmFreq),
    N(FmI2C),
    N(GPIE),
    N(GPOE),
    N(MTSioStart),
    N(MTSioEnd),
    N(MTSioMONO),
    N(MTSioSAP),
    N(MTSioST),
    N(MTSioSW),
    N(MTSspST),
    N(MTSspSAP),
    N(MTSsvST),
    N(MTSsvSAP),
    N(TVout),
    {"TunerI2C", 0, CARD_GROUP_BOARD, {{kTV, "I2C", CARD_MIRROR_VALUE}}},
    {"TunerBrand", 0, CARD_GROUP_BOARD, {{kTV, "Brand", CARD_MIRROR_VALUE}}},
    N(Saa711I2C),
    INPUT(VideoComposite, "Composite"),
    INPUT(VideoSVideo, "SVHS"),
    {"VideoTuner", 1, CARD_GROUP_BOARD, {{kSource, "Air", CARD_MIRROR_NONZERO}, {kSource, "Cable", CARD_MIRROR_NONZERO}}},
    {"VideoCamera", 0, CARD_GROUP_BOARD, {{kSource, "Camera", CARD_MIRROR_NONZERO}}},
    {"VideoLCCamera", 0, CARD_GROUP_BOARD, {{kSource, "Lumicam", CARD_MIRROR_VALUE}}},
    N(PowerOnEnabit),
    N(PowerOffValue),
    R(RemoteCode),
    {"RemoteDecoder", 0, CARD_GROUP_REMOTE, {{kRemote, "Remote", CARD_MIRROR_NONZERO}}},
    R(RemoteI2C),
    R(RemoteI2Cex),
    R(RemoteStart),
    R(RemoteEnd),
    R(RemoteReset),
    R(RemoteRScode),
    R(RemoteRSdelay),
    R(RemoteBitmap),
    R(RemoteBit0),
    R(RemoteBit1),
    R(RemoteBit2),
    R(RemoteBit3),
    R(RemoteBit4),
    R(RemoteBit5),
    R(RemoteBit6),
    R(RemoteBit7),
    R(RemoteBitS),
    R(RemoteBitSV),
    // clang-format off
    KEY(00), KEY(01), KEY(02), KEY(03), KEY(04), KEY(05), KEY(06), KEY(07), KEY(08), KEY(09),
    KEY(10), KEY(11), KEY(12), KEY(13), KEY(14), KEY(15), KEY(16), KEY(17), KEY(18), KEY(19),
    KEY(20), KEY(21), KEY(22), KEY(23), KEY(24), KEY(25), KEY(26), KEY(27), KEY(28), KEY(29),
    KEY(30), KEY(31), KEY(32), KEY(33), KEY(34), KEY(35), KEY(36), KEY(37), KEY(38), KEY(39),
    // clang-format on
};
// Only the count is checked here. AudioProcessor must also stay first, because
// CARD_AUDIO_PROCESSOR is the fixed index 0, and each group must stay in one run for the empty
// lines between groups to fall right.
static_assert(sizeof(kNumbers) / sizeof(kNumbers[0]) == CARD_NUMBERS, "98 numbers in a model section");

#undef N
#undef INPUT
#undef R
#undef KEY

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

// The ending null is no digit either and gives -1, which is what stops the loop in CardParseNumber
// at the end of the text.
int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

const char* CardTextName(int text)
{
    // An index outside the enum gives an empty name rather than a read past the table.
    return text >= 0 && text < CARD_TEXT_COUNT ? kTextNames[text] : "";
}

const CARD_NUMBER_FIELD* CardNumberFields()
{
    return kNumbers;
}

int CardNumberIndex(const char* name)
{
    for (int i = 0; i < CARD_NUMBERS; i++) {
        // The comparison is case-sensitive, unlike the profile reader's own key lookup.
        if (strcmp(kNumbers[i].name, name) == 0)
            return i;
    }
    return -1;
}

// For example, "= Foo<tab>Bar ; note" loses the "=" and the blank, stops at the ";" and gives "Foo
// Bar". A null raw gives an empty text.
std::string CardParseText(const char* raw)
{
    std::string text;
    if (!raw)
        return text;
    while (IsBlank(*raw) || *raw == '=')
        raw++;
    for (; *raw && *raw != ';' && *raw != '\r' && *raw != '\n'; raw++)
        text += *raw == '\t' ? ' ' : *raw;
    // Tabs have already become spaces, so testing for a space removes trailing tabs as well.
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

std::string CardTextCut(const std::string& text, size_t limit)
{
    return text.size() > limit ? text.substr(0, limit) : text;
}

// For example, "0x1F ; tuner" goes 0, back to 0 at the "x", then 1 and 0x1F; the blank ends the
// number and the comment is "tuner". A leading "=" is not skipped here as it is for texts: it ends
// the number at once with 0.
uint32_t CardParseNumber(const char* raw, std::string* comment)
{
    if (comment)
        comment->clear();
    if (!raw)
        return 0;
    while (IsBlank(*raw))
        raw++;
    uint32_t value = 0;
    for (;; raw++) {
        const int digit = HexDigit(*raw);
        if (digit >= 0)
            value = value << 4 | (uint32_t)digit;
        else if (*raw == 'x' || *raw == 'X')
            value = 0;
        else
            break;
    }
    // The search starts where the number stopped, so other words before the ";" are passed over:
    // "10 Hz ; rate" gives 0x10 and "rate".
    const char* semi = strchr(raw, ';');
    if (semi && comment) {
        while (*semi == ';' || IsBlank(*semi))
            semi++;
        size_t n = 0;
        while (semi[n] && semi[n] != '\r' && semi[n] != '\n' && n < CARD_COMMENT_CHARS)
            n++;
        comment->assign(semi, n);
    }
    return value;
}

uint32_t CardAudioProcessor(const CARD_MODEL& model)
{
    // A stated value wins whatever its size; the 0x1000 limit is applied to AgpioStart alone. With
    // AudioProcessor 0, an AgpioStart of 0x2254 gives 0x2254, and one of 0x0FFF gives 0.
    const uint32_t stated = model.number[CARD_AUDIO_PROCESSOR];
    if (stated)
        return stated;
    const uint32_t agpioStart = model.number[CardNumberIndex("AgpioStart")];
    return agpioStart >= CARD_AUDIO_PROCESSOR_FROM_AGPIO ? agpioStart : 0;
}

uint32_t CardStoredNumber(const CARD_MODEL& model, int i)
{
    // The index is not checked: i must be from 0 to CARD_NUMBERS - 1.
    return i == CARD_AUDIO_PROCESSOR ? CardAudioProcessor(model) : model.number[i];
}

std::string CardModelText(const CARD_MODEL& model, CARD_TEXT text, size_t limit)
{
    return CardTextCut(model.text[text], limit);
}

std::string CardListKey(int number)
{
    char key[16];
    // Two digits are a minimum, not a limit: 7 gives "07" and 128 gives "128".
    snprintf(key, sizeof(key), "%02d", number);
    return key;
}
