// Time of the simulated card. Everything that happens on the card (remote keys, faults, frames, sound blocks)
// is scheduled from the card's start in 100-ns units, so nothing drifts however late a reader comes.
#pragma once

#include <windows.h>

class CardClock
{
  public:
    virtual ~CardClock() {}
    // 100-ns units since the clock started.
    virtual LONGLONG Now() = 0;
    // Waits until Now() reaches due, the cancel event is set, or timeoutMs passes. Returns WAIT_OBJECT_0 when
    // due, WAIT_OBJECT_0 + 1 when cancelled, WAIT_TIMEOUT otherwise.
    virtual DWORD WaitUntil(LONGLONG due, HANDLE cancel, DWORD timeoutMs) = 0;
};

// The clock of the process's card: the performance counter, from the first call.
CardClock* CardRealClock();

// A clock for tests. With auto-advance on, a wait for a later time moves the clock there at once (time passes
// only by waiting, so schedules can be checked exactly); off, time moves only by Advance/Set and a wait for a
// later time times out at once.
class CardManualClock : public CardClock
{
  public:
    explicit CardManualClock(bool autoAdvance = true);
    ~CardManualClock() override;
    LONGLONG Now() override;
    DWORD WaitUntil(LONGLONG due, HANDLE cancel, DWORD timeoutMs) override;
    void Advance(LONGLONG delta);
    void Set(LONGLONG now);
    void SetAutoAdvance(bool on);

  private:
    CRITICAL_SECTION lock_;
    LONGLONG now_;
    bool autoAdvance_;
};
