#include "trayagent.h"

#include "suite/msgtext.h"
#include "trayicon/trayicon.h"

BOOL TrayRegisterClasses(HINSTANCE instance)
{
    WNDCLASSA wc = {};
    // Registered already by an earlier run in this process.
    if (GetClassInfoA(instance, TRAY_CLASS, &wc))
        return wc.lpfnWndProc == TrayMainProc;
    wc.lpfnWndProc = TrayMainProc;
    wc.cbWndExtra = 4;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorA(nullptr, (LPCSTR)IDC_ARROW);
    wc.hbrBackground = (HBRUSH)(COLOR_WINDOW + 1);
    wc.lpszClassName = TRAY_CLASS;
    return RegisterClassA(&wc) != 0;
}

HWND TrayCreateMainWindow(HINSTANCE instance)
{
    HWND window = CreateWindowA(TRAY_CLASS, TRAY_TITLE, WS_OVERLAPPED, 400, 0, 120, 20, nullptr, nullptr,
                                instance, nullptr);
    if (window)
        ShowWindow(window, SW_HIDE);
    return window;
}

void TrayMenuShow(HWND window)
{
    POINT cursor = {};
    GetCursorPos(&cursor);
    const int top = TrayMenuTop();
    HMENU loaded = LoadMenuA(tray.instance, TRAY_MENU_NAME);
    HMENU menu = loaded ? GetSubMenu(loaded, 0) : nullptr;
    if (menu) {
        // The resource's entries give way to the two that carry the message file's texts.
        DeleteMenu(menu, IDM_TRAY_PAUSE, MF_BYCOMMAND);
        DeleteMenu(menu, IDM_TRAY_EXIT, MF_BYCOMMAND);
        DeleteMenu(menu, IDM_TRAY_APPLICATION, MF_BYCOMMAND);
        DeleteMenu(menu, 0, MF_BYPOSITION);
        char application[MSG_TEXT_SIZE];
        char exitText[MSG_TEXT_SIZE];
        GetPrivateProfileStringA("QL5840", "Application", "tvmain MPEG-II Encoder", application,
                                 sizeof(application), TRAY_MSG_INI);
        GetPrivateProfileStringA("QL5840", "Exit", "Exit", exitText, sizeof(exitText), TRAY_MSG_INI);
        if (!exitText[0])
            lstrcpynA(exitText, "E&xit", sizeof(exitText));
        AppendMenuA(menu, MF_STRING, IDM_TRAY_APPLICATION, application);
        AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
        AppendMenuA(menu, MF_STRING, IDM_TRAY_EXIT, exitText);
        // The owner in front, so that a click elsewhere closes the menu; the empty message afterwards lets
        // the menu go when it was closed that way.
        SetForegroundWindow(window);
        TrackPopupMenu(menu, TPM_RIGHTBUTTON, cursor.x, top, 0, window, nullptr);
        PostMessageA(window, WM_NULL, 0, 0);
    }
    if (loaded)
        DestroyMenu(loaded);
}

LRESULT CALLBACK TrayMainProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CREATE:
        tray.timerPeriod = TrayTimerPeriod();
        if (tray.timerPeriod)
            SetTimer(window, TRAY_TIMER_ID, (UINT)tray.timerPeriod, nullptr);
        return 0;
    case WM_TIMER:
        TrayTick(window);
        return 0;
    case WM_CLOSE:
        // Closing only hides: the program ends through its commands or WM_DESTROY.
        ShowWindow(window, SW_HIDE);
        return 0;
    case WM_DESTROY:
        // Also what the TV programs send to end the program, which may come while the tray menu is open:
        // the menu's own loop would otherwise keep the program running.
        KillTimer(window, TRAY_TIMER_ID);
        EndMenu();
        PostQuitMessage(0);
        return 0;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDM_TRAY_APPLICATION:
            tray.restartWanted = true;
            PostMessageA(window, WM_DESTROY, 0, 0);
            break;
        case IDM_TRAY_EXIT:
            PostMessageA(window, WM_DESTROY, 0, 0);
            break;
        case IDM_TRAY_PAUSE:
            tray.paused = !tray.paused;
            break;
        }
        return 0;
    case TRAY_NOTIFY_MESSAGE:
        if (LOWORD(lParam) == WM_LBUTTONDOWN || LOWORD(lParam) == WM_RBUTTONDOWN)
            TrayMenuShow(window);
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}
