// The bridge's I2C master. The host puts up to three byte slots into I2C_TRANSFER, each with an attribute
// (START: a start condition, then the byte; CONT: the byte alone; STOP: the byte, then a stop condition; NOP:
// nothing), and starts the word with the MC2 upload of the I2C registers. The engine then runs the slots one by
// one on the card's I2C bus, each at the moment its bits have gone out at the clock I2C_STATUS selects, so a
// word is busy for its real time on the card's clock. A slot after a START with a read address receives a byte
// from the chip instead of sending one. A missing acknowledge ends the word: the bus is released with a stop,
// the word gets its error flag and I2C_STATUS its error bits. A transaction without a STOP slot stays open on
// the bus into the next word, which is how a sequence longer than three bytes is sent.
#pragma once

#include "card/saa7146.h"

namespace saa7146 {

// I2C_TRANSFER: slot 0 in bits 31-24 with its attribute in bits 7-6, slot 1 in 23-16 (5-4), slot 2 in 15-8
// (3-2); bit 1 the error flag, bit 0 busy.
enum I2cAttribute : ULONG {
    I2C_ATTR_NOP = 0,
    I2C_ATTR_STOP = 1,
    I2C_ATTR_CONT = 2,
    I2C_ATTR_START = 3,
};

enum I2cTransferBit : ULONG {
    I2C_TRANSFER_BUSY = 0x01,
    I2C_TRANSFER_ERROR = 0x02,
};

// I2C_STATUS: the bit clock in bits 10-8, abort in bit 7, the error flags, the summary error and busy.
enum I2cStatusBit : ULONG {
    I2C_STATUS_BUSY = 0x001,
    I2C_STATUS_ERR = 0x002,
    I2C_STATUS_AL = 0x004,    // arbitration lost
    I2C_STATUS_DRERR = 0x008, // data phase error while reading
    I2C_STATUS_DTERR = 0x010, // data byte not acknowledged
    I2C_STATUS_APERR = 0x020, // address byte not acknowledged
    I2C_STATUS_SPERR = 0x040, // a byte without a start condition before it
    I2C_STATUS_ERRORS = 0x07C,
    I2C_STATUS_ABORT = 0x080,
    I2C_STATUS_CLOCK = 0x700,
};

// The card's PCI clock, which the bit clock divides.
const ULONG kPciClockKHz = 33000;

// The PCI clocks per I2C bit of a clock selection (I2C_STATUS bits 10-8).
ULONG I2cClockDivider(ULONG status);

} // namespace saa7146

struct Saa7146I2cCounters {
    ULONG words;    // transfer words started
    ULONG slots;    // byte slots carried out on the bus
    ULONG errors;   // words that ended with the error flag
    ULONG aborts;   // aborts through I2C_STATUS
    ULONG refused;  // words uploaded while one was still running (not started)
};

class Saa7146I2cEngine : public Saa7146Engine
{
  public:
    // Plugs into the bridge, on the bridge's card's bus; the bridge must outlive the engine.
    explicit Saa7146I2cEngine(Saa7146Bridge& bridge);
    ~Saa7146I2cEngine();

    Saa7146I2cCounters Counters();
    // Whether a word is running now (as of the card's time).
    bool Busy();

    void OnRegisterWritten(Saa7146Bridge& bridge, ULONG offset, ULONG before, ULONG after) override;
    void OnUpload(Saa7146Bridge& bridge, ULONG uploadBits) override;
    void OnClock(Saa7146Bridge& bridge, LONGLONG now) override;

  private:
    Saa7146I2cEngine(const Saa7146I2cEngine&) = delete;
    Saa7146I2cEngine& operator=(const Saa7146I2cEngine&) = delete;

    void Start(LONGLONG now, ULONG word);
    bool RunSlot(int slot);
    void Finish(ULONG errorBits);
    void Abort();
    void ReleaseBus();
    void SetStatus(ULONG bits);

    Saa7146Bridge& bridge_;
    CardI2cBus& bus_;
    ULONG selection_;       // the clock bits and abort as last uploaded
    ULONG status_;          // error and busy bits
    bool statusWritten_;    // the host wrote I2C_STATUS since the last upload
    bool transferWritten_;  // and I2C_TRANSFER
    bool busy_;
    ULONG word_;            // the running word, with the bytes read so far
    int next_;              // its next slot
    LONGLONG slotEnd_[3];   // card time at which each slot has gone out
    bool busOpen_;          // a transaction is open on the bus (started, not yet stopped)
    bool reading_;          // and its address asked for a read
    Saa7146I2cCounters counters_;
};
