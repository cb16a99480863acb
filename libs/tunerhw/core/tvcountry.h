// The viewer's country decides the TV format (channel tables, tuner records, video standard) and the TV
// sound system. Country set-up programs store a new country with TVCFG_SetCountry; the library maps the
// stored country at every settings load.
#pragma once

#include "tunerhw/tvparam.h"

#include <windows.h>

enum { TV_COUNTRY_SIZE = 32 }; // country buffer of TVCFG_GetFormat: at most 31 characters

// TV format codes that the country names produce (others exist only in the tables).
enum {
    TV_FORMAT_NONE = -1,
    TV_FORMAT_NTSC_M = 1,
    TV_FORMAT_NTSC_JAPAN = 2,
    TV_FORMAT_NTSC_HRC = 3,
    TV_FORMAT_NTSC_IRC = 4,
    TV_FORMAT_SECAM_L = 16,
    TV_FORMAT_SECAM_BG = 17,
    TV_FORMAT_SECAM_DK = 18,
    TV_FORMAT_PAL_BG = 32,
    TV_FORMAT_PAL_DK = 33,
    TV_FORMAT_PAL_I = 35,
    TV_FORMAT_PAL_M = 36,
    TV_FORMAT_PAL_N = 37,
    TV_FORMAT_PAL_NC = 41,
};

// Stores a new country (INI files, registry, capture drivers' DriverData values) and returns the number of
// capture-driver instances whose audio country code changed. Does not reload the library's own settings.
extern "C" int TVAPI TVCFG_SetCountry(const char* country);

// Reads MVNTVFM.INI [Country] Country into the buffer (TV_COUNTRY_SIZE characters; empty becomes
// "(NTSC-M)"), maps it, publishes the format in the registry and the sound system, returns the format.
int TVCFG_GetFormat(char* country);
// Computes the sound-system code of a country text and format, keeps it in AudioMode and stores it in
// MVNTVFM.INI [Country] TVAudio and the registry.
void TVCFG_SetAudioMode(const char* country, int format);
// The stored sound-system code (registry), 0 when missing.
DWORD TVCFG_GetAudioMode();
// Writes the capture drivers' DriverData values for the stored country; returns the number of instances
// whose audio country code changed.
int TVCFG_SetDriverData();

// The mapping itself, without any file or registry access.
int TVCFG_FormatFromText(const char* country);
DWORD TVCFG_AudioModeFor(const char* country, int format);

// The values a capture driver instance gets in its DriverData key for a format.
struct TvDriverData {
    DWORD audioCountryCode; // WWAudioCountryCode
    DWORD colorKillEnable;
    DWORD videoStandard; // DirectShow AnalogVideoStandard flags
    DWORD pll27;
    DWORD oddDelay;
    DWORD evenDelay;
    DWORD oddActive;
    DWORD evenActive;
};
DWORD TVCFG_AudioCountryCode(int format);
const TvDriverData* TVCFG_DriverDataFor(int format);
// TunerType of the CX88TUNE.SYS tuner driver for a format.
DWORD TVCFG_Cx88TunerType(int format);

enum { TV_AUDIO_PRESET_SIZE = 24 };
// The preset block of the stereo sound decoder (I2C 0xB0, registers 0..23) for the stored sound system,
// set up for the sound mode (the TVP_AUDIO_MODE value); the block is kept, so changes carry into its next
// use. Null and a length of 0 when the sound system has no block.
BYTE* TunerAudioPreset(int soundMode, int* length);
// Puts the six preset blocks back to their values at library load.
void TunerAudioPresetReset();

// The settings load run at every library start and by back-ends that re-read the settings: the [TV]
// tuning settings, the user-table switch, tvFormat from the country, then TunerSysInit.
void TunerSettingsLoad();
