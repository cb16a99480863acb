// The card's I2C bus: the chips hang on it by their 8-bit addresses (the form the suite and the driver use:
// the 7-bit address shifted left, the low bit being the read flag), masters drive it byte by byte the way
// the bridge's I2C engine does (a byte after a start condition, plain bytes, a stop), and every transfer
// from a start to its stop is one entry of the bus log.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

enum I2C_RESULT {
    I2C_OK = 0,
    I2C_NACK_ADDRESS = 1, // nobody acknowledged the address byte
    I2C_NACK_DATA = 2     // the device refused a data byte
};

// One device on the bus. The bus calls these inside one transfer; the device keeps its own protocol state
// (subaddress pointer, byte position) between them.
class I2cChip
{
  public:
    virtual ~I2cChip() {}
    virtual const char* Name() const = 0;
    // The device's 8-bit write address.
    virtual BYTE Address() const = 0;
    // Address phase of a start or repeated start; false leaves the address unacknowledged.
    virtual bool Start(bool read) { return true; }
    // A byte the master writes; false refuses it (not acknowledged).
    virtual bool WriteByte(BYTE value) = 0;
    // A byte the master reads.
    virtual BYTE ReadByte() = 0;
    // The stop condition that ends the transfer.
    virtual void Stop() {}
};

// The bus as a master sees it. Transfer-level calls are built on the byte-level ones; a master that uses the
// byte-level calls itself keeps them inside one BusLock (see CardI2cBus) so no other master interleaves.
class I2cBus
{
  public:
    virtual ~I2cBus() {}
    // Start (or repeated start) with the address byte, read flag in bit 0.
    virtual I2C_RESULT Start(BYTE addressByte) = 0;
    virtual I2C_RESULT WriteByte(BYTE value) = 0;
    // A read on a device that did not acknowledge gives 0xFF, the level the pull-ups leave on the line.
    virtual BYTE ReadByte() = 0;
    virtual void Stop() = 0;
    // Held around a whole transfer so that no other master interleaves (no-ops on a bus with one master).
    virtual void Lock() const {}
    virtual void Unlock() const {}

    // One write transfer: start, address, the bytes, stop. Stops at the first refused byte.
    I2C_RESULT Write(BYTE address, const BYTE* data, int count);
    // One read transfer of count bytes (0 probes the address only).
    I2C_RESULT Read(BYTE address, BYTE* data, int count);
    // Write then, after a repeated start, read (the read part runs only when the write part went through).
    I2C_RESULT WriteRead(BYTE address, const BYTE* writeData, int writeCount, BYTE* readData, int readCount);
};

struct I2C_COUNTERS {
    DWORD transfers;    // start-to-stop transfers
    DWORD addressNacks; // address bytes nobody acknowledged
    DWORD dataNacks;    // data bytes refused
    DWORD bytesWritten; // data bytes acknowledged
    DWORD bytesRead;    // data bytes read from a device that answered
};

// Per-device counts, kept by the bus for every address a master talked to.
struct I2C_CHIP_COUNTERS {
    DWORD transfers;
    DWORD bytesWritten;
    DWORD bytesRead;
    DWORD nacks; // address or data not acknowledged
};

struct I2C_LOG_ENTRY {
    DWORD timeMs;              // card time of the start condition
    BYTE address;              // 8-bit write address of the first start
    I2C_RESULT result;         // the worst outcome of the transfer
    std::vector<BYTE> written; // data bytes written (a refused byte included)
    std::vector<BYTE> read;    // data bytes read
    bool combined;             // a repeated start turned a write into a read
};

enum I2C_FAULT_KIND {
    I2C_FAULT_NO_ACK = 1,     // the device does not acknowledge its address
    I2C_FAULT_DATA_NO_ACK = 2 // the device acknowledges its address but refuses every data byte
};

// Text of one log entry: "  1234 ms 42 W 0A 80 ok", "   200 ms 42 W 1F R 40 ok", "   5 ms B0 W nack-address".
std::string I2cLogLine(const I2C_LOG_ENTRY& entry);

class CardClock;

// The card's bus: devices by address, injected faults, counters and the log. Every call takes the bus lock;
// a master that drives a transfer byte by byte holds a BusLock around the whole transfer.
class CardI2cBus : public I2cBus
{
  public:
    explicit CardI2cBus(CardClock* clock);
    ~CardI2cBus() override;

    // The device answers at its Address(); a second device at the same address is refused (false).
    bool Attach(I2cChip* chip);
    I2cChip* ChipAt(BYTE address) const;

    I2C_RESULT Start(BYTE addressByte) override;
    I2C_RESULT WriteByte(BYTE value) override;
    BYTE ReadByte() override;
    void Stop() override;

    // Faults by address: from fromMs up to (not including) toMs of card time; toMs 0 = for ever.
    void SetFault(BYTE address, I2C_FAULT_KIND kind, DWORD fromMs = 0, DWORD toMs = 0);
    void ClearFaults();

    I2C_COUNTERS Counters() const;
    I2C_CHIP_COUNTERS ChipCounters(BYTE address) const;
    // The last entries of the log (at most LogCapacity), oldest first, and how many were ever made.
    std::vector<I2C_LOG_ENTRY> Log() const;
    DWORD LogTotal() const;
    void ClearLog();
    enum { LogCapacity = 4096 };
    // Also append every entry as a text line to this file (empty: none).
    void SetLogFile(const char* path);

    void Lock() const override;
    void Unlock() const override;

  private:
    struct FAULT {
        BYTE address;
        I2C_FAULT_KIND kind;
        DWORD fromMs, toMs;
    };
    I2C_FAULT_KIND FaultFor(BYTE address, DWORD nowMs) const;
    I2C_CHIP_COUNTERS& CountersOf(BYTE address);
    void EndEntry();
    DWORD NowMs() const;

    CardClock* clock_;
    mutable CRITICAL_SECTION lock_;
    std::vector<I2cChip*> chips_;
    std::vector<FAULT> faults_;
    I2C_COUNTERS counters_;
    I2C_CHIP_COUNTERS chipCounters_[128];
    std::vector<I2C_LOG_ENTRY> log_; // ring of LogCapacity entries
    DWORD logTotal_;
    std::string logFile_;
    // The transfer in progress.
    bool open_;
    I2cChip* current_; // null when the address was not acknowledged
    bool reading_;
    bool refused_; // the current device refuses its data bytes
    I2C_LOG_ENTRY entry_;
};

// Holds the bus for a transfer built from byte-level calls.
class BusLock
{
  public:
    explicit BusLock(const I2cBus& bus) : bus_(bus) { bus_.Lock(); }
    ~BusLock() { bus_.Unlock(); }
    BusLock(const BusLock&) = delete;
    BusLock& operator=(const BusLock&) = delete;

  private:
    const I2cBus& bus_;
};
