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
#include "suite/log.h"
#include "suite/mixer.h"
#include "suite/reentry.h"
#include "suite/tvcommands.h"
#include "tunerhw/tvparam.h"
#include "video/videoparts.h"

#include <vfw.h>

#include <stdio.h>

namespace
{

int channelChangeBusy;

// The library's answer to a channel it has no name for; only the title tells it apart.
const int kChannelUnnamedResult = -255;
// Commands posted to the panel while a tuning waits, kept for after it.
enum { KEPT_COMMANDS_MAX = 32 };

const DWORD kVolume = MIXERCONTROL_CONTROLTYPE_VOLUME;

HWND Panel()
{
    return panelState.hWndMain;
}

bool MasterLine()
{
    return (tvMixSrcType & MIXER_MASTER_SOURCE) == MIXER_MASTER_SOURCE;
}

bool LineInput()
{
    return tvMixSrcType == MIXERLINE_COMPONENTTYPE_SRC_LINE;
}

void SetTvLine(int mute, int value)
{
    MixerSetControlSourceValue(Panel(), mute, value, kVolume, tvMixDstType, tvMixSrcType, tvMixPin);
}

void StatusShow(const char* text)
{
    TextBoxShow(&statusBox, 0, 3, text);
}

bool ButtonOn(int command)
{
    const SKINBUTTON* b = SkinButtonFind(command);
    return b && b->state;
}

bool FrameExists()
{
    return videoState.hWndFrame && IsWindow(videoState.hWndFrame);
}

int BandCount(int source)
{
    return source == TV_SOURCE_TUNER_ANTENNA ? TV_AIR_CHANNELS : TV_CABLE_CHANNELS;
}

bool ListedAt(int position)
{
    const TVCHINFO* r = TVchannelRecord(position);
    return r && r->listed;
}

void StoreLogical(int channel)
{
    if (sourceState.tvSource == TV_SOURCE_TUNER_ANTENNA)
        tuningState.tvAirLogical = channel;
    else
        tuningState.tvCableLogical = channel;
}

void StoreChannel(int channel)
{
    if (sourceState.tvSource == TV_SOURCE_TUNER_ANTENNA)
        tuningState.tvAirChannel = channel;
    else
        tuningState.tvCableChannel = channel;
}

// The sound around the tuner change: the master level (master mode) or the line (line-input mode) goes
// silent and the card's sound is switched off, unless the user has muted it already.
struct TUNING_MUTE {
    int userMuted;
    int master;
    int masterMute, masterValue; // as read before the tuning
};

void MuteForTuning(DWORD prev, TUNING_MUTE* m)
{
    if (m->master) {
        MixerGetControlMasterValue(Panel(), &m->masterMute, &m->masterValue, kVolume);
        SetTvLine(-1, 0);
        DelayPump(20);
    }
    DelayPump(prev / 3);
    if (m->userMuted)
        return;
    if (LineInput())
        SetTvLine(1, -1);
    TVaudioMute();
    DelaySleep(2 * prev / 3);
    DelayPump(2 * prev / 3);
    if (m->master)
        SetTvLine(-1, 0);
}

// The sound back once the tuner has settled. The panel's own messages are kept off during the first wait,
// so that no command re-enters the tuning; its commands are handed back to be posted again afterwards.
int UnmuteAfterTuning(DWORD post, const TUNING_MUTE& m, MSG* kept, int capacity)
{
    const int count = DelayPumpDropMainKeepCommands(2 * post / 3, kept, capacity);
    if (!m.userMuted) {
        TVaudioMute();
        if (LineInput())
            SetTvLine(0, -1);
        DelayPump(post / 3);
    }
    // The master level was silenced in either case: it gets its value back in either case.
    if (m.master) {
        DelayPump(20);
        SetTvLine(-1, m.masterValue);
    }
    return count;
}

// France's air band carries SECAM-L below channel DualBand2CH and PAL above: the capture side is told per
// channel.
void PerChannelStandard(int index)
{
    if (!tuningState.tvSetStandardLLBG || sourceState.tvSource != TV_SOURCE_TUNER_ANTENNA || tvFormat != 16)
        return;
    WritePrivateProfileStringA("VFW", "SetStandard", "1", TV_INI);
    WritePrivateProfileStringA("VFW", "StandardSet", index + 1 < tuningState.tvDualBand2CH ? "SECAM" : "PAL",
                               TV_INI);
    if (videoState.hWndCapture && IsWindow(videoState.hWndCapture))
        SendMessageA(videoState.hWndCapture, WM_CAP_DLG_VIDEOSOURCE, 0, 0);
}

void FineTuneApply(int value)
{
    if (value == 128 && tvFineTuneLast == 128)
        return;
    tvFineTuneLast = value;
    TvCtlSet(TVP_FINE_TUNE, value);
}

// The tuned channel's own fine tune, as stored: 0 is unset and means the centre.
void ChannelFineTune(TVCHINFO* record)
{
    if (record->fineTune == 0)
        record->fineTune = 128;
    // China's channel 2 is pulled in from above, one step at a time.
    if (tvFormat == 42 && tvChannel == 1) {
        for (int v = 140; v >= 128 && panelState.panelReady; v--) {
            FineTuneApply(v);
            Sleep(0);
        }
        if (record->fineTune != 128)
            FineTuneApply(record->fineTune);
        return;
    }
    FineTuneApply(record->fineTune);
}

} // namespace

TVCHINFO* TVchannelRecord(int channel)
{
    if (!tvCfg || !tvCHinfo || channel < 0 || channel >= tvChannelCount)
        return nullptr;
    if (!tvLogical)
        return &tvCHinfo[channel];
    const uint32_t entry = tvLogMap[channel];
    return &tvCHinfo[entry < (uint32_t)tvChannelCount ? entry : (uint32_t)tvChannelCount];
}

int TVchannelStepTarget(int channel, int step, int count, bool (*listed)(int position))
{
    if (step == 1 || step == -1) {
        for (int i = channel + step; i >= 0 && i < count; i += step) {
            if (listed(i))
                return i;
        }
        for (int i = step == 1 ? 0 : count - 1; i >= 0 && i < count; i += step) {
            if (listed(i))
                return i;
        }
        return TVbandChannelClamp(channel + step, count);
    }
    return channel + step;
}

int TVchannelSet(int channel)
{
    // The busy mark is also what tells the mute command that a tuning is in progress.
    ReentryGuard busy(soundTuning);
    if (!busy)
        return 0;
    if (!tvCfg) {
        LogWrite("tvCfg == (TVCFG *)NULL (3)");
        return 0;
    }
    if (!tvCHinfo) {
        LogWrite("tvCHinfo == (TVCHINFO *)NULL (4)");
        return 0;
    }
    char title[16];
    snprintf(title, sizeof(title), "%d", channel + 1);
    StatusShow(title);
    const DWORD prev = (DWORD)IniReadInt("AV", "MuteDelayPrev", 50, FM_INI);
    const DWORD post = (DWORD)IniReadInt("AV", "MuteDelayPost", 80, FM_INI);

    int index = channel;
    if (tvLogical) {
        const TVCHINFO* named = TVchannelRecord(channel);
        index = named ? named->physical - 1 : -1;
    }
    if (index < 0 || index >= tvChannelCount)
        return TV_ERR_RANGE;
    TVCHINFO* record = &tvCHinfo[index];

    const bool scanning = loopState.tvScanning != 0;
    TUNING_MUTE mute = {};
    mute.userMuted = SoundMuted();
    mute.master = MasterLine() ? 1 : 0;
    mute.masterValue = -1;
    if (!scanning)
        MuteForTuning(prev, &mute);

    // Once the start-up has attached or bound the library, the library answers; unbound, its stand-in answer
    // leaves the channel untuned. (Before the start-up the channel counts as tuned.)
    int result = TV_OK;
    if (appState.tvLibAttached || appState.tvLibBindingDone) {
        PerChannelStandard(index);
        result = TvCtlSet(TVP_CHANNEL, index + 1);
        if (!LoopWindowOpen()) {
            SkinButtonSet(SkinButtonFind(IDM_CHANNEL_UP), 0);
            SkinButtonSet(SkinButtonFind(IDM_CHANNEL_DOWN), 0);
        }
        if (result != TV_OK)
            snprintf(title, sizeof(title), result == kChannelUnnamedResult ? "CH %02d" : "CH,%02d", channel + 1);
    }
    // A scan lists what it finds and unlists where no carrier answers.
    if (scanning && result == TV_ERR_NO_CARRIER)
        record->listed = 0;
    else if (scanning && result == TV_OK && !(loopState.hWndLive && IsWindow(loopState.hWndLive)))
        record->listed = 1;

    ChannelFineTune(record);

    MSG kept[KEPT_COMMANDS_MAX];
    int keptCount = 0;
    if (!scanning)
        keptCount = UnmuteAfterTuning(post, mute, kept, KEPT_COMMANDS_MAX);

    StatusShow(" ");
    if (Panel())
        SetWindowTextA(Panel(), title);
    if (!scanning && soundState.tvMtsMode)
        TVmtsSet();
    if (!LoopWindowOpen() && !panelState.startupRunning && Panel())
        SetFocus(Panel());
    for (int i = 0; i < keptCount; i++)
        PostMessageA(kept[i].hwnd, kept[i].message, kept[i].wParam, kept[i].lParam);
    return result;
}

int TVchannelChangeRunning()
{
    return channelChangeBusy;
}

void TVchannelChange(int button, int step)
{
    ReentryGuard busy(channelChangeBusy);
    if (!busy)
        return;
    TextBoxShow(&channelNameBox, 0, 3, " ");
    const int source = sourceState.tvSource;
    if (!TVsourceIsTuner(source)) {
        StatusShow(" ");
        return;
    }
    if (!tvCfg) {
        LogWrite("tvCfg == (TVCFG *)NULL (1)");
        return;
    }
    if (!tvCHinfo) {
        LogWrite("tvCHinfo = (TVCHINFO *)NULL (2)");
        return;
    }
    // A channel outside the band (the band count of an empty logical position, a stale key) is taken as the
    // nearest channel of the band rather than left untuned.
    const int count = BandCount(source);
    tvChannel = TVbandChannelClamp(tvChannel, count);

    volumeGate = 0;
    if (!SoundMuted()) {
        const int stored = soundState.avVolume;
        soundState.avVolume = 0;
        TVaudioSetVolume(255);
        soundState.avVolume = stored;
    }
    Sleep(10);
    if (step != 0)
        TVchannelRemember();
    TVconfigureSelectBand(source);
    const bool loopWindow = LoopWindowOpen() != 0;
    SKINBUTTON* pressed = SkinButtonFind(button);
    if (!loopWindow && step != 0)
        SkinButtonSet(pressed, 1);

    if (step == 1 || step == -1) {
        tvChannel = TVbandChannelClamp(TVchannelStepTarget(tvChannel, step, tvChannelCount, ListedAt), tvChannelCount);
        if (tvLogical)
            StoreLogical(tvChannel);
    } else {
        tvChannel = TVbandChannelClamp(tvChannel + step, tvChannelCount);
        StoreLogical(tvChannel);
    }
    if (!loopWindow)
        StoreChannel(tvChannel);

    OsdChannelNumberShow(tvChannel, 0);
    TVchannelSet(tvChannel);
    if (!LoopWindowOpen()) {
        if (step != 0)
            SkinButtonSet(pressed, 0);
        if (FrameExists())
            BringWindowToTop(videoState.hWndFrame);
    }
    DesktopDrawChannel();
    DesktopDrawStatus();
    OsdChannelShow(tvChannel, 0);

    if (!ButtonOn(IDM_RECORD)) {
        char name[TV_NAME_SIZE];
        const char* shown = TVchannelName(source == TV_SOURCE_TUNER_ANTENNA, tvChannel, name);
        RECT frame;
        // A small video frame shows no channel name of its own: the panel's title carries it.
        if (!videoState.vfwNoVideo && FrameExists() && GetWindowRect(videoState.hWndFrame, &frame) &&
            frame.right - frame.left < 360 && Panel()) {
            char title[TV_NAME_SIZE];
            if (!shown) {
                snprintf(title, sizeof(title), "CH.%02d", tvChannel + 1);
                shown = title;
            }
            SetWindowTextA(Panel(), shown);
        }
    }
    if (!SoundMuted())
        TVaudioSetVolume(255 - soundState.avVolume);
    volumeGate = 1;
}
