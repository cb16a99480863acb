// Kernel time on one clock: the card's (real unless a test gives its own).
#include "hostcore.h"
#include "kshost/kscardclock.h"

#include <windows.h>

namespace kshost {
namespace {

// Null selects the real card clock. Only the pointer is kept, so an installed clock must outlive
// its use.
KsClock* volatile g_clock;
int64_t g_systemTimeBase;

struct Init {
    Init()
    {
        FILETIME now;
        GetSystemTimeAsFileTime(&now);
        // Joins the two halves into one count of 100 ns units since 1601.
        g_systemTimeBase = ((int64_t)now.dwHighDateTime << 32) | now.dwLowDateTime;
    }
} g_init;

} // namespace

KsClock* Clock()
{
    static KsCardClock real(CardRealClock());
    // Read once, so a concurrent reset to null cannot slip in between the test and the return.
    KsClock* clock = g_clock;
    return clock ? clock : &real;
}

int64_t ClockNow()
{
    return Clock()->Now();
}

void ClockWaitUntil(int64_t due)
{
    Clock()->WaitUntil(due, nullptr, INFINITE);
}

int64_t SystemTimeBase()
{
    return g_systemTimeBase;
}

} // namespace kshost

KSHOST_API void KsHostSetClock(KsClock* clock)
{
    kshost::g_clock = clock;
}

KSHOST_API void KsHostSetSystemTimeBase(long long fileTime)
{
    kshost::g_systemTimeBase = fileTime;
}
