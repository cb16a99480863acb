// The Bt848/878 window back-end's sound: the sound-input field and mute line on GPIO, the sound modes (on
// GPIO fields, on the sound inputs of the makers that switch them there, or on the SkyDart boards' sound
// decoder at I2C 0x84) and the received-sound status.
#include "backends/bt4nt/bt4nt.h"

#include "core/tvcardio.h"
#include "core/tvstate.h"
#include "tunerhw/tvparam.h"

namespace
{

enum {
    MODE_STEREO = 2,
    MODE_MONO = 3,
    MODE_SAP = 4,
    STATUS_STEREO = 0x2,
    STATUS_SAP = 0x4,
    SOUND_OFF_4E = 0xAA, // the DM-BT878P+4E's sound inputs while muted
    LAST_SOUND_NONE = 0xFF,
    DECODER_ADDRESS = 0x84,
    DECODER_MODE = 0,
    DECODER_SETUP_A = 2,
    DECODER_SETUP_B = 3,
    DECODER_STATUS_MASK = 0x60,
    DECODER_STEREO = 0x40,
    DECODER_DUAL = 0x20,
};

// --- SkyDart boards: everything by the TV format ---

enum SKYDART_GROUP { SD_NTSC_A, SD_NTSC_B, SD_DECODER, SD_DECODER_GPIO, SD_OTHER };

struct SKYDART_FORMATS {
    SKYDART_GROUP group;
    int formats[5]; // 0 ends
};
const SKYDART_FORMATS kSkyDartFormats[] = {
    {SD_NTSC_A, {1, 36, 37, 41, 0}},
    {SD_NTSC_B, {2, 0}},
    {SD_DECODER, {17, 32, 40, 45, 46}},
    {SD_DECODER_GPIO, {18, 33, 42, 43, 44}},
};

SKYDART_GROUP SkyDartGroup()
{
    const int format = BtTvFormat();
    for (const SKYDART_FORMATS& row : kSkyDartFormats) {
        for (int f : row.formats) {
            if (f == 0)
                break;
            if (f == format)
                return row.group;
        }
    }
    return SD_OTHER;
}

// One sound mode of a group: up to two GPIO fields and the decoder's mode register (-1: not written).
struct SKYDART_MODE {
    SKYDART_GROUP group;
    int mode;
    int first, last, value; // first -1: no field
    int line, lineValue;    // line -1: no line
    int decoderMode;
};
const SKYDART_MODE kSkyDartModes[] = {
    {SD_NTSC_A, MODE_STEREO, 16, 17, 2, 21, 0, -1},
    {SD_NTSC_A, MODE_MONO, 16, 17, 2, 21, 1, -1},
    {SD_NTSC_A, MODE_SAP, 16, 17, 1, 21, 1, -1},
    {SD_NTSC_B, MODE_STEREO, 18, 20, 0, -1, 0, -1},
    {SD_NTSC_B, MODE_MONO, 18, 20, 4, -1, 0, -1},
    {SD_NTSC_B, MODE_SAP, 18, 20, 7, -1, 0, -1},
    {SD_DECODER, MODE_STEREO, -1, 0, 0, -1, 0, 0x2A},
    {SD_DECODER, MODE_MONO, -1, 0, 0, -1, 0, 0x10},
    {SD_DECODER_GPIO, MODE_STEREO, 16, 17, 3, -1, 0, 0x2A},
    {SD_DECODER_GPIO, MODE_MONO, 16, 17, 3, -1, 0, 0x10},
    {SD_DECODER_GPIO, MODE_SAP, 16, 17, 3, -1, 0, 0x1E},
    {SD_DECODER_GPIO, 8, 16, 17, 0, -1, 0, 0x10},
    {SD_DECODER_GPIO, 9, 16, 17, 1, -1, 0, 0x10},
    {SD_DECODER_GPIO, 10, 16, 17, 3, -1, 0, 0x10},
};

void SkyDartMode(int mode)
{
    const SKYDART_GROUP group = SkyDartGroup();
    if (group == SD_DECODER || group == SD_DECODER_GPIO) {
        BtI2cWrite(DECODER_ADDRESS, DECODER_SETUP_A, 9);
        BtI2cWrite(DECODER_ADDRESS, DECODER_SETUP_B, 0x10);
    }
    for (const SKYDART_MODE& row : kSkyDartModes) {
        if (row.group != group || row.mode != mode)
            continue;
        if (row.first >= 0)
            BtGpioFieldWrite(row.first, row.last, (DWORD)row.value);
        if (row.line >= 0)
            BtGpioLineWrite(row.line, (DWORD)row.lineValue);
        if (row.decoderMode >= 0)
            BtI2cWrite(DECODER_ADDRESS, DECODER_MODE, row.decoderMode);
    }
}

// Two status lines, each reading 0 while its sound is received: the first SAP, the second stereo.
int StatusLines(int first)
{
    BtWrite24(BT_GPIO_INT_EN, 0);
    const DWORD lines = BtGpioFieldRead(first, first + 1);
    return ((lines & 1) ? 0 : STATUS_SAP) | ((lines & 2) ? 0 : STATUS_STEREO);
}

// These boards always report stereo on top of what they read.
int SkyDartStatus()
{
    int status = 0;
    switch (SkyDartGroup()) {
    case SD_NTSC_A:
        status = StatusLines(18);
        break;
    case SD_NTSC_B:
        status = StatusLines(16);
        break;
    case SD_DECODER: {
        const int byte = BtI2cRead(DECODER_ADDRESS);
        const int bits = byte < 0 ? 0 : byte & DECODER_STATUS_MASK;
        status = bits == DECODER_STEREO ? STATUS_STEREO
                 : bits == DECODER_DUAL ? STATUS_STEREO | STATUS_SAP
                                        : 0;
        break;
    }
    default:
        break;
    }
    return status | STATUS_STEREO;
}

// --- The sound-input field ---

void SoundField(DWORD value, int times)
{
    for (int i = 0; i < times; i++)
        BtGpioFieldWrite((int)mvnWdmExt.AgpioStart, (int)mvnWdmExt.AgpioEnd, value);
    btState.lastSound = (int)value;
}

void MuteLine(DWORD value, int times)
{
    for (int i = 0; i < times; i++)
        BtGpioLineWrite((int)mvnWdmExt.AmutePin, value);
}

// The tuner's sound on the makers that switch the sound mode there: the mode's value on the sound-mode
// field, then the sound input the model needs for it.
void TunerSoundWithMode(int value)
{
    const int mode = btState.soundMode;
    DWORD modeValue;
    if (mode == MODE_STEREO) {
        TVwdmLogWrite("SetAudio STEREO");
        modeValue = mvnWdmExt.MTSioST;
    } else if (mode == MODE_SAP) {
        TVwdmLogWrite("SetAudio SAP");
        modeValue = mvnWdmExt.MTSioSAP;
    } else {
        TVwdmLogWrite("SetAudio MONO");
        modeValue = mvnWdmExt.MTSioMONO;
    }
    for (int i = 0; i < 2; i++)
        BtGpioFieldWrite((int)mvnWdmExt.MTSioStart, (int)mvnWdmExt.MTSioEnd, modeValue);

    if (BtProductIs("DM-BT878P+4X") || BtProductIs("DM-BT878P+") || BtProductIs("DM-BT878PD+")) {
        if (mode == MODE_STEREO || mode == MODE_SAP) {
            if (btState.lastSound != (int)mvnWdmExt.AudioMTS) {
                TVwdmLogWrite("SetAudio MTS");
                SoundField(mvnWdmExt.AudioMTS, 2);
            }
        } else if (btState.lastSound != (int)mvnWdmExt.AudioTV) {
            TVwdmLogWrite("SetAudio MonoTV");
            SoundField(mvnWdmExt.AudioTV, 2);
        }
    } else if (BtProductIs("DM-BT878P+4E")) {
        // Its sound inputs stay as they are; the value comes back when the sound is switched on.
        btState.savedSound = value;
        mvnWdmExt.AudioSW = (uint32_t)value;
    } else {
        SoundField((DWORD)value, 2);
    }
}

} // namespace

void BtAudioSwitch(int value)
{
    if (!BtModeOnSoundInputs()) {
        mvnWdmExt.AudioSW = (uint32_t)value;
        SoundField((DWORD)value, 2);
    } else if (mvnWdmExt.AgpioStart || mvnWdmExt.AgpioEnd) {
        BtWrite24(BT_GPIO_OUT_EN, mvnWdmExt.GPOE);
        if (value == (int)mvnWdmExt.AudioTV) {
            TunerSoundWithMode(value);
        } else {
            TVwdmLogWrite("SetAudio LineIn or FM");
            btState.lastSound = LAST_SOUND_NONE;
            SoundField((DWORD)value, 2);
        }
    }
    BtEcho("AudioSW", mvnWdmExt.AudioSW);
}

int BtAudioEnable(int on)
{
    mvnWdmExt.AmuteStatus = (uint32_t)on;
    BtEcho("AmuteStatus", (DWORD)on);
    const DWORD mute = on ? mvnWdmExt.AmuteOff : mvnWdmExt.AmuteOn;
    if (!BtModeOnSoundInputs()) {
        MuteLine(mute, 2);
    } else if (BtProductIs("DM-BT878P+") || BtProductIs("DM-BT878PD+")) {
        MuteLine(mute, 1);
    } else if (BtProductIs("DM-BT878P+4E")) {
        // Nothing saved yet: the input last chosen.
        const DWORD saved = btState.savedSound >= 0 ? (DWORD)btState.savedSound : mvnWdmExt.AudioSW;
        SoundField(on ? saved : (DWORD)SOUND_OFF_4E, 1);
    } else {
        MuteLine(mute, 1);
    }
    return TV_OK;
}

int BtSetMTS(int mode)
{
    if (BtSkyDartBoard()) {
        SkyDartMode(mode);
    } else if (!BtModeOnSoundInputs()) {
        if (mvnWdmExt.MTSioStart == 0 && mvnWdmExt.MTSioEnd == 0)
            return TV_OK;
        mvnWdmExt.MTSioSW = mode == MODE_MONO  ? mvnWdmExt.MTSioMONO
                            : mode == MODE_SAP ? mvnWdmExt.MTSioSAP
                                               : mvnWdmExt.MTSioST;
        BtGpioFieldWrite((int)mvnWdmExt.MTSioStart, (int)mvnWdmExt.MTSioEnd, mvnWdmExt.MTSioSW);
        BtEcho("MTSioSW", mvnWdmExt.MTSioSW);
    } else {
        btState.soundMode = mode;
        BtAudioSwitch((int)mvnWdmExt.AudioTV);
    }
    return TV_OK;
}

int BtAudioStatus()
{
    if (BtSkyDartBoard())
        return SkyDartStatus();
    int status = 0;
    if (mvnWdmExt.MTSspST == 0 || BtGpioLineRead((int)mvnWdmExt.MTSspST) == mvnWdmExt.MTSsvST)
        status |= STATUS_STEREO;
    if (mvnWdmExt.MTSspSAP == 0 || BtGpioLineRead((int)mvnWdmExt.MTSspSAP) == mvnWdmExt.MTSsvSAP)
        status |= STATUS_SAP;
    return status;
}
