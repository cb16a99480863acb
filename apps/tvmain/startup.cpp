#include "startup.h"

#include "applinks.h"
#include "apppaths.h"
#include "appstate.h"
#include "commands.h"
#include "placement.h"
#include "settings.h"
#include "suite/ini.h"
#include "suite/log.h"
#include "suite/sharedframe.h"
#include "suite/syssettings.h"
#include "suite/wnddir.h"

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

// The shared frame of the snapshots: created once, its header telling the snapshot filter the largest
// picture it may deliver. Without a view (its error shown) there are simply no snapshots.
static void SharedFrameCreate()
{
    if (!ShmCreate(SHAREDFRAME_NAME, sizeof(SHAREDFRAME)))
        return;
    SHAREDFRAME* frame = ShmFrame();
    if (frame)
        SharedFrameHeaderInit(&frame->header);
}

// The windows this program publishes in the suite's window directory once they exist.
static void PublishWindows()
{
    if (vfwNoVideo) {
        // Without video the panel is what the remote-control programs and the card utility look for.
        WndDirWrite(WNDDIR_VFW, WNDDIR_HWND_RMT, hWndMain);
        panelPublishedAsRmt = 1;
    }
    WndDirWrite(WNDDIR_VFW, WNDDIR_HWND_FRAME, hWndFrame);
}

int DesktopInit()
{
    // The system-restore monitor is kept off while the TV program runs.
    SystemRestoreSet(0);
    AppSetHomeDir();
    LogWrite("INIT CLEAR");

    // The shared settings may have been removed while the program started.
    AppSeedSharedSettings();
    AppWinDirFileUnlock(FM_INI);
    AppWinDirFileUnlock(TV_INI);
    AppWinDirFileUnlock(IFOLDER_INI);
    SystemVersionLog();

    // The picture stays on screen: no display reset on resume, no monitor power-down.
    if (IniReadInt("TV", "SuspendOff", 1, FM_INI))
        SystemSuspendOff();

    appDebug = IniReadInt("DATA", "Debug", 0, TV_INI);
    IniWriteInt("DATA", "Debug", appDebug, TV_INI);
    WritePrivateProfileStringA(WNDDIR_VFW, WNDDIR_EXEC_TYPE, "TV", WNDDIR_FILE);

    TVsourceIni(1);
    DesktopIni(1);
    SharedFrameCreate();
    PublishWindows();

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

    // A scheduled recording waits for the program that the scheduler has just started.
    if (IniReadInt("recplan", "Schedule", 0, FM_INI)) {
        LogWrite("Scheduled recording waiting");
        PostMessageA(hWndMain, WM_COMMAND, IDM_RECORD_SCHEDULED, 0);
    }
    LogWrite("DesktopInit done");
    return 1;
}
