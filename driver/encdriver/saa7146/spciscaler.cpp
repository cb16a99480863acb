/*
 * Turns source and output rectangles plus a picture format into register values for the bridge's
 * two scaling paths, the HPS and the BRS. On the HPS path SetScaler clears its register images,
 * lets Horizontal and Vertical fill them, and sends them through Apply to a register list, the
 * hardware or both. The BRS path only merges into a list and hands back the output size its
 * decimation steps really give. Each image carries a mask of the bits it owns, so scaling, keying
 * and colour changes can share a register. The mirror flag sits outside the object and lowers the
 * line limit, so changing it means computing the scale again.
 */
#include "saa7146/spciscaler.h"

namespace {

// A prescale or accumulation filter: the coefficient word and the sum of its weights.
struct tCoefficient {
    // The horizontal code uses only the low byte and writes it twice; the vertical code uses all
    // 16 bits.
    USHORT word;
    USHORT weight;
};

// Horizontal prescale filters by prescale factor (row p - 1).
const tCoefficient kPrescaleH[64] = {
    {0x00, 2}, {0x02, 4}, {0x00, 4}, {0x06, 8}, // 1-4
    {0x02, 8}, {0x08, 8}, {0x00, 8}, {0x1E, 16}, // 5-8
    {0x0E, 8}, {0x26, 8}, {0x06, 8}, {0x42, 8}, // 9-12
    {0x02, 8}, {0x80, 8}, {0x00, 8}, {0xFE, 16}, // 13-16
    {0xFE, 8}, {0x7E, 8}, {0x7E, 8}, {0x3E, 8}, // 17-20
    {0x3E, 8}, {0x1E, 8}, {0x1E, 8}, {0x0E, 8}, // 21-24
    {0x0E, 8}, {0x06, 8}, {0x06, 8}, {0x02, 8}, // 25-28
    {0x02, 8}, {0x00, 8}, {0x00, 8}, {0xFE, 16}, // 29-32
    {0xFE, 8}, {0xFE, 8}, {0xFE, 8}, {0xFE, 8}, // 33-36
    {0xFE, 8}, {0xFE, 8}, {0xFE, 8}, {0xFE, 8}, // 37-40
    {0xFE, 8}, {0xFE, 8}, {0xFE, 8}, {0xFE, 8}, // 41-44
    {0xFE, 8}, {0xFE, 8}, {0xFE, 8}, {0xFE, 8}, // 45-48
    {0xFE, 8}, {0x7E, 8}, {0x7E, 8}, {0x3E, 8}, // 49-52
    {0x3E, 8}, {0x1E, 8}, {0x1E, 8}, {0x0E, 8}, // 53-56
    {0x0E, 8}, {0x06, 8}, {0x06, 8}, {0x02, 8}, // 57-60
    {0x02, 8}, {0x00, 8}, {0x00, 8}, {0xFE, 16}, // 61-64
};

// Vertical accumulation filters by accumulation length (row a).
const tCoefficient kAccumulateV[64] = {
    {0x0100, 2}, {0x0102, 4}, {0x0300, 4}, {0x0106, 8}, // 1-4
    {0x0502, 8}, {0x0708, 8}, {0x0F00, 8}, {0x011E, 16}, // 5-8
    {0x110E, 16}, {0x1926, 16}, {0x3906, 16}, {0x3D42, 16}, // 9-12
    {0x7D02, 16}, {0x7F80, 16}, {0xFF00, 16}, {0x01FE, 32}, // 13-16
    {0x01FE, 32}, {0x817E, 32}, {0x817E, 32}, {0xC13E, 32}, // 17-20
    {0xC13E, 32}, {0xE11E, 32}, {0xE11E, 32}, {0xF10E, 32}, // 21-24
    {0xF10E, 32}, {0xF906, 32}, {0xF906, 32}, {0xFD02, 32}, // 25-28
    {0xFD02, 32}, {0xFF00, 32}, {0xFF00, 32}, {0x01FE, 64}, // 29-32
    {0x01FE, 64}, {0x01FE, 64}, {0x01FE, 64}, {0x01FE, 64}, // 33-36
    {0x01FE, 64}, {0x01FE, 64}, {0x01FE, 64}, {0x01FE, 64}, // 37-40
    {0x01FE, 64}, {0x01FE, 64}, {0x01FE, 64}, {0x01FE, 64}, // 41-44
    {0x01FE, 64}, {0x01FE, 64}, {0x01FE, 64}, {0x01FE, 64}, // 45-48
    {0x01FE, 64}, {0x817E, 64}, {0x817E, 64}, {0xC13E, 64}, // 49-52
    {0xC13E, 64}, {0xE11E, 64}, {0xE11E, 64}, {0xF10E, 64}, // 53-56
    {0xF10E, 64}, {0xF906, 64}, {0xF906, 64}, {0xFD02, 64}, // 57-60
    {0xFD02, 64}, {0xFF00, 64}, {0xFF00, 64}, {0x01FE, 128}, // 61-64
};

// HPS_V_GAIN bits 31-24, the horizontal fine scale's filter, by how far the fine scale shrinks.
ULONG FineScaleFilter(ULONG scale)
{
    if (scale == 1024)
        return 0x00;
    if (scale < 0x600)
        return 0x01;
    if (scale < 0x680)
        return 0x11;
    if (scale < 0x700)
        return 0x22;
    return 0x33;
}

// The DC gain index of a weight sum: the first attenuation not below it; false past the list's end.
bool GainIndex(const USHORT* table, ULONG weight, ULONG* index)
{
    // A zero ends the table. The lower index wins where a value occurs twice: in the horizontal
    // table weight 8 gives index 3, not 6.
    for (ULONG i = 0; table[i]; ++i) {
        if (table[i] >= weight) {
            *index = i;
            return true;
        }
    }
    return false;
}

// SetScaler relies on this check before it casts sizes to ULONG and divides by them.
bool Empty(const VRECT* rect)
{
    return !rect || rect->width <= 0 || rect->height <= 0;
}

// Formats the bridge writes as 4:2:2 planes, which its clip unit marks in CLIP_FORMAT_CTRL bit 16.
bool PlanarFormat(VideoFormat format)
{
    // Formats 6-9 have the same output codes as 2-5, and 23 the same as 13, so this bit is what
    // tells them apart.
    return (format >= 6 && format <= 9) || format == 23;
}

} // namespace

// Changes the first entry for the register and never adds one; false means there is no list or the
// register is not in it. Bits outside value.mask survive: 0xAA00 with mask 0xFF00, merged with
// 0x0055 under 0x00FF, becomes 0xAA55 with mask 0xFFFF. The widened mask matters because
// CSpciRps::BuildRegisterCmd writes only the masked bits.
bool MergeRegList(tRegList* list, int reg, const tScalerReg& value)
{
    if (!list || !list->entries)
        return false;
    for (ULONG i = 0; i < list->count; ++i) {
        tRegEntry& entry = list->entries[i];
        if (entry.reg == (ULONG)reg) {
            entry.value = (entry.value & ~value.mask) | (value.value & value.mask);
            entry.mask |= value.mask;
            return true;
        }
    }
    return false;
}

// Indexed by format, so its size is also the bound SetScaler checks. Formats 11 and 24 share code
// 0x00 and differ in what SetScaler puts into BASE_PAGE1.
const UCHAR CSpciScaler::m_dwVideoOut[25] = {
    0x82, 0x81, 0x80, 0x83, 0x84, 0x87, 0x80, 0x83, 0x84, 0x87, 0x01, 0x00, 0x03,
    0x07, 0x06, 0x08, 0x09, 0x0A, 0x0B, 0x0D, 0x0E, 0x04, 0x0F, 0x07, 0x00,
};
const USHORT CSpciScaler::m_wTabAttenuationH[9] = {1, 2, 4, 8, 2, 4, 8, 16, 0};
const USHORT CSpciScaler::m_wTabAttenuationV[9] = {2, 4, 8, 16, 32, 64, 128, 256, 0};

CSpciScaler::CSpciScaler(const CSpciIo& io)
    : CVirtScaler(io), m_LastFormat(0), m_bInterlaced(0), m_FieldMode(0), m_HpsCtrl(), m_HpsVScale(), m_HpsVGain(),
      m_HpsHPrescale(), m_HpsHScale(), m_ClipFormat(), m_NumLineByte1(), m_LastAcquisition(), m_LastOutput(),
      m_WeightH(0), m_WeightV(0), m_bHaveLast(false)
{
    // Without a use count the object still gets built, but the shared defaults are left alone.
    // Later users must not reset them either, as that would undo the colours and mirroring of a
    // scaler already at work.
    USHORT* users = GetHpsUseCnt();
    if (!users)
        return;
    // The first user of the HPS puts its colour controls and mirroring to their defaults.
    if ((*users)++ == 0) {
        *GetHpsMirror() = 0;
        SetReg(BCS_CTRL, kBcsDefault, 1);
    }
}

CSpciScaler::~CSpciScaler()
{
    USHORT* users = GetHpsUseCnt();
    if (users && *users)
        --*users;
}

// The merge result is dropped on purpose of the callers' contract here: a list may hold just some
// of the registers, and the others are passed over.
void CSpciScaler::Apply(int reg, const tScalerReg& value, int write, tRegList* list)
{
    MergeRegList(list, reg, value);
    if (write)
        SetRegMask(reg, value.value, value.mask, 0);
}

// Splits the reduction into a whole-number prescale and a fine scale where 1024 means 1:1. For 720
// to 360 pixels the prescale is 2, the fine scale 720 * 1024 / 720 + 2 = 1026, the filter weight 4
// and the gain index 2.
bool CSpciScaler::Horizontal(ULONG in, ULONG out, bool mirror)
{
    ULONG prescale = in > out ? in / out : 1;
    // The HPS takes at most 768 pixels a line after the prescaler, 384 when it mirrors them.
    ULONG limit = mirror ? 384 : 768;
    // The mask claims the mirror bit even when mirroring is off, so that a bit set earlier is
    // cleared.
    m_HpsCtrl.mask |= 0x20000000;
    if (mirror)
        m_HpsCtrl.value |= 0x20000000;
    // The line limit can force a prescale that the output size does not ask for: 720 to 720
    // mirrored goes to prescale 2 (360 pixels), and the fine scale of 514 then enlarges the line
    // again.
    while (in / prescale >= limit)
        ++prescale;
    // The factor less one has six bits (18-23), so 64 is the largest that fits.
    if (prescale > 64)
        prescale = 64;
    const tCoefficient& filter = kPrescaleH[prescale - 1];
    ULONG low = filter.word & 0xFF;
    m_HpsHPrescale.value |= (prescale - 1) << 18 | low << 8 | low;
    m_HpsHPrescale.mask |= 0x00FC0000 | 0xFFFF;
    m_WeightH = filter.weight;

    // Unscaled lines need their own case, since the formula would give 1025 and miss both the 1:1
    // flag in bit 31 and filter 0x00.
    ULONG scale = in == out && prescale == 1 ? 1024 : (in * 1024) / (out * prescale) + prescale;
    // The fine scale has 12 bits. Only a capped prescale gets past them: 4000 to 10 pixels stops
    // at prescale 64 and needs 6464.
    if (scale > 4095)
        return false;
    m_HpsHScale.value |= (scale == 1024 ? 0x80000000 : 0) | scale << 12;
    m_HpsHScale.mask |= 0xFFFFF000;

    m_HpsHPrescale.mask |= 0x38000000 | 0x00020000;
    // Without prescaling bit 17 is set and the gain stays 0; otherwise the gain evens out the
    // filter's weight sum.
    if (prescale == 1) {
        m_HpsHPrescale.value |= 0x00020000;
    } else {
        ULONG gain;
        if (!GainIndex(m_wTabAttenuationH, m_WeightH, &gain))
            return false;
        m_HpsHPrescale.value |= gain << 27;
    }
    m_HpsVGain.value |= FineScaleFilter(scale) << 24;
    m_HpsVGain.mask |= 0xFF000000;
    return true;
}

// Picks interpolation for mild reductions and accumulation for strong ones. SetScaler must have
// set m_bInterlaced and m_FieldMode first. Enlarging is refused, as is an output of no lines.
bool CSpciScaler::Vertical(ULONG in, ULONG out)
{
    // An interlaced output is filled by two fields, so each supplies half of its lines.
    if (m_bInterlaced)
        out /= 2;
    if (in < out || !out)
        return false;
    ULONG y, even, odd;
    // Progressive pictures interpolate while the output is above two thirds of the input,
    // interlaced ones down to just above half.
    if (out * 3 > in * 2 || (m_bInterlaced && out * 2 > in)) {
        // Interpolation: each output line from the two input lines around it.
        m_HpsVGain.value |= 0xFF;
        // For 240 to 200 progressive lines y is 245760 / 201 - 1024 = 198, and both start phases
        // are 198 / 16 = 12.
        y = in > out ? (in * 1024) / (out + 1) - 1024 : 0;
        if (m_bInterlaced) {
            // The two fields start at different phases. With y = 198 they are 12 and 15, and field
            // mode 2 gives the even field the smaller one, mode 3 the odd field.
            ULONG first = y / 16, second = y / 16 + y / 64;
            even = m_FieldMode == 2 ? first : second;
            odd = m_FieldMode == 2 ? second : first;
        } else {
            even = odd = y ? y / 16 : 64;
        }
    } else {
        // Accumulation: a run of input lines summed into one, weighted by the accumulation filter.
        m_HpsVScale.value |= 0x80000000;
        // Scaling by 10240, then adding 9 and dividing by 10, rounds up to a whole step. For 288
        // to 72 lines: 215 * 10240 / 288 = 7644, so y = 765, the phases are 48, and length = 765 /
        // 259 = 2 selects weight 4 and gain index 1.
        y = ((in - out - 1) * 10240 / in + 9) / 10;
        even = odd = (y + 15) / 16;
        ULONG length = y < 512 ? 0 : y / (1024 - y);
        // The length field has six bits (15-20), and the filter table has 64 rows to match.
        if (length > 63)
            length = 63;
        m_HpsVScale.value |= length << 15;
        const tCoefficient& filter = kAccumulateV[length];
        m_WeightV = filter.weight;
        ULONG gain;
        if (!GainIndex(m_wTabAttenuationV, m_WeightV, &gain))
            return false;
        m_HpsVGain.value |= filter.word | gain << 16;
    }
    if (y > 1023)
        return false;
    m_HpsVScale.value |= y << 21 | odd << 8 | even << 1;
    // Bit 31 and the length field are claimed in both modes, so going back to interpolation clears
    // what accumulation left there.
    m_HpsVScale.mask |= 0x7FE07FFE | 0x801F8000;
    m_HpsVGain.mask |= 0x7FFFF;
    return true;
}

// The flag has to be stored first, because the overload called here reads it back for the line
// limit.
int CSpciScaler::SetScaler(const VRECT* acquisition, VRECT* output, VideoType fieldMode, VideoFormat format,
                           int write, int mirror, tRegList* list)
{
    if (ULONG* shared = GetHpsMirror())
        *shared = mirror ? 1 : 0;
    return SetScaler(acquisition, output, fieldMode, format, write, list);
}

int CSpciScaler::SetScaler(const VRECT* acquisition, VRECT* output, VideoType fieldMode, VideoFormat format,
                           int write, tRegList* list)
{
    if (Empty(acquisition) || Empty(output) || format >= sizeof(m_dwVideoOut))
        return SC_GEOMETRY;
    // Horizontal and Vertical OR their fields in, so bits of the previous call would mix with the
    // new ones if these were not cleared.
    m_HpsCtrl = m_HpsVScale = m_HpsVGain = m_HpsHPrescale = m_HpsHScale = m_ClipFormat = m_NumLineByte1 =
        tScalerReg();
    m_ClipFormat.value = (ULONG)m_dwVideoOut[format] << 24 | (PlanarFormat(format) ? 0x10000 : 0);
    m_ClipFormat.mask = 0xFF000000 | 0x10000;
    if (write)
        SetRegMask(BASE_PAGE1, format == 24 ? 1 : 0, 3, 1);

    m_FieldMode = fieldMode;
    m_bInterlaced = fieldMode == 2 || fieldMode == 3;
    ULONG* mirror = GetHpsMirror();
    if (!Horizontal((ULONG)acquisition->width, (ULONG)output->width, mirror && *mirror) ||
        !Vertical((ULONG)acquisition->height, (ULONG)output->height))
        return SC_GEOMETRY;

    m_NumLineByte1.value = (ULONG)acquisition->height << 16 | (ULONG)acquisition->width;
    m_NumLineByte1.mask = 0x0FFF0FFF;
    m_HpsCtrl.value |= ((ULONG)acquisition->top & 0xFFF) << 12;
    m_HpsCtrl.mask |= 0x00FFF000;
    m_HpsHScale.value |= (ULONG)acquisition->left & 0xFFF;
    m_HpsHScale.mask |= 0xFFF;

    Apply(NUM_LINE_BYTE1, m_NumLineByte1, write, list);
    Apply(HPS_CTRL, m_HpsCtrl, write, list);
    Apply(HPS_V_SCALE, m_HpsVScale, write, list);
    Apply(HPS_V_GAIN, m_HpsVGain, write, list);
    Apply(HPS_H_PRESCALE, m_HpsHPrescale, write, list);
    Apply(HPS_H_SCALE, m_HpsHScale, write, list);
    Apply(CLIP_FORMAT_CTRL, m_ClipFormat, write, list);
    // Kept only after success, so SetVanity has a geometry that is known to compute.
    m_LastAcquisition = *acquisition;
    m_LastOutput = *output;
    m_LastFormat = format;
    m_bHaveLast = true;
    return SC_OK;
}

// key[0] lands in the lowest byte: 10 20 30 40 (hex) becomes 0x40302010. A list without the
// register ends the call before the hardware is touched.
int CSpciScaler::SetChromaKey(const UCHAR key[4], int write, tRegList* list)
{
    tScalerReg range = {(ULONG)key[3] << 24 | (ULONG)key[2] << 16 | (ULONG)key[1] << 8 | key[0], 0xFFFFFFFF};
    if (list && !MergeRegList(list, CHROMA_KEY_RANGE, range))
        return SC_NO_REGISTER;
    if (write)
        SetReg(CHROMA_KEY_RANGE, range.value, 0);
    return SC_OK;
}

int CSpciScaler::DoChromaKeying(ULONG type, int write, tRegList* list)
{
    ULONG keying;
    if (type == 0 || type == 1)
        keying = 2;
    else if (type == 2)
        keying = 0;
    else
        return SC_BAD_KEYING;
    // Only bits 8-9 are claimed; SetScaler owns bit 16 and bits 24-31 of the same register, so
    // neither call disturbs the other.
    tScalerReg clip = {keying << 8, 0x300};
    MergeRegList(list, CLIP_FORMAT_CTRL, clip);
    if (write)
        SetRegMask(CLIP_FORMAT_CTRL, clip.value, clip.mask, 0);
    return SC_OK;
}

// Values are cut to the field's width, not clamped: contrast 200 is stored as 72.
int CSpciScaler::SetColor(ULONG type, ULONG value, int write, tRegList* list)
{
    tScalerReg bcs;
    switch (type) {
    case 0: // brightness
        bcs = {(value & 0xFF) << 24, 0xFF000000};
        break;
    case 1: // contrast
        bcs = {(value & 0x7F) << 16, 0x007F0000};
        break;
    case 2: // saturation
        bcs = {value & 0x7F, 0x7F};
        break;
    default:
        return SC_BAD_COLOR;
    }
    MergeRegList(list, BCS_CTRL, bcs);
    if (write)
        SetRegMask(BCS_CTRL, bcs.value, bcs.mask, 0);
    return SC_OK;
}

// Reads the hardware, so a colour merged only into a list does not show until that list has been
// written. The minimum and maximum pointers may be null.
int CSpciScaler::GetColor(ULONG type, ULONG* value, ULONG* minimum, ULONG* maximum)
{
    if (!value || type > 2)
        return SC_BAD_GET_COLOR;
    ULONG bcs = GetReg(BCS_CTRL);
    static const ULONG kShift[3] = {24, 16, 0};
    static const ULONG kMaximum[3] = {255, 127, 127};
    *value = (bcs >> kShift[type]) & 0xFF;
    if (minimum)
        *minimum = 0;
    if (maximum)
        *maximum = kMaximum[type];
    return SC_OK;
}

// The flag is stored even when no geometry has been set yet; the call then fails, but the next
// SetScaler picks the flag up.
int CSpciScaler::SetVanity(int mirror, int write, tRegList* list)
{
    if (ULONG* shared = GetHpsMirror())
        *shared = mirror ? 1 : 0;
    if (!m_bHaveLast)
        return SC_VANITY_FAILED;
    VRECT output = m_LastOutput;
    return SetScaler(&m_LastAcquisition, &output, m_FieldMode, m_LastFormat, write, list) ? SC_VANITY_FAILED
                                                                                          : SC_OK;
}

int CSpciScaler::GetCapability(ULONG kind, ULONG value)
{
    if (kind == SC_CAP_FORMAT)
        return value <= 24;
    if (kind == SC_CAP_MIRROR)
        return value <= 2;
    return 0;
}

CSpciBRSScaler::CSpciBRSScaler(const CSpciIo& io)
    : CVirtScaler(io), m_LastFormat(0), m_BrsCtrl(), m_NumLineByte3(), m_bField(0), m_LastAcquisition(),
      m_OutLeft(0), m_OutTop(0), m_Width(0), m_Height(0)
{
}

// The code goes into the low two bits of BRS_CTRL; -1 marks a format this path cannot deliver.
int CSpciBRSScaler::FormatCode(VideoFormat format)
{
    switch (format) {
    case 11:
        return 0;
    case 13:
        return 1;
    case 19:
        return 2;
    case 20:
        return 3;
    default:
        return -1;
    }
}

// The mirror argument is ignored, and GetCapability accordingly reports no mirroring.
int CSpciBRSScaler::SetScaler(const VRECT* acquisition, VRECT* output, VideoType fieldMode, VideoFormat format,
                              int write, int, tRegList* list)
{
    return SetScaler(acquisition, output, fieldMode, format, write, list);
}

// The write argument is ignored: the settings reach the bridge only through the list, which must
// hold both BRS registers.
int CSpciBRSScaler::SetScaler(const VRECT* acquisition, VRECT* output, VideoType fieldMode, VideoFormat format,
                              int, tRegList* list)
{
    int code = FormatCode(format);
    if (code < 0 || Empty(acquisition) || Empty(output))
        return SC_GEOMETRY;
    m_BrsCtrl = {(ULONG)code, 0x1FF9FF80 | 0x60070 | 3};
    m_bField = fieldMode == 2 || fieldMode == 3;

    ULONG inWidth = (ULONG)acquisition->width, outWidth = (ULONG)output->width;
    LONG width = output->width;
    if (outWidth < inWidth) {
        // The field holds the step less one, for steps of 2, 4 or 8. 720 to 200 pixels takes field
        // 3 and yields 180; 720 to 50 stops at 7 and yields 90, so the result may be smaller or
        // larger than asked.
        ULONG decimation = inWidth <= 2 * outWidth ? 1 : inWidth <= 4 * outWidth ? 3 : 7;
        m_BrsCtrl.value |= decimation << 4;
        width = (LONG)(inWidth / (decimation + 1));
    }
    ULONG inHeight = (ULONG)acquisition->height;
    ULONG outHeight = m_bField ? (ULONG)output->height / 2 : (ULONG)output->height;
    LONG height = output->height;
    if (outHeight < inHeight) {
        // Lines have only steps 2 and 4: 576 to 200 progressive lines takes field 3 and yields
        // 144.
        ULONG decimation = inHeight <= 2 * outHeight ? 1 : 3;
        m_BrsCtrl.value |= decimation << 17;
        height = (LONG)(inHeight / (decimation + 1));
    }
    // Unlike NUM_LINE_BYTE1, the low half holds twice the width: 720 by 240 gives 0x00F005A0.
    m_NumLineByte3 = {inHeight << 16 | inWidth * 2, 0x0FFF0FFF};
    m_BrsCtrl.value |= ((ULONG)acquisition->top & 0x3FF) << 19 | ((ULONG)acquisition->left & 0x1FF) << 8;

    if (!MergeRegList(list, BRS_CTRL, m_BrsCtrl) || !MergeRegList(list, NUM_LINE_BYTE3, m_NumLineByte3))
        return SC_GEOMETRY;
    m_LastFormat = format;
    m_LastAcquisition = *acquisition;
    m_OutLeft = output->left;
    m_OutTop = output->top;
    // The caller must go on with the size written back here, not the one it asked for.
    m_Width = output->width = width;
    m_Height = output->height = height;
    return SC_OK;
}

int CSpciBRSScaler::GetCapability(ULONG kind, ULONG value)
{
    return kind == SC_CAP_FORMAT && FormatCode(value) >= 0;
}
