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

int PumpOneMessage()
{
    MSG msg;
    if (!PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
        return 0;
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
    return 1;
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
        PumpOneMessage();
    } while (Now() - start <= ms);
}

void DelayPumpMsec(DWORD ms)
{
    DelayPump(ms);
}

void DelayPumpDropMain(DWORD ms)
{
    DWORD start = Now();
    for (;;) {
        DWORD now = Now();
        if (now < start)
            start = now;
        bool reached = now - start >= ms;
        MSG msg;
        if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (!g_mainWindow || msg.hwnd != g_mainWindow) {
                TranslateMessage(&msg);
                DispatchMessageA(&msg);
            }
        }
        if (reached)
            return;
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
