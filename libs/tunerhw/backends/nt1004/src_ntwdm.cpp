// The Nogatech back-end's commands: driver load and free, video source and picture on the SAA711x decoder,
// the audio switch in chip register 6, sound modes (a sound port or the NICAM decoder), tuner, and the two
// kinds of remote receiver.
#include "backends/chips/helperprog.h"
#include "backends/chips/nicam.h"
#include "backends/chips/saa711x.h"
#include "backends/nt1004/nt1004.h"
#include "backends/nt1004/tvnt1004.h"

#include "core/tvcardio.h"
#include "core/tvcountry.h"
#include "core/tvstate.h"
#include "tunerhw/tvdelay.h"
#include "tunerhw/tvparam.h"

#include "suite/ini.h"
#include "suite/registry.h"

namespace
{

enum {
    LOAD_SETTLE_MS = 500,
    PLL_SETTLE_MS = 30,
    DECODER_INPUT = 2,
    PORT_KEYS = 40,   // key-table entries a port remote searches
    WINDOW_KEYS = 64, // ... and the window remote
    REPEAT_CODE = 0x3E,
    NO_KEY = 0x3F,
    IR_COMMAND = 1005, // WM_COMMAND id the receiver program answers with its code byte
    IR_NONE = 0xFF,
    IR_LIMIT_MS = 1000,   // a receiver program that takes longer counts as silent
    IR_RESTART_MS = 5000, // a receiver started and not (yet) published is not started again sooner
    NICAM_STATUS = 0x00,
    NICAM_DETAIL = 0x01,
};

const char kIrProgram[] = "NTIR.EXE";
bool irStarted = false;
DWORD irStartTick = 0;

// Keys that repeat while held (volume and channel up and down on the boxes' remotes).
const int kRepeatKeys[] = {26, 27, 30, 31, 58, 59};

int RemotePortAddress()
{
    return (int)(mvnWdmExt.RemoteI2C & 0xFF);
}

bool PortRemote()
{
    return mvnWdmExt.RemoteDecoder == NT_REMOTE_PORT || mvnWdmExt.RemoteDecoder == NT_PORT_866;
}

void RemotePortWrite(DWORD value)
{
    const BYTE b = (BYTE)value;
    NTwdmI2cWrite(RemotePortAddress(), &b, 1);
}

// An input value of 1 in the card record stands for the decoder's usual input of that kind.
DWORD DecoderInput(DWORD value, DWORD usual)
{
    return value == 1 ? usual : value;
}

bool BtscSystem(DWORD audioMode)
{
    return audioMode == 1 || audioMode == 2;
}

} // namespace

NTWDM_STATE ntwdm = {
    -1,   // audioSource
    0,    // remotePort
    0xFF, // lastKey
    0,    // nicam
};

namespace
{

int AudioSwitch(int selection)
{
    DWORD value;
    if (!TVwdmAudioValue(selection, &value))
        return TV_ERR_RANGE;
    if (selection != NT_SOURCE_NONE)
        ntwdm.audioSource = selection;
    RegWriteDword(HKEY_LOCAL_MACHINE, NTWDM_CARD_KEY, "AudioSW", value & 3);
    return NTwdmAsicWrite(NT_REG_AUDIO, (int)(value & 3)) ? 0 : TV_ERR_BUSY;
}

void ChromaStandard()
{
    const int reg = NTwdmDecoderRead(SAA711X_CHROMA);
    NTwdmDecoderWrite(SAA711X_CHROMA, (reg & SAA711X_CHROMA_KEEP) | Saa711xChromaBits(tvFormat));
}

int DriverInit()
{
    if (!TVwdmExtLoadBox(NTWDM_CARD_KEY, 0x48))
        return 0;

    TVwdmLogWrite("Nogatech NT1003/1004 EX");
    if (!NTwdmOpen())
        return 0;
    ChromaStandard();
    SleepMs(LOAD_SETTLE_MS);
    if (mvnWdmExt.RemoteDecoder == NT_PORT_866 && mvnWdmExt.RemoteI2C)
        RemotePortWrite(mvnWdmExt.PowerOnEnabit);
    return 1;
}

int DriverExit()
{
    if (NTwdmLoaded()) {
        AudioSwitch(NT_SOURCE_NONE);
        if (mvnWdmExt.RemoteDecoder == NT_PORT_866 && mvnWdmExt.RemoteI2C)
            RemotePortWrite(mvnWdmExt.PowerOffValue);
    }
    NTwdmRelease();
    return 0;
}

int SourceSelect(int source)
{
    if (source < TV_SOURCE_COMPOSITE || source > TV_SOURCE_TUNER_ANTENNA)
        return TV_ERR_RANGE;
    AudioSwitch(source);
    mvnWdmExt.VideoComposite = DecoderInput(mvnWdmExt.VideoComposite, 0xC0);
    mvnWdmExt.VideoSVideo = DecoderInput(mvnWdmExt.VideoSVideo, 0xC7);
    mvnWdmExt.VideoTuner = DecoderInput(mvnWdmExt.VideoTuner, 0xC2);
    mvnWdmExt.VideoCamera = DecoderInput(mvnWdmExt.VideoCamera, 0xC0);
    const DWORD input = TVwdmVideoInput(source);
    NTwdmDecoderWrite(DECODER_INPUT, (int)(input & 0xFF));
    return 0;
}

int PictureSet(int command, int value)
{
    const int reg = Saa711xPictureRegister(command);
    if (reg < 0)
        return TV_ERR_UNSUPPORTED;
    NTwdmDecoderWrite(reg, Saa711xPictureByte(reg, value));
    return 0;
}

int PictureGet(int command)
{
    const int reg = Saa711xPictureRegister(command);
    if (reg < 0)
        return TV_ERR_UNSUPPORTED;
    return Saa711xPictureValue(reg, NTwdmDecoderRead(reg));
}

int AudioEnable(int on)
{
    return AudioSwitch(on ? ntwdm.audioSource : NT_SOURCE_NONE);
}

int SetMTS(int mode)
{
    const DWORD audioMode = TVCFG_GetAudioMode();
    TVwdmLogf("NTwdmSetMTS(%02X, %ld)", (unsigned)audioMode, (long)mode);
    if (!BtscSystem(audioMode)) {
        NicamDecoderSet(kNtChipPort, ntwdm.nicam, mode);
        return 0;
    }
    const DWORD port = mode == 3   ? mvnWdmExt.MTSioMONO
                       : mode == 4 ? mvnWdmExt.MTSioSAP
                       : mode == 5 ? mvnWdmExt.MTSioSAP2
                                   : mvnWdmExt.MTSioST;
    mvnWdmExt.MTSioSW = port;
    RegWriteDword(HKEY_LOCAL_MACHINE, NTWDM_CARD_KEY, "MTSioSW", port);
    if (mvnWdmExt.RemoteI2C)
        RemotePortWrite(mvnWdmExt.PowerOnEnabit | port);
    return 0;
}

int AudioStatus()
{
    if (BtscSystem(TVCFG_GetAudioMode())) {
        // The port's sound bits as the last remote poll read them; they report with bits cleared.
        int status = 0;
        if (!(ntwdm.remotePort & 0x80))
            status |= 0x4;
        if (!(ntwdm.remotePort & 0x40))
            status |= 0x2;
        return status;
    }
    // A failed read would have every bit set: it claims nothing.
    const int r0 = kNtChipPort.read(NICAM_ADDRESS, NICAM_STATUS);
    if (r0 < 0)
        return 0;
    int status = ((r0 & 0x04) ? 0x4 : 0) | ((r0 & 0x02) ? 0x2 : 0);
    if (r0 & 0x08) {
        const int r1 = kNtChipPort.read(NICAM_ADDRESS, NICAM_DETAIL);
        if (r1 >= 0)
            status |= ((r1 & 0x01) ? 0x4 : 0) | ((r1 & 0x02) ? 0x2 : 0);
    }
    return status;
}

int GpioSet(int value)
{
    return NTwdmAsicWrite(NT_REG_AUDIO, value & 3) ? 0 : TV_ERR_BUSY;
}

int GpioGet()
{
    return NTwdmAsicRead(NT_REG_AUDIO);
}

int FmTune(int kHz)
{
    if (ntwdm.audioSource != TV_SOURCE_FM)
        AudioSwitch(TV_SOURCE_FM);
    mvnWdmExt.FmFreq = (uint32_t)kHz;
    WORD control = 0;
    const int divider = TVwdmFmDivider(kHz, &control);
    return NTwdmTunerWrite(divider, control) & 0xFF;
}

int PllWrite(int divider, int control)
{
    int status = NTwdmTunerWrite(divider, control);
    if (status & 0x40)
        return status & 7;
    // Not locked yet: the loop gets time to settle and is asked once more.
    Sleep(PLL_SETTLE_MS);
    status = NTwdmTunerStatus();
    return (status & 0x40) ? status & 7 : status;
}

int PortRemoteKey()
{
    BYTE b = 0xFF;
    if (!NTwdmI2cRead(RemotePortAddress(), &b, 1))
        b = 0xFF;
    ntwdm.remotePort = b;
    if ((b & 0x3F) == REPEAT_CODE) {
        for (int key : kRepeatKeys)
            if (ntwdm.lastKey == key)
                return ntwdm.lastKey | 0x40;
        return 0;
    }
    if (b & 0x20)
        return 0;
    for (int i = 0; i < PORT_KEYS; i++) {
        if ((int)(mvnWdmExt.RemoteKey[i] >> 16) == (b & 0x1F)) {
            ntwdm.lastKey = (int)(mvnWdmExt.RemoteKey[i] & 0xFF);
            return ntwdm.lastKey | 0x40;
        }
    }
    ntwdm.lastKey = NO_KEY;
    return 0;
}

int WindowRemoteKey()
{
    HWND window = (HWND)(INT_PTR)IniReadInt("VFW", "NT1005IR", 0, TV_INI_FOLDER);
    if (!window || !IsWindow(window)) {
        // The remote is polled several times a second: a receiver that does not publish its window must
        // not be started again at every poll.
        const DWORD now = GetTickCount();
        if ((!irStarted || now - irStartTick >= IR_RESTART_MS) && HelperProgramStart(kIrProgram)) {
            irStarted = true;
            irStartTick = now;
        }
        return 0;
    }
    DWORD_PTR answer = IR_NONE;
    if (!SendMessageTimeoutA(window, WM_COMMAND, IR_COMMAND, 0, SMTO_ABORTIFHUNG | SMTO_BLOCK, IR_LIMIT_MS,
                             &answer))
        return 0;
    const DWORD code = (DWORD)answer & 0xFF;
    if (code == IR_NONE)
        return 0;
    for (int i = 0; i < WINDOW_KEYS; i++) {
        if ((mvnWdmExt.RemoteKey[i] >> 16) == code)
            return (int)(mvnWdmExt.RemoteKey[i] & 0xFFFF) | 0x40;
    }
    return 0;
}

int RemoteKey()
{
    if (PortRemote())
        return mvnWdmExt.RemoteI2C ? PortRemoteKey() : 0;
    if (mvnWdmExt.RemoteDecoder == NT_REMOTE_WINDOW)
        return WindowRemoteKey();
    return 0;
}

} // namespace

// clang-format off
const TVWDM_BACKEND NTwdmBackend = {
    "Nogatech",
    DriverInit,         // init
    DriverExit,         // exit
    SourceSelect,       // sourceSelect
    nullptr,            // tune: the library's PLL routines tune this board
    nullptr,            // preTune
    PictureSet,         // pictureSet
    PictureGet,         // pictureGet
    nullptr,            // decoderRefresh
    AudioEnable,        // audioEnable
    SetMTS,             // audioMode
    AudioStatus,        // audioStatus
    AudioSwitch,        // audioInput
    GpioSet,            // gpioEnableSet: register 6 serves both commands
    GpioGet,            // gpioEnableGet
    GpioSet,            // gpioDataSet
    GpioGet,            // gpioDataGet
    FmTune,             // fmTune
    nullptr,            // fmPrepare
    PllWrite,           // pllWrite
    NTwdmTunerStatus,   // tunerStatus
    RemoteKey,          // remoteKey
    nullptr,            // tunerRegWrite
    nullptr,            // tunerRegRead
    nullptr,            // audioProcWrite
};
// clang-format on
