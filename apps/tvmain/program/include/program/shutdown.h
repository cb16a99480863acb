// Ending the program: the panel's WM_DESTROY handler, the shutdown steps, and the PC's shutdown that a
// scheduled recording may ask for.
#pragma once

#include "commands/hostprogram.h"

#include <windows.h>

// DesktopOnDestroy (commands/hostprogram.h) runs the shutdown once, and only after the panel's creation has
// run; it posts the quit message.
// The shutdown steps, each announced in the diagnostic log so that a hanging exit can be located: settings
// and positions saved, the TV hardware library detached, the frame, help, COM, the shared memory and the
// image buffers closed, the channel table written, temporary and debug files removed, the tray program
// started, the display mode put back and, when a scheduled recording asked for it, the PC shut down.
void CodeBeforeDestroy(HWND window, const char* settingsFile);
// The help index and the files earlier versions left in the current folder and in the root of C:; a root
// file is kept when the program runs from the root, where it is the program's own.
void ShutdownRemoveTemporaryFiles();
// Exits Windows with the flags (through the suite's replaceable call), holding the shutdown privilege for the
// request where the system has one; the system's result.
int SystemShutdown(UINT flags);
