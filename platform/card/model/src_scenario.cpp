/*
 * Turns an INI file into the scenario that the simulated card runs on. ScenarioLoad first puts in
 * the built-in scenario and then lets the file's sections override it, so a missing file, section
 * or key leaves a usable default. Bad input does not stop the load: IniReader notes it in the
 * scenario's problem list, and the value or line is passed over. The [Card] section must be read
 * first, because its choices decide EEPROM bytes and line counts in later steps. The parse
 * functions write their results only on success.
 */
#include "card/scenario.h"
#include "card/cardbus.h"

#include <ctype.h>
#include <stdio.h>
#include <string.h>

namespace
{

// One word the file may use and what it stands for. Enum values are held as DWORD so that one
// Lookup serves all the tables.
struct NAMED_VALUE {
    const char* name;
    DWORD value;
};

const NAMED_VALUE kColours[] = {
    {"black", RGB(0, 0, 0)},      {"white", RGB(255, 255, 255)}, {"red", RGB(255, 0, 0)},
    {"green", RGB(0, 255, 0)},    {"blue", RGB(0, 0, 255)},      {"yellow", RGB(255, 255, 0)},
    {"cyan", RGB(0, 255, 255)},   {"magenta", RGB(255, 0, 255)}, {"grey", RGB(128, 128, 128)},
    {"gray", RGB(128, 128, 128)},
};

const NAMED_VALUE kPictures[] = {
    {"bars", CARD_PICTURE_BARS},
    {"solid", CARD_PICTURE_SOLID},
    {"ramp", CARD_PICTURE_RAMP},
    {"checker", CARD_PICTURE_CHECKER},
};

const NAMED_VALUE kSounds[] = {
    {"mono", CARD_SOUND_MONO},
    {"stereo", CARD_SOUND_STEREO},
    {"dual", CARD_SOUND_DUAL},
};

const NAMED_VALUE kTuners[] = {
    {"NTSC", CARD_TUNER_NTSC},
    {"PAL", CARD_TUNER_PAL},
};
const NAMED_VALUE kVideoDecoders[] = {
    {"SAA7114", CARD_DECODER_SAA7114},
    {"SAA7118", CARD_DECODER_SAA7118},
};
const NAMED_VALUE kVideoEncoders[] = {
    {"Bt860", CARD_ENCODER_BT860},
    {"SAA7121", CARD_ENCODER_SAA7121},
};
const NAMED_VALUE kDevices[] = {
    {"direct", CARD_DEVICE_DIRECT},
    {"driver", CARD_DEVICE_DRIVER},
};

// These names stand before the '=' in [Faults], unlike those of the other tables, which are
// values.
const NAMED_VALUE kFaultKinds[] = {
    {"NoAck", I2C_FAULT_NO_ACK},
    {"DataNoAck", I2C_FAULT_DATA_NO_ACK},
};

// Has no line count, as the built-in stations all get 525 from ScenarioBuiltIn.
struct BUILTIN_STATION {
    DWORD frequencyHz;
    const char* name;
    CARD_PICTURE picture;
    COLORREF colour;
    DWORD toneHz;
    CARD_SOUND sound;
};

// US channels 2, 3, 5, 7 and 14; channel 5 sits one 62.5 kHz tuner step above its plan frequency, so tuning
// it exercises the AFC search.
const BUILTIN_STATION kBuiltInStations[] = {
    {55250000, "QL-2 Bars", CARD_PICTURE_BARS, RGB(255, 255, 255), 1000, CARD_SOUND_STEREO},
    {61250000, "QL-3 Ramp", CARD_PICTURE_RAMP, RGB(255, 255, 255), 440, CARD_SOUND_MONO},
    {77312500, "QL-5 Blue", CARD_PICTURE_SOLID, RGB(0, 0, 255), 660, CARD_SOUND_MONO},
    {175250000, "QL-7 Checker", CARD_PICTURE_CHECKER, RGB(255, 0, 0), 880, CARD_SOUND_DUAL},
    {471250000, "QL-14 Bars", CARD_PICTURE_BARS, RGB(255, 255, 255), 1200, CARD_SOUND_MONO},
};

enum {
    EEPROM_CRYSTAL = 44, // 0x42: the decoder's audio crystal is not the 48 kHz one
    EEPROM_BOARD = 46,   // 0x20 PT2313 fitted, bit 0 FM1236 tuner
    EEPROM_NOT_48K = 0x42,
    EEPROM_PT2313 = 0x20,
    EEPROM_FM1236 = 0x01,
    EEPROM_SAA7118 = 0x70, // the board with the SAA7118 decoder (PT2313 not announced)
    // Keeps a badly broken file from growing the problem list without end.
    MAX_PROBLEMS = 100,
    SECTION_BUFFER = 32768,
};

// The default handed to Windows for a missing key. As a control character it is unlikely in a text
// file, so a key that is present but empty can be told from a missing one.
const char* const kMissing = "\x01";

const char* SkipBlanks(const char* p)
{
    while (*p == ' ' || *p == '\t')
        p++;
    return p;
}

// True when only blanks follow.
bool AtEnd(const char* p)
{
    return *SkipBlanks(p) == 0;
}

// Ignores case and the blanks around the word, and leaves *value alone when nothing matches.
bool Lookup(const NAMED_VALUE* table, int count, const char* text, DWORD* value)
{
    text = SkipBlanks(text);
    size_t len = strlen(text);
    while (len > 0 && (text[len - 1] == ' ' || text[len - 1] == '\t'))
        len--;
    for (int i = 0; i < count; i++) {
        // The lengths must agree first, or "ste" would match "stereo" on its three letters.
        if (strlen(table[i].name) == len && _strnicmp(table[i].name, text, len) == 0) {
            *value = table[i].value;
            return true;
        }
    }
    return false;
}

void SetSource(CARD_SOURCE* s, const char* name, CARD_PICTURE picture, COLORREF colour, DWORD toneHz,
               CARD_SOUND sound, int lines)
{
    memset(s, 0, sizeof(*s));
    // Cuts a name that is too long and still ends it with a zero.
    snprintf(s->name, sizeof(s->name), "%s", name);
    s->picture = picture;
    s->colour = colour;
    s->toneHz = toneHz;
    s->sound = sound;
    s->lines = lines;
}

// Reads one file's keys over the defaults already in the scenario. It keeps only pointers to the
// path and the scenario, so both must outlive it.
class IniReader
{
  public:
    IniReader(const char* path, CARD_SCENARIO* scenario) : path_(path), sc_(scenario) {}

    // The key's text; false when the key is missing.
    bool Get(const char* section, const char* key, char* text, DWORD size)
    {
        GetPrivateProfileStringA(section, key, kMissing, text, size, path_);
        return strcmp(text, kMissing) != 0;
    }

    void Problem(const char* section, const char* key, const char* text, const char* why)
    {
        if (sc_->problems.size() >= MAX_PROBLEMS)
            return;
        char line[200];
        // A long value is cut to 40 characters so that the reason still fits in the line.
        snprintf(line, sizeof(line), "[%s] %s=%.40s: %s", section, key, text, why);
        sc_->problems.push_back(line);
    }

    // A missing key keeps the default silently; text that cannot be read keeps it too but is
    // reported.
    void Number(const char* section, const char* key, DWORD maxValue, DWORD* value)
    {
        char text[256];
        DWORD parsed;
        if (!Get(section, key, text, sizeof(text)))
            return;
        if (ScenarioParseNumber(text, maxValue, &parsed))
            *value = parsed;
        else
            Problem(section, key, text, "not a number in range, default kept");
    }

    void Flag(const char* section, const char* key, bool* flag)
    {
        DWORD v = *flag ? 1 : 0;
        // With a maximum of 1 only 0 and 1 get through; a word such as "yes" is reported and the
        // flag stays.
        Number(section, key, 1, &v);
        *flag = v != 0;
    }

    // A template, so that enum fields of different types can be written without casting their
    // pointers.
    template <typename T>
    void Named(const char* section, const char* key, const NAMED_VALUE* table, int count, T* value)
    {
        char text[256];
        DWORD parsed;
        if (!Get(section, key, text, sizeof(text)))
            return;
        if (Lookup(table, count, text, &parsed))
            *value = (T)parsed;
        else
            Problem(section, key, text, "unknown value, default kept");
    }

    // Changes only what the section names, so the caller must have filled *s with defaults.
    void Source(const char* section, CARD_SOURCE* s)
    {
        char text[256];
        if (Get(section, "Name", text, sizeof(text)))
            snprintf(s->name, sizeof(s->name), "%s", text);
        Named(section, "Picture", kPictures, ARRAYSIZE(kPictures), &s->picture);
        // A missing colour is no problem; only text that is there and cannot be read is reported.
        if (Get(section, "Colour", text, sizeof(text)) && !ScenarioParseColour(text, &s->colour))
            Problem(section, "Colour", text, "not #RRGGBB or a colour name, default kept");
        Number(section, "Tone", 20000, &s->toneHz);
        Named(section, "Sound", kSounds, ARRAYSIZE(kSounds), &s->sound);
        // Starts from the current count, so a missing key passes the test below. Number checks
        // only the upper limit: 600 gets past it and is refused here.
        DWORD lines = (DWORD)s->lines;
        Number(section, "Lines", 625, &lines);
        if (lines == 525 || lines == 625)
            s->lines = (int)lines;
        else
            Problem(section, "Lines", "", "only 525 or 625, default kept");
    }

    // Lines "key=value" of a section, in file order.
    std::vector<std::string> Lines(const char* section)
    {
        std::vector<std::string> lines;
        std::vector<char> buf(SECTION_BUFFER);
        DWORD got = GetPrivateProfileSectionA(section, buf.data(), (DWORD)buf.size(), path_);
        // Windows returns the buffer size less 2 when the section did not fit.
        if (got >= buf.size() - 2)
            Problem(section, "", "", "section too long, the rest ignored");
        // The lines lie one after another, each ended by a zero, and an empty string ends the
        // list.
        for (const char* p = buf.data(); p < buf.data() + got && *p; p += strlen(p) + 1)
            lines.push_back(p);
        return lines;
    }

    std::vector<std::string> SectionNames()
    {
        std::vector<std::string> names;
        std::vector<char> buf(SECTION_BUFFER);
        DWORD got = GetPrivateProfileSectionNamesA(buf.data(), (DWORD)buf.size(), path_);
        for (const char* p = buf.data(); p < buf.data() + got && *p; p += strlen(p) + 1)
            names.push_back(p);
        return names;
    }

  private:
    const char* path_;
    CARD_SCENARIO* sc_;
};

// "Key=value" split at the first '='; false without one.
bool SplitLine(const std::string& line, std::string* key, std::string* value)
{
    // Without a '=' both outputs stay as they were, so the callers' problem lines show them empty.
    size_t eq = line.find('=');
    if (eq == std::string::npos)
        return false;
    *key = line.substr(0, eq);
    // Lets "Key = 5" match "Key". Blanks in the value are left for the parsers to skip.
    while (!key->empty() && (key->back() == ' ' || key->back() == '\t'))
        key->pop_back();
    *value = line.substr(eq + 1);
    return true;
}

// Up to three comma-separated numbers; false when a part is not a number in range.
int SplitNumbers(const std::string& text, DWORD maxValue, DWORD* values, int maxCount)
{
    // Returns how many numbers were read, or -1, when values may already be partly filled.
    // "500,0x1E" gives 500 and 30 and returns 2; "5," fails because its second part has no digits.
    int count = 0;
    size_t start = 0;
    while (count < maxCount) {
        size_t comma = text.find(',', start);
        std::string part = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (!ScenarioParseNumber(part.c_str(), maxValue, &values[count]))
            return -1;
        count++;
        if (comma == std::string::npos)
            return count;
        start = comma + 1;
    }
    return -1; // more parts than allowed
}

// A bus log file name: a bare name in the Windows folder, never a path the file could climb out of.
bool SafeFileName(const char* name)
{
    size_t len = strlen(name);
    // Refusing a leading dot rules out "." and "..", and the loop below refuses slashes and
    // colons.
    if (len == 0 || len > 64 || name[0] == '.')
        return false;
    for (size_t i = 0; i < len; i++) {
        char c = name[i];
        // The cast is needed because isalnum is undefined for negative char values.
        if (!isalnum((unsigned char)c) && c != '.' && c != '_' && c != '-')
            return false;
    }
    return true;
}

std::string WindowsFolder()
{
    char dir[MAX_PATH];
    UINT n = GetWindowsDirectoryA(dir, sizeof(dir));
    // 0 means the call failed, and a value of the buffer size or more means the path did not fit.
    if (n == 0 || n >= sizeof(dir))
        return "C:\\windows";
    return dir;
}

void LoadCard(IniReader& ini, CARD_SCENARIO* sc)
{
    ini.Named("Card", "Tuner", kTuners, ARRAYSIZE(kTuners), &sc->tuner);
    ini.Flag("Card", "AudioProcessor", &sc->audioProcessor);
    ini.Flag("Card", "SoundDecoder", &sc->soundDecoder);
    ini.Flag("Card", "Crystal48k", &sc->crystal48k);
    ini.Named("Card", "VideoDecoder", kVideoDecoders, ARRAYSIZE(kVideoDecoders), &sc->videoDecoder);
    ini.Named("Card", "VideoEncoder", kVideoEncoders, ARRAYSIZE(kVideoEncoders), &sc->videoEncoder);
    ini.Named("Card", "Device", kDevices, ARRAYSIZE(kDevices), &sc->device);
    DWORD v = sc->remoteAddress;
    ini.Number("Card", "RemoteI2C", 0xFE, &v);
    // Bit 0 of an I2C address byte is the read/write flag and is dropped: 0x31 becomes 0x30. An
    // address of 0 leaves the receiver out.
    sc->remoteAddress = (BYTE)(v & 0xFE);
    v = sc->gpioInputs;
    ini.Number("Card", "GpioInputs", 0x0F, &v);
    sc->gpioInputs = (BYTE)v;
    char text[256];
    if (ini.Get("Card", "BridgeRevision", text, sizeof(text)) &&
        !ScenarioParseBridgeRevision(text, &sc->bridgeRevision, &sc->bridgeConfig80))
        ini.Problem("Card", "BridgeRevision", text, "not a revision 0 to 2 [,dword], default kept");
    // Setting 0 gives a card without stations, unless the file has Station sections of its own.
    bool builtIn = true;
    ini.Flag("Card", "BuiltInStations", &builtIn);
    if (!builtIn)
        sc->stations.clear();
    // An empty value means no log and is not reported.
    if (ini.Get("Card", "BusLog", text, sizeof(text)) && text[0]) {
        if (SafeFileName(text))
            sc->busLogPath = WindowsFolder() + "\\" + text;
        else
            ini.Problem("Card", "BusLog", text, "only a plain file name in the Windows folder, no log");
    }
    if (ini.Get("Card", "PlaybackWav", text, sizeof(text)) && text[0]) {
        if (SafeFileName(text))
            sc->playbackWavPath = WindowsFolder() + "\\" + text;
        else
            ini.Problem("Card", "PlaybackWav", text, "only a plain file name in the Windows folder, no file");
    }
}

void LoadEeprom(IniReader& ini, CARD_SCENARIO* sc)
{
    // The bytes that follow from the board's parts are set first, so an [Eeprom] line for the same
    // offset wins.
    sc->eeprom[EEPROM_CRYSTAL] = sc->crystal48k ? 0x00 : EEPROM_NOT_48K;
    // The SAA7118 board comes before the processor test, so its byte does not carry the PT2313
    // bit. With the NTSC tuner the results are 0x71 for that board and 0x21 for one with the
    // PT2313.
    BYTE board = sc->videoDecoder == CARD_DECODER_SAA7118 ? EEPROM_SAA7118
                 : sc->audioProcessor                      ? EEPROM_PT2313
                                                           : 0;
    sc->eeprom[EEPROM_BOARD] = board | (sc->tuner == CARD_TUNER_NTSC ? EEPROM_FM1236 : 0);
    for (const std::string& line : ini.Lines("Eeprom")) {
        std::string key, value;
        DWORD offset, byte;
        // Both sides may be decimal or hexadecimal: 46=0x21 and 0x2E=33 set the same byte.
        if (!SplitLine(line, &key, &value) || !ScenarioParseNumber(key.c_str(), 255, &offset) ||
            !ScenarioParseNumber(value.c_str(), 255, &byte)) {
            ini.Problem("Eeprom", key.c_str(), value.c_str(), "expected offset=byte, line ignored");
            continue;
        }
        sc->eeprom[offset] = (BYTE)byte;
    }
}

void LoadStations(IniReader& ini, CARD_SCENARIO* sc)
{
    bool first = true;
    for (const std::string& section : ini.SectionNames()) {
        // Any section whose name begins with "Station" counts, in either case, so the rest of the
        // name is free.
        if (_strnicmp(section.c_str(), "Station", 7) != 0)
            continue;
        // Happens at the first such section even if that station is then refused, so the built-in
        // ones do not mix with the file's.
        if (first) {
            sc->stations.clear(); // the file's stations replace the built-in ones
            first = false;
        }
        char text[256];
        CARD_STATION st;
        if (!ini.Get(section.c_str(), "Frequency", text, sizeof(text)) ||
            !ScenarioParseMHz(text, &st.frequencyHz)) {
            ini.Problem(section.c_str(), "Frequency", text,
                        "needs a carrier of 40 to 1000 MHz, station ignored");
            continue;
        }
        if (sc->stations.size() >= CARD_MAX_STATIONS) {
            ini.Problem(section.c_str(), "", "", "too many stations, ignored");
            continue;
        }
        // Defaults must stand before Source runs. The section's name serves as the station's name
        // until a Name key replaces it.
        SetSource(&st.source, section.c_str(), CARD_PICTURE_BARS, RGB(255, 255, 255), 1000, CARD_SOUND_MONO,
                  sc->tuner == CARD_TUNER_NTSC ? 525 : 625);
        ini.Source(section.c_str(), &st.source);
        sc->stations.push_back(st);
    }
}

// A section with at least one line connects the input by itself; Connected=0 unplugs it again but
// keeps its description. Without the section both stay as they were.
void LoadInput(IniReader& ini, const char* section, bool* connected, CARD_SOURCE* source)
{
    if (ini.Lines(section).empty())
        return;
    *connected = true;
    ini.Flag(section, "Connected", connected);
    ini.Source(section, source);
}

void LoadKeys(IniReader& ini, CARD_SCENARIO* sc)
{
    // Read line by line, since asking Windows for "Key" would return only the first of several
    // lines with that name.
    for (const std::string& line : ini.Lines("Remote")) {
        std::string key, value;
        DWORD parts[2];
        // Tested from left to right, so parts[1] is looked at only after SplitNumbers has filled
        // both numbers.
        if (!SplitLine(line, &key, &value) || _stricmp(key.c_str(), "Key") != 0 ||
            SplitNumbers(value, 0x7FFFFFFF, parts, 2) != 2 || parts[1] > 255) {
            ini.Problem("Remote", key.c_str(), value.c_str(), "expected Key=<ms>,<code byte>, ignored");
            continue;
        }
        if (sc->keys.size() >= CARD_MAX_KEYS) {
            ini.Problem("Remote", key.c_str(), value.c_str(), "too many keys, ignored");
            continue;
        }
        CARD_KEY k = {parts[0], (BYTE)parts[1]};
        // Kept in time order; keys of the same time keep their file order.
        size_t at = sc->keys.size();
        // RemoteCode depends on this order. With keys at 100 and 300 ms, one at 200 steps back
        // over 300 and stops behind 100.
        while (at > 0 && sc->keys[at - 1].atMs > k.atMs)
            at--;
        sc->keys.insert(sc->keys.begin() + at, k);
    }
}

// Sorts the lines into two lists: StreamError goes to streamFaults, the acknowledge faults go to
// faults.
void LoadFaults(IniReader& ini, CARD_SCENARIO* sc)
{
    for (const std::string& line : ini.Lines("Faults")) {
        std::string key, value;
        DWORD kind, parts[3] = {0, 0, 0};
        // Stays -1 when the line has no '=' or the key is unknown, so one test below refuses these
        // together with a wrong count.
        int n = -1;
        if (SplitLine(line, &key, &value) && _stricmp(key.c_str(), "StreamError") == 0) {
            // The code must have its top bit set, as failure HRESULTs do: 0x80004005 passes and 1
            // does not.
            if (SplitNumbers(value, 0xFFFFFFFF, parts, 3) != 3 || parts[0] > 7 || parts[1] > 0x7FFFFFFF ||
                (parts[2] & 0x80000000) == 0 || sc->streamFaults.size() >= CARD_MAX_FAULTS) {
                ini.Problem("Faults", key.c_str(), value.c_str(),
                            "expected StreamError=<pin 0-7>,<after ms>,<failure code>, ignored");
                continue;
            }
            CARD_STREAM_FAULT f = {(int)parts[0], parts[1], (HRESULT)parts[2]};
            sc->streamFaults.push_back(f);
            continue;
        }
        if (SplitLine(line, &key, &value) && Lookup(kFaultKinds, ARRAYSIZE(kFaultKinds), key.c_str(), &kind))
            n = SplitNumbers(value, 0x7FFFFFFF, parts, 3);
        // Either the address alone, which leaves both times 0, or the address with both times; a
        // start without an end is refused.
        if (n != 1 && n != 3) {
            ini.Problem("Faults", key.c_str(), value.c_str(),
                        "expected NoAck or DataNoAck=<address>[,<from ms>,<to ms>], ignored");
            continue;
        }
        if (parts[0] > 255 || sc->faults.size() >= CARD_MAX_FAULTS) {
            ini.Problem("Faults", key.c_str(), value.c_str(),
                        "address above 0xFF or too many faults, ignored");
            continue;
        }
        // The read/write bit is cleared, so 0x88 and 0x89 name the same chip.
        CARD_FAULT f = {(BYTE)(parts[0] & 0xFE), (int)kind, parts[1], parts[2]};
        sc->faults.push_back(f);
    }
}

} // namespace

// Takes decimal digits, or hexadecimal ones after 0x, with blanks around them and no sign. A
// leading zero does not mean octal: "010" is ten.
bool ScenarioParseNumber(const char* text, DWORD maxValue, DWORD* value)
{
    const char* p = SkipBlanks(text);
    DWORD v = 0;
    int digits = 0;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        for (p += 2; isxdigit((unsigned char)*p); p++, digits++) {
            DWORD d = isdigit((unsigned char)*p) ? *p - '0' : (tolower((unsigned char)*p) - 'a' + 10);
            // Tested before multiplying, so v can neither pass maxValue nor overflow. With a limit
            // of 255, v = 15 and d = 15 pass since (255 - 15) / 16 = 15, while v = 16 is refused.
            // The first test keeps the subtraction from wrapping.
            if (d > maxValue || v > (maxValue - d) / 16)
                return false;
            v = v * 16 + d;
        }
    } else {
        for (; isdigit((unsigned char)*p); p++, digits++) {
            DWORD d = *p - '0';
            // The same test in base ten: for "256" under 255, v = 25 is above (255 - 6) / 10 = 24.
            if (d > maxValue || v > (maxValue - d) / 10)
                return false;
            v = v * 10 + d;
        }
    }
    // "0x" alone has no digits and fails here, as does text after the number.
    if (digits == 0 || !AtEnd(p))
        return false;
    *value = v;
    return true;
}

// Works in whole numbers so that the result is exact to 1 Hz: "77.3125" gives 77 and 312500,
// together 77312500.
bool ScenarioParseMHz(const char* text, DWORD* hz)
{
    const char* p = SkipBlanks(text);
    DWORD whole = 0, fraction = 0, scale = 1000000;
    int digits = 0;
    // Five digits cannot overflow; a sixth is caught by the next test.
    for (; isdigit((unsigned char)*p) && digits < 5; p++, digits++)
        whole = whole * 10 + (*p - '0');
    if (digits == 0 || isdigit((unsigned char)*p))
        return false;
    if (*p == '.') {
        int fracDigits = 0;
        for (p++; isdigit((unsigned char)*p); p++, fracDigits++) {
            if (fracDigits >= 6)
                return false; // finer than 1 Hz
            // The first digit after the point is worth 100000 Hz, the sixth 1 Hz.
            scale /= 10;
            fraction += (*p - '0') * scale;
        }
        // A point with no digits after it, as in "55.", is refused.
        if (fracDigits == 0)
            return false;
    }
    // The upper limit is inclusive: 1000 passes, 1000.000001 does not.
    if (!AtEnd(p) || whole < 40 || whole > 1000 || (whole == 1000 && fraction != 0))
        return false;
    *hz = whole * 1000000 + fraction;
    return true;
}

bool ScenarioParseColour(const char* text, COLORREF* colour)
{
    const char* p = SkipBlanks(text);
    DWORD v;
    if (*p == '#') {
        int n = 0;
        DWORD rgb = 0;
        // Stops at seven digits, enough to see that there are too many while rgb still fits.
        for (p++; isxdigit((unsigned char)*p) && n < 7; p++, n++)
            rgb = rgb * 16 + (isdigit((unsigned char)*p) ? *p - '0' : tolower((unsigned char)*p) - 'a' + 10);
        // "#FF8000" is read as 0xFF8000 and stored as the COLORREF 0x000080FF, which has red in
        // its low byte.
        if (n != 6 || !AtEnd(p))
            return false;
        *colour = RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
        return true;
    }
    if (!Lookup(kColours, ARRAYSIZE(kColours), p, &v))
        return false;
    *colour = v;
    return true;
}

bool ScenarioParsePicture(const char* text, CARD_PICTURE* picture)
{
    DWORD v;
    if (!Lookup(kPictures, ARRAYSIZE(kPictures), text, &v))
        return false;
    *picture = (CARD_PICTURE)v;
    return true;
}

bool ScenarioParseSound(const char* text, CARD_SOUND* sound)
{
    DWORD v;
    if (!Lookup(kSounds, ARRAYSIZE(kSounds), text, &v))
        return false;
    *sound = (CARD_SOUND)v;
    return true;
}

bool ScenarioParseBridgeRevision(const char* text, BYTE* revision, DWORD* config80)
{
    // The second number is optional and is then 0: "1" gives revision 1 with config 0, "2,0x10"
    // gives 2 with 16.
    DWORD parts[2] = {0, 0};
    int count = SplitNumbers(text, 0xFFFFFFFF, parts, 2);
    if (count < 1 || parts[0] > 2)
        return false;
    *revision = (BYTE)parts[0];
    *config80 = parts[1];
    return true;
}

// Gives ScenarioLoad the values that the file's sections then override.
void ScenarioBuiltIn(CARD_SCENARIO* sc)
{
    sc->tuner = CARD_TUNER_NTSC;
    sc->audioProcessor = true;
    sc->soundDecoder = true;
    sc->crystal48k = true;
    sc->videoDecoder = CARD_DECODER_SAA7114;
    sc->videoEncoder = CARD_ENCODER_BT860;
    sc->device = CARD_DEVICE_DIRECT;
    sc->remoteAddress = 0x30;
    sc->gpioInputs = 0;
    sc->bridgeRevision = 1;
    sc->bridgeConfig80 = 0;
    // 0xFF is what erased EEPROM cells read as. The two bytes set after it must agree with the
    // crystal, tuner and audio processor chosen above.
    memset(sc->eeprom, 0xFF, sizeof(sc->eeprom));
    sc->eeprom[EEPROM_CRYSTAL] = 0x00;
    sc->eeprom[EEPROM_BOARD] = EEPROM_PT2313 | EEPROM_FM1236;
    sc->stations.clear();
    for (const BUILTIN_STATION& b : kBuiltInStations) {
        CARD_STATION st;
        st.frequencyHz = b.frequencyHz;
        SetSource(&st.source, b.name, b.picture, b.colour, b.toneHz, b.sound, 525);
        sc->stations.push_back(st);
    }
    sc->compositeConnected = true;
    SetSource(&sc->composite, "Composite", CARD_PICTURE_BARS, RGB(255, 255, 255), 440, CARD_SOUND_MONO, 525);
    sc->svideoConnected = false;
    // Described although it is unplugged, so that an SVideo section has defaults to start from.
    SetSource(&sc->svideo, "S-Video", CARD_PICTURE_BARS, RGB(255, 255, 255), 440, CARD_SOUND_MONO, 525);
    sc->keys.clear();
    sc->faults.clear();
    sc->busLogPath.clear();
    sc->playbackWavPath.clear();
    sc->origin = "built-in";
    sc->problems.clear();
}

// Returns false when there is no file, but *sc then still holds the built-in scenario.
bool ScenarioLoad(const char* path, CARD_SCENARIO* sc)
{
    ScenarioBuiltIn(sc);
    if (!path || GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES)
        return false;
    sc->origin = path;
    IniReader ini(path, sc);
    LoadCard(ini, sc);
    // The built-in sources have 525 lines and a PAL card needs 625. This comes before the station
    // and input sections are read, so a Lines key there still wins.
    if (sc->tuner == CARD_TUNER_PAL) {
        for (CARD_STATION& st : sc->stations)
            st.source.lines = 625;
        sc->composite.lines = sc->svideo.lines = 625;
    }
    LoadEeprom(ini, sc);
    LoadStations(ini, sc);
    LoadInput(ini, "Composite", &sc->compositeConnected, &sc->composite);
    LoadInput(ini, "SVideo", &sc->svideoConnected, &sc->svideo);
    LoadKeys(ini, sc);
    LoadFaults(ini, sc);
    return true;
}

// Holds a log name to the same rule as the BusLog key; *path is left alone when the name is
// refused.
bool ScenarioLogPath(const char* name, std::string* path)
{
    if (!SafeFileName(name))
        return false;
    *path = WindowsFolder() + "\\" + name;
    return true;
}

std::string ScenarioDefaultPath()
{
    return WindowsFolder() + "\\QLCARD.INI";
}
