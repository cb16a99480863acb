#include "program/preinit.h"

#include "links/applinks.h"
#include "links/apppaths.h"
#include "settings/appstate.h"
#include "suite/delay.h"
#include "suite/ini.h"
#include "suite/syssettings.h"
#include "suite/wnddir.h"

#include <string.h>

namespace
{

// Settings files in the Windows folder that an earlier version or a copy from CD may have left read-only.
const char* const kUnlockedFiles[] = {"IFOLDER.INI",  "MVNTV.INI",    "MVNFM.INI",
                                      "MVNTNDBG.INI", "MVNTNERR.INI", "MVNTVFM.INI"};

// Another TV program of the suite (this one or another variant) already owns the card.
bool OtherTvProgramRuns()
{
    char cls[128] = "";
    GetPrivateProfileStringA("VFW", "ClassTV", "", cls, sizeof(cls), IFOLDER_INI);
    return cls[0] && FindWindowA(cls, nullptr);
}

bool IsWindows9x()
{
    return SystemPlatformId() == VER_PLATFORM_WIN32_WINDOWS;
}

bool FirstRunHandOff()
{
    char country[256] = "";
    GetPrivateProfileStringA("Country", "Country", "", country, sizeof(country), FM_INI);
    if (!AppFileExists("TVCFG.EXE") || country[0])
        return false;
    // The country set-up program configures the country and starts the TV program again.
    WndDirWrite(WNDDIR_VFW, WNDDIR_HWND_VFW, nullptr);
    IniWriteInt("TV", "Logical", 0, TV_INI);
    WritePrivateProfileStringA("DATA", "Exec", tvVariant.exec, TV_INI);
    AppStartProgram("TVCFG.EXE", "TVCFG");
    return true;
}

} // namespace

// The help index is rebuilt by the help system whenever it is missing.
void AppHelpIndexRemove()
{
    char name[MAX_PATH];
    lstrcpynA(name, tvVariant.helpFile, sizeof(name));
    char* dot = strrchr(name, '.');
    if (dot)
        lstrcpyA(dot + 1, "GID");
    AppFileRemove(name);
}

UINT AppRemotePollPeriod(UINT gpioTimer, int remote)
{
    if (remote == 0)
        return 200;
    if (gpioTimer < 20)
        return 20;
    if (gpioTimer >= 500)
        return 500;
    return gpioTimer;
}

int AppPreInit(HINSTANCE instance)
{
    AppSetHomeDir();
    for (const char* name : kUnlockedFiles)
        AppWinDirFileUnlock(name);
    AppSeedSharedSettings();
    AppHelpIndexRemove();

    // The remote panel neither registers its class nor waits for another TV program: it runs beside a
    // tvmain with video and takes the card only through the library's interlocks.
    if (tvVariant.publishesClass) {
        if (OtherTvProgramRuns())
            return 0;
        WritePrivateProfileStringA("VFW", "ClassTV", tvVariant.className, IFOLDER_INI);
    }

    // The program that the scheduler and the tray helper start.
    if (tvVariant.exec[0]) {
        WritePrivateProfileStringA("DATA", "Exec", tvVariant.exec, TV_INI);
        WritePrivateProfileStringA("QL5840", "Exec", tvVariant.exec, FM_INI);
    }
    char exe[MAX_PATH];
    if (tvVariant.publishesClass && AppExePath(exe, sizeof(exe)))
        WritePrivateProfileStringA("DATA", "ExecTV", exe, TV_INI);

    // The tuner trace starts empty with each run.
    char trace[MAX_PATH];
    if (AppWinDirFile("MVNTNDBG.INI", trace, sizeof(trace)))
        AppFileRemove(trace);

    if (FirstRunHandOff())
        return 0;

    for (const TV_CLOSER* c = tvVariant.closers; c->close; c++) {
        if (!c->close() && c->required)
            return 0;
    }
    if (AppRunCountrySetup(1) == 0)
        return 0;
    AppNotifyWinCinema(112, 0);

    if (IsWindows9x()) {
        AppStartProgram("TVPCIEN.EXE", "TVPCIEN.EXE");
        DelayPump(1000);
    }

    panelState.panelTimerPeriod = AppRemotePollPeriod((UINT)IniReadInt("Remote", "GpioTimer", 200, FM_INI),
                                                      IniReadInt("Remote", "Remote", 0, FM_INI));
    IniWriteInt("DATA", "Timer", (int)panelState.panelTimerPeriod, TV_INI);

    panelState.remoteDebug = IniReadInt("Remote", "Debug", 0, FM_INI);
    videoState.fullScreenOnly = IniReadInt("VFW", "FullScreenOnly", 0, FM_INI);
    return 1;
}
