/*
 * Brings the card up as the capture driver would and carries out its chip operations, with every
 * chip access sent over the card's I2C bus. The start reads the board flags from the EEPROM first,
 * because they choose the decoder table, the tuner words and the audio set-up used afterwards. The
 * decoder keeps a current source and standard; changing either rewrites the register table for the
 * pair and then the audio clock. Both choices are also stored in the registry, where the next
 * start finds them. Only the start takes the card's lock here; the single chip operations take
 * none themselves.
 */
#include "adapter.h"
#include "card/cardtrace.h"

#include <string.h>

namespace
{

// Addresses are in the eight-bit form with the read/write bit clear: 0xC0 is the seven-bit address
// 0x60.
enum : BYTE {
    DECODER_I2C = 0x42,
    TUNER_I2C = 0xC0,
    EEPROM_I2C = 0xA8,
    PT2313_I2C = 0x88,
    TDA9874_I2C = 0xB0,
};

// The first two are byte offsets in the EEPROM. The two GPIO words differ only in bit 12 (0x1000),
// the level of pin 1.
enum {
    EEPROM_CRYSTAL = 44,
    EEPROM_BOARD = 46,
    GPIO_CTRL_PIN1_LOW = 0x00404020,
    GPIO_CTRL_PIN1_HIGH = 0x00405020,
    PCI_CLOCK_KHZ = 33000,
    I2C_DIVIDER_START = 320, // the bridge engine's selection before anyone sets a rate
};

// Audio master-clock increments of the decoder (registers 0x34-0x36) by crystal and Audio SampleFreq.
const BYTE kAudioClock[2][3][3] = {
    {{0xCD, 0xCC, 0x3A}, {0xDD, 0xFF, 0x3F}, {0xAB, 0xAA, 0x2A}}, // other crystal: 44.1, 48, 32 kHz
    {{0xF2, 0x00, 0x2D}, {0xCE, 0xFB, 0x30}, {0xDF, 0xA7, 0x20}}, // 48 kHz crystal
};

// The decoder register of each picture control (KS VideoProcAmp numbering).
const BYTE kColourReg[5] = {0x0A, 0x0B, 0x0D, 0x0C, 0x09};

// The bridge's I2C clock dividers, fastest first.
const WORD kI2cDividers[] = {60, 80, 120, 240, 320, 480, 3200, 6400};

// Tuner control words by band, for the FM1236 and the PAL module.
const WORD kTunerControl[2][3] = {{0x8EA0, 0x8E90, 0x8E30}, {0x8E01, 0x8E02, 0x8E08}};

const char kQuarLonKey[] = "Software\\Quar Lon";

// Matches one standard bit exactly, so a mask of several standards is refused. PAL_M (0x200) and
// PAL_N (0x400) are not in the list, and DecoderSetVideoStandard turns them down.
bool IsPalBits(ULONG standard)
{
    return standard == 0x10 || standard == 0x20 || standard == 0x40 || standard == 0x80 || standard == 0x100;
}

} // namespace

// The default also stands in for a value that is not a REG_DWORD of four bytes, so callers cannot
// tell a missing value from a malformed one.
DWORD QuarLonRead(const char* name, DWORD def)
{
    HKEY key;
    DWORD value = def;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kQuarLonKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return def;
    DWORD type = 0, data = 0, size = sizeof(data);
    if (RegQueryValueExA(key, name, nullptr, &type, (BYTE*)&data, &size) == ERROR_SUCCESS &&
        type == REG_DWORD && size == sizeof(data))
        value = data;
    RegCloseKey(key);
    return value;
}

bool QuarLonReadText(const char* name, char* text, DWORD size)
{
    if (!text || size == 0)
        return false;
    text[0] = 0;
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kQuarLonKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    DWORD type = 0, bytes = size - 1;
    // REG_EXPAND_SZ text is accepted too and comes back with its variables unexpanded.
    bool ok = RegQueryValueExA(key, name, nullptr, &type, (BYTE*)text, &bytes) == ERROR_SUCCESS &&
              (type == REG_SZ || type == REG_EXPAND_SZ);
    RegCloseKey(key);
    if (!ok) {
        // A value of the wrong type has already been copied into the buffer by the query, so it is
        // emptied again.
        text[0] = 0;
        return false;
    }
    text[bytes < size ? bytes : size - 1] = 0; // the stored text need not end in a zero
    return true;
}

void QuarLonWrite(const char* name, DWORD value)
{
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kQuarLonKey, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS)
        return;
    RegSetValueExA(key, name, 0, REG_DWORD, (const BYTE*)&value, sizeof(value));
    RegCloseKey(key);
}

// Sends nothing to the bus; these values only hold until Initialize. A dmsdStandard_ of 0 means
// that no standard has been chosen yet.
CardAdapter::CardAdapter(CardModel* card)
    : card_(card), crystal48k_(true), pt2313_(false), fm1236_(true), saa7114_(true), tda9874_(false),
      videoStandard_(KS_AnalogVideo_NTSC_M), videoControlMode_(0), i2cDivider_(I2C_DIVIDER_START),
      dmsdSource_(DMSD_SOURCE_COMPOSITE), dmsdStandard_(0), tunerMode_(KSPROPERTY_TUNER_MODE_TV),
      tunerStandard_(KS_AnalogVideo_NTSC_M), tunerFrequency_(0), tunerInput_(0), tunerIfHz_(45750000),
      tvAudioMode_(KS_TVAUDIO_MODE_MONO)
{
    route_[0] = 1;
    route_[1] = 3;
    static const LONG defaults[5] = {128, 64, 0, 64, 64};
    memcpy(colour_, defaults, sizeof(colour_));
}

// The bus result is dropped, so a chip that does not answer goes unnoticed by the callers.
void CardAdapter::WritePair(BYTE address, BYTE a, BYTE b)
{
    BYTE bytes[2] = {a, b};
    card_->Bus().Write(address, bytes, 2);
}

// If a failed read leaves the 0xFF start value in place, DecoderInHLock finds bit 0x40 set and
// reports no lock.
BYTE CardAdapter::DecoderRead(BYTE reg)
{
    // A one-byte write of the subaddress, then a one-byte read, as two transfers.
    BYTE value = 0xFF;
    card_->Bus().Write(DECODER_I2C, &reg, 1);
    card_->Bus().Read(DECODER_I2C, &value, 1);
    return value;
}

void CardAdapter::DecoderWrite(BYTE reg, BYTE value)
{
    WritePair(DECODER_I2C, reg, value);
}

void CardAdapter::DecoderWriteTable(const std::vector<CHIP_REG_VALUE>& table)
{
    for (const CHIP_REG_VALUE& p : table)
        DecoderWrite(p.reg, p.value);
}

// Must follow each table write, since the table brings audio clock values of its own. One transfer
// fills registers 0x34 to 0x36 by the chip's address increment: code 1 with the 48 kHz crystal
// sends 34 CE FB 30.
void CardAdapter::DecoderSetAudioSampleFrq()
{
    DWORD code = QuarLonRead("Audio SampleFreq", 0);
    if (code > 2)
        return; // the table's own values stay
    const BYTE* v = kAudioClock[crystal48k_ ? 1 : 0][code];
    BYTE bytes[4] = {0x34, v[0], v[1], v[2]};
    card_->Bus().Write(DECODER_I2C, bytes, 4);
}

// While dmsdStandard_ is still 0 the source is only remembered and stored; the table needs both
// halves of the pair.
int CardAdapter::DecoderSetVideoSource(int source)
{
    if (source < DMSD_SOURCE_TUNER || source > DMSD_SOURCE_SVIDEO)
        return CHIP_BAD_ARGUMENT;
    dmsdSource_ = source;
    if (dmsdStandard_ == DMSD_STANDARD_NTSC || dmsdStandard_ == DMSD_STANDARD_PAL) {
        DecoderWriteTable(DecoderCaptureTable(saa7114_, dmsdStandard_, source));
        DecoderSetAudioSampleFrq();
    }
    // The registry numbers sources differently from the DMSD values: tuner 1 is stored as 1,
    // S-Video 3 as 2 and composite 2 as 0. Initialize reads them back by the same numbering.
    QuarLonWrite("VideoSource", source == DMSD_SOURCE_TUNER ? 1 : source == DMSD_SOURCE_SVIDEO ? 2 : 0);
    return CHIP_OK;
}

// All accepted PAL variants share one decoder table. The adapter's videoStandard_ is not touched
// here, so a caller that wants the streams to follow has to set it.
int CardAdapter::DecoderSetVideoStandard(ULONG standard)
{
    if (standard != KS_AnalogVideo_NTSC_M && !IsPalBits(standard))
        return CHIP_BAD_ARGUMENT;
    dmsdStandard_ = standard == KS_AnalogVideo_NTSC_M ? DMSD_STANDARD_NTSC : DMSD_STANDARD_PAL;
    DecoderWriteTable(DecoderCaptureTable(saa7114_, dmsdStandard_, dmsdSource_));
    DecoderSetAudioSampleFrq();
    QuarLonWrite("VideoStandard", dmsdStandard_ == DMSD_STANDARD_NTSC ? 0 : 1);
    return CHIP_OK;
}

// The value is not range-checked: the register takes its low eight bits (hue -10 becomes 0xF6),
// while colour_ keeps it whole. Sharpness keeps four bits, so 70 is written as 8.
int CardAdapter::DecoderSetVideoColor(int control, LONG value)
{
    if (control < 0 || control > 4)
        return CHIP_BAD_ARGUMENT;
    BYTE reg = kColourReg[control];
    if (control == 4) // sharpness: the low nibble of 0x09, the high nibble keeps the luminance filter
        DecoderWrite(reg, (BYTE)((DecoderRead(reg) & 0xF0) | ((value >> 3) & 0x0F)));
    else
        DecoderWrite(reg, (BYTE)value);
    colour_[control] = value;
    return CHIP_OK;
}

// Reads the chip rather than colour_, so sharpness comes back in steps of 8: 70 set before returns
// as 64.
int CardAdapter::DecoderGetVideoColor(int control, LONG* value)
{
    if (control < 0 || control > 4)
        return CHIP_BAD_ARGUMENT;
    BYTE r = DecoderRead(kColourReg[control]);
    if (control == 4)
        *value = (r & 0x0F) << 3;
    else if (control == 2)
        *value = (signed char)r; // hue is a signed register: -128 to 127, as the range says
    else
        *value = r;
    return CHIP_OK;
}

int CardAdapter::DecoderSetAudioSource(int source)
{
    if (source != AUDIO_SOURCE_TUNER && source != AUDIO_SOURCE_LINE)
        return CHIP_BAD_ARGUMENT;
    // Read first so that only bit 4 changes and the other bits of the port register survive.
    BYTE port = DecoderRead(0x85);
    DecoderWrite(0x85, source == AUDIO_SOURCE_TUNER ? (port | 0x10) : (port & ~0x10));
    return CHIP_OK;
}

bool CardAdapter::DecoderInHLock()
{
    return (DecoderRead(0x1F) & 0x40) == 0;
}

// More than a query: when the detected line count disagrees with dmsdStandard_, the decoder is
// reloaded for the detected standard and the registry value follows. With dmsdStandard_ at 0 it
// reloads in either case.
int CardAdapter::DecoderIs525()
{
    bool is525 = (DecoderRead(0x1F) & 0x20) != 0;
    if (is525 && dmsdStandard_ != DMSD_STANDARD_NTSC)
        DecoderSetVideoStandard(KS_AnalogVideo_NTSC_M);
    else if (!is525 && dmsdStandard_ != DMSD_STANDARD_PAL)
        DecoderSetVideoStandard(KS_AnalogVideo_PAL_B);
    return is525 ? 525 : 625;
}

// Returns a DMSD value, not a KS standard bit, and unlike DecoderIs525 changes nothing. Any of
// bits 4 to 6 set in register 0x0E gives 0, whatever the lock state.
ULONG CardAdapter::DecoderGetVideoStandard()
{
    BYTE chroma = DecoderRead(0x0E);
    BYTE status = DecoderRead(0x1F);
    if (chroma & 0x70)
        return 0;
    if (status & 0x40) // no lock: the stored standard decides
        return QuarLonRead("VideoStandard", 0) ? DMSD_STANDARD_PAL : DMSD_STANDARD_NTSC;
    return (status & 0x20) ? DMSD_STANDARD_NTSC : DMSD_STANDARD_PAL;
}

int CardAdapter::TunerSetFrequency(ULONG hz)
{
    if (tunerIfHz_ == 0)
        return CHIP_BAD_ARGUMENT;
    // The oscillator runs above the channel by the intermediate frequency and is set in 62.5 kHz
    // steps, rounded down. For 55.25 MHz with a 45.75 MHz IF, 101 MHz gives 1616 (0x0650), band 0,
    // and on an FM1236 the bytes 06 50 8E A0. The sum is made in 64 bits so it cannot wrap.
    ULONG divider = (ULONG)(((ULONGLONG)hz + tunerIfHz_) / 62500);
    // The divider has 15 bits: a set top bit in the first byte would mark it as a control byte to
    // the module.
    if (divider > 0x7FFF)
        return CHIP_BAD_ARGUMENT;
    int band = divider <= 3248 ? 0 : divider > 7952 ? 2 : 1;
    WORD control = kTunerControl[fm1236_ ? 0 : 1][band];
    BYTE select = 0x60; // the driver's lone first byte; the module takes nothing from it
    card_->Bus().Write(TUNER_I2C, &select, 1);
    BYTE bytes[4] = {(BYTE)(divider >> 8), (BYTE)divider, (BYTE)(control >> 8), (BYTE)control};
    card_->Bus().Write(TUNER_I2C, bytes, 4);
    return CHIP_OK;
}

// The low three status bits minus 2 give the offset, so 2 means exactly on frequency. An unlocked
// PLL also reports 0, so look at unlocked first. On CHIP_FAILED neither output is written.
int CardAdapter::TunerGetPllOffset(LONG* offset, bool* unlocked)
{
    BYTE status = 0xFF;
    if (card_->Bus().Read(TUNER_I2C, &status, 1) != I2C_OK)
        return CHIP_FAILED;
    *unlocked = (status & 0x40) == 0;
    *offset = *unlocked ? 0 : (LONG)(status & 7) - 2;
    return CHIP_OK;
}

void CardAdapter::SetPT2313(int source)
{
    BYTE input = source == 1 ? 0x41 : 0x58; // input 1 carries the tuner's sound, input 0 the board switch
    WritePair(PT2313_I2C, input, input);
}

// The input is selected last and from dmsdSource_, so the decoder's source must be settled before
// this runs.
void CardAdapter::InitPT2313()
{
    static const BYTE kSetup[] = {0x00, 0x80, 0xA0, 0xC0, 0xE0, 0x6F, 0x7F};
    for (BYTE b : kSetup)
        WritePair(PT2313_I2C, b, b);
    SetPT2313(dmsdSource_ == DMSD_SOURCE_TUNER ? 1 : 2);
}

// Presence is judged by whether the transfer succeeds; the id byte itself is not compared. Without
// the chip, tda9874_ stays as the caller left it, which is why Initialize clears it first.
void CardAdapter::InitTDA9874()
{
    BYTE reg = 0xFE, id = 0;
    if (card_->Bus().WriteRead(TDA9874_I2C, &reg, 1, &id, 1) != I2C_OK)
        return;
    tda9874_ = true;
    WritePair(TDA9874_I2C, 0x01, 0xD0);
    WritePair(TDA9874_I2C, 0x12, 0xF9);
    WritePair(TDA9874_I2C, 0xFF, 0x06);
}

// Works from the standard passed in, whereas SetTVAudio uses videoStandard_ and a different set of
// values for register 0xFF. Neither looks at tda9874_.
void CardAdapter::SetTDA9874(ULONG standard)
{
    BYTE v = 0x06;
    if (standard == KS_AnalogVideo_NTSC_M || standard == KS_AnalogVideo_PAL_M)
        v = 0x01;
    else if (standard == KS_AnalogVideo_PAL_D)
        v = 0x07;
    else if (standard == KS_AnalogVideo_PAL_I)
        v = 0x05;
    WritePair(TDA9874_I2C, 0xFF, v);
    WritePair(TDA9874_I2C, 0x0A, 0x88);
}

void CardAdapter::SetTVAudio(ULONG mode)
{
    BYTE v = 0x02;
    if (videoStandard_ == KS_AnalogVideo_NTSC_M || videoStandard_ == KS_AnalogVideo_PAL_M)
        v = 0x01;
    else if (videoStandard_ == KS_AnalogVideo_PAL_B || videoStandard_ == KS_AnalogVideo_PAL_G ||
             videoStandard_ == KS_AnalogVideo_PAL_H)
        v = 0x00;
    else if (videoStandard_ == KS_AnalogVideo_PAL_I)
        v = 0x05;
    WritePair(TDA9874_I2C, 0xFF, v);
    // Language A wins when both bits are set. With neither, register 0x14 is not written and keeps
    // its last selection.
    if (mode & KS_TVAUDIO_MODE_LANG_A)
        WritePair(TDA9874_I2C, 0x14, 0x10);
    else if (mode & KS_TVAUDIO_MODE_LANG_B)
        WritePair(TDA9874_I2C, 0x14, 0x20);
    WritePair(TDA9874_I2C, 0x0A, 0x88);
}

void CardAdapter::Initialize()
{
    CardLock hold(*card_);
    // Board configuration from the EEPROM, one combined transfer per byte. A byte that cannot be read counts
    // as 0xFF, which leaves every flag at its usual value.
    BYTE reg = EEPROM_CRYSTAL, crystal = 0xFF, board = 0xFF;
    card_->Bus().WriteRead(EEPROM_I2C, &reg, 1, &crystal, 1);
    reg = EEPROM_BOARD;
    card_->Bus().WriteRead(EEPROM_I2C, &reg, 1, &board, 1);
    crystal48k_ = crystal != 0x42;
    QuarLonWrite("Crystal7114_48k", crystal48k_ ? 1 : 0);
    // Board 0x21 means a PT2313 with the FM1236, 0x20 the same with the PAL module, and 0x70 a
    // decoder other than the SAA7114 with the PAL module.
    pt2313_ = board == 0x20 || board == 0x21;
    fm1236_ = board == 0xFF || (board & 1) != 0;
    saa7114_ = board != 0x70 && board != 0x71;

    // The video decoder: the NTSC composite capture table at a 100 kHz bus clock, the audio clock, defaults.
    i2cDivider_ = 480;
    dmsdSource_ = DMSD_SOURCE_COMPOSITE;
    // Cleared so that DecoderIs525 below is sure to load the table of the standard it detects.
    dmsdStandard_ = 0;
    DecoderWriteTable(DecoderCaptureTable(saa7114_, DMSD_STANDARD_NTSC, DMSD_SOURCE_COMPOSITE));
    DecoderSetAudioSampleFrq();
    static const LONG defaults[5] = {128, 64, 0, 64, 64};
    memcpy(colour_, defaults, sizeof(colour_));
    // A locked signal decides the standard; without one the stored choice is used.
    if (DecoderInHLock())
        dmsdStandard_ = DecoderIs525() == 525 ? DMSD_STANDARD_NTSC : DMSD_STANDARD_PAL;
    else
        dmsdStandard_ = QuarLonRead("VideoStandard", 0) ? DMSD_STANDARD_PAL : DMSD_STANDARD_NTSC;
    DWORD source = QuarLonRead("VideoSource", 0);
    // Comes after the standard is known, or no table would be written. A stored number other than
    // 1 or 2 means composite and is written back as 0.
    DecoderSetVideoSource(source == 1   ? DMSD_SOURCE_TUNER
                          : source == 2 ? DMSD_SOURCE_SVIDEO
                                        : DMSD_SOURCE_COMPOSITE);
    // The decoder only tells 525 from 625 lines, so any PAL signal starts out as PAL_B.
    videoStandard_ = dmsdStandard_ == DMSD_STANDARD_NTSC ? KS_AnalogVideo_NTSC_M : KS_AnalogVideo_PAL_B;

    // Crossbar: output 0 from the input of the stored source, output 1 from the tuner's sound.
    route_[0] = source == 1 ? 0 : source == 2 ? 2 : 1;
    route_[1] = 3;
    // Tuner and TV audio.
    tunerMode_ = KSPROPERTY_TUNER_MODE_TV;
    // Follows the tuner module, not the detected picture: an FM1236 board with a 625-line signal
    // has NTSC_M here and PAL_B in videoStandard_.
    tunerStandard_ = fm1236_ ? KS_AnalogVideo_NTSC_M : KS_AnalogVideo_PAL_D;
    tunerFrequency_ = 0;
    tunerInput_ = 0;
    tunerIfHz_ = fm1236_ ? 45750000 : 38900000;
    tvAudioMode_ = KS_TVAUDIO_MODE_MONO;
    if (pt2313_)
        InitPT2313();
    tda9874_ = false;
    InitTDA9874();
    // After the filters are registered: GPIO pin 1 low, then high.
    card_->Gpio().SetCtrl(GPIO_CTRL_PIN1_LOW);
    card_->Gpio().SetCtrl(GPIO_CTRL_PIN1_HIGH);
    CardTrace("adapter up: crystal48k %d, PT2313 %d, FM1236 %d, SAA7114 %d, TDA9874 %d, standard %lx",
              crystal48k_, pt2313_, fm1236_, saa7114_, tda9874_, (unsigned long)videoStandard_);
}
