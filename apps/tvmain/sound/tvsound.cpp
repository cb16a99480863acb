/*
 * Sends volume, tone and mute to the card's audio processor or to the Windows mixer, as
 * soundState.avProcessor tells, and volume and mute to wave out while a played file's graph
 * exists. The mute state lives in the Mute button itself and is read back through SoundMuted. The
 * stored volume runs from 0 silent to 255 loudest, the reverse of what TVaudioSetVolume takes, so
 * callers convert it.
 */
#include "sound/tvsound.h"

#include "panel/panel.h"
#include "panel/placement.h"
#include "panel/skinbuttons.h"
#include "settings/appstate.h"
#include "settings/tvctl.h"
#include "skin/skinbutton.h"
#include "skin/skintrace.h"
#include "suite/ini.h"
#include "suite/mixer.h"
#include "suite/tvcommands.h"
#include "tunerhw/tvparam.h"
#include "video/videoparts.h"

#include <stdio.h>
#include <stdlib.h>

int volumeGate = 1;
int soundTuning = 0;

namespace
{

const DWORD kVolumeType = MIXERCONTROL_CONTROLTYPE_VOLUME;

HWND Main()
{
    return panelState.hWndMain;
}

bool MasterMode()
{
    // Every bit of the constant must be set; a source that shares only some of them is not the
    // master.
    return (tvMixSrcType & MIXER_MASTER_SOURCE) == MIXER_MASTER_SOURCE;
}

// The TV sound line with the mute state; in master mode the level is the speakers' own, in line mode kept.
void SetTvLine(int mute, int masterLevel)
{
    MixerSetControlSourceValue(Main(), mute, MasterMode() ? masterLevel : -1, kVolumeType, tvMixDstType,
                               tvMixSrcType, tvMixPin);
}

void SetWaveOut(int mute, int level)
{
    MixerSetControlSourceValue(Main(), mute, level, kVolumeType, MIXERLINE_COMPONENTTYPE_DST_SPEAKERS,
                               MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT, -1);
}

void SetTone(int position, int selector, DWORD controlType, int stored)
{
    if (soundState.avProcessor && soundState.avToneCtrl) {
        // The selector fills the top byte and the position is turned round: position 3 with
        // selector 2 gives 15 - 3 = 12, sent as 0x0200000C.
        TvCtlSet(TVP_AUDIO_LEVEL, selector << 24 | (15 - (position & 15)));
        return;
    }
    // The mixer gets the stored level and not the position, so the value in soundState must be up
    // to date before the call.
    MixerSetControlSourceValue(Main(), -1, stored, controlType, MIXERLINE_COMPONENTTYPE_DST_SPEAKERS,
                               MIXER_MASTER_SOURCE, -1);
}

} // namespace

int SoundMuted()
{
    const SKINBUTTON* mute = SkinButtonFind(IDM_MUTE);
    // A panel without a Mute button counts as not muted.
    return mute && mute->state ? 1 : 0;
}

void SoundTraceMaster(const char* when)
{
    if (!GetEnvironmentVariableA("SUITE_PANEL_TRACE", nullptr, 0))
        return;
    int mute = -1, volume = -1;
    const int found = MixerGetControlMasterValue(Main(), &mute, &volume, kVolumeType);
    SkinTrace("mixer master %s %d %d %d", when, found, mute, volume);
}

void TVaudioSetVolume(int attenuation)
{
    const int level = 255 - (attenuation & 255);
    const int mute = SoundMuted();
    if (MPGenPlayGraphExists()) {
        // The played file's sound comes through wave out; the TV line is left alone.
        if (tvMixSrcType != MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT)
            SetWaveOut(mute, level);
    } else if (soundState.avProcessor) {
        // The level goes into both low bytes: attenuation 55 is level 200, sent as 0x0100C8C8.
        TvCtlSet(TVP_AUDIO_LEVEL, 1 << 24 | level << 8 | level);
    } else {
        MixerSetControlSourceValue(Main(), mute, level, kVolumeType, tvMixDstType, tvMixSrcType, tvMixPin);
    }
}

void TVaudioSetBass(int position)
{
    SetTone(position, 2, MIXERCONTROL_CONTROLTYPE_BASS, soundState.avBass);
}

void TVaudioSetTreble(int position)
{
    SetTone(position, 3, MIXERCONTROL_CONTROLTYPE_TREBLE, soundState.avTreble);
}

int TVaudioMute()
{
    const DWORD prev = (DWORD)IniReadInt("AV", "MuteDelayPrev", 100, FM_INI);
    const DWORD zero = (DWORD)IniReadInt("AV", "MuteDelayZero", 150, FM_INI);
    const DWORD post = (DWORD)IniReadInt("AV", "MuteDelayPost", 150, FM_INI);
    SKINBUTTON* button = SkinButtonFind(IDM_MUTE);
    if (button) {
        if (!soundTuning) {
            SkinButtonToggle(button);
            DesktopEnable();
        } else {
            button->state = button->state ? 0 : 1;
        }
    }
    // Read after the flip above, so this is the new state.
    const int muted = SoundMuted();
    if (MPGenPlayGraphExists()) {
        SetWaveOut(muted, -1);
        return 1;
    }
    // The line goes silent first in both directions, so that the card's switch is never heard.
    SetTvLine(1, soundState.avVolume);
    Sleep(prev);
    TvCtlSet(TVP_AUDIO_ENABLE, muted ? 0 : 1);
    // The line is opened in two stages, level 0 first and the stored volume after a pause.
    // MuteDelayZero 0 leaves out the first stage, MuteDelayPost 0 only the pause. With the default
    // delays an unmute blocks the calling thread for 100 + 150 + 150 = 400 ms.
    if (!muted) {
        if (zero) {
            Sleep(zero);
            SetTvLine(0, 0);
        }
        if (post)
            Sleep(post);
        SetTvLine(0, soundState.avVolume);
    }
    if (!soundTuning)
        DesktopDrawChannel();
    SoundTraceMaster("mute");
    return 1;
}

int SoundVolumeStep(int volume, int step)
{
    // 255 is one short of a multiple of 8: the first step down gives 248 and the next 240. Going
    // up, 248 + 8 = 256 is limited to 255.
    if (volume == 255 && step == -8)
        step = -7;
    else if (volume == 255 && step == -16)
        step = -15;
    const int v = volume + step;
    return v < 0 ? 0 : v > 255 ? 255 : v;
}

void SoundLevelBar(int volume, char bar[17])
{
    // The added 1 lets 255 fill the bar, 256 / 16 = 16 marks; 248 gives 15 and 0 gives none.
    const int n = (volume + 1) / 16;
    for (int i = 0; i < 16; i++)
        bar[i] = i < n ? 'I' : '.';
    bar[16] = '\0';
}

void CapEditVolume(int button, int step)
{
    // Sent and not posted, so the command has been handled before the new volume is applied below.
    if (SoundMuted())
        SendMessageA(Main(), WM_COMMAND, IDM_MUTE, 0);
    SKINBUTTON* pressed = SkinButtonFind(button);
    if (volumeGate) {
        // Drawn down for at least 100 ms so that the press can be seen; the last line of the
        // routine draws it up again.
        SkinButtonSet(pressed, 1);
        Sleep(100);
    }
    soundState.avVolume = SoundVolumeStep(soundState.avVolume, step);
    TVaudioSetVolume(255 - soundState.avVolume);
    char bar[17];
    SoundLevelBar(soundState.avVolume, bar);
    // Step 0 only applies the stored volume and shows nothing.
    if (step != 0) {
        char label[64] = "";
        GetPrivateProfileStringA("TV.Setup", "VOLUME", "", label, sizeof(label), ".\\MVNTVMSG.INI");
        char text[96];
        snprintf(text, sizeof(text), "%s %-3ld", label, (long)soundState.avVolume);
        TextBoxShow(&statusBox, 0, 3, text);
        OsdBarShow(label, bar);
    }
    SoundTraceMaster("volume");
    if (volumeGate)
        SkinButtonSet(pressed, 0);
}

void SoundOnExit()
{
    if (IniReadInt("AV", "MuteOnExit", 0, FM_INI))
        SetTvLine(1, -1);
    else if (!soundState.avProcessor)
        MixerSetControlSourceValue(Main(), 0, soundState.avVolume, kVolumeType, tvMixDstType, tvMixSrcType,
                                   tvMixPin);
    else
        MixerSetControlSourceValue(Main(), 0, -1, kVolumeType, tvMixDstType, tvMixSrcType, tvMixPin);
    SoundTraceMaster("exit");
    // Done in every case, because TVaudioMute may have muted wave out during a played file.
    SetWaveOut(0, -1);
}
