#include "core/tvcountry.h"
#include "core/tvstate.h"

#include "suite/registry.h"

#include <stdio.h>
#include <string.h>

namespace
{

// Where the capture drivers keep their per-instance settings, on the NT family and on Windows 9x.
const char* const kDriverClassKeys[] = {
    "SYSTEM\\CurrentControlSet\\Control\\Class\\{4D36E96C-E325-11CE-BFC1-08002BE10318}",
    "System\\CurrentControlSet\\Services\\Class\\MEDIA",
};
const int kDriverInstances = 64;

void SetDword(HKEY key, const char* name, DWORD value)
{
    RegSetValueExA(key, name, 0, REG_DWORD, (const BYTE*)&value, sizeof(value));
}

// One instance's DriverData: only instances that already carry an audio country code belong to the
// capture drivers this concerns. Returns 1 when the stored code was there and differed from the new one.
int UpdateDriverData(const char* instanceKey, const TvDriverData& v)
{
    char path[160];
    snprintf(path, sizeof(path), "%s\\DriverData", instanceKey);
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &key) != ERROR_SUCCESS)
        return 0;
    int changed = 0;
    DWORD type = 0;
    DWORD old = 0;
    DWORD size = sizeof(old);
    LONG rc = RegQueryValueExA(key, "WWAudioCountryCode", nullptr, &type, (BYTE*)&old, &size);
    if (rc == ERROR_SUCCESS || rc == ERROR_MORE_DATA) {
        // A value of another type or size cannot hold the new code, so it counts as changed.
        if (rc != ERROR_SUCCESS || type != REG_DWORD || size != sizeof(old) || old != v.audioCountryCode)
            changed = 1;
        SetDword(key, "WWAudioCountryCode", v.audioCountryCode);
        SetDword(key, "ColorKillEnable", v.colorKillEnable);
        SetDword(key, "VideoStandard", v.videoStandard);
        SetDword(key, "Pll27", v.pll27);
        SetDword(key, "OddDelay", v.oddDelay);
        SetDword(key, "EvenDelay", v.evenDelay);
        SetDword(key, "OddActive", v.oddActive);
        SetDword(key, "EvenActive", v.evenActive);
    }
    RegCloseKey(key);
    return changed;
}

// The Conexant tuner driver takes its tuner type from the same DriverData key.
void UpdateCx88TunerType(const char* instanceKey, int format)
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, instanceKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return;
    char driver[129] = "";
    DWORD type = 0;
    DWORD size = 128;
    LONG rc = RegQueryValueExA(key, "NTMPDriver", nullptr, &type, (BYTE*)driver, &size);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS || type != REG_SZ)
        return;
    driver[size < 128 ? size : 128] = 0;
    if (lstrcmpiA(driver, "CX88TUNE.SYS") != 0)
        return;
    char path[160];
    snprintf(path, sizeof(path), "%s\\DriverData", instanceKey);
    RegWriteDword(HKEY_LOCAL_MACHINE, path, "TunerType", TVCFG_Cx88TunerType(format));
}

// A country text goes into INI files and the registry as one line: a line break would start new keys or
// sections in MVNTVFM.INI, so the text ends at the first one.
void CountryLine(const char* country, char* line, size_t size)
{
    if (!country)
        country = "";
    size_t n = strcspn(country, "\r\n");
    if (n >= size)
        n = size - 1;
    memcpy(line, country, n);
    line[n] = 0;
}

} // namespace

int TVCFG_SetDriverData()
{
    char country[TV_COUNTRY_SIZE];
    const int format = TVCFG_GetFormat(country);
    const TvDriverData* values = TVCFG_DriverDataFor(format);
    int changed = 0;
    for (const char* classKey : kDriverClassKeys) {
        for (int i = 0; i < kDriverInstances; i++) {
            char instance[128];
            snprintf(instance, sizeof(instance), "%s\\%04d", classKey, i);
            if (values)
                changed += UpdateDriverData(instance, *values);
            UpdateCx88TunerType(instance, format);
        }
    }
    return changed;
}

extern "C" int TVAPI TVCFG_SetCountry(const char* country)
{
    char text[1024];
    CountryLine(country, text, sizeof(text));
    char trace[sizeof(text) + 32];
    snprintf(trace, sizeof(trace), "TVCFG_SetCountry(%s)", text);
    TVwdmLogWrite(trace);

    // Band settings of the outside FM radio program: Japan's FM band starts at 70 MHz.
    const bool japan = lstrcmpiA(text, "Japan") == 0 || lstrcmpiA(text, "NTSC-J") == 0;
    WritePrivateProfileStringA("FM", "Base", japan ? "7000" : "8800", TV_INI_FM);
    WritePrivateProfileStringA("FM", "Mode", japan ? "3" : "0", TV_INI_FM);

    WritePrivateProfileStringA("Country", "Country", text, TV_INI_SETTINGS);
    RegWriteString(HKEY_LOCAL_MACHINE, "Software\\Morvane\\BTTV", "tvCountry", text);
    RegWriteString(HKEY_LOCAL_MACHINE, "Software\\Morvane\\TV1", "tvCountry", text);

    char stored[TV_COUNTRY_SIZE];
    const int format = TVCFG_GetFormat(stored);
    char value[16];
    snprintf(value, sizeof(value), "0x%02x", format);
    WritePrivateProfileStringA("Country", "TvFormat", value, TV_INI_SETTINGS);
    snprintf(value, sizeof(value), "%d", format);
    WritePrivateProfileStringA("TV", "System", value, TV_INI_SETTINGS);

    // A new country invalidates the per-channel frequency lines: the next settings load rebuilds both
    // bands from the new format's tables.
    WritePrivateProfileStringA("AirFreq", "001", "0", TV_INI_SETTINGS);
    WritePrivateProfileStringA("CableFreq", "001", "0", TV_INI_SETTINGS);

    RegWriteDword(HKEY_LOCAL_MACHINE, "Software\\Morvane\\BTTV", "tvFormat", (DWORD)format);
    RegWriteDword(HKEY_LOCAL_MACHINE, "Software\\Morvane\\TV1", "tvFormat", (DWORD)format);
    TVCFG_SetAudioMode(text, format);

    return TVCFG_SetDriverData();
}
