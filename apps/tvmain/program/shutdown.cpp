#include "program/shutdown.h"

#include "chantable/tvcfg.h"
#include "links/applinks.h"
#include "links/apppaths.h"
#include "panel/panel.h"
#include "program/displaymode.h"
#include "program/preinit.h"
#include "program/startup.h"
#include "skin/logo.h"
#include "skin/tooltip.h"
#include "settings/appstate.h"
#include "settings/tvctl.h"
#include "sound/tvsound.h"
#include "suite/delay.h"
#include "suite/ini.h"
#include "suite/log.h"
#include "suite/sharedframe.h"
#include "suite/syscalls.h"
#include "suite/syssettings.h"
#include "suite/wnddir.h"
#include "video/videoparts.h"

#include <objbase.h>

#include <stdio.h>
#include <string.h>

#include <initializer_list>

namespace
{

// The frame rectangle kept for the next start: the one from before the video desktop while it is shown.
void SaveFrameRect()
{
    if (!videoState.hWndFrame || !IsWindow(videoState.hWndFrame))
        return;
    LogWrite("Save Video Info");
    FRAMEPOS r = videoState.videoDesktopPos;
    RECT w;
    if (!videoState.videoDesktop && GetWindowRect(videoState.hWndFrame, &w))
        r = FRAMEPOS{w.left, w.top, w.right - w.left, w.bottom - w.top};
    FrameRectIni(2, &r.x, &r.y, &r.width, &r.height);
}

void CloseHelp(HWND window)
{
    WinHelpA(window, tvVariant.helpFile, HELP_QUIT, 0);
    HWND viewer = FindWindowA(nullptr, "HH Parent");
    if (viewer)
        PostMessageA(viewer, WM_CLOSE, 0, 0);
    _fcloseall();
    LogWrite("Close Help");
}

void ReleaseCom()
{
    LogWrite("CoUninitialize()");
    CoUninitialize();
    if (appState.comInitialized > 0)
        appState.comInitialized--;
    if (appState.comInitialized != 0) {
        char text[48];
        snprintf(text, sizeof(text), "IVINIT : ComInitialized = %d", appState.comInitialized);
        LogWrite(text);
        TextBoxShow(&statusBox, 0, 3, text);
        DelayPumpMsec(500);
    }
}

// A file of the drive's root that earlier versions left behind. When the program runs from that root, the
// file is the running program's own (its channel table, its log), which the exit keeps.
void RemoveRootLeftover(const char* path)
{
    char own[MAX_PATH];
    const char* name = strrchr(path, '\\') + 1;
    const DWORD n = GetFullPathNameA(name, sizeof(own), own, nullptr);
    if (n > 0 && n < sizeof(own) && lstrcmpiA(own, path) == 0)
        return;
    DeleteFileA(path);
}

} // namespace

void ShutdownRemoveTemporaryFiles()
{
    LogWrite("Unlink debug file");
    DeleteFileA("VIVOV.GID");
    for (const char* path :
         {"C:\\ERRMSG.INI", "C:\\CHINFO.TXT", "C:\\TVCFG.BIN", "C:\\recplan.BIN", "C:\\IVCAPARM.BIN"})
        RemoveRootLeftover(path);

    LogWrite("Unlink help file");
    AppHelpIndexRemove();
}

namespace
{

// The programs that take over while no TV program runs, started from the program folder.
void StartSuccessors()
{
    // The outside audio program of the Windows 9x family records the sound the TV program played.
    if (SystemPlatformId() == VER_PLATFORM_WIN32_WINDOWS && !videoState.vfwNoVideo &&
        AppFileExists("audiograb.EXE"))
        AppStartProgram("audiograb.EXE", "audiograb.EXE");
    // The tray program polls the remote control, unless the PC is about to be shut down.
    if (AppFileExists("trayagent.EXE") && IniReadInt("QL5840.Param", "Shutdown", 0, FM_INI) == 0)
        AppStartProgram("trayagent.EXE", "trayagent.EXE");
}

// The logs and dumps of this run stay only for a user who asked for them.
void RemoveDebugFiles()
{
    if (appState.appDebug != 0)
        return;
    for (const char* name : {"ERRMSG.INI", "ERRWDM.INI", "CHINFO.TXT", ".\\MVNTNTMP.INI"})
        DeleteFileA(name);
}

// A scheduled recording that asked for the PC to be switched off once it ended: the request is used up
// before the shutdown, so the next start does not shut down again.
void ShutDownWhenAsked()
{
    if (IniReadInt("QL5840.Param", "Shutdown", 0, FM_INI) == 0)
        return;
    IniWriteInt("QL5840.Param", "Shutdown", 0, FM_INI);
    SystemShutdown(EWX_SHUTDOWN | EWX_FORCE | EWX_POWEROFF);
}

} // namespace

int SystemShutdown(UINT flags)
{
    HANDLE token;
    // The Windows 9x family has no process token: the request goes without the privilege there.
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token))
        return SystemExitWindows(flags, 0);
    TOKEN_PRIVILEGES privilege = {};
    privilege.PrivilegeCount = 1;
    const bool known = LookupPrivilegeValueA(nullptr, SE_SHUTDOWN_NAME, &privilege.Privileges[0].Luid) != FALSE;
    if (known) {
        privilege.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
        AdjustTokenPrivileges(token, FALSE, &privilege, 0, nullptr, nullptr);
    }
    const BOOL result = SystemExitWindows(flags, 0);
    if (known) {
        privilege.Privileges[0].Attributes = 0;
        AdjustTokenPrivileges(token, FALSE, &privilege, 0, nullptr, nullptr);
    }
    CloseHandle(token);
    return result;
}

void CodeBeforeDestroy(HWND window, const char* settingsFile)
{
    ToolTipClose(TOOLTIP_CLOSE_END);
    LogWrite("CodeBeforeDestroy");
    LogWrite("CodeBeforeDestroy : AppKill_SHOWBMP");
    AppKill_SHOWBMP();
    LogWrite("CodeBeforeDestroy : PVOsdExit(1, 1, 1)");
    if (videoState.videoDesktop)
        VideoDesktopSwitch(1);

    RECT r;
    if (window && GetWindowRect(window, &r)) {
        IniWriteInt("Remote", "PosX", r.left, settingsFile);
        IniWriteInt("Remote", "PosY", r.top, settingsFile);
    }
    DesktopIni(2);
    panelState.panelReady = 0;
    SaveFrameRect();

    char home[120] = "";
    GetPrivateProfileStringA("DATA", "PATH", "", home, sizeof(home), TV_INI);
    if (home[0])
        SetCurrentDirectoryA(home);

    LogWrite("Free tunerhw.DLL");
    TvCtlDllFree();
    appState.tvLibAttached = 0;
    LogWrite("Free tunerhw.DLL ---> OK !");

    Sleep(50);
    FrameCloseWindow();
    LogWrite("Frame Destroyed");
    // Every graph is closed and the TV library let go: nothing of the card's DirectShow face is left.
    MPGenTraceExit();

    for (HMENU* menu : {&panelState.hMenuPopup, &panelState.hMenuWdm}) {
        if (*menu)
            DestroyMenu(*menu);
        *menu = nullptr;
    }
    LogWrite("DestroyMenu");

    CloseHelp(window);
    ReleaseCom();

    if (tvVariant.sharedMemory) {
        LogWrite("Close Shared Memory");
        ShmClose();
    }
    ImageBufferFree();
    TVconfigureWrite();
    TVconfigureFree();

    ShutdownRemoveTemporaryFiles();
    LogWrite("Mute on exit");
    SoundOnExit();
    StartSuccessors();

    LogWrite("Clean ...");
    IniWriteInt(WNDDIR_VFW, WNDDIR_COPY_VFW, 0, WNDDIR_FILE);
    if (panelState.panelPublishedAsRmt)
        WndDirWrite(WNDDIR_VFW, WNDDIR_HWND_RMT, nullptr);
    RemoveDebugFiles();
    DisplayModeRestore();
    ShutDownWhenAsked();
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
