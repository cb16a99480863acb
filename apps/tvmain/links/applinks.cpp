/*
 * Makes the program's own folder the current one, then starts or signals other programs.
 * AppSetHomeDir has to run before AppRunCountrySetup, because the bare name TVCFG.EXE is looked up
 * and started relative to the current folder. AppStartProgram does not wait for its program to
 * end, and running windows are reached with posted messages, so their answer is not awaited.
 */
#include "links/applinks.h"

#include "links/apppaths.h"
#include "settings/appstate.h"
#include "suite/delay.h"
#include "suite/ini.h"
#include "suite/progrun.h"
#include "suite/tvcommands.h"
#include "suite/wndfind.h"

#include <string.h>

BOOL AppHomeDirOf(const char* exePath, char* folder, int size)
{
    const char* slash = strrchr(exePath, '\\');
    if (!slash)
        return FALSE;
    // A program in a drive's root keeps the backslash: "C:" alone would name the drive's current folder.
    const bool driveRoot = slash == exePath + 2 && exePath[1] == ':';
    // In "C:\TV\A.EXE" the last backslash is at index 5, giving "C:\TV"; in "C:\A.EXE" it is at
    // index 2 and the extra 1 keeps "C:\".
    const int len = (int)(slash - exePath) + (driveRoot ? 1 : 0);
    if (len + 1 > size)
        return FALSE;
    memcpy(folder, exePath, len);
    folder[len] = 0;
    return TRUE;
}

void AppSetHomeDir()
{
    char exe[MAX_PATH] = "";
    char home[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, exe, sizeof(exe));
    if (n > 0 && n < sizeof(exe) && AppHomeDirOf(exe, home, sizeof(home)))
        SetCurrentDirectoryA(home);
    char dir[MAX_PATH] = "";
    DWORD len = GetCurrentDirectoryA(sizeof(dir), dir);
    // With too small a buffer the call returns the size it needs, not a length, so indexing dir
    // with it would run past the end.
    if (len >= sizeof(dir))
        len = 0;
    dir[len] = 0;
    if (len > 0 && dir[len - 1] == '\\')
        dir[--len] = 0;
    // Readers of PATH take at most 63 characters; a longer folder is written as empty, never cut.
    if (len > 63)
        dir[0] = 0;
    WritePrivateProfileStringA("DATA", "PATH", dir, TV_INI);
}

BOOL AppStartProgram(const char* file, const char* commandLine)
{
    char full[MAX_PATH];
    DWORD n = GetFullPathNameA(file, sizeof(full), full, nullptr);
    if (n == 0 || n >= sizeof(full))
        return FALSE;
    // CreateProcessA takes a non-const command line, hence the local copy, which holds at most 259
    // characters.
    char line[MAX_PATH];
    lstrcpynA(line, commandLine, sizeof(line));
    STARTUPINFOA si;
    memset(&si, 0, sizeof(si));
    si.cb = sizeof(si);
    si.dwFlags = STARTF_USESHOWWINDOW;
    si.wShowWindow = SW_SHOWNORMAL;
    PROCESS_INFORMATION pi;
    if (!CreateProcessA(full, line, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return FALSE;
    // Closing the handles does not end the new process; keeping them would leak two handles per
    // start.
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return TRUE;
}

int AppRunCountrySetup(int postPowerOff)
{
    if (!AppFileExists("TVCFG.EXE") || IniReadInt("Country", "Code", 0, FM_INI) != 0)
        return 1;
    IniWriteInt("TV", "Logical", 0, TV_INI);
    AppStartProgram("TVCFG.EXE", "TVCFG");
    // Posted, not sent: the command waits in the queue until the panel's message loop fetches it.
    if (postPowerOff && panelState.hWndMain)
        PostMessageA(panelState.hWndMain, WM_COMMAND, IDM_POWER_OFF, 0);
    return 0;
}

void AppNotifyWinCinema(WPARAM wParam, LPARAM lParam)
{
    HWND manager = FindWindowA(nullptr, "InterVideo WinCinema Manager");
    if (manager)
        PostMessageA(manager, 0x40B, wParam, lParam);
}

UINT AppRunPaint(const char* file)
{
    static const char kMsPaint[] = "C:\\Program Files\\Accessories\\Mspaint.exe";
    // The picture file is the user's snapshot name from the settings: it goes to the paint program as one
    // argument, whatever blanks it holds.
    if (AppFileExists(kMsPaint))
        return ProgramStart(kMsPaint, file, SW_SHOWNORMAL);
    char brush[MAX_PATH];
    if (AppWinDirFile("PBRUSH.EXE", brush, sizeof(brush)) && AppFileExists(brush))
        return ProgramStart(brush, file, SW_SHOWNORMAL);
    return 0;
}

BOOL AppRunScheduler()
{
    HWND scheduler = WndFindTopLevel(SCHED_CLASS, SCHED_TITLE, 1);
    if (!scheduler) {
        ProgramStart(SCHED_EXEC, nullptr, SW_SHOWNORMAL);
        DelayPump(100);
        // Looked up only once more, so a scheduler whose window is not up after the delay yields
        // FALSE even if it started.
        scheduler = WndFindTopLevel(SCHED_CLASS, SCHED_TITLE, 1);
    }
    if (!scheduler)
        return FALSE;
    PostMessageA(scheduler, WM_COMMAND, IDM_SCHED_OPEN, 0);
    return TRUE;
}
