// What the program that links the command tables supplies: tvmain's program part, or another program's own.
#pragma once

#include <windows.h>

// The program's shutdown (the panel's WM_DESTROY handler); Power Off ends the program through it.
void DesktopOnDestroy(HWND window);
