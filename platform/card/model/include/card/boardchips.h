// Chips of the other capture boards the suite drives, besides the encoder card's: video decoders, sound
// switches, stereo decoders, port expanders and sound-and-remote ports, each as a master sees it on the bus.
// They hang on a board's bus (card/board.h), which tells them what its tuner receives and which remote keys
// are waiting.
#pragma once

#include "card/cardbus.h"
#include "card/scenario.h"

#include <windows.h>

#include <vector>

class CardBoard;

// One register write a chip took, in the order they came.
struct BOARD_REG_WRITE {
    BYTE reg;
    BYTE value;
};

// A chip with 256 registers behind a subaddress byte that steps after each data byte. A read in a transfer
// that wrote no subaddress reads on from where the pointer stands. Chips with status or identity registers
// compute those.
class BoardRegChip : public I2cChip
{
  public:
    BoardRegChip(const char* name, BYTE address, CardBoard* board);
    const char* Name() const override { return name_; }
    BYTE Address() const override { return address_; }
    bool Start(bool read) override;
    bool WriteByte(BYTE value) override;
    BYTE ReadByte() override;

    // What the register holds as last written (or set), and what a master would read now (no side effects).
    BYTE Reg(BYTE reg) const { return regs_[reg]; }
    BYTE Peek(BYTE reg);
    void SetReg(BYTE reg, BYTE value) { regs_[reg] = value; }
    DWORD Writes(BYTE reg) const { return writes_[reg]; }
    // Every register write, oldest first (the last 4096).
    const std::vector<BOARD_REG_WRITE>& History() const { return history_; }
    void ClearHistory() { history_.clear(); }

  protected:
    // A register the chip makes itself; consume is true for a read on the bus.
    virtual bool Compute(BYTE reg, bool consume, BYTE* value) { return false; }
    virtual bool ReadOnly(BYTE reg) const { return false; }
    CardBoard* board_;

  private:
    const char* name_;
    BYTE address_;
    BYTE regs_[256];
    DWORD writes_[256];
    std::vector<BOARD_REG_WRITE> history_;
    BYTE pointer_;
    bool expectSubaddress_;
};

// SAA7108 video decoder: register 0x00 the version (read-only); 0x02 the input mode, 0x84-0x86 the port
// bits the boards wire to their sound switch. Everything else reads back what was written.
class Saa7108Chip : public BoardRegChip
{
  public:
    Saa7108Chip(BYTE address, CardBoard* board);

  protected:
    bool ReadOnly(BYTE reg) const override { return reg == 0x00; }
};

// The stereo decoder of the PAL and SECAM boards (NICAM and A2): register 0x00 the received sound (0x02
// stereo, 0x04 second language), 0xFE its identity byte (0 for a decoder that does not identify itself);
// registers 0x00-0x17 take the sound system's set-up block.
class NicamChip : public BoardRegChip
{
  public:
    NicamChip(BYTE address, BYTE identity, CardBoard* board);

  protected:
    bool Compute(BYTE reg, bool consume, BYTE* value) override;

  private:
    BYTE identity_;
};

// The sound-and-remote port of kind 868: register 0 the remote code (the oldest key waiting, 0xFF none),
// register 1 the sound-input and mode bits as written, read back with the received sound in its low bits
// (bit 1 clear stereo, bit 0 clear second language).
class Port868Chip : public BoardRegChip
{
  public:
    Port868Chip(BYTE address, CardBoard* board);

  protected:
    bool Compute(BYTE reg, bool consume, BYTE* value) override;
};

// A chip without subaddress: every byte written is latched as its port value; a read gives what its inputs
// carry. The PCF8574 expander gives the remote code on its input lines, the sound port of kind 872 the
// received sound (bit 1 clear stereo, bit 0 clear second language), a plain remote receiver its code.
enum BOARD_PORT_READS {
    BOARD_PORT_REMOTE = 0, // the oldest key waiting, 0xFF for none
    BOARD_PORT_SOUND = 1,  // 0xFC | received-sound bits
};

class PortChip : public I2cChip
{
  public:
    PortChip(const char* name, BYTE address, BOARD_PORT_READS reads, BYTE powerOn, CardBoard* board);
    const char* Name() const override { return name_; }
    BYTE Address() const override { return address_; }
    bool WriteByte(BYTE value) override;
    BYTE ReadByte() override;

    BYTE Port() const { return port_; }
    const std::vector<BYTE>& History() const { return history_; }

  private:
    const char* name_;
    BYTE address_;
    BOARD_PORT_READS reads_;
    BYTE port_;
    std::vector<BYTE> history_;
    CardBoard* board_;
};

// The MSP3410 sound processor: a write is a subaddress (0x00 control: 16-bit data; 0x10 demodulator and 0x12
// sound-processing write: 16-bit register, then 16-bit data), all high byte first.
struct MSP_WRITE {
    BYTE subaddress;
    WORD reg; // 0 for the control subaddress
    WORD value;
};

class Msp3410Chip : public I2cChip
{
  public:
    explicit Msp3410Chip(BYTE address);
    const char* Name() const override { return "MSP3410 sound processor"; }
    BYTE Address() const override { return address_; }
    bool Start(bool read) override;
    bool WriteByte(BYTE value) override;
    BYTE ReadByte() override { return 0; }
    void Stop() override;

    // The last value written to a register of a subaddress, -1 when none.
    int Value(BYTE subaddress, WORD reg) const;
    const std::vector<MSP_WRITE>& History() const { return history_; }
    // Writes that ended before all their bytes came.
    DWORD IncompleteWrites() const { return incomplete_; }

  private:
    BYTE address_;
    std::vector<BYTE> bytes_; // this transfer's bytes
    std::vector<MSP_WRITE> history_;
    DWORD incomplete_;
};

// A stereo decoder with registers by subaddress whose read without subaddress gives status bytes: the
// first carries the received sound in the chip's own bits, the next read 0.
class SoundStatusChip : public BoardRegChip
{
  public:
    SoundStatusChip(const char* name, BYTE address, BYTE stereoBit, BYTE dualBit, CardBoard* board);
    bool Start(bool read) override;
    BYTE ReadByte() override;

  protected:
    // The next read without subaddress gives the status again.
    void ForgetSubaddress() { readPosition_ = 0; }

  private:
    int readPosition_; // -1: this transfer wrote a subaddress
    BYTE stereoBit_, dualBit_;
};

// The TDA9850 stereo decoder: the status byte with bit 5 stereo and bit 6 second language received.
class Tda9850Chip : public SoundStatusChip
{
  public:
    Tda9850Chip(BYTE address, CardBoard* board);
};

// The sound decoder of the Bt848 boards at 0x84: set-up registers 2 and 3 and the mode register 0 by
// subaddress; the status byte with bit 6 stereo and bit 5 second language received. Its masters read
// registers only within the transfer that wrote the subaddress: a read transfer of its own is the status.
class MtsDecoderChip : public SoundStatusChip
{
  public:
    MtsDecoderChip(BYTE address, CardBoard* board);
    void Stop() override { ForgetSubaddress(); }
};

// A tuner module programmed register by register (the boards' "tuner that tunes itself"): registers as
// written; register 14 reads running, locked, lock result 1.
class MicroTunerChip : public BoardRegChip
{
  public:
    MicroTunerChip(BYTE address, CardBoard* board);

  protected:
    bool Compute(BYTE reg, bool consume, BYTE* value) override;
};
