/*
 * Translates between TV format codes, standard names and input numbers, and applies the result to
 * the registry and the capture decoder. MPGenSourceSet looks up an input's stored standard,
 * records it as the current one and passes a format code to MPGenSetTVFormat, which writes the
 * registry values and then sets the decoder. The decoder, the graphs and the mute control are
 * reached through hooks, and each hook may be absent. The pause toggle shares those hooks and
 * keeps its state in mpgenPaused.
 */
#include "encparam/encsections.h"

#include "encparam/encsettings.h"
#include "encreg.h"
#include "suite/delay.h"
#include "suite/log.h"

#include <control.h>
#include <stdio.h>
#include <string.h>
#include <strmif.h>

int mpgenPaused = 0;

static MPGENHOOKS g_hooks = {};

// The table is copied, so the caller's need not outlive the call; null clears every hook.
void MPGenSetHooks(const MPGENHOOKS* hooks)
{
    g_hooks = hooks ? *hooks : MPGENHOOKS{};
}

// Standard names of the TV format codes; every code not listed is a PAL variant.
static const struct {
    int first;
    int last;
    const char* name;
} kTVStandards[] = {
    {1, 4, "NTSC"},
    {36, 36, "PAL_M"},
    {37, 37, "PAL_N"},
    {16, 19, "SECAM"},
};

// For example 3 gives "NTSC", 17 "SECAM" and 32 "PAL". The ranges do not overlap, so the order of
// the rows does not matter.
void EncParamTVStandard(int tvFormat, char* standard, int size)
{
    const char* name = "PAL";
    for (const auto& row : kTVStandards) {
        if (tvFormat >= row.first && tvFormat <= row.last)
            name = row.name;
    }
    if (standard && size > 0)
        snprintf(standard, (size_t)size, "%s", name);
}

// 525-line formats as the decoder and the encoder card see them.
static bool Is525Line(int tvFormat)
{
    return (tvFormat >= 1 && tvFormat <= 5) || tvFormat == 36;
}

// Inputs 0 to 2 go by their stored standard name, 4 and 5 by the current TV format. Any other
// number keeps the initial "NTSC" and gives 0.
int MPGenSourceIsPal(int source)
{
    char standard[ENC_STANDARD_SIZE] = "NTSC";
    switch (source) {
    case 0:
        EncIniGetText(ENC_SECTION, "StdComposite", standard, sizeof(standard));
        break;
    case 1:
        EncIniGetText(ENC_SECTION, "StdSVideo", standard, sizeof(standard));
        break;
    case 2:
        EncIniGetText(ENC_SECTION, "StdCamera", standard, sizeof(standard));
        break;
    case 4:
    case 5: {
        const int f = EncParamCurrentTVFormat();
        return ((f >= 1 && f <= 4) || f == 36) ? 0 : 1;
    }
    default:
        break;
    }
    static const struct {
        const char* name;
        int pal;
    } kExact[] = {{"PAL_M", 0}, {"PAL_N", 1}, {"PAL", 1}, {"SECAM", 1}, {"NTSC_443", 0}};
    // Exact names come first because the searches below would find "PAL" in "PAL_M" and report 1
    // for a standard that has to give 0.
    for (const auto& row : kExact) {
        if (strcmp(standard, row.name) == 0)
            return row.pal;
    }
    if (strstr(standard, "NTSC"))
        return 0;
    if (strstr(standard, "PAL") || strstr(standard, "SECAM"))
        return 1;
    return 0;
}

// The decoder's TV format code of a standard name.
static int TVFormatOfStandard(const char* standard)
{
    static const struct {
        const char* name;
        int code;
    } kCodes[] = {{"PAL_M", 36}, {"PAL_N", 37}, {"PAL", 32}, {"SECAM", 16}, {"NTSC_443", 5}};
    // Whole names are compared, case included; "NTSC" and unknown names fall through to 1.
    for (const auto& row : kCodes) {
        if (strcmp(standard, row.name) == 0)
            return row.code;
    }
    return 1;
}

void MPGenSourceSet(int source)
{
    static const struct {
        int source;
        const char* key;
        const char* word;
    } kInputs[] = {{1, "StdSVideo", "SVideo"}, {2, "StdCamera", "Camera"}, {0, "StdComposite", "Composite"}};

    char trace[64];
    snprintf(trace, sizeof(trace), "MPGenSourceSet %d", source);
    LogWrite(trace);

    char standard[ENC_STANDARD_SIZE];
    // Composite, S-Video and camera derive the format code from their stored standard name.
    for (const auto& in : kInputs) {
        if (in.source != source)
            continue;
        EncIniGetText(ENC_SECTION, in.key, standard, sizeof(standard));
        WritePrivateProfileStringA(ENC_SECTION, "Source", in.word, ENC_INI_FILE);
        WritePrivateProfileStringA(ENC_SECTION, "Standard", standard, ENC_INI_FILE);
        MPGenSetTVFormat(TVFormatOfStandard(standard));
        return;
    }
    if (source == 4 || source == 5) {
        EncIniGetText(ENC_SECTION, "StdTuner", standard, sizeof(standard));
        WritePrivateProfileStringA(ENC_SECTION, "Source", "Tuner", ENC_INI_FILE);
        WritePrivateProfileStringA(ENC_SECTION, "Standard", standard, ENC_INI_FILE);
        // The tuner's stored name is recorded above, but the format comes from the current TV
        // setting, not from that name.
        MPGenSetTVFormat(EncParamCurrentTVFormat());
        return;
    }
    // An unknown input changes no INI key and sets format 1.
    MPGenSetTVFormat(1);
}

void MPGenVideoStandardSet(int tvFormat)
{
    const DWORD value = Is525Line(tvFormat) ? 0 : 1;
    RegWriteDword(HKEY_LOCAL_MACHINE, ENC_KEY_KESTRAL, "VideoStandard", value);
    RegWriteDword(HKEY_LOCAL_MACHINE, ENC_KEY_QUAR_LON, "VideoStandard", value);
}

// Analog standard that the card's decoder is given for a TV format code.
static long AnalogStandardOf(int tvFormat)
{
    static const struct {
        int code;
        long standard;
    } kAnalog[] = {
        {32, AnalogVideo_PAL_B}, {45, AnalogVideo_PAL_B}, {46, AnalogVideo_PAL_B}, {47, AnalogVideo_PAL_B},
        {49, AnalogVideo_PAL_B}, {33, AnalogVideo_PAL_D}, {42, AnalogVideo_PAL_D}, {43, AnalogVideo_PAL_D},
        {44, AnalogVideo_PAL_D}, {48, AnalogVideo_PAL_D}, {40, AnalogVideo_PAL_H}, {35, AnalogVideo_PAL_I},
        {1, AnalogVideo_NTSC_M}, {2, AnalogVideo_NTSC_M}, {3, AnalogVideo_NTSC_M}, {4, AnalogVideo_NTSC_M},
    };
    for (const auto& row : kAnalog) {
        if (row.code == tvFormat)
            return row.standard;
    }
    // Codes without a row are decided by line count: 5 gives NTSC_M, 34 gives PAL_B.
    return Is525Line(tvFormat) ? AnalogVideo_NTSC_M : AnalogVideo_PAL_B;
}

void MPGenSetTVFormat(int tvFormat)
{
    char trace[64];
    snprintf(trace, sizeof(trace), "MPGenSetTVFormat %d", tvFormat);
    LogWrite(trace);

    MPGenVideoStandardSet(tvFormat);
    // The filter is only borrowed from the hook and not released here; the decoder interface below
    // is released, because QueryInterface added a reference.
    IBaseFilter* filter = g_hooks.decoderFilter ? g_hooks.decoderFilter() : nullptr;
    if (filter) {
        IAMAnalogVideoDecoder* decoder = nullptr;
        if (SUCCEEDED(
                filter->QueryInterface(IID_IAMAnalogVideoDecoder, reinterpret_cast<void**>(&decoder))) &&
            decoder) {
            decoder->put_TVFormat(AnalogStandardOf(tvFormat));
            decoder->Release();
        }
    }
    // The wait follows even if no decoder was found.
    DelaySleep(100);
}

void MPGenPauseToggle()
{
    // Starts as all null, so without the hook no graph is found and the function returns with the
    // paused flag unchanged.
    IMediaControl* controls[MPGEN_PAUSE_GRAPHS] = {};
    if (g_hooks.pauseControls)
        g_hooks.pauseControls(controls);

    // One paused flag serves every graph: the first graph that exists is the one toggled, the software
    // playback's separate audio graph together with its video graph.
    IMediaControl* chosen[2] = {};
    // Slot 0 goes first, then 1 and 2 together, then 3, then 4. Slot 1 or 2 may be null alone,
    // hence the null test in the loop.
    if (controls[0])
        chosen[0] = controls[0];
    else if (controls[1] || controls[2])
        chosen[0] = controls[1], chosen[1] = controls[2];
    else if (controls[3])
        chosen[0] = controls[3];
    else
        chosen[0] = controls[4];
    if (!chosen[0] && !chosen[1])
        return;

    // Read once before the loop, so that both graphs of a pair go the same way.
    const bool resume = mpgenPaused != 0;
    for (IMediaControl* control : chosen) {
        if (!control)
            continue;
        if (resume)
            control->Run();
        else
            control->Pause();
    }
    mpgenPaused = resume ? 0 : 1;

    const int muted = g_hooks.soundMuted ? g_hooks.soundMuted() : 0;
    // Mute is sent when pausing with sound on or resuming with sound muted. Without the soundMuted
    // hook the sound counts as on, so pausing sends it and resuming does not.
    if (g_hooks.sendMute && (resume ? muted : !muted))
        g_hooks.sendMute();
}
