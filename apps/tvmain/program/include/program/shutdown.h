// Ending the program: the panel's WM_DESTROY handler and the steps that save what the user changed.
#pragma once

#include "commands/hostprogram.h"

#include <windows.h>

// DesktopOnDestroy (commands/hostprogram.h) runs the shutdown once, and only after the panel's creation has
// run; it posts the quit message.
// The shutdown steps: panel position and settings saved.
void CodeBeforeDestroy(HWND window, const char* settingsFile);
