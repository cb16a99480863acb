// The nVidia back-end's sound side: the audio input switch (TDA8425, the sound ports or the decoder's port
// bits), sound on and off, the sound modes (MSP3410, TDA9850, the sound port, the NICAM decoder) and the
// received-sound status.
#include "backends/chips/nicam.h"
#include "backends/chips/tda8425.h"
#include "backends/nv7108/nv7108.h"

#include "core/tvcardio.h"
#include "core/tvcountry.h"
#include "core/tvstate.h"
#include "tunerhw/tvparam.h"

#include "suite/ini.h"
#include "suite/registry.h"

namespace
{

enum {
    PORT_REGISTER = 1,    // the 868 port's sound register
    PORT_872_OFFSET = 2,  // the 872 port sits two addresses above RemoteI2C
    TDA9850_MODE = 6,
    MSP_BTSC_WAIT_MS = 40,
    MSP_NICAM_WAIT_MS = 100,
    MSP_FROM_SETTINGS = 0xFFFF, // the value comes from MVNTVFM.INI [MSP] Stereo
    NICAM_STATUS = 0x00,
    NICAM_DETAIL = 0x01,
};

// One MSP3410 write: subaddress 0x00 control (no register), 0x10 demodulator, 0x12 sound processing. Values by
// sound mode 2, 3, 4, 5.
struct MSP_STEP {
    BYTE subaddress;
    WORD reg;
    // Indexed by sound mode minus 2: mode 3 takes element 1.
    WORD btsc[4];
    WORD nicam[4];
};
// MspProgram sends the rows from top to bottom, so the reset is set, then released, before any
// register is loaded. Only the rows for registers 0x0030, 0x0008 and 0x0020 differ by sound system
// or mode.
const MSP_STEP kMspSteps[] = {
    {0x00, 0x0000, {0x8000, 0x8000, 0x8000, 0x8000}, {0x8000, 0x8000, 0x8000, 0x8000}}, // reset
    {0x00, 0x0000, {0x0000, 0x0000, 0x0000, 0x0000}, {0x0000, 0x0000, 0x0000, 0x0000}},
    {0x10, 0x0030, {0x2000, 0x2000, 0x2000, 0x2000}, {0x0003, 0x0003, 0x0003, 0x0003}},
    {0x12, 0x0008, {0x0120, 0x0130, 0x0410, 0x0300}, {0x0120, 0x0030, 0x0320, 0x0420}},
    {0x10, 0x0020, {MSP_FROM_SETTINGS, 0x0002, 0x0021, 0x0021}, {0x0008, 0x0008, 0x0008, 0x0008}},
    {0x12, 0x000E, {0x2400, 0x2400, 0x2400, 0x2400}, {0x2400, 0x2400, 0x2400, 0x2400}},
    {0x12, 0x0010, {0x5A00, 0x5A00, 0x5A00, 0x5A00}, {0x5A00, 0x5A00, 0x5A00, 0x5A00}},
    {0x12, 0x0000, {0x7300, 0x7300, 0x7300, 0x7300}, {0x7300, 0x7300, 0x7300, 0x7300}},
};

// TDA9850 mode register by sound mode; the sound port's byte likewise.
int Tda9850Mode(int mode)
{
    return mode == 3 ? 0x00 : mode == 2 ? 0x40 : 0xC0;
}

int SoundPortByte(int mode)
{
    // All three bytes have bit 5 clear, so the 0xDF mask in NVwdmAudioSwitch leaves them whole.
    return mode == 3 ? 0x0C : mode == 2 ? 0x0B : 0x13;
}

bool BtscSystem(DWORD audioMode)
{
    return audioMode == 1 || audioMode == 2;
}

// Register and value go out high byte first: register 0x0008 with value 0x0120 is sent as 00 08 01
// 20, while a control step sends the two value bytes alone. After three failed attempts the step
// is given up without telling the caller.
void MspWrite(const MSP_STEP& step, WORD value)
{
    BYTE data[4];
    int count = 0;
    if (step.subaddress != 0x00) {
        data[count++] = (BYTE)(step.reg >> 8);
        data[count++] = (BYTE)(step.reg & 0xFF);
    }
    data[count++] = (BYTE)(value >> 8);
    data[count++] = (BYTE)(value & 0xFF);
    for (int attempt = 0; attempt < 3; attempt++) {
        if (NVGPIO_I2cWrite(NV_MSP_ADDRESS, 1, &step.subaddress, count, data) == 0)
            break;
    }
}

// The mode must be 2 to 5, since it indexes the four-entry columns; NVwdmSetMTS makes sure of
// that. The call blocks for the waits of all eight steps, 320 ms for BTSC and 800 ms for NICAM.
void MspProgram(bool btsc, int mode, DWORD audioMode)
{
    if (!btsc)
        NVwdmAudioSwitch(TV_SOURCE_TUNER_CABLE);
    for (const MSP_STEP& step : kMspSteps) {
        WORD value = (btsc ? step.btsc : step.nicam)[mode - 2];
        if (value == MSP_FROM_SETTINGS) {
            // Only BTSC mode 2 gets here. The default depends on the audio mode, and writing the
            // result back puts the entry in the file, where later calls find it.
            const int stereo = IniReadInt("MSP", "Stereo", audioMode == 2 ? 0x30 : 0x21, TV_INI_SETTINGS);
            IniWriteInt("MSP", "Stereo", stereo, TV_INI_SETTINGS);
            value = (WORD)stereo;
        }
        MspWrite(step, value);
        Sleep(btsc ? MSP_BTSC_WAIT_MS : MSP_NICAM_WAIT_MS);
    }
}

// The TDA9850 answers at 0xB4 or 0xB6; the card record names one, 0xB6 unless it says 0xB4.
void Tda9850Address()
{
    if (mvnWdmExt.MTSioEnd != NV_TDA9850_A)
        mvnWdmExt.MTSioEnd = NV_TDA9850_B;
}

void Tda9850Set(int mode)
{
    // The same byte goes to both possible addresses, so the chip is reached whichever one it
    // answers at.
    NVwdmWrite(NV_TDA9850_A, TDA9850_MODE, 1, (DWORD)Tda9850Mode(mode));
    NVwdmWrite(NV_TDA9850_B, TDA9850_MODE, 1, (DWORD)Tda9850Mode(mode));
}

bool SoundPortBoard()
{
    return mvnWdmExt.RemoteDecoder == NV_PORT_868 || mvnWdmExt.RemoteDecoder == NV_PORT_872;
}

// Callers check SoundPortBoard first, because every decoder other than the 868 is treated here as
// an 872.
void SoundPortWrite(int value)
{
    if (mvnWdmExt.RemoteDecoder == NV_PORT_868)
        NVwdmWrite(wdmRemoteI2C, PORT_REGISTER, 1, (DWORD)value);
    else
        NVwdmWrite(wdmRemoteI2C + PORT_872_OFFSET, NV_NO_REGISTER, 1, (DWORD)value);
}

// The sound port reports with bits cleared: bit 1 clear stereo, bit 0 clear second language.
int SoundPortStatus()
{
    const int b = mvnWdmExt.RemoteDecoder == NV_PORT_868
                      ? NVwdmRead(wdmRemoteI2C, PORT_REGISTER, 1)
                      : NVwdmRead(wdmRemoteI2C + PORT_872_OFFSET, NV_NO_REGISTER, 1);
    if (b < 0)
        return 0;
    // The result uses 0x2 for stereo and 0x4 for second language: a port byte of 0x01 gives 0x2,
    // and 0x00 gives 0x6.
    return ((b & 0x02) ? 0 : 0x2) | ((b & 0x01) ? 0 : 0x4);
}

// Two status bytes of a TDA9850: stereo in bit 5, second language in bit 6 (of either byte). A failed read
// tells nothing.
int Tda9850Status(int address)
{
    // Both bytes arrive in one value, so each mask tests the same bit in the two of them: 0x0020
    // and 0x2000 both mean stereo. The failure value -1 would match both masks, hence the check
    // before them.
    const int v = NVwdmRead(address, NV_NO_REGISTER, 2);
    if (v < 0)
        return 0;
    return ((v & 0x2020) ? 0x2 : 0) | ((v & 0x4040) ? 0x4 : 0);
}

} // namespace

bool NVwdmFmInMono()
{
    char company[TV_CARD_TEXT + 1];
    char product[TV_CARD_TEXT + 1];
    // The copies are cut to TV_CARD_TEXT characters and always terminated, which keeps the
    // searches below within bounds.
    lstrcpynA(company, mvnWdmExt.Company, sizeof(company));
    lstrcpynA(product, mvnWdmExt.Product, sizeof(product));
    return StrFindNoCase(company, "RZV") || StrFindNoCase(product, "XJP") || StrFindNoCase(product, "3418") ||
           StrFindNoCase(product, "3420");
}

// The selection is checked before the driver state, so an unknown one returns TV_ERR_RANGE even
// when nothing is loaded.
int NVwdmAudioSwitch(int selection)
{
    DWORD value;
    switch (selection) {
    case TV_SOURCE_COMPOSITE:
    case TV_SOURCE_SVIDEO:
    case TV_SOURCE_CAMERA:
        value = mvnWdmExt.AudioLine;
        break;
    case TV_SOURCE_TUNER_CABLE:
    case TV_SOURCE_TUNER_ANTENNA:
        // These boards take the tuner's mono sound through the FM input.
        value = NVwdmFmInMono() && nvwdm.soundMode == 3 ? mvnWdmExt.AudioFM : mvnWdmExt.AudioTV;
        break;
    case TV_SOURCE_FM:
        value = mvnWdmExt.AudioFM;
        break;
    case NV_SOURCE_NONE:
        value = mvnWdmExt.AudioNC;
        break;
    default:
        return TV_ERR_RANGE;
    }
    if (!NVwdmLoaded())
        return 0;
    // The no-sound input is not remembered, so that NVwdmAudioEnable can return to the input used
    // before it.
    if (selection != NV_SOURCE_NONE)
        nvwdm.audioSource = selection;
    RegWriteDword(HKEY_LOCAL_MACHINE, NVWDM_CARD_KEY, "AudioSW", value & 3);
    // The port byte combines the sound mode's byte with the input. With soundPort 0x0B the tuner
    // gives 0x0B, a line or FM input 0x1B, and no sound 0x38. soundPort itself stays unchanged for
    // the next switch.
    if (mvnWdmExt.RemoteDecoder == NV_PORT_868) {
        int port;
        if (selection == NV_SOURCE_NONE)
            port = 0x38;
        else if (selection == TV_SOURCE_TUNER_CABLE || selection == TV_SOURCE_TUNER_ANTENNA)
            port = nvwdm.soundPort & 0xDF;
        else
            port = (nvwdm.soundPort & 0xDF) | 0x18;
        NVwdmWrite(wdmRemoteI2C, PORT_REGISTER, 1, (DWORD)port);
    }
    // AgpioStart is independent of RemoteDecoder, so a board can take this write as well as the
    // one above.
    switch (mvnWdmExt.AgpioStart) {
    case TV_CARD_TDA8425:
        // This switch has two positions: any nonzero value selects the second.
        TDA8425SetInputSwitch(kNvChipPort, nvwdm.tda, value != 0);
        break;
    case TV_CARD_SOUNDPORT_868:
        // The input sits in bits 6 and 7 with the lower six bits set: value 2 is sent as 0xBF.
        NVwdmWrite(wdmRemoteI2C, NV_NO_REGISTER, 1, ((value & 3) << 6) | 0x3F);
        break;
    case TV_CARD_SOUNDPORT_872:
        NVwdmWrite(wdmRemoteI2C + PORT_872_OFFSET, NV_NO_REGISTER, 1, value & 3);
        break;
    default:
        NVwdmPortSet((int)(value & 3));
        break;
    }
    return 0;
}

int NVwdmAudioEnable(int on)
{
    if (!NVwdmLoaded())
        return 0;
    // A TDA8425 board is muted in the chip and keeps its input; other boards are silenced by
    // switching to the no-sound input.
    if (mvnWdmExt.AgpioStart == TV_CARD_TDA8425) {
        TDA8425SetMute(kNvChipPort, nvwdm.tda, on ? 0 : 1);
        return 0;
    }
    return NVwdmAudioSwitch(on ? nvwdm.audioSource : NV_SOURCE_NONE);
}

int NVwdmSetMTS(int mode)
{
    if (mode < 2 || mode > 5)
        mode = 3;
    // Stored before any switching, because NVwdmAudioSwitch reads it to choose between the FM and
    // TV inputs.
    nvwdm.soundMode = mode;
    const DWORD audioMode = RegReadDword(HKEY_LOCAL_MACHINE, "Software\\Morvane\\TVAudio", "AudioMode");
    if (NVwdmLoaded()) {
        const bool log = nvwdm.soundLogOnce != 0;
        if (log)
            TVwdmLogf("NVwdmSetMTS(%02X, %ld)", (unsigned)audioMode, (long)mode);
        // On these boards mono comes through the FM input, and the switch also records that input
        // as the current audio source.
        if (NVwdmFmInMono())
            NVwdmAudioSwitch(mode == 3 ? TV_SOURCE_FM : TV_SOURCE_TUNER_CABLE);
        if (BtscSystem(audioMode)) {
            if (mvnWdmExt.MTSioStart == NV_MSP3410) {
                if (log)
                    TVwdmLogWrite("Set MSP (BTSC)");
                MspProgram(true, mode, audioMode);
                Tda9850Set(mode);
            } else if (audioMode == 1 && mvnWdmExt.MTSioStart == NV_TDA9850) {
                if (log)
                    TVwdmLogWrite("Set TDA9850");
                Tda9850Address();
                Tda9850Set(mode);
            }
            if (SoundPortBoard()) {
                if (log)
                    TVwdmLogWrite("Set SONY 1637A");
                const int sw = SoundPortByte(mode);
                mvnWdmExt.MTSioSW = (uint32_t)sw;
                RegWriteDword(HKEY_LOCAL_MACHINE, NVWDM_CARD_KEY, "MTSioSW", (DWORD)sw);
                // Kept for NVwdmAudioSwitch, which builds later port bytes from it.
                nvwdm.soundPort = sw;
                SoundPortWrite(sw);
            }
        } else {
            if (log)
                TVwdmLogWrite("Set NICAM");
            if (mvnWdmExt.MTSioStart == NV_MSP3410)
                MspProgram(false, mode, audioMode);
            NicamDecoderSet(kNvChipPort, nvwdm.nicam, mode);
        }
        // Set to 1 in the load state, so only the first mode change made with the driver loaded is
        // logged.
        nvwdm.soundLogOnce = 0;
    }
    NVwdmMarkChanged();
    return 0;
}

int NVwdmAudioStatus()
{
    if (!NVwdmLoaded())
        return 0;
    // The chip is not asked: stereo and second language are both reported as present.
    if (mvnWdmExt.MTSioStart == NV_MSP3410)
        return 0x2 | 0x4;
    const DWORD audioMode = TVCFG_GetAudioMode();
    int status = 0;
    if (BtscSystem(audioMode)) {
        if (audioMode == 1 && mvnWdmExt.MTSioStart == NV_TDA9850) {
            Tda9850Address();
            status |= Tda9850Status(NV_TDA9850_A) | Tda9850Status(NV_TDA9850_B);
        }
        if (SoundPortBoard())
            status |= SoundPortStatus();
        return status;
    }
    // A failed read (-1) would have every bit set: it claims nothing.
    const int r0 = NVwdmRead(NICAM_ADDRESS, NICAM_STATUS, 1);
    if (r0 < 0)
        return 0;
    status = ((r0 & 0x04) ? 0x4 : 0) | ((r0 & 0x02) ? 0x2 : 0);
    // Bit 3 calls for the detail byte, where second language is bit 0 instead of bit 2. With r0
    // 0x08 and r1 0x01 the status is 0x4; if the second read fails, the first byte's result
    // stands.
    if (r0 & 0x08) {
        const int r1 = NVwdmRead(NICAM_ADDRESS, NICAM_DETAIL, 1);
        if (r1 >= 0)
            status |= ((r1 & 0x01) ? 0x4 : 0) | ((r1 & 0x02) ? 0x2 : 0);
    }
    return status;
}
