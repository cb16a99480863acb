#include "commands/apptimer.h"

#include "commands/cmdtable.h"
#include "settings/appstate.h"
#include "suite/tvcommands.h"
#include "tuning/tvtuning.h"

namespace
{

enum {
    TIMER_ID_IGNORED = 31,
    TIMER_ID_RECORD_CLOCK = 60, // the recording clock, started with each recording or playback
};

int gateRunning;
int tickRunning;

// Settle delay: a source change that switched the line standard drops every command until its deadline.
// The deadline is cleared once it has passed, whatever the Preview button shows (a deadline left standing
// would drop every later command, Power Off included); the preview is restarted only when the source change
// stopped it, that is while the Preview button is pressed.
int SettleStep(HWND window)
{
    const DWORD deadline = panelState.sourceSettleDeadline;
    if (!deadline || !SettleDeadlinePassed(deadline, GetTickCount()))
        return -1;
    panelState.sourceSettleDeadline = 0;
    if (CommandButtonOn(IDM_PREVIEW))
        PostMessageA(window, WM_COMMAND, IDM_PREVIEW, 0);
    return 1;
}

} // namespace

bool SettleDeadlinePassed(DWORD deadline, DWORD now)
{
    return (LONG)(now - deadline) > 0;
}

void DesktopOnTimer(HWND window, UINT_PTR timerId)
{
    if (timerId == TIMER_ID_IGNORED || gateRunning)
        return;
    gateRunning = 1;
    AppTimerTick(window, timerId);
    gateRunning = 0;
}

int AppTimerTick(HWND window, UINT_PTR timerId)
{
    if (tickRunning || !panelState.panelReady || TVchannelChangeRunning() || TVsourceSelectRunning())
        return 0;
    tickRunning = 1;
    int acted = 0;
    if (timerId != TIMER_ID_RECORD_CLOCK) {
        const int settled = SettleStep(window);
        if (settled >= 0)
            acted = settled;
    }
    tickRunning = 0;
    return acted;
}
