#include "commands/cmdtable.h"
#include "panel/placement.h"
#include "panel/skinbuttons.h"
#include "settings/appstate.h"
#include "skin/tooltip.h"
#include "sound/tvsound.h"
#include "suite/delay.h"
#include "suite/tvcommands.h"
#include "video/videoparts.h"

namespace
{

// Exit and Power Off. The panel is destroyed, and its WM_DESTROY runs the shutdown and posts the quit
// message: the program ends through its own message loop, also when the command arrives while a handler
// waits. A second Power Off (or a close request that becomes one) arriving while the first still runs is
// ignored; one that arrives while the start-up sequence runs ends the program once the sequence is through.
void CmdPowerOff(HWND window, LPARAM)
{
    if (panelState.panelClosing)
        return;
    if (panelState.startupRunning) {
        panelState.closePending = 1;
        return;
    }
    panelState.panelClosing = 1;
    ToolTipClose(TOOLTIP_CLOSE_END);
    DelayPump(100);
    SkinButtonSet(SkinButtonFind(IDM_POWER_OFF), 1);
    // The mute sequence with the Mute state forced from off to on, so that the sound goes off.
    SKINBUTTON* mute = SkinButtonFind(IDM_MUTE);
    if (mute)
        mute->state = 0;
    TVaudioMute();
    MPGenCloseAll();
    DesktopEnable();
    panelState.panelReady = 0;
    if (window && IsWindow(window))
        DestroyWindow(window);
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
