#include "program/shutdown.h"

#include "links/applinks.h"
#include "links/apppaths.h"
#include "panel/panel.h"
#include "program/startup.h"
#include "skin/logo.h"
#include "skin/tooltip.h"
#include "settings/appstate.h"
#include "suite/ini.h"
#include "suite/log.h"
#include "suite/sharedframe.h"
#include "suite/syssettings.h"
#include "suite/wnddir.h"

#include <string.h>

#include <initializer_list>

// The programs that take over while no TV program runs, started from the program folder.
static void StartSuccessors()
{
    // The outside audio program of the Windows 9x family records the sound the TV program played.
    if (SystemPlatformId() == VER_PLATFORM_WIN32_WINDOWS && !videoState.vfwNoVideo &&
        AppFileExists("audiograb.EXE"))
        AppStartProgram("audiograb.EXE", "audiograb.EXE");
    // The tray program polls the remote control, unless the PC is about to be shut down.
    if (AppFileExists("trayagent.EXE") && IniReadInt("QL5840.Param", "Shutdown", 0, FM_INI) == 0)
        AppStartProgram("trayagent.EXE", "trayagent.EXE");
}

void CodeBeforeDestroy(HWND window, const char* settingsFile)
{
    ToolTipClose(TOOLTIP_CLOSE_END);
    LogWrite("CodeBeforeDestroy");
    LogWrite("CodeBeforeDestroy : AppKill_SHOWBMP");
    AppKill_SHOWBMP();
    RECT r;
    if (window && GetWindowRect(window, &r)) {
        IniWriteInt("Remote", "PosX", r.left, settingsFile);
        IniWriteInt("Remote", "PosY", r.top, settingsFile);
    }
    DesktopIni(2);
    panelState.panelReady = 0;

    char home[120] = "";
    GetPrivateProfileStringA("DATA", "PATH", "", home, sizeof(home), TV_INI);
    if (home[0])
        SetCurrentDirectoryA(home);

    for (HMENU* menu : {&panelState.hMenuPopup, &panelState.hMenuWdm}) {
        if (*menu)
            DestroyMenu(*menu);
        *menu = nullptr;
    }
    LogWrite("DestroyMenu");

    LogWrite("Close Shared Memory");
    ShmClose();

    StartSuccessors();

    LogWrite("Clean ...");
    IniWriteInt(WNDDIR_VFW, WNDDIR_COPY_VFW, 0, WNDDIR_FILE);
    if (panelState.panelPublishedAsRmt)
        WndDirWrite(WNDDIR_VFW, WNDDIR_HWND_RMT, nullptr);
}

void DesktopOnDestroy(HWND window)
{
    // Once per process, and never for a panel whose creation did not run.
    if (desktopCreated != 1)
        return;
    desktopCreated = 2;
    if (panelState.panelTimerId) {
        KillTimer(window, panelState.panelTimerId);
        panelState.panelTimerId = 0;
    }
    ReleaseCapture();
    CodeBeforeDestroy(window, TV_INI);
    if (appState.logoPicture)
        DeleteObject(appState.logoPicture);
    appState.logoPicture = nullptr;
    LogoSetPicture(nullptr);
    DesktopFreeSkin();
    PostQuitMessage(0);
}
