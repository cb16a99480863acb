// The start signal between a worker-thread filter's Run and its worker thread, which waits for it between
// runs. A pulse of an event reaches only a thread that is waiting at that moment: a Run that came while the
// worker was still on its way to the wait (just after the thread was made, or while it tidied up the run
// before) was lost, the recording stayed empty and the next Stop waited for ever. A run asked for here stays
// asked for until the worker takes it. A Run that comes while a run is in progress (a pause, then Run again)
// leaves nothing behind, as a pulse with nobody waiting did, so no run starts by itself after a Stop.
#pragma once

#include "filtercommon/autoevent.h"

#include <windows.h>

class RunSignal
{
  public:
    RunSignal();
    ~RunSignal();
    RunSignal(const RunSignal&) = delete;
    RunSignal& operator=(const RunSignal&) = delete;

    // Makes the event; 0 on success, 1 when it exists already or cannot be made.
    int Create();

    // Filter side. Asks for a run; true when one is asked for now, false when a run is in progress or asked
    // for already (nothing changes then). prepare runs first, only in the first case, before the worker can
    // take the run: what each run needs ready from its first moment (files the streaming threads write).
    template <class Prepare> bool Start(Prepare prepare)
    {
        Lock lock(&cs_);
        if (state_ != Idle)
            return false;
        prepare();
        state_ = Asked;
        event_.Set();
        return true;
    }
    bool Start()
    {
        return Start([] {});
    }
    // Wakes the worker whatever the state, so that it looks at its alive flag (the filter is going away).
    int Wake();

    // Worker side. Waits until a run is asked for, and takes it (the run is in progress from here), or until
    // Wake. 0 then; 1 when the wait fails; 2 when ms passed first.
    int Wait(DWORD ms = INFINITE);
    // The run taken is over: the next Start asks for a new one. Call it before telling the filter that the
    // run has stopped, so that a Run right after that Stop is kept.
    void RunEnded();

    bool InRun() const;

  private:
    enum State { Idle, Asked, InProgress };
    class Lock
    {
      public:
        explicit Lock(CRITICAL_SECTION* cs) : cs_(cs) { EnterCriticalSection(cs_); }
        ~Lock() { LeaveCriticalSection(cs_); }

      private:
        CRITICAL_SECTION* cs_;
    };

    mutable CRITICAL_SECTION cs_;
    AutoEvent event_;
    State state_ = Idle;
    bool woken_ = false;
};
