#include "panel/panel.h"

// The plain panel: a dark face with the status field, until the skin bitmaps paint over it.
void DesktopOnPaint(HWND window)
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(window, &ps);
    if (dc) {
        HBRUSH face = CreateSolidBrush(RGB(48, 48, 56));
        FillRect(dc, &ps.rcPaint, face);
        DeleteObject(face);
    }
    EndPaint(window, &ps);
    TextBoxShow(&statusBox, -1, -1, "");
}
