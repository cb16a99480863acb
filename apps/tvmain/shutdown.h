// Ending the program: the panel's WM_DESTROY handler and the steps that save what the user changed.
#pragma once

#include <windows.h>

// Runs the shutdown once, and only after the panel's creation has run; posts the quit message.
void DesktopOnDestroy(HWND window);
// The shutdown steps: panel position and settings saved.
void CodeBeforeDestroy(HWND window, const char* settingsFile);
