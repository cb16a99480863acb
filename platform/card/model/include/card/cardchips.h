// Register models of the chips on the card's I2C bus. A chip's behaviour on the bus (subaddress pointer,
// read-only and computed registers, write protection) comes from its row in a const table; the tuner and the
// audio processor, whose bus protocols have no subaddress, have classes of their own, again with their
// quirks in table rows.
#pragma once

#include "card/cardbus.h"
#include "card/scenario.h"

#include <windows.h>

#include <vector>

class CardModel;
class RegisterChip;

struct CHIP_REG_VALUE {
    BYTE reg;
    BYTE value;
};

// A register whose value the chip makes itself (status, chip id, key code). consume is false when a test only
// looks at it, true for a read on the bus (a remote receiver hands its code out once).
typedef bool (*CHIP_COMPUTE)(CardModel& card, RegisterChip& chip, BYTE reg, bool consume, BYTE* value);

struct REGCHIP_ROW {
    const char* name;
    BYTE address;         // 8-bit write address
    bool autoIncrement;   // the subaddress steps after every data byte
    bool writeProtected;  // data bytes are acknowledged and dropped (EEPROM with its WP pin tied)
    const BYTE* readOnly; // registers whose writes are dropped
    int readOnlyCount;
    const CHIP_REG_VALUE* powerOn; // values after power-up; the rest are 0
    int powerOnCount;
    CHIP_COMPUTE compute; // null: every register reads back what was written
};

// The rows of the card's subaddressed chips.
enum REGCHIP_KIND {
    REGCHIP_DECODER = 0, // SAA7114 (or SAA7118) video decoder at 0x42
    REGCHIP_ENCODER,     // Bt860 video encoder at 0x8A (or SAA7121 at 0x8C)
    REGCHIP_SOUND,       // TDA9874 stereo sound decoder at 0xB0
    REGCHIP_EEPROM,      // board EEPROM at 0xA8
    REGCHIP_REMOTE,      // remote-control receiver (address from the scenario)
    REGCHIP_KIND_COUNT
};
extern const REGCHIP_ROW kRegChipRows[REGCHIP_KIND_COUNT];
// The rows of the other fitted variants: the SAA7118 decoder (at 0x42 in the decoder's place) and the
// SAA7121 encoder (at 0x8C in the encoder's place).
extern const REGCHIP_ROW kSaa7118Row;
extern const REGCHIP_ROW kSaa7121Row;

class RegisterChip : public I2cChip
{
  public:
    RegisterChip(const REGCHIP_ROW& row, BYTE address, CardModel* card);
    const char* Name() const override { return row_.name; }
    BYTE Address() const override { return address_; }
    bool Start(bool read) override;
    bool WriteByte(BYTE value) override;
    BYTE ReadByte() override;

    // What the register holds (as last written or set), and what a master would read (computed registers
    // included, without side effects).
    BYTE Reg(BYTE reg) const { return regs_[reg]; }
    BYTE Peek(BYTE reg);
    // Sets a register from outside the bus (board wiring, tests).
    void SetReg(BYTE reg, BYTE value) { regs_[reg] = value; }
    // Data bytes written to the register over the bus (dropped writes to read-only registers included).
    DWORD Writes(BYTE reg) const { return writes_[reg]; }
    BYTE Subaddress() const { return pointer_; }

  private:
    bool ReadOnly(BYTE reg) const;

    const REGCHIP_ROW& row_;
    BYTE address_;
    CardModel* card_;
    BYTE regs_[256];
    DWORD writes_[256];
    BYTE pointer_;
    bool expectSubaddress_; // the next written byte is the subaddress
};

// Tuner module rows: a Philips-type PLL tuner; what differs is the picture IF and the band bytes it knows.
struct TUNER_BAND_CODE {
    BYTE mask, value; // band byte & mask == value selects the band
    int band;         // 0 low, 1 mid, 2 high
};

struct TUNER_ROW {
    const char* name;
    DWORD ifHz;                   // picture intermediate frequency
    const TUNER_BAND_CODE* codes; // first match wins
    int codeCount;
    DWORD bandLowHz[3], bandHighHz[3]; // RF range each band receives
    DWORD afcCentreHz;                 // |offset| below this reads AFC 2 (centred)
    DWORD afcNearHz;                   // below this reads 1 or 3, beyond 0 or 4
    DWORD lockWindowHz;                // a carrier within this locks the loop and gives a picture
};
extern const TUNER_ROW kTunerRows[2]; // by CARD_TUNER_TYPE

enum {
    TUNER_STATUS_POR = 0x80,  // power-on reset, cleared by the first status read
    TUNER_STATUS_LOCK = 0x40, // loop locked onto a carrier
    TUNER_STATUS_AFC = 0x07   // AFC reading: 2 centred, 0/1 tuned above the carrier, 3/4 below
};

// What the tuner receives at its programmed frequency.
struct TUNER_RECEPTION {
    int station;   // index into the scenario's stations, -1 for none
    LONG offsetHz; // carrier minus tuned frequency
    bool locked;
    BYTE afc; // 0..4
};

class TunerChip : public I2cChip
{
  public:
    TunerChip(const TUNER_ROW& row, BYTE address, CardModel* card);
    // A tuner on another board of the scenario's world: it receives these stations.
    TunerChip(const TUNER_ROW& row, BYTE address, const std::vector<CARD_STATION>* stations);
    const char* Name() const override { return row_.name; }
    BYTE Address() const override { return address_; }
    bool Start(bool read) override;
    bool WriteByte(BYTE value) override;
    BYTE ReadByte() override;
    void Stop() override;

    WORD Divider() const { return divider_; }
    BYTE ControlByte() const { return control_; }
    BYTE BandByte() const { return band_; }
    // The band the band byte selects (0-2), -1 for a byte this module does not know.
    int Band() const;
    // Step of the divider by the control byte's ratio-select bits, in Hz (62,500 for 0x8E).
    DWORD StepHz() const;
    // RF frequency the module is tuned to (oscillator minus IF), 0 before a divider is set.
    LONGLONG TunedHz() const;
    TUNER_RECEPTION Reception() const;
    BYTE Status() const;
    DWORD DividerWrites() const { return dividerWrites_; }
    DWORD IncompleteWrites() const { return incompleteWrites_; }
    const TUNER_ROW& Row() const { return row_; }

  private:
    const TUNER_ROW& row_;
    BYTE address_;
    const std::vector<CARD_STATION>* stations_;
    WORD divider_;
    BYTE control_, band_;
    bool powerOn_;
    BYTE pending_; // first byte of a pair, waiting for the second
    int position_; // data bytes of this transfer
    DWORD dividerWrites_, incompleteWrites_;
};

// PT2313 audio processor: every byte is one command; the command's high bits say which setting it carries.
enum AP_SETTING {
    AP_VOLUME = 0, // 00vvvvvv: attenuation in 1.25 dB steps
    AP_SWITCH,     // 010ggLss: gain, loudness, input
    AP_BASS,       // 0110cccc
    AP_TREBLE,     // 0111cccc
    AP_SPEAKER_LF, // 100aaaaa: attenuation in 1.25 dB steps, 31 mutes
    AP_SPEAKER_RF, // 101aaaaa
    AP_SPEAKER_LR, // 110aaaaa
    AP_SPEAKER_RR, // 111aaaaa
    AP_SETTING_COUNT
};

struct AP_COMMAND_ROW {
    BYTE mask, value; // command byte & mask == value
    AP_SETTING setting;
    BYTE dataMask; // bits of the command byte that carry the setting
};
extern const AP_COMMAND_ROW kApCommands[AP_SETTING_COUNT];

class AudioProcessorChip : public I2cChip
{
  public:
    explicit AudioProcessorChip(BYTE address);
    const char* Name() const override { return "PT2313 audio processor"; }
    BYTE Address() const override { return address_; }
    bool WriteByte(BYTE value) override;
    BYTE ReadByte() override { return 0xFF; } // the chip has nothing to read

    BYTE Setting(AP_SETTING setting) const { return settings_[setting]; }
    int Input() const { return settings_[AP_SWITCH] & 3; }
    // Every command byte received, oldest first (the last 256).
    std::vector<BYTE> Commands() const { return commands_; }
    // Linear gain of the left and right outputs (0 when muted).
    double Gain(int channel) const;

  private:
    BYTE address_;
    BYTE settings_[AP_SETTING_COUNT];
    std::vector<BYTE> commands_;
};

// The bridge's four GPIO pins: a mode byte per pin in GPIO_CTRL (0x00 input, 0x40 output low, 0x50 output
// high) and the input levels the board drives.
class CardGpio
{
  public:
    CardGpio() : ctrl_(0), inputs_(0) {}
    DWORD Ctrl() const { return ctrl_; }
    void SetCtrl(DWORD ctrl) { ctrl_ = ctrl; }
    void SetInputs(BYTE levels) { inputs_ = levels & 0x0F; }
    // The levels of the masked pins: outputs as driven, inputs as sampled.
    BYTE Read(BYTE mask);
    // Drives the masked pins as outputs with the given levels.
    void Write(BYTE mask, BYTE levels);

  private:
    DWORD ctrl_;
    BYTE inputs_;
};
