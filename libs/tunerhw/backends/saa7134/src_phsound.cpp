// The SAA7134 back-end's sound side: the audio input switch (TDA8425, the audio processor, the one-byte
// ports or the utility itself), sound on and off, the sound modes (TDA9850, the sound and remote controller,
// the sound ports, the NICAM decoder) and the received-sound status.
#include "backends/chips/nicam.h"
#include "backends/chips/tda8425.h"
#include "backends/saa7134/saa7134.h"

#include "cmd/tvaudproc.h"
#include "core/tvcardio.h"
#include "core/tvcountry.h"
#include "core/tvstate.h"
#include "tunerhw/tvparam.h"

#include "suite/registry.h"

namespace
{

enum {
    TDA9850_MODE = 6,
    CTL100_MODE = 0x40,   // the sound and remote controller's sound-mode register
    CTL100_STATUS = 6,    // ... and its received-sound register
    PORT_866_MODE = 0xFF, // the 866 port's sound-mode register
    PORT_868_MODE = 1,    // the 868 port's sound-mode and status register
    NICAM_STATUS = 0x00,
    NICAM_DETAIL = 0x01,
    AP_LEVEL_NONE = 128, // level selector 0: the audio processor's level set sends nothing
};

bool BtscSystem(DWORD audioMode)
{
    return audioMode == 1 || audioMode == 2;
}

bool AudioProcessorSwitch()
{
    return mvnWdmExt.AgpioStart == TV_CARD_AP_8979 || mvnWdmExt.AgpioStart == TV_CARD_AP_8981;
}

int RemoteAddress()
{
    return (int)(mvnWdmExt.RemoteI2C & 0xFF);
}

// The TDA9850 answers at 0xB4 or 0xB6; the card record names one, 0xB6 unless it says 0xB4.
void Tda9850Address()
{
    if (mvnWdmExt.MTSioEnd != PH_TDA9850_A)
        mvnWdmExt.MTSioEnd = PH_TDA9850_B;
}

bool Tda9850Board(DWORD audioMode)
{
    return audioMode == 1 && mvnWdmExt.MTSioStart == PH_TDA9850;
}

// Two status bytes of a TDA9850: stereo in bit 5, second language in bit 6 (of either byte). A failed read
// tells nothing.
int Tda9850Status(int address)
{
    const int v = PHwdmI2cRead(address, PH_NO_REGISTER, 2);
    if (v == -1)
        return 0;
    return ((v & 0x2020) ? 0x2 : 0) | ((v & 0x4040) ? 0x4 : 0);
}

// A status byte that reports with bits set (controller 100, port 866); a failed read tells nothing.
int StatusBitsSet(int b)
{
    if (b < 0)
        return 0;
    const DWORD st = mvnWdmExt.MTSsvST, sap = mvnWdmExt.MTSsvSAP;
    return (((DWORD)b & st) == st ? 0x2 : 0) | (((DWORD)b & sap) == sap ? 0x4 : 0);
}

int NicamStatus()
{
    // A failed read would have every bit set: it claims nothing.
    const int r0 = PHwdmI2cRead(NICAM_ADDRESS, NICAM_STATUS, 1);
    if (r0 < 0)
        return 0;
    int status = ((r0 & 0x04) ? 0x4 : 0) | ((r0 & 0x02) ? 0x2 : 0);
    if (r0 & 0x08) {
        const int r1 = PHwdmI2cRead(NICAM_ADDRESS, NICAM_DETAIL, 1);
        if (r1 >= 0)
            status |= ((r1 & 0x01) ? 0x4 : 0) | ((r1 & 0x02) ? 0x2 : 0);
    }
    return status;
}

} // namespace

int PHwdmAudioSwitch(int selection)
{
    DWORD value;
    if (!TVwdmAudioValue(selection, &value))
        return TV_ERR_RANGE;
    if (selection != PH_SOURCE_NONE)
        phwdm.audioSource = selection;
    RegWriteDword(HKEY_LOCAL_MACHINE, PHWDM_CARD_KEY, "AudioSW", value & 3);
    switch (mvnWdmExt.AgpioStart) {
    case TV_CARD_TDA8425:
        TDA8425SetInputSwitch(kPhChipPort, phwdm.tda, (int)value);
        return 0;
    case TV_CARD_AP_8979:
    case TV_CARD_AP_8981:
        // Selector 0: nothing is sent, so the user's volume survives a source change.
        APLevelSet(AP_LEVEL_NONE);
        APInputSelect((int)(value & 0xFF));
        if (selection == PH_SOURCE_NONE)
            APMute(1);
        return 0;
    case TV_CARD_SOUNDPORT_866:
        PHwdmI2cWrite(RemoteAddress(), PH_NO_REGISTER, 1, value & 3);
        return 0;
    case TV_CARD_SOUNDPORT_868:
        PHwdmI2cWrite(RemoteAddress(), PH_NO_REGISTER, 1, ((value & 3) << 6) | 0x3F);
        return 0;
    default: {
        LRESULT answer = 0;
        return PHwdmRequest(PH_OP_AUDIO, 0, (LPARAM)selection, &answer) ? (int)answer : TV_ERR_RANGE;
    }
    }
}

int PHwdmAudioEnable(int on)
{
    if (mvnWdmExt.AgpioStart == TV_CARD_TDA8425) {
        TDA8425SetMute(kPhChipPort, phwdm.tda, on ? 0 : 1);
        return 0;
    }
    if (AudioProcessorSwitch()) {
        APMute(on ? 0 : 1);
        return 0;
    }
    return PHwdmAudioSwitch(on ? phwdm.audioSource : PH_SOURCE_NONE);
}

int PHwdmSetMTS(int mode)
{
    const DWORD audioMode = TVCFG_GetAudioMode();
    if (!BtscSystem(audioMode)) {
        NicamDecoderSet(kPhChipPort, phwdm.nicam, mode);
        return 0;
    }
    if (Tda9850Board(audioMode)) {
        Tda9850Address();
        const int reg6 = mode == 3 ? 0x00 : mode == 4 ? 0xC0 : 0x40;
        PHwdmI2cWrite(PH_TDA9850_A, TDA9850_MODE, 1, (DWORD)reg6);
        PHwdmI2cWrite(PH_TDA9850_B, TDA9850_MODE, 1, (DWORD)reg6);
    }
    DWORD port = mode == 3 ? mvnWdmExt.MTSioMONO : mode == 4 ? mvnWdmExt.MTSioSAP : mvnWdmExt.MTSioST;
    mvnWdmExt.MTSioSW = port;
    switch (mvnWdmExt.RemoteDecoder) {
    case PH_REMOTE_CTL100:
        // The controller has no "nothing" setting: an unset value takes the mode's own.
        if (port == 0 || port == 0xFF)
            port = mode == 3 ? 0x13 : mode == 4 ? 0x14 : 0x12;
        PHwdmI2cWrite(RemoteAddress(), CTL100_MODE, 1, port);
        break;
    case PH_PORT_866:
    case PH_PORT_868:
        PHwdmI2cWrite(RemoteAddress(), mvnWdmExt.RemoteDecoder == PH_PORT_866 ? PORT_866_MODE : PORT_868_MODE,
                      1, port);
        RegWriteDword(HKEY_LOCAL_MACHINE, PHWDM_CARD_KEY, "MTSioSW", port);
        break;
    default:
        break;
    }
    return 0;
}

int PHwdmAudioStatus()
{
    const DWORD audioMode = TVCFG_GetAudioMode();
    if (!BtscSystem(audioMode))
        return NicamStatus();
    int status = 0;
    if (Tda9850Board(audioMode)) {
        Tda9850Address();
        status |= Tda9850Status(PH_TDA9850_A) | Tda9850Status(PH_TDA9850_B);
    }
    switch (mvnWdmExt.RemoteDecoder) {
    case PH_REMOTE_CTL100:
        status |= StatusBitsSet(PHwdmI2cRead(RemoteAddress(), CTL100_STATUS, 1));
        break;
    case PH_PORT_866:
        status |= StatusBitsSet(PHwdmI2cRead(RemoteAddress(), PH_NO_REGISTER, 1));
        break;
    case PH_PORT_868: {
        // This port reports with bits cleared.
        const int b = PHwdmI2cRead(RemoteAddress(), PORT_868_MODE, 1);
        if (b >= 0) {
            if (((DWORD)b & mvnWdmExt.MTSsvST) == 0)
                status |= 0x2;
            if (((DWORD)b & mvnWdmExt.MTSsvSAP) == 0)
                status |= 0x4;
        }
        break;
    }
    default:
        break;
    }
    return status;
}
