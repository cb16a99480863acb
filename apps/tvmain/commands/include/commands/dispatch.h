// The panel's command dispatcher: every button, key, menu entry and command from the suite's other programs
// arrives as a WM_COMMAND and ends here.
#pragma once

#include <windows.h>

void DesktopOnCommand(HWND window, int command, LPARAM lParam, int notifyCode);
