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
    appState.appLogoWidth = 500;
    appState.appLogoHeight = 316;
    lstrcpynA(appState.appCmdLine, cmdLine ? cmdLine : "", sizeof(appState.appCmdLine));

    // One TV program at a time: it owns the card and the remote receiver. The mutex goes with the process;
    // a copy that finds it taken ends quietly.
    HANDLE instance = CreateMutexA(nullptr, FALSE, TV_INSTANCE_MUTEX);
    if (!instance || GetLastError() == ERROR_ALREADY_EXISTS)
        return 0;
    if (FindWindowA(TV_CLASS, nullptr))
        return 0;
    appState.hInstApp = module;
    if (!AppPreInit(module))
        return 0;
    IniWriteInt("DATA", "hPreInst", 0, TV_INI);
    if (AppCmdLineNoLogo(appState.appCmdLine))
        appState.appLogoOn = 0;
    // The pre-initialisation waits and pumps; another copy may have come up meanwhile.
    if (FindWindowA(TV_CLASS, nullptr))
        return 0;

    WNDCLASSA wc = {};
    wc.style = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS;
    wc.lpfnWndProc = DesktopWndProc;
    wc.hInstance = module;
    wc.hIcon = LoadIconA(module, "AICON");
    wc.hCursor = nullptr;
    wc.hbrBackground = (HBRUSH)GetStockObject(NULL_BRUSH);
    wc.lpszClassName = TV_CLASS;
    const ATOM atom = RegisterClassA(&wc);
    IniWriteInt("DATA", "wClass", atom, TV_INI);
    if (!atom)
        return 0;

    SetCursor(LoadCursorA(nullptr, (LPCSTR)IDC_ARROW));
    // From here until the start-up sequence is through, Exit and Power Off are kept for its end: the logo
    // shown inside the panel's creation dispatches them too, and the shutdown needs what the sequence sets up
    // (the channel table it saves is the one the sequence read).
    panelState.startupRunning = 1;
    // Created below every screen; the start-up sequence moves the panel into view.
    HWND panel = CreateWindowExA(0, TV_CLASS, TV_TITLE, WS_POPUP | WS_VISIBLE, 0, 2000, PANEL_WIDTH,
                                 PANEL_HEIGHT, nullptr, nullptr, module, nullptr);
    panelState.hWndMain = panel;
    DelaySetMainWindow(panel);
    SetRect(&panelDrawRect, 4, 4, 564, 120);
    TextBoxInit(&statusBox, panel, 180, 35, 419, 54);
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
    WritePrivateProfileStringA("DATA", "Exec", TV_EXEC, TV_INI);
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
