#include "panel/panel.h"
#include "program/entry.h"
#include "program/preinit.h"
#include "program/program.h"
#include "program/startup.h"
#include "settings/appstate.h"
#include "suite/delay.h"
#include "suite/ini.h"
#include "suite/tvcommands.h"

static int TvMainRun(HINSTANCE module, const char* cmdLine, int show)
{
    AppStateReset();
    lstrcpynA(appState.appCmdLine, cmdLine ? cmdLine : "", sizeof(appState.appCmdLine));

    // One copy of the program at a time: it owns the card and the remote receiver. Copies started at the same
    // instant all pass the window-class test before any panel exists; the mutex, held for the process's life,
    // lets only one of them on, and a copy that finds it taken ends quietly.
    HANDLE instance = CreateMutexA(nullptr, FALSE, tvVariant.instanceMutex);
    if (!instance || GetLastError() == ERROR_ALREADY_EXISTS)
        return 0;
    if (FindWindowA(tvVariant.className, nullptr))
        return 0;
    appState.hInstApp = module;
    if (!AppPreInit(module))
        return 0;
    IniWriteInt("DATA", "hPreInst", 0, TV_INI);
    if (AppCmdLineNoLogo(appState.appCmdLine))
        appState.appLogoOn = 0;
    // The pre-initialisation waits and pumps; another copy may have come up meanwhile.
    if (FindWindowA(tvVariant.className, nullptr))
        return 0;

    WNDCLASSA wc = {};
    wc.style = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS;
    wc.lpfnWndProc = DesktopWndProc;
    wc.hInstance = module;
    wc.hIcon = LoadIconA(module, "AICON");
    wc.hCursor = nullptr;
    wc.hbrBackground = (HBRUSH)GetStockObject(NULL_BRUSH);
    wc.lpszClassName = tvVariant.className;
    const ATOM atom = RegisterClassA(&wc);
    IniWriteInt("DATA", "wClass", atom, TV_INI);
    if (!atom)
        return 0;

    SetCursor(LoadCursorA(nullptr, (LPCSTR)IDC_ARROW));
    // From here until the start-up sequence is through, Exit and Power Off are kept for its end: the logo
    // shown inside the panel's creation dispatches them too, and the shutdown needs what the sequence sets up
    // (the channel table it saves is the one the sequence read).
    panelState.startupRunning = 1;
    const TV_VARIANT& v = tvVariant;
    HWND panel = CreateWindowExA(0, v.className, v.title, WS_POPUP | WS_VISIBLE, v.panelX, v.panelY,
                                 v.panelWidth, v.panelHeight, nullptr, nullptr, module, nullptr);
    panelState.hWndMain = panel;
    DelaySetMainWindow(panel);
    panelDrawRect = v.drawRect;
    TextBoxInit(&statusBox, panel, v.statusRect.left, v.statusRect.top, v.statusRect.right, v.statusRect.bottom);
    if (!panel)
        return 0;
    IniWriteInt("DATA", "hMenu", (int)(INT_PTR)GetSystemMenu(panel, FALSE), TV_INI);
    AppFileDialogInit(panel, appState.appCmdLine);
    ShowWindow(panel, show);
    UpdateWindow(panel);

    const int ready = DesktopInit();
    panelState.startupRunning = 0;
    if (!ready)
        return -1;
    IniWriteInt("DATA", "hWnd", (int)(INT_PTR)panel, TV_INI);
    WritePrivateProfileStringA("DATA", "Exec", tvVariant.exec, TV_INI);
    // Exit or Power Off during the start-up sequence: the program ends now that the sequence is through.
    if (panelState.closePending)
        PostMessageA(panel, WM_COMMAND, IDM_POWER_OFF, 0);

    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    return (int)msg.wParam;
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR cmdLine, int show)
{
    return TvMainRun(instance, cmdLine, show);
}
