/*
 * Runs I2C transfers against the attached chip models and keeps a record of them. The I2cBus calls
 * Write, Read and WriteRead are put together from Start, the byte calls and Stop, which CardI2cBus
 * implements by finding the chip, applying timed faults and passing the bytes on. Start opens one
 * log entry, the byte calls fill it and Stop files it in a ring buffer and, if a path is set, in a
 * text file. One lock guards chips, faults, counters and log, and the transfer calls hold it from
 * start to stop so that threads can't interleave.
 */
#include "card/cardbus.h"
#include "card/cardclock.h"

#include <stdio.h>
#include <string.h>

// Ends at the first byte that isn't acknowledged and returns that result. Stop runs after a
// failure too, as it closes the log entry and frees the bus state. With a count of 0 this is a
// plain probe for a chip at the address.
I2C_RESULT I2cBus::Write(BYTE address, const BYTE* data, int count)
{
    BusLock hold(*this);
    I2C_RESULT result = Start(address & 0xFE);
    for (int i = 0; result == I2C_OK && i < count; i++)
        result = WriteByte(data[i]);
    Stop();
    return result;
}

// Fills the whole buffer in any case, with 0xFF if the address wasn't acknowledged. The result is
// that of the address; ReadByte has no way to report a refused data byte other than 0xFF.
I2C_RESULT I2cBus::Read(BYTE address, BYTE* data, int count)
{
    BusLock hold(*this);
    I2C_RESULT result = Start(address | 1);
    for (int i = 0; i < count; i++)
        data[i] = result == I2C_OK ? ReadByte() : 0xFF;
    Stop();
    return result;
}

I2C_RESULT I2cBus::WriteRead(BYTE address, const BYTE* writeData, int writeCount, BYTE* readData,
                             int readCount)
{
    BusLock hold(*this);
    I2C_RESULT result = Start(address & 0xFE);
    for (int i = 0; result == I2C_OK && i < writeCount; i++)
        result = WriteByte(writeData[i]);
    // A second Start without a Stop in between is a repeated start: the chip keeps the register
    // pointer just written, and both halves land in one log entry. If the write part failed, this
    // is skipped and the read buffer gets 0xFF.
    if (result == I2C_OK)
        result = Start(address | 1);
    for (int i = 0; i < readCount; i++)
        readData[i] = result == I2C_OK ? ReadByte() : 0xFF;
    Stop();
    return result;
}

// A write of 1F and a read of 40 at address 42 after 120 ms gives "120 ms 42 W 1F R 40 ok", with
// the time padded to 8 places. W also appears when no bytes moved at all, which marks a bare
// address probe.
std::string I2cLogLine(const I2C_LOG_ENTRY& entry)
{
    // Indexed by the entry's result, so the texts must stay in the order of the I2C_RESULT values.
    static const char* const resultText[] = {"ok", "nack-address", "nack-data"};
    char part[16];
    std::string line;
    snprintf(part, sizeof(part), "%8lu ms %02X", (unsigned long)entry.timeMs, entry.address);
    line = part;
    if (!entry.written.empty() || entry.read.empty()) {
        line += " W";
        for (BYTE b : entry.written) {
            snprintf(part, sizeof(part), " %02X", b);
            line += part;
        }
    }
    if (!entry.read.empty()) {
        line += " R";
        for (BYTE b : entry.read) {
            snprintf(part, sizeof(part), " %02X", b);
            line += part;
        }
    }
    line += " ";
    line += resultText[entry.result];
    return line;
}

CardI2cBus::CardI2cBus(CardClock* clock)
    : clock_(clock), logTotal_(0), open_(false), current_(nullptr), reading_(false), refused_(false)
{
    InitializeCriticalSection(&lock_);
    memset(&counters_, 0, sizeof(counters_));
    memset(chipCounters_, 0, sizeof(chipCounters_));
    entry_.timeMs = 0;
    entry_.address = 0;
    entry_.result = I2C_OK;
    entry_.combined = false;
}

CardI2cBus::~CardI2cBus()
{
    DeleteCriticalSection(&lock_);
}

// A critical section can be entered again by the thread that holds it. The bus relies on this:
// Write holds the lock while Start takes it again and calls ChipAt, which takes it a third time.
void CardI2cBus::Lock() const
{
    EnterCriticalSection(&lock_);
}

void CardI2cBus::Unlock() const
{
    LeaveCriticalSection(&lock_);
}

DWORD CardI2cBus::NowMs() const
{
    return (DWORD)(clock_->Now() / 10000);
}

// Refuses null and an address already in use, since ChipAt could never reach a second chip there.
// The bus only borrows the pointer, so the chip has to outlive its use here.
bool CardI2cBus::Attach(I2cChip* chip)
{
    BusLock hold(*this);
    if (!chip || ChipAt(chip->Address()))
        return false;
    chips_.push_back(chip);
    return true;
}

I2cChip* CardI2cBus::ChipAt(BYTE address) const
{
    BusLock hold(*this);
    for (I2cChip* chip : chips_) {
        if (chip->Address() == (address & 0xFE))
            return chip;
    }
    return nullptr;
}

void CardI2cBus::SetFault(BYTE address, I2C_FAULT_KIND kind, DWORD fromMs, DWORD toMs)
{
    BusLock hold(*this);
    faults_.push_back(FAULT{(BYTE)(address & 0xFE), kind, fromMs, toMs});
}

void CardI2cBus::ClearFaults()
{
    BusLock hold(*this);
    faults_.clear();
}

// The first matching fault wins, and 0 means none. The window includes fromMs but not toMs, and a
// toMs of 0 leaves it open: with 1000 to 2000, a start at 1999 is hit and one at 2000 isn't. The
// address must come with bit 0 cleared, as SetFault stores it.
I2C_FAULT_KIND CardI2cBus::FaultFor(BYTE address, DWORD nowMs) const
{
    for (const FAULT& f : faults_) {
        if (f.address == address && nowMs >= f.fromMs && (f.toMs == 0 || nowMs < f.toMs))
            return f.kind;
    }
    return (I2C_FAULT_KIND)0;
}

// Dropping the direction bit turns the address into an index from 0 to 127; 0x42 gives 0x21.
I2C_CHIP_COUNTERS& CardI2cBus::CountersOf(BYTE address)
{
    return chipCounters_[(address >> 1) & 0x7F];
}

I2C_RESULT CardI2cBus::Start(BYTE addressByte)
{
    BusLock hold(*this);
    BYTE address = addressByte & 0xFE;
    bool read = (addressByte & 1) != 0;
    DWORD now = NowMs();
    // Only the first start of a transfer opens an entry and counts a transfer. A repeated start
    // goes on with the open one, which keeps its first address and time.
    if (!open_) {
        open_ = true;
        entry_.timeMs = now;
        entry_.address = address;
        entry_.result = I2C_OK;
        entry_.written.clear();
        entry_.read.clear();
        entry_.combined = false;
        counters_.transfers++;
        CountersOf(address).transfers++;
    } else if (read && !reading_) {
        entry_.combined = true;
    }
    I2C_FAULT_KIND fault = FaultFor(address, now);
    I2cChip* chip = ChipAt(address);
    // The order of the tests matters: a missing chip is never called, and a chip under an address
    // fault doesn't notice the start. The transfer stays open after the refusal, so Stop still
    // logs it.
    if (!chip || fault == I2C_FAULT_NO_ACK || !chip->Start(read)) {
        current_ = nullptr;
        entry_.result = I2C_NACK_ADDRESS;
        counters_.addressNacks++;
        CountersOf(address).nacks++;
        return I2C_NACK_ADDRESS;
    }
    current_ = chip;
    reading_ = read;
    // With a data fault the address is acknowledged and the bytes after it are refused, without
    // the chip seeing them.
    refused_ = fault == I2C_FAULT_DATA_NO_ACK;
    return I2C_OK;
}

I2C_RESULT CardI2cBus::WriteByte(BYTE value)
{
    BusLock hold(*this);
    if (!open_ || !current_ || reading_)
        return I2C_NACK_ADDRESS;
    // Logged before the outcome is known, so a refused byte shows up in the log too, while
    // bytesWritten counts accepted bytes only.
    entry_.written.push_back(value);
    if (refused_ || !current_->WriteByte(value)) {
        if (entry_.result == I2C_OK)
            entry_.result = I2C_NACK_DATA;
        counters_.dataNacks++;
        CountersOf(current_->Address()).nacks++;
        return I2C_NACK_DATA;
    }
    counters_.bytesWritten++;
    CountersOf(current_->Address()).bytesWritten++;
    return I2C_OK;
}

BYTE CardI2cBus::ReadByte()
{
    BusLock hold(*this);
    if (!open_ || !current_ || !reading_)
        return 0xFF;
    BYTE value = 0xFF;
    if (refused_) {
        if (entry_.result == I2C_OK)
            entry_.result = I2C_NACK_DATA;
        counters_.dataNacks++;
        CountersOf(current_->Address()).nacks++;
    } else {
        value = current_->ReadByte();
        counters_.bytesRead++;
        CountersOf(current_->Address()).bytesRead++;
    }
    entry_.read.push_back(value);
    return value;
}

// Does nothing when no transfer is open, so an extra Stop leaves no empty entry. The chip hears of
// the stop first, which is when a chip such as Msp3410Chip acts on its collected bytes.
void CardI2cBus::Stop()
{
    BusLock hold(*this);
    if (!open_)
        return;
    if (current_)
        current_->Stop();
    EndEntry();
    open_ = false;
    current_ = nullptr;
    reading_ = false;
    refused_ = false;
}

void CardI2cBus::EndEntry()
{
    // Until the ring is full its size equals logTotal_; after that logTotal_ % LogCapacity is the
    // slot of the oldest entry, which is overwritten. The total must therefore go up only after
    // the slot has been used.
    if (log_.size() < LogCapacity)
        log_.push_back(entry_);
    else
        log_[logTotal_ % LogCapacity] = entry_;
    logTotal_++;
    if (logFile_.empty())
        return;
    // One open, append and close per line, so the file is complete whatever happens to the process.
    HANDLE file = CreateFileA(logFile_.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    std::string line = I2cLogLine(entry_) + "\r\n";
    DWORD done = 0;
    WriteFile(file, line.data(), (DWORD)line.size(), &done, nullptr);
    CloseHandle(file);
}

I2C_COUNTERS CardI2cBus::Counters() const
{
    BusLock hold(*this);
    return counters_;
}

I2C_CHIP_COUNTERS CardI2cBus::ChipCounters(BYTE address) const
{
    BusLock hold(*this);
    return chipCounters_[(address >> 1) & 0x7F];
}

std::vector<I2C_LOG_ENTRY> CardI2cBus::Log() const
{
    BusLock hold(*this);
    if (log_.size() < LogCapacity)
        return log_;
    // Puts the ring back in order of time. With a capacity of 4 and 6 entries made, numbered from
    // 0, the slots hold 4 5 2 3; 6 % 4 = 2, so copying starts at entry 2.
    std::vector<I2C_LOG_ENTRY> ordered;
    ordered.reserve(LogCapacity);
    for (DWORD i = 0; i < LogCapacity; i++)
        ordered.push_back(log_[(logTotal_ + i) % LogCapacity]);
    return ordered;
}

DWORD CardI2cBus::LogTotal() const
{
    BusLock hold(*this);
    return logTotal_;
}

void CardI2cBus::ClearLog()
{
    BusLock hold(*this);
    // Both are reset together, because the slot calculation in EndEntry needs the total to match
    // the size while the ring fills.
    log_.clear();
    logTotal_ = 0;
}

// Null or an empty path turns the file log off; the log in memory carries on either way.
void CardI2cBus::SetLogFile(const char* path)
{
    BusLock hold(*this);
    logFile_ = path ? path : "";
}
