/*
 * Routes the panel's window messages to their handlers and turns WM_COMMAND ids into actions. The
 * window procedure unpacks each message's parameters, and commands pass two state gates before a
 * table lookup picks the function to run. An id missing from the table is ignored.
 */
#include "dispatch.h"

#include "applinks.h"
#include "appstate.h"
#include "commands.h"
#include "placement.h"
#include "shutdown.h"
#include "skinbuttons.h"
#include "startup.h"
#include "suite/delay.h"

namespace
{

// Exit and Power Off: the panel is no longer ready and the shutdown runs.
void CmdPowerOff(HWND window, LPARAM)
{
    // Cleared before the shutdown call, so a command dispatched meanwhile is dropped unless it is
    // Exit or Power Off.
    panelReady = 0;
    DesktopOnDestroy(window);
}

void CmdTopMost(HWND, LPARAM)
{
    DesktopTopMost();
    // Read after the toggle call; tvOnTop and the menu check mark follow the button's state, or 0
    // when there is no such button.
    const SKINBUTTON* onTop = SkinButtonFind(IDM_TOPMOST);
    tvOnTop = onTop ? onTop->state : 0;
    if (hMenuPopup)
        CheckMenuItem(hMenuPopup, IDM_TOPMOST, MF_BYCOMMAND | (tvOnTop ? MF_CHECKED : MF_UNCHECKED));
    DesktopEnable();
}

void CmdMinimize(HWND, LPARAM)
{
    SKINBUTTON* button = SkinButtonFind(IDM_MINIMIZE);
    SkinButtonSet(button, 1);
    // Forces any pending repaint now, so the pressed look is not left waiting behind the delay.
    UpdateWindow(hWndMain);
    DelayBusy(150);
    SkinButtonSet(button, 0);
    DesktopMinimize();
}

// The scheduler's schedule dialog, the scheduler started first when it does not run.
void CmdScheduler(HWND, LPARAM)
{
    AppRunScheduler();
}

struct COMMAND_HANDLER {
    int command;
    void (*run)(HWND window, LPARAM lParam);
};

const COMMAND_HANDLER kCommands[] = {
    {IDM_EXIT, CmdPowerOff},     {IDM_POWER_OFF, CmdPowerOff},  {IDM_TOPMOST, CmdTopMost},
    {IDM_MINIMIZE, CmdMinimize}, {IDM_SCHEDULER, CmdScheduler},
};

} // namespace

void DesktopOnCommand(HWND window, int command, LPARAM lParam, int notifyCode)
{
    // Commands are dropped here, not queued, and this holds for Exit too.
    if (panelBusy || sourceSettleDeadline)
        return;
    // Until the start-up sequence has loaded the driver only leaving the program is possible.
    if (!panelReady && command != IDM_EXIT && command != IDM_POWER_OFF)
        return;
    for (const COMMAND_HANDLER& c : kCommands) {
        if (c.command == command) {
            c.run(window, lParam);
            return;
        }
    }
}

LRESULT CALLBACK DesktopWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CREATE:
        // Returning -1 makes Windows destroy the window and the creating call return NULL.
        return DesktopOnCreate(window, (LPCREATESTRUCTA)lParam) ? 0 : -1;
    case WM_DESTROY:
        DesktopOnDestroy(window);
        return 0;
    case WM_MOVE:
        // The casts keep the sign: left of the primary monitor, 0xFFF6 means -10, not 65526.
        DesktopOnMove(window, (short)LOWORD(lParam), (short)HIWORD(lParam));
        return 0;
    case WM_SIZE:
        DesktopOnSize(window, (int)wParam, (short)LOWORD(lParam), (short)HIWORD(lParam));
        return 0;
    case WM_CLOSE:
        return DesktopOnClose(window);
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        DesktopOnFocus(window);
        return 0;
    case WM_PAINT:
        DesktopOnPaint(window);
        return 0;
    case WM_COMMAND:
        DesktopOnCommand(window, LOWORD(wParam), lParam, HIWORD(wParam));
        return 0;
    default:
        return DefWindowProcA(window, message, wParam, lParam);
    }
}
