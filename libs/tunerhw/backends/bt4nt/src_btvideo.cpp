// The Bt848/878 window back-end's driver load and free, the board makers' fixed layouts, the video side
// (multiplexer, picture), the GPIO commands, the tuner and FM. The sound side is in src_btsound.cpp, the
// remote receivers in src_btremote.cpp.
#include "backends/bt4nt/bt4nt.h"
#include "backends/bt4nt/tvbt4nt.h"

#include "core/tvcardio.h"
#include "core/tvcountry.h"
#include "core/tvstate.h"
#include "tunerhw/tvdelay.h"
#include "tunerhw/tvparam.h"

#include "suite/ini.h"
#include "suite/registry.h"

#include <ctype.h>
#include <stdio.h>
#include <string.h>

namespace
{

// TUNER_NO_ANSWER has every bit set, TUNER_LOCKED's 0x40 included, so a status must be compared
// with 0xFF before its lock bit means anything.
enum {
    TUNER_NO_ANSWER = 0xFF,
    TUNER_LOCKED = 0x40,
    TUNER_FIRST_WAIT_MS = 20,
    TUNER_SETTLE_MS = 30,
    TUNER_RETRY_MS = 60,
    TUNER_LOCK_RETRIES = 3,
};

// The fixed layout of the FERRANT and GLIMMO boards, whatever their card key says.
struct BT_FIXED_VALUE {
    // Pointers to members let plain loops copy values into or out of the card record; only its
    // uint32_t fields can be listed this way.
    uint32_t MVNWDMEXT::*field;
    uint32_t value;
};
const BT_FIXED_VALUE kFerrantLayout[] = {
    {&MVNWDMEXT::TunerI2C, 0xC0},      {&MVNWDMEXT::GPOE, 0x551E00},    {&MVNWDMEXT::AgpioStart, 9},
    {&MVNWDMEXT::AgpioEnd, 11},        {&MVNWDMEXT::AudioTV, 2},        {&MVNWDMEXT::AudioMTS, 2},
    {&MVNWDMEXT::AudioFM, 1},          {&MVNWDMEXT::AudioLine, 0},      {&MVNWDMEXT::AudioNC, 3},
    {&MVNWDMEXT::AudioSW, 0},          {&MVNWDMEXT::AmutePin, 11},      {&MVNWDMEXT::AmuteOn, 1},
    {&MVNWDMEXT::AmuteOff, 0},         {&MVNWDMEXT::VideoComposite, 1}, {&MVNWDMEXT::VideoSVideo, 1},
    {&MVNWDMEXT::VideoTuner, 1},       {&MVNWDMEXT::VideoCamera, 0},    {&MVNWDMEXT::VideoLCCamera, 0},
    {&MVNWDMEXT::RemoteDecoder, 2150}, {&MVNWDMEXT::RemoteI2C, 0},      {&MVNWDMEXT::RemoteI2Cex, 0},
    {&MVNWDMEXT::RemoteStart, 0},      {&MVNWDMEXT::RemoteEnd, 0},      {&MVNWDMEXT::RemoteReset, 0},
    {&MVNWDMEXT::RemoteRScode, 0},     {&MVNWDMEXT::RemoteRSdelay, 0},  {&MVNWDMEXT::RemoteBitmap, 1},
    {&MVNWDMEXT::RemoteBit0, 13},      {&MVNWDMEXT::RemoteBit1, 19},    {&MVNWDMEXT::RemoteBit2, 14},
    {&MVNWDMEXT::RemoteBit3, 21},      {&MVNWDMEXT::RemoteBit4, 15},    {&MVNWDMEXT::RemoteBit5, 23},
    {&MVNWDMEXT::RemoteBit6, 0},       {&MVNWDMEXT::RemoteBit7, 0},     {&MVNWDMEXT::RemoteBitS, 17},
    {&MVNWDMEXT::RemoteBitSV, 0},
};

const char* const kFerrantMakers[] = {"FERRANT", "GLIMMO"};
// Compared with an upper-cased maker text, so new entries must be in upper case.
const char* const kKorproMakers[] = {"KORPRO", "KORTV", "ZLN",     "DUNE",  "HARBEN",
                                     "HBQ",    "OSTRA", "QUENDAL", "MIRVOS"};
// Of those, the makers whose boards put the tuner at 0xC2 when GPIO lines 22-23 read 3.
const char* const kSecondTunerMakers[] = {"HARBEN", "HBQ", "OSTRA", "QUENDAL"};

// Matches a name anywhere in the text, so a maker with words before or after the name still
// counts; a very short entry would match too much.
template <size_t N> bool NamesAny(const char* upper, const char* const (&names)[N])
{
    for (const char* name : names) {
        if (strstr(upper, name))
            return true;
    }
    return false;
}

// The tuner brand and address some makers encode on input lines, and FERRANT's whole layout.
void BtBoardDefaults()
{
    // One byte longer than the record's field and filled with zeros, so the copy is terminated
    // even when the name fills the whole field.
    char maker[sizeof(mvnWdmExt.Company) + 1] = "";
    memcpy(maker, mvnWdmExt.Company, sizeof(maker) - 1);
    for (char* p = maker; *p; p++)
        *p = (char)toupper((unsigned char)*p);

    if (NamesAny(maker, kFerrantMakers)) {
        BtWrite24(BT_GPIO_OUT_EN, BtRead32(BT_GPIO_OUT_EN) & ~(1u << 16));
        BtWrite24(BT_GPIO_INT_EN, 0);
        // The brand is read from the board and is not in the layout table, so the loop that
        // follows leaves it alone.
        mvnWdmExt.TunerBrand = BtGpioLineRead(16) ? 65 : 1;
        for (const BT_FIXED_VALUE& v : kFerrantLayout)
            mvnWdmExt.*v.field = v.value;
        if (mvnWdmExt.TunerBrand == 1) {
            BtWrite24(BT_GPIO_INT_EN, 0);
            if (BtGpioLineRead(3) == 0)
                mvnWdmExt.TunerBrand = 2;
        }
    } else if (NamesAny(maker, kKorproMakers)) {
        BtWrite24(BT_GPIO_INT_EN, 0);
        // The two lines only correct what the card key gave. A reading of 0 changes nothing, 1
        // keeps brands 16 and 17 and turns others into 17, 2 changes brand 1 alone, and 3 concerns
        // the tuner's address instead of its brand.
        switch (BtGpioFieldRead(22, 23)) {
        case 1:
            if (mvnWdmExt.TunerBrand != 16 && mvnWdmExt.TunerBrand != 17)
                mvnWdmExt.TunerBrand = 17;
            break;
        case 2:
            if (mvnWdmExt.TunerBrand == 1)
                mvnWdmExt.TunerBrand = 2;
            break;
        case 3:
            if (NamesAny(maker, kSecondTunerMakers))
                mvnWdmExt.TunerI2C = 0xC2;
            break;
        }
    }
}

int BtDriverInit()
{
    // Without a readable card record the load fails here, before any register is touched.
    if (!TVwdmExtRead(TVwdmCardKey(TV_DRV_BT4NT, nullptr)))
        return 0;
    // Has to follow the read, whose values it overrides, and precede the save, the GPIO writes and
    // the tuner address, which all take the corrected record.
    BtBoardDefaults();
    TVwdmExtSave(TV_CARD_KEY_ACTIVE);
    TVwdmLogWrite("SetGPIE(mvnWdmExt.GPIE)");
    BtWrite24(BT_GPIO_INT_EN, mvnWdmExt.GPIE);
    TVwdmLogWrite("SetGPOE(mvnWdmExt.GPOE)");
    BtWrite24(BT_GPIO_OUT_EN, mvnWdmExt.GPOE);
    if (mvnWdmExt.RemoteBitS == BT_REMOTE_STROBE_INTERRUPT) {
        TVwdmLogWrite("SetGPINTC()");
        BtSetBits32(BT_GPIO_DMA_CTL, BT_GPIO_INT_ENABLE);
    }
    // The pulse drives a GPIO line, so it waits until the output enables are set.
    if (mvnWdmExt.RemoteReset)
        BtRemoteResetPulse();
    TVwdmExtMirror(TV_CARD_KEY_ACTIVE);
    TunerSettingsLoad();
    // A record without a tuner address falls back to 0xC0. The status and write routines below use
    // this global, not the record.
    wdmTunerI2C = mvnWdmExt.TunerI2C ? (int)(mvnWdmExt.TunerI2C & 0xFF) : 0xC0;
    wdmRemoteI2C = (int)(mvnWdmExt.RemoteI2C & 0xFF);
    btState.i2cControl = 0x83;

    static const struct {
        const char* key;
        uint32_t MVNWDMEXT::*field;
    } kMirrored[] = {
        {"GPOE", &MVNWDMEXT::GPOE},           {"AgpioStart", &MVNWDMEXT::AgpioStart},
        {"AudioTV", &MVNWDMEXT::AudioTV},     {"AudioFM", &MVNWDMEXT::AudioFM},
        {"AudioLine", &MVNWDMEXT::AudioLine}, {"AmutePin", &MVNWDMEXT::AmutePin},
        {"AmuteOn", &MVNWDMEXT::AmuteOn},
    };
    for (const auto& m : kMirrored)
        IniWriteInt("BT4NT", m.key, (int)(mvnWdmExt.*m.field), TV_INI_SETTINGS);
    return 1;
}

int BtDriverExit()
{
    // The message is posted, not sent, so the unload does not wait for the server to handle it.
    HWND window = BtServerWindow();
    if (window)
        PostMessageA(window, WM_DESTROY, 0, 0);
    return 0;
}

// The result goes to BtAudioSwitch, which on some makers' boards compares it with AudioTV to
// decide whether the sound mode applies. Sources not listed get the AudioNC input.
int BtSourceAudio(int source)
{
    switch (source) {
    case TV_SOURCE_COMPOSITE:
    case TV_SOURCE_SVIDEO:
    case TV_SOURCE_CAMERA:
        return (int)mvnWdmExt.AudioLine;
    case TV_SOURCE_TUNER_CABLE:
    case TV_SOURCE_TUNER_ANTENNA:
        return (int)mvnWdmExt.AudioTV;
    case TV_SOURCE_FM:
        return (int)mvnWdmExt.AudioFM;
    default:
        return (int)mvnWdmExt.AudioNC;
    }
}

// The multiplexer input that carries each source's picture.
int BtSourceMux(int source)
{
    switch (source) {
    case TV_SOURCE_SVIDEO:
        return 1;
    case TV_SOURCE_TUNER_CABLE:
    case TV_SOURCE_TUNER_ANTENNA:
        return 2;
    case TV_SOURCE_CAMERA:
        return 0;
    // Composite lands here, and so does FM, which has no picture of its own.
    default:
        return 3;
    }
}

int BtSetSource(int source)
{
    BtAudioSwitch(BtSourceAudio(source));
    // The input number sits in bits 5-6, so the tuner's 2 becomes 0x40 and S-Video's 1 becomes
    // 0x20; the format in the low bits is kept.
    BtWrite8(BT_IFORM, (BtRead8(BT_IFORM) & 0x8F) | (DWORD)(BtSourceMux(source) << 5));
    const bool svideo = source == TV_SOURCE_SVIDEO;
    // Both fields need the same setting, or the two halves of an interlaced frame would be decoded
    // differently.
    BtSetBits8(BT_E_CONTROL, BT_CONTROL_LNOTCH, svideo);
    BtSetBits8(BT_O_CONTROL, BT_CONTROL_LNOTCH, svideo);
    return TV_OK;
}

// A 9-bit picture value: the low byte in its register, bit 8 in both field controls.
void BtWrite9(int lowReg, DWORD msb, int value)
{
    // Contrast 255 scales to 430, or 0x1AE: 0xAE goes to the low register and the ninth bit is set
    // in both controls.
    BtWrite8(lowReg, (DWORD)value & 0xFF);
    BtSetBits8(BT_E_CONTROL, msb, (value & 0x100) != 0);
    BtSetBits8(BT_O_CONTROL, msb, (value & 0x100) != 0);
}

int BtRead9(int lowReg, DWORD msb, int scale)
{
    // The even control is enough, as BtWrite9 gives both fields the same bit.
    const int raw = ((BtRead8(BT_E_CONTROL) & msb) ? 0x100 : 0) | (int)BtRead8(lowReg);
    // Undoes the scaling of PictureSet, but both directions round down: contrast 100 is stored as
    // 168 and reads back as 99, while 128 is stored as 216 and comes back exactly. The clamp
    // covers register values PictureSet does not produce from 0..255, such as 511.
    const int value = (raw << 7) / scale;
    return value > 255 ? 255 : value;
}

// The chip's gains: contrast 0..430 (216/128 of the 0..255 value), U and V saturation 254/128 and
// 180/128 of it, so that 128 gives the chip's nominal gains.
enum { CONTRAST_SCALE = 216, SAT_U_SCALE = 254, SAT_V_SCALE = 180 };

// Expects 0..255 and does not clamp. At 255 the largest scaled value is U saturation's 506, which
// still fits the nine bits.
int PictureSet(int control, int value)
{
    switch (control) {
    case TVP_BRIGHTNESS:
        // The register is signed around the middle: 128 becomes 0, 0 becomes 0x80 and 255 becomes
        // 0x7F. Hue works the same way.
        BtWrite8(BT_BRIGHT, (DWORD)(value - 128) & 0xFF);
        return TV_OK;
    case TVP_CONTRAST:
        BtWrite9(BT_CONTRAST_LO, BT_CONTROL_CON_MSB, value * CONTRAST_SCALE >> 7);
        return TV_OK;
    case TVP_HUE:
        BtWrite8(BT_HUE, (DWORD)(value - 128) & 0xFF);
        return TV_OK;
    case TVP_SATURATION:
        BtWrite9(BT_SAT_U_LO, BT_CONTROL_SAT_U_MSB, value * SAT_U_SCALE >> 7);
        BtWrite9(BT_SAT_V_LO, BT_CONTROL_SAT_V_MSB, value * SAT_V_SCALE >> 7);
        return TV_OK;
    default:
        return TV_ERR_UNSUPPORTED;
    }
}

int PictureGet(int control)
{
    switch (control) {
    case TVP_BRIGHTNESS:
        // Adding 128 and dropping the carry reverses the offset, so 0x80 gives 0. When the server
        // does not answer, the register reads 0 and the result is 128.
        return (int)((BtRead8(BT_BRIGHT) + 128) & 0xFF);
    case TVP_CONTRAST:
        return BtRead9(BT_CONTRAST_LO, BT_CONTROL_CON_MSB, CONTRAST_SCALE);
    case TVP_HUE:
        return (int)((BtRead8(BT_HUE) + 128) & 0xFF);
    case TVP_SATURATION:
        // V alone stands for both gains, since PictureSet derives the two from one value.
        return BtRead9(BT_SAT_V_LO, BT_CONTROL_SAT_V_MSB, SAT_V_SCALE);
    default:
        return TV_ERR_UNSUPPORTED;
    }
}

int GpioEnableSet(int bits)
{
    // Changes the chip but not the record's GPOE, which BtAudioSwitch writes back on boards that
    // switch the sound mode on the sound inputs.
    BtWrite24(BT_GPIO_OUT_EN, (DWORD)bits);
    BtEcho("GPOE", (DWORD)bits & BT_GPIO_MASK);
    return TV_OK;
}

int GpioEnableGet()
{
    return (int)BtRead32(BT_GPIO_OUT_EN);
}

int GpioDataSet(int bits)
{
    // The field spans all 24 lines, so no line keeps its old level.
    BtGpioFieldWrite(0, BT_GPIO_LINES - 1, (DWORD)bits);
    return TV_OK;
}

int GpioDataGet()
{
    return (int)BtGpioFieldRead(0, BT_GPIO_LINES - 1);
}

// The tuner's status byte; 0xFF when it does not answer, or does not lock within the retries.
int BtTunerStatus()
{
    // A silent tuner gets one more try after a pause.
    int status = BtI2cRead(wdmTunerI2C);
    if (status < 0) {
        SleepMs(TUNER_RETRY_MS);
        status = BtI2cRead(wdmTunerI2C);
        if (status < 0)
            return TUNER_NO_ANSWER;
    }
    // An unlocked tuner is polled up to three more times, 60 ms apart, so this can block for 180
    // ms besides the transfers. A failed read in this loop ends the wait at once.
    for (int retry = 0; !(status & TUNER_LOCKED) && retry < TUNER_LOCK_RETRIES; retry++) {
        SleepMs(TUNER_RETRY_MS);
        status = BtI2cRead(wdmTunerI2C);
        if (status < 0)
            return TUNER_NO_ANSWER;
    }
    return (status & TUNER_LOCKED) ? status : TUNER_NO_ANSWER;
}

// The status byte after a divider write; 0xFF (no answer) stays 0xFF and is never read as locked.
int BtTunerWrite(int divider, int control)
{
    // Each pair goes out high byte first, and the control pair is not sent when the divider pair
    // failed.
    const bool written = BtI2cWrite(wdmTunerI2C, divider >> 8, divider & 0xFF) &&
                         BtI2cWrite(wdmTunerI2C, control >> 8, control & 0xFF);
    char text[96];
    snprintf(text, sizeof(text), "I2C %02X, DIV %02X %02X %02X %02X ---> %ld, %ld", wdmTunerI2C & 0xFF,
             (divider >> 8) & 0xFF, divider & 0xFF, (control >> 8) & 0xFF, control & 0xFF, (long)divider,
             (long)control);
    // Echoed before the result is checked, so a failed write leaves its bytes in the registry too.
    RegWriteString(HKEY_LOCAL_MACHINE, BT_ECHO_KEY, "I2cDivCon", text);
    if (!written)
        return TUNER_NO_ANSWER;
    SleepMs(TUNER_FIRST_WAIT_MS);
    int status = BtTunerStatus();
    // The 0xFF test comes first because that value also contains the lock bit. A locked status is
    // cut to its low three bits, 0x42 giving 2, so callers cannot look for the lock bit in the
    // result.
    if (status == TUNER_NO_ANSWER || (status & TUNER_LOCKED))
        return status == TUNER_NO_ANSWER ? status : status & 7;
    SleepMs(TUNER_SETTLE_MS);
    status = BtTunerStatus();
    return status != TUNER_NO_ANSWER && (status & TUNER_LOCKED) ? status & 7 : status;
}

int BtFmTune(int kHz)
{
    // The sound input is switched before tuning and stays on FM even if the tuner does not lock.
    BtAudioSwitch((int)mvnWdmExt.AudioFM);
    mvnWdmExt.FmFreq = (uint32_t)kHz;
    WORD control = 0;
    const int divider = TVwdmFmDivider(kHz, &control);
    BtTunerWrite(divider, control);
    // Read again because BtTunerWrite strips the lock bit, which this result keeps. A tuner that
    // answers but never locks costs about 380 ms of waiting in all: 20 and 180 in the write, then
    // 180 here.
    const int status = BtTunerStatus();
    BtEcho("FmFreq", (DWORD)kHz);
    return status & 0xFF;
}

} // namespace

// clang-format off
const TVWDM_BACKEND BtBackend = {
    "Bt848 BT4NT",
    BtDriverInit,   // init
    BtDriverExit,   // exit
    BtSetSource,    // sourceSelect
    nullptr,        // tune: the library's PLL routines tune this board
    nullptr,        // preTune
    PictureSet,     // pictureSet
    PictureGet,     // pictureGet
    nullptr,        // decoderRefresh
    BtAudioEnable,  // audioEnable
    BtSetMTS,       // audioMode
    BtAudioStatus,  // audioStatus
    nullptr,        // audioInput
    GpioEnableSet,  // gpioEnableSet
    GpioEnableGet,  // gpioEnableGet
    GpioDataSet,    // gpioDataSet
    GpioDataGet,    // gpioDataGet
    BtFmTune,       // fmTune
    nullptr,        // fmPrepare
    BtTunerWrite,   // pllWrite
    BtTunerStatus,  // tunerStatus
    BtRemoteKey,    // remoteKey
    nullptr,        // tunerRegWrite
    nullptr,        // tunerRegRead
    nullptr,        // audioProcWrite
};
// clang-format on
