/*
 * Creates and closes the TV window, paints its skin border and answers its messages.
 * FrameCreateWindow makes the frame with two children, one for the OSD and one to host the capture
 * picture, and writes their handles to ini files for other programs. One procedure, FrameWndProc,
 * serves the three windows; it sends moves, sizes and clicks to the helpers here and commands to
 * FrameOnCommand. The capture window arrives later as a command, so its handle may be null or out
 * of date, and CapSend then answers 0 instead of sending. Window handles and mode flags are shared
 * through videoState, driver data through frameState.
 */
#include "video/frame.h"

#include "video/capture.h"
#include "video/videoparts.h"

#include "panel/panel.h"
#include "panel/skinbuttons.h"
#include "settings/appstate.h"
#include "settings/settings.h"
#include "suite/delay.h"
#include "suite/dialog.h"
#include "suite/ini.h"
#include "suite/log.h"
#include "suite/tvcommands.h"
#include "suite/wnddir.h"

#include <stdio.h>
#include <string.h>

#include <initializer_list>

// Static storage starts as zeros, so setVideoFormat is 0 until FrameStateReset or
// FrameCreateWindow gives it a value.
FRAME_STATE frameState;

namespace
{

// The callbacks start out null, and a caller has to test each one before using it.
FRAME_HOOKS frameHooks;

// String resources of the program's failure boxes.
enum {
    IDS_FRAME_CLASS_FAILED = 3,
    IDS_FRAME_CREATE_FAILED = 4,
    IDS_CHILD_CLASS_FAILED = 5,
    IDS_CHILD_CREATE_FAILED = 6,
};

// The child style: visible children with the class bits the capture host has always carried.
const DWORD kChildStyle = WS_CHILD | WS_VISIBLE | 0x000B;
// Larger than the 320 x 240 starting size of the frame. Windows clips a child to its parent's
// client area, so the surplus does not show.
const int kChildWidth = 1600, kChildHeight = 1280;

// If the string cannot be loaded the text stays empty, but the box still appears. The null caption
// gives the system's default title.
void FailureBox(int stringId)
{
    char text[128] = "";
    LoadStringA(appState.hInstApp, (UINT)stringId, text, sizeof(text));
    MessageBoxA(panelState.hWndMain, text, nullptr, MB_ICONEXCLAMATION);
}

// Both classes share FrameWndProc, which therefore tells the windows apart by handle and not by
// class. When the class already exists, its first icon and brush stay in force.
BOOL ClassRegister(const char* name, HICON icon, HBRUSH background)
{
    WNDCLASSA wc = {};
    wc.style = CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS;
    wc.lpfnWndProc = FrameWndProc;
    wc.hInstance = appState.hInstApp;
    wc.hIcon = icon;
    wc.hCursor = LoadCursorA(appState.hInstApp, "ARROW2");
    wc.hbrBackground = background;
    wc.lpszClassName = name;
    // A second frame of the same process (tests make several) finds its class registered.
    return RegisterClassA(&wc) || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

void PublishTvIni(const char* key, HWND window)
{
    // The longest text, "-2147483648, (80000000)", takes 23 characters and the closing null.
    char text[48];
    FrameHandleText(window, text, sizeof(text));
    WritePrivateProfileStringA("VFW", key, text, TV_INI);
}

bool LoopWindow(const char* cls)
{
    return FindWindowA(cls, nullptr) != nullptr;
}

void RepaintPanel()
{
    if (panelState.hWndMain && IsWindow(panelState.hWndMain)) {
        InvalidateRect(panelState.hWndMain, nullptr, FALSE);
        UpdateWindow(panelState.hWndMain);
    }
}

// Does nothing unless the picture is frozen, so callers may use it freely before they move, size
// or handle a click.
void ResumeIfFrozen()
{
    if (frameState.frozen) {
        FramePictureSet(1);
        frameState.frozen = 0;
    }
}

// Draws at once instead of waiting for WM_PAINT. A non-zero tvFrame passes here, but
// FrameBorderPaint goes on to draw for the value 1 alone.
void BorderPaintNow(HWND frame)
{
    if (!videoState.tvFrame || !panelState.panelReady)
        return;
    HDC dc = GetDC(frame);
    if (dc) {
        FrameBorderPaint(frame, dc);
        ReleaseDC(frame, dc);
    }
}

// The full-screen states move the frame themselves, so their moves must not repaint the panel or
// pull the frame to the foreground.
void OnMove(HWND frame)
{
    if (videoState.videoDesktop || videoState.fullScreenTransition || videoState.fullScreen)
        return;
    RepaintPanel();
    ResumeIfFrozen();
    BorderPaintNow(frame);
    ReleaseCapture();
    SetForegroundWindow(frame);
}

// A running slide, scan or live window takes precedence over the frame's own layout, and each of
// those branches leaves before the picture is adjusted.
void OnSize(HWND frame)
{
    if (videoState.videoDesktop)
        return;
    RepaintPanel();
    if (HWND slide = FindWindowA(SLIDE_CLASS, nullptr)) {
        RECT r;
        // The frame is laid exactly over the slide window. This can bring another WM_SIZE into
        // this function, which comes to rest once the two sizes agree.
        if (GetWindowRect(slide, &r))
            SetWindowPos(frame, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                         SWP_NOZORDER | SWP_SHOWWINDOW);
        return;
    }
    if (HWND scan = FindWindowA(SCAN_CLASS, nullptr)) {
        SendMessageA(scan, WM_LBUTTONDOWN, 0, 0);
        SendMessageA(scan, WM_LBUTTONDBLCLK, 0, 0);
        return;
    }
    if (LoopWindow(LIVE_CLASS))
        return;
    SetCursor(LoadCursorA(nullptr, IDC_WAIT));
    // Remembered because the preview command and FrameAdjustWindow run before the mode is needed
    // again. A mode of 0 is put back afterwards, whatever they left; another mode is not restored.
    const int mode = videoState.previewMode;
    if (mode == 0)
        SendMessageToCapture(IDM_O_PREVIEW);
    FrameAdjustWindow(frame);
    if (mode == 0)
        videoState.previewMode = 0;
    ResumeIfFrozen();
    BorderPaintNow(frame);
    // A null cursor hides the pointer, which is what the full-screen-only mode wants after the
    // wait cursor.
    SetCursor(videoState.fullScreenOnly ? nullptr : LoadCursorA(appState.hInstApp, "ARROW2"));
    FrameFitOsd();
}

// Returning 0 refuses the end of the Windows session. A recording refuses silently, an open dialog
// with a message, and otherwise 1 lets the session end.
LRESULT OnQueryEndSession(HWND frame)
{
    if (panelState.recording)
        return 0;
    if (DlgBoxRunIdFlag()) {
        MessageBoxA(frame, "Close dialogs before exiting Windows.", FRAME_CLASS, MB_ICONEXCLAMATION);
        BringWindowToTop(frame);
        return 0;
    }
    return 1;
}

// Clicks are dropped during a recording and in full-screen-only mode. Otherwise a running slide,
// scan or live window gets them before the frame does.
LRESULT OnButton(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (panelState.recording || videoState.fullScreenOnly)
        return 0;
    // The flag says a loop is running but its window is gone. This click is spent on clearing the
    // flag, and the next one is handled normally.
    if (panelState.tvLoopRun && !LoopWindow(LIVE_CLASS)) {
        panelState.tvLoopRun = 0;
        return 0;
    }
    // The order decides when several such windows exist: the first one found takes the click and
    // the rest are not told.
    for (const char* cls : {SLIDE_CLASS, SCAN_CLASS, LIVE_CLASS}) {
        if (HWND loop = FindWindowA(cls, nullptr)) {
            SendMessageA(loop, message, wParam, lParam);
            return 0;
        }
    }
    ResumeIfFrozen();
    FrameOnMouse(window, message, wParam, lParam);
    return 0;
}

} // namespace

// Keeps a copy, so the caller's structure need not outlive the call. Null takes the callbacks away
// again.
void FrameHooksSet(const FRAME_HOOKS* hooks)
{
    frameHooks = hooks ? *hooks : FRAME_HOOKS{};
}

// The reference is to the live copy, so a later FrameHooksSet shows through it.
const FRAME_HOOKS& FrameHooks()
{
    return frameHooks;
}

// The 1 matches the default FrameCreateWindow uses when the ini file has no SetVideoFormat.
void FrameStateReset()
{
    memset(&frameState, 0, sizeof(frameState));
    frameState.setVideoFormat = 1;
}

// Writes the handle in decimal and hex: 0x1A2B gives "6699, (1A2B)". The low 32 bits are used, and
// values from 0x80000000 up have a negative decimal part. Text beyond size is cut off.
void FrameHandleText(HWND window, char* text, int size)
{
    const unsigned value = (unsigned)(UINT_PTR)window;
    snprintf(text, (size_t)size, "%d, (%X)", (int)value, value);
}

// A non-null handle is not enough: the window is registered by an outside program and may have
// gone since.
BOOL CapWindowValid()
{
    return videoState.hWndCapture && IsWindow(videoState.hWndCapture);
}

// Waits for the capture window's answer. A result of 0 can also mean there is no window, and a
// structure passed in then keeps its old contents.
LRESULT CapSend(UINT message, WPARAM wParam, LPARAM lParam)
{
    return CapWindowValid() ? SendMessageA(videoState.hWndCapture, message, wParam, lParam) : 0;
}

// The match is case-sensitive and may sit anywhere in the name.
int CapDriverNameIs7146(const char* name)
{
    return strstr(name, "7146") || strstr(name, "Kavelin") ? 1 : 0;
}

// The bare numbers catch names such as "Bt878". Like the 7146 test, this one is case-sensitive.
int CapDriverNameIsBt8xx(const char* name)
{
    for (const char* mark : {"Brooktree", "Fusion", "Conexant", "848", "878"}) {
        if (strstr(name, mark))
            return 1;
    }
    return 0;
}

int CapDriverIs7146()
{
    return CapDriverNameIs7146(frameState.capDriverName);
}

int CapDriverIsBt8xx()
{
    return CapDriverNameIsBt8xx(frameState.capDriverName);
}

// That driver cannot take a still picture above 352 pixels of capture width.
int CapSnapshotAllowed()
{
    // A width of exactly 352 is still allowed, 353 is not. The width is as recent as the last
    // WM_CAP_GET_STATUS stored in capStatus.
    return !(StrFindNoCase(frameState.capDriverName, "713") && frameState.capStatus.uiImageWidth > 352);
}

// An empty name or a Conexant one in any letter case becomes "Brooktree", which
// CapDriverNameIsBt8xx recognises. Other names stay as they are.
void CapDriverNameFix(char* name, int size)
{
    if (!name[0] || StrFindNoCase(name, "Conexant"))
        lstrcpynA(name, "Brooktree", size);
}

// Preview mode switches the preview, except on a 7146 driver, where nothing is sent. With
// previewMode 0 the overlay is switched, provided the driver reported one. Neither previewMode nor
// the frozen flag changes here.
void FramePictureSet(int on)
{
    if (!videoState.hWndCapture)
        return;
    if (videoState.previewMode) {
        if (!CapDriverIs7146())
            CapSend(WM_CAP_SET_PREVIEW, on ? TRUE : FALSE, 0);
    } else if (frameState.capDriverCaps.fHasOverlay) {
        CapSend(WM_CAP_SET_OVERLAY, on ? TRUE : FALSE, 0);
    }
}

// The command goes to the frame, not to the capture window, and reaches FrameOnCommand through
// FrameWndProc. It has been handled on return, though a recording in progress drops most commands.
void SendMessageToCapture(int command)
{
    if (videoState.hWndFrame && IsWindow(videoState.hWndFrame))
        SendMessageA(videoState.hWndFrame, WM_COMMAND, (WPARAM)command, 0);
}

// Returns 1 when the frame and its capture host exist, or 0 after a failure box has told the user
// which step failed.
int FrameCreateWindow()
{
    HINSTANCE instance = appState.hInstApp;
    if (!ClassRegister(FRAME_CLASS, nullptr, (HBRUSH)GetStockObject(BLACK_BRUSH))) {
        FailureBox(IDS_FRAME_CLASS_FAILED);
        return 0;
    }
    int x = 0, y = 0, w = 320, h = 240;
    DWORD style = WS_POPUP | WS_VISIBLE;
    if (videoState.fullScreenOnly) {
        FrameFixPosRead(&x, &y, &w, &h);
    } else {
        FrameRectIni(1, &x, &y, &w, &h);
        style |= WS_DLGFRAME | WS_THICKFRAME;
    }
    FrameRectIni(2, &x, &y, &w, &h);

    // Windows calls FrameWndProc before this returns, while hWndFrame does not yet hold the new
    // handle. The first WM_MOVE and WM_SIZE are thus not taken for the frame's, and OnMove and
    // OnSize do not run on a half-built window.
    HWND frame = CreateWindowA(FRAME_CLASS, FRAME_CLASS, style, x, y, w, h, nullptr, nullptr, instance, nullptr);
    if (!frame) {
        FailureBox(IDS_FRAME_CREATE_FAILED);
        return 0;
    }
    videoState.hWndFrame = frame;
    PublishTvIni("hWndFrame", frame);
    WndDirWrite(WNDDIR_VFW, WNDDIR_HWND_VFW, panelState.hWndMain);
    IniWriteInt(WNDDIR_VFW, WNDDIR_COPY_VFW, IDM_SAVE_CLIPBOARD, WNDDIR_FILE);

    if (!ClassRegister(FRAME_CHILD_CLASS, LoadIconA(instance, "IVVFW"), (HBRUSH)GetStockObject(NULL_BRUSH))) {
        FailureBox(IDS_CHILD_CLASS_FAILED);
        return 0;
    }
    frameState.hWndOsd = CreateWindowA(FRAME_CHILD_CLASS, FRAME_OSD_TITLE, kChildStyle, 0, 0, kChildWidth,
                                       kChildHeight, frame, (HMENU)0, instance, nullptr);
    WndDirWrite(WNDDIR_VFW, "hWndOSD", frameState.hWndOsd);
    frameState.hWndCapHost = CreateWindowA(FRAME_CHILD_CLASS, FRAME_CHILD_CLASS, kChildStyle, 0, 0, kChildWidth,
                                           kChildHeight, frame, (HMENU)1, instance, nullptr);
    PublishTvIni("hWndTest", frameState.hWndCapHost);
    frameState.setVideoFormat = IniReadInt("VFW", "SetVideoFormat", 1, TV_INI);
    if (!frameState.hWndCapHost) {
        FailureBox(IDS_CHILD_CREATE_FAILED);
        return 0;
    }

    // The capture driver: none until the outside program registers its capture window.
    videoState.hWndCapture = nullptr;
    // A handle left in the file by an earlier run would mislead its readers, so the key starts at
    // 0.
    WritePrivateProfileStringA("VFW", "hWndCap", "0", TV_INI);
    // A missing key yields "Brooktree" here. A key that is present but empty yields an empty name,
    // which CapDriverNameFix then replaces.
    GetPrivateProfileStringA("VFW", "DefaultVideo", "Brooktree", frameState.capDriverName,
                             sizeof(frameState.capDriverName), FM_INI);
    CapDriverNameFix(frameState.capDriverName, sizeof(frameState.capDriverName));
    SetCursor(LoadCursorA(nullptr, IDC_WAIT));
    CapParamsFile(1);
    return 1;
}

// The driver is disconnected and given a short wait before its host window goes. The frame itself
// is not destroyed here.
void FrameCloseWindow()
{
    WndDirWrite(WNDDIR_VFW, WNDDIR_HWND_VFW, nullptr);
    CapParamsFile(2);
    if (videoState.hWndCapture) {
        CapSend(WM_CAP_DRIVER_DISCONNECT, 0, 0);
        DelayPump(30);
    }
    // The host may already be gone, since a child is destroyed together with its parent.
    if (frameState.hWndCapHost && IsWindow(frameState.hWndCapHost))
        DestroyWindow(frameState.hWndCapHost);
    frameState.hWndCapHost = nullptr;
    WritePrivateProfileStringA("VFW", "hWndTest", "0", TV_INI);
    WritePrivateProfileStringA("VFW", "hWndFrame", "0", TV_INI);
}

// Returns the number of pieces the border needs, even above capacity, so the caller must bound its
// own loop. For 320 x 240 it is 74: two rows of 30 middle pieces, five rows of two sides and four
// corners.
int FrameBorderLayout(int w, int h, FRAME_PIECE* pieces, int capacity)
{
    int n = 0;
    auto add = [&](int id, int x, int y, int pw, int ph) {
        if (n < capacity)
            pieces[n] = FRAME_PIECE{id, x, y, pw, ph};
        n++;
    };
    add(SKIN_TVTOPL, 0, 0, 10, 10);
    for (int x = 10; x < w - 10; x += 10)
        add(SKIN_TVTOPM, x, 0, 10, 10);
    add(SKIN_TVTOPR, w - 10, 0, 10, 10);
    // The steps may overrun. At height 240 the last side starts at 210 and reaches into the bottom
    // band at 212, which is added later and so is painted over it.
    for (int y = 10; y < h - 28; y += 50) {
        add(SKIN_TVSIDEL, 0, y, 10, 50);
        add(SKIN_TVSIDER, w - 10, y, 10, 50);
    }
    add(SKIN_TVBTML, 0, h - 28, 10, 28);
    for (int x = 10; x < w - 10; x += 10)
        add(SKIN_TVBTMM, x, h - 28, 10, 28);
    add(SKIN_TVBTMR, w - 10, h - 28, 10, 28);
    return n;
}

void FrameBorderPaint(HWND frame, HDC dc)
{
    if (LoopWindow(SLIDE_CLASS) || LoopWindow(SCAN_CLASS) || LoopWindow(LIVE_CLASS) || videoState.tvFrame != 1)
        return;
    RECT outer, client;
    if (!GetWindowRect(frame, &outer) || !GetClientRect(frame, &client))
        return;
    // The layout works without the sizing border, so its thickness is taken off on both sides.
    const int w = outer.right - outer.left - 2 * GetSystemMetrics(SM_CXFRAME);
    const int h = outer.bottom - outer.top - 2 * GetSystemMetrics(SM_CYFRAME);
    // A frame that covers the screen shows the picture alone.
    if (client.right == GetSystemMetrics(SM_CXSCREEN) && client.bottom == GetSystemMetrics(SM_CYSCREEN))
        return;
    // A 1920 x 1080 layout needs 426 pieces: 380 middle, 42 side and 4 corner. The loop below
    // checks 512 as well because the count can exceed the array.
    FRAME_PIECE pieces[512];
    const int count = FrameBorderLayout(w, h, pieces, 512);
    HDC mem = CreateCompatibleDC(dc);
    if (!mem)
        return;
    HGDIOBJ old = nullptr;
    for (int i = 0; i < count && i < 512; i++) {
        const FRAME_PIECE& p = pieces[i];
        HBITMAP bitmap = skinBitmaps[p.skinId].bitmap;
        if (!bitmap)
            continue;
        HGDIOBJ was = SelectObject(mem, bitmap);
        // Keeps what the DC held at first. It is selected back before the DC is deleted so that no
        // skin bitmap stays tied to it.
        if (!old)
            old = was;
        BitBlt(dc, p.x, p.y, p.width, p.height, mem, 0, 0, SRCCOPY);
    }
    if (old)
        SelectObject(mem, old);
    DeleteDC(mem);
}

// The children need BeginPaint and EndPaint too: without them their area stays invalid and Windows
// keeps sending WM_PAINT.
void FramePaint(HWND window)
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(window, &ps);
    if (dc) {
        SetBkMode(dc, TRANSPARENT);
        // The children's picture is the capture window's; the border belongs to the frame alone.
        if (window == videoState.hWndFrame)
            FrameBorderPaint(window, dc);
    }
    EndPaint(window, &ps);
}

// A recording holds back most input here: key releases, Alt keys, mouse messages and commands are
// dropped, while key presses still reach the panel.
LRESULT CALLBACK FrameWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    const bool isFrame = window == videoState.hWndFrame;
    switch (message) {
    case WM_MOVE:
        if (isFrame)
            OnMove(window);
        return 0;
    case WM_SIZE:
        if (isFrame)
            OnSize(window);
        return 0;
    case WM_PAINT:
        FramePaint(window);
        return 0;
    case WM_QUERYENDSESSION:
        return OnQueryEndSession(window);
    case WM_KEYDOWN:
        SendMessageA(panelState.hWndMain, WM_KEYDOWN, wParam, lParam);
        return 1;
    case WM_KEYUP:
        if (!panelState.recording)
            SendMessageA(panelState.hWndMain, WM_KEYUP, wParam, lParam);
        return 0;
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
        if (panelState.recording)
            return 0;
        if (videoState.frameDragging) {
            // Alt cancels a drag of the frame: the release carries the cancel mark in both halves.
            SendMessageA(window, WM_LBUTTONUP, 0, MAKELPARAM(0xFFFF, 0xFFFF));
            SetFocus(window);
            return 0;
        }
        return DefWindowProcA(window, message, wParam, lParam);
    case WM_COMMAND:
        // Registering a capture window is the one command let through during a recording.
        if (panelState.recording && LOWORD(wParam) != IDM_EXT_CAPWINDOW)
            return 0;
        FrameOnCommand(window, LOWORD(wParam), lParam);
        return 0;
    case WM_MOUSEMOVE:
        if (panelState.recording)
            return 0;
        if (videoState.fullScreenOnly)
            SetCursor(nullptr);
        else
            FrameOnMouse(window, message, wParam, lParam);
        return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
        return OnButton(window, message, wParam, lParam);
    case WM_QUERYNEWPALETTE:
    case WM_PALETTECHANGED:
        if (videoState.hWndCapture)
            CapSend(message, wParam, lParam);
        return 0;
    case WM_DRAWITEM:
        return 0;
    default:
        return DefWindowProcA(window, message, wParam, lParam);
    }
}
