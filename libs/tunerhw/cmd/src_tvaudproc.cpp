#include "cmd/tvaudproc.h"

#include "cmd/tvbackend.h"
#include "core/tvcardio.h"
#include "tunerhw/tvparam.h"
#include "core/tvstate.h"

#include <stdio.h>

namespace
{

// Command bytes: the high bits name the function, the low bits carry its value.
enum {
    AP_VOLUME_0DB = 0x00, // the only volume the module sends; loudness is set on the speaker attenuators
    AP_BASS = 0x60,
    AP_TREBLE = 0x70,
    AP_INPUT = 0x58,
    AP_SPEAKER_LEFT = 0x80,
    AP_SPEAKER_RIGHT = 0xA0,
    AP_SPEAKER_MUTE = 0x1F, // attenuator value that switches a speaker off
};

const AP_STATE kStateAtLoad = {0, 8, 8, 8};
AP_STATE g_ap = kStateAtLoad;

// Attenuation of each volume step: the chip's steps are not linear, so the low volume steps fall faster.
const int kAttenuation[16] = {0x1F, 0x14, 0x12, 0x10, 0x0E, 0x0C, 0x0A, 0x08,
                              0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01, 0x00};

void Trace(const char* format, int value)
{
    char line[48];
    snprintf(line, sizeof(line), format, value);
    TVwdmLogWrite(line);
}

// Right first, then left: the order the chip's speaker pair is set in everywhere.
void SpeakersForVolume()
{
    const int att = APAttenuation(g_ap.volume);
    APWrite(AP_SPEAKER_RIGHT | att);
    APWrite(AP_SPEAKER_LEFT | att);
}

void UnmuteIfMuted()
{
    if (g_ap.muted)
        APMuteToggle();
}

} // namespace

AP_STATE APStateGet()
{
    return g_ap;
}

void APStateReset()
{
    g_ap = kStateAtLoad;
}

int APChipAddress()
{
    switch (mvnWdmExt.AgpioStart) {
    case TV_CARD_AP_8979:
        return 0x88;
    case TV_CARD_AP_8981:
        return 0x80;
    default:
        return 0;
    }
}

int APAttenuation(int step)
{
    if (step <= 0)
        return kAttenuation[0];
    return step >= 15 ? kAttenuation[15] : kAttenuation[step];
}

int APToneCode(int step)
{
    if (step < 0)
        step = 0;
    if (step > 15)
        step = 15;
    return step < 8 ? step : 23 - step;
}

int APWrite(int value)
{
    const int address = APChipAddress();
    if (!address || (DevID != TV_DRV_QL5840 && DevID != TV_DRV_SAA7134))
        return -1;
    const TVWDM_BACKEND* ops = TVwdmBackend();
    if (!ops || !ops->audioProcWrite)
        return -1;
    return ops->audioProcWrite(address, value & 0xFF);
}

void APLevelSet(int value)
{
    Trace("APLevelSet(%08X)", value);
    switch ((unsigned)value >> 24) {
    case 1:
        APVolumeSet(value & 0xFF);
        break;
    case 2:
        APBassSet(value & 0x0F);
        break;
    case 3:
        APTrebleSet(value & 0x0F);
        break;
    default:
        break;
    }
}

void APVolumeSet(int level)
{
    // The 8981 chip comes up on another input; the tuner's sound is on input 0.
    if (mvnWdmExt.AgpioStart == TV_CARD_AP_8981)
        APWrite(AP_INPUT | 0);
    UnmuteIfMuted();
    g_ap.volume = (level < 0 ? 0 : level) >> 3;
    APWrite(AP_VOLUME_0DB);
    SpeakersForVolume();
}

void APBassSet(int step)
{
    UnmuteIfMuted();
    g_ap.bass = APToneCode(step);
    APWrite(AP_BASS | g_ap.bass);
}

void APTrebleSet(int step)
{
    UnmuteIfMuted();
    g_ap.treble = APToneCode(step);
    APWrite(AP_TREBLE | g_ap.treble);
}

void APInputSelect(int input)
{
    Trace("APInputSelect(%d)", input);
    APWrite(AP_INPUT | (input & 3));
}

int APMute(int on)
{
    Trace("APMute(%d)", on);
    if (on) {
        APWrite(AP_SPEAKER_LEFT | AP_SPEAKER_MUTE);
        APWrite(AP_SPEAKER_RIGHT | AP_SPEAKER_MUTE);
    } else {
        APWrite(AP_VOLUME_0DB);
        SpeakersForVolume();
    }
    g_ap.muted = on != 0;
    return 1;
}

int APMuteToggle()
{
    return APMute(g_ap.muted == 0);
}
