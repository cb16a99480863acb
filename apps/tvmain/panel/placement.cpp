/*
 * Sizes and positions the panel window, sets the z-order of panel and video frame, and asks the
 * desktop to repaint. Focus, move and restore events lead to DesktopEnable, which compares the TV
 * source with the place of the TV Setup button and resizes the panel when the two disagree. That
 * button's y coordinate therefore doubles as the record of the current layout. DesktopPlaceHome
 * computes a position from the screen or keeps the present one, limited to the work area. The
 * desktop window comes from a replaceable lookup that the repaint and the work area height share.
 */
#include "panel/placement.h"

#include "panel/panel.h"
#include "panel/skinbuttons.h"
#include "suite/delay.h"
#include "suite/ini.h"
#include "suite/tvcommands.h"

enum { TV_SETUP_HIDE_DY = 500, PANEL_MINIMISED_HEIGHT = 61 };

// The button's y tells which layout is in force, so a repeated call with the new y returns 0. A
// button at y 88 with a source that is no tuner gets +500 and the narrow width; at 588 it is
// already below the panel and nothing more happens until a tuner source brings it back with -500.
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
    // Zero means that button and source already agree, not a width to apply.
    return 0;
}

void DesktopEnable()
{
    if (!panelState.panelReady || !tvVariant.panelFollowsSource)
        return;
    SKINBUTTON* preview = SkinButtonFind(IDM_CHANNEL_PREVIEW);
    // The conditional covers the whole or-expression: 1 for a source that is no tuner or for a
    // nonzero picture mode, otherwise 0.
    const int previewState = !TVsourceIsTuner(sourceState.tvSource) || videoState.vfwPictureMode != 0 ? 1 : 0;
    if (preview && preview->state != previewState)
        SkinButtonSet(preview, previewState);

    SKINBUTTON* setup = SkinButtonFind(IDM_TV_SETUP);
    if (!setup)
        return;
    int dy = 0;
    const int width = PanelWidthFor(sourceState.tvSource, setup->y, &dy);
    // Focus and move events arrive often, so the panel is resized just when the layout has to
    // change.
    if (width == 0)
        return;
    SkinButtonOffset(setup, 0, dy);
    if (panelState.hWndMain)
        SetWindowPos(panelState.hWndMain, HWND_TOP, 0, 0, width, PANEL_HEIGHT, SWP_NOMOVE | SWP_SHOWWINDOW);
}

void DesktopOnFocus(HWND window)
{
    DesktopEnable();
}

void DesktopOnMove(HWND window, int x, int y)
{
    TextBoxShow(&statusBox, 0, 3, " ");
    // A panel whose left edge lies beyond the primary screen's width is not resized; negative x
    // values still pass.
    if (x <= GetSystemMetrics(SM_CXSCREEN))
        DesktopEnable();
}

void DesktopOnSize(HWND window, int sizeType, int width, int height)
{
    panelState.panelClientWidth = width;
    panelState.panelClientHeight = height;
    if (sizeType == SIZE_RESTORED)
        TextBoxShow(&statusBox, -1, -1, "");
}

int DesktopOnClose(HWND window)
{
    // The command is posted, so this handler returns before power off runs, and it does not
    // destroy the window itself.
    PostMessageA(window, WM_COMMAND, IDM_POWER_OFF, 0);
    return 0;
}

static void FrameClickCentre()
{
    RECT r;
    if (!videoState.hWndFrame || !IsWindow(videoState.hWndFrame) || !GetWindowRect(videoState.hWndFrame, &r))
        return;
    BringWindowToTop(videoState.hWndFrame);
    SetForegroundWindow(videoState.hWndFrame);
    SetFocus(videoState.hWndFrame);
    // A click into the frame hands the input focus to the video, as the user would do.
    SetCursorPos((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    // Another window holding the mouse capture would receive the click in place of the frame.
    ReleaseCapture();
    // Zero offsets without a move flag press the button where SetCursorPos has just put the
    // cursor.
    mouse_event(MOUSEEVENTF_LEFTDOWN, 0, 0, 0, 0);
    DelayPump(100);
    mouse_event(MOUSEEVENTF_LEFTUP, 0, 0, 0, 0);
    BringWindowToTop(videoState.hWndFrame);
    SetForegroundWindow(videoState.hWndFrame);
    SetFocus(videoState.hWndFrame);
}

int DesktopMinimize()
{
    RECT r;
    // Works as a toggle: a window less than 61 pixels high counts as minimised and is restored,
    // without touching the frame.
    if (panelState.hWndMain && GetWindowRect(panelState.hWndMain, &r) &&
        r.bottom - r.top < PANEL_MINIMISED_HEIGHT) {
        ShowWindow(panelState.hWndMain, SW_SHOWNORMAL);
        DesktopEnable();
        return 1;
    }
    if (panelState.hWndMain)
        ShowWindow(panelState.hWndMain, SW_MINIMIZE);
    if (!videoState.fullScreenOnly)
        VideoDesktopRefresh();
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
    if (videoState.fullScreenOnly) {
        SkinButtonSet(onTop, 1);
        // Each call puts its window at the head of its group, so the frame is placed last here,
        // while the panel is last when topmost is switched off.
        SetTopMost(panelState.hWndMain, true);
        SetTopMost(videoState.hWndFrame, true);
        return 1;
    }
    SkinButtonToggle(onTop);
    // If the button is not found, the else branch takes both windows out of the topmost group.
    if (onTop && onTop->state) {
        SetTopMost(panelState.hWndMain, true);
        SetTopMost(videoState.hWndFrame, true);
    } else {
        SetTopMost(videoState.hWndFrame, false);
        SetTopMost(panelState.hWndMain, false);
    }
    return 1;
}

HWND DesktopShellView()
{
    HWND manager = FindWindowA("progman", "Program Manager");
    // FindWindowExA searches direct children, so the result is also null when the view hangs below
    // another window.
    return manager ? FindWindowExA(manager, nullptr, "SHELLDLL_DefView", nullptr) : nullptr;
}

static SHELL_VIEW_LOOKUP shellViewLookup = DesktopShellView;

void DesktopShellViewLookupSet(SHELL_VIEW_LOOKUP lookup)
{
    // Passing null restores the standard lookup, so the pointer can be called without a check.
    shellViewLookup = lookup ? lookup : DesktopShellView;
}

int VideoDesktopRefresh()
{
    HWND view = shellViewLookup();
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
    HWND view = shellViewLookup();
    // An empty or inverted rectangle counts as a failure and falls through to the next source.
    if (view && GetWindowRect(view, &r) && r.bottom > r.top)
        return r.bottom - r.top;
    // Without a shell view the panel would land above the screen; the work area says the same thing.
    if (SystemParametersInfoA(SPI_GETWORKAREA, 0, &r, 0) && r.bottom > r.top)
        return r.bottom;
    return GetSystemMetrics(SM_CYSCREEN);
}

// Centres the panel and puts it on the bottom edge: a panel 566 wide on a 1280 screen starts at
// (1280 - 566) / 2 = 357. Only x is kept from going negative.
POINT PanelHomePosition(int screenWidth, int workAreaHeight)
{
    POINT p;
    p.x = (screenWidth - tvVariant.panelWidth) / 2;
    if (p.x < 0)
        p.x = 0;
    p.y = workAreaHeight - tvVariant.panelHeight;
    return p;
}

// Right and bottom limits come first, left and top last, so a panel larger than the area keeps its
// top left corner visible. A 566 wide panel at x 1290 in an area ending at 1280 moves to 714.
POINT PanelInsideArea(const RECT& panel, const RECT& area)
{
    POINT p = {panel.left, panel.top};
    if (p.x > area.right - (panel.right - panel.left))
        p.x = area.right - (panel.right - panel.left);
    if (p.y > area.bottom - (panel.bottom - panel.top))
        p.y = area.bottom - (panel.bottom - panel.top);
    if (p.x < area.left)
        p.x = area.left;
    if (p.y < area.top)
        p.y = area.top;
    return p;
}

void DesktopPlaceHome()
{
    if (!panelState.hWndMain)
        return;
    const UINT flags = SWP_NOSIZE | SWP_NOZORDER | SWP_SHOWWINDOW;
    if (IniReadInt("AP", "MoveWin", 1, FM_INI) != 0) {
        const POINT p = PanelHomePosition(GetSystemMetrics(SM_CXSCREEN), DesktopWorkAreaHeight());
        SetWindowPos(panelState.hWndMain, nullptr, p.x, p.y, 0, 0, flags);
        return;
    }
    // The panel stays where it was created, but never off the screen: the remote panel's fixed place lies
    // just right of a 1280-pixel screen, tvmain's below every screen.
    RECT panel, area;
    if (!GetWindowRect(panelState.hWndMain, &panel))
        return;
    if (!SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0) || area.right <= area.left || area.bottom <= area.top)
        SetRect(&area, 0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
    const POINT p = PanelInsideArea(panel, area);
    // A panel already inside gets no call at all, so the show flag has no effect for it either.
    if (p.x != panel.left || p.y != panel.top)
        SetWindowPos(panelState.hWndMain, nullptr, p.x, p.y, 0, 0, flags);
}
