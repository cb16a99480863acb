#include "commands/cmdtable.h"
#include "panel/placement.h"
#include "panel/skinbuttons.h"
#include "settings/appstate.h"
#include "suite/delay.h"
#include "suite/tvcommands.h"

namespace
{

void CmdTopMost(HWND, LPARAM)
{
    DesktopTopMost();
    const SKINBUTTON* onTop = SkinButtonFind(IDM_TOPMOST);
    panelState.tvOnTop = onTop ? onTop->state : 0;
    if (panelState.hMenuPopup)
        CheckMenuItem(panelState.hMenuPopup, IDM_TOPMOST,
                      MF_BYCOMMAND | (panelState.tvOnTop ? MF_CHECKED : MF_UNCHECKED));
    DesktopEnable();
}

void CmdMinimize(HWND, LPARAM)
{
    SKINBUTTON* button = SkinButtonFind(IDM_MINIMIZE);
    SkinButtonSet(button, 1);
    UpdateWindow(panelState.hWndMain);
    DelayBusy(150);
    SkinButtonSet(button, 0);
    DesktopMinimize();
}

const CMD_ROW kRows[] = {
    {IDM_TOPMOST, CmdTopMost, CMD_WHILE_PLAYING},
    {IDM_MINIMIZE, CmdMinimize, 0},
};

} // namespace

const CMD_TABLE cmdWindowTable = CmdTableOf(kRows);
