/*
 * Loads the tuning settings from the INI files and derives the TV format and sound system from the
 * stored country. TunerSettingsLoad drives it: it fills tvSettings, then TVCFG_GetFormat maps the
 * country text, publishes the format and passes both to TVCFG_SetAudioMode. Reading the format
 * therefore also writes the registry and the INI file.
 */
#include "core/tvcountry.h"
#include "core/tvstate.h"
#include "core/tvtuner.h"

#include "suite/ini.h"
#include "suite/registry.h"

#include <stdio.h>

// The format is published for the capture drivers' set-up and the other programs of the suite.
static void PublishFormat(int format)
{
    RegWriteDword(HKEY_LOCAL_MACHINE, "Software\\Morvane\\BTTV", "tvFormat", (DWORD)format);
    RegWriteDword(HKEY_LOCAL_MACHINE, "Software\\Morvane\\TV1", "tvFormat", (DWORD)format);
}

int TVCFG_GetFormat(char* country)
{
    char own[TV_COUNTRY_SIZE];
    // A caller that needs only the format may pass null; any other buffer must hold
    // TV_COUNTRY_SIZE characters.
    if (!country)
        country = own;
    GetPrivateProfileStringA("Country", "Country", "", country, TV_COUNTRY_SIZE, TV_INI_SETTINGS);
    // The empty default above brings a missing key here as well as an empty one, so the mapping
    // always gets a text.
    if (!country[0])
        lstrcpynA(country, "(NTSC-M)", TV_COUNTRY_SIZE);
    const int format = TVCFG_FormatFromText(country);
    PublishFormat(format);
    TVCFG_SetAudioMode(country, format);
    return format;
}

void TVCFG_SetAudioMode(const char* country, int format)
{
    AudioMode = TVCFG_AudioModeFor(country, format);
    IniWriteInt("Country", "TVAudio", (int)AudioMode, TV_INI_SETTINGS);
    RegWriteDword(HKEY_LOCAL_MACHINE, "Software\\Morvane\\TVAudio", "AudioMode", AudioMode);
}

DWORD TVCFG_GetAudioMode()
{
    // Read from the registry, not from AudioMode, so a value stored by another process is seen
    // too.
    return RegReadDword(HKEY_LOCAL_MACHINE, "Software\\Morvane\\TVAudio", "AudioMode");
}

void TunerSettingsLoad()
{
    TunerSettings& s = tvSettings;
    s.brand = IniReadInt("TV", "Brand", s.brand, TV_INI_SETTINGS);
    s.system = IniReadInt("TV", "System", s.system, TV_INI_SETTINGS);
    s.debug = IniReadInt("TV", "Debug", s.debug, TV_INI_SETTINGS);
    s.fast = IniReadInt("TV", "Fast", s.fast, TV_INI_SETTINGS);
    s.dualBand2CH = IniReadInt("TV", "DualBand2CH", s.dualBand2CH, TV_INI_SETTINGS);
    s.enableFreeScan = IniReadInt("TV", "EnableFreeScan", s.enableFreeScan, TV_INI_SETTINGS);
    s.lockFlag = IniReadInt("TV", "LockFlag", s.lockFlag, TV_INI_SETTINGS);

    // Unlike the [TV] values, the default is 0 and not the previous value: removing the key turns
    // the user table off at the next load.
    s.userTable = IniReadInt("User Table", "Enable", 0, TV_INI_USERDIV) != 0;
    IniWriteInt("TV", "User Table", s.userTable, TV_INI_SETTINGS);

    // The country always decides the format, whatever [TV] System holds.
    char country[TV_COUNTRY_SIZE];
    tvFormat = tvFormatCountry = TVCFG_GetFormat(country);
    s.system = tvFormat;

    // Comes last because it works from the format and settings assigned above.
    TunerSysInit();
}
