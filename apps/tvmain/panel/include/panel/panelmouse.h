// The mouse on the panel: hover tests with tooltips and cursors, a press on a button that runs its command at
// once, dragging the panel (Alt cancels it), the play bar, and the right-click menu.
#pragma once

#include <windows.h>

// The panel's mouse messages (move, left and right buttons).
void DesktopOnMouse(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Alt pressed or released while the panel is being dragged: the drag ends where it started. 1 when a drag
// was cancelled (the key is then the panel's), 0 otherwise.
int DesktopDragCancel(HWND window);
// 1 while the panel is being dragged.
int DesktopDragging();
// 1 while the play bar's thumb is being dragged.
int DesktopPlayBarDragging();

// The button under the point becomes the last hit button and shows its tooltip; off the buttons the tooltip
// closes and no button is the last hit.
void DesktopButtonHover(int x, int y);
// The hand cursor over every button but Channel Preview, the arrow elsewhere.
void DesktopButtonCursor(int x, int y);
// A button's label as a tooltip 12 pixels below the point, and in the status field.
void DesktopButtonTip(int x, int y, const char* label);
void DesktopLabelStatus(const char* label);
// The text shown for a button's label: "Stop" for the Record and Play labels while they run, the message
// text of the label, "+  10" for "+ 100" on the air band. FALSE when the label is not shown at all (the FM
// radio program is not installed).
BOOL DesktopLabelText(const char* label, char* text, int size);
