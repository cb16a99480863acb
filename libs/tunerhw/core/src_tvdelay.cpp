/*
 * Millisecond waits on the calling thread, plain or pumping messages meanwhile, and an environment
 * override that can only shorten a settle time.
 */
#include "tunerhw/tvdelay.h"

#include "suite/delay.h"

#include <stdlib.h>

int SleepMs(DWORD ms)
{
    Sleep(ms);
    return 0;
}

void DelayMs(DWORD ms)
{
    Sleep(ms);
}

DWORD DelayPumpElapsed(DWORD ms)
{
    if (ms == 0)
        return 0;
    const DWORD start = GetTickCount();
    DWORD elapsed;
    do {
        PumpOneMessage();
        // Unsigned subtraction keeps the difference right when the tick count wraps to 0 during
        // the wait.
        elapsed = GetTickCount() - start;
    } while (elapsed <= ms);
    return elapsed;
}

DWORD TunerSettleMs(DWORD ms)
{
    char text[16] = "";
    const DWORD n = GetEnvironmentVariableA(TUNER_SETTLE_ENV, text, sizeof(text));
    // A return of the buffer size or more means the text did not fit, so the caller's default
    // stands.
    if (n == 0 || n >= sizeof(text))
        return ms;
    char* end = nullptr;
    const long value = strtol(text, &end, 10);
    // The whole text must be a number from 0 to ms - 1: with ms 50, "20" gives 20, while "80",
    // "-1" and "20x" give 50.
    if (end == text || *end != 0 || value < 0 || (DWORD)value >= ms)
        return ms;
    return (DWORD)value;
}
