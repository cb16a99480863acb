/*
 * Supplies time to the card model through one interface with two implementations. The real clock
 * counts 100 ns units of the performance counter since its creation and sleeps in WaitUntil; the
 * manual one holds a number under a lock that moves when told to, or jumps to the due time of a
 * wait when auto-advance is on. Both answer a wait with WAIT_OBJECT_0 for due, WAIT_OBJECT_0 + 1
 * for cancelled and WAIT_TIMEOUT otherwise.
 */
#include "card/cardclock.h"

namespace
{

class RealClock : public CardClock
{
  public:
    RealClock()
    {
        QueryPerformanceFrequency(&frequency_);
        QueryPerformanceCounter(&start_);
    }

    LONGLONG Now() override
    {
        LARGE_INTEGER now;
        QueryPerformanceCounter(&now);
        // At 3 GHz, 4,500,000,000 ticks give 1 whole second (10,000,000) plus 1,500,000,000 *
        // 10,000,000 / 3,000,000,000 = 5,000,000, so 15,000,000.
        LONGLONG ticks = now.QuadPart - start_.QuadPart;
        // Split so that the product does not overflow for counters of a few GHz.
        return ticks / frequency_.QuadPart * 10000000 +
               ticks % frequency_.QuadPart * 10000000 / frequency_.QuadPart;
    }

    DWORD WaitUntil(LONGLONG due, HANDLE cancel, DWORD timeoutMs) override
    {
        DWORD started = GetTickCount();
        for (;;) {
            LONGLONG left = due - Now();
            if (left <= 0)
                return WAIT_OBJECT_0;
            // Unsigned subtraction keeps this right when GetTickCount wraps to zero.
            DWORD spent = GetTickCount() - started;
            if (timeoutMs != INFINITE && spent >= timeoutMs)
                return WAIT_TIMEOUT;
            // Rounding down would turn the last part of a millisecond into a wait of 0 and make
            // the loop spin.
            DWORD wait = (DWORD)((left + 9999) / 10000); // whole milliseconds, rounded up
            if (timeoutMs != INFINITE && wait > timeoutMs - spent)
                wait = timeoutMs - spent;
            if (cancel) {
                if (WaitForSingleObject(cancel, wait) == WAIT_OBJECT_0)
                    return WAIT_OBJECT_0 + 1;
            } else {
                Sleep(wait);
            }
        }
    }

  private:
    LARGE_INTEGER frequency_, start_;
};

} // namespace

CardClock* CardRealClock()
{
    // Made once; a function-local static is thread-safe in this compiler's runtime.
    static RealClock clock;
    return &clock;
}

CardManualClock::CardManualClock(bool autoAdvance) : now_(0), autoAdvance_(autoAdvance)
{
    InitializeCriticalSection(&lock_);
}

CardManualClock::~CardManualClock()
{
    DeleteCriticalSection(&lock_);
}

LONGLONG CardManualClock::Now()
{
    EnterCriticalSection(&lock_);
    LONGLONG now = now_;
    LeaveCriticalSection(&lock_);
    return now;
}

DWORD CardManualClock::WaitUntil(LONGLONG due, HANDLE cancel, DWORD timeoutMs)
{
    // Cancel is tested first here, whereas the real clock lets a due time already reached win.
    if (cancel && WaitForSingleObject(cancel, 0) == WAIT_OBJECT_0)
        return WAIT_OBJECT_0 + 1;
    DWORD result = WAIT_OBJECT_0;
    EnterCriticalSection(&lock_);
    // Never blocks, and a due time in the past leaves now_ alone rather than moving it back.
    if (due > now_) {
        if (autoAdvance_)
            now_ = due;
        else
            result = WAIT_TIMEOUT;
    }
    LeaveCriticalSection(&lock_);
    return result;
}

void CardManualClock::Advance(LONGLONG delta)
{
    EnterCriticalSection(&lock_);
    now_ += delta;
    LeaveCriticalSection(&lock_);
}

void CardManualClock::Set(LONGLONG now)
{
    EnterCriticalSection(&lock_);
    now_ = now;
    LeaveCriticalSection(&lock_);
}

void CardManualClock::SetAutoAdvance(bool on)
{
    EnterCriticalSection(&lock_);
    autoAdvance_ = on;
    LeaveCriticalSection(&lock_);
}
