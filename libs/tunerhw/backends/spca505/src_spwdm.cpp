// The SunPlus back-end's commands: driver load (the maker's driver key and its settings), I2C transfers,
// the sound input and status reads built from the bridge's command words, the video source and picture on
// the SAA711x decoder, the tuner, FM and the remote receiver behind the bridge.
#include "backends/spca505/spctl.h"
#include "backends/spca505/tvspca505.h"

#include "backends/chips/saa711x.h"
#include "cmd/tvcomref.h"
#include "cmd/tvdevice.h"
#include "core/tvcardio.h"
#include "core/tvstate.h"
#include "tunerhw/tvdelay.h"
#include "tunerhw/tvparam.h"

#include "suite/registry.h"

namespace
{

#define SPWDM_CARD_KEY "Software\\Morvane\\SPTV"
// The maker's driver keeps its settings here; pRegKeyBuffer is non-zero while the chip can be used.
#define SPWDM_MAKER_KEY "Software\\CA505A\\CA505ACONTROL"

enum {
    COMMAND_SETTLE_MS = 10,
    BUSY_QUERIES = 100,
    NO_ANSWER = 0xFF,
    SOURCE_NONE = 255,
    DECODER_INPUT = 2,
    TUNER_LOCKED = 0x40,
    REMOTE_KEYS = 32,
    REPEAT_CODE = 0x3E,
    NO_KEY = 0x3F,
    KEY_FOUND = 0x40,
};

struct SPWDM_STATE {
    DWORD ready;     // the maker's readiness value: non-zero placeholder until a load reads it
    int audioSource; // last sound selection other than none (-1 none yet)
    int lastCode;    // the remote's last code byte
    int lastKey;     // the last key delivered, for the repeat code (0xFF none yet)
};
SPWDM_STATE sp = {1, -1, 0xFF, 0xFF};

bool Ready()
{
    return sp.ready != 0;
}

// The control interface of the detected capture filter, asked for anew for every command word; null while the
// chip is not ready or there is no filter, so nothing reaches the bridge.
ISpcaControl* Control()
{
    ISpcaControl* control = nullptr;
    if (!Ready() || !wdmDevice.capture ||
        FAILED(wdmDevice.capture->QueryInterface(IID_ISpcaControl, reinterpret_cast<void**>(&control))))
        return nullptr;
    return control;
}

void ChipCommand(DWORD word)
{
    TvComRef<ISpcaControl> control;
    *control.Out() = Control();
    if (!control)
        return;
    control->Set(SPCA_CONTROL_ID, &word);
    SleepMs(COMMAND_SETTLE_MS);
}

// The low 16 bits of the answer to a query word; 0 when no word can be sent.
DWORD ChipQuery(DWORD word)
{
    TvComRef<ISpcaControl> control;
    *control.Out() = Control();
    if (!control)
        return 0;
    DWORD answer = 0;
    control->Set(SPCA_CONTROL_ID, &word);
    control->Get(SPCA_CONTROL_ID, &answer);
    return answer & 0xFFFF;
}

// The byte of a read that was started: the busy bit is asked up to 100 times. A read that is still busy then
// did not answer: its data byte would be the one of an earlier read.
int ReadResult()
{
    for (int i = 0; i < BUSY_QUERIES; i++) {
        if (!(ChipQuery(SPCA_QUERY_STATUS) & SPCA_STATUS_BUSY))
            return (int)(ChipQuery(SPCA_QUERY_DATA) & 0xFF);
    }
    return NO_ANSWER;
}

void I2cWrite(int address, int reg, int value)
{
    ChipCommand(SPCA_I2C_ADDRESS | (address & 0xFE));
    ChipCommand(SPCA_I2C_FIRST | (reg & 0xFF));
    ChipCommand(SPCA_I2C_SECOND | (value & 0xFF));
}

int I2cRead(int address, int reg)
{
    ChipCommand(SPCA_I2C_ADDRESS | ((address | 1) & 0xFF));
    ChipCommand(SPCA_I2C_FIRST | (reg & 0xFF));
    ChipCommand(SPCA_I2C_READ);
    return ReadResult();
}

void MakerWrite(const char* name, DWORD value)
{
    RegWriteDword(HKEY_LOCAL_MACHINE, SPWDM_MAKER_KEY, name, value);
}

// --- Tuner ---

// The tuner's status byte, kept as FmPLL; 0 while the chip is not ready.
int TunerStatus()
{
    if (!Ready())
        return 0;
    ChipCommand(SPCA_I2C_ADDRESS | ((wdmTunerI2C | 1) & 0xFF));
    ChipCommand(SPCA_I2C_READ);
    const int status = ReadResult();
    RegWriteDword(HKEY_LOCAL_MACHINE, SPWDM_CARD_KEY, "FmPLL", (DWORD)status);
    return status;
}

// Divider and control word to the tuner at the address; with status, the lock and AFC bits when locked, else
// 255 (also while the chip is not ready).
int SPI2C(int address, int divider, int control, bool withStatus)
{
    if (!Ready())
        return NO_ANSWER;
    ChipCommand(SPCA_I2C_ADDRESS | (address & 0xFE));
    ChipCommand(SPCA_I2C_FIRST | ((divider >> 8) & 0xFF));
    ChipCommand(SPCA_I2C_SECOND | (divider & 0xFF));
    ChipCommand(SPCA_I2C_FIRST | ((control >> 8) & 0xFF));
    ChipCommand(SPCA_I2C_SECOND | (control & 0xFF));
    const int status = withStatus ? TunerStatus() : 0;
    TVwdmLogf("SPI2C(%02X, %04X, %04X) = %02X", (unsigned)address, (unsigned)divider & 0xFFFF,
              (unsigned)control & 0xFFFF, (unsigned)status);
    // A read that did not answer (0xFF) is no lock.
    return status != NO_ANSWER && (status & TUNER_LOCKED) ? status & 7 : NO_ANSWER;
}

int PllWrite(int divider, int control)
{
    return SPI2C(wdmTunerI2C, divider, control, true);
}

// --- Sound ---

int AudioSwitch(int selection)
{
    if (!Ready())
        return TV_ERR_BUSY;
    DWORD value;
    if (!TVwdmAudioValue(selection, &value))
        return TV_ERR_RANGE;
    if (selection != SOURCE_NONE)
        sp.audioSource = selection;
    RegWriteDword(HKEY_LOCAL_MACHINE, SPWDM_CARD_KEY, "AudioSW", value);
    ChipCommand(SPCA_AUDIO_INPUT | (value & 3) << 3);
    return 0;
}

int AudioEnable(int on)
{
    if (!Ready())
        return TV_ERR_BUSY;
    AudioSwitch(on ? sp.audioSource : SOURCE_NONE);
    RegWriteDword(HKEY_LOCAL_MACHINE, SPWDM_CARD_KEY, "AmuteStatus", (DWORD)on);
    return 0;
}

int AudioStatus()
{
    return 0;
}

int FmTune(int kHz)
{
    if (!Ready())
        return TV_ERR_BUSY;
    AudioSwitch(TV_SOURCE_FM);
    mvnWdmExt.FmFreq = (uint32_t)kHz;
    WORD control = 0;
    const int divider = TVwdmFmDivider(kHz, &control);
    const int result = SPI2C(wdmTunerI2C, divider, control, true);
    RegWriteDword(HKEY_LOCAL_MACHINE, SPWDM_CARD_KEY, "FmFreq", (DWORD)kHz);
    return result & 0xFF;
}

// --- Video ---

int SourceSelect(int source)
{
    if (!Ready())
        return TV_ERR_BUSY;
    if (mvnWdmExt.VideoTuner == 1)
        mvnWdmExt.VideoTuner = 0xC2;
    if (mvnWdmExt.VideoComposite == 1 && mvnWdmExt.VideoSVideo == 1)
        mvnWdmExt.VideoComposite = 0xC0;
    if (mvnWdmExt.VideoSVideo == 1)
        mvnWdmExt.VideoSVideo = 0xC7;
    if (mvnWdmExt.VideoCamera == 1)
        mvnWdmExt.VideoCamera = 0xC0;
    const DWORD input = TVwdmVideoInput(source);
    I2cWrite(wdmDecoderI2C, DECODER_INPUT, (int)(input & 0xFF));
    switch (source) {
    case TV_SOURCE_COMPOSITE:
    case TV_SOURCE_CAMERA:
        MakerWrite("VideoInput", 0);
        break;
    case TV_SOURCE_SVIDEO:
        MakerWrite("VideoInput", 2);
        break;
    case TV_SOURCE_FM:
    case TV_SOURCE_TUNER_CABLE:
    case TV_SOURCE_TUNER_ANTENNA:
        MakerWrite("VideoInput", 1);
        break;
    default:
        break;
    }
    if (source >= TV_SOURCE_COMPOSITE && source <= TV_SOURCE_TUNER_ANTENNA)
        AudioSwitch(source);
    return 0;
}

int PictureSet(int command, int value)
{
    const int reg = Saa711xPictureRegister(command);
    if (reg < 0)
        return TV_ERR_UNSUPPORTED;
    if (!Ready())
        return TV_ERR_BUSY;
    I2cWrite(wdmDecoderI2C, reg, Saa711xPictureByte(reg, value));
    return 0;
}

int PictureGet(int command)
{
    const int reg = Saa711xPictureRegister(command);
    if (reg < 0)
        return TV_ERR_UNSUPPORTED;
    if (!Ready())
        return TV_ERR_BUSY;
    return Saa711xPictureValue(reg, I2cRead(wdmDecoderI2C, reg));
}

// --- Remote ---

int RemoteKey()
{
    if (!Ready() || !wdmRemoteI2C)
        return 0;
    ChipCommand(SPCA_I2C_ADDRESS | (wdmRemoteI2C & 0xFF));
    ChipCommand(SPCA_I2C_READ);
    const int code = ReadResult();
    sp.lastCode = code;
    if ((code & 0x3F) == REPEAT_CODE)
        return sp.lastKey | KEY_FOUND;
    if (code & 0x20)
        return 0;
    for (int i = 0; i < REMOTE_KEYS; i++) {
        if ((int)(mvnWdmExt.RemoteKey[i] >> 16) == (code & 0x1F)) {
            sp.lastKey = (int)(mvnWdmExt.RemoteKey[i] & 0xFF);
            return sp.lastKey | KEY_FOUND;
        }
    }
    sp.lastKey = NO_KEY;
    return 0;
}

// --- Load and free ---

// The maker's driver setting of the picture standard, by tvFormat; 0 for a format it has none for.
DWORD VideoSetting(int format)
{
    switch (format) {
    case 1:
    case 2:
        return 0x10000000;
    case 16:
    case 17:
    case 18:
        return 0x90000000;
    case 32:
    case 33:
    case 34:
    case 35:
    case 40:
    case 42:
    case 43:
    case 44:
    case 45:
    case 46:
        return 0x50000000;
    case 36:
    case 38:
        return 0x60000000;
    case 37:
    case 39:
    case 41:
        return 0x80000000;
    default:
        return 0;
    }
}

bool MakerKeyPresent()
{
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, SPWDM_MAKER_KEY, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

int DriverInit()
{
    if (!TVwdmExtLoadBox(SPWDM_CARD_KEY, 0x4A))
        return 0;

    // Without the maker's key its driver is not installed; the settings below must not create the key and
    // so make a missing driver look present.
    if (!MakerKeyPresent())
        return 0;
    if (const DWORD setting = VideoSetting(tvFormat))
        MakerWrite("VideoSetting", setting);
    MakerWrite("Compress5", tvFormat == 1 || tvFormat == 2 || tvFormat == 36 || tvFormat == 38 ? 2 : 1);
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, SPWDM_MAKER_KEY, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return 0;
    DWORD value = 0, type = 0, size = sizeof(value);
    if (RegQueryValueExA(key, "pRegKeyBuffer", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) ==
            ERROR_SUCCESS &&
        type == REG_DWORD && size == sizeof(value))
        sp.ready = value;
    RegCloseKey(key);
    return 1;
}

int DriverExit()
{
    AudioSwitch(SOURCE_NONE);
    return 0;
}

} // namespace

// clang-format off
const TVWDM_BACKEND SPwdmBackend = {
    "SunPlus",
    DriverInit,    // init
    DriverExit,    // exit
    SourceSelect,  // sourceSelect
    nullptr,       // tune: the library's PLL routines tune this box
    nullptr,       // preTune
    PictureSet,    // pictureSet
    PictureGet,    // pictureGet
    nullptr,       // decoderRefresh
    AudioEnable,   // audioEnable
    nullptr,       // audioMode: the box has no sound modes
    AudioStatus,   // audioStatus
    AudioSwitch,   // audioInput
    nullptr,       // gpioEnableSet
    nullptr,       // gpioEnableGet
    nullptr,       // gpioDataSet
    nullptr,       // gpioDataGet
    FmTune,        // fmTune
    nullptr,       // fmPrepare
    PllWrite,      // pllWrite
    TunerStatus,   // tunerStatus
    RemoteKey,     // remoteKey
    nullptr,       // tunerRegWrite
    nullptr,       // tunerRegRead
    nullptr,       // audioProcWrite
};
// clang-format on
