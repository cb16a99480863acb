/*
 * Turns millisecond counts into kernel waits and system-time deadlines at 10000 units of 100 ns
 * each; a poll loop takes its deadline from SetTimeOut_M once and asks GetTimeOut_M each round.
 */
#include "saa7146/spcitime.h"

void Sleep(unsigned long us)
{
    KeStallExecutionProcessor(us ? us : 1);
}

void Sleep2(unsigned long ms)
{
    LARGE_INTEGER delay;
    delay.QuadPart = -(LONGLONG)ms * 10000; // negative: relative
    KeDelayExecutionThread(KernelMode, FALSE, &delay);
}

LARGE_INTEGER SetTimeOut_M(unsigned long ms)
{
    LARGE_INTEGER deadline;
    KeQuerySystemTime(&deadline);
    deadline.QuadPart += (LONGLONG)ms * 10000;
    return deadline;
}

int GetTimeOut_M(LARGE_INTEGER deadline)
{
    LARGE_INTEGER now;
    KeQuerySystemTime(&now);
    return now.QuadPart < deadline.QuadPart;
}

int StringsEqual(const wchar_t* a, const wchar_t* b)
{
    // Two null pointers are equal; a null and a string are not.
    if (!a || !b)
        return a == b;
    for (;; ++a, ++b) {
        if (RtlUpcaseUnicodeChar(*a) != RtlUpcaseUnicodeChar(*b))
            return 0;
        if (!*a)
            return 1;
    }
}
