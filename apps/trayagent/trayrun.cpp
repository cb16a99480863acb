#include "trayagent.h"

#include "suite/progrun.h"
#include "suite/wnddir.h"
#include "suite/wndfind.h"
#include "trayicon/trayicon.h"

#include <objbase.h>
#include <string.h>

TRAYAGENT tray;

namespace
{

const char kTaskbarClass[] = "Shell_TrayWnd";

// The taskbar goes to the screen's left edge as a narrow column. Asked without waiting for the taskbar's
// program to answer, which may be busy or hung.
void TaskbarPlace()
{
    HWND bar = WndFindChildByClassNth(GetDesktopWindow(), kTaskbarClass, 1, 1);
    if (bar)
        SetWindowPos(bar, nullptr, -2, -2, 62, 770,
                     SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW | SWP_ASYNCWINDOWPOS);
}

void MessageLoop()
{
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

} // namespace

void TrayStateReset(HINSTANCE instance)
{
    tray = TRAYAGENT();
    tray.instance = instance;
    tray.powerDelay = TRAY_POWER_DELAY_MS;
    tray.lastKey = TRAY_NO_KEY;
    tray.tick = GetTickCount;
}

bool TrayOtherInstance()
{
    if (FindWindowA(TRAY_CLASS, nullptr))
        return true;
    HWND published = WndDirFind(WNDDIR_TRAYAGENT, WNDDIR_HWND);
    char cls[64] = "";
    return published && GetClassNameA(published, cls, sizeof(cls)) && strcmp(cls, TRAY_CLASS) == 0;
}

int TrayAgentRun(HINSTANCE instance)
{
    TrayStateReset(instance);
    if (TrayOtherInstance())
        return 0;
    if (!TrayRegisterClasses(instance))
        return 0;
    HWND window = TrayCreateMainWindow(instance);
    if (!window)
        return 0;
    tray.mainWindow = window;
    WndDirWrite(WNDDIR_TRAYAGENT, WNDDIR_HWND, window);

    const HRESULT com = CoInitialize(nullptr);
    TrayIconSetOwner(window);
    TrayIconAdd("Morvane Remote", TRAY_ICON_NAME);
    TrayIconSetTip("Morvane Remote Access for QL5840");
    if (TrayWorkerStart()) {
        // Without the library there is nothing to poll: the program ends at once.
        if (TrayLibraryBind()) {
            // A driver that does not load leaves the program polling all the same.
            TrayLibrarySet(TVP_LOAD_DRIVER, TV_DRV_QL5840);
            TaskbarPlace();
            MessageLoop();
            TrayLibraryFree();
        }
        TrayWorkerStop();
    }
    TrayIconDelete();
    WndDirWrite(WNDDIR_TRAYAGENT, WNDDIR_HWND, nullptr);
    if (SUCCEEDED(com))
        CoUninitialize();
    DestroyWindow(window);
    tray.mainWindow = nullptr;
    if (tray.restartWanted)
        TrayRestartTvProgram();
    return 0;
}

BOOL TrayRestartTvProgram()
{
    // Read with room to spare, so that a name longer than the limit is seen and refused, never cut into the
    // name of some other file.
    char exec[1024] = "";
    GetPrivateProfileStringA("QL5840", "Exec", "", exec, sizeof(exec), TRAY_FM_INI);
    if (!exec[0])
        GetPrivateProfileStringA("DATA", "Exec", "", exec, sizeof(exec), TRAY_TV_INI);
    if (!exec[0] || strlen(exec) > TRAY_EXEC_MAX)
        return FALSE;
    // A bare name is the program beside this one (the current folder); the file itself is started, never
    // whatever a search would find under the name.
    char path[MAX_PATH];
    const DWORD n = GetFullPathNameA(exec, sizeof(path), path, nullptr);
    if (!n || n >= sizeof(path))
        return FALSE;
    const DWORD attributes = GetFileAttributesA(path);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return FALSE;
    return ProgramStart(path, nullptr, SW_SHOWNORMAL) > 31;
}
