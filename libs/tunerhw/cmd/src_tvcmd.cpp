#include "cmd/tvaudproc.h"
#include "cmd/tvbackend.h"
#include "core/tvcardio.h"
#include "tunerhw/tvdelay.h"
#include "cmd/tvhandlers.h"
#include "cmd/tvlock.h"
#include "tunerhw/tvparam.h"
#include "core/tvstate.h"
#include "cmd/tvtune.h"

#include "suite/ini.h"
#include "suite/mixer.h"
#include "suite/reentry.h"
#include "suite/wnddir.h"

#include <windows.h>

#include <mmsystem.h>

#include <stdio.h>

namespace
{

// Re-entry flags: handlers that wait dispatch window messages, so a message handler of the same thread can
// send the same command again before the first one ends.
int g_sourceBusy;
int g_channelBusy;
int g_fineTuneBusy;
int g_audioModeBusy;
int g_fmPrepared;

const TVWDM_BACKEND kNoBackend = {};

const TVWDM_BACKEND& Ops()
{
    const TVWDM_BACKEND* ops = TVwdmBackend();
    return ops ? *ops : kNoBackend;
}

// The source the TV programs stored, which TVP_FINE_TUNE and the reads go by (tvmain may have changed it
// without a TVP_SOURCE to this process).
int StoredSource()
{
    return IniReadInt("VFW", "Source", TV_SOURCE_TUNER_CABLE, TV_INI_TV);
}

bool IsTunerSource(int source)
{
    return source == TV_SOURCE_TUNER_CABLE || source == TV_SOURCE_TUNER_ANTENNA;
}

// The panel of the TV program that shows video, when it is a live window.
HWND LiveTvWindow()
{
    return WndDirFind(WNDDIR_VFW, WNDDIR_HWND_VFW);
}

// --- Set handlers ---

int SetSource(int source)
{
    // A number outside the TV_SOURCE codes would be stored for every TV program to read back at start-up,
    // so it is refused before anything changes.
    if (source < TV_SOURCE_COMPOSITE || source > TV_SOURCE_TUNER_ANTENNA)
        return TV_ERR_RANGE;
    ReentryGuard busy(g_sourceBusy);
    if (!busy)
        return TV_ERR_BUSY;
    WdmFlagHold(WDM_SRC_SETTING, 1);

    if (source != TV_SOURCE_FM)
        IniWriteInt("VFW", "Source", source, TV_INI_TV);
    wdmSource = source;
    if (IsTunerSource(source))
        IniWriteInt("VFW", "TVtype", source, TV_INI_TV);
    const TVWDM_BACKEND& ops = Ops();
    const int result = ops.sourceSelect ? ops.sourceSelect(source) : TV_ERR_UNSUPPORTED;

    WdmFlagRelease(WDM_SRC_SETTING);
    return result;
}

// The generic path tunes through the capture driver's own tuner; 66 means a signal was found.
int GenericTune(int channel)
{
    const int source = StoredSource();
    if (!IsTunerSource(source))
        return TV_ERR_BUSY;
    const TVWDM_BACKEND& ops = Ops();
    if (!ops.tune)
        return TV_ERR_UNSUPPORTED;
    return ops.tune(source != TV_SOURCE_TUNER_CABLE, channel) == 66 ? TV_OK : TV_ERR_NO_CARRIER;
}

int SetChannel(int channel)
{
    if (!IsTunerSource(wdmSource))
        return TV_ERR_NOT_TUNER;
    if (wdmChChanging == 2)
        return TV_ERR_BUSY;
    // A remote read of this process (entered from a message dispatched by a wait) gets a moment to end.
    for (int round = 0; round < 100 && wdmRmAccessing; round++)
        DelayPumpElapsed(1);
    if (wdmRmAccessing)
        return TV_ERR_BUSY;
    // Another process tuning, loading a driver or reading the remote: the caller learns that nothing was
    // tuned (a driver load that runs included, which would otherwise be reported as tuned).
    if (!WdmChannelFree())
        return TV_ERR_BUSY;
    ReentryGuard busy(g_channelBusy);
    if (!busy)
        return TV_ERR_BUSY;

    const TVWDM_BACKEND& ops = Ops();
    int result;
    if (DevID == TV_DRV_GENERIC) {
        result = GenericTune(channel);
    } else {
        if (ops.preTune)
            ops.preTune(channel);
        result = TunerChannelSet(channel);
    }
    return result;
}

int SetPicture(int control, int value)
{
    if ((unsigned)value > 255)
        return TV_ERR_RANGE;
    const TVWDM_BACKEND& ops = Ops();
    return ops.pictureSet ? ops.pictureSet(control, value) : TV_ERR_UNSUPPORTED;
}
int SetBrightness(int value)
{
    return SetPicture(TVP_BRIGHTNESS, value);
}
int SetContrast(int value)
{
    return SetPicture(TVP_CONTRAST, value);
}
int SetHue(int value)
{
    return SetPicture(TVP_HUE, value);
}
int SetSaturation(int value)
{
    return SetPicture(TVP_SATURATION, value);
}

int SetDecoderRefresh(int)
{
    return TVwdmDecoderRefresh();
}

int SetAudioEnable(int on)
{
    return TVwdmAudioEnable(on);
}

int SetFineTune(int value)
{
    if (!IsTunerSource(StoredSource()))
        return TV_ERR_NOT_TUNER;
    ReentryGuard busy(g_fineTuneBusy);
    if (!busy)
        return TV_ERR_NO_CARRIER;
    return TunerFineTune(value);
}

int SetAudioMode(int mode)
{
    ReentryGuard busy(g_audioModeBusy);
    if (!busy)
        return TV_ERR_NO_FUNCTION;
    WdmFlagHold(WDM_MTS_SETTING, 1);
    const TVWDM_BACKEND& ops = Ops();
    const int result = ops.audioMode ? ops.audioMode(mode) : TV_ERR_UNSUPPORTED;
    WdmFlagRelease(WDM_MTS_SETTING);
    return result;
}

int SetGpioEnable(int bits)
{
    const TVWDM_BACKEND& ops = Ops();
    return ops.gpioEnableSet ? ops.gpioEnableSet(bits) : TV_ERR_UNSUPPORTED;
}

int SetGpioData(int bits)
{
    const TVWDM_BACKEND& ops = Ops();
    return ops.gpioDataSet ? ops.gpioDataSet(bits) : TV_ERR_UNSUPPORTED;
}

int SetNop(int)
{
    return TV_OK;
}

// FM radio plays only for a TV or FM program that shows its window; without one the command does nothing.
int SetFmFrequency(int kHz)
{
    if (!LiveTvWindow())
        return TV_OK;
    const TVWDM_BACKEND& ops = Ops();
    if (wdmMicroTuner && DevID == TV_DRV_CX2388X) {
        if (!g_fmPrepared) {
            g_fmPrepared = 1;
            if (ops.fmPrepare)
                ops.fmPrepare(kHz);
        }
        if (ops.audioInput)
            ops.audioInput(TV_SOURCE_FM);
        return MicroTune(0, kHz / 1000.0);
    }
    if (wdmMicroTuner && (DevID == TV_DRV_NVIDIA || DevID == TV_DRV_SAA7134))
        return MicroTune(0, kHz / 1000.0);
    return ops.fmTune ? ops.fmTune(kHz) : TV_ERR_NO_FUNCTION;
}

// Boards with the audio processor set their own sound level. On the others the level belongs to the TV
// program's mixer line, set for the published TV window (the mute is left as it is).
int SetAudioLevel(int value)
{
    const uint32_t chip = mvnWdmExt.AudioProcessor;
    if (chip == TV_CARD_AP_8979 || chip == TV_CARD_AP_8981) {
        APLevelSet(value);
        return TV_OK;
    }
    HWND tv = LiveTvWindow();
    TvMixerLevel m;
    if (tv && TVwdmMixerLevelFor(value, &m))
        MixerSetControlSourceValue(tv, -1, m.value, m.controlType, m.destination, m.source, m.pin);
    return TV_OK;
}

int SetTunerPll(int value)
{
    return TunerPllWrite((int)(((DWORD)value >> 16) & 0xFFFF), value & 0xFFFF);
}

int SetScanAbort(int)
{
    wdmScanRunning = 0;
    return TV_OK;
}

int SetLoadDriver(int value)
{
    // Driver type 0 is "nothing loaded": answering success would tell the program a card is ready when every
    // later command is refused. The back-end loaded before stays as it is.
    if (((DWORD)value & 0xFFFF) == TV_DRV_NONE) {
        char line[64];
        snprintf(line, sizeof(line), "ICastSetWdmDrv %08lX : no driver type, refused", (unsigned long)value);
        TVwdmLogWrite(line);
        return TV_ERR_BUSY;
    }
    return ICastSetWdmDrv((DWORD)value);
}

int SetScanWindow(int value)
{
    wdmScanWindow = (HWND)(INT_PTR)value;
    return TV_OK;
}

// --- Get handlers ---

int GetSource()
{
    const int source = StoredSource();
    switch (source) {
    case TV_SOURCE_COMPOSITE:
    case TV_SOURCE_SVIDEO:
    case TV_SOURCE_CAMERA:
    case TV_SOURCE_TUNER_CABLE:
    case TV_SOURCE_TUNER_ANTENNA:
        return source;
    default:
        return TV_ERR_SOURCE;
    }
}

int GetChannel()
{
    return IsTunerSource(StoredSource()) ? wdmChannel : TV_ERR_NOT_TUNER;
}

int GetPicture(int control)
{
    const TVWDM_BACKEND& ops = Ops();
    return ops.pictureGet ? ops.pictureGet(control) : TV_ERR_UNSUPPORTED;
}
int GetBrightness()
{
    return GetPicture(TVP_BRIGHTNESS);
}
int GetContrast()
{
    return GetPicture(TVP_CONTRAST);
}
int GetHue()
{
    return GetPicture(TVP_HUE);
}
int GetSaturation()
{
    return GetPicture(TVP_SATURATION);
}

int GetAudioEnable()
{
    return wdmAudioMuted ? 0 : 1;
}

// The remote control is polled by several programs; a read is skipped (no key) whenever the bus may be in
// use elsewhere, and a just-finished channel change skips one poll so that the tuner settles.
int GetRemoteKey()
{
    if (wdmChChanging == 2)
        return 0;
    {
        WdmFlagLock lock;
        // A program stalled inside the lock: the bus may be in use, and every read below would wait again.
        if (!lock.owned())
            return 0;
        const int changing = WdmFlagRead(WDM_CH_CHANGING);
        if (changing == 2)
            return 0;
        if (changing == 1 || wdmChChanging == 1) {
            wdmChChanging = 0;
            WdmChChangingConsume();
            return 0;
        }
        static const WdmFlag kBusy[] = {WDM_RM_ACCESSING, WDM_RM_DISABLE, WDM_DRV_INITIAL, WDM_MTS_SETTING,
                                        WDM_SRC_SETTING};
        for (WdmFlag flag : kBusy) {
            if (WdmFlagRead(flag))
                return 0;
        }
        if (wdmRmAccessing)
            return 0;
        wdmRmAccessing = 1;
        WdmFlagHold(WDM_RM_ACCESSING, 1);
    }
    const TVWDM_BACKEND& ops = Ops();
    int code = ops.remoteKey ? ops.remoteKey() : 0;
    if (code < 0) // a failed read is no key
        code = 0;
    WdmFlagRelease(WDM_RM_ACCESSING);
    // Room for a channel change of another process that waits for the read to end.
    SleepMs(3);
    wdmRmAccessing = 0;
    return code;
}

int GetAudioStatus()
{
    const TVWDM_BACKEND& ops = Ops();
    return ops.audioStatus ? ops.audioStatus() : TV_ERR_UNSUPPORTED;
}

int GetGpioEnable()
{
    const TVWDM_BACKEND& ops = Ops();
    return ops.gpioEnableGet ? ops.gpioEnableGet() : TV_ERR_UNSUPPORTED;
}

int GetGpioData()
{
    const TVWDM_BACKEND& ops = Ops();
    return ops.gpioDataGet ? ops.gpioDataGet() : TV_ERR_UNSUPPORTED;
}

int GetTunerStatus()
{
    return TVwdmTunerStatus();
}

int GetDriverType()
{
    return DevID;
}

typedef int (*SetHandler)(int value);
typedef int (*GetHandler)();

const SetHandler kSetTable[TVP_SET_COUNT] = {
    nullptr,           // 0
    SetSource,         // 1 TVP_SOURCE
    SetChannel,        // 2 TVP_CHANNEL
    SetBrightness,     // 3 TVP_BRIGHTNESS
    SetContrast,       // 4 TVP_CONTRAST
    SetHue,            // 5 TVP_HUE
    SetSaturation,     // 6 TVP_SATURATION
    SetDecoderRefresh, // 7 TVP_DECODER_REFRESH
    nullptr,           // 8
    nullptr,           // 9
    nullptr,           // 10
    nullptr,           // 11
    nullptr,           // 12
    nullptr,           // 13
    nullptr,           // 14
    nullptr,           // 15
    SetAudioEnable,    // 16 TVP_AUDIO_ENABLE
    SetFineTune,       // 17 TVP_FINE_TUNE
    SetAudioMode,      // 18 TVP_AUDIO_MODE
    SetGpioEnable,     // 19 TVP_GPIO_ENABLE
    SetGpioData,       // 20 TVP_GPIO_DATA
    SetNop,            // 21 TVP_NOP_21
    SetFmFrequency,    // 22 TVP_FM_FREQUENCY
    SetAudioLevel,     // 23 TVP_AUDIO_LEVEL
    SetTunerPll,       // 24 TVP_TUNER_PLL
    nullptr,           // 25
    nullptr,           // 26
    nullptr,           // 27
    SetScanAbort,      // 28 TVP_SCAN_ABORT
    nullptr,           // 29
    nullptr,           // 30
    nullptr,           // 31
    SetLoadDriver,     // 32 TVP_LOAD_DRIVER
    SetScanWindow,     // 33 TVP_SCAN_WINDOW
    SetNop,            // 34 TVP_NOP_34
};

const GetHandler kGetTable[TVP_GET_COUNT] = {
    nullptr,        // 0
    GetSource,      // 1 TVP_SOURCE
    GetChannel,     // 2 TVP_CHANNEL
    GetBrightness,  // 3 TVP_BRIGHTNESS
    GetContrast,    // 4 TVP_CONTRAST
    GetHue,         // 5 TVP_HUE
    GetSaturation,  // 6 TVP_SATURATION
    nullptr,        // 7
    nullptr,        // 8
    nullptr,        // 9
    nullptr,        // 10
    nullptr,        // 11
    nullptr,        // 12
    nullptr,        // 13
    nullptr,        // 14
    nullptr,        // 15
    GetAudioEnable, // 16 TVP_AUDIO_ENABLE
    GetRemoteKey,   // 17 TVP_REMOTE_KEY
    GetAudioStatus, // 18 TVP_AUDIO_STATUS
    GetGpioEnable,  // 19 TVP_GPIO_ENABLE
    GetGpioData,    // 20 TVP_GPIO_DATA
    nullptr,        // 21
    GetTunerStatus, // 22 TVP_TUNER_STATUS
    nullptr,        // 23
    nullptr,        // 24
    nullptr,        // 25
    nullptr,        // 26
    nullptr,        // 27
    nullptr,        // 28
    nullptr,        // 29
    nullptr,        // 30
    nullptr,        // 31
    GetDriverType,  // 32 TVP_DRIVER_TYPE
};

} // namespace

void TVwdmHandlersReset()
{
    g_sourceBusy = 0;
    g_channelBusy = 0;
    g_fineTuneBusy = 0;
    g_audioModeBusy = 0;
    g_fmPrepared = 0;
    TunerTuneReset();
}

// --- Handlers that the tuning routines call directly ---

int TunerPllWrite(int divider, int control)
{
    const TVWDM_BACKEND& ops = Ops();
    if (!ops.pllWrite)
        return 255;
    int status = ops.pllWrite(divider & 0xFFFF, control & 0xFFFF);
    if (status < 0 || status > 255) // a failed transfer: the tuner did not answer
        return 255;
    if (status != 255 && (status & 0x40))
        status &= 0x07; // locked: only the AFC bits tell more
    return status;
}

int TVwdmDecoderRefresh()
{
    const TVWDM_BACKEND& ops = Ops();
    if (ops.decoderRefresh)
        ops.decoderRefresh();
    return TV_OK;
}

int TVwdmAudioEnable(int on)
{
    wdmAudioMuted = on == 0;
    const TVWDM_BACKEND& ops = Ops();
    return ops.audioEnable ? ops.audioEnable(on) : TV_ERR_NO_FUNCTION;
}

int TVwdmTunerStatus()
{
    if (wdmMicroTuner)
        return wdmMicroLock;
    const TVWDM_BACKEND& ops = Ops();
    return ops.tunerStatus ? ops.tunerStatus() & 0xFF : TV_ERR_UNSUPPORTED;
}

int TVwdmMixerLevelFor(int value, TvMixerLevel* out)
{
    // The volume goes to the process's TV sound line; the library never chooses one, so it stays on its
    // initial choice: the speakers destination and the line input, any pin.
    const int selector = (int)(((DWORD)value >> 24) & 0xFF);
    switch (selector) {
    case 1:
        *out = {value & 0xFF, MIXERCONTROL_CONTROLTYPE_VOLUME, tvMixDstType, tvMixSrcType, tvMixPin};
        return 1;
    case 2:
        // Tone controls sit on the destination line; its volume control type stands in for the source.
        *out = {value & 0x0F, MIXERCONTROL_CONTROLTYPE_BASS, MIXERLINE_COMPONENTTYPE_DST_SPEAKERS,
                MIXERCONTROL_CONTROLTYPE_VOLUME, -1};
        return 1;
    case 3:
        *out = {value & 0x0F, MIXERCONTROL_CONTROLTYPE_TREBLE, MIXERLINE_COMPONENTTYPE_DST_SPEAKERS,
                MIXERCONTROL_CONTROLTYPE_VOLUME, -1};
        return 1;
    default:
        return 0;
    }
}

// --- The two entry points ---

extern "C" int TVAPI SetTVParam(DWORD command, int value)
{
    if (command >= TVP_SET_COUNT || !kSetTable[command])
        return TV_ERR_UNSUPPORTED;
    if (DevID == TV_DRV_NONE && command != TVP_LOAD_DRIVER)
        return TV_ERR_UNSUPPORTED;
    return kSetTable[command](value);
}

extern "C" int TVAPI GetTVParam(DWORD command)
{
    if (command >= TVP_GET_COUNT || !kGetTable[command] || DevID == TV_DRV_NONE)
        return TV_ERR_UNSUPPORTED;
    return kGetTable[command]();
}
