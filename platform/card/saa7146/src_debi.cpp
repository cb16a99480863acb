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
    return (bridge_.Peek(PSR) & PSR_DEBI_BUSY) != 0 && busy_;
}

Saa7146DebiCounters Saa7146DebiEngine::Counters()
{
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
    commandWritten_ = false;
    Start(bridge.Card().Clock().Now());
}

void Saa7146DebiEngine::Start(LONGLONG now)
{
    ULONG command = bridge_.Active(DEBI_COMMAND);
    ULONG count = command >> DEBI_COMMAND_COUNT_SHIFT;
    if (!count)
        return;
    if (count > kDebiImmediateMax) {
        Held hold(&lock_);
        ++counters_.blocks;
        CardTrace("bridge: DEBI block transfer of %lu bytes at 0x%04lx asked for, not carried out", count,
                  command & 0xFFFF);
        return;
    }
    cycle_.address = (USHORT)command;
    cycle_.read = (command & DEBI_COMMAND_READ) != 0;
    cycle_.count = count;
    cycle_.value = cycle_.read ? 0 : bridge_.Active(DEBI_AD) & ByteMask(count);
    // A new transfer starts with the old one's errors gone.
    bridge_.SetStatus(SSR, SSR_DEBI_ERROR | answer_.errorBits, 0);
    answer_.duration = kDebiNeverEnds;
    answer_.errorBits = 0;
    if (target_)
        answer_ = target_->Cycle(cycle_);
    cycle_.value &= ByteMask(count);
    busy_ = true;
    // At least one tick: the host always finds the port busy right after the upload.
    due_ = answer_.duration < 0 ? kDebiNeverEnds : now + (answer_.duration > 0 ? answer_.duration : 1);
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

void Saa7146DebiEngine::OnClock(Saa7146Bridge& bridge, LONGLONG now)
{
    if (!busy_ || due_ == kDebiNeverEnds || now < due_)
        return;
    busy_ = false;
    bool failed = answer_.errorBits != 0;
    {
        Held hold(&lock_);
        if (entry_ < log_.size()) {
            Saa7146DebiLogEntry& entry = log_[entry_];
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
        if (cycle_.read)
            bridge.SetEngineRegister(DEBI_AD, cycle_.value);
        bridge.SetStatus(PSR, PSR_DEBI_BUSY, 0);
        bridge.RaiseInterrupt(ISR_DEBI_DONE);
    }
    // An upload that waited for this transfer goes ahead now, and may start the next one.
    bridge.ReleaseUploads(MC2_UPLOAD_DEBI);
}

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
    if (answer_.duration >= 0 && !answer_.errorBits) {
        if (cycle.read) {
            cycle.value = ports_[cycle.address] | (cycle.count > 2 ? (ULONG)ports_[next] << 16 : 0);
        } else {
            ports_[cycle.address] = (USHORT)(cycle.value & (cycle.count > 1 ? 0xFFFF : 0xFF));
            if (cycle.count > 2)
                ports_[next] = (USHORT)(cycle.value >> 16);
        }
    }
    cycles_.push_back(cycle);
    return answer_;
}
