/*
 * Runs a single tooltip window from one shared state record and a timer. ToolTipInit has to come
 * first, as it registers the class and measures the panel's font; a request then replaces the old
 * label with a hidden window, and the window procedure shows or closes it by its age at each tick.
 * The last text outlives an ordinary close, so a label that has timed out does not return until
 * another text is asked for or the text is forgotten.
 */
#include "skin/tooltip.h"

#include "suite/dialog.h"

#include <string.h>

namespace
{

const char kClass[] = "MVN_ToolTip";
const COLORREF kBackColour = RGB(255, 255, 223);
// The label appears at the first tick after a second and goes at the first tick after four.
const DWORD kShowAfterMs = 1001;
const DWORD kCloseAfterMs = 4000;
const UINT kTickMs = 1000;

struct TOOLTIP_STATE {
    HBRUSH brush;
    ATOM classAtom;
    HWND panel;
    int charWidth, charHeight;
    HWND window;
    // Held from the request until the close, with the label's font and transparent text mode
    // selected into it, so each drawing finds them ready.
    HDC dc;
    HFONT font, previousFont;
    int shown;
    DWORD createdAt;
    char lastText[TOOLTIP_TEXT_SIZE];
};
TOOLTIP_STATE tip;

// Sizes the label to its text, puts it above every other window and draws the text centred.
void ShowLabel()
{
    if (!tip.window || !tip.dc)
        return;
    char text[TOOLTIP_TEXT_SIZE];
    GetWindowTextA(tip.window, text, sizeof(text));
    RECT measured;
    GetClientRect(tip.window, &measured);
    DrawTextA(tip.dc, text, -1, &measured, DT_SINGLELINE | DT_CALCRECT);
    // A text of 60 by 13 pixels gives a window of 64 by 19, border included. SWP_NOACTIVATE leaves
    // the keyboard focus where it was.
    SetWindowPos(tip.window, HWND_TOPMOST, 0, 0, measured.right - measured.left + 4,
                 measured.bottom - measured.top + 6, SWP_NOMOVE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
    RECT r = {measured.left + 2, measured.top + 3, measured.right + 3, measured.bottom + 2};
    DrawTextA(tip.dc, text, -1, &r, DT_SINGLELINE | DT_CENTER | DT_VCENTER);
    tip.shown = 1;
}

} // namespace

ATOM ToolTipInit(HWND panel)
{
    tip.panel = panel;
    // The brush comes before the class, which takes it as its background. Later calls keep both
    // and only renew the panel and its character size.
    if (!tip.brush)
        tip.brush = CreateSolidBrush(kBackColour);
    if (!tip.classAtom) {
        WNDCLASSA wc = {};
        wc.lpfnWndProc = ToolTipWndProc;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.hbrBackground = tip.brush ? tip.brush : (HBRUSH)GetStockObject(LTGRAY_BRUSH);
        wc.lpszClassName = kClass;
        tip.classAtom = RegisterClassA(&wc);
    }
    HDC dc = GetDC(panel);
    if (dc) {
        TEXTMETRICA tm;
        if (GetTextMetricsA(dc, &tm)) {
            tip.charWidth = tm.tmAveCharWidth;
            tip.charHeight = tm.tmHeight;
        }
        ReleaseDC(panel, dc);
    }
    return tip.classAtom;
}

HWND ToolTipWindow()
{
    return tip.window;
}

void ToolTipShow(int x, int y, const char* text)
{
    // An empty text equals the cleared lastText, so it creates no label at the start or after the
    // text was forgotten.
    if (!text || strcmp(text, tip.lastText) == 0)
        return;
    // The old window has to go before its handle, context and font are overwritten below. This
    // mode leaves lastText alone.
    ToolTipClose(TOOLTIP_CLOSE);
    lstrcpynA(tip.lastText, text, sizeof(tip.lastText));
    // An owned pop-up: placed in screen coordinates, above the other windows once shown, and gone with the
    // panel.
    tip.window = CreateWindowExA(0, kClass, tip.lastText, WS_POPUP | WS_BORDER, x, y,
                                 (int)strlen(tip.lastText) * tip.charWidth, tip.charHeight, tip.panel,
                                 nullptr, GetModuleHandleA(nullptr), nullptr);
    if (!tip.window)
        return;
    tip.shown = 0;
    tip.createdAt = GetTickCount();
    SetTimer(tip.window, TOOLTIP_TIMER_ID, kTickMs, nullptr);
    tip.dc = GetDC(tip.window);
    if (tip.dc) {
        SetBkMode(tip.dc, TRANSPARENT);
        SetTextColor(tip.dc, RGB(0, 0, 0));
        tip.font = FontCreateSized(tip.dc, tip.charWidth - 1, tip.charHeight - 2);
        tip.previousFont = tip.font ? (HFONT)SelectObject(tip.dc, tip.font) : nullptr;
    }
}

void ToolTipClose(int mode)
{
    if (tip.window) {
        KillTimer(tip.window, TOOLTIP_TIMER_ID);
        if (tip.dc) {
            // The label's font must be out of the context before it can be deleted.
            if (tip.previousFont)
                SelectObject(tip.dc, tip.previousFont);
            ReleaseDC(tip.window, tip.dc);
        }
        if (tip.font)
            DeleteObject(tip.font);
        // The state is cleared before DestroyWindow, because the messages that call sends reach
        // ToolTipWndProc, whose comparisons with tip.window then fail.
        HWND window = tip.window;
        tip.window = nullptr;
        tip.dc = nullptr;
        tip.font = tip.previousFont = nullptr;
        DestroyWindow(window);
    }
    if (mode == TOOLTIP_CLOSE_END) {
        // The window was closed above, since a class cannot be unregistered while one of its
        // windows exists.
        if (tip.classAtom)
            UnregisterClassA(kClass, GetModuleHandleA(nullptr));
        tip.classAtom = 0;
        if (tip.brush)
            DeleteObject(tip.brush);
        tip.brush = nullptr;
    } else if (mode == TOOLTIP_CLOSE_FORGET) {
        tip.lastText[0] = 0;
    }
}

LRESULT CALLBACK ToolTipWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_TIMER:
        if (wParam == TOOLTIP_TIMER_ID && window == tip.window) {
            const DWORD age = GetTickCount() - tip.createdAt;
            // A label not yet shown is shown first, however late the tick: if the first one is
            // handled at 5000 ms, the label appears and the following tick closes it.
            if (!tip.shown && age >= kShowAfterMs)
                ShowLabel();
            else if (age > kCloseAfterMs)
                ToolTipClose(TOOLTIP_CLOSE);
        }
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        BeginPaint(window, &ps);
        if (tip.shown && window == tip.window)
            ShowLabel();
        EndPaint(window, &ps);
        return 0;
    }
    default:
        return DefWindowProcA(window, message, wParam, lParam);
    }
}
