// The Winbond back-end's commands: the bridge's registers through the capture pin's control interface, the
// I2C bus as fast-I2C packages (writes) and bit-banged lines (reads), the sound input in register 1, the
// video source and picture on the SAA711x decoder, the tuner, FM and the remote receiver.
#include "backends/w9967/tvw9967.h"
#include "backends/w9967/wbctl.h"

#include "backends/chips/saa711x.h"
#include "cmd/tvcomref.h"
#include "cmd/tvdevice.h"
#include "core/tvcardio.h"
#include "core/tvstate.h"
#include "tunerhw/tvdelay.h"
#include "tunerhw/tvparam.h"

#include "suite/registry.h"

#include <uuids.h>

namespace
{

#define WBWDM_CARD_KEY "Software\\Morvane\\WBTV"

enum {
    NO_REGISTER = 255,
    SOURCE_NONE = 255,
    DECODER_INPUT = 2,
    ACK_READS = 6,
    TUNER_LOCKED = 0x40,
    TUNER_SETTLE_MS = 300,
    NO_STATUS_WRITE = 2, // a tuner write that does not read the status answers this
    REMOTE_KEYS = 64,
    NO_CODE = 0xFF,
    NO_ANSWER = 0xFF,
    KEY_FOUND = 0x40,
};

struct WBWDM_STATE {
    int audioSource; // last sound selection other than none (-1 none yet)
    int fastMode;    // the fast-I2C engine owns the lines
    WORD lines;      // register 1 as the bit-banged transfers drive it
};
WBWDM_STATE wb = {-1, 0, 0x0013};

// --- Registers ---

// The control interface on the capture pin, found anew for every access; null without one.
IW9967Control* Control()
{
    IW9967Control* control = nullptr;
    if (!wdmDevice.builder || !wdmDevice.capture ||
        FAILED(wdmDevice.builder->FindInterface(&PIN_CATEGORY_CAPTURE, wdmDevice.capture, IID_IW9967Control,
                                                reinterpret_cast<void**>(&control))))
        return nullptr;
    return control;
}

int WBwdmRegWrite(int reg, int value)
{
    TvComRef<IW9967Control> control;
    *control.Out() = Control();
    if (!control)
        return 0;
    control->Set(W9967_CONTROL_ID, (DWORD)value & 0xFFFF, (DWORD)reg);
    return 1;
}

int WBwdmRegRead(int reg)
{
    TvComRef<IW9967Control> control;
    *control.Out() = Control();
    if (!control)
        return 0xFFFF;
    DWORD value = 0xFFFF;
    control->Set(W9967_CONTROL_ID, W9967_READ_PREPARE, (DWORD)reg);
    control->Get(W9967_CONTROL_ID, &value, (DWORD)reg);
    return (int)(value & 0xFFFF);
}

// --- Fast I2C (writes) ---

void FastMode(bool on)
{
    const int lines = WBwdmRegRead(W9967_REG_LINES);
    WBwdmRegWrite(W9967_REG_LINES, on ? lines | W9967_FAST_MODE : lines & ~W9967_FAST_ON);
    wb.fastMode = on ? 1 : 0;
}

enum { PACKAGE_MIDDLE = 0, PACKAGE_LAST = 1, PACKAGE_FIRST = 2 };

// One byte as the engine's waveform: eight 6-bit symbols from bit 0, most significant bit first (0b001000 a
// clocked 0, 0b011101 a clocked 1), then the released acknowledge slot 0b011101 in bits 48-53. A first byte
// is moved up behind the start steps 0x2F; a last byte carries the stop steps 0xFE00 in its fourth word.
void WBwdmFI2cPackage(int byte, int position)
{
    unsigned long long p = 0x001D208208208208ULL;
    for (int i = 0; i < 8; i++)
        if (byte & (0x80 >> i))
            p |= 0x15ULL << (6 * i);
    if (position == PACKAGE_LAST)
        p |= 0xFE00ULL << 48;
    else if (position == PACKAGE_FIRST)
        p = (p << 8) | 0x2F;
    for (int word = 0; word < (int)W9967_PACKAGE_WORDS; word++)
        WBwdmRegWrite(W9967_REG_PACKAGE + word, (int)((p >> (16 * word)) & 0xFFFF));
}

int WBwdmFI2cWrite3(int address, int reg, int value)
{
    TVwdmLogf("WBwdmFI2cWrite3(%02X, %02X, %02X)", (unsigned)address & 0xFF, (unsigned)reg & 0xFF,
              (unsigned)value & 0xFF);
    if (!wb.fastMode)
        FastMode(true);
    WBwdmFI2cPackage(address, PACKAGE_FIRST);
    WBwdmFI2cPackage(reg, PACKAGE_MIDDLE);
    WBwdmFI2cPackage(value, PACKAGE_LAST);
    return 1;
}

// --- Bit-banged I2C (reads) ---

void Line(int line, bool high)
{
    if (high)
        wb.lines |= (WORD)(line | W9967_LINE_DRIVEN);
    else
        wb.lines &= (WORD)~line;
    WBwdmRegWrite(W9967_REG_LINES, wb.lines);
}

void Start()
{
    Line(W9967_LINE_DATA, true);
    Line(W9967_LINE_CLOCK, true);
    Line(W9967_LINE_DATA, false);
    Line(W9967_LINE_CLOCK, false);
}

// The device pulls the data line low on the ninth clock; a device that does not is not waited for longer.
void Acknowledge()
{
    Line(W9967_LINE_DATA, true);
    Line(W9967_LINE_CLOCK, true);
    for (int i = 0; i < ACK_READS && (WBwdmRegRead(W9967_REG_LINES) & W9967_LINE_DATA_IN); i++) {
    }
    Line(W9967_LINE_CLOCK, false);
}

void Stop()
{
    Line(W9967_LINE_DATA, false);
    Line(W9967_LINE_CLOCK, true);
    Line(W9967_LINE_DATA, true);
}

void SendByte(int byte)
{
    for (int bit = 0x80; bit; bit >>= 1) {
        Line(W9967_LINE_DATA, (byte & bit) != 0);
        Line(W9967_LINE_CLOCK, true);
        Line(W9967_LINE_CLOCK, false);
    }
}

int ReceiveByte()
{
    const int base = WBwdmRegRead(W9967_REG_LINES);
    int byte = 0;
    for (int i = 0; i < 8; i++) {
        WBwdmRegWrite(W9967_REG_LINES, base & 0xFFFE);
        WBwdmRegWrite(W9967_REG_LINES, base | W9967_LINE_CLOCK);
        byte = (byte << 1) | ((WBwdmRegRead(W9967_REG_LINES) & W9967_LINE_DATA_IN) ? 1 : 0);
    }
    return byte;
}

// One byte from a register of the device, or (NO_REGISTER) the device's next byte.
int WBwdmI2cRead(int address, int reg)
{
    FastMode(false);
    if (reg != NO_REGISTER) {
        Start();
        SendByte(address & 0xFE);
        Acknowledge();
        SendByte(reg);
        Acknowledge();
    }
    Start();
    SendByte((address | 1) & 0xFF);
    Acknowledge();
    const int byte = ReceiveByte();
    Stop();
    TVwdmLogf("WBwdmI2cRead(%02X, %02X) = %02X", (unsigned)(address | 1) & 0xFF, (unsigned)reg & 0xFF,
              (unsigned)byte);
    return byte;
}

// --- Tuner ---

// The tuner's status byte, read again after a pause when it is not locked yet; kept as FmPLL.
int TunerStatus()
{
    int status = WBwdmI2cRead(wdmTunerI2C, NO_REGISTER);
    if (!(status & TUNER_LOCKED)) {
        SleepMs(TUNER_SETTLE_MS);
        status = WBwdmI2cRead(wdmTunerI2C, NO_REGISTER);
    }
    RegWriteDword(HKEY_LOCAL_MACHINE, WBWDM_CARD_KEY, "FmPLL", (DWORD)status);
    return status;
}

int TunerWrite(int address, int divider, int control, bool withStatus)
{
    WBwdmFI2cWrite3(address, (divider >> 8) & 0xFF, divider & 0xFF);
    WBwdmFI2cWrite3(address, (control >> 8) & 0xFF, control & 0xFF);
    if (!withStatus)
        return NO_STATUS_WRITE;
    // 0xFF is a tuner that did not answer (the lines float high), not one that locked.
    const int status = TunerStatus();
    return status != NO_ANSWER && (status & TUNER_LOCKED) ? status & 7 : NO_ANSWER;
}

int PllWrite(int divider, int control)
{
    return TunerWrite(wdmTunerI2C, divider, control, true);
}

// --- Sound ---

int AudioSwitch(int selection)
{
    DWORD value;
    if (!TVwdmAudioValue(selection, &value))
        return TV_ERR_RANGE;
    if (selection != SOURCE_NONE)
        wb.audioSource = selection;
    RegWriteDword(HKEY_LOCAL_MACHINE, WBWDM_CARD_KEY, "AudioSW", value);
    // Only the sound field: a larger card value must not reach the fast-I2C mode bits.
    WBwdmRegWrite(W9967_REG_LINES,
                  (WBwdmRegRead(W9967_REG_LINES) & 0xFFFC) | (int)(value & W9967_LINE_SOUND));
    return 0;
}

int AudioEnable(int on)
{
    AudioSwitch(on ? wb.audioSource : SOURCE_NONE);
    RegWriteDword(HKEY_LOCAL_MACHINE, WBWDM_CARD_KEY, "AmuteStatus", (DWORD)on);
    return 0;
}

int AudioStatus()
{
    return 0;
}

int FmTune(int kHz)
{
    AudioSwitch(TV_SOURCE_FM);
    mvnWdmExt.FmFreq = (uint32_t)kHz;
    WORD control = 0;
    const int divider = TVwdmFmDivider(kHz, &control);
    const int result = TunerWrite(wdmTunerI2C, divider, control, true);
    RegWriteDword(HKEY_LOCAL_MACHINE, WBWDM_CARD_KEY, "FmFreq", (DWORD)kHz);
    return result;
}

// --- Video ---

DWORD UsualInput(DWORD value, DWORD usual)
{
    return value == 1 ? usual : value;
}

int SourceSelect(int source)
{
    mvnWdmExt.VideoTuner = UsualInput(mvnWdmExt.VideoTuner, 0xC2);
    mvnWdmExt.VideoComposite = UsualInput(mvnWdmExt.VideoComposite, 0xC0);
    mvnWdmExt.VideoSVideo = UsualInput(mvnWdmExt.VideoSVideo, 0xC7);
    mvnWdmExt.VideoCamera = UsualInput(mvnWdmExt.VideoCamera, 0xC0);
    const DWORD input = TVwdmVideoInput(source);
    WBwdmFI2cWrite3(wdmDecoderI2C, DECODER_INPUT, (int)(input & 0xFF));
    if (source >= TV_SOURCE_COMPOSITE && source <= TV_SOURCE_TUNER_ANTENNA)
        AudioSwitch(source);
    return 0;
}

int PictureSet(int command, int value)
{
    const int reg = Saa711xPictureRegister(command);
    if (reg < 0)
        return TV_ERR_UNSUPPORTED;
    WBwdmFI2cWrite3(wdmDecoderI2C, reg, Saa711xPictureByte(reg, value));
    return 0;
}

int PictureGet(int command)
{
    const int reg = Saa711xPictureRegister(command);
    if (reg < 0)
        return TV_ERR_UNSUPPORTED;
    return Saa711xPictureValue(reg, WBwdmI2cRead(wdmDecoderI2C, reg));
}

// --- Remote ---

// 255 while no code is read. A code that no key entry carries comes back as it was read, but never with the
// key bit 0x40: a poller would take it for a key.
int RemoteKey()
{
    if (!wdmRemoteI2C)
        return NO_CODE;
    const int code = WBwdmI2cRead(wdmRemoteI2C, NO_REGISTER);
    if (code == NO_CODE)
        return NO_CODE;
    for (int i = 0; i < REMOTE_KEYS; i++)
        if ((int)(mvnWdmExt.RemoteKey[i] >> 16) == code)
            return (int)(mvnWdmExt.RemoteKey[i] & 0xFF) | KEY_FOUND;
    return code & ~KEY_FOUND;
}

// --- Load and free ---

int DriverInit()
{
    return TVwdmExtLoadBox(WBWDM_CARD_KEY, 0x4A);
}

int DriverExit()
{
    AudioSwitch(SOURCE_NONE);
    return 0;
}

} // namespace

// clang-format off
const TVWDM_BACKEND WBwdmBackend = {
    "Winbond",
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
