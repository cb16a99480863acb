/*
 * Keeps the panel's two text fields and its drawing rectangle, and carries the loaded settings
 * into the check marks of the popup menu. PanelReset clears the fields and puts the skin tables
 * and the last hit button back to their start state. DesktopIni joins the settings to the menu:
 * mode 1 loads and then applies them, mode 2 saves them, and another mode only writes the log
 * line.
 */
#include "panel/panel.h"

#include "panel/skinbuttons.h"
#include "settings/settings.h"
#include "suite/log.h"
#include "suite/tvcommands.h"

#include <stdio.h>
#include <string.h>

TEXTBOX statusBox;
TEXTBOX channelNameBox;
RECT panelDrawRect;

void PanelReset()
{
    SetRect(&panelDrawRect, 4, 4, 564, 120);
    memset(&statusBox, 0, sizeof(statusBox));
    memset(&channelNameBox, 0, sizeof(channelNameBox));
    SkinTableReset();
    SkinButtonsReset();
    SkinButtonLastHitSet(nullptr);
}

static void MenuCheck(int command, bool on)
{
    if (panelState.hMenuPopup)
        CheckMenuItem(panelState.hMenuPopup, (UINT)command, MF_BYCOMMAND | (on ? MF_CHECKED : MF_UNCHECKED));
}

void PanelApplySettings()
{
    // A card without sound-mode switching has no menu item for it; its button left the panel once, at
    // start-up, before the settings were loaded.
    if (soundState.tvMtsMode == 0 && panelState.hMenuPopup)
        DeleteMenu(panelState.hMenuPopup, IDM_MTS, MF_BYCOMMAND);
    const VIDEO_STATE& v = videoState;
    MenuCheck(IDM_FORCE_FULLSCREEN, v.vfwForceFullScreen != 0);
    MenuCheck(IDM_OSD_ONOFF, v.vfwOSD != 0);
    MenuCheck(IDM_REMOTE_ONOFF, panelState.remoteOn != 0);
    MenuCheck(IDM_TV_FRAME, v.tvFrame != 0 && v.tvFrame != 3);
    // The slide mode holds a menu command id, so at most one entry of the range ends up checked.
    for (int mode = IDM_SLIDE_MODE_FIRST; mode <= IDM_SLIDE_MODE_LAST; mode++)
        MenuCheck(mode, mode == v.tvSlideMode);
    MenuCheck(IDM_RATIO_MODE_1, v.vfwForceRatio == 1);
    MenuCheck(IDM_RATIO_MODE_2, v.vfwForceRatio == 2);
}

int DesktopIni(int mode)
{
    char line[48];
    sprintf(line, "DesktopIni(%d)", mode);
    LogWrite(line);
    if (mode == 1) {
        SettingsLoad();
        PanelApplySettings();
    } else if (mode == 2) {
        SettingsSave();
    }
    return 1;
}
