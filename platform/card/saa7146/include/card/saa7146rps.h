// The bridge's two RPS engines (register programming sequencers): each runs a program of command words it
// fetches from host memory by physical address, started by its MC1 bit (12 for engine 0, 13 for engine 1) at
// the address in RPS_ADDR0 or RPS_ADDR1. A program waits for signal events (field starts of the video ports,
// line counts against RPS_THRESH0/1, uploads done), uploads shadow registers, writes and stores registers and
// raises the engine's interrupt; it jumps back to its start to repeat field by field.
//
// The engines run a program as far as it goes at once (up to a pause whose events are not met, a stop, or a
// step limit for a program that never pauses), on the thread that started it or signalled the event it waited
// for, with the bridge held. Every command carried out is kept in a trace for tests.
#pragma once

#include "card/saa7146.h"

#include <vector>

namespace saa7146 {

// RPS command opcodes: the top four bits of a command word.
enum RpsOpcode : ULONG {
    RPS_CLEAR = 0x00000000,    // plus event bits: clear those signal events (none: no operation)
    RPS_PAUSE = 0x20000000,    // plus event bits and mode << 26: wait until they are met
    RPS_UPLOAD = 0x40000000,   // plus MC2 upload bits
    RPS_STOP = 0x50000000,
    RPS_INTERRUPT = 0x60000000,
    RPS_JUMP = 0x80000000,     // the target's physical address follows
    RPS_WRITE = 0x90000000,    // plus count << 8 plus register >> 2; count values follow
    RPS_STORE = 0xA0000000,    // plus count << 8 plus register >> 2; the memory address follows
    RPS_MASKED = 0xC0000000,   // plus register >> 2; mask and value follow
};

// Signal events a pause waits on (the low 26 bits of its word; MC2's upload bits 0-10 are the uploads done).
enum RpsEvent : ULONG {
    RPS_EVENT_UPLOADS = 0x000007FF, // an upload of that MC2 bit was carried out
    RPS_EVENT_FIELD_A_EVEN = 0x0800, // an even field begins on video port A
    RPS_EVENT_FIELD_A_ODD = 0x1000,
    RPS_EVENT_FIELD_B_EVEN = 0x2000,
    RPS_EVENT_FIELD_B_ODD = 0x4000,
    RPS_EVENT_LINE_A = 0x8000,  // port A's line count reached the engine's threshold (bits 11-0)
    RPS_EVENT_LINE_B = 0x10000, // port B's line count reached its threshold (bits 27-16)
    RPS_EVENT_MASK = 0x03FFFFFF,
};

// Per engine: the ISR bits it raises.
const ULONG kRpsInterruptBit[2] = {0x08000000, 0x10000000};
const ULONG kRpsLateBit[2] = {0x02000000, 0x04000000};
const ULONG kRpsTimeoutBit[2] = {0x00200000, 0x00400000};
const ULONG kRpsErrorBit[2] = {0x00800000, 0x01000000};
const ULONG kRpsRunBit[2] = {0x1000, 0x2000}; // MC1

// One command an engine carried out.
struct RpsStep {
    int engine;
    ULONG address; // physical, of the command word
    ULONG command;
    ULONG arg[2];  // the words that follow it (target, mask and value, or first value; store address)
    LONGLONG cardTime;
};

enum RpsState {
    RPS_STOPPED = 0,
    RPS_RUNNING, // has more to do (a step-limited program continues on the next event)
    RPS_PAUSED,  // waits for events
    RPS_HALTED,  // ran a stop command or failed; stays so until its MC1 bit is set again
};

} // namespace saa7146

class Saa7146Rps : public Saa7146Engine
{
  public:
    // Plugs both engines into the bridge; the bridge must outlive it.
    explicit Saa7146Rps(Saa7146Bridge& bridge);
    ~Saa7146Rps();

    // The source side: signal events (for both engines; the video and DEBI engines raise them, tests too).
    void SignalEvents(ULONG events);
    // A video port's line counter (0 port A, 1 port B) moved to this line: an engine whose threshold for that
    // port it reaches or passes gets the port's line event.
    void LineCount(int port, ULONG line);
    // A field begins on both video ports: its field events, and each port's line count as far as the field's
    // counting goes (lines[0] port A, lines[1] port B), latched together, so a pause waiting for the field or
    // its line is met once a field.
    void SignalField(ULONG events, const ULONG lines[2]);
    // The conditions the driver must recover from: an event the program waited for came late (ISR 25/26), or
    // the pause time-out ran out (ISR 21/22; the engine stops, as the bridge does on RPS_TOV).
    void InjectLate(int engine);
    void InjectTimeout(int engine);

    // For tests.
    saa7146::RpsState State(int engine);
    ULONG ProgramCounter(int engine);
    ULONG PendingEvents(int engine);
    std::vector<saa7146::RpsStep> Trace();
    void ClearTrace();

    void OnUpload(Saa7146Bridge& bridge, ULONG uploadBits) override;
    void OnMc1Changed(Saa7146Bridge& bridge, ULONG before, ULONG after) override;

  private:
    Saa7146Rps(const Saa7146Rps&) = delete;
    Saa7146Rps& operator=(const Saa7146Rps&) = delete;

    struct Engine {
        saa7146::RpsState state;
        ULONG pc;
        ULONG events; // latched signal events not yet consumed or cleared
        ULONG lastLine[2];
    };

    void Run();
    bool Step(int index); // false when the engine stops running for now
    bool Fetch(int index, ULONG address, ULONG* word);
    void Fail(int index, const char* why);
    void WriteRegister(ULONG offset, ULONG mask, ULONG value);
    void Record(int index, ULONG address, ULONG command, ULONG arg0, ULONG arg1);

    Saa7146Bridge& bridge_;
    Engine engines_[2];
    bool running_; // inside Run: a nested trigger is taken up by the outer loop
    bool again_;
    std::vector<saa7146::RpsStep> trace_;
};
