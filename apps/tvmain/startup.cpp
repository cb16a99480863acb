#include "startup.h"

#include "applinks.h"
#include "apppaths.h"
#include "appstate.h"
#include "commands.h"
#include "placement.h"
#include "settings.h"
#include "suite/ini.h"
#include "suite/log.h"

int desktopCreated;

int DesktopOnCreate(HWND window, LPCREATESTRUCTA create)
{
    if (desktopCreated)
        return 1;
    desktopCreated = 1;
    // The panel timer polls the remote control; a period of 0 would stop it, so it never is.
    panelTimerId = SetTimer(window, PANEL_TIMER_ID, panelTimerPeriod ? panelTimerPeriod : 300, nullptr);
    return 1;
}

static void ShowStep(const char* title)
{
    if (hWndMain)
        SetWindowTextA(hWndMain, title);
}

static void BringPanelForward()
{
    SetForegroundWindow(hWndMain);
    BringWindowToTop(hWndMain);
    SetFocus(hWndMain);
}

int DesktopInit()
{
    AppSetHomeDir();
    LogWrite("INIT CLEAR");

    // The shared settings may have been removed while the program started.
    AppSeedSharedSettings();
    AppWinDirFileUnlock(FM_INI);
    AppWinDirFileUnlock(TV_INI);
    AppWinDirFileUnlock(IFOLDER_INI);

    appDebug = IniReadInt("DATA", "Debug", 0, TV_INI);
    IniWriteInt("DATA", "Debug", appDebug, TV_INI);
    WritePrivateProfileStringA("VFW", "ExecType", "TV", IFOLDER_INI);

    TVsourceIni(1);
    DesktopIni(1);

    panelReady = 1;
    ShowStep("TV System is Ready");
    BringPanelForward();

    if (fullScreenOnly)
        tvOnTop = 1;
    if (tvOnTop)
        SendMessageA(hWndMain, WM_COMMAND, IDM_TOPMOST, 0);

    DesktopPlaceHome();
    ShowStep("DesktopEnable");
    DesktopEnable();
    ShowStep("DesktopOnPaint");
    InvalidateRect(hWndMain, nullptr, FALSE);
    UpdateWindow(hWndMain);

    ShowWindow(hWndMain, SW_SHOWNORMAL);
    SetFocus(hWndMain);
    RECT r;
    if (GetWindowRect(hWndMain, &r) && r.top != DesktopWorkAreaHeight() - PANEL_HEIGHT)
        DesktopPlaceHome();

    TVsourceTitle();
    LogWrite("DesktopInit done");
    return 1;
}
