#include "tunerhw/tvdelay.h"

#include "suite/delay.h"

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
        elapsed = GetTickCount() - start;
    } while (elapsed <= ms);
    return elapsed;
}
