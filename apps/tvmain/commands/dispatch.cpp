#include "commands/dispatch.h"

#include "commands/cmdtable.h"
#include "panel/skinbuttons.h"
#include "settings/appstate.h"
#include "suite/tvcommands.h"
#include "video/frame.h"
#include "video/videoparts.h"

namespace
{

const CMD_TABLE* const kTables[] = {&cmdPowerTable, &cmdWindowTable, &cmdLinksTable, &cmdSoundTable,
                                     &cmdChannelTable, &cmdSourceTable, &cmdVideoTable, &cmdKeysTable};

// The video frame's own commands, which the panel passes on unchanged.
bool FrameCommand(int command)
{
    return command >= FRAME_CMD_CAPTURE_FILE && command <= FRAME_CMD_LAST;
}

} // namespace

const CMD_ROW* CommandRowFind(int command)
{
    for (const CMD_TABLE* table : kTables) {
        for (int i = 0; i < table->count; i++) {
            if (table->rows[i].id == command)
                return &table->rows[i];
        }
    }
    return nullptr;
}

bool CommandButtonOn(int command)
{
    const SKINBUTTON* b = SkinButtonFind(command);
    return b && b->state;
}

void CommandRun(HWND window, int command, LPARAM lParam)
{
    if (const CMD_ROW* row = CommandRowFind(command))
        row->handler(window, lParam);
}

namespace
{

void DispatchCommand(HWND window, int command, LPARAM lParam)
{
    const CMD_ROW* row = CommandRowFind(command);
    const unsigned gates = row ? row->gates : 0;
    // Until the start-up sequence has loaded the driver only leaving the program is possible.
    if (!panelState.panelReady && !(gates & CMD_BEFORE_READY))
        return;
    if (FrameCommand(command)) {
        SendMessageToCapture(command);
        return;
    }
    if (CommandButtonOn(IDM_PLAY) && !(gates & CMD_WHILE_PLAYING))
        return;
    if (CommandButtonOn(IDM_RECORD) && !(gates & CMD_WHILE_RECORDING))
        return;
    if (row)
        row->handler(window, lParam);
}

} // namespace

// The remote's mark is for the one command a remote key issues: it is cleared whenever the dispatcher returns,
// except when the command is dropped at the settle gate.
void DesktopOnCommand(HWND window, int command, LPARAM lParam, int)
{
    if (panelState.sourceSettleDeadline)
        return;
    if (!panelState.panelBusy)
        DispatchCommand(window, command, lParam);
    panelState.remoteOrigin = 0;
}
