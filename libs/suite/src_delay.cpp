#include "suite/delay.h"

static HWND g_mainWindow;
static DWORD (*g_tick)() = nullptr;

static DWORD Now()
{
    return g_tick ? g_tick() : GetTickCount();
}

void DelaySetTickSource(DWORD (*tick)())
{
    g_tick = tick;
}

void DelaySetMainWindow(HWND panel)
{
    g_mainWindow = panel;
}

HWND DelayGetMainWindow()
{
    return g_mainWindow;
}

namespace
{

enum PUMPED { PUMP_NONE, PUMP_DONE, PUMP_QUIT };

// Takes one waiting message. The quit message is put back for the program's message loop (a wait that
// swallowed it would leave the program running with its window gone); a message for the main panel is
// dropped when asked to.
// A dropped panel message is handed to keep when one is given.
PUMPED PumpOne(bool dropMain, MSG* keep = nullptr)
{
    MSG msg;
    if (!PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
        return PUMP_NONE;
    if (msg.message == WM_QUIT) {
        PostQuitMessage((int)msg.wParam);
        return PUMP_QUIT;
    }
    if (dropMain && g_mainWindow && msg.hwnd == g_mainWindow) {
        if (keep)
            *keep = msg;
        return PUMP_DONE;
    }
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
    return PUMP_DONE;
}

} // namespace

int PumpOneMessage()
{
    return PumpOne(false) == PUMP_DONE ? 1 : 0;
}

BOOL PumpQuitWaiting()
{
    MSG msg;
    return PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE);
}

void DelayBusy(DWORD ms)
{
    DWORD start = Now();
    for (;;) {
        DWORD now = Now();
        if (now < start)
            start = now; // the counter wrapped: the wait starts again
        if (now - start >= ms)
            return;
    }
}

void DelayPump(DWORD ms)
{
    DWORD start = Now();
    do {
        if (PumpOne(false) == PUMP_QUIT)
            return;
    } while (Now() - start <= ms);
}

void DelayPumpMsec(DWORD ms)
{
    DelayPump(ms);
}

void DelayPumpDropMain(DWORD ms)
{
    DelayPumpDropMainKeepCommands(ms, nullptr, 0);
}

int DelayPumpDropMainKeepCommands(DWORD ms, MSG* kept, int capacity)
{
    int count = 0;
    DWORD start = Now();
    for (;;) {
        DWORD now = Now();
        if (now < start)
            start = now;
        bool reached = now - start >= ms;
        MSG dropped = {};
        const PUMPED pumped = PumpOne(true, &dropped);
        if (dropped.message == WM_COMMAND && count < capacity)
            kept[count++] = dropped;
        if (pumped == PUMP_QUIT || reached)
            return count;
    }
}

void DelaySleep(DWORD ms)
{
    HANDLE ev = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    if (!ev) {
        Sleep(ms);
        return;
    }
    WaitForSingleObject(ev, ms);
    CloseHandle(ev);
}
