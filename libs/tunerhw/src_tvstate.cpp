/*
 * Holds the shared tuning state and writes the library's log. The same constant record serves as
 * initial value and as reset value of the settings, so the two cannot drift apart.
 */
#include "tunerhw/tvstate.h"

#include "tunerhw/tvcountry.h"
#include "tunerhw/tvtuner.h"

#include "suite/log.h"

#include <stdio.h>

static const TunerSettings kSettingsAtLoad = {1, 1, 0, 1, 27, -1, 0, 0};

TunerSettings tvSettings = kSettingsAtLoad;
int tvFormat = TV_FORMAT_NTSC_M;
int tvFormatCountry = TV_FORMAT_NTSC_M;
DWORD AudioMode = 0;
double wdmChannelFreq = 0.0;

void TunerStateReset()
{
    tvSettings = kSettingsAtLoad;
    tvFormat = TV_FORMAT_NTSC_M;
    tvFormatCountry = TV_FORMAT_NTSC_M;
    AudioMode = 0;
    wdmChannelFreq = 0.0;
    TunerUserTableClear();
    TunerAudioPresetReset();
}

// Line counter of the library log; numbered from 1 after each clear.
static int g_wdmLogLine = 0;

void TVwdmLogWrite(const char* text)
{
    if (!text)
        text = "";
    if (lstrcmpiA(text, "INIT CLEAR") == 0) {
        char path[MAX_PATH];
        UINT n = GetWindowsDirectoryA(path, MAX_PATH);
        // n leaves out the terminator, while sizeof counts it with the backslash: 14 bytes here,
        // so a folder path of up to 246 characters fits.
        if (n > 0 && n + sizeof("\\" TV_INI_TUNERDBG) <= MAX_PATH) {
            lstrcatA(path, "\\" TV_INI_TUNERDBG);
            DeleteFileA(path);
        }
        DeleteFileA(TV_INI_LIBLOG);
        g_wdmLogLine = 0;
        return;
    }
    LogAppendLine(TV_INI_LIBLOG, ++g_wdmLogLine, text);
}
