#include "commands/cmdtable.h"
#include "commands/hostprogram.h"
#include "settings/appstate.h"
#include "suite/tvcommands.h"

namespace
{

// Exit and Power Off: the panel is no longer ready and the shutdown runs.
void CmdPowerOff(HWND window, LPARAM)
{
    panelState.panelReady = 0;
    DesktopOnDestroy(window);
}

// Exit and Power Off pass every gate: the user can always leave the program, also before the driver is
// loaded, and during a recording or a playback Power Off is what stops it.
const unsigned kLeaveGates = CMD_BEFORE_READY | CMD_WHILE_PLAYING | CMD_WHILE_RECORDING;

const CMD_ROW kRows[] = {
    {IDM_EXIT, CmdPowerOff, kLeaveGates},
    {IDM_POWER_OFF, CmdPowerOff, kLeaveGates},
};

} // namespace

const CMD_TABLE cmdPowerTable = CmdTableOf(kRows);
