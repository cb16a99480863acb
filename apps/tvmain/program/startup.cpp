#include "program/startup.h"

#include "links/applinks.h"
#include "links/apppaths.h"
#include "panel/panel.h"
#include "panel/placement.h"
#include "skin/logo.h"
#include "skin/skinbutton.h"
#include "skin/tooltip.h"
#include "settings/appstate.h"
#include "suite/ini.h"
#include "suite/log.h"
#include "suite/sharedframe.h"
#include "suite/syssettings.h"
#include "suite/tvcommands.h"
#include "suite/wnddir.h"

int desktopCreated;

int DesktopOnCreate(HWND window, LPCREATESTRUCTA create)
{
    if (desktopCreated)
        return 1;
    desktopCreated = 1;
    panelState.hWndMain = window;
    SkinSurfaceSet(window);
    appState.logoPicture = LoadBitmapA(appState.hInstApp, "LOGO");
    LogoSetPicture(appState.logoPicture);
    DesktopLoadSkinBitmaps(appState.hInstApp);
    DesktopLoadSkin();
    // The panel timer polls the remote control; a period of 0 would stop it, so it never is.
    panelState.panelTimerId = SetTimer(
        window, PANEL_TIMER_ID, panelState.panelTimerPeriod ? panelState.panelTimerPeriod : 300, nullptr);
    SkinButtonLastHitSet(nullptr);
    if (appState.appLogoOn) {
        SkinLogoLoad();
        if (appState.logoMsec)
            LogoShow(appState.appLogoWidth, appState.appLogoHeight, "LOGO", appState.logoMsec);
    }
    return 1;
}

static void RepaintPanel()
{
    InvalidateRect(panelState.hWndMain, nullptr, FALSE);
    UpdateWindow(panelState.hWndMain);
}

static void ShowStep(const char* title)
{
    if (panelState.hWndMain)
        SetWindowTextA(panelState.hWndMain, title);
}

static void BringPanelForward()
{
    SetForegroundWindow(panelState.hWndMain);
    BringWindowToTop(panelState.hWndMain);
    SetFocus(panelState.hWndMain);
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
    if (videoState.vfwNoVideo) {
        // Without video the panel is what the remote-control programs and the card utility look for.
        WndDirWrite(WNDDIR_VFW, WNDDIR_HWND_RMT, panelState.hWndMain);
        panelState.panelPublishedAsRmt = 1;
    }
    WndDirWrite(WNDDIR_VFW, WNDDIR_HWND_FRAME, videoState.hWndFrame);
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

    appState.appDebug = IniReadInt("DATA", "Debug", 0, TV_INI);
    IniWriteInt("DATA", "Debug", appState.appDebug, TV_INI);
    WritePrivateProfileStringA(WNDDIR_VFW, WNDDIR_EXEC_TYPE, "TV", WNDDIR_FILE);

    DesktopPaintButtons(panelState.hWndMain, &panelDrawRect);
    panelState.hMenuPopup = LoadMenuA(appState.hInstApp, "POPUP");
    SkinBrandLoad();
    RepaintPanel();

    TVsourceIni(1);
    DesktopIni(1);
    DesktopCaptureMenu();
    SharedFrameCreate();
    PublishWindows();
    panelState.hMenuWdm = LoadMenuA(appState.hInstApp, "WDM_MENU");

    panelState.panelReady = 1;
    ShowStep("TV System is Ready");
    BringPanelForward();

    if (videoState.fullScreenOnly)
        panelState.tvOnTop = 1;
    if (panelState.tvOnTop)
        SendMessageA(panelState.hWndMain, WM_COMMAND, IDM_TOPMOST, 0);

    DesktopPlaceHome();
    ShowStep("DesktopEnable");
    DesktopEnable();
    ShowStep("DesktopOnPaint");
    RepaintPanel();

    ShowWindow(panelState.hWndMain, SW_SHOWNORMAL);
    SetFocus(panelState.hWndMain);
    RECT r;
    if (GetWindowRect(panelState.hWndMain, &r) && r.top != DesktopWorkAreaHeight() - PANEL_HEIGHT)
        DesktopPlaceHome();

    ToolTipInit(panelState.hWndMain);
    // The channel's name is shown through a field of its own at the status field's place.
    channelNameBox = statusBox;
    TVsourceTitle();

    // A scheduled recording waits for the program that the scheduler has just started.
    if (IniReadInt("recplan", "Schedule", 0, FM_INI)) {
        LogWrite("Scheduled recording waiting");
        PostMessageA(panelState.hWndMain, WM_COMMAND, IDM_RECORD_SCHEDULED, 0);
    }
    panelState.startupDone = 1;
    DesktopDrawSource();
    DesktopDrawChannel();
    LogWrite("DesktopInit done");
    return 1;
}
