/*
 * Defines the process-wide tuner state with its load-time values, puts it back on request, and
 * writes the numbered diagnostic log. The variables are plain globals without locking here.
 */
#include "core/tvstate.h"

#include "core/tvcardio.h"
#include "core/tvcountry.h"
#include "core/tvtuner.h"

#include "suite/log.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

// Values in field order: brand 1, system 1, debug 0, fast 1, dualBand2CH 27, enableFreeScan -1,
// lockFlag 0, userTable 0. A field added in the middle of the struct shifts them.
static const TunerSettings kSettingsAtLoad = {1, 1, 0, 1, 27, -1, 0, 0};

TunerSettings tvSettings = kSettingsAtLoad;
int tvFormat = TV_FORMAT_NTSC_M;
int tvFormatCountry = TV_FORMAT_NTSC_M;
DWORD AudioMode = 0;
double wdmChannelFreq = 0.0;

int DevID = 0;
DWORD VdoDev = 0;
int wdmSource = 4;
int wdmChannel = 10;
int wdmChChanging = 0;
int wdmRmAccessing = 0;
int wdmAudioMuted = 0;
int wdmScanRunning = 1;
HWND wdmScanWindow = nullptr;
int nLoad = 0;
HINSTANCE wdmModule = nullptr;
int wdmTunerI2C = 0xC0;
int wdmDecoderI2C = 0;
int wdmRemoteI2C = 0;
int wdmMicroTuner = 0;

// Repeats the initial values above by hand, so a changed default must be changed in both places.
// wdmModule and the log's line counter keep their values.
void TunerStateReset()
{
    tvSettings = kSettingsAtLoad;
    tvFormat = TV_FORMAT_NTSC_M;
    tvFormatCountry = TV_FORMAT_NTSC_M;
    AudioMode = 0;
    wdmChannelFreq = 0.0;
    DevID = 0;
    VdoDev = 0;
    wdmSource = 4;
    wdmChannel = 10;
    wdmChChanging = 0;
    wdmRmAccessing = 0;
    wdmAudioMuted = 0;
    wdmScanRunning = 1;
    wdmScanWindow = nullptr;
    nLoad = 0;
    wdmTunerI2C = 0xC0;
    wdmDecoderI2C = 0;
    wdmRemoteI2C = 0;
    wdmMicroTuner = 0;
    memset(&mvnWdmExt, 0, sizeof(mvnWdmExt));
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
        // The sizeof counts the backslash and the terminating zero: a 10-character folder needs 10
        // + 14 = 24 of the 260 characters. When the folder is unknown or too long, only the trace
        // file's deletion is skipped.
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

void TVwdmLogf(const char* format, ...)
{
    char line[256];
    va_list args;
    va_start(args, format);
    // The size limit cuts long text and still leaves room for the terminating zero.
    vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    // The finished text is compared with the clear command too, so a line formatted as "INIT
    // CLEAR" empties the log.
    TVwdmLogWrite(line);
}
