// The panel's window procedure and its command dispatcher: every button, key, menu entry and command from the
// suite's other programs arrives here as a WM_COMMAND.
#pragma once

#include <windows.h>

LRESULT CALLBACK DesktopWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void DesktopOnCommand(HWND window, int command, LPARAM lParam, int notifyCode);
// WM_PAINT of the panel.
void DesktopOnPaint(HWND window);
