// The tooltip: one light-yellow label that appears about a second after the mouse comes to rest on a panel
// button and goes away by itself about four seconds after it was asked for. One tooltip exists at a time.
#pragma once

#include <windows.h>

enum { TOOLTIP_TIMER_ID = 3, TOOLTIP_TEXT_SIZE = 256 };

// Creates the brush and registers the class "MVN_ToolTip" (each once) and takes the panel's character size.
// Returns the class atom, 0 on failure.
ATOM ToolTipInit(HWND panel);
// Replaces the tooltip with a new, still hidden one for the text at (x, y) in screen coordinates, unless the
// text is the one last asked for (its label is then pending, shown or timed out already).
void ToolTipShow(int x, int y, const char* text);
// Closes the tooltip window. TOOLTIP_CLOSE_END also unregisters the class and deletes the brush (the
// program ends); TOOLTIP_CLOSE_FORGET also forgets the last text, so that the same label can come again.
enum { TOOLTIP_CLOSE = 0, TOOLTIP_CLOSE_END = 1, TOOLTIP_CLOSE_FORGET = 2 };
void ToolTipClose(int mode);
// The tooltip window, or null.
HWND ToolTipWindow();
LRESULT CALLBACK ToolTipWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
