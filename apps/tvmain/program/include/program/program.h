// The TV program itself: its window procedure and the reset of every part's state to the values the program
// starts with.
#pragma once

#include <windows.h>

// The panel's window procedure: routes every message of the panel to its handler.
LRESULT CALLBACK DesktopWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Puts the state of every part (settings, panel) back to the values the program starts with.
void AppStateReset();
