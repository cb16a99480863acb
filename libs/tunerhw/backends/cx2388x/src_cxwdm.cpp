// The Conexant CX2388x back-end's driver load and free, sources and the board lines by TV format, sound
// (inputs, mute, TV audio modes), the tuner with its IF demodulator, FM, the GPIO commands and the remote
// receiver on GPIO lines.
#include "backends/cx2388x/cx2388x.h"
#include "backends/cx2388x/tvcx2388x.h"

#include "cmd/tvcomref.h"
#include "cmd/tvhandlers.h"
#include "core/tvcardio.h"
#include "core/tvcountry.h"
#include "core/tvstate.h"
#include "tunerhw/tvdelay.h"
#include "tunerhw/tvparam.h"

#include "suite/ini.h"
#include "suite/registry.h"

#include <mmsystem.h>
#include <uuids.h>

#include <stdio.h>
#include <string.h>

namespace
{

// Implements one back-end as plain functions that the table at the end hands out as pointers.
// CXwdmDriverInit has to run first: it finds the capture filter, has the card record read and sets
// the tuner address. Later operations take line numbers, line values and the tuner brand from
// mvnWdmExt and turn them into GPIO and I2C transfers, or look up a driver filter for the call.
// What must last between calls, such as the last remote code, sits in cx. CXwdmDriverExit mutes
// the sound before it lets the device go.
enum {
    TUNER_PRESET = 0x6A, // the byte a read starts from
    TUNER_NO_ANSWER = 0xFF,
    TUNER_LOCKED = 0x40,
    TUNER_FIRST_WAIT_MS = 20,
    TUNER_SETTLE_MS = 30,
    TUNER_IF_BRAND = 3, // tuners with the IF demodulator and the extra byte
    TUNER_EXTRA_BYTE = 0x20,
    IF_DEMODULATOR = 0x86,
    FM_BRAND = 65,
    MICRO_TUNER_BRAND = 128,
    AUDIO_STATUS_ALWAYS = 6, // the driver decodes the sound itself: stereo and SAP are always offered
    REMOTE_REPEAT_MS = 400,
    STROBE_RESET_POLLS = 10,
    KEY_FOUND = 0x40,
    TVAUDIO_STEREO = 2, // IAMTVAudio modes
    TVAUDIO_MONO = 1,
    TVAUDIO_LANG_B = 16,
    TVAUDIO_LANG_A = 32,
};

struct CX_STATE {
    // Owned reference, created by CXwdmDriverInit and released by CXwdmDriverExit; null outside
    // that span.
    ICaptureGraphBuilder2* builder;
    int ifFormat; // tvFormatCountry last programmed into the IF demodulator
    int firstFm;
    int strobeCountdown;
    int lastCode;
    // Time of the last accepted reading in timeGetTime milliseconds. A suppressed repeat does not
    // move it.
    DWORD lastTick;
};
CX_STATE cx = {nullptr, 0, 1, STROBE_RESET_POLLS, 0x3F, 0};

// --- IF demodulator ---

struct IF_ROW {
    const char* standard;
    int formats[8]; // 0 ends
    // Sent to the demodulator behind the index bytes 0, 1 and 2, in this order.
    BYTE b, c, e;
};
// The first row that lists a format wins, so a format belongs in one row only. Format 17, for
// example, gives 0x16, 0x70, 0x49.
const IF_ROW kIfRows[] = {
    {"PAL_BG", {17, 32, 40, 45, 46, 47, 49, 0}, 0x16, 0x70, 0x49},
    {"PAL_I", {35, 0}, 0x16, 0x70, 0x4A},
    {"PAL_DK", {18, 33, 42, 43, 44, 48, 0}, 0x16, 0x70, 0x4B},
    {"SECAM_L", {16, 0}, 0x06, 0x50, 0x4B},
    {"SECAM_L1", {19, 0}, 0x86, 0x50, 0x53},
    {"NTSC_M", {1, 2, 3, 4, 36, 37, 41, 0}, 0x16, 0x70, 0x44},
};

const IF_ROW* IfRowFor(int format)
{
    for (const IF_ROW& row : kIfRows)
        for (int f : row.formats) {
            // Tested before the match, so that a format of 0 finds no row instead of matching the
            // padding.
            if (f == 0)
                break;
            if (f == format)
                return &row;
        }
    return nullptr;
}

void ProgramIfDemodulator()
{
    // Runs before each PLL write, so the three transfers are skipped while the format stays the
    // same.
    if (mvnWdmExt.TunerBrand != TUNER_IF_BRAND || tvFormatCountry == cx.ifFormat)
        return;
    // Stored before the lookup: an unknown format is logged once, not at every tuning, and the
    // demodulator keeps the bytes it had.
    cx.ifFormat = tvFormatCountry;
    const IF_ROW* row = IfRowFor(tvFormatCountry);
    if (!row) {
        TVwdmLogWrite("Unknown IF");
        return;
    }
    CXwdmI2cWrite2(IF_DEMODULATOR, 0, row->b);
    CXwdmI2cWrite2(IF_DEMODULATOR, 1, row->c);
    CXwdmI2cWrite2(IF_DEMODULATOR, 2, row->e);
}

// --- Board makers ---

bool RzvBoard()
{
    return strstr(mvnWdmExt.Company, "RZV") || strstr(mvnWdmExt.Product, "JYX");
}

bool DremontBoard()
{
    return strstr(mvnWdmExt.Company, "Dremont") || strstr(mvnWdmExt.Product, "DA-RE88");
}

// The board lines by the country's TV format: NTSC countries and the others.
void CXwdmBoardLines()
{
    static const int kNtscFormats[] = {1, 2, 3, 4, 5, 36, 38};
    bool ntsc = false;
    for (int f : kNtscFormats)
        ntsc = ntsc || f == tvFormatCountry;
    if (RzvBoard())
        CXwdmGpioWrite(0, 0, ntsc ? 0 : 1, 0);
    else if (DremontBoard())
        CXwdmGpioWrite(5, 5, 1, 0);
}

// --- Sound ---

void CXwdmAudioSelect(DWORD value)
{
    // Keeps the record in memory in step with the lines; the registry value written below echoes
    // the same number.
    mvnWdmExt.AudioSW = value;
    for (int i = 0; i < 2; i++)
        CXwdmGpioWrite((int)mvnWdmExt.AgpioStart, (int)mvnWdmExt.AgpioEnd, value, 0);
    RegWriteDword(HKEY_LOCAL_MACHINE, CXWDM_ECHO_KEY, "AudioSW", value);
}

int CXwdmAudioInput(int source)
{
    switch (source) {
    case TV_SOURCE_COMPOSITE:
    case TV_SOURCE_SVIDEO:
    case TV_SOURCE_CAMERA:
        CXwdmAudioSelect(mvnWdmExt.AudioLine);
        break;
    case TV_SOURCE_TUNER_CABLE:
    case TV_SOURCE_TUNER_ANTENNA:
        CXwdmAudioSelect(mvnWdmExt.AudioTV);
        break;
    case TV_SOURCE_FM:
        CXwdmAudioSelect(mvnWdmExt.AudioFM);
        break;
    // Any other source number, negative ones included, selects the card's AudioNC value.
    default:
        CXwdmAudioSelect(mvnWdmExt.AudioNC);
        break;
    }
    return 0;
}

int CXwdmAudioEnable(int on)
{
    // The card record gives the level for both states, so a board may mute with a high or a low
    // line.
    const DWORD value = on ? mvnWdmExt.AmuteOff : mvnWdmExt.AmuteOn;
    for (int i = 0; i < 2; i++)
        CXwdmGpioWrite((int)mvnWdmExt.AmutePin, (int)mvnWdmExt.AmutePin, value, 0);
    return TV_OK;
}

// One mode through the driver's TV audio filter (each put finds the filter again).
void CXwdmPutTvAudioMode(long mode)
{
    // The filter reference belongs to this call and is dropped on every return path.
    TvComRef<IBaseFilter> filter;
    *filter.Out() = CXwdmFindDevice(AM_KSCATEGORY_TVAUDIO, true, false);
    if (!filter)
        return;
    TvComRef<IAMTVAudio> audio;
    if (FAILED(filter->QueryInterface(IID_IAMTVAudio, audio.OutVoid())) || !audio)
        return;
    long current = 0;
    audio->get_TVAudioMode(&current);
    audio->put_TVAudioMode(mode);
}

int CXwdmAudioMode(int mode)
{
    // Mode 2 is put directly. Every other mode puts mono first, and 4 and 5 then add a second put,
    // so an unknown mode ends as mono.
    if (mode == 2) {
        CXwdmPutTvAudioMode(TVAUDIO_STEREO);
    } else {
        CXwdmPutTvAudioMode(TVAUDIO_MONO);
        if (mode == 4)
            CXwdmPutTvAudioMode(TVAUDIO_LANG_A);
        else if (mode == 5)
            CXwdmPutTvAudioMode(TVAUDIO_LANG_B);
    }
    // Here a board that matches both makers counts as Dremont and is left alone. On the others of
    // RZV make this rewrites the same lines CXwdmAudioInput sets, with 0 for mode 3 and 2 for the
    // rest.
    if (!DremontBoard() && RzvBoard())
        CXwdmAudioSelect(mode == 3 ? 0 : 2);
    return TV_OK;
}

int CXwdmAudioStatus()
{
    return AUDIO_STATUS_ALWAYS;
}

// --- Video ---

void CXwdmRouteCrossbar(int source)
{
    // Off unless the settings file turns it on; without the entry the crossbar is left as it is.
    if (!IniReadInt("TV", "CX880_SetXBAR", 0, TV_INI_SETTINGS))
        return;
    TvComRef<IBaseFilter> filter;
    *filter.Out() = CXwdmFindDevice(AM_KSCATEGORY_CROSSBAR, true, true);
    if (!filter)
        return;
    TvComRef<IAMCrossbar> crossbar;
    if (FAILED(filter->QueryInterface(IID_IAMCrossbar, crossbar.OutVoid())) || !crossbar)
        return;
    // Route takes the output pin first, then the input pin. The numbers are fixed for this driver
    // and not looked up: output 0 gets input 2 for composite, 0 for S-Video and 1 for the rest.
    switch (source) {
    case TV_SOURCE_COMPOSITE:
        crossbar->Route(0, 2);
        break;
    case TV_SOURCE_SVIDEO:
        crossbar->Route(0, 0);
        break;
    case TV_SOURCE_TUNER_CABLE:
    case TV_SOURCE_TUNER_ANTENNA:
        TVwdmLogWrite(source == TV_SOURCE_TUNER_CABLE ? "dwSource == TV_SOURCE_TUNER_CABLE"
                                                      : "dwSource == TV_SOURCE_TUNER_ANTENNA");
        crossbar->Route(0, 1);
        crossbar->Route(1, 4);
        break;
    default:
        crossbar->Route(0, 1);
        break;
    }
}

int CXwdmSetSource(int source)
{
    // The card's enable mask goes out before any of the line writes that follow.
    CXwdmGpioEnable(mvnWdmExt.GPOE);
    // FM needs only the sound lines; crossbar and board lines stay as the previous source left
    // them.
    if (source == TV_SOURCE_FM) {
        CXwdmAudioSelect(mvnWdmExt.AudioFM);
        return TV_OK;
    }
    CXwdmRouteCrossbar(source);
    CXwdmBoardLines();
    CXwdmAudioInput(source);
    return TV_OK;
}

int CXwdmPictureSet(int control, int value)
{
    TVwdmProcAmpSet(control, value);
    return TV_OK;
}

int CXwdmPictureGet(int control)
{
    // Preset so that a control whose read leaves the variable untouched is reported as
    // unsupported.
    int value = TV_ERR_UNSUPPORTED;
    TVwdmProcAmpGet(control, &value);
    return value;
}

// --- GPIO commands ---

int CXwdmGpioEnableSet(int bits)
{
    return CXwdmGpioEnable((DWORD)bits);
}

int CXwdmGpioEnableGet()
{
    return (int)CXwdmGpioEnableMask();
}

int CXwdmGpioDataSet(int bits)
{
    CXwdmGpioWrite(0, 23, (DWORD)bits, 0);
    return TV_OK;
}

int CXwdmGpioDataGet()
{
    return (int)CXwdmGpioRead(0, 23, 0);
}

// --- Tuner ---

// The status byte; 0xFF when the read was skipped or failed (a byte left at its preset would read as
// locked and centred).
int CXwdmTunerStatus()
{
    BYTE status = TUNER_PRESET;
    if (CXwdmI2cRead(wdmTunerI2C, &status) != 0)
        return TUNER_NO_ANSWER;
    return status;
}

void WriteDividerAndControl(int divider, int control)
{
    CXwdmI2cWrite2(wdmTunerI2C, (divider >> 8) & 0xFF, divider & 0xFF);
    CXwdmI2cWrite2(wdmTunerI2C, (control >> 8) & 0xFF, control & 0xFF);
    // This brand takes one more byte after the divider and control pairs.
    if (mvnWdmExt.TunerBrand == TUNER_IF_BRAND)
        CXwdmI2cWrite1(wdmTunerI2C, TUNER_EXTRA_BYTE);
}

int CXwdmTunerWrite(int divider, int control)
{
    ProgramIfDemodulator();
    WriteDividerAndControl(divider, control);
    SleepMs(TUNER_FIRST_WAIT_MS);
    int status = CXwdmTunerStatus();
    // No answer has to be tested first, because 0xFF also has the lock bit set. A locked tuner
    // returns just its low three bits: 0x43 gives 3.
    if (status == TUNER_NO_ANSWER || (status & TUNER_LOCKED))
        return status == TUNER_NO_ANSWER ? status : status & 7;
    // Not locked yet, so the tuner gets one more wait and a last read. If it is still unlocked the
    // whole byte is returned, so 0x2B comes back as 43.
    SleepMs(TUNER_SETTLE_MS);
    status = CXwdmTunerStatus();
    return status != TUNER_NO_ANSWER && (status & TUNER_LOCKED) ? status & 7 : status;
}

// The tuner filter's FM switch, once per process before the first FM tuning.
int CXwdmFmPrepare(int kHz)
{
    if (!cx.firstFm)
        return 0;
    // Cleared before the filter lookup, so a failed lookup is not tried again at the next tuning.
    cx.firstFm = 0;
    TvComRef<IBaseFilter> filter;
    *filter.Out() = CXwdmFindDevice(AM_KSCATEGORY_TVTUNER, true, false);
    TvComRef<IAMTVTuner> tuner;
    if (filter && SUCCEEDED(filter->QueryInterface(IID_IAMTVTuner, tuner.OutVoid())) && tuner) {
        tuner->put_Mode(AMTUNER_MODE_FM_RADIO);
        tuner->put_InputType(0, TunerInputAntenna);
        // The tuner filter takes the FM frequency in Hz: 100000 kHz becomes 100000000.
        tuner->put_Channel(kHz * 1000, AMTUNER_SUBCHAN_NO_TUNE, AMTUNER_SUBCHAN_DEFAULT);
    }
    CXwdmAudioSelect(mvnWdmExt.AudioFM);
    return 0;
}

int CXwdmFmTune(int kHz)
{
    // Defaults for every tuner brand but FM_BRAND, which has its own control word and an
    // intermediate frequency that depends on tvFormat.
    int ifKHz = 10700, control = 0x88A5;
    if (mvnWdmExt.TunerBrand == FM_BRAND) {
        control = 0x8805;
        switch (tvFormat) {
        case 1:
        case 2:
        case 36:
            ifKHz = 41250;
            break;
        case 16:
        case 33:
        case 42:
        case 43:
        case 44:
            ifKHz = 32400;
            break;
        case 35:
            ifKHz = 32900;
            break;
        default:
            ifKHz = 33400;
            break;
        }
    }
    // The divider counts 50 kHz steps of station plus intermediate frequency, and the remainder is
    // dropped. For 100000 kHz with 10700 it is 110700 / 50 = 2214, or 0x08A6, sent as 0x08 and
    // 0xA6.
    WriteDividerAndControl(((kHz + ifKHz) / 50) & 0xFFFF, control);
    CXwdmFmPrepare(kHz);
    CXwdmAudioSelect(mvnWdmExt.AudioFM);
    return CXwdmTunerStatus() & 0xFF;
}

int CXwdmTunerRegWrite(int reg, int value)
{
    CXwdmI2cWrite2(wdmTunerI2C, reg, value);
    return 0;
}

int CXwdmTunerRegRead(int reg)
{
    BYTE value = 0xFF;
    // Writing the register number alone selects it for the read that follows, so the two transfers
    // must stay together.
    CXwdmI2cWrite1(wdmTunerI2C, reg);
    return CXwdmI2cRead(wdmTunerI2C, &value) == 0 ? value : 0xFF;
}

// --- Remote ---

void CXwdmResetPulse()
{
    const int line = (int)mvnWdmExt.RemoteReset;
    // Line number 0 means the card has no reset line, so GPIO 0 cannot serve as one.
    if (!line)
        return;
    // RemoteRScode picks the polarity: nonzero pulses high then low, zero low then high. The line
    // rests at the second level.
    CXwdmGpioWrite(line, line, mvnWdmExt.RemoteRScode ? 1 : 0, 0);
    if (mvnWdmExt.RemoteRSdelay)
        SleepMs(mvnWdmExt.RemoteRSdelay);
    CXwdmGpioWrite(line, line, mvnWdmExt.RemoteRScode ? 0 : 1, 0);
}

// A reading taken twice; false when the two differ (the lines were changing).
bool Steady(int first, int last, DWORD* value)
{
    *value = CXwdmGpioRead(first, last, 0);
    return CXwdmGpioRead(first, last, 0) == *value;
}

int CXwdmRemoteKey()
{
    const int strobe = (int)mvnWdmExt.RemoteBitS;
    // A strobe line of 0 means the card has none, and the code lines are then read at every poll.
    if (strobe) {
        DWORD level;
        if (strobe > 23 || !Steady(strobe, strobe, &level))
            return 0;
        // Counts steady polls whether or not a key is waiting. From 10, ten polls bring it to 0
        // and the eleventh pulses the receiver and starts the count again.
        if (--cx.strobeCountdown < 0) {
            cx.strobeCountdown = STROBE_RESET_POLLS;
            CXwdmResetPulse();
        }
        // Uses the level read before any pulse above; the code lines are read only while the
        // strobe is at the card's active level.
        if (level != mvnWdmExt.RemoteBitSV)
            return 0;
    }
    DWORD code = 0;
    // Without a bitmap the code is one run of neighbouring lines read together. With it, each bit
    // has its own line, and lines for bits 0 and 2 reading high give code 5.
    if (!mvnWdmExt.RemoteBitmap) {
        if (mvnWdmExt.RemoteStart != mvnWdmExt.RemoteEnd) {
            if (!Steady((int)mvnWdmExt.RemoteStart, (int)mvnWdmExt.RemoteEnd, &code))
                return 0;
            RegWriteDword(HKEY_LOCAL_MACHINE, CXWDM_ECHO_KEY, "RmreadData", code);
        }
    } else {
        const uint32_t lines[] = {mvnWdmExt.RemoteBit0, mvnWdmExt.RemoteBit1, mvnWdmExt.RemoteBit2,
                                  mvnWdmExt.RemoteBit3, mvnWdmExt.RemoteBit4, mvnWdmExt.RemoteBit5,
                                  mvnWdmExt.RemoteBit6, mvnWdmExt.RemoteBit7};
        for (int bit = 0; bit < 8; bit++)
            if (lines[bit] && CXwdmGpioRead((int)lines[bit], (int)lines[bit], 0))
                code |= 1u << bit;
    }
    CXwdmResetPulse();
    RegWriteDword(HKEY_LOCAL_MACHINE, CXWDM_ECHO_KEY, "RemoteCode", code);
    const DWORD now = timeGetTime();
    // The same code within 400 ms of the last accepted one is a repeat. As the tick is not renewed
    // here, a held key comes through again once 400 ms have passed. The unsigned difference stays
    // right when timeGetTime wraps to 0.
    if ((int)code == cx.lastCode && now - cx.lastTick <= REMOTE_REPEAT_MS)
        return 0;
    cx.lastCode = (int)code;
    cx.lastTick = now;
    for (int i = 0; i < TV_CARD_KEYS; i++)
        if ((mvnWdmExt.RemoteKey[i] >> 16) == (code & 0xFFFF))
            return (int)(mvnWdmExt.RemoteKey[i] & 0xFFFF) | KEY_FOUND;
    return 0;
}

// --- Load and free ---

int CXwdmDriverExit()
{
    // Muting goes through the device, so it has to come before CXwdmForgetDevice. CXwdmDriverInit
    // also calls this function to undo a load that stopped halfway.
    if (CXwdmCapture())
        CXwdmAudioEnable(0);
    if (cx.builder)
        cx.builder->Release();
    cx.builder = nullptr;
    CXwdmForgetDevice();
    return 0;
}

int CXwdmDriverInit()
{
    // Returns 1 when the card is ready and 0 on failure; the later failure paths undo the work
    // through CXwdmDriverExit.
    if (FAILED(CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_INPROC_SERVER,
                                IID_ICaptureGraphBuilder2, reinterpret_cast<void**>(&cx.builder)))) {
        cx.builder = nullptr;
        TVwdmLogWrite("CXwdmDriverInit Error!");
        return 0;
    }
    IBaseFilter* capture = CXwdmFindDevice(CLSID_VideoInputDeviceCategory, false, true);
    if (!capture) {
        TVwdmLogWrite("Driver not found : cxwdmVCap == 0");
        CXwdmDriverExit();
        return 0;
    }
    TVwdmLogWrite("CX880 Driver found");
    CXwdmSetDevice(capture, nullptr);
    if (!TVwdmExtRead(CXWDM_CARD_KEY)) {
        CXwdmDriverExit();
        return 0;
    }
    TVwdmLogWrite(mvnWdmExt.Company);
    TVwdmLogWrite(mvnWdmExt.Product);
    TVwdmExtSave(TV_CARD_KEY_ACTIVE);
    TVwdmExtMirror(TV_CARD_KEY_ACTIVE);
    TunerSettingsLoad();
    // Only the low byte of the record's address is used, so 0x1C2 gives 0xC2; a record without an
    // address falls back to 0xC0.
    wdmTunerI2C = mvnWdmExt.TunerI2C ? (int)(mvnWdmExt.TunerI2C & 0xFF) : 0xC0;
    wdmRemoteI2C = (int)mvnWdmExt.RemoteI2C;
    if (mvnWdmExt.TunerBrand == MICRO_TUNER_BRAND)
        wdmMicroTuner = 1;
    IKsPropertySet* props = nullptr;
    if (FAILED(capture->QueryInterface(IID_IKsPropertySet, reinterpret_cast<void**>(&props))))
        props = nullptr;
    // Registers the device again, now with the driver's property set. A filter without that
    // interface is stored with null, and the load still succeeds.
    CXwdmSetDevice(capture, props);
    CXwdmGpioEnableStore(mvnWdmExt.GPOE);
    char text[16];
    snprintf(text, sizeof(text), "%d", wdmMicroTuner);
    WritePrivateProfileStringA("TV", "MicroTuner", text, TV_INI_SETTINGS);
    return 1;
}

} // namespace

// clang-format off
const TVWDM_BACKEND CXwdmBackend = {
    "CX2388x",
    CXwdmDriverInit,     // init
    CXwdmDriverExit,     // exit
    CXwdmSetSource,      // sourceSelect
    nullptr,        // tune: the library's PLL routines tune this board
    nullptr,        // preTune
    CXwdmPictureSet,     // pictureSet
    CXwdmPictureGet,     // pictureGet
    nullptr,        // decoderRefresh
    CXwdmAudioEnable,    // audioEnable
    CXwdmAudioMode,      // audioMode
    CXwdmAudioStatus,    // audioStatus
    CXwdmAudioInput,     // audioInput
    CXwdmGpioEnableSet,  // gpioEnableSet
    CXwdmGpioEnableGet,  // gpioEnableGet
    CXwdmGpioDataSet,    // gpioDataSet
    CXwdmGpioDataGet,    // gpioDataGet
    CXwdmFmTune,         // fmTune
    CXwdmFmPrepare,      // fmPrepare: the tuner filter's FM switch before the micro tuner's first FM tuning
    CXwdmTunerWrite,     // pllWrite
    CXwdmTunerStatus,    // tunerStatus
    CXwdmRemoteKey,      // remoteKey
    CXwdmTunerRegWrite,  // tunerRegWrite
    CXwdmTunerRegRead,   // tunerRegRead
    nullptr,        // audioProcWrite
};
// clang-format on
