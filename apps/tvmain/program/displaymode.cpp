/*
 * Switches the primary display to a given size at 16 bits per pixel and later returns it to the
 * mode that was active before.
 */
#include "program/displaymode.h"

#include "suite/log.h"
#include "suite/syscalls.h"

#include <stdio.h>
#include <string.h>

namespace
{

DEVMODEA g_savedMode;
bool g_forced;

} // namespace

int DisplayModeForce(int width, int height)
{
    DEVMODEA mode;
    memset(&mode, 0, sizeof(mode));
    mode.dmSize = sizeof(mode);
    if (!EnumDisplaySettingsA(nullptr, ENUM_CURRENT_SETTINGS, &mode))
        return 0;
    g_savedMode = mode;
    // Restricts the later restore to size and colour depth.
    g_savedMode.dmFields = DM_PELSWIDTH | DM_PELSHEIGHT | DM_BITSPERPEL;
    mode.dmPelsWidth = (DWORD)width;
    mode.dmPelsHeight = (DWORD)height;
    mode.dmBitsPerPel = 16;
    mode.dmFields = DM_PELSWIDTH | DM_PELSHEIGHT | DM_BITSPERPEL;
    // Flag 0 makes the change temporary, without storing it in the registry.
    const LONG result = SystemDisplayChange(&mode, 0);
    char line[80];
    snprintf(line, sizeof(line), "ForceRes %dx%dx16 = %ld", width, height, result);
    LogWrite(line);
    g_forced = result == DISP_CHANGE_SUCCESSFUL;
    return g_forced ? 1 : 0;
}

int DisplayModeRestore()
{
    if (!g_forced)
        return 0;
    // Cleared first, so a second call does nothing.
    g_forced = false;
    SystemDisplayChange(&g_savedMode, CDS_UPDATEREGISTRY);
    return 1;
}
