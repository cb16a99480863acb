/*
 * Handles the panel's own window commands: staying on top, minimizing, the popup menu, the remote
 * switch and the About box. The dispatcher reaches the handlers through kRows, and the two
 * switches keep their state in panelState and copy it to the menu's check marks.
 */
#include "commands/cmdtable.h"
#include "dialogs/smalldlg.h"
#include "panel/placement.h"
#include "panel/skinbuttons.h"
#include "settings/appstate.h"
#include "suite/delay.h"
#include "suite/dialog.h"
#include "suite/tvcommands.h"

namespace
{

void CmdTopMost(HWND, LPARAM)
{
    DesktopTopMost();
    const SKINBUTTON* onTop = SkinButtonFind(IDM_TOPMOST);
    // Taken from the button after DesktopTopMost has run; a missing button counts as off. The
    // slide show relies on this value to restore the panel's place.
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
    // Paints the pressed button before the wait, as it would otherwise not be sure to be seen.
    UpdateWindow(panelState.hWndMain);
    DelayBusy(150);
    SkinButtonSet(button, 0);
    DesktopMinimize();
}

// The "POPUP" menu's first sub-menu, opened under the panel's left part.
void CmdPopupMenu(HWND window, LPARAM)
{
    HMENU menu = panelState.hMenuPopup ? GetSubMenu(panelState.hMenuPopup, 0) : nullptr;
    // Without a loaded menu the command does nothing.
    if (!menu)
        return;
    POINT p = {70, 2};
    ClientToScreen(window, &p);
    TrackPopupMenu(menu, TPM_LEFTALIGN | TPM_RIGHTBUTTON, p.x, p.y, 0, window, nullptr);
}

void CmdRemoteOnOff(HWND, LPARAM)
{
    panelState.remoteOn = panelState.remoteOn ? 0 : 1;
    if (panelState.hMenuPopup)
        CheckMenuItem(panelState.hMenuPopup, IDM_REMOTE_ONOFF,
                      MF_BYCOMMAND | (panelState.remoteOn ? MF_CHECKED : MF_UNCHECKED));
}

void CmdAbout(HWND window, LPARAM)
{
    DlgBoxRunArrow2(window, "ABOUT_SOFTWARE", DlgAboutSoftwareProc);
}

const CMD_ROW kRows[] = {
    {IDM_TOPMOST, CmdTopMost, CMD_WHILE_PLAYING},
    {IDM_MINIMIZE, CmdMinimize, 0},
    {IDM_POPUP_MENU, CmdPopupMenu, 0},
    {IDM_REMOTE_ONOFF, CmdRemoteOnOff, 0},
    {IDM_ABOUT, CmdAbout, 0},
};

} // namespace

const CMD_TABLE cmdWindowTable = CmdTableOf(kRows);
