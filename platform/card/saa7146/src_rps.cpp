#include "card/saa7146rps.h"

#include "card/cardtrace.h"
#include "regtable.h"

#include <string.h>

using namespace saa7146;

namespace {

// Commands one engine carries out per trigger: a program that loops without a pause would hold the bridge for
// good, so it goes on at the next event instead.
const int kStepLimit = 4096;
const size_t kTraceSize = 16384;

// Whether a pause's events are met: mode bit 0 asks for all of them, else any one.
bool Met(ULONG pending, ULONG events, ULONG mode)
{
    if (!events)
        return true;
    return (mode & 1) ? (pending & events) == events : (pending & events) != 0;
}

// The register a command addresses (register >> 2 in its low byte).
ULONG CommandRegister(ULONG word)
{
    return (word & 0xFF) << 2;
}

ULONG CommandCount(ULONG word)
{
    return (word >> 8) & 0xFF;
}

// The bus width that reaches a register's bytes under the mask: the whole register where it takes 32 bits,
// else the narrowest width it is reached at.
int LaneWidth(const RegInfo* reg)
{
    if (!reg || (reg->widths & W32))
        return 4;
    return (reg->widths & W16) ? 2 : 1;
}

} // namespace

Saa7146Rps::Saa7146Rps(Saa7146Bridge& bridge) : bridge_(bridge), running_(false), again_(false)
{
    memset(engines_, 0, sizeof(engines_));
    bridge_.AddEngine(this);
}

Saa7146Rps::~Saa7146Rps()
{
    bridge_.RemoveEngine(this);
}

void Saa7146Rps::Record(int index, ULONG address, ULONG command, ULONG arg0, ULONG arg1)
{
    RpsStep step = {index, address, command, {arg0, arg1}, bridge_.Card().Clock().Now()};
    if (trace_.size() >= kTraceSize)
        trace_.erase(trace_.begin(), trace_.begin() + kTraceSize / 2);
    trace_.push_back(step);
}

bool Saa7146Rps::Fetch(int index, ULONG address, ULONG* word)
{
    Saa7146Memory* memory = bridge_.Memory();
    const ULONG* at = memory ? (const ULONG*)memory->PhysicalToVirtual(address, 4) : nullptr;
    if (!at) {
        Fail(index, "a command word outside host memory");
        return false;
    }
    *word = *at;
    return true;
}

// The bridge reports what its engine cannot carry out as the engine's error and stops it.
void Saa7146Rps::Fail(int index, const char* why)
{
    CardTrace("bridge: RPS engine %d at 0x%08lx: %s", index, engines_[index].pc, why);
    engines_[index].state = RPS_HALTED;
    bridge_.RaiseInterrupt(kRpsErrorBit[index]);
}

// A bus-master write: only the bytes under the mask change, reached at the register's own width.
void Saa7146Rps::WriteRegister(ULONG offset, ULONG mask, ULONG value)
{
    offset &= kWindowSize - 4;
    const RegInfo* reg = RegFind(offset);
    int width = LaneWidth(reg);
    if (width == 4) {
        ULONG now = mask == 0xFFFFFFFF ? 0 : bridge_.Peek(offset);
        bridge_.Write(offset, 4, (now & ~mask) | (value & mask));
        return;
    }
    ULONG now = bridge_.Peek(offset);
    ULONG merged = (now & ~mask) | (value & mask);
    ULONG laneMask = width == 2 ? 0xFFFF : 0xFF;
    for (int shift = 0; shift < 32; shift += 8 * width) {
        if (mask & (laneMask << shift))
            bridge_.Write(offset + shift / 8, width, (merged >> shift) & laneMask);
    }
}

// One command of an engine; false when it does not go on now (paused, stopped, failed).
bool Saa7146Rps::Step(int index)
{
    Engine& engine = engines_[index];
    ULONG address = engine.pc;
    ULONG word;
    if (!Fetch(index, address, &word))
        return false;
    ULONG args[2] = {0, 0};
    switch (word & 0xF0000000) {
    case RPS_CLEAR:
        engine.events &= ~(word & RPS_EVENT_MASK);
        engine.pc += 4;
        break;
    case RPS_PAUSE: {
        ULONG events = word & RPS_EVENT_MASK;
        ULONG mode = (word >> 26) & 3;
        if (!Met(engine.events, events, mode)) {
            engine.state = RPS_PAUSED;
            return false;
        }
        // Met events are used up: the next pause on them waits for the next field.
        engine.events &= ~events;
        engine.pc += 4;
        break;
    }
    case RPS_UPLOAD: {
        ULONG bits = word & MC2_UPLOAD_ALL;
        engine.pc += 4;
        if (bits)
            bridge_.Write(MC2, 4, bits << 16 | bits);
        break;
    }
    case RPS_STOP:
        Record(index, address, word, 0, 0);
        engine.state = RPS_HALTED;
        return false;
    case RPS_INTERRUPT:
        bridge_.RaiseInterrupt(kRpsInterruptBit[index]);
        engine.pc += 4;
        break;
    case RPS_JUMP:
        if (!Fetch(index, address + 4, &args[0]))
            return false;
        engine.pc = args[0];
        break;
    case RPS_WRITE: {
        ULONG count = CommandCount(word);
        ULONG reg = CommandRegister(word);
        ULONG values[256];
        for (ULONG i = 0; i < count; ++i) {
            if (!Fetch(index, address + 4 + 4 * i, &values[i]))
                return false;
            if (i < 2)
                args[i] = values[i];
        }
        // The next word first: a register the program writes may restart or stop this engine.
        engine.pc = address + 4 + 4 * count;
        for (ULONG i = 0; i < count; ++i)
            WriteRegister(reg + 4 * i, 0xFFFFFFFF, values[i]);
        break;
    }
    case RPS_STORE: {
        ULONG count = CommandCount(word);
        ULONG reg = CommandRegister(word);
        if (!Fetch(index, address + 4, &args[0]))
            return false;
        Saa7146Memory* memory = bridge_.Memory();
        ULONG* to = memory && count ? (ULONG*)memory->PhysicalToVirtual(args[0], 4 * count) : nullptr;
        if (count && !to) {
            Fail(index, "a store outside host memory");
            return false;
        }
        for (ULONG i = 0; i < count; ++i)
            to[i] = bridge_.Peek((reg + 4 * i) & (kWindowSize - 4));
        engine.pc = address + 8;
        break;
    }
    case RPS_MASKED:
        if (!Fetch(index, address + 4, &args[0]) || !Fetch(index, address + 8, &args[1]))
            return false;
        engine.pc = address + 12;
        WriteRegister(CommandRegister(word), args[0], args[1]);
        break;
    default:
        Record(index, address, word, 0, 0);
        Fail(index, "an unknown command");
        return false;
    }
    Record(index, address, word, args[0], args[1]);
    return engine.state == RPS_RUNNING || engine.state == RPS_PAUSED;
}

// Runs every engine that can go on, until each waits, stops or used its steps. A trigger arriving from inside
// (a register the program writes reaching an engine hook) is taken up by this loop, not run nested.
void Saa7146Rps::Run()
{
    if (running_) {
        again_ = true;
        return;
    }
    running_ = true;
    do {
        again_ = false;
        for (int index = 0; index < 2; ++index) {
            Engine& engine = engines_[index];
            if (engine.state != RPS_RUNNING && engine.state != RPS_PAUSED)
                continue;
            engine.state = RPS_RUNNING;
            int steps = 0;
            while (steps++ < kStepLimit && (engine.state == RPS_RUNNING) && Step(index)) {
            }
        }
    } while (again_);
    running_ = false;
}

void Saa7146Rps::OnMc1Changed(Saa7146Bridge& bridge, ULONG before, ULONG after)
{
    bool start = false;
    for (int index = 0; index < 2; ++index) {
        Engine& engine = engines_[index];
        bool was = (before & kRpsRunBit[index]) != 0;
        bool is = (after & kRpsRunBit[index]) != 0;
        if (is && !was) {
            // Starting reads the program's address and begins at its first word, with no events pending.
            engine.pc = bridge.Active(index ? RPS_ADDR1 : RPS_ADDR0);
            engine.events = 0;
            engine.state = RPS_RUNNING;
            start = true;
        } else if (!is && was) {
            engine.state = RPS_STOPPED;
        }
    }
    if (start)
        Run();
}

void Saa7146Rps::OnUpload(Saa7146Bridge&, ULONG uploadBits)
{
    for (Engine& engine : engines_)
        engine.events |= uploadBits & RPS_EVENT_UPLOADS;
    // A paused program waiting for this upload goes on.
    if (!running_)
        Run();
    else
        again_ = true;
}

void Saa7146Rps::SignalEvents(ULONG events)
{
    bridge_.Hold();
    for (Engine& engine : engines_)
        engine.events |= events & RPS_EVENT_MASK;
    Run();
    bridge_.Unhold();
}

void Saa7146Rps::LineCount(int port, ULONG line)
{
    if (port < 0 || port > 1)
        return;
    bridge_.Hold();
    for (int index = 0; index < 2; ++index) {
        Engine& engine = engines_[index];
        ULONG threshold = (bridge_.Active(index ? RPS_THRESH1 : RPS_THRESH0) >> (16 * port)) & 0xFFF;
        ULONG last = engine.lastLine[port];
        // Reached or passed since the last count (a new field starts again from a lower line).
        if (line >= threshold && (last < threshold || line < last))
            engine.events |= port ? RPS_EVENT_LINE_B : RPS_EVENT_LINE_A;
        engine.lastLine[port] = line;
    }
    Run();
    bridge_.Unhold();
}

void Saa7146Rps::SignalField(ULONG events, const ULONG lines[2])
{
    bridge_.Hold();
    for (int index = 0; index < 2; ++index) {
        Engine& engine = engines_[index];
        engine.events |= events & RPS_EVENT_MASK;
        for (int port = 0; port < 2; ++port) {
            ULONG threshold = (bridge_.Active(index ? RPS_THRESH1 : RPS_THRESH0) >> (16 * port)) & 0xFFF;
            if (lines[port] >= threshold)
                engine.events |= port ? RPS_EVENT_LINE_B : RPS_EVENT_LINE_A;
            engine.lastLine[port] = lines[port];
        }
    }
    Run();
    bridge_.Unhold();
}

void Saa7146Rps::InjectLate(int engine)
{
    if (engine == 0 || engine == 1)
        bridge_.RaiseInterrupt(kRpsLateBit[engine]);
}

void Saa7146Rps::InjectTimeout(int engine)
{
    if (engine != 0 && engine != 1)
        return;
    bridge_.Hold();
    if (engines_[engine].state != RPS_STOPPED)
        engines_[engine].state = RPS_HALTED;
    bridge_.RaiseInterrupt(kRpsTimeoutBit[engine]);
    bridge_.Unhold();
}

RpsState Saa7146Rps::State(int engine)
{
    bridge_.Hold();
    RpsState state = engines_[engine & 1].state;
    bridge_.Unhold();
    return state;
}

ULONG Saa7146Rps::ProgramCounter(int engine)
{
    bridge_.Hold();
    ULONG pc = engines_[engine & 1].pc;
    bridge_.Unhold();
    return pc;
}

ULONG Saa7146Rps::PendingEvents(int engine)
{
    bridge_.Hold();
    ULONG events = engines_[engine & 1].events;
    bridge_.Unhold();
    return events;
}

std::vector<RpsStep> Saa7146Rps::Trace()
{
    bridge_.Hold();
    std::vector<RpsStep> trace = trace_;
    bridge_.Unhold();
    return trace;
}

void Saa7146Rps::ClearTrace()
{
    bridge_.Hold();
    trace_.clear();
    bridge_.Unhold();
}
