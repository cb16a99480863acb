#include "card/saa7146i2c.h"

#include "card/cardtrace.h"

#include <string.h>

using namespace saa7146;

namespace {

// PCI clocks per bit, by the clock selection in I2C_STATUS bits 10-8.
const ULONG kDividers[8] = {120, 3200, 80, 60, 480, 6400, 320, 240};

// Bits a slot keeps the bus: eight data bits and the acknowledge, plus the start or stop condition.
const ULONG kSlotBits[4] = {
    0,  // NOP
    10, // STOP
    9,  // CONT
    10, // START
};

ULONG SlotAttribute(ULONG word, int slot)
{
    return (word >> (6 - 2 * slot)) & 3;
}

BYTE SlotByte(ULONG word, int slot)
{
    return (BYTE)(word >> (24 - 8 * slot));
}

ULONG WithSlotByte(ULONG word, int slot, BYTE value)
{
    int shift = 24 - 8 * slot;
    return (word & ~(0xFFul << shift)) | (ULONG)value << shift;
}

} // namespace

ULONG saa7146::I2cClockDivider(ULONG status)
{
    return kDividers[(status & I2C_STATUS_CLOCK) >> 8];
}

Saa7146I2cEngine::Saa7146I2cEngine(Saa7146Bridge& bridge)
    : bridge_(bridge), bus_(bridge.Card().Bus()), selection_(bridge.Active(I2C_STATUS) & 0x780), status_(0),
      statusWritten_(false), transferWritten_(false), busy_(false), word_(0), next_(0), busOpen_(false),
      reading_(false)
{
    memset(slotEnd_, 0, sizeof(slotEnd_));
    memset(&counters_, 0, sizeof(counters_));
    bridge_.AddEngine(this);
}

Saa7146I2cEngine::~Saa7146I2cEngine()
{
    bridge_.RemoveEngine(this);
    // A transaction the host left open would hold the bus's log entry for ever.
    ReleaseBus();
}

Saa7146I2cCounters Saa7146I2cEngine::Counters()
{
    bridge_.Peek(I2C_STATUS);
    return counters_;
}

bool Saa7146I2cEngine::Busy()
{
    return (bridge_.Peek(I2C_STATUS) & I2C_STATUS_BUSY) != 0;
}

void Saa7146I2cEngine::SetStatus(ULONG bits)
{
    status_ = bits;
    bridge_.SetEngineRegister(I2C_STATUS, selection_ | status_);
}

void Saa7146I2cEngine::OnRegisterWritten(Saa7146Bridge&, ULONG offset, ULONG, ULONG)
{
    if (offset == I2C_STATUS)
        statusWritten_ = true;
    else if (offset == I2C_TRANSFER)
        transferWritten_ = true;
}

void Saa7146I2cEngine::OnUpload(Saa7146Bridge& bridge, ULONG uploadBits)
{
    if (!(uploadBits & MC2_UPLOAD_I2C))
        return;
    // I2C_STATUS first: an abort uploaded together with a new word ends the old one before the new one starts.
    if (statusWritten_) {
        ULONG status = bridge.Active(I2C_STATUS);
        selection_ = status & (I2C_STATUS_CLOCK | I2C_STATUS_ABORT);
        if (status & I2C_STATUS_ABORT)
            Abort();
        else if (!busy_)
            SetStatus(0); // a new clock selection starts clean
        else
            SetStatus(status_);
    }
    if (transferWritten_) {
        ULONG word = bridge.Active(I2C_TRANSFER);
        if (busy_) {
            ++counters_.refused;
            CardTrace("bridge: I2C word 0x%08lx uploaded while 0x%08lx runs, not started", word, word_);
        } else if (word & 0xFC) {
            Start(bridge.Card().Clock().Now(), word);
        }
    }
    statusWritten_ = transferWritten_ = false;
}

void Saa7146I2cEngine::Start(LONGLONG now, ULONG word)
{
    ++counters_.words;
    busy_ = true;
    word_ = (word & ~I2C_TRANSFER_ERROR) | I2C_TRANSFER_BUSY;
    next_ = 0;
    // Each slot ends when its bits have gone out: whole bit times from the start, so nothing drifts.
    ULONG divider = I2cClockDivider(selection_);
    ULONG bits = 0;
    for (int slot = 0; slot < 3; ++slot) {
        bits += kSlotBits[SlotAttribute(word, slot)];
        slotEnd_[slot] = now + ((LONGLONG)bits * divider * 10000 + kPciClockKHz - 1) / kPciClockKHz;
    }
    bridge_.SetEngineRegister(I2C_TRANSFER, word_);
    SetStatus(I2C_STATUS_BUSY);
    OnClock(bridge_, now);
}

void Saa7146I2cEngine::OnClock(Saa7146Bridge&, LONGLONG now)
{
    while (busy_ && next_ < 3 && slotEnd_[next_] <= now) {
        if (!RunSlot(next_++))
            return;
    }
    if (busy_ && next_ == 3)
        Finish(0);
}

// One slot on the bus; false when it ended the word with an error.
bool Saa7146I2cEngine::RunSlot(int slot)
{
    ULONG attribute = SlotAttribute(word_, slot);
    if (attribute == I2C_ATTR_NOP)
        return true;
    ++counters_.slots;
    BYTE value = SlotByte(word_, slot);
    BusLock hold(bus_);
    if (attribute == I2C_ATTR_START) {
        busOpen_ = true;
        reading_ = (value & 1) != 0;
        if (bus_.Start(value) != I2C_OK) {
            Finish(I2C_STATUS_APERR);
            return false;
        }
    } else if (!busOpen_) {
        // A byte with no start condition before it: nobody on the bus listens.
        Finish(I2C_STATUS_SPERR);
        return false;
    } else if (reading_) {
        word_ = WithSlotByte(word_, slot, bus_.ReadByte());
    } else if (bus_.WriteByte(value) != I2C_OK) {
        Finish(I2C_STATUS_DTERR);
        return false;
    }
    if (attribute == I2C_ATTR_STOP)
        ReleaseBus();
    return true;
}

void Saa7146I2cEngine::Finish(ULONG errorBits)
{
    busy_ = false;
    word_ &= ~I2C_TRANSFER_BUSY;
    if (errorBits) {
        // The master gives the bus up after a failed acknowledge: the transaction ends with a stop.
        ReleaseBus();
        word_ |= I2C_TRANSFER_ERROR;
        ++counters_.errors;
        errorBits |= I2C_STATUS_ERR;
    }
    bridge_.SetEngineRegister(I2C_TRANSFER, word_);
    SetStatus(errorBits);
}

void Saa7146I2cEngine::Abort()
{
    ++counters_.aborts;
    ReleaseBus();
    if (busy_) {
        busy_ = false;
        word_ = (word_ & ~I2C_TRANSFER_BUSY) | I2C_TRANSFER_ERROR;
        bridge_.SetEngineRegister(I2C_TRANSFER, word_);
    }
    SetStatus(0);
}

void Saa7146I2cEngine::ReleaseBus()
{
    if (!busOpen_)
        return;
    bus_.Stop();
    busOpen_ = false;
    reading_ = false;
}
