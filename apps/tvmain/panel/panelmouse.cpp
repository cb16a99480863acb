/*
 * Turns the panel window's mouse messages into button commands, window drags, play bar seeks,
 * hover feedback and the right-click menu. DesktopOnMouse is the entry and drops messages while
 * the panel is busy or not yet started. A left press takes one of three paths: the button reported
 * as last hit, a play bar drag, or a drag of the whole window. The shared mouse record remembers
 * which drag runs, so that the moves and the release that follow continue it; without a drag, a
 * move updates tooltip, cursor and status text.
 */
#include "panel/panelmouse.h"

#include "panel/panel.h"
#include "panel/playbar.h"
#include "panel/skinbuttons.h"
#include "settings/appstate.h"
#include "skin/skintrace.h"
#include "skin/tooltip.h"
#include "stillimg/imagebuf.h"
#include "suite/ini.h"
#include "suite/log.h"
#include "suite/msgtext.h"
#include "suite/reentry.h"
#include "suite/tvcommands.h"

#include <string.h>

#include <initializer_list>

namespace
{

// The channel-preview button has no hand cursor: it is a switch that shows its state.
const int kNoHandButton = 12;
// The mouse is watched while it is inside this part of the panel.
const RECT kInnerArea = {5, 5, 563, 119};
// The play bar's band across the top of the panel.
const RECT kPlayBarArea = {141, -1, 422, 13};
// The value the Alt key's cancel carries in wParam and lParam.
const WPARAM kDragCancel = 0xFFFF;
const int kTipBelow = 12;
const int kStatusLabelCompare = 32;

// The right-click menu: its sub-menu, and the entries it is rebuilt from.
const int kRightMenuIndex = 1;
const UINT kRightMenuSeparator = 4034;

struct MOUSE_STATE {
    int dragging;
    POINT dragStart;
    POINT outline; // offset of the outline drawn last
    int outlineDrawn;
    int playBarDrag;
    // Panel x of the press on the play bar, the zero point from which a drag preview is measured.
    int playPressX;
    int moveBusy;
    char lastStatusLabel[kStatusLabelCompare + 1];
};
MOUSE_STATE mouse;

HCURSOR Cursor(const char* name)
{
    return LoadCursorA(appState.hInstApp, name);
}

void SetArrow()
{
    SetCursor(LoadCursorA(nullptr, (LPCSTR)IDC_ARROW));
}

bool ButtonOn(int command)
{
    const SKINBUTTON* b = SkinButtonFind(command);
    return b && b->state;
}

bool Playing()
{
    return ButtonOn(IDM_PLAY);
}

// A time-stamped recording shows the play bar as well.
bool PlayBarActive()
{
    return Playing() || (ButtonOn(IDM_RECORD) && IniReadInt("QL5840.Prdef", "RecordTS", 0, FM_INI) != 0);
}

// All four edges count as inside, unlike PtInRect, which leaves out the right and bottom ones: in
// kPlayBarArea x 422 and y 13 still hit.
bool InRect(const RECT& r, int x, int y)
{
    return x >= r.left && x <= r.right && y >= r.top && y <= r.bottom;
}

// Erases by drawing the outline a second time at the stored offset, so this has to run before
// mouse.outline is changed. The flag keeps it from drawing an outline where none is shown.
void EraseOutline(HWND window)
{
    if (mouse.outlineDrawn)
        DrawDragRect(window, mouse.outline.x, mouse.outline.y);
    mouse.outlineDrawn = 0;
}

void EndDrags()
{
    // Only the flags are cleared and nothing is drawn, which is why LeftButtonUp erases the
    // outline before it comes here.
    mouse.dragging = 0;
    mouse.playBarDrag = 0;
    mouse.outlineDrawn = 0;
}

void Repaint(HWND window)
{
    InvalidateRect(window, nullptr, FALSE);
    UpdateWindow(window);
}

void AppendMenuText(HMENU menu, UINT command, const char* key)
{
    char text[MSG_TEXT_SIZE];
    MsgGetText("TV.ControlPanel", key, text, sizeof(text));
    AppendMenuA(menu, MF_STRING, command, text);
    SkinTrace("menu %u %s", command, text);
}

// The right-click menu: the second sub-menu of "WDM_MENU", rebuilt for the source and the display mode.
void RightClickMenu(HWND window, int x, int y)
{
    HMENU menu = panelState.hMenuWdm ? GetSubMenu(panelState.hMenuWdm, kRightMenuIndex) : nullptr;
    if (!menu)
        return;
    // The entries are deleted by command id before they are appended again, so opening the menu
    // repeatedly does not pile them up. The separator carries an id of its own to be found the
    // same way.
    for (UINT command : {(UINT)IDM_POWER_OFF, (UINT)IDM_TV_SETUP, (UINT)IDM_VIDEO_DESKTOP,
                         kRightMenuSeparator, (UINT)IDM_ABOUT})
        DeleteMenu(menu, command, MF_BYCOMMAND);
    SkinTrace("menu open");
    if (TVsourceIsTuner(sourceState.tvSource))
        AppendMenuText(menu, IDM_TV_SETUP, "TV Setup");
    if (videoState.vfwPictureMode != 0)
        AppendMenuText(menu, IDM_VIDEO_DESKTOP, "Video Desktop");
    AppendMenuA(menu, MF_SEPARATOR, kRightMenuSeparator, nullptr);
    if (IniReadInt("AP", "About", 1, FM_INI))
        AppendMenuText(menu, IDM_ABOUT, "About");
    AppendMenuText(menu, IDM_POWER_OFF, "Power Off");
    POINT p = {x, y};
    ClientToScreen(window, &p);
    // Without TPM_RETURNCMD the chosen entry arrives at the window as WM_COMMAND, the same way as
    // a button's command.
    TrackPopupMenu(menu, TPM_LEFTALIGN | TPM_RIGHTBUTTON, p.x, p.y, 0, window, nullptr);
}

void LeftButtonDown(HWND window, UINT message, int x, int y)
{
    ToolTipClose(TOOLTIP_CLOSE);
    SetFocus(window);
    SKINBUTTON* hit = SkinButtonLastHit();
    if (hit) {
        // A button acts on the press, not on the release.
        EndDrags();
        ReleaseCapture();
        SendMessageA(window, WM_COMMAND, (WPARAM)hit->command, 0);
        if (!IsWindow(window))
            return; // the command ended the program
    } else if (message == WM_LBUTTONDOWN && PlayBarActive() && InRect(kPlayBarArea, x, y)) {
        // Only a single press gets here; a double click on the bar starts a window drag instead.
        mouse.playBarDrag = 1;
        mouse.playPressX = x;
        SetCapture(window);
        SetCursor(Cursor("DRAG_HR"));
        if (playbackGraphs.video)
            PlayBarTick(playbackGraphs.video, playbackGraphs.audio, -1);
    } else {
        mouse.dragging = 1;
        mouse.dragStart = POINT{x, y};
        mouse.outlineDrawn = 0;
        SetCapture(window);
    }
    SetForegroundWindow(window);
    Repaint(window);
    SetCursor(Cursor("HAND"));
}

void PlayBarFollow(int x)
{
    // While a file plays, the pointer's place on the track is the seek target at once. Otherwise
    // only a preview relative to the press is asked for: pressed at x 170 (10 percent) and moved
    // to x 226 (30 percent), the offset is 20.
    if (playbackGraphs.filePlaying) {
        PlayBarTick(playbackGraphs.video, playbackGraphs.audio, PlayBarPercentAt(x));
    } else if (playbackGraphs.video) {
        PlayBarSeek(playbackGraphs.video, playbackGraphs.audio,
                    PlayBarPercentAt(x) - PlayBarPercentAt(mouse.playPressX));
    } else if (playbackGraphs.hardware && playbackGraphs.hwPlayThumb) {
        PlayBarSeek(playbackGraphs.hardware, playbackGraphs.audio,
                    PlayBarPercentAt(x) - PlayBarPercentAt(mouse.playPressX));
    }
}

void MouseMove(HWND window, WPARAM wParam, int x, int y)
{
    if (mouse.dragging) {
        EraseOutline(window);
        mouse.outline = POINT{x - mouse.dragStart.x, y - mouse.dragStart.y};
        DrawDragRect(window, mouse.outline.x, mouse.outline.y);
        mouse.outlineDrawn = 1;
        SetCursor(Cursor("HAND"));
        return;
    }
    if (mouse.playBarDrag) {
        PlayBarFollow(x);
        return;
    }
    // A hover move that arrives while another is still being handled is dropped; the drags above
    // do not pass this guard.
    ReentryGuard busy(mouse.moveBusy);
    if (!busy)
        return;
    SetArrow();
    POINT screen = {x, y};
    ClientToScreen(window, &screen);
    // With the capture held, moves from outside arrive here too, so the window under the pointer
    // has to be looked up to notice that it has left.
    if (WindowFromPoint(screen) != window) {
        // The mouse has left the panel.
        if (GetCapture() == window)
            ReleaseCapture();
        ToolTipClose(TOOLTIP_CLOSE_FORGET);
        SkinButtonLastHitSet(nullptr);
        EndDrags();
        return;
    }
    // The capture is taken for mere hovering, with no button down, so that the move that leaves
    // the panel is still delivered and the tooltip can be closed.
    if (!(wParam & (MK_LBUTTON | MK_RBUTTON)) && InRect(kInnerArea, x, y) && GetCapture() != window)
        SetCapture(window);
    DesktopButtonHover(x, y);
    DesktopButtonCursor(x, y);
    // This follows DesktopButtonCursor, which sets the arrow over the bar and would undo the drag
    // cursor if it ran later.
    if (PlayBarActive() && InRect(kPlayBarArea, x, y)) {
        SetCursor(Cursor("DRAG_HR"));
        DesktopLabelStatus("PlayBar");
    }
}

void LeftButtonUp(HWND window, WPARAM wParam, LPARAM lParam)
{
    // The casts keep the coordinates signed: a captured pointer can be left of or above the panel,
    // and -1 would otherwise read as 65535.
    const int x = (short)LOWORD(lParam), y = (short)HIWORD(lParam);
    if (mouse.playBarDrag) {
        // The release seeks to the pointer's percentage, even where the moves only showed a
        // preview.
        if (playbackGraphs.video)
            PlayBarTick(playbackGraphs.video, playbackGraphs.audio, PlayBarPercentAt(x));
        else if (playbackGraphs.filePlaying)
            PlayBarTick(nullptr, playbackGraphs.audio, PlayBarPercentAt(x));
    } else if (mouse.dragging) {
        EraseOutline(window);
        // A real release at x -1, y 0 carries the same lParam as the cancel, so wParam has to
        // match as well.
        if (wParam == kDragCancel && (WPARAM)lParam == kDragCancel) {
            ShowWindow(window, SW_SHOW);
            Repaint(window);
            LogWrite("wParam == 0xFFFF && lParam == 0xFFFF");
        } else {
            // Press and release are both client coordinates and the window stands still during the
            // drag, so their difference is the move: left 200, pressed at 50 and released at 80,
            // gives 230.
            RECT r;
            GetWindowRect(window, &r);
            SetWindowPos(window, nullptr, r.left + x - mouse.dragStart.x, r.top + y - mouse.dragStart.y, 0, 0,
                         SWP_NOSIZE | SWP_NOZORDER | SWP_SHOWWINDOW);
            SetCursor(Cursor("ARROW2"));
            Repaint(window);
        }
    } else {
        DesktopButtonCursor(x, y);
    }
    // The flag has to be cleared no later than the capture, since DesktopOnMouse takes the capture
    // back while dragging is set.
    EndDrags();
    ReleaseCapture();
}

void RightButtonDown(HWND window, LPARAM lParam)
{
    ToolTipClose(TOOLTIP_CLOSE);
    // A right press during a drag first ends it as a release at this point would.
    if (mouse.dragging)
        SendMessageA(window, WM_LBUTTONUP, 0, lParam);
    RightClickMenu(window, (short)LOWORD(lParam), (short)HIWORD(lParam));
}

} // namespace

int DesktopDragging()
{
    return mouse.dragging;
}

int DesktopPlayBarDragging()
{
    return mouse.playBarDrag;
}

int DesktopDragCancel(HWND window)
{
    // Only a window drag can be cancelled here; the result tells the caller whether there was one.
    // The message takes the normal release path, so the outline is erased and the state cleared
    // there.
    if (!mouse.dragging)
        return 0;
    SendMessageA(window, WM_LBUTTONUP, kDragCancel, (LPARAM)kDragCancel);
    SetFocus(window);
    return 1;
}

void DesktopOnMouse(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (mouse.dragging && GetCapture() != window)
        SetCapture(window);
    // The state is cleared as well as the message dropped, so a drag begun earlier does not resume
    // when the panel is free again.
    if (panelState.panelBusy) {
        EndDrags();
        ReleaseCapture();
        SkinButtonLastHitSet(nullptr);
        return;
    }
    if (!panelState.panelReady || !panelState.startupDone)
        return;
    const int x = (short)LOWORD(lParam), y = (short)HIWORD(lParam);
    switch (message) {
    case WM_MOUSEMOVE:
        MouseMove(window, wParam, x, y);
        break;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        LeftButtonDown(window, message, x, y);
        break;
    case WM_LBUTTONUP:
        LeftButtonUp(window, wParam, lParam);
        break;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK:
        RightButtonDown(window, lParam);
        break;
    default:
        break;
    }
}

void DesktopButtonHover(int x, int y)
{
    for (int i = 0; i < SKIN_BUTTON_COUNT; i++) {
        if (!SkinButtonHit(&skinButtons[i], x, y))
            continue;
        // A button without a label ends the search too, but shows no tip; only a pointer over no
        // button closes the tip and forgets the last hit.
        const char* label = SkinButtonLabel(i);
        if (label)
            DesktopButtonTip(x, y, label);
        return;
    }
    ToolTipClose(TOOLTIP_CLOSE_FORGET);
    SkinButtonLastHitSet(nullptr);
}

void DesktopButtonCursor(int x, int y)
{
    for (int i = 0; i < SKIN_BUTTON_COUNT; i++) {
        if (SkinButtonContains(&skinButtons[i], x, y)) {
            if (i != kNoHandButton) {
                SetCursor(Cursor("HCLICK"));
                return;
            }
            break;
        }
    }
    SetArrow();
}

BOOL DesktopLabelText(const char* label, char* text, int size)
{
    // The bare file name is looked up in the current directory; FALSE tells the callers to show
    // nothing for this label.
    if (strncmp(label, "FM Radio", 8) == 0 && GetFileAttributesA("fmmain.EXE") == INVALID_FILE_ATTRIBUTES)
        return FALSE;
    if ((ButtonOn(IDM_RECORD) && (strncmp(label, "Record", 6) == 0 || strncmp(label, "Save AVI", 8) == 0)) ||
        (Playing() && strncmp(label, "Play", 4) == 0))
        label = "Stop";
    if (MsgGetText("TV.ControlPanel", label, text, size) == 0 && strcmp(label, "+ 100") == 0 &&
        sourceState.tvSource == TV_SOURCE_TUNER_ANTENNA)
        lstrcpynA(text, "+  10", size);
    return TRUE;
}

void DesktopButtonTip(int x, int y, const char* label)
{
    char text[MSG_TEXT_SIZE];
    if (!DesktopLabelText(label, text, sizeof(text)))
        return;
    POINT p = {x, y + kTipBelow};
    if (panelState.hWndMain)
        ClientToScreen(panelState.hWndMain, &p);
    ToolTipShow(p.x, p.y, text);
}

void DesktopLabelStatus(const char* label)
{
    if (strncmp(label, mouse.lastStatusLabel, kStatusLabelCompare) == 0)
        return;
    // The label is noted before its text is looked up, so one without a text is not looked up
    // again with each move.
    lstrcpynA(mouse.lastStatusLabel, label, sizeof(mouse.lastStatusLabel));
    char text[MSG_TEXT_SIZE];
    if (DesktopLabelText(label, text, sizeof(text)))
        TextBoxShow(&statusBox, 0, 3, text);
}
