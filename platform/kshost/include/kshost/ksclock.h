// The clock the host keeps kernel time on. It has the shape of the card's clock (the card's clocks are adapted
// to it in one place), so the driver's time and the simulated hardware's time are one.
#pragma once

class KsClock
{
  public:
    // 100-ns units since the clock started.
    virtual long long Now() = 0;
    // Waits until Now() reaches due, the event (a Win32 event handle, may be null) is set, or timeoutMs
    // passes: 0 when due, 1 when the event was set, 258 (WAIT_TIMEOUT) otherwise. A clock that moves only
    // when told may jump to due at once, or time out at once.
    virtual unsigned long WaitUntil(long long due, void* event, unsigned long timeoutMs) = 0;

  protected:
    ~KsClock() {}
};

