#include "cardkey/cardkey.h"

#include "suite/ini.h"
#include "suite/registry.h"

#include <windows.h>

const char CARD_SETTINGS_INI[] = "MVNTVFM.INI";

namespace
{

// The audio processors the TV programs know, by the code their settings use for each.
struct PROCESSOR_CODE {
    uint32_t chip;
    int code;
};
const PROCESSOR_CODE kProcessorCodes[] = {
    {8788, 16},  // 0x2254
    {8979, 33},  // 0x2313, the PT2313
    {8981, 32},  // 0x2315
    {33813, 2},  // 0x8415
    {33829, 1},  // 0x8425, the TDA8425 sound switch
    {0, 0},
};

// A default video device named like this is a place holder of the model, not a device.
const char kNoDevice[] = "Nothing";

// The descriptive texts of the card key, in its order.
const CARD_TEXT kKeyTexts[] = {CARD_COPYRIGHT, CARD_COMPANY, CARD_PRODUCT, CARD_FUNCTION};

// What the model's Function says of the FM radio: [FM] Disable, or -1 to leave it.
struct FUNCTION_FM {
    const char* function;
    int disable;
};
const FUNCTION_FM kFunctionFm[] = {{"TV", 1}, {"TV+FM", 0}};

void WriteText(const char* section, const char* key, const std::string& text, const char* file)
{
    WritePrivateProfileStringA(section, key, text.c_str(), file);
}

} // namespace

int CardProcessorCode(uint32_t audioProcessor)
{
    for (const PROCESSOR_CODE& p : kProcessorCodes) {
        if (p.chip == audioProcessor)
            return p.code;
    }
    return (int)audioProcessor;
}

CARD_WRITE_RESULT CardKeyWriteModel(const CARD_MODEL& model)
{
    const std::string& hkey = model.text[CARD_HKEY];
    if (hkey.empty())
        return CARD_NO_HKEY;
    if (hkey.size() > CARD_TEXT_CHARS)
        return CARD_HKEY_TOO_LONG;
    bool failed = false;
    for (CARD_TEXT t : kKeyTexts) {
        const std::string text = CardModelText(model, t);
        if (!text.empty())
            failed |= RegWriteString(HKEY_LOCAL_MACHINE, hkey.c_str(), CardTextName(t), text.c_str()) != ERROR_SUCCESS;
    }
    const CARD_NUMBER_FIELD* fields = CardNumberFields();
    for (int i = 0; i < CARD_NUMBERS; i++) {
        const DWORD value = CardStoredNumber(model, i);
        failed |= RegWriteDword(HKEY_LOCAL_MACHINE, hkey.c_str(), fields[i].name, value) != ERROR_SUCCESS;
    }
    return failed ? CARD_KEY_FAILED : CARD_WRITTEN;
}

CARD_WRITE_RESULT CardRecordWrite(const CARD_MODEL& model, const char* settingsIni)
{
    const CARD_WRITE_RESULT written = CardKeyWriteModel(model);
    if (written != CARD_WRITTEN && written != CARD_KEY_FAILED)
        return written;

    const std::string video = CardModelText(model, CARD_VIDEOSRC);
    if (!video.empty() && !StrFindNoCase(video.c_str(), kNoDevice)) {
        WriteText("VFW", "DefaultVideo", video, settingsIni);
        WriteText("VideoDevice", "Default", video, settingsIni);
    }
    IniWriteInt("AV", "Processor", CardProcessorCode(CardAudioProcessor(model)), settingsIni);
    const CARD_NUMBER_FIELD* fields = CardNumberFields();
    for (int i = 0; i < CARD_NUMBERS; i++) {
        for (const auto& m : fields[i].mirror) {
            if (!m.section)
                continue;
            const uint32_t v = model.number[i];
            IniWriteInt(m.section, m.key, m.form == CARD_MIRROR_NONZERO ? v != 0 : (int)v, settingsIni);
        }
    }
    const std::string function = CardModelText(model, CARD_FUNCTION);
    for (const FUNCTION_FM& f : kFunctionFm) {
        if (function == f.function)
            IniWriteInt("FM", "Disable", f.disable, settingsIni);
    }
    return written;
}

bool CardKeyWrite(const std::string& iniPath, const char* model)
{
    const CardIni ini(iniPath);
    return model && CardKeyWriteModel(CardModelRead(ini, model)) == CARD_WRITTEN;
}
