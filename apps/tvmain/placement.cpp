/*
 * Controls where the panel and the video frame stand: panel width by TV source, home position,
 * topmost state, minimising, and the frame rectangle from the INI file. The window event handlers
 * mostly end in DesktopEnable, which resizes the panel when the TV Setup button's y no longer fits
 * the source. State is kept in plain globals such as tvSource, hWndMain and hWndFrame, so window
 * handles are checked before use. Minimising also repaints the desktop and then clicks into the
 * frame to give it the focus.
 */
#include "placement.h"

#include "commands.h"
#include "skinbuttons.h"
#include "suite/delay.h"
#include "suite/ini.h"

enum { TV_SETUP_HIDE_DY = 500, PANEL_MINIMISED_HEIGHT = 61 };

// Two conditions must hold for a change: the source asks for one layout and the button's y shows
// the other. Each shift of 500 carries the button across PANEL_HEIGHT, for example from 88 to 588
// and back, so the same change is not requested twice.
int PanelWidthFor(int source, int setupButtonY, int* setupDy)
{
    *setupDy = 0;
    if (TVsourceIsTuner(source) && setupButtonY > PANEL_HEIGHT) {
        *setupDy = -TV_SETUP_HIDE_DY;
        return PANEL_WIDTH;
    }
    if (!TVsourceIsTuner(source) && setupButtonY < PANEL_HEIGHT) {
        *setupDy = TV_SETUP_HIDE_DY;
        return PANEL_WIDTH_NARROW;
    }
    return 0;
}

void DesktopEnable()
{
    // Events can arrive while the panel is still being built, so nothing is touched until it is
    // ready.
    if (!panelReady)
        return;
    SKINBUTTON* preview = SkinButtonFind(IDM_CHANNEL_PREVIEW);
    const int previewState = !TVsourceIsTuner(tvSource) || vfwPictureMode != 0 ? 1 : 0;
    if (preview && preview->state != previewState)
        SkinButtonSet(preview, previewState);

    SKINBUTTON* setup = SkinButtonFind(IDM_TV_SETUP);
    if (!setup)
        return;
    int dy = 0;
    const int width = PanelWidthFor(tvSource, setup->y, &dy);
    // No layout change is due, and size and z-order of the window stay as they are.
    if (width == 0)
        return;
    SkinButtonOffset(setup, 0, dy);
    if (hWndMain)
        SetWindowPos(hWndMain, HWND_TOP, 0, 0, width, PANEL_HEIGHT, SWP_NOMOVE | SWP_SHOWWINDOW);
}

void DesktopOnFocus(HWND window)
{
    DesktopEnable();
}

void DesktopOnMove(HWND window, int x, int y)
{
    TextBoxShow(&statusBox, 0, 3, " ");
    if (x <= GetSystemMetrics(SM_CXSCREEN))
        DesktopEnable();
}

void DesktopOnSize(HWND window, int sizeType, int width, int height)
{
    panelClientWidth = width;
    panelClientHeight = height;
    // The client size above is stored for minimising too, but the status box is refreshed just on
    // a restore.
    if (sizeType == SIZE_RESTORED)
        TextBoxShow(&statusBox, -1, -1, "");
}

int DesktopOnClose(HWND window)
{
    PostMessageA(window, WM_COMMAND, IDM_POWER_OFF, 0);
    // Zero marks the close message as handled; shutting down is left to the posted command.
    return 0;
}

static void FrameClickCentre()
{
    RECT r;
    if (!hWndFrame || !IsWindow(hWndFrame) || !GetWindowRect(hWndFrame, &r))
        return;
    BringWindowToTop(hWndFrame);
    SetForegroundWindow(hWndFrame);
    SetFocus(hWndFrame);
    // A click into the frame hands the input focus to the video, as the user would do.
    SetCursorPos((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    // Frees the mouse so that the click reaches the window under the cursor, which was set to the
    // middle of the frame.
    ReleaseCapture();
    mouse_event(MOUSEEVENTF_LEFTDOWN, 0, 0, 0, 0);
    // Holds the button down for a while, so press and release do not fall together.
    DelayPump(100);
    mouse_event(MOUSEEVENTF_LEFTUP, 0, 0, 0, 0);
    // Raised a second time, because the order of windows may have changed during the delay.
    BringWindowToTop(hWndFrame);
    SetForegroundWindow(hWndFrame);
    SetFocus(hWndFrame);
}

int DesktopMinimize()
{
    RECT r;
    // The height decides whether the window is minimised. Below 61 pixels this call restores it
    // and returns before the desktop and the frame are touched.
    if (hWndMain && GetWindowRect(hWndMain, &r) && r.bottom - r.top < PANEL_MINIMISED_HEIGHT) {
        ShowWindow(hWndMain, SW_SHOWNORMAL);
        DesktopEnable();
        return 1;
    }
    if (hWndMain)
        ShowWindow(hWndMain, SW_MINIMIZE);
    if (!fullScreenOnly)
        VideoDesktopRefresh();
    // Comes after the repaint, since VideoDesktopRefresh moves the foreground to the desktop view.
    FrameClickCentre();
    return 1;
}

static void SetTopMost(HWND window, bool on)
{
    if (window && IsWindow(window))
        SetWindowPos(window, on ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

int DesktopTopMost()
{
    SKINBUTTON* onTop = SkinButtonFind(IDM_TOPMOST);
    // In this mode the button cannot switch topmost off: it is set to 1 on each call and both
    // windows are raised.
    if (fullScreenOnly) {
        SkinButtonSet(onTop, 1);
        SetTopMost(hWndMain, true);
        SetTopMost(hWndFrame, true);
        return 1;
    }
    SkinButtonToggle(onTop);
    if (onTop && onTop->state) {
        SetTopMost(hWndMain, true);
        SetTopMost(hWndFrame, true);
    } else {
        // Reverse order to the raising branch, so that the panel is the last window placed.
        SetTopMost(hWndFrame, false);
        SetTopMost(hWndMain, false);
    }
    return 1;
}

FRAMEPOS FrameFixPosCompute(int fixPos, const FRAMEPOS& fixed, int screenWidth, int screenHeight)
{
    FRAMEPOS r = fixed;
    // Without a fixed position the frame is 640 x 480 in the middle of the screen; on 1280 x 1024
    // that is x 320, y 272.
    if (!fixPos)
        r = FRAMEPOS{(screenWidth - 640) / 2, (screenHeight - 480) / 2, 640, 480};
    // One oversized dimension is enough to switch to the whole screen: 864 x 480 on an 800 x 600
    // screen becomes 0, 0, 800, 600. Only the size is tested, so x and y of a fitting frame pass
    // unchanged.
    if (r.width > screenWidth || r.height > screenHeight)
        r = FRAMEPOS{0, 0, screenWidth, screenHeight};
    return r;
}

// Fills all four outputs whether or not the fixed position is on, so the pointers must be valid.
// The return value tells which case applied.
int FrameFixPosRead(int* x, int* y, int* width, int* height)
{
    const int fixPos = IniReadInt("VFW", "FixPos", 0, FM_INI);
    FRAMEPOS fixed;
    fixed.x = IniReadInt("VFW", "FixX", 80, FM_INI);
    fixed.y = IniReadInt("VFW", "FixY", 64, FM_INI);
    fixed.width = IniReadInt("VFW", "FixW", 864, FM_INI);
    fixed.height = IniReadInt("VFW", "FixH", 480, FM_INI);
    const FRAMEPOS r =
        FrameFixPosCompute(fixPos, fixed, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
    *x = r.x;
    *y = r.y;
    *width = r.width;
    *height = r.height;
    return fixPos ? 1 : 0;
}

HWND DesktopShellView()
{
    HWND manager = FindWindowA("progman", "Program Manager");
    return manager ? FindWindowExA(manager, nullptr, "SHELLDLL_DefView", nullptr) : nullptr;
}

int VideoDesktopRefresh()
{
    HWND view = DesktopShellView();
    if (!view)
        return 0;
    SetForegroundWindow(view);
    RECT r;
    GetClientRect(view, &r);
    HWND icons = FindWindowExA(view, nullptr, "SysListView32", nullptr);
    HWND target = icons ? icons : view;
    RedrawWindow(target, &r, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    return 1;
}

int DesktopWorkAreaHeight()
{
    RECT r;
    HWND view = DesktopShellView();
    // Falls through on a missing view or an empty rectangle, first to the work area and then to
    // the full screen height.
    if (view && GetWindowRect(view, &r) && r.bottom > r.top)
        return r.bottom - r.top;
    // Without a shell view the panel would land above the screen; the work area says the same thing.
    if (SystemParametersInfoA(SPI_GETWORKAREA, 0, &r, 0) && r.bottom > r.top)
        return r.bottom;
    return GetSystemMetrics(SM_CYSCREEN);
}

POINT PanelHomePosition(int screenWidth, int workAreaHeight)
{
    POINT p;
    p.x = (screenWidth - PANEL_WIDTH) / 2;
    // A panel wider than the screen starts at the left edge, which keeps its left part visible.
    if (p.x < 0)
        p.x = 0;
    p.y = workAreaHeight - PANEL_HEIGHT;
    return p;
}

void DesktopPlaceHome()
{
    // MoveWin set to 0 leaves the panel where it was created; a missing entry counts as 1.
    if (!hWndMain || IniReadInt("AP", "MoveWin", 1, FM_INI) == 0)
        return;
    const POINT p = PanelHomePosition(GetSystemMetrics(SM_CXSCREEN), DesktopWorkAreaHeight());
    SetWindowPos(hWndMain, nullptr, p.x, p.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_SHOWWINDOW);
}
