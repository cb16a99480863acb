/*
 * Saves the panel's position and ends the message loop when the panel is destroyed. The position
 * is read from the window itself, so the saving runs inside the destroy handler, while the handle
 * is still valid.
 */
#include "shutdown.h"

#include "appstate.h"
#include "settings.h"
#include "startup.h"
#include "suite/ini.h"
#include "suite/log.h"

void CodeBeforeDestroy(HWND window, const char* settingsFile)
{
    LogWrite("CodeBeforeDestroy");
    RECT r;
    if (window && GetWindowRect(window, &r)) {
        IniWriteInt("Remote", "PosX", r.left, settingsFile);
        IniWriteInt("Remote", "PosY", r.top, settingsFile);
    }
    DesktopIni(2);
    panelReady = 0;
}

void DesktopOnDestroy(HWND window)
{
    // Once per process, and never for a panel whose creation did not run.
    if (desktopCreated != 1)
        return;
    // Moved on from 1 before the steps below, so a second call returns at the test above.
    desktopCreated = 2;
    if (panelTimerId) {
        KillTimer(window, panelTimerId);
        panelTimerId = 0;
    }
    ReleaseCapture();
    CodeBeforeDestroy(window, TV_INI);
    PostQuitMessage(0);
}
