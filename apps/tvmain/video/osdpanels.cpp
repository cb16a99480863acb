// The on-screen display's grey "IvOsd" popups: where the overlay cannot be drawn on (a frozen picture, preview
// mode), the channel texts go into the top panel at the OSD child's top left and the source names and level
// bar labels into the bottom panel near its bottom, centred on the frame.
#include "video/osd.h"

#include "video/frame.h"

#include "settings/appstate.h"

namespace
{

void PanelDestroy(HWND* panel)
{
    if (*panel && IsWindow(*panel))
        DestroyWindow(*panel);
    *panel = nullptr;
}

int PanelHeight(HWND panel)
{
    RECT r;
    return panel && GetWindowRect(panel, &r) ? r.bottom - r.top : 0;
}

} // namespace

void OsdTopPanelDestroy()
{
    PanelDestroy(&osdState.topPanel);
}

void OsdBottomPanelDestroy()
{
    PanelDestroy(&osdState.bottomPanel);
}

void OsdPanelsDestroy(int top, int bottom, int unregister)
{
    if (top)
        OsdTopPanelDestroy();
    if (bottom)
        OsdBottomPanelDestroy();
    if (unregister && osdState.panelClassRegistered) {
        UnregisterClassA(OSD_PANEL_CLASS, appState.hInstApp);
        osdState.panelClassRegistered = 0;
    }
}

HWND OsdPanelCreate(const char* cls, HWND parent, RECT rect, const char* text)
{
    if (!osdState.panelClassRegistered) {
        WNDCLASSA wc = {};
        wc.lpfnWndProc = DefWindowProcA;
        wc.hInstance = appState.hInstApp;
        wc.hCursor = LoadCursorA(nullptr, (LPCSTR)IDC_ARROW);
        wc.hbrBackground = (HBRUSH)GetStockObject(HOLLOW_BRUSH);
        wc.lpszClassName = OSD_PANEL_CLASS;
        if (!RegisterClassA(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
            return nullptr;
        osdState.panelClassRegistered = 1;
    }
    if (!parent || !IsWindow(parent))
        return nullptr;
    // The panel fits its text, measured as the parent draws it.
    RECT measure = {0, 0, 0, 0};
    if (HDC dc = GetDC(parent)) {
        DrawTextA(dc, text, -1, &measure, DT_CALCRECT | DT_SINGLELINE);
        ReleaseDC(parent, dc);
    }
    const int width = measure.right - measure.left + 8, height = measure.bottom - measure.top + 4;
    int x = rect.left;
    if (x == -1) {
        RECT p;
        GetWindowRect(parent, &p);
        x = p.left + (p.right - p.left - width) / 2;
    }
    // Popup, child and visible bits: with both of the first two the panel is a popup owned by the frame.
    const DWORD style = 0xD0000000;
    HWND panel = CreateWindowExA(0, cls, OSD_PANEL_CLASS, style, x, rect.top, width, height, parent, nullptr,
                                 appState.hInstApp, nullptr);
    if (!panel)
        return nullptr;
    BringWindowToTop(panel);
    if (HDC dc = GetDC(panel)) {
        RECT client;
        GetClientRect(panel, &client);
        HBRUSH grey = CreateSolidBrush(OSD_GREY);
        if (grey) {
            FillRect(dc, &client, grey);
            DeleteObject(grey);
        }
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, OSD_GREEN);
        DrawTextA(dc, text, -1, &client, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        ReleaseDC(panel, dc);
    }
    return panel;
}

void OsdPanelsShow(const char* top, const char* bottom)
{
    top = top ? top : "";
    bottom = bottom ? bottom : "";
    if (top[0])
        OsdTopPanelDestroy();
    if (bottom[0])
        OsdBottomPanelDestroy();
    HWND frame = videoState.hWndFrame;
    HWND osd = frameState.hWndOsd;
    RECT r = {};
    if (!frame || !IsWindow(frame) || !osd || !GetWindowRect(osd, &r))
        return;
    if (top[0])
        osdState.topPanel = OsdPanelCreate(OSD_PANEL_CLASS, frame, RECT{r.left, r.top, 0, 0}, top);
    if (bottom[0]) {
        const int y = OsdBottomPanelTop(r, top[0] ? PanelHeight(osdState.topPanel) : 0);
        osdState.bottomPanel = OsdPanelCreate(OSD_PANEL_CLASS, frame, RECT{-1, y, 0, 0}, bottom);
    }
    const bool loop = FindWindowA(LIVE_CLASS, nullptr) || FindWindowA(SCAN_CLASS, nullptr);
    if (!loop && !videoState.fullScreen && panelState.hWndMain) {
        BringWindowToTop(panelState.hWndMain);
        SetFocus(panelState.hWndMain);
    } else if (frameState.hWndCapHost) {
        BringWindowToTop(frame);
        SetFocus(frame);
    }
}
