/*
 * Turns the stored recording settings into the encoder's header and parameter files, the audio
 * registry values and the globals that describe the next recording. EncParamLocations prepares
 * folders and paths, allocates the motion buffer and loads the master parameters into encParamSet;
 * EncParamPreset then overrides the set by format and standard. The set is checked and rate
 * control initialised before the files are written, and the motion buffer is freed last.
 * EncParamInit follows this path with fixed values if the parameter file is missing, EncParamApply
 * with the INI settings.
 */
#include "encparam/encsettings.h"

#include "encparam/encparam.h"
#include "encparam/encsections.h"
#include "encparam/encwords.h"
#include "encfloat.h"
#include "encreg.h"
#include "suite/ini.h"
#include "suite/log.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

char mpgenRecordFile[256] = ENC_DEFAULT_RECORD_FILE;
// These hold starting values until EncParamApply sets them from the recording section.
int mpgenAudioBitrate = 224;
int mpgenSampleRate = 44100;
int mpgenMpeg2 = 1;

static char g_parFilePath[MAX_PATH] = ENC_PAR_FILE_PATH;
static char g_hdrFilePath[MAX_PATH] = ENC_HDR_FILE_PATH;
// Upper limit in Mbit/s for formats whose table row has a maximum of 0; the setter keeps it
// between 10 and 15.
static double g_mpeg2MaxMbps = 15.0;
static int (*g_tvFormat)() = nullptr;

const char* EncParFilePath()
{
    return g_parFilePath;
}

const char* EncHdrFilePath()
{
    return g_hdrFilePath;
}

void EncParamSetTVFormatSource(int (*tvFormat)())
{
    g_tvFormat = tvFormat;
}

// Without a source function the format is 1, which the rest of the code treats as NTSC.
int EncParamCurrentTVFormat()
{
    return g_tvFormat ? g_tvFormat() : 1;
}

double EncParamMpeg2Max()
{
    return g_mpeg2MaxMbps;
}

// Clamps to 10 through 15: 8 becomes 10, 12.5 stays and 20 becomes 15.
void EncParamSetMpeg2Max(double mbps)
{
    if (!(mbps > 10.0))
        mbps = 10.0; // also for a value that is not a number
    if (mbps > 15.0)
        mbps = 15.0;
    g_mpeg2MaxMbps = mbps;
}

// EncParamPreset uses the stored limit without rereading this key, so an edited key counts after a
// call to this function.
double EncParamMpeg2MaxFromIni()
{
    char text[16];
    EncIniGetText(ENC_SECTION, "MPEG2_MAX_BPS", text, sizeof(text));
    EncParamSetMpeg2Max(EncParseDecimal(text));
    return g_mpeg2MaxMbps;
}

// On return the caller owns the motion buffer and must free it with EncParamMotionFree. If the
// allocation fails, the master file is not read and motion_data is what callers test.
void EncParamLocations()
{
    static const char* const kFolders[] = {"C:\\Program Files", "C:\\Program Files\\Quar Lon",
                                           ENC_APPLICATION_ROOT, ENC_PARAMETER_FOLDER};
    // Parents come before children because CreateDirectoryA makes one level at a time; the result
    // is ignored, as the folders usually exist already.
    for (const char* folder : kFolders)
        CreateDirectoryA(folder, nullptr);

    EncRegWriteStringAll("ParFileName", ENC_PAR_FILE_NAME);
    snprintf(g_parFilePath, sizeof(g_parFilePath), "%s", ENC_PAR_FILE_PATH);
    EncRegWriteStringAll("ParFilePath", g_parFilePath);
    snprintf(g_hdrFilePath, sizeof(g_hdrFilePath), "%s", g_parFilePath);
    // Replaces the last four characters, so the parameter path has to end in a dot and a
    // three-letter extension.
    strcpy(g_hdrFilePath + strlen(g_hdrFilePath) - 4, ".HDR");
    EncRegWriteStringAll("HdrFilePath", g_hdrFilePath);
    EncRegWriteStringAll("ApplicationRoot", ENC_APPLICATION_ROOT);
    char parameterPath[MAX_PATH];
    snprintf(parameterPath, sizeof(parameterPath), "%s\\Parameters\\", ENC_APPLICATION_ROOT);
    EncRegWriteStringAll("ParameterPath", parameterPath);
    CreateDirectoryA(ENC_PARAMETER_FOLDER, nullptr);

    // Writes the template when no master file exists, so the read below has something to load, and
    // leaves an existing master as it is.
    if (GetFileAttributesA(ENC_MASTER_FILE_PATH) == INVALID_FILE_ATTRIBUTES)
        EncParamWriteTemplate(ENC_MASTER_FILE_PATH);

    if (!EncParamMotionAlloc()) {
        MessageBoxA(nullptr, "Sorry, there is no room to allocate motion_data buffer!", nullptr, MB_OK);
        return;
    }
    EncParamRead(ENC_MASTER_FILE_PATH);
}

static void SetPicture(ENCPARAMSET* s, int width, int height)
{
    s->horizontal_size = s->display_horizontal_size = width;
    s->vertical_size = s->display_vertical_size = height;
}

void EncParamInit()
{
    char trace[64];
    snprintf(trace, sizeof(trace), "EncParamInit tvFormat=%d", EncParamCurrentTVFormat());
    LogWrite(trace);

    EncParamLocations();
    ENCPARAMSET* s = &encParamSet;
    s->video_format = 2;
    // Existing parameter files are kept; this branch creates a first pair when the parameter file
    // is missing.
    if (s->motion_data && GetFileAttributesA(g_parFilePath) == INVALID_FILE_ATTRIBUTES) {
        const int f = EncParamCurrentTVFormat();
        s->video_format = (f >= 1 && f <= 4) ? 2 : 1;
        s->bit_rate = 6000000.0;
        s->pic_size = 0;
        s->mpeg1 = 0;
        s->size_class = 0;
        // An odd video_format means 625 lines: 1 gives a height of 576, 2 gives 480.
        SetPicture(s, 704, (s->video_format & 1) ? 576 : 480);
        s->picture_scale = 1.0;
        EncParamCheck();
        EncRateControlInit();
        EncHdrWrite(g_hdrFilePath);
        EncParWrite(g_parFilePath);
    }
    EncParamMotionFree();
}

// A null fill, used for formats without a fill text of their own, leaves the text empty.
static void FillIfEmpty(char* text, int size, const char* fill)
{
    if (text && size > 0 && fill && text[0] == 0)
        snprintf(text, (size_t)size, "%s", fill);
}

// Fits the request to the format and returns the adjusted bitrate and VBR flag through the same
// pointers. "DVD" at 12 Mbit/s becomes 10 and at 2 becomes 3. It changes encParamSet, so the
// master file must be loaded beforehand, or that load would overwrite the result.
void EncParamPreset(const char* format, const char* standard, double* bitrateMbps, int* vbr,
                    char* audioBitrate, int audioBitrateSize, char* audioSamples, int audioSamplesSize)
{
    ENCPARAMSET* s = &encParamSet;
    // A missing or non-finite bitrate counts as 0 and is raised to the format's minimum further
    // down.
    double bitrate = (bitrateMbps && isfinite(*bitrateMbps)) ? *bitrateMbps : 0.0;
    int flag = (vbr && *vbr) ? 1 : 0;

    // NTSC, NTSC_443 and PAL_M are 525-line; PAL_N, SECAM and the other PAL names 625-line.
    if (standard && (StrFindNoCase(standard, "NTSC") || strcmp(standard, "PAL_M") == 0)) {
        s->video_format = 2;
        s->frame_rate_code = 4;
    } else {
        s->video_format = 1;
        s->frame_rate_code = 3;
    }

    // VBR has its own ceiling, ahead of the format's: with the general limit at 15, MPEG-2 at 12
    // Mbit/s stays 12 without VBR and drops to 10 with it.
    if (flag && bitrate > 10.0)
        bitrate = 10.0;

    const ENCFORMATRULE* rule = EncFormatFind(format);
    const double maximum = rule->maxMbps > 0.0 ? rule->maxMbps : g_mpeg2MaxMbps;
    // Equal bounds mark a fixed-rate format: whatever was asked, VCD gets 1.152 Mbit/s.
    if (rule->minMbps == maximum) {
        bitrate = maximum;
    } else {
        if (bitrate < rule->minMbps)
            bitrate = rule->minMbps;
        if (bitrate > maximum)
            bitrate = maximum;
    }
    if (rule->clearsVbr)
        flag = 0;
    SetPicture(s, rule->width, (s->video_format & 1) ? rule->height625 : rule->height525);
    s->mpeg1 = rule->mpeg1;
    s->size_class = rule->sizeClass;
    s->pic_size = rule->picSize;
    s->hhr_filter = rule->hhrFilter;
    s->picture_scale = rule->pictureScale;
    mpgenMpeg2 = rule->mpeg1 ? 0 : 1;
    FillIfEmpty(audioBitrate, audioBitrateSize, rule->fillAudioBitrate);
    FillIfEmpty(audioSamples, audioSamplesSize, rule->fillAudioSamples);

    s->rate_control_vbr = flag;
    // The set holds bits per second, the INI file and the dialog Mbit/s: 4.00 becomes 4000000.
    s->bit_rate = EncDbl(bitrate * 1000000.0);
    if (bitrateMbps)
        *bitrateMbps = bitrate;
    if (vbr)
        *vbr = flag;
}

// The recording file: [QL5840.Param] File, else the current folder's ZU2000.MPG, always with the extension
// MPG; a name that would not fit the recording graph's buffer falls back to the default name.
static void ChooseRecordFile(const char* fromIni)
{
    char name[ENC_FILE_SIZE + 16];
    if (fromIni[0]) {
        snprintf(name, sizeof(name), "%s", fromIni);
    } else {
        char folder[MAX_PATH] = "";
        DWORD n = GetCurrentDirectoryA(sizeof(folder), folder);
        if (n == 0 || n >= sizeof(folder))
            folder[0] = 0;
        size_t len = strlen(folder);
        const char* separator = (len && folder[len - 1] == '\\') ? "" : "\\";
        snprintf(name, sizeof(name), "%s%sZU2000.MPG", folder, separator);
    }
    char extension[8] = "MPG";
    CapFileNameFix(name, extension);
    // Tested after the extension step, which may lengthen the name, so that the copy into the
    // 256-byte global fits.
    if (strlen(name) >= sizeof(mpgenRecordFile)) {
        LogWrite("Recording file name too long, .\\ZU2000.MPG used");
        strcpy(name, ENC_DEFAULT_RECORD_FILE);
    }
    strcpy(mpgenRecordFile, name);
    WritePrivateProfileStringA(ENC_SECTION, "File", mpgenRecordFile, ENC_INI_FILE);
}

// Returns 0, before any setting is read or file written, when the motion buffer could not be
// allocated, else 1.
int EncParamApply()
{
    // Drops a buffer that may still be held, because EncParamLocations allocates one again.
    EncParamMotionFree();
    EncParamLocations();
    if (!encParamSet.motion_data)
        return 0;

    char audioBitrate[64], audioSamples[64], bitrateText[64], format[64], standard[64];
    char file[ENC_FILE_SIZE];
    EncIniGetText(ENC_SECTION_PARAM, "AudioBitrate", audioBitrate, sizeof(audioBitrate));
    EncIniGetText(ENC_SECTION_PARAM, "AudioSamples", audioSamples, sizeof(audioSamples));
    EncIniGetText(ENC_SECTION_PARAM, "Bitrate", bitrateText, sizeof(bitrateText));
    EncIniGetText(ENC_SECTION_PARAM, "Format", format, sizeof(format));
    EncIniGetText(ENC_SECTION_PARAM, "Standard", standard, sizeof(standard));
    EncIniGetText(ENC_SECTION_PARAM, "File", file, sizeof(file));
    int vbr = EncIniGetInt(ENC_SECTION_PARAM, "VBR");

    char trace[400];
    snprintf(trace, sizeof(trace), "EncParamApply %s %s %s VBR %d %s %s", format, standard, bitrateText, vbr,
             audioBitrate, audioSamples);
    LogWrite(trace);

    ChooseRecordFile(file);

    double bitrate = EncParseDecimal(bitrateText);
    // Also fills empty audio texts, so the audio values further down must be taken after this
    // call.
    EncParamPreset(format, standard, &bitrate, &vbr, audioBitrate, sizeof(audioBitrate), audioSamples,
                   sizeof(audioSamples));

    EncParamCheck();
    EncRateControlInit();
    EncHdrWrite(g_hdrFilePath);
    EncParWrite(g_parFilePath);
    EncParamMotionFree();

    // Audio settings of the next recording, read by the audio encoder filter and the capture driver.
    int kbps = StrToIntLead(audioBitrate);
    // Anything under 64, such as 32, becomes 224.
    if (kbps < 64)
        kbps = 224;
    mpgenAudioBitrate = kbps;
    RegWriteDword(HKEY_LOCAL_MACHINE, ENC_KEY_AUDIO_APP, "Audio Bitrate", (DWORD)kbps);
    RegWriteDword(HKEY_LOCAL_MACHINE, ENC_KEY_AUDIO_FILTER, "Audio Bitrate", (DWORD)kbps);
    RegWriteDword(HKEY_CURRENT_USER, ENC_KEY_AUDIO_FILTER, "Audio Bitrate", (DWORD)kbps);

    const double khz = EncParseDecimal(audioSamples);
    // Comparing for equality works because 48 and 32 are exact in a double; every other value
    // means 44100.
    const int hz = khz == 48.0 ? 48000 : (khz == 32.0 ? 32000 : 44100);
    mpgenSampleRate = hz;
    RegWriteDword(HKEY_LOCAL_MACHINE, ENC_KEY_AUDIO_APP, "SamplingFrequency", (DWORD)hz);
    RegWriteDword(HKEY_LOCAL_MACHINE, ENC_KEY_AUDIO_FILTER, "SamplingFrequency", (DWORD)hz);
    RegWriteDword(HKEY_CURRENT_USER, ENC_KEY_AUDIO_FILTER, "SamplingFrequency", (DWORD)hz);
    RegWriteDword(HKEY_LOCAL_MACHINE, ENC_KEY_AUDIO_FILTER, "SampleFrequency", (DWORD)hz);
    RegWriteDword(HKEY_CURRENT_USER, ENC_KEY_AUDIO_FILTER, "SampleFrequency", (DWORD)hz);

    // This key takes a code instead of the rate: 0 for 44100, 1 for 48000, 2 for 32000.
    RegWriteDword(HKEY_LOCAL_MACHINE, ENC_KEY_QUAR_LON, "Audio SampleFreq",
                     hz == 44100 ? 0 : (hz == 32000 ? 2 : 1));
    return 1;
}
