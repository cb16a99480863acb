/*
 * Unpacks each panel message and hands it to the part that handles it; unlisted messages go to
 * DefWindowProcA. WM_CREATE has to come first, because DesktopOnDestroy does nothing until
 * DesktopOnCreate has set desktopCreated.
 */
#include "program/program.h"

#include "commands/apptimer.h"
#include "commands/dispatch.h"
#include "commands/keyinput.h"
#include "panel/panel.h"
#include "panel/panelmouse.h"
#include "panel/placement.h"
#include "program/shutdown.h"
#include "program/startup.h"
#include "settings/appstate.h"
#include "video/capture.h"
#include "video/frame.h"

// Each part clears its own state, so a part that gains a reset function needs its call here.
void AppStateReset()
{
    SettingsStateReset();
    PanelReset();
    FrameStateReset();
    CapParamsReset();
    CapAviReset();
    AppTimerReset();
    KeyInputReset();
}

LRESULT CALLBACK DesktopWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CREATE:
        // A result of -1 makes Windows destroy the new window and fail its creation.
        return DesktopOnCreate(window, (LPCREATESTRUCTA)lParam) ? 0 : -1;
    case WM_DESTROY:
        DesktopOnDestroy(window);
        return 0;
    case WM_MOVE:
        // The casts to short keep the sign: x = -8 arrives as 0xFFF8 and would otherwise read
        // 65528.
        DesktopOnMove(window, (short)LOWORD(lParam), (short)HIWORD(lParam));
        return 0;
    case WM_SIZE:
        DesktopOnSize(window, (int)wParam, (short)LOWORD(lParam), (short)HIWORD(lParam));
        return 0;
    case WM_CLOSE:
        // DefWindowProcA, which would destroy the window, is bypassed, so ending the program is
        // left to DesktopOnClose.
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
    case WM_TIMER:
        DesktopOnTimer(window, (UINT_PTR)wParam);
        return 0;
    case WM_KEYDOWN:
        DesktopOnKeyDown(window, (int)wParam, 1, LOWORD(lParam), HIWORD(lParam));
        return 0;
    case REMOTE_KEY_MESSAGE:
        return RemoteKeyDispatch(window, message, wParam, lParam);
    case WM_DRAWITEM:
        return 0;
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK:
        DesktopOnMouse(window, message, wParam, lParam);
        return 0;
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
        // Alt during a drag of the panel cancels the drag.
        if (DesktopDragCancel(window))
            return 1;
        // The default handling keeps Alt+F4 and the system menu's keys working.
        return DefWindowProcA(window, message, wParam, lParam);
    default:
        return DefWindowProcA(window, message, wParam, lParam);
    }
}
