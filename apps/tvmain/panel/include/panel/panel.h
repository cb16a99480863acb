// The panel's own widgets: the status field and the area the skin repaints. The buttons are in
// skinbuttons.h, the panel's state shared with the other parts in settings/appstate.h.
#pragma once

#include "panel/textbox.h"

#include <windows.h>

extern TEXTBOX statusBox;  // the panel's status field
extern RECT panelDrawRect; // the area whose buttons the skinned panel redraws

// Puts the widgets and every skin button back to their state before the panel exists.
void PanelReset();

// WM_PAINT of the panel.
void DesktopOnPaint(HWND window);

// Mode 1 loads the settings (settings/settings.h) and shows them on the panel (PanelApplySettings); mode 2
// saves them; any other mode does nothing. Returns 1.
int DesktopIni(int mode);
// What the loaded settings change on the panel and its menu: the sound-mode switch leaves a card without one,
// and the menu's check marks follow the switches.
void PanelApplySettings();
