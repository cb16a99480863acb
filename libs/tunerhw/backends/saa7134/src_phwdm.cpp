// The SAA7134 back-end's driver load and free, video side (standard, source, picture), GPIO, tuner and
// remote control. The sound side is in src_phsound.cpp.
#include "backends/saa7134/saa7134.h"
#include "backends/saa7134/tvsaa7134.h"

#include "core/tvcardio.h"
#include "core/tvstate.h"
#include "tunerhw/tvparam.h"

#include <mmsystem.h>

namespace
{

enum {
    PLL_SETTLE_MS = 30,
    REMOTE_REPEAT_MS = 250, // the same code within this time is the same press
    REMOTE_KEYS = 32,       // entries of the key table searched
    CTL100_CODE = 0x40,     // the sound and remote controller's code register
    CLOSE_WAIT_MS = 3000,
    CLOSE_POLL_MS = 10,
};

// The utility's picture-control numbers by command.
int PictureControl(int command)
{
    switch (command) {
    case TVP_BRIGHTNESS:
        return 0;
    case TVP_CONTRAST:
        return 1;
    case TVP_SATURATION:
        return 2;
    case TVP_HUE:
        return 3;
    default:
        return -1;
    }
}

int* PictureValue(int command)
{
    switch (command) {
    case TVP_BRIGHTNESS:
        return &phwdm.brightness;
    case TVP_CONTRAST:
        return &phwdm.contrast;
    case TVP_SATURATION:
        return &phwdm.saturation;
    case TVP_HUE:
        return &phwdm.hue;
    default:
        return nullptr;
    }
}

int SourceSelect(int source)
{
    LRESULT answer = 0;
    PHwdmRequest(PH_OP_STANDARD, 0, (LPARAM)tvFormat, &answer);
    switch (source) {
    case TV_SOURCE_COMPOSITE:
    case TV_SOURCE_SVIDEO:
    case TV_SOURCE_FM:
    case TV_SOURCE_TUNER_CABLE:
    case TV_SOURCE_TUNER_ANTENNA:
        PHwdmAudioSwitch(source);
        break;
    default:
        return TV_ERR_RANGE;
    }
    if (!PHwdmRequest(PH_OP_SOURCE, 0, (LPARAM)source, &answer))
        return TV_ERR_RANGE;
    return (int)answer;
}

int PictureSet(int command, int value)
{
    int* stored = PictureValue(command);
    if (!stored)
        return TV_ERR_UNSUPPORTED;
    *stored = value & 0xFF;
    LRESULT answer = 0;
    const LPARAM lParam = (LPARAM)(((DWORD)PictureControl(command) << 16) | (DWORD)(value & 0xFF));
    return PHwdmRequest(PH_OP_PICTURE, 0, lParam, &answer) ? 0 : TV_ERR_BUSY;
}

int PictureGet(int command)
{
    const int* stored = PictureValue(command);
    return stored ? *stored : TV_ERR_UNSUPPORTED;
}

int GpioSet(int value)
{
    LRESULT answer = 0;
    return PHwdmRequest(PH_OP_GPIO_WRITE, 0, (LPARAM)value, &answer) ? (int)answer : TV_ERR_RANGE;
}

int GpioGet()
{
    LRESULT answer = 0;
    return PHwdmRequest(PH_OP_GPIO_READ, 0, 0, &answer) ? (int)answer : 0;
}

int PllWrite(int divider, int control)
{
    int status = PHwdmTunerWrite(wdmTunerI2C, divider, control);
    if (status & 0x40)
        return status & 7;
    // Not locked yet: the loop gets time to settle and is asked once more.
    Sleep(PLL_SETTLE_MS);
    status = PHwdmTunerStatus();
    return (status & 0x40) ? status & 7 : status;
}

int FmTune(int kHz)
{
    if (phwdm.audioSource != TV_SOURCE_FM)
        PHwdmAudioSwitch(TV_SOURCE_FM);
    mvnWdmExt.FmFreq = (uint32_t)kHz;
    WORD control = 0;
    const int divider = TVwdmFmDivider(kHz, &control);
    return PHwdmTunerWrite(wdmTunerI2C, divider, control) & 0xFF;
}

int TunerRegWrite(int reg, int value)
{
    PHwdmI2cWrite(wdmTunerI2C, reg, 1, (DWORD)value);
    return 0;
}

int TunerRegRead(int reg)
{
    const int value = PHwdmI2cRead(wdmTunerI2C, reg, 1);
    return value < 0 ? 0xFF : value & 0xFF;
}

// The audio processor's command bytes go out as writes of its register 255.
int AudioProcWrite(int address, int value)
{
    return PHwdmI2cWrite(address, 0xFF, 1, (DWORD)(value & 0xFF));
}

// The receiver's raw code byte by its kind; -1 when the utility gave none.
int RemoteCode()
{
    const int address = (int)(mvnWdmExt.RemoteI2C & 0xFF);
    int code;
    switch (mvnWdmExt.RemoteDecoder) {
    case PH_REMOTE_CTL100:
        code = PHwdmI2cRead(address, CTL100_CODE, 1) & 0xFF;
        if (code == 0xFF)
            code = PHwdmI2cRead(address, CTL100_CODE, 1) & 0xFF;
        return code;
    case PH_PORT_868:
        return PHwdmI2cRead(address, 0, 1) & 0xFF;
    case PH_REMOTE_GPIO: {
        LRESULT strobe = 0, field = 0;
        const DWORD s = mvnWdmExt.RemoteBitS & 0xFF;
        const DWORD bits = ((mvnWdmExt.RemoteStart & 0xFF) << 8) | (mvnWdmExt.RemoteEnd & 0xFF);
        if (!PHwdmRequest(PH_OP_GPIO_FIELD, 0, (LPARAM)((s << 8) | s), &strobe) ||
            !PHwdmRequest(PH_OP_GPIO_FIELD, 0, (LPARAM)bits, &field))
            return -1;
        return strobe ? 0x20 : (int)(field & 0x1F);
    }
    default: // 866 and plain receivers
        return PHwdmI2cRead(address, PH_NO_REGISTER, 1) & 0xFF;
    }
}

} // namespace

PHWDM_STATE phwdm = {
    -1, // audioSource
    128,
    128,
    128,
    128,                   // brightness, contrast, saturation, hue
    {0xC6, TDA8425_LEVEL}, // tda
    0,                     // nicam
    0,                     // remoteLastCode
    0,                     // remoteAcceptTick
};

int PHwdmDriverInit()
{
    if (!TVwdmExtRead(PHWDM_CARD_KEY))
        return 0;
    TVwdmExtSave(TV_CARD_KEY_ACTIVE);
    wdmTunerI2C = mvnWdmExt.TunerI2C ? (int)(mvnWdmExt.TunerI2C & 0xFF) : 0xC0;
    wdmRemoteI2C = (int)(mvnWdmExt.RemoteI2C & 0xFF);
    wdmDecoderI2C = mvnWdmExt.Saa711I2C ? (int)(mvnWdmExt.Saa711I2C & 0xFF) : 0x42;
    return PHwdmUtilityWindow() ? 1 : 0;
}

int PHwdmDriverExit()
{
    // The utility is closed, never started for this.
    HWND window = PHwdmUtilityFind();
    if (!window)
        return 0;
    PostMessageA(window, WM_CLOSE, 0, 0);
    // A load right after this must not find the closing window and lose its first requests to it.
    const DWORD start = GetTickCount();
    while (IsWindow(window) && GetTickCount() - start < CLOSE_WAIT_MS)
        Sleep(CLOSE_POLL_MS);
    return 0;
}

int PHwdmTunerWrite(int address, int divider, int control)
{
    LRESULT answer = 0;
    const LPARAM lParam = (LPARAM)(((DWORD)(divider & 0xFFFF) << 16) | (DWORD)(control & 0xFFFF));
    PHwdmRequest(PH_OP_TUNER, (DWORD)(address & 0xFF) << 16, lParam, &answer);
    return PHwdmTunerStatus();
}

int PHwdmTunerStatus()
{
    int status = PHwdmI2cRead(wdmTunerI2C, PH_NO_REGISTER, 1) & 0xFF;
    if (status == 0xFF)
        status = PHwdmI2cRead(wdmTunerI2C, PH_NO_REGISTER, 1) & 0xFF;
    return status;
}

int PHwdmRemoteKey()
{
    if (mvnWdmExt.RemoteI2C == 0 && mvnWdmExt.RemoteDecoder != PH_REMOTE_GPIO)
        return 0;
    const int code = RemoteCode();
    if (code < 0 || (code & 0x20))
        return 0;
    const DWORD now = timeGetTime();
    if (code == phwdm.remoteLastCode && now - phwdm.remoteAcceptTick < REMOTE_REPEAT_MS)
        return 0;
    phwdm.remoteLastCode = code;
    phwdm.remoteAcceptTick = now;
    for (int i = 0; i < REMOTE_KEYS; i++) {
        if ((int)(mvnWdmExt.RemoteKey[i] >> 16) == (code & 0x5F))
            return (int)(mvnWdmExt.RemoteKey[i] & 0xFF) | 0x40;
    }
    return 0;
}

// clang-format off
const TVWDM_BACKEND PHwdmBackend = {
    "SAA7134",
    PHwdmDriverInit,   // init
    PHwdmDriverExit,   // exit
    SourceSelect,      // sourceSelect
    nullptr,           // tune: the library's PLL routines tune this board
    nullptr,           // preTune
    PictureSet,        // pictureSet
    PictureGet,        // pictureGet
    nullptr,           // decoderRefresh
    PHwdmAudioEnable,  // audioEnable
    PHwdmSetMTS,       // audioMode
    PHwdmAudioStatus,  // audioStatus
    PHwdmAudioSwitch,  // audioInput
    GpioSet,           // gpioEnableSet: one GPIO port serves both commands
    GpioGet,           // gpioEnableGet
    GpioSet,           // gpioDataSet
    GpioGet,           // gpioDataGet
    FmTune,            // fmTune
    nullptr,           // fmPrepare
    PllWrite,          // pllWrite
    PHwdmTunerStatus,  // tunerStatus
    PHwdmRemoteKey,    // remoteKey
    TunerRegWrite,     // tunerRegWrite
    TunerRegRead,      // tunerRegRead
    AudioProcWrite,    // audioProcWrite
};
// clang-format on
