/*
 * Translates the stored country text into a TV format code, and that code into the values the
 * sound and capture drivers want. TVCFG_FormatFromText comes first in the chain; the sound system
 * is then chosen from text and format together, while the audio country code, the driver data and
 * the tuner type follow from the format alone. These lookups are fixed tables searched from the
 * top, so the order of rows and tests is part of the result. The last part differs in that it
 * keeps state: one block of decoder registers per sound system, changed in place for the sound
 * mode asked for.
 */
#include "core/tvcountry.h"

#include <string.h>

namespace
{

struct NameFormat {
    const char* name;
    int format;
};

// Country names, matched as prefixes of the stored country text (letters exactly); the first match wins. A
// name that begins with a shorter name of another format comes before it ("Korea,North" before "Korea"); the
// rest keep their order by format.
const NameFormat kCountries[] = {
    {"Korea,North", 33},
    {"India-1", 32},
    {"India-2", 32},
    {"Russia(1)", 33},
    {"Russia-DK", 33},
    {"China GuangZhou", 48},

    {"Bahamas", 1},
    {"Bahama", 1},
    {"Barbados", 1},
    {"Bermuda", 1},
    {"Burma", 1},
    {"Cambodia", 1},
    {"Canada", 1},
    {"Costa Rica", 1},
    {"Chile", 1},
    {"Colombia", 1},
    {"Cuba", 1},
    {"Dominican Rep.", 1},
    {"Dominican", 1},
    {"Ecuador", 1},
    {"El Salvador", 1},
    {"Greenland", 1},
    {"Guatemala", 1},
    {"Haiti", 1},
    {"Hawaii", 1},
    {"Honduras", 1},
    {"Jamaica", 1},
    {"Korea,South", 1},
    {"Korea", 1},
    {"Mexico", 1},
    {"Myanmar", 1},
    {"Neth.Antilles", 1},
    {"Nicaragua", 1},
    {"Panama", 1},
    {"Peru", 1},
    {"Philippines", 1},
    {"Puerto Rico", 1},
    {"Samoa", 1},
    {"Surinam", 1},
    {"Taiwan", 1},
    {"Tobago", 1},
    {"United States", 1},
    {"U.S.A.", 1},
    {"Venezuela", 1},
    {"Vietnam", 1},
    {"Virginia", 1},

    {"Japan", 2},
    {"USA-HRC", 3},
    {"USA-IRC", 4},
    {"France", 16},
    {"Monaco", 16},
    {"Greece", 17},
    {"Iran", 17},
    {"Iraq", 17},
    {"Russia", 18},
    {"U.S.S.R.", 18},

    {"Afghanistan", 32},
    {"Albania", 32},
    {"Algeria", 32},
    {"Bahrain", 32},
    {"Bangla-Desh", 32},
    {"Brunei", 32},
    {"Austria", 32},
    {"Belgium", 32},
    {"Canary 1st.", 32},
    {"Centr. Afr.Rep.", 32},
    {"Cyprus", 32},
    {"Denmark", 32},
    {"Egypt", 32},
    {"Finland", 32},
    {"German", 32},
    {"Germany", 32},
    {"Ghana", 32},
    {"Gibraltar", 32},
    {"Holland", 32},
    {"Iceland", 32},
    {"Indonesia", 32},
    {"Italy", 32},
    {"Kenya", 32},
    {"Kuwait", 32},
    {"Liberia", 32},
    {"Luxembourg", 32},
    {"Madeira", 32},
    {"Malawi", 32},
    {"Malaysia", 32},
    {"Malta", 32},
    {"Mauritania", 32},
    {"New Zealand", 32},
    {"Norway", 32},
    {"Nigeria", 32},
    {"Oman", 32},
    {"Pakistan", 32},
    {"Portugal", 32},
    {"Qatar", 32},
    {"Saudi Arabia", 32},
    {"Singapore", 32},
    {"Spain", 32},
    {"Sri Lanka", 32},
    {"Sudan", 32},
    {"Swaziland", 32},
    {"Sweden", 32},
    {"Switzerland", 32},
    {"Thailand", 32},
    {"Tierra Leone", 32},
    {"Turkey", 32},
    {"Tanzania", 32},
    {"United Arab Emirates", 32},
    {"Yemem", 32},
    {"Yugoslavia", 32},
    {"Uganda", 32},
    {"Zambia", 32},
    {"Zimbabwe", 32},

    {"East European R channels", 33},
    {"East European channels", 33},
    {"European", 33},
    {"Hungary", 33},
    {"Romania", 33},

    {"Angola", 35},
    {"Hong Kong", 35},
    {"Ireland", 35},
    {"Macao", 35},
    {"South Africa", 35},
    {"U.K.", 35},
    {"United Kingdom", 35},
    {"Zanzibar", 35},

    {"Azores", 36},
    {"Brazil", 36},
    {"Bolivia", 37},
    {"Paraguay", 37},
    {"Uruguay", 37},
    {"Australia", 40},
    {"Argentina", 41},
    {"China", 42},
    {"China Beijing", 42},
    {"China NorthEast", 42},
    {"Poland", 43},
    {"Polish", 43},
    {"Czech", 44},
    {"Israel", 45},
    {"Netherlands", 46},
    {"India", 49},
};

// Standard names that a country text may carry instead of a country, tried after the countries.
const NameFormat kStandards[] = {
    {"(NTSC-M)", 1},        {"(NTSC USA Standard)", 1},
    {"(NTSC Japan)", 2},    {"(NTSC-J)", 2},
    {"(NTSC USA HRC)", 3},  {"(NTSC USA IRC)", 4},
    {"(SECAM-L)", 16},      {"(SECAM L)", 16},
    {"(SECAM-L')", 16},     {"(SECAM L')", 16},
    {"(SECAML+PALBG)", 16}, {"(SECAM-BG)", 17},
    {"(SECAM BG)", 17},     {"(SECAM-DK)", 18},
    {"(SECAM DK)", 18},     {"(PAL-BG)", 32},
    {"(PAL-DK)", 33},       {"(PAL-I)", 35},
    {"(PAL-M)", 36},        {"(PAL-N)", 37},
    {"(PAL-NC)", 41},
};

// Compares only as many letters as the name has. A text shorter than the name differs at its
// terminating zero, so an empty text matches no name here.
bool StartsWith(const char* text, const char* name)
{
    return strncmp(text, name, strlen(name)) == 0;
}

bool StartsWithAny(const char* text, const char* const* names, size_t count)
{
    for (size_t i = 0; i < count; i++) {
        if (StartsWith(text, names[i]))
            return true;
    }
    return false;
}

bool FormatIn(int format, const int* formats, size_t count)
{
    for (size_t i = 0; i < count; i++) {
        if (formats[i] == format)
            return true;
    }
    return false;
}

// These two overloads take the length from the array itself, so names or formats can be added to a
// list without a count to keep in step.
template <size_t N> bool StartsWithAny(const char* text, const char* const (&names)[N])
{
    return StartsWithAny(text, names, N);
}
template <size_t N> bool FormatIn(int format, const int (&formats)[N])
{
    return FormatIn(format, formats, N);
}

} // namespace

// Tries the most exact source first: country names, then standard names, then bare words anywhere
// in the text. A null or empty text passes through them all and gives TV_FORMAT_NONE.
int TVCFG_FormatFromText(const char* country)
{
    if (!country)
        country = "";
    // "Russia(1)" gives 33 only because its row stands before "Russia", which gives 18; likewise
    // "China GuangZhou" gives 48 and every other text starting with "China" 42.
    for (const NameFormat& c : kCountries) {
        if (StartsWith(country, c.name))
            return c.format;
    }
    // The names include their closing bracket, which keeps "(PAL-N)" (37) from matching "(PAL-NC)"
    // (41).
    for (const NameFormat& s : kStandards) {
        if (StartsWith(country, s.name))
            return s.format;
    }
    // HRC and IRC must be looked for before USA: "USA HRC", written with a space, misses the table
    // entry "USA-HRC" and would otherwise end as plain NTSC-M.
    if (strstr(country, "HRC"))
        return TV_FORMAT_NTSC_HRC;
    if (strstr(country, "IRC"))
        return TV_FORMAT_NTSC_IRC;
    if (strstr(country, "USA"))
        return TV_FORMAT_NTSC_M;
    return TV_FORMAT_NONE;
}

// Sound systems of the stereo decoders: 0 none, 1 M (NTSC-M, PAL-M, PAL-N), 2 Japan, 33 B/G, 34 D/K, 35 I,
// 36 Korea, 37 L, 38 B/G with two-carrier stereo.
DWORD TVCFG_AudioModeFor(const char* country, int format)
{
    static const char* const kTwoCarrier[] = {"Australia",   "Austria", "German",     "Italy",
                                              "Netherlands", "Holland", "Switzerland"};
    static const int kTwoCarrierFormats[] = {40, 46};
    static const char* const kBG[] = {"Belgium", "Denmark", "Finland", "New Zealand",
                                      "Norway",  "Spain",   "Sweden"};
    static const int kBGFormats[] = {17, 32, 45, 47, 49};
    static const int kChinaFormats[] = {42, 48};
    // "Porland" is matched as it always was; Poland itself reaches this rule through its format 43.
    static const char* const kDK[] = {"Russia", "Romania", "Porland", "U.S.S.R."};
    static const int kDKFormats[] = {18, 33, 43, 44};
    static const char* const kI[] = {"Hong Kong", "HongKong", "Macao", "Ireland", "United Kingdom", "U.K."};
    static const int kIFormats[] = {35, 48};
    static const int kMFormats[] = {1, 36, 37, 41};

    // Without a country text there is no sound system, even when the format is known.
    if (!country || !country[0])
        return 0;
    if (format == TV_FORMAT_NTSC_JAPAN)
        return 2;
    // Has to precede the B/G rule: Germany has format 32, which is also in kBGFormats, and would
    // get 33 instead of 38.
    if (StartsWithAny(country, kTwoCarrier) || FormatIn(format, kTwoCarrierFormats))
        return 38;
    if (StartsWithAny(country, kBG) || FormatIn(format, kBGFormats))
        return 33;
    // A text with "China" anywhere in it, or a China format, skips the D/K rule even if the other
    // tests fit, and is left to the rules below.
    if (!FormatIn(format, kChinaFormats) && !strstr(country, "China") &&
        (StartsWithAny(country, kDK) || FormatIn(format, kDKFormats)))
        return 34;
    // "China GuangZhou" arrives here with format 48, after being kept out of the D/K rule, and
    // gets 35.
    if (StartsWithAny(country, kI) || FormatIn(format, kIFormats))
        return 35;
    if (StartsWith(country, "France") || format == TV_FORMAT_SECAM_L)
        return 37;
    // Must stand before the M rule: "Korea,South" has format 1 and would get 1 there instead of
    // 36. "Korea,North" does not come this far, as its format 33 has already given 34.
    if (StartsWith(country, "Korea"))
        return 36;
    if (StartsWith(country, "Japan"))
        return 2;
    if (FormatIn(format, kMFormats))
        return 1;
    if (format == TV_FORMAT_PAL_DK)
        return 34;
    if (format == TV_FORMAT_PAL_BG)
        return 33;
    return 0;
}

namespace
{

struct FormatCode {
    int format;
    DWORD code;
};

// Audio country codes of the capture drivers (telephone country codes of the standard's home).
const FormatCode kAudioCountryCodes[] = {
    {2, 81},  {16, 33}, {19, 33}, {17, 49}, {32, 49}, {34, 49}, {40, 49},
    {45, 49}, {46, 49}, {47, 49}, {49, 49}, {18, 86}, {33, 86}, {42, 86},
    {43, 86}, {44, 86}, {35, 44}, {48, 44}, {37, 54}, {39, 54}, {41, 54},
};
// Taken by formats missing from the table above, among them 1, 3, 4 and 36.
const DWORD kAudioCountryCodeOther = 1;

// The row's values hold either for one format or for an audio country code. Rows for a format must
// stand above the row of the code that format maps to: 36 maps to code 1, 17 to 49 and 18 to 86,
// and the general row would otherwise take them.
struct DriverDataRow {
    int format; // the row holds for this format, or (format 0) ...
    DWORD code; // ... for this audio country code
    TvDriverData values;
};

// First row that holds gives the values; every audio country code has a row.
const DriverDataRow kDriverData[] = {
    {36, 0, {1, 1, 512, 0, 28, 28, 480, 480}},    // PAL-M
    {0, 1, {1, 1, 1, 0, 28, 28, 480, 480}},       // NTSC-M
    {0, 81, {81, 0, 2, 0, 28, 28, 480, 480}},     // NTSC-M Japan
    {0, 44, {44, 1, 256, 0, 38, 38, 576, 576}},   // PAL-I
    {17, 0, {49, 1, 4096, 0, 38, 38, 576, 576}},  // SECAM-B
    {0, 49, {49, 1, 16, 0, 38, 38, 576, 576}},    // PAL-B
    {18, 0, {86, 1, 8192, 0, 38, 38, 576, 576}},  // SECAM-D
    {0, 86, {86, 1, 32, 0, 38, 38, 576, 576}},    // PAL-D
    {0, 33, {33, 1, 16384, 0, 38, 38, 576, 576}}, // SECAM-G
    {0, 54, {54, 1, 1024, 0, 38, 38, 576, 576}},  // PAL-N
};

const FormatCode kCx88TunerTypes[] = {
    {1, 1},  {2, 1},  {3, 1},  {4, 1},  {36, 1}, {37, 1}, {41, 1}, {32, 2}, {34, 2}, {45, 2},
    {46, 2}, {47, 2}, {49, 2}, {35, 3}, {48, 3}, {16, 7}, {17, 7}, {18, 7}, {19, 7},
};
// Formats such as 33, 40, 42, 43 and 44 are not in the table and get this value.
const DWORD kCx88TunerTypeOther = 6;

// Linear search in which the first row with the format wins; a format that is not listed gives the
// caller's default and is not reported as an error.
DWORD CodeByFormat(const FormatCode* table, size_t count, int format, DWORD other)
{
    for (size_t i = 0; i < count; i++) {
        if (table[i].format == format)
            return table[i].code;
    }
    return other;
}

} // namespace

DWORD TVCFG_AudioCountryCode(int format)
{
    return CodeByFormat(kAudioCountryCodes, sizeof(kAudioCountryCodes) / sizeof(kAudioCountryCodes[0]),
                        format, kAudioCountryCodeOther);
}

// Works in two steps, from format to audio country code and then to the row. Format 37 has code 54
// and no row of its own, so it gets the PAL-N values. The result points into a constant table and
// must not be freed.
const TvDriverData* TVCFG_DriverDataFor(int format)
{
    const DWORD code = TVCFG_AudioCountryCode(format);
    for (const DriverDataRow& row : kDriverData) {
        // A 0 in a row means that the row goes by code, so it must not be compared with the format
        // asked for.
        if ((row.format != 0 && row.format == format) || (row.format == 0 && row.code == code))
            return &row.values;
    }
    // Not reached with the present tables, since each code in kAudioCountryCodes and the default 1
    // have a row. A new code needs a row here as well.
    return nullptr;
}

DWORD TVCFG_Cx88TunerType(int format)
{
    return CodeByFormat(kCx88TunerTypes, sizeof(kCx88TunerTypes) / sizeof(kCx88TunerTypes[0]), format,
                        kCx88TunerTypeOther);
}

namespace
{

// Register presets of the stereo sound decoder, one block per sound system 33..38 (33, 34 and 37 start
// equal but are separate blocks: the sound-mode changes are made in place and carry into the next use).
const BYTE kPresetsAtLoad[6][TV_AUDIO_PRESET_SIZE] = {
    {0x00, 0xC4, 0x08, 0x72, 0x95, 0x55, 0x79, 0xEA, 0xAA, 0xC8, 0x00, 0x00,
     0x04, 0x04, 0x00, 0x03, 0x14, 0x50, 0xBB, 0x81, 0x10, 0x00, 0x01, 0x00}, // 33
    {0x00, 0xC4, 0x08, 0x72, 0x95, 0x55, 0x79, 0xEA, 0xAA, 0xC8, 0x00, 0x00,
     0x04, 0x04, 0x00, 0x03, 0x14, 0x50, 0xBB, 0x81, 0x10, 0x00, 0x01, 0x00}, // 34
    {0x00, 0xC4, 0x08, 0x7D, 0x00, 0x00, 0x88, 0x8A, 0xAB, 0xC8, 0x00, 0x00,
     0x04, 0x04, 0x00, 0x08, 0x14, 0x50, 0xBB, 0x81, 0x10, 0x00, 0x01, 0x00}, // 35
    {0x00, 0xC4, 0x08, 0x72, 0x95, 0x55, 0x79, 0xEA, 0xAA, 0xE8, 0x00, 0x00,
     0x04, 0x04, 0x00, 0x03, 0x14, 0x50, 0xBB, 0x81, 0x10, 0x00, 0x01, 0x00}, // 36
    {0x00, 0xC4, 0x08, 0x72, 0x95, 0x55, 0x79, 0xEA, 0xAA, 0xC8, 0x00, 0x00,
     0x04, 0x04, 0x00, 0x03, 0x14, 0x50, 0xBB, 0x81, 0x10, 0x00, 0x01, 0x00}, // 37
    {0x00, 0xC4, 0x08, 0x72, 0x95, 0x55, 0x77, 0xA1, 0x01, 0x00, 0x00, 0x04,
     0x04, 0x04, 0x20, 0x08, 0x14, 0x50, 0xBB, 0x80, 0x00, 0x00, 0x01, 0x00}, // 38
};
// The working copy that callers get pointers into; kPresetsAtLoad stays untouched so that the load
// state can be restored.
BYTE g_presets[6][TV_AUDIO_PRESET_SIZE];
bool g_presetsReady = false;

// Sound modes of TVP_AUDIO_MODE that the decoder distinguishes; every other mode is mono.
enum { SOUND_STEREO = 2, SOUND_SAP = 4, SOUND_SAP2 = 5 };

} // namespace

// Puts all six blocks back to their load state. Pointers returned earlier by TunerAudioPreset stay
// valid but then show the load values.
void TunerAudioPresetReset()
{
    memcpy(g_presets, kPresetsAtLoad, sizeof(g_presets));
    g_presetsReady = true;
}

// Returns the register block of the current sound system, adjusted for soundMode, or null with a
// length of 0 when the system has no block. The block is shared: the next call for the same system
// rewrites it, so a caller that needs the old values must copy them first.
BYTE* TunerAudioPreset(int soundMode, int* length)
{
    // Cleared before anything else so that the null return below also leaves a defined length.
    if (length)
        *length = 0;
    // Fills the blocks at first use; without it a call before any reset would hand out zeros.
    if (!g_presetsReady)
        TunerAudioPresetReset();
    const DWORD mode = TVCFG_GetAudioMode();
    // Systems 0, 1 and 2 have no preset. The check also protects the index below, where 33 to 38
    // become 0 to 5.
    if (mode < 33 || mode > 38)
        return nullptr;
    BYTE* r = g_presets[mode - 33];
    // Undoes the 0x80 that an earlier mono call left in the block. System 38 is left out because
    // it has 0x80 from the start and keeps it in every mode.
    if (mode != 38)
        r[19] = 0x81;
    // Each case sets registers 9, 11, 14, 20 and 22, so nothing of the previous sound mode remains
    // in them. A new case has to set all five too, because the block is not reloaded between
    // calls.
    switch (soundMode) {
    case SOUND_SAP:
    case SOUND_SAP2:
        r[11] = 0x02;
        r[20] = soundMode == SOUND_SAP ? 0x10 : 0x20;
        r[22] = 0x01;
        // The same value in each case, yet needed: systems 36 and 38 load with 0xE8 and 0x00 in
        // this register.
        r[9] = 0xC8;
        r[14] = 0x00;
        break;
    case SOUND_STEREO:
        // System 36 is the only one with its own stereo value.
        r[11] = mode == 36 ? 0x06 : 0x04;
        r[20] = 0x00;
        r[22] = 0x01;
        r[9] = 0xC8;
        r[14] = 0x00;
        break;
    default:
        r[11] = 0x00;
        r[20] = 0x40;
        // Overrides the 0x81 set before the switch, so this order of the two writes matters.
        r[19] = 0x80;
        r[22] = 0x00;
        r[9] = 0xC8;
        r[14] = 0x01;
        break;
    }
    if (length)
        *length = TV_AUDIO_PRESET_SIZE;
    return r;
}
