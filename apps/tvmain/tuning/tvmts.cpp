#include "tuning/tvtuning.h"

#include "chantable/tvcfg.h"
#include "panel/panel.h"
#include "panel/skinbuttons.h"
#include "settings/appstate.h"
#include "settings/tvctl.h"
#include "settings/tvsource.h"
#include "sound/tvsound.h"
#include "suite/delay.h"
#include "suite/ini.h"
#include "suite/registry.h"
#include "suite/tvcommands.h"
#include "tunerhw/tvparam.h"

#include <string.h>

int tvFineTuneLast = 128;

namespace
{

// The sound modes (TVP_AUDIO_MODE values) and their status-field texts.
struct MTS_MODE {
    int mode;
    const char* text;
};
const MTS_MODE kMtsModes[] = {
    {2, "STEREO"}, {3, "MONO"}, {4, "SAP"}, {5, "SAP2"}, {6, "MUTE"}, {8, "PALDK"}, {9, "PALI"}, {10, "PALBG"},
};

// The switching schemes of MVNTVFM.INI [MTS] Mode: each is a cycle of modes; a mode outside the cycle goes
// to the cycle's entry mode.
struct MTS_CYCLE {
    const int* modes;
    int count;
    int entry;
};
const int kNtscCycle[] = {2, 4, 5, 3};
const int kNtscMnCycle[] = {2, 4, 3}; // the M/N formats have no second variant of the second programme
const int kDualCycle[] = {10, 8, 9};
const int kAllCycle[] = {2, 3, 4, 10, 8, 9};
const MTS_CYCLE kNtsc = {kNtscCycle, 4, 3};
const MTS_CYCLE kNtscMn = {kNtscMnCycle, 3, 3};
const MTS_CYCLE kDual = {kDualCycle, 3, 10};
const MTS_CYCLE kAll = {kAllCycle, 6, 2};

const MTS_CYCLE* MtsCycle(int scheme, int format)
{
    if (scheme == 1 || (scheme == 5 && (format == 1 || format == 2)))
        return TVformatIsMN(format) ? &kNtscMn : &kNtsc;
    if (scheme == 3)
        return &kDual;
    if (scheme == 5)
        return &kAll;
    return nullptr;
}

// The sound mode last applied (the DA-RE88 boards set their volume again on a change).
int mtsApplied = -1;

} // namespace

int TVformatIsMN(int format)
{
    return format == 1 || format == 36 || format == 37 || format == 41 ? 1 : 0;
}

const char* TVmtsText(int mode)
{
    for (const MTS_MODE& m : kMtsModes) {
        if (m.mode == mode)
            return m.text;
    }
    return nullptr;
}

int TVmtsNext(int mode, int scheme, int format)
{
    const MTS_CYCLE* cycle = MtsCycle(scheme, format);
    if (!cycle)
        return mode;
    for (int i = 0; i < cycle->count; i++) {
        if (cycle->modes[i] == mode)
            return cycle->modes[(i + 1) % cycle->count];
    }
    return cycle->entry;
}

int TVfineTuneValue(int direction, int value, int stored, int last)
{
    if (value == 128)
        return last == 128 ? -1 : 128;
    if (value == 1 || value == -1) {
        const int v = direction == 1 ? stored + 1 : stored - 1;
        return v < 0 ? 0 : v > 255 ? 255 : v;
    }
    if (value >= 0 && value <= 255)
        return value;
    return last;
}

void TVfineTuneSet(int direction, int value)
{
    if (!TVsourceIsTuner(sourceState.tvSource))
        return;
    TVCHINFO* record = TVchannelRecord(tvChannel);
    const int v = TVfineTuneValue(direction, value, record ? record->fineTune : 128, tvFineTuneLast);
    if (v < 0)
        return;
    tvFineTuneLast = v;
    if (record)
        record->fineTune = (uint8_t)v;
    TvCtlSet(TVP_FINE_TUNE, v);
}

void TVmtsSet()
{
    if (loopState.tvLoopRun)
        return;
    if (!TVmtsText(soundState.tvMtsMode))
        soundState.tvMtsMode = 2;
    TvCtlSet(TVP_AUDIO_MODE, soundState.tvMtsMode);
    if (!loopState.tvLoopRun) {
        // The sound decoder needs a moment before its mode is shown as in force.
        DelayBusy(100);
        TextBoxShow(&statusBox, 0, 3, TVmtsText(soundState.tvMtsMode));
    }
    DesktopDrawChannel();
    if (soundState.tvMtsMode == mtsApplied)
        return;
    mtsApplied = soundState.tvMtsMode;
    // This board's stereo decoder plays stereo quieter than mono: its volume is raised for stereo.
    char product[129] = "";
    RegReadString(HKEY_LOCAL_MACHINE, "Software\\Morvane\\TV1", "Product", product, sizeof(product));
    if (strncmp(product, "DA-RE88", 7) != 0)
        return;
    if (soundState.tvMtsMode == 2) {
        int v = soundState.avVolume + IniReadInt("TV", "StereoVolumeAddOn", 16, FM_INI);
        v = v < 0 ? 0 : v > 255 ? 255 : v;
        TVaudioSetVolume(255 - v);
    } else {
        TVaudioSetVolume(255 - soundState.avVolume);
    }
}

void TVmtsSwitch()
{
    if (soundState.tvMtsMode == 0)
        return;
    SKINBUTTON* button = SkinButtonFind(IDM_MTS);
    SkinButtonSet(button, 1);
    static const int scheme = IniReadInt("MTS", "Mode", 1, FM_INI);
    soundState.tvMtsMode = TVmtsNext(soundState.tvMtsMode, scheme, tvFormat);
    TVmtsSet();
    SkinButtonSet(button, 0);
}
