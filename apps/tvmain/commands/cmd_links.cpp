#include "commands/cmdtable.h"
#include "links/applinks.h"
#include "suite/tvcommands.h"

namespace
{

// The scheduler's schedule dialog, the scheduler started first when it does not run.
void CmdScheduler(HWND, LPARAM)
{
    AppRunScheduler();
}

const CMD_ROW kRows[] = {
    {IDM_SCHEDULER, CmdScheduler, 0},
};

} // namespace

const CMD_TABLE cmdLinksTable = CmdTableOf(kRows);
