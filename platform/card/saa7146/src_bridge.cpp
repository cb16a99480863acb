/*
 * Models the bridge's register window. Host writes land in shadow_, the values in effect are in
 * active_, and pendingLanes_ marks the bytes still waiting for an MC2 upload. Read and Write take
 * the lock, let the engines catch up with the clock and go through ReadWhole or WriteLanes; after
 * a write the engines are told. They may answer from inside that call with RaiseInterrupt,
 * SetStatus or SetEngineRegister, which works because a thread can enter its own critical section
 * again. UpdateLine turns ISR and IER into the level the sink gets.
 */
#include "card/saa7146.h"

#include "card/cardtrace.h"
#include "regtable.h"

#include <algorithm>

#include <string.h>

using namespace saa7146;

namespace {

const size_t kLogSize = 16384;

// Four bytes are a case apart because shifting a 32-bit value by 32 is undefined.
ULONG WidthMask(int width)
{
    return width == 4 ? 0xFFFFFFFFul : (1ul << (8 * width)) - 1;
}

// The upload bits of the register's bytes selected by a lane mask (bit i = byte i).
ULONG LaneUploads(const RegInfo* reg, ULONG lanes)
{
    ULONG bits = 0;
    for (int lane = 0; lane < 4; ++lane) {
        if (lanes & (1u << lane))
            bits |= reg->upload[lane];
    }
    return bits;
}

ULONG ByteLanes(ULONG laneMask)
{
    ULONG lanes = 0;
    for (int lane = 0; lane < 4; ++lane) {
        if (laneMask & (0xFFul << (8 * lane)))
            lanes |= 1u << lane;
    }
    return lanes;
}

ULONG LaneBits(ULONG lanes)
{
    ULONG mask = 0;
    for (int lane = 0; lane < 4; ++lane) {
        if (lanes & (1u << lane))
            mask |= 0xFFul << (8 * lane);
    }
    return mask;
}

} // namespace

struct Saa7146Bridge::Locked {
    explicit Locked(Saa7146Bridge* bridge) : lock(&bridge->lock_) { EnterCriticalSection(lock); }
    ~Locked() { LeaveCriticalSection(lock); }
    CRITICAL_SECTION* lock;
};

Saa7146Bridge::Saa7146Bridge(CardModel& card)
    : card_(card), sink_(nullptr), memory_(nullptr), psr_(0), ssr_(0), heldUploads_(0), deferredUploads_(0),
      line_(false), sequence_(0), logNext_(0)
{
    InitializeCriticalSection(&lock_);
    card_.AddRef();
    memset(shadow_, 0, sizeof(shadow_));
    memset(active_, 0, sizeof(active_));
    memset(pendingLanes_, 0, sizeof(pendingLanes_));
    memset(&counters_, 0, sizeof(counters_));
    InitConfig(card_.Scenario().bridgeRevision, card_.Scenario().bridgeConfig80);
}

// Engines must be gone by now, as their destructors call RemoveEngine on this bridge.
Saa7146Bridge::~Saa7146Bridge()
{
    card_.Release();
    DeleteCriticalSection(&lock_);
}

// Callers hold lock_. Once the log is full, logNext_ is the oldest entry and the next to be
// overwritten.
void Saa7146Bridge::Append(Saa7146LogKind kind, ULONG offset, int width, ULONG value, ULONG upload)
{
    Saa7146LogEntry entry = {sequence_++, card_.Clock().Now(), kind, offset, width, value, upload};
    if (log_.size() < kLogSize) {
        log_.push_back(entry);
    } else {
        log_[logNext_] = entry;
        logNext_ = (logNext_ + 1) % kLogSize;
    }
}

// An upload bit reads as done when no byte of its group waits in a shadow and no upload of it is
// deferred. RegFind finds a row here, since WriteLanes marks lanes for REG_SHADOW rows alone.
ULONG Saa7146Bridge::UploadDone()
{
    ULONG pending = 0;
    for (ULONG i = 0; i < kWindowSize / 4; ++i) {
        if (pendingLanes_[i])
            pending |= LaneUploads(RegFind(4 * i), pendingLanes_[i]);
    }
    return MC2_UPLOAD_ALL & ~pending & ~deferredUploads_;
}

// What a read of the whole register at a dword offset gives the host.
ULONG Saa7146Bridge::ReadWhole(ULONG dword)
{
    const RegInfo* reg = RegFind(dword);
    switch (reg ? reg->kind : REG_PLAIN) {
    case REG_MC2:
        return (shadow_[dword / 4] & ~MC2_UPLOAD_ALL & 0xFFFF) | UploadDone();
    case REG_GPIO: {
        // The card's lock is taken inside the bridge's, so code that needs both has to keep this
        // order.
        CardLock hold(card_);
        return card_.Gpio().Ctrl();
    }
    case REG_STATUS:
        if (dword == PSR) {
            CardLock hold(card_);
            return (psr_ & ~(0x0Ful << kPsrGpioShift)) | (ULONG)card_.Gpio().Read(0x0F) << kPsrGpioShift;
        }
        return ssr_;
    default:
        return shadow_[dword / 4];
    }
}

ULONG Saa7146Bridge::Upload(ULONG bits)
{
    for (ULONG i = 0; i < kWindowSize / 4; ++i) {
        const RegInfo* reg = RegFind(4 * i);
        if (!reg || reg->kind != REG_SHADOW)
            continue;
        ULONG lanes = 0;
        for (int lane = 0; lane < 4; ++lane) {
            if (reg->upload[lane] & bits)
                lanes |= 1u << lane;
        }
        ULONG mask = LaneBits(lanes);
        active_[i] = (active_[i] & ~mask) | (shadow_[i] & mask);
        pendingLanes_[i] &= ~lanes;
    }
    for (int bit = 0; bit < 16; ++bit) {
        if (bits & (1u << bit))
            ++counters_.uploads[bit];
    }
    return bits;
}

void Saa7146Bridge::WriteLanes(ULONG dword, ULONG laneMask, ULONG value, ULONG* uploaded)
{
    const RegInfo* reg = RegFind(dword);
    ULONG& shadow = shadow_[dword / 4];
    ULONG& active = active_[dword / 4];
    ULONG before = ReadWhole(dword);
    ULONG bits = value & laneMask;
    switch (reg ? reg->kind : REG_PLAIN) {
    case REG_PLAIN:
        shadow = active = (shadow & ~laneMask) | bits;
        break;
    case REG_SHADOW:
        shadow = (shadow & ~laneMask) | bits;
        pendingLanes_[dword / 4] |= ByteLanes(laneMask);
        break;
    case REG_MC1:
    case REG_MC2: {
        // The high half says which bits of the low half this write changes.
        ULONG enable = bits >> 16;
        // Writing 0x00030001 sets bit 0, clears bit 1 and leaves the rest. A write that reaches
        // just the low half carries no enable bits and changes nothing.
        ULONG low = bits & 0xFFFF;
        if (reg->kind == REG_MC2) {
            ULONG asked = enable & low & MC2_UPLOAD_ALL;
            // A held upload waits for ReleaseUploads and reads as not done until then. Several
            // requests for one bit meanwhile become a single upload of what the shadows hold at
            // that time.
            deferredUploads_ |= asked & heldUploads_;
            *uploaded = Upload(asked & ~heldUploads_);
            // Upload bits are not stored, as ReadWhole works them out from what is pending.
            enable &= ~MC2_UPLOAD_ALL;
        }
        shadow = active = (shadow & ~enable) | (low & enable);
        break;
    }
    case REG_ISR:
        shadow = active = shadow & ~bits;
        break;
    case REG_STATUS:
        ++counters_.readOnlyWrites;
        CardTrace("bridge: write of 0x%08lx to the read-only %s ignored", value, reg->name);
        break;
    case REG_GPIO: {
        CardLock hold(card_);
        card_.Gpio().SetCtrl((card_.Gpio().Ctrl() & ~laneMask) | bits);
        break;
    }
    }
    ULONG after = ReadWhole(dword);
    // An engine hears of the write before the upload it caused. Callbacks must not add or remove
    // engines, which would invalidate this loop's iterators.
    for (Saa7146Engine* engine : engines_) {
        engine->OnRegisterWritten(*this, dword, before, after);
        if (*uploaded)
            engine->OnUpload(*this, *uploaded);
        if (dword == MC1 && before != after)
            engine->OnMc1Changed(*this, before, after);
    }
}

void Saa7146Bridge::UpdateLine(bool newSource)
{
    bool level = (shadow_[ISR / 4] & shadow_[IER / 4]) != 0;
    if (level != line_) {
        // Set before the sink is called, because a sink that writes a register comes back into
        // UpdateLine and must find the new level.
        line_ = level;
        if (level)
            ++counters_.lineAssertions;
        if (sink_)
            sink_->OnInterruptLine(level);
    } else if (level && newSource && sink_) {
        // The line is already high, but an enabled source was raised again, so the sink is told
        // once more.
        sink_->OnInterruptLine(true);
    }
}

// An access the bridge answers: a known width, aligned to it, inside the window. Counts what the driver never
// does (a register at a width it is not used at, an offset with no register) without refusing it.
static bool CheckAccess(ULONG offset, int width, Saa7146Counters* counters, const char* what)
{
    if ((width != 1 && width != 2 && width != 4) || offset % width || offset + width > kWindowSize) {
        ++counters->unexpectedWidth;
        CardTrace("bridge: %d-byte %s at 0x%03lx is not a register access", width, what, offset);
        return false;
    }
    // An offset with no register is still served, as a plain one. The width flags equal the byte
    // counts, so width can be tested against them directly.
    const RegInfo* reg = RegFind(offset);
    if (!reg) {
        ++counters->unknownRegister;
        CardTrace("bridge: %d-byte %s at 0x%03lx: no register there", width, what, offset);
    } else if (!(reg->widths & width)) {
        ++counters->unexpectedWidth;
        CardTrace("bridge: %d-byte %s at 0x%03lx: %s is not reached at that width", width, what, offset, reg->name);
    }
    return true;
}

void Saa7146Bridge::RunClock()
{
    LONGLONG now = card_.Clock().Now();
    for (size_t i = 0; i < engines_.size(); ++i)
        engines_[i]->OnClock(*this, now);
}

ULONG Saa7146Bridge::Read(ULONG offset, int width)
{
    Locked hold(this);
    RunClock();
    ++counters_.reads;
    ULONG value = 0;
    // Two bytes at offset 6 come from the dword at 4, shifted down by 16. A refused access reads
    // as 0 but is still counted and logged.
    if (CheckAccess(offset, width, &counters_, "read"))
        value = (ReadWhole(offset & ~3ul) >> (8 * (offset & 3))) & WidthMask(width);
    Append(SAA_LOG_READ, offset, width, value, 0);
    return value;
}

void Saa7146Bridge::Write(ULONG offset, int width, ULONG value)
{
    Locked hold(this);
    RunClock();
    ++counters_.writes;
    ULONG uploaded = 0;
    // A width other than 1, 2 or 4 gives 0 here and never reaches the shift in WidthMask.
    value &= width == 1 || width == 2 || width == 4 ? WidthMask(width) : 0;
    if (CheckAccess(offset, width, &counters_, "write")) {
        int shift = 8 * (offset & 3);
        WriteLanes(offset & ~3ul, WidthMask(width) << shift, value << shift, &uploaded);
    }
    // Logged after the engines ran, so entries they caused stand before the write itself. The
    // upload field shows what was carried out, not what was deferred.
    Append(SAA_LOG_WRITE, offset, width, value, uploaded);
    UpdateLine(false);
}

void Saa7146Bridge::SetInterruptSink(Saa7146InterruptSink* sink)
{
    Locked hold(this);
    sink_ = sink;
    // A sink set while the line is high would otherwise miss that it rose.
    if (sink_ && line_)
        sink_->OnInterruptLine(true);
}

void Saa7146Bridge::SetMemory(Saa7146Memory* memory)
{
    Locked hold(this);
    memory_ = memory;
}

void Saa7146Bridge::AddEngine(Saa7146Engine* engine)
{
    Locked hold(this);
    engines_.push_back(engine);
}

void Saa7146Bridge::RemoveEngine(Saa7146Engine* engine)
{
    Locked hold(this);
    engines_.erase(std::remove(engines_.begin(), engines_.end(), engine), engines_.end());
}

void Saa7146Bridge::RaiseInterrupt(ULONG bits)
{
    Locked hold(this);
    ++counters_.interruptsRaised;
    shadow_[ISR / 4] |= bits;
    active_[ISR / 4] = shadow_[ISR / 4];
    Append(SAA_LOG_SOURCE, ISR, 4, bits, 0);
    // ISR takes the bits even when IER masks them; a later write that enables them raises the
    // line.
    UpdateLine((bits & shadow_[IER / 4]) != 0);
}

void Saa7146Bridge::ClearInterrupt(ULONG bits)
{
    Locked hold(this);
    shadow_[ISR / 4] &= ~bits;
    active_[ISR / 4] = shadow_[ISR / 4];
    Append(SAA_LOG_SOURCE, ISR, 4, 0, 0);
    UpdateLine(false);
}

void Saa7146Bridge::SetEngineRegister(ULONG offset, ULONG value)
{
    Locked hold(this);
    ULONG i = (offset & (kWindowSize - 4)) / 4;
    // Bytes the host has written but not uploaded stay in the shadow for the coming upload. With
    // lanes 0x3 pending, the shadow keeps its low 16 bits, while active takes the whole value.
    ULONG hostBytes = LaneBits(pendingLanes_[i]);
    shadow_[i] = (shadow_[i] & hostBytes) | (value & ~hostBytes);
    active_[i] = value;
    Append(SAA_LOG_SOURCE, 4 * i, 4, value, 0);
    UpdateLine(false);
}

void Saa7146Bridge::HoldUploads(ULONG bits)
{
    Locked hold(this);
    heldUploads_ |= bits & MC2_UPLOAD_ALL;
}

void Saa7146Bridge::ReleaseUploads(ULONG bits)
{
    Locked hold(this);
    heldUploads_ &= ~bits;
    ULONG due = deferredUploads_ & bits;
    if (!due)
        return;
    // Cleared before the engines are told, since one of them may start a transfer that holds
    // uploads anew.
    deferredUploads_ &= ~due;
    Upload(due);
    Append(SAA_LOG_SOURCE, MC2, 4, due, due);
    for (size_t i = 0; i < engines_.size(); ++i)
        engines_[i]->OnUpload(*this, due);
}

void Saa7146Bridge::SetStatus(ULONG offset, ULONG mask, ULONG value)
{
    Locked hold(this);
    ULONG& status = offset == PSR ? psr_ : ssr_;
    status = (status & ~mask) | (value & mask);
    Append(SAA_LOG_SOURCE, offset == PSR ? PSR : SSR, 4, status, 0);
}

// Brings the engines up to date as Read does, but is not counted or logged as a read.
ULONG Saa7146Bridge::Peek(ULONG offset)
{
    Locked hold(this);
    RunClock();
    return ReadWhole(offset & (kWindowSize - 4));
}

ULONG Saa7146Bridge::Shadow(ULONG offset)
{
    Locked hold(this);
    return shadow_[(offset & (kWindowSize - 4)) / 4];
}

ULONG Saa7146Bridge::Active(ULONG offset)
{
    Locked hold(this);
    return active_[(offset & (kWindowSize - 4)) / 4];
}

ULONG Saa7146Bridge::PendingUploads()
{
    Locked hold(this);
    return MC2_UPLOAD_ALL & ~UploadDone();
}

bool Saa7146Bridge::InterruptLine()
{
    Locked hold(this);
    return line_;
}

Saa7146Counters Saa7146Bridge::Counters()
{
    Locked hold(this);
    return counters_;
}

std::vector<Saa7146LogEntry> Saa7146Bridge::Log()
{
    Locked hold(this);
    // Oldest first: with logNext_ at 5, entries 5 to the end come before 0 to 4. Until the log
    // fills, logNext_ is 0 and the second part is empty.
    std::vector<Saa7146LogEntry> log(log_.begin() + logNext_, log_.end());
    log.insert(log.end(), log_.begin(), log_.begin() + logNext_);
    return log;
}

void Saa7146Bridge::ClearLog()
{
    Locked hold(this);
    log_.clear();
    logNext_ = 0;
}
