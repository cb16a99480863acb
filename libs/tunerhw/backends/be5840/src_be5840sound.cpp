// The encoder card's sound side (input switching with the decoder's audio clock, mute, sound modes and the
// received-sound status), its tuner (TV PLL and FM radio) and its remote-control receiver.
#include "backends/be5840/be5840.h"

#include "backends/chips/nicam.h"
#include "cmd/tvaudproc.h"
#include "core/tvcardio.h"
#include "core/tvcountry.h"
#include "tunerhw/tvdelay.h"
#include "tunerhw/tvparam.h"
#include "core/tvstate.h"

#include "suite/ini.h"
#include "suite/registry.h"

namespace
{

DWORD (*g_tick)() = nullptr;

DWORD Now()
{
    return g_tick ? g_tick() : GetTickCount();
}

enum {
    SOURCE_NONE = 255,      // no sound
    REMOTE_REPEAT_MS = 250, // a code seen again within this time is the same press
    PLL_SETTLE_MS = 30,
    PORT_868_SETTLE_MS = 10,
};

// Decoder registers of the audio master clock (0x34-0x36) by the driver's crystal flag and the recording's
// sample rate (kHz): 32, 48, anything else (44.1).
struct AUDIO_CLOCK_ROW {
    int kHz; // 0: any other rate
    BYTE crystal48k[3];
    BYTE crystalOther[3];
};
const AUDIO_CLOCK_ROW kAudioClock[] = {
    {32, {0xDF, 0xA7, 0x20}, {0xAB, 0xAA, 0x2A}},
    {48, {0xCE, 0xFB, 0x30}, {0xDD, 0xFF, 0x3F}},
    {0, {0xF2, 0x00, 0x2D}, {0xCD, 0xCC, 0x3A}},
};
const BYTE kAudioClockReg = 0x34;

// TDA9850 mode register 6 by sound mode.
const BYTE kTda9850Mono = 0x00;
const BYTE kTda9850Sap = 0xC0;
const BYTE kTda9850Stereo = 0x40;

bool AudioProcessorSwitch()
{
    return mvnWdmExt.AgpioStart == TV_CARD_AP_8979 || mvnWdmExt.AgpioStart == TV_CARD_AP_8981;
}

// The brand boards' decoder derives the sound's sample clock from its crystal; the encoder's sample rate is
// the one the next recording asks for.
void AudioClockSet()
{
    char text[33] = "";
    GetPrivateProfileStringA("QL5840.Param", "AudioSamples", "44.1K Hz", text, sizeof(text), TV_INI_SETTINGS);
    const int kHz = StrToIntLead(text);
    const DWORD crystal = RegReadDwordDefault(HKEY_LOCAL_MACHINE, QLWDM_QUARLON_KEY, "Crystal7114_48k", 1);
    const AUDIO_CLOCK_ROW* row = &kAudioClock[sizeof(kAudioClock) / sizeof(kAudioClock[0]) - 1];
    for (const AUDIO_CLOCK_ROW& r : kAudioClock) {
        if (r.kHz == kHz) {
            row = &r;
            break;
        }
    }
    const BYTE* v = crystal ? row->crystal48k : row->crystalOther;
    for (int i = 0; i < 3; i++)
        QLwdmI2cWrite(QLWDM_DECODER_FIXED, kAudioClockReg + i, 1, v[i]);
}

// The one-byte sound port of kind 868: register 1 carries the input and mode bits, and a byte without
// register then latches the input.
void SoundPort868(int source, DWORD value)
{
    int port;
    if (source == SOURCE_NONE)
        port = 0x38;
    else if (source == TV_SOURCE_TUNER_CABLE || source == TV_SOURCE_TUNER_ANTENNA)
        port = qlwdm.soundPort & 0xDF;
    else
        port = (qlwdm.soundPort & 0xDF) | 0x18;
    QLwdmI2cWrite(wdmRemoteI2C, 1, 1, port);
    Sleep(PORT_868_SETTLE_MS);
    QLwdmI2cWrite(wdmRemoteI2C, QLWDM_NO_REGISTER, 1, (int)(((value & 3) << 6) | 0x3F));
}

void PortWrite(int address, int reg, int value)
{
    QLwdmI2cWrite(address, reg, 1, value);
}

int PortRead(int address, int reg)
{
    return QLwdmI2cRead(address, reg, 1);
}

// The stereo decoder of the non-BTSC countries, over the card's bus.
const CHIP_PORT kStereoDecoderPort = {PortWrite, PortRead, nullptr};

// The sound-mode value of the card record for a mode; sap2 when the board has a separate SAP2 value.
DWORD SoundModeValue(int mode, bool sap2)
{
    switch (mode) {
    case 3:
        return mvnWdmExt.MTSioMONO;
    case 4:
        return mvnWdmExt.MTSioSAP;
    case 5:
        return sap2 ? mvnWdmExt.MTSioSAP2 : mvnWdmExt.MTSioST;
    default:
        return mvnWdmExt.MTSioST;
    }
}

// TDA9850 status byte: bit 5 stereo, bit 6 second program; a failed read counts as both.
int Tda9850Status(int address)
{
    const int b = QLwdmI2cRead(address, QLWDM_NO_REGISTER, 2);
    // Only one of the two addresses carries the decoder; the silent one claims no signal.
    if (b < 0)
        return 0;
    return ((b & 0x20) ? 0x2 : 0) | ((b & 0x40) ? 0x4 : 0);
}

bool Locked(int status)
{
    return status >= 0 && status != 0xFF && (status & 0x40);
}

#ifdef TUNERHW_TVMAIN_BUILD
// tvmain's build writes no TDA8425 lines.
#define TDA8425_TRACE(...) ((void)0)
#else
#define TDA8425_TRACE(...) TVwdmLogf(__VA_ARGS__)
#endif

enum {
    TDA_VOLUME_LEFT = 0x00,
    TDA_VOLUME_RIGHT = 0x01,
    TDA_SWITCH = 0x08, // input, mode and mute
    TDA_MUTE = 0x20,
};

} // namespace

void QLwdmSetTickSource(DWORD (*tick)())
{
    g_tick = tick;
}

int QLwdmAudioSwitch(int source)
{
    TVwdmLogf("QLwdmAudioSwitch(%d)", source);
    DWORD value = 0;
    if (!TVwdmAudioValue(source, &value))
        return TV_ERR_RANGE;
    if (source != SOURCE_NONE)
        qlwdm.soundSource = source;
    if (QLwdmBrandBoard())
        AudioClockSet();
    RegWriteDword(HKEY_LOCAL_MACHINE, QLWDM_CARD_KEY, "AudioSW", value & 3);
    switch (mvnWdmExt.AgpioStart) {
    case TV_CARD_TDA8425:
        TDA8425SetInputSwitch((int)value);
        break;
    case TV_CARD_AP_8979:
    case TV_CARD_AP_8981:
        APInputSelect((int)value);
        if (source == SOURCE_NONE)
            QLwdmAudioEnable(0);
        break;
    case TV_CARD_SOUNDPORT_868:
        SoundPort868(source, value);
        break;
    default:
        QLwdmPortSet((int)(value & 3));
        break;
    }
    return TV_OK;
}

int QLwdmAudioEnable(int on)
{
    TVwdmLogf("QLwdmAudioEnable(%d)", on);
    if (mvnWdmExt.AgpioStart == TV_CARD_TDA8425) {
        TDA8425SetMute(on ? 0 : 1);
        return TV_OK;
    }
    if (AudioProcessorSwitch()) {
        APMute(on ? 0 : 1);
        return TV_OK;
    }
    return QLwdmAudioSwitch(on ? qlwdm.soundSource : SOURCE_NONE);
}

void TDA8425SetInputSwitch(int input)
{
    qlwdm.tdaReg8 = input == 0 ? 0xCE : 0xCF;
    QLwdmI2cWrite(QLWDM_TDA8425, TDA_SWITCH, 1, qlwdm.tdaReg8);
    TDA8425_TRACE("TDA8425SetInputSwitch(%d, %02X, %02X)", input, qlwdm.tdaReg8, qlwdm.tdaVolume);
    TDA8425SetVolume(qlwdm.tdaVolume);
}

void TDA8425SetMute(int on)
{
    qlwdm.tdaReg8 = on ? (qlwdm.tdaReg8 | TDA_MUTE) : (qlwdm.tdaReg8 & ~TDA_MUTE);
    QLwdmI2cWrite(QLWDM_TDA8425, TDA_SWITCH, 1, qlwdm.tdaReg8);
    TDA8425_TRACE("TDA8425SetMute(%02X, %02X)", qlwdm.tdaReg8, qlwdm.tdaVolume);
}

void TDA8425SetVolume(int level)
{
    if (qlwdm.tdaReg8 & TDA_MUTE)
        TDA8425SetMute(0);
    const int v = level < 16 ? 0 : 0x30 + level / 16;
    const int reg = (0xC0 | v) & 0xFF;
    QLwdmI2cWrite(QLWDM_TDA8425, TDA_VOLUME_LEFT, 1, reg);
    QLwdmI2cWrite(QLWDM_TDA8425, TDA_VOLUME_RIGHT, 1, reg);
    TDA8425_TRACE("TDA8425SetVolume(%02X, %02X)", level, reg);
}

int QLwdmSetMTS(int mode)
{
    TVwdmLogf("QLwdmSetMTS(%d)", mode);
    const DWORD system = TVCFG_GetAudioMode();
    if (system != 1 && system != 2) {
        NicamDecoderSet(kStereoDecoderPort, qlwdm.stereoDecoder, mode);
        return TV_OK;
    }
    if (mvnWdmExt.MTSioStart == 38992) {
        // The TDA9850 sits at 0xB4 or 0xB6; both are written so that either one follows.
        if (mvnWdmExt.MTSioEnd != QLWDM_TDA9850_A)
            mvnWdmExt.MTSioEnd = QLWDM_TDA9850_B;
        const BYTE v = mode == 3 ? kTda9850Mono : mode == 4 ? kTda9850Sap : kTda9850Stereo;
        QLwdmI2cWrite(QLWDM_TDA9850_A, 6, 1, v);
        QLwdmI2cWrite(QLWDM_TDA9850_B, 6, 1, v);
    } else if (mvnWdmExt.RemoteDecoder == 100) {
        DWORD sw = SoundModeValue(mode, false);
        if (sw == 0 || sw == 0xFF)
            sw = mode == 4 ? 0x14 : 0x13;
        mvnWdmExt.MTSioSW = sw;
        QLwdmI2cWrite(wdmRemoteI2C, 0x40, 1, (int)sw);
    } else if (mvnWdmExt.RemoteDecoder == TV_CARD_SOUNDPORT_868) {
        const DWORD sw = SoundModeValue(mode, true);
        mvnWdmExt.MTSioSW = sw;
        qlwdm.soundPort = (int)(sw & 0xFF);
        QLwdmI2cWrite(wdmRemoteI2C, 1, 1, (int)sw);
        RegWriteDword(HKEY_LOCAL_MACHINE, QLWDM_CARD_KEY, "MTSioSW", sw);
    }
    return TV_OK;
}

int QLwdmAudioStatus()
{
    const DWORD system = TVCFG_GetAudioMode();
    int status;
    if (system == 1 || system == 2) {
        if (mvnWdmExt.MTSioStart == 38992) {
            status = Tda9850Status(QLWDM_TDA9850_A) | Tda9850Status(QLWDM_TDA9850_B);
        } else if (mvnWdmExt.RemoteDecoder == 100) {
            const int b = QLwdmI2cRead(wdmRemoteI2C, 6, 1);
            // A receiver that answers 0xFF or 0 has no new status and keeps what was received last; one
            // that does not answer at all tells nothing was received.
            if (b < 0)
                status = 0;
            else if (b == 0xFF || b == 0)
                status = qlwdm.lastStatus;
            else
                status = ((b & mvnWdmExt.MTSsvST) == 0 ? 0x2 : 0) | ((b & mvnWdmExt.MTSsvSAP) == 0 ? 0x4 : 0);
        } else if (mvnWdmExt.RemoteDecoder == TV_CARD_SOUNDPORT_868) {
            const int b = QLwdmI2cRead(wdmRemoteI2C, 1, 1);
            status = b < 0 ? 0 : ((b & 0x02) == 0 ? 0x2 : 0) | ((b & 0x01) == 0 ? 0x4 : 0);
        } else {
            status = 0x2 | 0x4;
        }
    } else {
        // A failed read (-1) has every bit set: it must not be taken for stereo and a second language.
        const int r0 = QLwdmI2cRead(QLWDM_STEREO_DECODER, 0, 1);
        status = 0;
        if (r0 >= 0) {
            status = ((r0 & 0x04) ? 0x4 : 0) | ((r0 & 0x02) ? 0x2 : 0);
            if (r0 & 0x08) {
                const int r1 = QLwdmI2cRead(QLWDM_STEREO_DECODER, 1, 1);
                if (r1 >= 0)
                    status |= ((r1 & 0x01) ? 0x4 : 0) | ((r1 & 0x02) ? 0x2 : 0);
            }
        }
    }
    qlwdm.lastStatus = status;
    return status;
}

int QLwdmFmTune(int kHz)
{
    TVwdmLogf("QLwdmFmTune(%d)", kHz);
    if (qlwdm.soundSource != TV_SOURCE_FM)
        QLwdmAudioSwitch(TV_SOURCE_FM);
    mvnWdmExt.FmFreq = (uint32_t)kHz;
    WORD control = 0;
    const int divider = TVwdmFmDivider(kHz, &control);
    return QLwdmTunerWrite(wdmTunerI2C, divider, control) & 0xFF;
}

int QLwdmPllWrite(int divider, int control)
{
    int status = QLwdmTunerWrite(wdmTunerI2C, divider, control);
    if (Locked(status))
        return status & 7;
    // Not locked yet: the loop gets time to settle and is asked once more.
    Sleep(TunerSettleMs(PLL_SETTLE_MS));
    status = QLwdmTunerStatus(wdmTunerI2C);
    if (Locked(status))
        return status & 7;
    return status;
}

int QLwdmRemoteKey()
{
    if (mvnWdmExt.RemoteI2C == 0)
        return 0;
    if (wdmChChanging == 2)
        return 0;
    if (wdmChChanging == 1)
        wdmChChanging = 0;
    int code;
    switch (mvnWdmExt.RemoteDecoder) {
    case 100:
        code = QLwdmI2cRead(wdmRemoteI2C, 0x40, 1);
        if (code == 0xFF)
            return 0;
        break;
    case TV_CARD_SOUNDPORT_868:
        code = QLwdmI2cRead(wdmRemoteI2C, 0, 1);
        break;
    default:
        code = 0xFF;
        break;
    }
    // A receiver that did not answer has no key, nor has a code with bit 5 set.
    if (code < 0 || (code & 0x20))
        return 0;
    const DWORD now = Now();
    if (code == qlwdm.remoteCode && now - qlwdm.remoteTick <= REMOTE_REPEAT_MS)
        return 0;
    qlwdm.remoteTick = now;
    qlwdm.remoteCode = code;
    const uint32_t key = (uint32_t)(code & 0x5F);
    for (int i = 0; i < TV_CARD_KEYS_NAMED; i++) {
        if (((mvnWdmExt.RemoteKey[i] >> 16) & 0xFFFF) == key)
            return (int)((mvnWdmExt.RemoteKey[i] & 0xFF) | 0x40);
    }
    return 0;
}
