// The encoder card's video side: source routing through the video decoder, the registry and the crossbar,
// the line standard, the decoder's refresh after tuning, the picture controls and the decoder's port bits.
#include "backends/be5840/be5840.h"

#include "core/tvcardio.h"
#include "tunerhw/tvparam.h"
#include "core/tvstate.h"

#include "graphhelp/graphhelp.h"
#include "suite/ini.h"
#include "suite/registry.h"

#include <string.h>

namespace
{

// Decoder registers.
enum {
    DEC_INPUT = 0x02,     // analog input mode
    DEC_GAIN_CTRL = 0x03, // gain control; 0x24 fixes the gain to registers 4 and 5
    DEC_GAIN_1 = 0x04,
    DEC_GAIN_2 = 0x05,
    DEC_LUMA = 0x09,        // luminance control; bit 7 is the comb filter's bypass for S-Video
    DEC_CHROMA = 0x0E,      // chrominance control; bits 4-6 the colour standard
    DEC_CHROMA_GAIN = 0x0F, // bit 7 the automatic chroma gain's SECAM mode
    DEC_PORT_MODE = 0x84,
    DEC_PORT_DATA = 0x85, // bits 3 and 4 drive the board's sound lines
    DEC_PORT_DIR = 0x86,
};

// Crossbar input pins of the driver's crossbar filter.
enum { XBAR_TUNER = 0, XBAR_COMPOSITE = 1, XBAR_SVIDEO = 2 };
// Inputs the driver takes from the registry value VideoSource when its video stream starts.
enum { DRV_SOURCE_COMPOSITE = 0, DRV_SOURCE_TUNER = 1, DRV_SOURCE_SVIDEO = 2 };

// The standard texts of the [QL5840] keys, compared exactly; any other text is NTSC.
struct STANDARD_NAME {
    const char* text;
    int format;
};
const STANDARD_NAME kStandardNames[] = {
    {"PAL_M", 36}, {"PAL_N", 37}, {"PAL", 32}, {"SECAM", 16}, {"NTSC_443", 5},
};
const int kStandardOther = 1;

// 525-line formats: NTSC and its variants, and PAL-M.
const int k525Lines[] = {1, 2, 3, 4, 5, 36};
// Formats whose chroma set-up the driver's own decoder tables hold.
const int kDriverTables[] = {1, 2, 3, 4, 32, 33, 35, 40, 42, 43, 44, 45, 46, 47, 48, 49};

// Colour-standard bits of chrominance control for the formats the library sets itself.
struct CHROMA_ROW {
    int formats[4]; // ended by 0
    int bits;
};
const CHROMA_ROW kChromaRows[] = {
    {{5, 37, 39, 0}, 0x20},  // NTSC 4.43 and PAL-N
    {{36, 38, 0}, 0x30},     // PAL-M
    {{41, 0}, 0x10},         // PAL-Nc
    {{16, 17, 18, 0}, 0x50}, // SECAM
};
const int kChromaOther = 0x00;

// The brand boards' output video encoder: subcarrier and mode registers by standard, written in order.
struct ENCODER_WRITE {
    BYTE reg, value;
};
struct ENCODER_ROW {
    int formats[4]; // ended by 0
    ENCODER_WRITE writes[4];
    int count;
};
const ENCODER_ROW kEncoderRows[] = {
    {{5, 0}, {{0x29, 0x2A}, {0x28, 0x09}, {0x27, 0x8A}, {0x26, 0xCB}}, 4},
    {{37, 0}, {{0x29, 0x21}, {0x28, 0xF6}, {0x27, 0x94}, {0x26, 0x46}}, 4},
    {{36, 0}, {{0x28, 0xE8}, {0x16, 0x18}}, 2},
    {{16, 17, 18, 0}, {{0x16, 0x64}}, 1},
};

const int kSecamFormats[] = {16, 17, 18};

// The picture controls: the decoder register, and how a 0..255 value is stored there and read back.
enum PICTURE_SCALE {
    SCALE_DIRECT, // the value itself
    SCALE_HALF,   // value / 2; read back doubled, 128 when the register's top bit is set
    SCALE_OFFSET, // value + 128 (a signed register centred on 0)
};
struct PICTURE_ROW {
    int control;
    int reg;
    PICTURE_SCALE scale;
    int QLWDM_STATE::*shadow;
};
const PICTURE_ROW kPictureRows[] = {
    {TVP_BRIGHTNESS, 0x0A, SCALE_DIRECT, &QLWDM_STATE::brightness},
    {TVP_CONTRAST, 0x0B, SCALE_HALF, &QLWDM_STATE::contrast},
    {TVP_SATURATION, 0x0C, SCALE_HALF, &QLWDM_STATE::saturation},
    {TVP_HUE, 0x0D, SCALE_OFFSET, &QLWDM_STATE::hue},
};

// The decoder's port bits 3 and 4 by GPIO value (0..3), and back.
const int kPortBits[4] = {0x00, 0x10, 0x08, 0x18};
const int kPortValue[4] = {0, 2, 1, 3};

template <size_t N> bool In(const int (&list)[N], int value)
{
    for (int v : list) {
        if (v == value)
            return true;
    }
    return false;
}

bool InZeroEnded(const int* list, int value)
{
    for (; *list; list++) {
        if (*list == value)
            return true;
    }
    return false;
}

const PICTURE_ROW* PictureRow(int control)
{
    for (const PICTURE_ROW& row : kPictureRows) {
        if (row.control == control)
            return &row;
    }
    return nullptr;
}

int PictureToRegister(const PICTURE_ROW& row, int value)
{
    switch (row.scale) {
    case SCALE_HALF:
        return (value & 0xFF) >> 1;
    case SCALE_OFFSET:
        return (value + 128) & 0xFF;
    default:
        return value & 0xFF;
    }
}

int PictureFromRegister(const PICTURE_ROW& row, int r)
{
    switch (row.scale) {
    case SCALE_HALF:
        return r < 0x80 ? r << 1 : 128;
    case SCALE_OFFSET:
        return (r + 128) & 0xFF;
    default:
        return r;
    }
}

void WritePicture(const PICTURE_ROW& row)
{
    QLwdmDecoderWrite(row.reg, PictureToRegister(row, qlwdm.*row.shadow));
}

void WriteDriverValue(const char* name, DWORD value)
{
    for (const char* key : kQlwdmDriverKeys)
        RegWriteDword(HKEY_LOCAL_MACHINE, key, name, value);
}

// The standard of a source: the tuner's is the country's format; the others' come from [QL5840].
int StandardOfSource(int source)
{
    if (source == TV_SOURCE_TUNER_CABLE || source == TV_SOURCE_TUNER_ANTENNA)
        return tvFormat;
    const char* key = source == TV_SOURCE_SVIDEO      ? "StdSVideo"
                      : source == TV_SOURCE_CAMERA    ? "StdCamera"
                      : source == TV_SOURCE_COMPOSITE ? "StdComposite"
                                                      : nullptr;
    char text[32] = "NTSC";
    if (key)
        GetPrivateProfileStringA("QL5840", key, "NTSC", text, sizeof(text), TV_INI_SETTINGS);
    for (const STANDARD_NAME& name : kStandardNames) {
        if (strcmp(text, name.text) == 0)
            return name.format;
    }
    return kStandardOther;
}

void EncoderForStandard(int format)
{
    for (const ENCODER_ROW& row : kEncoderRows) {
        if (!InZeroEnded(row.formats, format))
            continue;
        for (int i = 0; i < row.count; i++)
            QLwdmI2cWrite(QLWDM_VIDEO_ENCODER, row.writes[i].reg, 1, row.writes[i].value);
        return;
    }
}

// Output pin 0 of the driver's crossbar feeds the video decoder. A card without the crossbar filter keeps
// its routing.
void CrossbarRoute(long input)
{
    IBaseFilter* filter = AMwdmGetDevice(AM_KSCATEGORY_CROSSBAR, QLWDM_CROSSBAR_NAME);
    if (!filter)
        return;
    IAMCrossbar* crossbar = nullptr;
    if (SUCCEEDED(filter->QueryInterface(IID_IAMCrossbar, reinterpret_cast<void**>(&crossbar))) && crossbar) {
        const HRESULT hr = crossbar->Route(0, input);
        if (FAILED(hr))
            TVwdmLogf("QLwdmSetSource : crossbar route %ld failed (%08lX)", input, (unsigned long)hr);
        crossbar->Release();
    }
    filter->Release();
}

} // namespace

int QLwdmSetSource(int source)
{
    TVwdmLogf("QLwdmSetSource(%d)", source);
    // The TV program sets PlayParamSet when a file starts playing through the card: that source command
    // only hands the playback's standard to the output encoder.
    if (IniReadInt("QL5840", "PlayParamSet", 0, TV_INI_SETTINGS) != 0) {
        IniWriteInt("QL5840", "PlayParamSet", 0, TV_INI_SETTINGS);
        if (QLwdmBrandBoard())
            EncoderForStandard(StandardOfSource(source));
        return TV_OK;
    }
    switch (source) {
    case TV_SOURCE_COMPOSITE:
    case TV_SOURCE_SVIDEO:
    case TV_SOURCE_FM:
    case TV_SOURCE_TUNER_CABLE:
    case TV_SOURCE_TUNER_ANTENNA:
        QLwdmAudioSwitch(source);
        break;
    default: // the camera input is not wired on this card
        return TV_ERR_RANGE;
    }
    // FM radio changes the sound only; the picture stays on the video source it had.
    if (source != TV_SOURCE_FM)
        qlwdm.videoSource = source;

    DWORD input;
    DWORD driverSource;
    long crossbarInput;
    if (source == TV_SOURCE_COMPOSITE) {
        input = mvnWdmExt.VideoComposite;
        driverSource = DRV_SOURCE_COMPOSITE;
        crossbarInput = XBAR_COMPOSITE;
    } else if (source == TV_SOURCE_SVIDEO) {
        input = mvnWdmExt.VideoSVideo;
        driverSource = DRV_SOURCE_SVIDEO;
        crossbarInput = XBAR_SVIDEO;
    } else {
        input = mvnWdmExt.VideoTuner;
        driverSource = DRV_SOURCE_TUNER;
        crossbarInput = XBAR_TUNER;
    }
    WriteDriverValue("VideoSource", driverSource);
    QLwdmDecoderWrite(DEC_INPUT, (int)(input & 0xFF));
    CrossbarRoute(crossbarInput);
    QLwdmSetStandard(StandardOfSource(source));
    QLwdmDecoderRefresh();
    return TV_OK;
}

int QLwdmSetStandard(int format)
{
    TVwdmLogf("QLwdmSetStandard(%d)", format);
    qlwdm.standard = format;
    qlwdm.is625 = In(k525Lines, format) ? 0 : 1;
    WriteDriverValue("VideoStandard", (DWORD)qlwdm.is625);
    if (!In(kDriverTables, format)) {
        int bits = kChromaOther;
        for (const CHROMA_ROW& row : kChromaRows) {
            if (InZeroEnded(row.formats, format)) {
                bits = row.bits;
                break;
            }
        }
        // The remote poll keeps off the bus while the decoder changes its colour standard.
        wdmChChanging = 2;
        QLwdmI2cModify(wdmDecoderI2C, DEC_CHROMA, 0x8F, bits);
    }
    if (QLwdmBrandBoard())
        EncoderForStandard(format);
    return TV_OK;
}

int QLwdmDecoderRefresh()
{
    QLwdmDecoderWrite(DEC_LUMA, qlwdm.videoSource == TV_SOURCE_SVIDEO ? 0x81 : 0x01);
    if (IniReadInt("QL5840", "GainControlFix", 0, TV_INI_SETTINGS) != 0) {
        const int gain = IniReadInt("QL5840", "GainControlValue", 85, TV_INI_SETTINGS) & 0xFF;
        IniWriteInt("QL5840", "GainControlValue", gain, TV_INI_SETTINGS);
        QLwdmDecoderWrite(DEC_GAIN_CTRL, 0x24);
        QLwdmDecoderWrite(DEC_GAIN_1, gain);
        QLwdmDecoderWrite(DEC_GAIN_2, gain);
    }
    for (const PICTURE_ROW& row : kPictureRows)
        WritePicture(row);
    QLwdmI2cModify(wdmDecoderI2C, DEC_CHROMA_GAIN, 0x7F, In(kSecamFormats, qlwdm.standard) ? 0x80 : 0x00);
    return TV_OK;
}

int QLwdmPictureSet(int control, int value)
{
    const PICTURE_ROW* row = PictureRow(control);
    if (!row)
        return TV_ERR_UNSUPPORTED;
    TVwdmLogf("QLwdmPictureSet(%d, %d)", control, value);
    qlwdm.*row->shadow = value & 0xFF;
    WritePicture(*row);
    return TV_OK;
}

int QLwdmPictureGet(int control)
{
    const PICTURE_ROW* row = PictureRow(control);
    if (!row)
        return TV_ERR_UNSUPPORTED;
    const int r = QLwdmDecoderRead(row->reg);
    // A register that could not be read has no value to scale.
    return r < 0 ? r : PictureFromRegister(*row, r);
}

int QLwdmPortSet(int value)
{
    QLwdmDecoderWrite(DEC_PORT_MODE, 0x00);
    QLwdmDecoderWrite(DEC_PORT_DIR, 0xF0);
    const int r = QLwdmDecoderRead(DEC_PORT_DATA);
    if (r < 0)
        return TV_OK; // the port's other bits are unknown: it is left as it is
    const int port = (r & 0xE7) | kPortBits[value & 3];
    // The port register is written twice in a row, as the boards have always been driven.
    QLwdmDecoderWrite(DEC_PORT_DATA, port);
    QLwdmDecoderWrite(DEC_PORT_DATA, port);
    return TV_OK;
}

int QLwdmPortGet()
{
    const int r = QLwdmDecoderRead(DEC_PORT_DATA);
    return r < 0 ? r : kPortValue[(r >> 3) & 3];
}
