// The bridge's DEBI port, its immediate half: a transfer of up to four bytes between DEBI_AD and a target on
// the DEBI bus (the encoder chip's host ports), described by DEBI_COMMAND (byte count << 17, read bit 16, the
// 16-bit address) and started by the MC2 upload of the DEBI registers after DEBI_COMMAND was written (an upload
// with no new command starts nothing). While it runs, PSR bit 19 is set and the DEBI registers take no upload
// (an upload asked meanwhile waits for the transfer's end). It ends when the target's cycle has taken its time
// on the card's clock: PSR bit 19 clears, a read's value is in DEBI_AD and ISR bit 19 is raised; or the target
// reports an error: SSR gets the error bits, ISR bit 18 is raised and PSR bit 19 stays set, as the transfer was
// never done. A target that never ends its cycle keeps the port busy for good; so does a transfer with no
// target on the bus.
//
// A command of more than four bytes is a block transfer between the target's data window and host memory at
// DEBI_AD: a physical address, or, when DEBI_PAGE bit 11 is set, an offset through the 4 KB page table at
// DEBI_PAGE's page address. The bytes cross the 16-bit bus in the swap mode of DEBI_CONFIG bits 20-21 (0: each
// word's low byte first in memory, 1: its high byte first, 2: each 32-bit group of two words reversed). A block
// is carried out at once, as its upload takes effect, and raises ISR bit 19; a block whose host memory is not
// inside one buffer the host gave the device moves nothing and ends with the DEBI error (SSR bit 21, ISR bit
// 18). Under the kernel host that memory is also a verifier stop.
#pragma once

#include "card/saa7146.h"

#include <utility>
#include <vector>

namespace saa7146 {

enum DebiBit : ULONG {
    DEBI_COMMAND_READ = 0x00010000,
    DEBI_COMMAND_COUNT_SHIFT = 17,
    PSR_DEBI_BUSY = 0x00080000,
    ISR_DEBI_DONE = 0x00080000,
    ISR_DEBI_ERROR = 0x00040000,
    SSR_DEBI_ERROR = 0x00200000, // the error a target reports by default
    DEBI_PAGE_TABLE = 0x00000800, // DEBI_PAGE: DEBI_AD is an offset through the page table
    DEBI_CONFIG_SWAP_SHIFT = 20,
};

const ULONG kDebiImmediateMax = 4;   // bytes a transfer carries through DEBI_AD
const LONGLONG kDebiNeverEnds = -1;  // a cycle's duration: the target never ends it
const ULONG kDebiPageSize = 4096;

} // namespace saa7146

// One cycle on the DEBI bus.
struct Saa7146DebiCycle {
    USHORT address;
    bool read;
    ULONG count; // bytes, 1 to 4
    ULONG value; // the bytes written, or the target's answer to a read
};

struct Saa7146DebiAnswer {
    LONGLONG duration; // 100-ns units the target holds the cycle, or kDebiNeverEnds
    ULONG errorBits;   // SSR bits the cycle ends with; 0 when it succeeds
};

// A device on the DEBI bus. Called with the bridge held: it must not call back into the bridge.
class Saa7146DebiTarget
{
  public:
    virtual Saa7146DebiAnswer Cycle(Saa7146DebiCycle& cycle) = 0;
    // A block transfer's 16-bit words through the target's window at `address`, in bus order (read: the
    // target's words into `words`). Only the error bits of the answer count. A target without a window fails.
    virtual Saa7146DebiAnswer Block(USHORT address, bool read, WORD* words, size_t count);

  protected:
    ~Saa7146DebiTarget() {}
};

// One line of the DEBI log.
enum Saa7146DebiResult {
    DEBI_RUNNING = 0, // not ended yet (or never will)
    DEBI_DONE,
    DEBI_FAILED,
};

struct Saa7146DebiLogEntry {
    LONGLONG started; // card time
    LONGLONG ended;   // card time, 0 while running
    USHORT address;
    bool read;
    ULONG count;
    ULONG value;      // written, or read
    Saa7146DebiResult result;
    ULONG errorBits;  // SSR bits of a failed transfer
};

struct Saa7146DebiCounters {
    ULONG transfers;  // immediate transfers started
    ULONG done, failed;
    ULONG blocks;      // block transfers carried out
    ULONG blockBytes;  // bytes they moved
    ULONG blockFaults; // block transfers refused: host memory outside the device's buffers, or the target failed
};

class Saa7146DebiEngine : public Saa7146Engine
{
  public:
    // Plugs into the bridge; the bridge must outlive the engine.
    explicit Saa7146DebiEngine(Saa7146Bridge& bridge);
    ~Saa7146DebiEngine();

    // The device on the bus (null: none; a transfer then never ends). It must outlive the engine or be unset.
    void SetTarget(Saa7146DebiTarget* target);

    bool Busy();
    Saa7146DebiCounters Counters();
    std::vector<Saa7146DebiLogEntry> Log();
    void ClearLog();

    void OnRegisterWritten(Saa7146Bridge& bridge, ULONG offset, ULONG before, ULONG after) override;
    void OnUpload(Saa7146Bridge& bridge, ULONG uploadBits) override;
    void OnClock(Saa7146Bridge& bridge, LONGLONG now) override;

  private:
    Saa7146DebiEngine(const Saa7146DebiEngine&) = delete;
    Saa7146DebiEngine& operator=(const Saa7146DebiEngine&) = delete;

    void Start(LONGLONG now);
    void StartBlock(LONGLONG now, ULONG command, ULONG count);
    bool BlockMemory(ULONG count, std::vector<std::pair<BYTE*, ULONG>>* chunks);
    void Append(const Saa7146DebiLogEntry& entry);

    CRITICAL_SECTION lock_; // the log and counters, for readers outside the bridge's lock
    Saa7146Bridge& bridge_;
    Saa7146DebiTarget* target_;
    bool commandWritten_; // DEBI_COMMAND written since the last upload
    bool busy_;
    LONGLONG due_; // when the running transfer ends, or kDebiNeverEnds
    Saa7146DebiCycle cycle_;
    Saa7146DebiAnswer answer_;
    size_t entry_; // the running transfer's line in the log
    std::vector<Saa7146DebiLogEntry> log_;
    Saa7146DebiCounters counters_;
};

// A stand-in device for the DEBI bus until the encoder chip answers there: 65,536 16-bit ports that keep what is
// written and give it back, a log of every cycle, and the answer every cycle gets (its time, an error, or no end
// at all).
class Saa7146DebiTestTarget : public Saa7146DebiTarget
{
  public:
    Saa7146DebiTestTarget();
    Saa7146DebiAnswer Cycle(Saa7146DebiCycle& cycle) override;

    // Every later cycle takes duration (100-ns units, or kDebiNeverEnds) and ends with the error bits.
    void SetAnswer(LONGLONG duration, ULONG errorBits);
    USHORT Port(USHORT address) const { return ports_[address]; }
    void SetPort(USHORT address, USHORT value) { ports_[address] = value; }
    std::vector<Saa7146DebiCycle> Cycles() const { return cycles_; }

    // The data window at 0x8000: block reads take `window` word by word (0 when it is used up); block writes
    // append to `taken`.
    Saa7146DebiAnswer Block(USHORT address, bool read, WORD* words, size_t count) override;
    std::vector<WORD> window;
    std::vector<WORD> taken;

  private:
    size_t windowAt_ = 0;
    std::vector<USHORT> ports_;
    std::vector<Saa7146DebiCycle> cycles_;
    Saa7146DebiAnswer answer_;
};
