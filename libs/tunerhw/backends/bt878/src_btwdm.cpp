// The Bt878 registry back-end: the command channel (TVcmd, TVparam and the driver's TVstatus under HKLM
// SOFTWARE\Morvane\WDMTV), the driver load, and the commands built on the channel.
#include "backends/bt878/tvbt878.h"

#include "cmd/tvhandlers.h"
#include "core/tvcardio.h"
#include "core/tvcountry.h"
#include "core/tvstate.h"
#include "tunerhw/tvdelay.h"
#include "tunerhw/tvparam.h"

#include "suite/registry.h"

#include <strmif.h>

namespace
{

const char kChannelKey[] = "SOFTWARE\\Morvane\\WDMTV";

// The driver reads the command while it handles a Brightness request of this value, which no picture
// control ever sends.
enum { BT_RING_BRIGHTNESS = 4987 };

enum {
    BT_CMD_SOURCE = 0x01,
    BT_CMD_AUDIO_ENABLE = 0x10,
    BT_CMD_AUDIO_MODE = 0x12,
    BT_CMD_GPIO_ENABLE = 0x13,
    BT_CMD_GPIO_DATA = 0x14,
    BT_CMD_FM = 0x16, // FM frequency in kHz, or the FM carrier (intermediate frequency) in kHz
    BT_CMD_PLL = 0x18,
    BT_CMD_LOAD = 0x20,
    BT_GET_REMOTE = 0x811,
    BT_GET_AUDIO_STATUS = 0x812,
    BT_GET_GPIO_ENABLE = 0x813,
    BT_GET_GPIO_DATA = 0x814,
    BT_GET_TUNER_STATUS = 0x816,
};

enum {
    PLL_FIRST_WAIT_MS = 20,
    PLL_SETTLE_MS = 30,
    TUNER_NO_ANSWER = 0xFF,
    TUNER_LOCKED = 0x40,
    FM_CARRIER_KHZ = 10700,
    BRAND_FM_CARRIERS = 65, // the tuner brand whose FM carrier follows the TV format
};

// The FM carrier the driver is told once per process: on the brand above by the TV format, else the
// standard intermediate frequency.
struct FM_CARRIER_ROW {
    int formats[4]; // 0 ends
    int kHz;
};
const FM_CARRIER_ROW kFmCarriers[] = {
    {{1, 2, 36, 0}, 41250},
    {{33, 42, 43, 44}, 32400},
    {{35, 0}, 32900},
    {{16, 0}, 32400},
};
const int kFmCarrierOther = 33400;

int g_fmCarrierPending = 1;

int FmCarrierKHz()
{
    if (mvnWdmExt.TunerBrand != BRAND_FM_CARRIERS)
        return FM_CARRIER_KHZ;
    for (const FM_CARRIER_ROW& row : kFmCarriers) {
        for (int format : row.formats) {
            if (format == 0)
                break;
            if (format == tvFormat)
                return row.kHz;
        }
    }
    return kFmCarrierOther;
}

// One command: the code and parameter for the driver, then the ring. True when the driver was rung (the
// capture filter took the ring request); only then does TVstatus hold its answer to this command.
bool BTwdmCommand(int code, DWORD parameter)
{
    RegWriteDword(HKEY_LOCAL_MACHINE, kChannelKey, "TVcmd", (DWORD)code);
    RegWriteDword(HKEY_LOCAL_MACHINE, kChannelKey, "TVparam", parameter);
    IAMVideoProcAmp* amp = TVwdmFindProcAmp();
    if (!amp)
        return false;
    long value = 0, flags = 0;
    amp->Get(VideoProcAmp_Brightness, &value, &flags);
    // The earlier brightness is not put back: the driver never applies the ring value to the picture.
    const bool rung = SUCCEEDED(amp->Set(VideoProcAmp_Brightness, BT_RING_BRIGHTNESS, flags));
    amp->Release();
    return rung;
}

// A get command: the driver's answer, or what the caller gets when no driver was rung (an answer left from
// an earlier command must not be taken for this one's).
int BTwdmGet(int code, int notRung)
{
    if (!BTwdmCommand(code, 0))
        return notRung;
    return (int)RegReadDword(HKEY_LOCAL_MACHINE, kChannelKey, "TVstatus");
}

int BTwdmStatus()
{
    return BTwdmGet(BT_GET_TUNER_STATUS, TUNER_NO_ANSWER) & 0xFF;
}

int BTwdmDriverInit()
{
    if (!TVwdmExtRead(TVwdmCardKey(TV_DRV_BT878, nullptr)))
        return 0;
    TVwdmExtSave(TV_CARD_KEY_ACTIVE);
    BTwdmCommand(BT_CMD_LOAD, 0);
    TVwdmExtMirror(TV_CARD_KEY_ACTIVE);
    TunerSettingsLoad();
    wdmTunerI2C = mvnWdmExt.TunerI2C ? (int)(mvnWdmExt.TunerI2C & 0xFF) : 0xC0;
    wdmRemoteI2C = (int)(mvnWdmExt.RemoteI2C & 0xFF);
    return 1;
}

int Set(int code, int value)
{
    BTwdmCommand(code, (DWORD)value);
    return TV_OK;
}

int BTwdmSource(int source)
{
    return Set(BT_CMD_SOURCE, source);
}
int BTwdmAudioEnable(int on)
{
    return Set(BT_CMD_AUDIO_ENABLE, on);
}
int BTwdmAudioMode(int mode)
{
    return Set(BT_CMD_AUDIO_MODE, mode);
}
int BTwdmGpioEnableSet(int bits)
{
    return Set(BT_CMD_GPIO_ENABLE, bits);
}
int BTwdmGpioDataSet(int bits)
{
    return Set(BT_CMD_GPIO_DATA, bits);
}
int BTwdmAudioStatus()
{
    return BTwdmGet(BT_GET_AUDIO_STATUS, 0);
}
int BTwdmGpioEnableGet()
{
    return BTwdmGet(BT_GET_GPIO_ENABLE, 0);
}
int BTwdmGpioDataGet()
{
    return BTwdmGet(BT_GET_GPIO_DATA, 0);
}
int BTwdmRemoteKey()
{
    return BTwdmGet(BT_GET_REMOTE, 0);
}

int BTwdmPictureSet(int control, int value)
{
    TVwdmProcAmpSet(control, value);
    return TV_OK;
}

int BTwdmPictureGet(int control)
{
    int value = TV_ERR_UNSUPPORTED;
    TVwdmProcAmpGet(control, &value);
    return value;
}

int BTwdmFmTune(int kHz)
{
    if (g_fmCarrierPending) {
        g_fmCarrierPending = 0;
        const int carrier = FmCarrierKHz();
        TVwdmLogf("SetFM Carrier %ld", (long)carrier);
        BTwdmCommand(BT_CMD_FM, (DWORD)carrier);
    }
    BTwdmCommand(BT_CMD_FM, (DWORD)kHz);
    return BTwdmStatus();
}

// A status of 0xFF is no answer (no driver rung, or no tuner): it is passed on as such, not read as locked.
int BTwdmPllWrite(int divider, int control)
{
    BTwdmCommand(BT_CMD_PLL, ((DWORD)(divider & 0xFFFF) << 16) | (DWORD)(control & 0xFFFF));
    SleepMs(PLL_FIRST_WAIT_MS);
    int status = BTwdmStatus();
    if (status == TUNER_NO_ANSWER)
        return status;
    if (status & TUNER_LOCKED)
        return status & 7;
    SleepMs(PLL_SETTLE_MS);
    status = BTwdmStatus();
    return status != TUNER_NO_ANSWER && (status & TUNER_LOCKED) ? status & 7 : status;
}

} // namespace

// clang-format off
const TVWDM_BACKEND BTwdmBackend = {
    "Bt878",
    BTwdmDriverInit, // init
    nullptr,         // exit: the driver keeps nothing of the library's
    BTwdmSource,    // sourceSelect
    nullptr,         // tune: the library's PLL routines tune this board
    nullptr,         // preTune
    BTwdmPictureSet,      // pictureSet
    BTwdmPictureGet,      // pictureGet
    nullptr,         // decoderRefresh
    BTwdmAudioEnable,     // audioEnable
    BTwdmAudioMode,       // audioMode
    BTwdmAudioStatus,     // audioStatus
    nullptr,         // audioInput
    BTwdmGpioEnableSet,   // gpioEnableSet
    BTwdmGpioEnableGet,   // gpioEnableGet
    BTwdmGpioDataSet,     // gpioDataSet
    BTwdmGpioDataGet,     // gpioDataGet
    BTwdmFmTune,     // fmTune
    nullptr,         // fmPrepare
    BTwdmPllWrite,   // pllWrite
    BTwdmStatus,     // tunerStatus
    BTwdmRemoteKey,       // remoteKey
    nullptr,         // tunerRegWrite
    nullptr,         // tunerRegRead
    nullptr,         // audioProcWrite
};
// clang-format on
