#include "cardkey/cardkey.h"

#include "tunerhw/tvcard.h"

#include <windows.h>

#include <stdlib.h>
#include <string.h>

namespace
{

const char kAbsent[] = "\x01<absent>";

bool ModelValue(const std::string& ini, const char* model, const char* name, char* out, int size)
{
    GetPrivateProfileStringA(model, name, kAbsent, out, size, ini.c_str());
    return strcmp(out, kAbsent) != 0;
}

bool NotWritten(const char* name)
{
    return strcmp(name, "AudioMTS") == 0 || strcmp(name, "MTSioSAP2") == 0 || strcmp(name, "TVfreq") == 0;
}

bool PresentWhenAbsent(const char* name)
{
    return strcmp(name, "VideoComposite") == 0 || strcmp(name, "VideoSVideo") == 0 ||
           strcmp(name, "VideoTuner") == 0;
}

} // namespace

bool CardKeyWrite(const std::string& iniPath, const char* model)
{
    char hkey[MAX_PATH];
    if (!ModelValue(iniPath, model, "HKey", hkey, sizeof(hkey)) || !hkey[0])
        return false;
    HKEY key;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, hkey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return false;
    int count = 0;
    const TVWDM_EXT_FIELD* fields = TVwdmExtFields(&count);
    char text[256];
    DWORD agpioStart = 0;
    if (ModelValue(iniPath, model, "AgpioStart", text, sizeof(text)))
        agpioStart = strtoul(text, nullptr, 16);
    for (int i = 0; i < count; i++) {
        const TVWDM_EXT_FIELD& f = fields[i];
        if (f.textSize) {
            if (f.name[0] && ModelValue(iniPath, model, f.name, text, sizeof(text)))
                RegSetValueExA(key, f.name, 0, REG_SZ, (const BYTE*)text, (DWORD)strlen(text) + 1);
            continue;
        }
        if (NotWritten(f.name))
            continue;
        DWORD value = PresentWhenAbsent(f.name) ? 1 : 0;
        if (ModelValue(iniPath, model, f.name, text, sizeof(text)))
            value = strtoul(text, nullptr, 16);
        if (strcmp(f.name, "AudioProcessor") == 0 && value == 0 && agpioStart > 4095)
            value = agpioStart;
        RegSetValueExA(key, f.name, 0, REG_DWORD, (const BYTE*)&value, sizeof(value));
    }
    RegCloseKey(key);
    return true;
}
