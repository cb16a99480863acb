// Where the control panel sits and how big it is: its width follows the video source, Minimize and Top Most,
// its move, size, close and focus messages, and the panel's home position above the bottom of the work area.
#pragma once

#include <windows.h>

#include "settings/appstate.h"

// Panel size, TV Setup button and Channel Preview button state for the current source. Nothing happens
// before the start-up sequence has set panelReady.
void DesktopEnable();
void DesktopOnFocus(HWND window);
void DesktopOnMove(HWND window, int x, int y);
void DesktopOnSize(HWND window, int sizeType, int width, int height);
// Closing the panel from the system is Power Off.
int DesktopOnClose(HWND window);
int DesktopMinimize();
int DesktopTopMost();
// Brings the desktop's shell view forward and repaints its icons; 0 when there is no shell view.
int VideoDesktopRefresh();

// The desktop's shell view (the icon area of the "Program Manager" window), or null.
HWND DesktopShellView();
// How the placement finds the shell view: DesktopShellView, or the lookup a test sets (null restores
// DesktopShellView).
typedef HWND (*SHELL_VIEW_LOOKUP)();
void DesktopShellViewLookupSet(SHELL_VIEW_LOOKUP lookup);
// The height of the area above the task bar: the shell view's height, or the system's work area where the
// desktop has no shell view.
int DesktopWorkAreaHeight();
// With MVNTVFM.INI [AP] MoveWin on, centres the panel horizontally just above the work area's bottom; with it
// off, the panel keeps its place, pulled inside the work area.
void DesktopPlaceHome();

// The pure parts, for their callers and tests.
// The panel's new width for the source and the TV Setup button's y, or 0 for no change; *setupDy receives the
// TV Setup button's move.
int PanelWidthFor(int source, int setupButtonY, int* setupDy);
// The home position of the panel.
POINT PanelHomePosition(int screenWidth, int workAreaHeight);
// Where a panel at this window rectangle goes to lie wholly inside the area (its top left corner kept inside
// when the panel is larger than the area).
POINT PanelInsideArea(const RECT& panel, const RECT& area);
