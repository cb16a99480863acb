/*
 * Models the chips and pins of a card: register chips described by table rows, an audio processor
 * driven by single command bytes, and four GPIO pins. A RegisterChip takes everything that sets
 * its kind apart from a REGCHIP_ROW: pointer stepping, write protection, power-on values and an
 * optional compute function. That function asks the CardModel for live values such as video lock,
 * received sound or remote codes at the moment a register is read. The audio processor stores
 * settings from which Gain works out a level.
 */
#include "card/cardchips.h"
#include "card/cardmodel.h"

#include <math.h>
#include <string.h>

namespace
{

enum {
    DECODER_STATUS = 0x1F, // status byte 2
    DECODER_HLCK = 0x40,   // no horizontal lock
    DECODER_FIDT = 0x20,   // 60 Hz fields
    SOUND_STATUS = 0x00,   // TDA9874 device status
    SOUND_STEREO = 0x02,
    SOUND_DUAL = 0x04,
    SOUND_ID = 0xFE, // TDA9874 chip identification
};

// Status depends on the signal at the time of reading: no lock gives 0x40, a locked 525-line
// signal 0x20 and a locked signal with another line count 0x00. The 60 Hz bit is never set without
// lock.
bool DecoderCompute(CardModel& card, RegisterChip& chip, BYTE reg, bool consume, BYTE* value)
{
    if (reg != DECODER_STATUS)
        return false;
    CARD_VIDEO_SIGNAL v = card.VideoSignal();
    *value = (v.locked ? 0 : DECODER_HLCK) | (v.locked && v.lines == 525 ? DECODER_FIDT : 0);
    return true;
}

bool SoundCompute(CardModel& card, RegisterChip& chip, BYTE reg, bool consume, BYTE* value)
{
    if (reg != SOUND_STATUS)
        return false;
    TUNER_RECEPTION r = card.Tuner().Reception();
    *value = 0;
    if (r.locked) {
        CARD_SOUND s = card.Scenario().stations[r.station].source.sound;
        *value = s == CARD_SOUND_STEREO ? SOUND_STEREO : s == CARD_SOUND_DUAL ? SOUND_DUAL : 0;
    }
    return true;
}

// The receiver hands out its code at whatever subaddress is read: the library's receiver kinds read it at
// their own register numbers, or with no subaddress at all.
bool RemoteCompute(CardModel& card, RegisterChip& chip, BYTE reg, bool consume, BYTE* value)
{
    *value = card.RemoteCode(consume);
    return true;
}

// Read-only applies to writes over the bus. The RegisterChip constructor fills in the power-on
// values directly, so a register can appear in both lists.
const BYTE kDecoderReadOnly[] = {0x00, 0x1E, 0x1F};
const CHIP_REG_VALUE kDecoderPowerOn[] = {{0x00, 0x10}, {0x1F, DECODER_HLCK}};
const BYTE kSoundReadOnly[] = {SOUND_STATUS, SOUND_ID};
const CHIP_REG_VALUE kSoundPowerOn[] = {{SOUND_ID, 0x11}};

} // namespace

// Indexed by chip kind, so the rows must stay in the order of that enumeration. Each table pointer
// goes with its own count, and a null compute function means that registers read back as stored.
const REGCHIP_ROW kRegChipRows[REGCHIP_KIND_COUNT] = {
    {"SAA7114 video decoder", 0x42, true, false, kDecoderReadOnly, ARRAYSIZE(kDecoderReadOnly),
     kDecoderPowerOn, ARRAYSIZE(kDecoderPowerOn), DecoderCompute},
    {"Bt860 video encoder", 0x8A, true, false, nullptr, 0, nullptr, 0, nullptr},
    {"TDA9874 sound decoder", 0xB0, true, false, kSoundReadOnly, ARRAYSIZE(kSoundReadOnly), kSoundPowerOn,
     ARRAYSIZE(kSoundPowerOn), SoundCompute},
    {"board EEPROM", 0xA8, true, true, nullptr, 0, nullptr, 0, nullptr},
    {"remote-control receiver", 0x30, false, false, nullptr, 0, nullptr, 0, RemoteCompute},
};

// Differs from the SAA7114 row only in the name; it shares the address, the tables and the status
// calculation.
const REGCHIP_ROW kSaa7118Row = {"SAA7118 video decoder", 0x42, true, false, kDecoderReadOnly,
                                 ARRAYSIZE(kDecoderReadOnly), kDecoderPowerOn, ARRAYSIZE(kDecoderPowerOn),
                                 DecoderCompute};
const REGCHIP_ROW kSaa7121Row = {"SAA7121 video encoder", 0x8C, true, false, nullptr, 0, nullptr, 0, nullptr};

// Registers without a power-on value start at zero. The card pointer is dereferenced whenever the
// row has a compute function, so it may be null only for rows without one.
RegisterChip::RegisterChip(const REGCHIP_ROW& row, BYTE address, CardModel* card)
    : row_(row), address_(address & 0xFE), card_(card), pointer_(0), expectSubaddress_(false)
{
    memset(regs_, 0, sizeof(regs_));
    memset(writes_, 0, sizeof(writes_));
    for (int i = 0; i < row.powerOnCount; i++)
        regs_[row.powerOn[i].reg] = row.powerOn[i].value;
}

// Write protection covers the whole chip; otherwise the row's short list decides.
bool RegisterChip::ReadOnly(BYTE reg) const
{
    if (row_.writeProtected)
        return true;
    for (int i = 0; i < row_.readOnlyCount; i++) {
        if (row_.readOnly[i] == reg)
            return true;
    }
    return false;
}

bool RegisterChip::Start(bool read)
{
    // A write transfer begins with the subaddress; a read goes on from where the pointer stands, so a
    // write of the subaddress followed by a (repeated-start) read reads that register.
    expectSubaddress_ = !read;
    return true;
}

bool RegisterChip::WriteByte(BYTE value)
{
    if (expectSubaddress_) {
        pointer_ = value;
        expectSubaddress_ = false;
        return true;
    }
    // Attempts are counted even if the register is read-only and keeps its value. The byte is
    // acknowledged in both cases, so the sender can't tell the difference.
    writes_[pointer_]++;
    if (!ReadOnly(pointer_))
        regs_[pointer_] = value;
    // Without auto-increment the pointer stays, and further data bytes of the same transfer go to
    // the same register.
    if (row_.autoIncrement)
        pointer_++;
    return true;
}

BYTE RegisterChip::ReadByte()
{
    BYTE value = regs_[pointer_];
    // The stored value stands unless the compute function replaces it. Passing true marks a real
    // read, which uses up a waiting remote code; Peek passes false and leaves both queue and
    // pointer alone.
    if (row_.compute)
        row_.compute(*card_, *this, pointer_, true, &value);
    if (row_.autoIncrement)
        pointer_++;
    return value;
}

BYTE RegisterChip::Peek(BYTE reg)
{
    BYTE value = regs_[reg];
    if (row_.compute)
        row_.compute(*card_, *this, reg, false, &value);
    return value;
}

// Columns are mask, expected value, setting and data mask. Together the rows cover every byte
// value, so each byte changes exactly one setting: 0x65 & 0xF0 = 0x60 sets bass to 5, and 0x8A &
// 0xE0 = 0x80 sets the left front speaker to 0x0A.
const AP_COMMAND_ROW kApCommands[AP_SETTING_COUNT] = {
    // Bass and treble first: their codes lie inside the range of the switch command's top bits.
    {0xF0, 0x60, AP_BASS, 0x0F},       {0xF0, 0x70, AP_TREBLE, 0x0F},     {0xE0, 0x40, AP_SWITCH, 0x1F},
    {0xC0, 0x00, AP_VOLUME, 0x3F},     {0xE0, 0x80, AP_SPEAKER_LF, 0x1F}, {0xE0, 0xA0, AP_SPEAKER_RF, 0x1F},
    {0xE0, 0xC0, AP_SPEAKER_LR, 0x1F}, {0xE0, 0xE0, AP_SPEAKER_RR, 0x1F},
};

AudioProcessorChip::AudioProcessorChip(BYTE address) : address_(address & 0xFE)
{
    // Power-up: full volume, input 0 at 0 dB gain, flat tone, speakers open.
    memset(settings_, 0, sizeof(settings_));
    // Bits 3 and 4 select the gain, and 0x18 sets both, which picks the 0 dB entry in Gain. Volume
    // and speaker settings are attenuations, so the zeros from memset mean full level.
    settings_[AP_SWITCH] = 0x18;
    settings_[AP_BASS] = 0x0F;
    settings_[AP_TREBLE] = 0x0F;
}

// There is no subaddress: every byte is a complete command. The list of raw commands keeps the
// last 256, while settings_ holds the current state whatever has dropped out of the list.
bool AudioProcessorChip::WriteByte(BYTE value)
{
    if (commands_.size() >= 256)
        commands_.erase(commands_.begin());
    commands_.push_back(value);
    for (const AP_COMMAND_ROW& row : kApCommands) {
        if ((value & row.mask) == row.value) {
            settings_[row.setting] = value & row.dataMask;
            break;
        }
    }
    return true;
}

// Returns a linear amplitude factor for the left front speaker on channel 0 and the right front
// one on any other. Volume and speaker each take away 1.25 dB per step: volume 16 with 0 dB switch
// gain and an open speaker gives -20 dB, a factor of 0.1.
double AudioProcessorChip::Gain(int channel) const
{
    static const double kSwitchGainDb[4] = {11.25, 7.5, 3.75, 0.0}; // by the switch command's gain bits
    BYTE speaker = settings_[channel == 0 ? AP_SPEAKER_LF : AP_SPEAKER_RF];
    // The top step is a real mute. Without this case it would come out as 31 * 1.25 = 38.75 dB of
    // attenuation, quiet but not silent.
    if (speaker == 0x1F)
        return 0.0;
    double db = kSwitchGainDb[(settings_[AP_SWITCH] >> 3) & 3] - 1.25 * settings_[AP_VOLUME] - 1.25 * speaker;
    return pow(10.0, db / 20.0);
}

// Each pin has 8 control bits: 0x50 drives it high, 0x40 drives it low, and any other mode reads
// the outside level from inputs_. With ctrl_ 0x00400050 and mask 0x05, pin 0 is high and pin 2
// low, giving 0x01. Pins outside the mask read as 0.
BYTE CardGpio::Read(BYTE mask)
{
    BYTE value = 0;
    for (int pin = 0; pin < 4; pin++) {
        if (!(mask & (1 << pin)))
            continue;
        BYTE mode = (BYTE)(ctrl_ >> (8 * pin));
        bool level = mode == 0x50 ? true : mode == 0x40 ? false : (inputs_ & (1 << pin)) != 0;
        if (level)
            value |= 1 << pin;
    }
    return value;
}

// Writing a pin also makes it a driven output, whatever its mode was before. Pins outside the mask
// keep theirs: Write(0x02, 0x02) puts 0x50 into bits 8 to 15 and changes nothing else.
void CardGpio::Write(BYTE mask, BYTE levels)
{
    for (int pin = 0; pin < 4; pin++) {
        if (!(mask & (1 << pin)))
            continue;
        DWORD mode = (levels & (1 << pin)) ? 0x50 : 0x40;
        ctrl_ = (ctrl_ & ~(0xFFu << (8 * pin))) | (mode << (8 * pin));
    }
}
