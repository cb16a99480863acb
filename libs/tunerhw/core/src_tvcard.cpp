#include "core/tvcardio.h"

#include "core/tvcountry.h"
#include "tunerhw/tvparam.h"
#include "core/tvstate.h"

#include "suite/ini.h"
#include "suite/progrun.h"
#include "suite/registry.h"

#include <stdio.h>
#include <string.h>

MVNWDMEXT mvnWdmExt;

namespace
{

const char kCardConfigExe[] = "cardconfig.EXE";

constexpr TVWDM_EXT_FIELD Stored(const char* name, size_t offset, int textSize, uint32_t missing)
{
    return {name, offset, textSize, missing};
}

#define TEXT_FIELD(reg, field, size) Stored(reg, offsetof(MVNWDMEXT, field), size, 0)
#define NUMBER(field) Stored(#field, offsetof(MVNWDMEXT, field), 0, 0)
// Inputs that the card configuration utility writes as 1 when the model does not say: a value missing from
// the key means the input is there.
#define PRESENT(field) Stored(#field, offsetof(MVNWDMEXT, field), 0, 1)
#define KEY(n) Stored("RemoteKey" #n, offsetof(MVNWDMEXT, RemoteKey) + 4 * (1##n - 100), 0, 0)

const TVWDM_EXT_FIELD kFields[] = {
    TEXT_FIELD("", DefaultText, TV_CARD_DEFAULT_TEXT),
    TEXT_FIELD("Copyright", Copyright, TV_CARD_TEXT),
    TEXT_FIELD("Company", Company, TV_CARD_TEXT),
    TEXT_FIELD("Product", Product, TV_CARD_TEXT),
    TEXT_FIELD("Function", Function, TV_CARD_TEXT),
    NUMBER(AudioProcessor),
    NUMBER(AgpioStart),
    NUMBER(AgpioEnd),
    NUMBER(AudioTV),
    NUMBER(AudioFM),
    NUMBER(AudioLine),
    NUMBER(AudioNC),
    NUMBER(AudioMTS),
    NUMBER(AudioSW),
    NUMBER(AmutePin),
    NUMBER(AmuteOn),
    NUMBER(AmuteOff),
    NUMBER(AmuteStatus),
    NUMBER(FmFreq),
    NUMBER(GPIE),
    NUMBER(GPOE),
    NUMBER(MTSioStart),
    NUMBER(MTSioEnd),
    NUMBER(MTSioST),
    NUMBER(MTSioSAP),
    NUMBER(MTSioSAP2),
    NUMBER(MTSioMONO),
    NUMBER(MTSioSW),
    NUMBER(MTSspST),
    NUMBER(MTSspSAP),
    NUMBER(MTSsvST),
    NUMBER(MTSsvSAP),
    NUMBER(RemoteStart),
    NUMBER(RemoteEnd),
    NUMBER(RemoteCode),
    NUMBER(RemoteDecoder),
    NUMBER(RemoteI2C),
    NUMBER(RemoteI2Cex),
    NUMBER(RemoteReset),
    NUMBER(RemoteRScode),
    NUMBER(RemoteRSdelay),
    NUMBER(RemoteBitmap),
    NUMBER(RemoteBit0),
    NUMBER(RemoteBit1),
    NUMBER(RemoteBit2),
    NUMBER(RemoteBit3),
    NUMBER(RemoteBit4),
    NUMBER(RemoteBit5),
    NUMBER(RemoteBit6),
    NUMBER(RemoteBit7),
    NUMBER(RemoteBitS),
    NUMBER(RemoteBitSV),
    // clang-format off
    KEY(00), KEY(01), KEY(02), KEY(03), KEY(04), KEY(05), KEY(06), KEY(07), KEY(08), KEY(09),
    KEY(10), KEY(11), KEY(12), KEY(13), KEY(14), KEY(15), KEY(16), KEY(17), KEY(18), KEY(19),
    KEY(20), KEY(21), KEY(22), KEY(23), KEY(24), KEY(25), KEY(26), KEY(27), KEY(28), KEY(29),
    KEY(30), KEY(31), KEY(32), KEY(33), KEY(34), KEY(35), KEY(36), KEY(37), KEY(38), KEY(39),
    // clang-format on
    NUMBER(Saa711I2C),
    NUMBER(TunerI2C),
    NUMBER(TunerBrand),
    NUMBER(TVfreq),
    NUMBER(TVout),
    PRESENT(VideoComposite),
    PRESENT(VideoSVideo),
    PRESENT(VideoTuner),
    NUMBER(VideoCamera),
    NUMBER(VideoLCCamera),
    NUMBER(PowerOnEnabit),
    NUMBER(PowerOffValue),
};

#undef TEXT_FIELD
#undef NUMBER
#undef PRESENT
#undef KEY

const int kFieldCount = (int)(sizeof(kFields) / sizeof(kFields[0]));
static_assert(sizeof(kFields) / sizeof(kFields[0]) == 5 + TV_CARD_NUMBERS, "five texts and 99 numbers");

char* TextAt(MVNWDMEXT& rec, const TVWDM_EXT_FIELD& f)
{
    return reinterpret_cast<char*>(&rec) + f.offset;
}

uint32_t& NumberAt(MVNWDMEXT& rec, const TVWDM_EXT_FIELD& f)
{
    return *reinterpret_cast<uint32_t*>(reinterpret_cast<char*>(&rec) + f.offset);
}

const TVWDM_EXT_FIELD* FieldNamed(const char* name)
{
    for (const TVWDM_EXT_FIELD& f : kFields) {
        if (strcmp(f.name, name) == 0)
            return &f;
    }
    return nullptr;
}

// The card counts as configured only when its key holds AgpioStart as a REG_DWORD: the configuration
// utility always writes it so, and a key left by anything else is not a card description.
bool CardConfigured(const char* cardKey)
{
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, cardKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return false;
    BYTE data[32];
    DWORD size = sizeof(data);
    DWORD type = REG_NONE;
    const LONG rc = RegQueryValueExA(key, "AgpioStart", nullptr, &type, data, &size);
    RegCloseKey(key);
    return rc == ERROR_SUCCESS && type == REG_DWORD;
}

bool ValuePresent(const char* subkey, const char* name)
{
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, subkey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return false;
    const LONG rc = RegQueryValueExA(key, name, nullptr, nullptr, nullptr, nullptr);
    RegCloseKey(key);
    return rc == ERROR_SUCCESS;
}

// A text value into its fixed field. A text longer than the field keeps its beginning, which is what the
// brand-word search and the shown product name need; an unreadable value leaves the field empty.
void ReadText(const char* subkey, const char* name, char* field, int size)
{
    char text[1024];
    field[0] = 0;
    if (RegReadString(HKEY_LOCAL_MACHINE, subkey, name, text, sizeof(text)))
        lstrcpynA(field, text, size);
}

void ReadNumber(const char* subkey, const TVWDM_EXT_FIELD& f, uint32_t* out)
{
    if (f.missing && !ValuePresent(subkey, f.name)) {
        *out = f.missing;
        return;
    }
    *out = RegReadDword(HKEY_LOCAL_MACHINE, subkey, f.name);
}

void StartCardConfig()
{
    // The installation puts the utility beside the programs of the suite, the folder of the program that
    // holds the library; the user chooses the card model there. It is started by that full path: a bare name
    // would be looked for in the caller's current folder first, and whatever lies there would run.
    char path[MAX_PATH + 32];
    const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    char* slash = n > 0 && n < MAX_PATH ? strrchr(path, '\\') : nullptr;
    char line[MAX_PATH + 64];
    if (!slash) {
        TVwdmLogWrite("cardconfig.EXE : the program folder is not known, not started");
        return;
    }
    strcpy(slash + 1, kCardConfigExe);
    const UINT rc = ProgramStart(path, nullptr, SW_SHOWNORMAL);
    snprintf(line, sizeof(line), "WinExec(%s) = %u", path, rc);
    TVwdmLogWrite(line);
}

// FM values by tuner brand and format: the first row whose brand and format set match gives them. An empty
// format set matches any format; 0 keeps the caller's value.
struct FmTunerRow {
    uint32_t brand;
    int formats[7]; // ended by 0
    int ifKHz;
    WORD control;
};

// The NTSC group is the 525-line formats and PAL-M (1, 2, 3, 4, 36), whose FM values the NTSC tuner
// variants share.
const FmTunerRow kFmTunerRows[] = {
    {112, {1, 2, 3, 4, 36, 0}, 41250, 0x8805},        {112, {0}, 0, 0x88A4},
    {65, {1, 2, 3, 4, 36, 0}, 41250, 0x8805},         {65, {35, 0}, 32900, 0x8805},
    {65, {33, 42, 43, 44, 18, 48, 0}, 32400, 0x8805}, {65, {0}, 33400, 0x8805},
};

bool FormatIn(const int* formats, int format)
{
    if (!formats[0])
        return true;
    for (; *formats; formats++) {
        if (*formats == format)
            return true;
    }
    return false;
}

struct CardKeyRow {
    int devId;
    const char* key;
    int mirror;
};

const CardKeyRow kCardKeys[] = {
    {TV_DRV_BT878, "Software\\Morvane\\BTTV", 1},   {TV_DRV_BT4NT, "Software\\Morvane\\BTTV", 1},
    {TV_DRV_CX2388X, "Software\\Morvane\\CXTV", 1}, {TV_DRV_SUNPLUS, "Software\\Morvane\\SPTV", 1},
    {TV_DRV_WINBOND, "Software\\Morvane\\WBTV", 1}, {TV_DRV_NOGATECH, "Software\\Morvane\\NTTV", 1},
    {TV_DRV_NVIDIA, "Software\\Morvane\\NVTV", 1},  {TV_DRV_SAA7134, "Software\\Morvane\\PHTV", 0},
    {TV_DRV_QL5840, "Software\\Morvane\\QLTV", 1},
};

} // namespace

const TVWDM_EXT_FIELD* TVwdmExtFields(int* count)
{
    if (count)
        *count = kFieldCount;
    return kFields;
}

int TVwdmExtRead(const char* cardKey)
{
    if (!cardKey)
        return 0;
    char line[MAX_PATH + 40];
    if (!CardConfigured(cardKey)) {
        snprintf(line, sizeof(line), "TVwdmExtRead(%s) : not configured", cardKey);
        TVwdmLogWrite(line);
        StartCardConfig();
        return 0;
    }
    MVNWDMEXT rec;
    memset(&rec, 0, sizeof(rec));
    for (const TVWDM_EXT_FIELD& f : kFields) {
        if (f.textSize)
            ReadText(cardKey, f.name, TextAt(rec, f), f.textSize);
        else
            ReadNumber(cardKey, f, &NumberAt(rec, f));
    }
    // Boards with one second-program mode store it once.
    if (rec.MTSioSAP2 == 0 && rec.MTSioSAP != 0)
        rec.MTSioSAP2 = rec.MTSioSAP;
    mvnWdmExt = rec;
    snprintf(line, sizeof(line), "TVwdmExtRead(%s) : %s, %s", cardKey, rec.Company, rec.Product);
    TVwdmLogWrite(line);
    return 1;
}

void TVwdmExtSave(const char* key)
{
    if (!key)
        return;
    char line[MAX_PATH + 20];
    snprintf(line, sizeof(line), "TVwdmExtSave(%s)", key);
    TVwdmLogWrite(line);
    for (const TVWDM_EXT_FIELD& f : kFields) {
        if (f.textSize)
            RegWriteString(HKEY_LOCAL_MACHINE, key, f.name, TextAt(mvnWdmExt, f));
        else
            RegWriteDword(HKEY_LOCAL_MACHINE, key, f.name, NumberAt(mvnWdmExt, f));
    }
}

void TVwdmExtMirror(const char* key)
{
    if (!key)
        return;
    char line[MAX_PATH + 20];
    snprintf(line, sizeof(line), "TVwdmExtMirror(%s)", key);
    TVwdmLogWrite(line);
    ReadText(key, "Product", mvnWdmExt.Product, TV_CARD_TEXT);
    ReadText(key, "Function", mvnWdmExt.Function, TV_CARD_TEXT);
    static const char* const kMirrored[] = {"VideoComposite", "VideoSVideo", "VideoTuner", "VideoCamera",
                                            "VideoLCCamera",  "TVout",       "TunerI2C",   "TunerBrand"};
    for (const char* name : kMirrored) {
        const TVWDM_EXT_FIELD* f = FieldNamed(name);
        NumberAt(mvnWdmExt, *f) = RegReadDword(HKEY_LOCAL_MACHINE, key, name);
    }
    const MVNWDMEXT& r = mvnWdmExt;
    // The TV programs offer only the inputs the board has.
    IniWriteInt("Source", "Composite", r.VideoComposite != 0, TV_INI_SETTINGS);
    IniWriteInt("Source", "SVHS", r.VideoSVideo != 0, TV_INI_SETTINGS);
    IniWriteInt("Source", "Air", r.VideoTuner != 0, TV_INI_SETTINGS);
    IniWriteInt("Source", "Cable", r.VideoTuner != 0, TV_INI_SETTINGS);
    IniWriteInt("Source", "Camera", r.VideoCamera != 0, TV_INI_SETTINGS);
    IniWriteInt("Source", "Lumicam", r.VideoLCCamera != 0, TV_INI_SETTINGS);
    IniWriteInt("Source", "PhilipsCCD", r.VideoCamera != 0 && r.VideoLCCamera == 0, TV_INI_SETTINGS);
    IniWriteInt("TV", "I2C", (int)r.TunerI2C, TV_INI_SETTINGS);
    IniWriteInt("TV", "Brand", (int)r.TunerBrand, TV_INI_SETTINGS);
    WritePrivateProfileStringA("Brooktree", "Product", r.Product, TV_INI_SETTINGS);
    TunerSettingsLoad();
}

const char* TVwdmCardKey(int devId, int* mirror)
{
    for (const CardKeyRow& row : kCardKeys) {
        if (row.devId == devId) {
            if (mirror)
                *mirror = row.mirror;
            return row.key;
        }
    }
    if (mirror)
        *mirror = 0;
    return nullptr;
}

int TVwdmExtLoadBox(const char* cardKey, int decoderI2C)
{
    if (!TVwdmExtRead(cardKey))
        return 0;
    TVwdmExtSave(TV_CARD_KEY_ACTIVE);
    wdmTunerI2C = mvnWdmExt.TunerI2C ? (int)(mvnWdmExt.TunerI2C & 0xFF) : 0xC0;
    wdmRemoteI2C = (int)(mvnWdmExt.RemoteI2C & 0xFF);
    wdmDecoderI2C = mvnWdmExt.Saa711I2C ? (int)(mvnWdmExt.Saa711I2C & 0xFF) : decoderI2C;
    TVwdmExtMirror(TV_CARD_KEY_ACTIVE);
    return 1;
}

DWORD TVwdmVideoInput(int source)
{
    switch (source) {
    case TV_SOURCE_COMPOSITE:
        return mvnWdmExt.VideoComposite;
    case TV_SOURCE_SVIDEO:
        return mvnWdmExt.VideoSVideo;
    case TV_SOURCE_CAMERA:
        return mvnWdmExt.VideoCamera;
    default:
        return mvnWdmExt.VideoTuner;
    }
}

bool TVwdmAudioValue(int selection, DWORD* value)
{
    switch (selection) {
    case TV_SOURCE_COMPOSITE:
    case TV_SOURCE_SVIDEO:
    case TV_SOURCE_CAMERA:
        *value = mvnWdmExt.AudioLine;
        return true;
    case TV_SOURCE_FM:
        *value = mvnWdmExt.AudioFM;
        return true;
    case TV_SOURCE_TUNER_CABLE:
    case TV_SOURCE_TUNER_ANTENNA:
        *value = mvnWdmExt.AudioTV;
        return true;
    case 255:
        *value = mvnWdmExt.AudioNC;
        return true;
    default:
        return false;
    }
}

void TVwdmFmTunerIF(int* ifKHz, WORD* control)
{
    for (const FmTunerRow& row : kFmTunerRows) {
        if (row.brand != mvnWdmExt.TunerBrand || !FormatIn(row.formats, tvFormat))
            continue;
        if (row.ifKHz && ifKHz)
            *ifKHz = row.ifKHz;
        if (row.control && control)
            *control = row.control;
        return;
    }
}

int TVwdmFmDivider(int kHz, WORD* control)
{
    // The FM tuners' intermediate frequency and control word, unless the tuner brand needs others; 50 kHz
    // steps.
    int ifKHz = 10700;
    *control = 0x88A5;
    TVwdmFmTunerIF(&ifKHz, control);
    return (kHz + ifKHz) / 50;
}
