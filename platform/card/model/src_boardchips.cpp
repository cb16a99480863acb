/*
 * Models the chips that a board can carry, as seen through bus calls: Start, then bytes, then
 * Stop. BoardRegChip supplies 256 registers behind a subaddress, and its derived chips override
 * Compute for registers whose content depends on the board, such as received sound or remote
 * codes. PortChip has no subaddress, and Msp3410Chip collects a whole transfer and decodes it at
 * Stop. What was written goes into bounded histories for later inspection. A chip made without a
 * board still answers, with no sound and no key.
 */
#include "card/board.h"
#include "card/boardchips.h"

#include <string.h>

namespace
{

enum {
    HISTORY_CAPACITY = 4096,
    SOUND_STEREO = 0x02, // stereo decoder status bits
    SOUND_DUAL = 0x04,
    NICAM_STATUS = 0x00,
    NICAM_IDENTITY = 0xFE,
    PORT868_REMOTE = 0x00,
    PORT868_SOUND = 0x01,
    TDA9850_STEREO = 0x20,
    TDA9850_DUAL = 0x40,
    MTSDEC_STEREO = 0x40,
    MTSDEC_DUAL = 0x20,
    MICRO_STATUS = 14,
    MICRO_LOCKED = 0x17, // oscillator running, both lock bits, lock result 1
    SAA7108_VERSION = 0x11,
};

// The received-sound bits of the stereo decoders (0x02 stereo, 0x04 second language), 0 for none.
BYTE ReceivedSound(CardBoard* board)
{
    // The preset is never reported by itself: when TunedSound fails the function returns 0, the
    // same result as for a mono station.
    CARD_SOUND sound = CARD_SOUND_MONO;
    if (!board || !board->TunedSound(&sound))
        return 0;
    return sound == CARD_SOUND_STEREO ? SOUND_STEREO : sound == CARD_SOUND_DUAL ? SOUND_DUAL : 0;
}

// The sound ports report with bits cleared: bit 1 clear stereo, bit 0 clear second language.
BYTE PortSoundBits(CardBoard* board)
{
    const BYTE r = ReceivedSound(board);
    // The set bits are turned into cleared ones: stereo gives 0x01, second language 0x02, and mono
    // or no reception 0x03.
    return (BYTE)(0x03 & ~((r & SOUND_STEREO ? 0x02 : 0) | (r & SOUND_DUAL ? 0x01 : 0)));
}

// Drops the oldest item once HISTORY_CAPACITY is reached, so a long run keeps its latest 4096
// writes.
template <class T> void Keep(std::vector<T>& history, const T& item)
{
    if (history.size() >= HISTORY_CAPACITY)
        history.erase(history.begin());
    history.push_back(item);
}

} // namespace

// --- BoardRegChip ---

BoardRegChip::BoardRegChip(const char* name, BYTE address, CardBoard* board)
    : board_(board), name_(name), address_(address & 0xFE), pointer_(0), expectSubaddress_(false)
{
    memset(regs_, 0, sizeof(regs_));
    memset(writes_, 0, sizeof(writes_));
}

// After a write start the next byte is a subaddress. A read start leaves the pointer alone, so
// writing a subaddress and then reading continues at that register.
bool BoardRegChip::Start(bool read)
{
    expectSubaddress_ = !read;
    return true;
}

// The first byte sets the pointer and the following ones fill registers upwards: 02 10 20 puts
// 0x10 in register 2, 0x20 in register 3 and leaves the pointer at 4. Writes to read-only
// registers are acknowledged, counted and kept in the history too; only the stored value stays as
// it was.
bool BoardRegChip::WriteByte(BYTE value)
{
    if (expectSubaddress_) {
        pointer_ = value;
        expectSubaddress_ = false;
        return true;
    }
    writes_[pointer_]++;
    Keep(history_, BOARD_REG_WRITE{pointer_, value});
    if (!ReadOnly(pointer_))
        regs_[pointer_] = value;
    pointer_++;
    return true;
}

BYTE BoardRegChip::ReadByte()
{
    // The stored value is the fallback that Compute may replace. The true tells Compute that this
    // is a real bus read, which takes a remote code out of the queue.
    BYTE value = regs_[pointer_];
    Compute(pointer_, true, &value);
    pointer_++;
    return value;
}

// Shows what a bus read would return without its side effects: the pointer doesn't move and, with
// consume false, a waiting remote code stays queued.
BYTE BoardRegChip::Peek(BYTE reg)
{
    BYTE value = regs_[reg];
    Compute(reg, false, &value);
    return value;
}

// --- The register chips ---

Saa7108Chip::Saa7108Chip(BYTE address, CardBoard* board) : BoardRegChip("SAA7108 video decoder", address, board)
{
    SetReg(0x00, SAA7108_VERSION);
}

NicamChip::NicamChip(BYTE address, BYTE identity, CardBoard* board)
    : BoardRegChip("NICAM stereo decoder", address, board), identity_(identity)
{
}

// Returning true means that *value was set here; for other registers false leaves the stored value
// standing. The identity is the value given in the chip's entry, or the default of its kind.
bool NicamChip::Compute(BYTE reg, bool consume, BYTE* value)
{
    if (reg == NICAM_STATUS) {
        *value = ReceivedSound(board_);
        return true;
    }
    if (reg == NICAM_IDENTITY) {
        *value = identity_;
        return true;
    }
    return false;
}

Port868Chip::Port868Chip(BYTE address, CardBoard* board) : BoardRegChip("sound and remote port 868", address, board)
{
}

bool Port868Chip::Compute(BYTE reg, bool consume, BYTE* value)
{
    if (reg == PORT868_REMOTE) {
        *value = board_ ? board_->RemoteCode(consume) : 0xFF;
        return true;
    }
    // The upper six bits read back as last written and the lower two come from the received sound.
    // With 0xA6 written and a stereo station, the result is 0xA4 | 0x01 = 0xA5.
    if (reg == PORT868_SOUND) {
        *value = (BYTE)((Reg(PORT868_SOUND) & 0xFC) | PortSoundBits(board_));
        return true;
    }
    return false;
}

MicroTunerChip::MicroTunerChip(BYTE address, CardBoard* board) : BoardRegChip("micro tuner", address, board) {}

// The status register reports lock at once, whatever has been programmed, so software polling for
// it goes on without delay.
bool MicroTunerChip::Compute(BYTE reg, bool consume, BYTE* value)
{
    if (reg != MICRO_STATUS)
        return false;
    *value = MICRO_LOCKED;
    return true;
}

SoundStatusChip::SoundStatusChip(const char* name, BYTE address, BYTE stereoBit, BYTE dualBit, CardBoard* board)
    : BoardRegChip(name, address, board), readPosition_(0), stereoBit_(stereoBit), dualBit_(dualBit)
{
}

bool SoundStatusChip::Start(bool read)
{
    if (!read)
        readPosition_ = -1;
    else if (readPosition_ != -1)
        readPosition_ = 0;
    return BoardRegChip::Start(read);
}

// A read after a subaddress reads registers; a plain read gives the status bytes.
BYTE SoundStatusChip::ReadByte()
{
    if (readPosition_ == -1)
        return BoardRegChip::ReadByte();
    // Translates the common sound bits into this chip's own positions. Only the first byte of a
    // plain read carries the status and later ones are zero: a TDA9850 on a stereo station gives
    // 0x20, then 0x00.
    const BYTE r = ReceivedSound(board_);
    const BYTE status = (BYTE)((r & SOUND_STEREO ? stereoBit_ : 0) | (r & SOUND_DUAL ? dualBit_ : 0));
    return readPosition_++ == 0 ? status : 0x00;
}

Tda9850Chip::Tda9850Chip(BYTE address, CardBoard* board)
    : SoundStatusChip("TDA9850 stereo decoder", address, TDA9850_STEREO, TDA9850_DUAL, board)
{
}

// Uses the same two bits as the TDA9850 with their meanings swapped: here 0x40 is stereo and 0x20
// dual.
MtsDecoderChip::MtsDecoderChip(BYTE address, CardBoard* board)
    : SoundStatusChip("Bt848 board sound decoder", address, MTSDEC_STEREO, MTSDEC_DUAL, board)
{
}

// --- PortChip ---

PortChip::PortChip(const char* name, BYTE address, BOARD_PORT_READS reads, BYTE powerOn, CardBoard* board)
    : name_(name), address_(address & 0xFE), reads_(reads), port_(powerOn), board_(board)
{
}

bool PortChip::WriteByte(BYTE value)
{
    port_ = value;
    Keep(history_, value);
    return true;
}

// A read doesn't return the latch. A sound port gives 0xFD for stereo, 0xFE for second language
// and 0xFF for neither; a remote port takes the next key code out of the queue with every byte
// read.
BYTE PortChip::ReadByte()
{
    if (reads_ == BOARD_PORT_SOUND)
        return (BYTE)(0xFC | PortSoundBits(board_));
    return board_ ? board_->RemoteCode(true) : 0xFF;
}

// --- Msp3410Chip ---

Msp3410Chip::Msp3410Chip(BYTE address) : address_(address & 0xFE), incomplete_(0) {}

// Each start, a repeated one too, empties the buffer, so bytes not yet closed by Stop never mix
// with the next message.
bool Msp3410Chip::Start(bool read)
{
    bytes_.clear();
    return true;
}

bool Msp3410Chip::WriteByte(BYTE value)
{
    bytes_.push_back(value);
    return true;
}

// Only here is the length of the message known. Subaddress 0x00 takes one 16-bit value, 3 bytes in
// all; other subaddresses take a register and a value, 5 bytes. Both words come high byte first:
// 10 00 0E 12 34 is register 0x000E, value 0x1234. Any other length is counted in incomplete_ and
// leaves no history entry.
void Msp3410Chip::Stop()
{
    if (bytes_.empty())
        return;
    const BYTE sub = bytes_[0];
    const size_t need = sub == 0x00 ? 3 : 5;
    if (bytes_.size() != need) {
        incomplete_++;
    } else if (sub == 0x00) {
        Keep(history_, MSP_WRITE{sub, 0, (WORD)(bytes_[1] << 8 | bytes_[2])});
    } else {
        Keep(history_, MSP_WRITE{sub, (WORD)(bytes_[1] << 8 | bytes_[2]), (WORD)(bytes_[3] << 8 | bytes_[4])});
    }
    bytes_.clear();
}

// Searches from the newest write back, so the latest value wins. Stored values are 16 bits wide,
// which leaves -1 free to mean that the history holds no such write.
int Msp3410Chip::Value(BYTE subaddress, WORD reg) const
{
    for (size_t i = history_.size(); i-- > 0;) {
        if (history_[i].subaddress == subaddress && history_[i].reg == reg)
            return history_[i].value;
    }
    return -1;
}
