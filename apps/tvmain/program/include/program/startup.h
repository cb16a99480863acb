// Bringing the program up once its panel exists: the panel's creation and the start-up sequence that
// WinMain runs after showing it.
#pragma once

#include <windows.h>

// WM_CREATE of the panel; runs once per process. Returns 1.
int DesktopOnCreate(HWND window, LPCREATESTRUCTA create);
// The start-up sequence; 1 when the program is ready (0 would end the program with -1).
int DesktopInit();
// Its step that reads the source, the sound-mode switch (a card without one loses its MTS button from the
// panel, once), the TV format and the country.
void StartupSourceAndFormat();

// 1 from the panel's first creation until its shutdown has run; the shutdown runs only while it is 1.
extern int desktopCreated;
