/*
 * Carries out DEBI transfers against a target. A write of the command is noted, and the upload
 * that puts it into effect calls Start. Small counts become one Cycle through DEBI_AD, which
 * OnClock ends when its time is up; larger ones are copied to or from host memory at once by
 * StartBlock. The outcome goes to the log, the counters, the status registers and an interrupt.
 * The bridge's lock covers the transfer state in these callbacks, and lock_, taken inside it,
 * guards the log and counters.
 */
#include "card/saa7146debi.h"

#include "card/cardtrace.h"

#include <string.h>

using namespace saa7146;

namespace {

const size_t kDebiLogSize = 4096;

ULONG ByteMask(ULONG count)
{
    return count >= 4 ? 0xFFFFFFFFul : (1ul << (8 * count)) - 1;
}

struct Held {
    explicit Held(CRITICAL_SECTION* lock) : lock(lock) { EnterCriticalSection(lock); }
    ~Held() { LeaveCriticalSection(lock); }
    CRITICAL_SECTION* lock;
};

} // namespace

Saa7146DebiEngine::Saa7146DebiEngine(Saa7146Bridge& bridge)
    : bridge_(bridge), target_(nullptr), commandWritten_(false), busy_(false), due_(0), entry_(0)
{
    InitializeCriticalSection(&lock_);
    memset(&cycle_, 0, sizeof(cycle_));
    memset(&answer_, 0, sizeof(answer_));
    memset(&counters_, 0, sizeof(counters_));
    bridge_.AddEngine(this);
}

Saa7146DebiEngine::~Saa7146DebiEngine()
{
    bridge_.RemoveEngine(this);
    DeleteCriticalSection(&lock_);
}

void Saa7146DebiEngine::SetTarget(Saa7146DebiTarget* target)
{
    Held hold(&lock_);
    target_ = target;
}

bool Saa7146DebiEngine::Busy()
{
    // Peek runs the clock, which may end the transfer, so busy_ is read after it. busy_ is needed
    // as well because PSR keeps its busy bit after a failed cycle.
    return (bridge_.Peek(PSR) & PSR_DEBI_BUSY) != 0 && busy_;
}

Saa7146DebiCounters Saa7146DebiEngine::Counters()
{
    // Peek comes before lock_ is taken: it enters the bridge's lock, and OnClock, called from
    // there, takes lock_. The other order could deadlock with a register access on another thread.
    bridge_.Peek(PSR);
    Held hold(&lock_);
    return counters_;
}

std::vector<Saa7146DebiLogEntry> Saa7146DebiEngine::Log()
{
    bridge_.Peek(PSR);
    Held hold(&lock_);
    return log_;
}

void Saa7146DebiEngine::ClearLog()
{
    Held hold(&lock_);
    log_.clear();
    // With the log empty, OnClock finds no entry for a cycle still running and just skips that
    // step.
    entry_ = 0;
}

void Saa7146DebiEngine::Append(const Saa7146DebiLogEntry& entry)
{
    Held hold(&lock_);
    if (log_.size() >= kDebiLogSize)
        log_.erase(log_.begin());
    log_.push_back(entry);
    entry_ = log_.size() - 1;
}

void Saa7146DebiEngine::OnRegisterWritten(Saa7146Bridge&, ULONG offset, ULONG, ULONG)
{
    if (offset == DEBI_COMMAND)
        commandWritten_ = true;
}

void Saa7146DebiEngine::OnUpload(Saa7146Bridge& bridge, ULONG uploadBits)
{
    // Only a new command starts a transfer: the DEBI group is also uploaded with the burst bytes at 0x48, and
    // running the last command again would read a port of the chip twice.
    if (!(uploadBits & MC2_UPLOAD_DEBI) || !commandWritten_)
        return;
    // Cleared first, because a block raises its interrupt inside Start, and the sink may write the
    // next command there.
    commandWritten_ = false;
    Start(bridge.Card().Clock().Now());
}

void Saa7146DebiEngine::Start(LONGLONG now)
{
    ULONG command = bridge_.Active(DEBI_COMMAND);
    ULONG count = command >> DEBI_COMMAND_COUNT_SHIFT;
    // A count of 0 does nothing: no busy bit, no interrupt, no log entry.
    if (!count)
        return;
    if (count > kDebiImmediateMax) {
        StartBlock(now, command, count);
        return;
    }
    cycle_.address = (USHORT)command;
    cycle_.read = (command & DEBI_COMMAND_READ) != 0;
    cycle_.count = count;
    cycle_.value = cycle_.read ? 0 : bridge_.Active(DEBI_AD) & ByteMask(count);
    // A new transfer starts with the old one's errors gone.
    bridge_.SetStatus(SSR, SSR_DEBI_ERROR | answer_.errorBits, 0);
    // Without a target this stands, and the port stays busy.
    answer_.duration = kDebiNeverEnds;
    answer_.errorBits = 0;
    if (target_)
        answer_ = target_->Cycle(cycle_);
    cycle_.value &= ByteMask(count);
    busy_ = true;
    // At least one tick: the host always finds the port busy right after the upload.
    due_ = answer_.duration < 0 ? kDebiNeverEnds : now + (answer_.duration > 0 ? answer_.duration : 1);
    // A command uploaded while this cycle runs waits until OnClock releases it, so it cannot
    // overwrite cycle_ and answer_ before they are used.
    bridge_.HoldUploads(MC2_UPLOAD_DEBI);
    bridge_.SetStatus(PSR, PSR_DEBI_BUSY, PSR_DEBI_BUSY);
    {
        Held hold(&lock_);
        ++counters_.transfers;
    }
    Saa7146DebiLogEntry entry = {now, 0, cycle_.address, cycle_.read, count, cycle_.read ? 0 : cycle_.value,
                                 DEBI_RUNNING, 0};
    Append(entry);
}

// The host memory of a block: one piece per page it touches, each inside one buffer of the host's, else false.
bool Saa7146DebiEngine::BlockMemory(ULONG count, std::vector<std::pair<BYTE*, ULONG>>* chunks)
{
    Saa7146Memory* memory = bridge_.Memory();
    if (!memory)
        return false;
    ULONG page = bridge_.Active(DEBI_PAGE);
    ULONG address = bridge_.Active(DEBI_AD);
    // The pieces are all found before a byte moves, so a bad page late in the block leaves host
    // memory untouched.
    while (count) {
        ULONG chunk = kDebiPageSize - (address & (kDebiPageSize - 1));
        if (chunk > count)
            chunk = count;
        ULONG physical = address;
        if (page & DEBI_PAGE_TABLE) {
            ULONG entry = address / kDebiPageSize;
            if (entry >= kDebiPageSize / 4)
                return false;
            const ULONG* table =
                (const ULONG*)memory->PhysicalToVirtual((page & ~(kDebiPageSize - 1)) + 4 * entry, 4);
            if (!table)
                return false;
            physical = (*table & ~(kDebiPageSize - 1)) | (address & (kDebiPageSize - 1));
        }
        BYTE* at = (BYTE*)memory->PhysicalToVirtual(physical, chunk);
        if (!at)
            return false;
        chunks->push_back(std::make_pair(at, chunk));
        address += chunk;
        count -= chunk;
    }
    return true;
}

namespace {

// Bus words and the bytes in host memory, in the swap mode of DEBI_CONFIG.
void WordsToBytes(const WORD* words, size_t count, ULONG swap, BYTE* bytes)
{
    // Words 0x1234 0x5678 become bytes 34 12 78 56 without a swap, 12 34 56 78 in mode 1 and 56 78
    // 12 34 in mode 2. Mode 3 acts as no swap.
    for (size_t i = 0; i < count; ++i) {
        WORD w = words[i];
        // i ^ 1 is the other word of the pair; an odd last word has none and is swapped within its
        // own 16 bits.
        if (swap == 2 && (i ^ 1) < count) {
            // The two words of a 32-bit group, all four bytes reversed.
            size_t at = 4 * (i / 2) + (i & 1 ? 0 : 2);
            bytes[at] = (BYTE)(w >> 8);
            bytes[at + 1] = (BYTE)w;
        } else if (swap == 1 || swap == 2) {
            bytes[2 * i] = (BYTE)(w >> 8);
            bytes[2 * i + 1] = (BYTE)w;
        } else {
            bytes[2 * i] = (BYTE)w;
            bytes[2 * i + 1] = (BYTE)(w >> 8);
        }
    }
}

// Has to mirror WordsToBytes case by case, or data written and read back would change its order.
void BytesToWords(const BYTE* bytes, size_t count, ULONG swap, WORD* words)
{
    for (size_t i = 0; i < count; ++i) {
        if (swap == 2 && (i ^ 1) < count) {
            size_t at = 4 * (i / 2) + (i & 1 ? 0 : 2);
            words[i] = (WORD)(bytes[at] << 8 | bytes[at + 1]);
        } else if (swap == 1 || swap == 2) {
            words[i] = (WORD)(bytes[2 * i] << 8 | bytes[2 * i + 1]);
        } else {
            words[i] = (WORD)(bytes[2 * i] | bytes[2 * i + 1] << 8);
        }
    }
}

} // namespace

// A block transfer runs as its upload takes effect: the RPS program that uploads block after block goes on at
// once, and the host sees the data in memory when the program's interrupt comes.
void Saa7146DebiEngine::StartBlock(LONGLONG now, ULONG command, ULONG count)
{
    USHORT address = (USHORT)command;
    bool read = (command & DEBI_COMMAND_READ) != 0;
    ULONG swap = (bridge_.Active(DEBI_CONFIG) >> DEBI_CONFIG_SWAP_SHIFT) & 3;
    bridge_.SetStatus(SSR, SSR_DEBI_ERROR | answer_.errorBits, 0);
    answer_.errorBits = 0;
    std::vector<std::pair<BYTE*, ULONG>> chunks;
    ULONG errorBits = 0;
    if (!BlockMemory(count, &chunks)) {
        CardTrace("bridge: DEBI block of %lu bytes at 0x%08lx (page 0x%08lx) is outside host memory", count,
                  bridge_.Active(DEBI_AD), bridge_.Active(DEBI_PAGE));
        errorBits = SSR_DEBI_ERROR;
    } else if (!target_) {
        errorBits = SSR_DEBI_ERROR;
    } else {
        // An odd count takes one more word: 5 bytes make 3 words. A write fills the spare byte
        // with zero, and a read copies just 5 bytes to the host.
        size_t words = (count + 1) / 2;
        std::vector<WORD> bus(words);
        std::vector<BYTE> bytes(2 * words, 0);
        if (read) {
            errorBits = target_->Block(address, true, bus.data(), words).errorBits;
            if (!errorBits) {
                WordsToBytes(bus.data(), words, swap, bytes.data());
                size_t at = 0;
                for (const auto& chunk : chunks) {
                    memcpy(chunk.first, bytes.data() + at, chunk.second);
                    at += chunk.second;
                }
            }
        } else {
            size_t at = 0;
            for (const auto& chunk : chunks) {
                memcpy(bytes.data() + at, chunk.first, chunk.second);
                at += chunk.second;
            }
            BytesToWords(bytes.data(), words, swap, bus.data());
            errorBits = target_->Block(address, false, bus.data(), words).errorBits;
        }
    }
    // A block begins and ends at the same time, and its value field holds DEBI_AD rather than
    // data.
    Saa7146DebiLogEntry entry = {now, now, address, read, count, bridge_.Active(DEBI_AD),
                                 errorBits ? DEBI_FAILED : DEBI_DONE, errorBits};
    Append(entry);
    {
        Held hold(&lock_);
        if (errorBits) {
            ++counters_.blockFaults;
        } else {
            ++counters_.blocks;
            counters_.blockBytes += count;
        }
    }
    // The status is set before the interrupt, as the sink may read it during the call.
    if (errorBits) {
        bridge_.SetStatus(SSR, errorBits, errorBits);
        bridge_.RaiseInterrupt(ISR_DEBI_ERROR);
    } else {
        // A block does not set the busy bit; this clears one that a failed cycle left behind.
        bridge_.SetStatus(PSR, PSR_DEBI_BUSY, 0);
        bridge_.RaiseInterrupt(ISR_DEBI_DONE);
    }
}

void Saa7146DebiEngine::OnClock(Saa7146Bridge& bridge, LONGLONG now)
{
    if (!busy_ || due_ == kDebiNeverEnds || now < due_)
        return;
    // Cleared before the interrupt below, which may lead to a register access that runs the clock
    // again and would end this cycle twice.
    busy_ = false;
    bool failed = answer_.errorBits != 0;
    {
        Held hold(&lock_);
        if (entry_ < log_.size()) {
            Saa7146DebiLogEntry& entry = log_[entry_];
            // The time the cycle was due, which may be earlier than the access that noticed it.
            entry.ended = due_;
            entry.result = failed ? DEBI_FAILED : DEBI_DONE;
            entry.errorBits = answer_.errorBits;
            if (cycle_.read && !failed)
                entry.value = cycle_.value;
        }
        ++(failed ? counters_.failed : counters_.done);
    }
    if (failed) {
        bridge.SetStatus(SSR, answer_.errorBits, answer_.errorBits);
        bridge.RaiseInterrupt(ISR_DEBI_ERROR);
    } else {
        // Data first, then the busy bit, then the interrupt, so a host that acts on either signal
        // finds the value in DEBI_AD.
        if (cycle_.read)
            bridge.SetEngineRegister(DEBI_AD, cycle_.value);
        bridge.SetStatus(PSR, PSR_DEBI_BUSY, 0);
        bridge.RaiseInterrupt(ISR_DEBI_DONE);
    }
    // An upload that waited for this transfer goes ahead now, and may start the next one.
    bridge.ReleaseUploads(MC2_UPLOAD_DEBI);
}

// A target that does not override this fails its blocks and can serve single cycles alone.
Saa7146DebiAnswer Saa7146DebiTarget::Block(USHORT, bool, WORD*, size_t)
{
    Saa7146DebiAnswer answer = {0, SSR_DEBI_ERROR};
    return answer;
}

Saa7146DebiAnswer Saa7146DebiTestTarget::Block(USHORT address, bool read, WORD* words, size_t count)
{
    // Blocks go through address 0x8000 alone; other addresses fail without moving data.
    Saa7146DebiAnswer answer = {0, address == 0x8000 ? 0ul : (ULONG)SSR_DEBI_ERROR};
    if (answer.errorBits)
        return answer;
    for (size_t i = 0; i < count; ++i) {
        // Reading goes on from where the last block stopped, and gives zeros once window is used
        // up.
        if (read)
            words[i] = windowAt_ < window.size() ? window[windowAt_++] : 0;
        else
            taken.push_back(words[i]);
    }
    return answer;
}

// There is an element for each 16-bit address, so no cycle can index past the end.
Saa7146DebiTestTarget::Saa7146DebiTestTarget() : ports_(0x10000, 0)
{
    answer_.duration = 1;
    answer_.errorBits = 0;
}

void Saa7146DebiTestTarget::SetAnswer(LONGLONG duration, ULONG errorBits)
{
    answer_.duration = duration;
    answer_.errorBits = errorBits;
}

Saa7146DebiAnswer Saa7146DebiTestTarget::Cycle(Saa7146DebiCycle& cycle)
{
    // A 16-bit port per address; four bytes reach the port after it too.
    USHORT next = (USHORT)(cycle.address + 2);
    // A cycle that fails or never ends leaves the ports alone but is still recorded. Four bytes
    // 0x12345678 written at 0x10 put 0x5678 there and 0x1234 at 0x12.
    if (answer_.duration >= 0 && !answer_.errorBits) {
        if (cycle.read) {
            cycle.value = ports_[cycle.address] | (cycle.count > 2 ? (ULONG)ports_[next] << 16 : 0);
        } else {
            // A single byte is stored with the port's upper byte cleared.
            ports_[cycle.address] = (USHORT)(cycle.value & (cycle.count > 1 ? 0xFFFF : 0xFF));
            if (cycle.count > 2)
                ports_[next] = (USHORT)(cycle.value >> 16);
        }
    }
    cycles_.push_back(cycle);
    return answer_;
}
