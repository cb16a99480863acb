// The nVidia back-end's driver load and free, video side (sources, chroma standard, luminance, picture,
// the decoder's port bits), tuner and remote control. The sound side is in src_nvsound.cpp.
#include "backends/chips/saa711x.h"
#include "backends/nv7108/nv7108.h"
#include "backends/nv7108/nvgpio.h"
#include "backends/nv7108/tvnv7108.h"

#include "cmd/tvlock.h"
#include "core/tvcardio.h"
#include "core/tvstate.h"
#include "tunerhw/tvdelay.h"
#include "tunerhw/tvparam.h"

#include "suite/ini.h"

#include <stdio.h>

namespace
{

const NVWDM_STATE kStateAtLoad = {
    0,    // portFlags
    0,    // i2cDelay
    0,    // logRead
    0,    // logWrite
    0,    // logRemote
    1,    // soundLogOnce
    0,    // savedReg9
    0,    // savedReg3
    0,    // savedReg2
    -1,   // videoSource
    0,    // lumaSource
    -1,   // audioSource
    3,    // soundMode
    128,  // brightness
    128,  // contrast
    128,  // saturation
    128,  // hue
    0x3F, // expander
    0x0B, // soundPort
    {0xC6, TDA8425_LEVEL},
    0, // nicam
    0, // lastTransferEnd
    0, // readBusy
    0, // writeBusy
    0, // remotePollTick
    0, // remoteNesting
    0, // remoteLastCode
    0, // remoteAcceptTick
    0xFF, // remoteLastKey
};

enum {
    LOAD_SETTLE_MS = 500,
    PLL_SETTLE_MS = 30,
    REMOTE_POLL_MS = 120,   // one bus read per this time
    REMOTE_REPEAT_MS = 250, // the same code within this time is the same press
    DECODER_INPUT = 0x02,
    DECODER_LUMA_A = 0x09,
    DECODER_LUMA_B = 0x03,
    DECODER_BRIGHTNESS = 0x0A,
    DECODER_CONTRAST = 0x0B,
    DECODER_SATURATION = 0x0C,
    DECODER_HUE = 0x0D,
    DECODER_CHROMA = 0x0E,
    DECODER_CHROMA_GAIN = 0x0F,
    DECODER_PORT_ENABLE = 0x84,
    DECODER_PORT = 0x85,
    DECODER_PORT_MODE = 0x86,
    PORT_BITS = 0x18,
};

// The expander's port value by video source: bits 6 and 7 switch the board's video input.
int ExpanderValue(int source)
{
    switch (source) {
    case TV_SOURCE_COMPOSITE:
        return 0xFF;
    case TV_SOURCE_SVIDEO:
        return 0xBF;
    case TV_SOURCE_TUNER_CABLE:
    case TV_SOURCE_TUNER_ANTENNA:
        return 0x7F;
    default:
        return 0x3F;
    }
}

// Boards whose video inputs the expander switches (the decoder sees one input for all of them).
bool ExpanderBoard()
{
    return mvnWdmExt.RemoteDecoder == NV_EXPANDER_8574 && mvnWdmExt.RemoteI2C != 0 &&
           mvnWdmExt.VideoComposite == mvnWdmExt.VideoTuner;
}

// Port flags by the board's maker and graphics chip; a board that matches no rule keeps the previous value.
void PortFlagsForBoard()
{
    char company[TV_CARD_TEXT + 1];
    char product[TV_CARD_TEXT + 1];
    lstrcpynA(company, mvnWdmExt.Company, sizeof(company));
    lstrcpynA(product, mvnWdmExt.Product, sizeof(product));
    if (StrFindNoCase(company, "RZV"))
        nvwdm.portFlags = NVI2C_PORT_NV17;
    else if (StrFindNoCase(company, "CORVID"))
        nvwdm.portFlags = 0;
    else if (StrFindNoCase(product, "NV17") || StrFindNoCase(product, "NV25") || StrFindNoCase(product, "NV18") ||
             StrFindNoCase(product, "NV28"))
        nvwdm.portFlags = NVI2C_PORT_NV17;
    else if (StrFindNoCase(product, "NV11"))
        nvwdm.portFlags = 0;
}

// Key number of a raw remote code from the card record's table, -1 when no entry carries it.
int KeyForCode(int code)
{
    for (int i = 0; i < TV_CARD_KEYS; i++) {
        if ((int)(mvnWdmExt.RemoteKey[i] >> 16) == code)
            return (int)(mvnWdmExt.RemoteKey[i] & 0xFF);
    }
    return -1;
}

int RemoteCodeRead()
{
    int code;
    switch (mvnWdmExt.RemoteDecoder) {
    case NV_EXPANDER_8574:
        code = NVwdmRead(wdmRemoteI2C, nvwdm.expander, 1);
        break;
    case NV_PORT_868:
        code = NVwdmRead(wdmRemoteI2C, 0, 1);
        break;
    default:
        code = NVwdmRead(wdmRemoteI2C, NV_NO_REGISTER, 1);
        break;
    }
    return code < 0 ? 0xFF : code;
}

int RemoteKeyRead(DWORD now)
{
    const int code = RemoteCodeRead();
    if (mvnWdmExt.RemoteDecoder == NV_PORT_868) {
        // The port shares its lines with the decoder's input switch: a switch in between spoils the code.
        const int reg2 = NVwdmDecoderRead(DECODER_INPUT);
        if (reg2 != nvwdm.savedReg2) {
            if (nvwdm.logRead)
                TVwdmLogf("***************** %02X != %02X", nvwdm.savedReg2, reg2);
            return 0;
        }
    }
    if (code > 0x1F)
        return 0;
    if (code == nvwdm.remoteLastCode && now - nvwdm.remoteAcceptTick < REMOTE_REPEAT_MS) {
        if (nvwdm.logRemote)
            TVwdmLogf("NVRemote[%02X][%02X] %s", nvwdm.remoteLastKey, code, "Repeat Code");
        return 0;
    }
    nvwdm.remoteAcceptTick = now;
    nvwdm.remoteLastCode = code;
    const int key = KeyForCode(code);
    if (key < 0)
        return 0;
    nvwdm.remoteLastKey = key;
    if (nvwdm.logRemote) {
        SYSTEMTIME t;
        GetLocalTime(&t);
        char when[16];
        snprintf(when, sizeof(when), "%02d:%02d:%02d", t.wHour, t.wMinute, t.wSecond);
        TVwdmLogf("NVRemote[%02X][%02X] %s", key, code, when);
    }
    return key | 0x40;
}

int PreTune(int)
{
    if (NVwdmLoaded())
        NVwdmDecoderWrite(DECODER_INPUT, (int)mvnWdmExt.VideoTuner);
    return 0;
}

int TunerRegWrite(int reg, int value)
{
    if (!NVwdmLoaded())
        return TV_ERR_UNSUPPORTED;
    NVwdmWrite(wdmTunerI2C, reg, 1, (DWORD)value);
    return 0;
}

int TunerRegRead(int reg)
{
    const int value = NVwdmLoaded() ? NVwdmRead(wdmTunerI2C, reg, 1) : -1;
    return value < 0 ? 0xFF : value;
}

} // namespace

NVWDM_STATE nvwdm = kStateAtLoad;

// --- Driver load and free ---

int NVwdmDriverInit()
{
    if (!TVwdmExtRead(NVWDM_CARD_KEY))
        return 0;
    TVwdmExtSave(TV_CARD_KEY_ACTIVE);
    wdmTunerI2C = mvnWdmExt.TunerI2C ? (int)(mvnWdmExt.TunerI2C & 0xFF) : 0xC0;
    wdmRemoteI2C = (int)(mvnWdmExt.RemoteI2C & 0xFF);
    wdmDecoderI2C = mvnWdmExt.Saa711I2C ? (int)(mvnWdmExt.Saa711I2C & 0xFF) : 0x42;
    nvwdm.logRemote = IniReadInt("Remote", "RZV-JYX", 0, TV_INI_SETTINGS);
    nvwdm.logRead = IniReadInt("Remote", "I2cRead", 0, TV_INI_SETTINGS);
    nvwdm.logWrite = IniReadInt("Remote", "I2cWrite", 0, TV_INI_SETTINGS);
    // A tuner that tunes itself is programmed register by register by the library's own routines.
    if (mvnWdmExt.TunerBrand == 128)
        wdmMicroTuner = 1;
    char text[16];
    snprintf(text, sizeof(text), "%d", wdmMicroTuner);
    WritePrivateProfileStringA("TV", "MicroTuner", text, TV_INI_SETTINGS);
    TVwdmExtMirror(TV_CARD_KEY_ACTIVE);
    PortFlagsForBoard();

    TVwdmLogWrite("NVwdm nVidia + SAA7108");
    if (!NVwdmLoadAccessLibrary()) {
        TVwdmLogWrite("MVNNVWDM.DLL Load Fail !");
        return 0;
    }
    TVwdmLogWrite("tunerhw.DLL Load OK !");
    NVwdmChromaStandard();
    DelayMs(LOAD_SETTLE_MS);
    return 1;
}

int NVwdmDriverExit()
{
    if (!NVwdmLoaded())
        return 0;
    // The board is left silent on its no-sound input, in mono, and the decoder as the driver had it.
    NVwdmAudioSwitch(NV_SOURCE_NONE);
    if (mvnWdmExt.AgpioStart == TV_CARD_TDA8425)
        TDA8425SetMute(kNvChipPort, nvwdm.tda, 1);
    NVwdmDecoderWrite(DECODER_LUMA_A, nvwdm.savedReg9);
    NVwdmDecoderWrite(DECODER_LUMA_B, nvwdm.savedReg3);
    NVwdmSetMTS(3);
    NVwdmAudioEnable(0);
    NVwdmFreeAccessLibrary();
    return 0;
}

// --- Video ---

void NVwdmChromaStandard()
{
    // The remote polls stay off the bus while the decoder's standard changes.
    WdmFlagHold(WDM_RM_DISABLE, 1);
    const int bits = Saa711xChromaBits(tvFormat);
    const bool secam = tvFormat >= 16 && tvFormat <= 18;
    NVwdmDecoderWrite(DECODER_CHROMA, (NVwdmDecoderRead(DECODER_CHROMA) & 0x8F) | bits);
    const int gain = NVwdmDecoderRead(DECODER_CHROMA_GAIN);
    NVwdmDecoderWrite(DECODER_CHROMA_GAIN, secam ? (gain & 0x3F) | 0x80 : gain & 0x7F);
    WdmFlagRelease(WDM_RM_DISABLE);
}

int NVwdmLumaRefresh()
{
    if (!NVwdmLoaded())
        return 0;
    if (nvwdm.videoSource != nvwdm.lumaSource) {
        nvwdm.lumaSource = nvwdm.videoSource;
        NVwdmDecoderWrite(DECODER_LUMA_A, nvwdm.videoSource == TV_SOURCE_SVIDEO ? 0xC0 : 0x40);
        NVwdmDecoderWrite(DECODER_LUMA_B, 0x23);
    }
    return 0;
}

int NVwdmSetSource(int source)
{
    if (!NVwdmLoaded())
        return 0;
    nvwdm.videoSource = source;
    NVwdmChromaStandard();
    if (ExpanderBoard()) {
        nvwdm.expander = ExpanderValue(source);
        NVwdmWrite(wdmRemoteI2C, NV_NO_REGISTER, 1, (DWORD)nvwdm.expander);
    } else {
        switch (source) {
        case TV_SOURCE_COMPOSITE:
        case TV_SOURCE_SVIDEO:
        case TV_SOURCE_FM:
        case TV_SOURCE_TUNER_CABLE:
        case TV_SOURCE_TUNER_ANTENNA:
            NVwdmAudioSwitch(source);
            break;
        default:
            return TV_ERR_RANGE;
        }
    }
    const DWORD input = source == TV_SOURCE_COMPOSITE ? mvnWdmExt.VideoComposite
                        : source == TV_SOURCE_SVIDEO  ? mvnWdmExt.VideoSVideo
                                                      : mvnWdmExt.VideoTuner;
    NVwdmDecoderWrite(DECODER_INPUT, (int)input);
    NVwdmLumaRefresh();
    NVwdmMarkChanged();
    return 0;
}

int NVwdmPictureSet(int control, int value)
{
    value &= 0xFF;
    int reg;
    int written;
    switch (control) {
    case TVP_BRIGHTNESS:
        nvwdm.brightness = value;
        reg = DECODER_BRIGHTNESS;
        written = value;
        break;
    case TVP_CONTRAST:
        nvwdm.contrast = value;
        reg = DECODER_CONTRAST;
        written = value >> 1;
        break;
    case TVP_SATURATION:
        nvwdm.saturation = value;
        reg = DECODER_SATURATION;
        written = value >> 1;
        break;
    case TVP_HUE:
        nvwdm.hue = value;
        reg = DECODER_HUE;
        // The decoder's hue is signed: 128 is no shift.
        written = value < 128 ? value + 128 : value - 128;
        break;
    default:
        return TV_ERR_UNSUPPORTED;
    }
    if (NVwdmLoaded())
        NVwdmDecoderWrite(reg, written);
    return 0;
}

int NVwdmPictureGet(int control)
{
    switch (control) {
    case TVP_BRIGHTNESS:
        return nvwdm.brightness;
    case TVP_CONTRAST:
        return nvwdm.contrast;
    case TVP_SATURATION:
        return nvwdm.saturation;
    case TVP_HUE:
        return nvwdm.hue;
    default:
        return TV_ERR_UNSUPPORTED;
    }
}

int NVwdmPortSet(int value)
{
    if (!NVwdmLoaded())
        return 0;
    static const int kBits[4] = {0x00, 0x10, 0x08, 0x18};
    NVwdmDecoderWrite(DECODER_PORT_ENABLE, 0x00);
    NVwdmDecoderWrite(DECODER_PORT_MODE, 0xF0);
    const int port = (NVwdmDecoderRead(DECODER_PORT) & ~PORT_BITS) | kBits[value & 3];
    NVwdmDecoderWrite(DECODER_PORT, port);
    NVwdmDecoderWrite(DECODER_PORT, port);
    return 0;
}

int NVwdmPortGet()
{
    if (!NVwdmLoaded())
        return 0;
    static const int kValues[4] = {0, 2, 1, 3};
    return kValues[(NVwdmDecoderRead(DECODER_PORT) >> 3) & 3];
}

// --- Tuner ---

int NVwdmPllWrite(int divider, int control)
{
    int status = NVwdmTunerWrite(wdmTunerI2C, divider, control);
    if (status >= 0 && (status & 0x40))
        return status & 7;
    // Not locked yet: the loop gets time to settle and is asked once more.
    Sleep(PLL_SETTLE_MS);
    status = NVwdmTunerStatus();
    if (status >= 0 && (status & 0x40))
        return status & 7;
    return status < 0 ? 0xFF : status;
}

int NVwdmFmTune(int kHz)
{
    if (!NVwdmLoaded())
        return 0;
    if (nvwdm.audioSource != TV_SOURCE_FM)
        NVwdmAudioSwitch(TV_SOURCE_FM);
    mvnWdmExt.FmFreq = (uint32_t)kHz;
    NVwdmMarkTuning();
    WORD control = 0;
    const int divider = TVwdmFmDivider(kHz, &control) & 0xFFFF;
    const int status = NVwdmTunerWrite(wdmTunerI2C, divider, control);
    NVwdmMarkChanged();
    return status < 0 ? 0xFF : status;
}

// --- Remote control ---

int NVwdmRemoteKey()
{
    if (!NVwdmLoaded() || wdmRemoteI2C == 0)
        return 0;
    const DWORD now = NVwdmTick();
    if (now - nvwdm.remotePollTick < REMOTE_POLL_MS)
        return 0;
    nvwdm.remotePollTick = now;
    nvwdm.remoteNesting++;
    if (nvwdm.remoteNesting > 1)
        TVwdmLogf("RM Re-Entry %d", nvwdm.remoteNesting);
    const int key = RemoteKeyRead(now);
    nvwdm.remoteNesting--;
    return key;
}

// clang-format off
const TVWDM_BACKEND NVwdmBackend = {
    "NV7108",
    NVwdmDriverInit,   // init
    NVwdmDriverExit,   // exit
    NVwdmSetSource,    // sourceSelect
    nullptr,           // tune: the library's PLL routines tune this board
    PreTune,           // preTune: the decoder's input goes to the tuner first
    NVwdmPictureSet,   // pictureSet
    NVwdmPictureGet,   // pictureGet
    NVwdmLumaRefresh,  // decoderRefresh
    NVwdmAudioEnable,  // audioEnable
    NVwdmSetMTS,       // audioMode
    NVwdmAudioStatus,  // audioStatus
    NVwdmAudioSwitch,  // audioInput
    NVwdmPortSet,      // gpioEnableSet: the decoder's port bits serve both GPIO commands
    NVwdmPortGet,      // gpioEnableGet
    NVwdmPortSet,      // gpioDataSet
    NVwdmPortGet,      // gpioDataGet
    NVwdmFmTune,       // fmTune
    nullptr,           // fmPrepare
    NVwdmPllWrite,     // pllWrite
    NVwdmTunerStatus,  // tunerStatus
    NVwdmRemoteKey,    // remoteKey
    TunerRegWrite,     // tunerRegWrite
    TunerRegRead,      // tunerRegRead
    nullptr,           // audioProcWrite
};
// clang-format on
