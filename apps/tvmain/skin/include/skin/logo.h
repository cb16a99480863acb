// The logo window, shown once while the panel is created, for a given time or until a click or a key.
#pragma once

#include <windows.h>

// The picture the logo window paints (the "LOGO" bitmap or the file that replaced it); the caller owns it.
void LogoSetPicture(HBITMAP picture);
HBITMAP LogoPicture();
// Shows a width x height logo window centred on the screen and returns when time milliseconds have passed or
// a mouse button or key was pressed (that press is not passed on). The name is the picture's name (unused).
void LogoShow(int width, int height, const char* name, DWORD time);
LRESULT CALLBACK LogoWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
