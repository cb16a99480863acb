// Stand-in entries of the video half's routines whose parts are not built yet: no graph, nothing shown. The
// frame's geometry entries do the least that keeps the picture inside the frame's border: the frame keeps the
// rectangle it is given and the capture host child (with the capture window) fills the area inside the
// border. Each part, once built, takes its entries out of this file.
#include "video/frame.h"
#include "video/videoparts.h"

#include "panel/panel.h"
#include "settings/appstate.h"
#include "suite/ini.h"

namespace
{

// The picture area inside the frame's client area: the skin's left and top widths as the offset, the
// client size less the skin's four sides.
RECT PictureArea(HWND frame)
{
    RECT client = {};
    GetClientRect(frame, &client);
    int x = 0, y = 0, w = 0, h = 0;
    SkinFrameBorderAdd(&x, &y, &w, &h);
    RECT r = {x, y, client.right - (w - x), client.bottom - (h - y)};
    if (r.right < r.left)
        r.right = r.left;
    if (r.bottom < r.top)
        r.bottom = r.top;
    return r;
}

} // namespace

void FrameRectIni(int mode, int* x, int* y, int* width, int* height)
{
    if (mode != 1) {
        IniWriteInt("VFW", "PosX", *x, TV_INI);
        IniWriteInt("VFW", "PosY", *y, TV_INI);
        IniWriteInt("VFW", "Width", *width, TV_INI);
        IniWriteInt("VFW", "Height", *height, TV_INI);
        return;
    }
    *x = IniReadInt("VFW", "PosX", *x, TV_INI);
    *y = IniReadInt("VFW", "PosY", *y, TV_INI);
    *width = IniReadInt("VFW", "Width", 0, TV_INI);
    *height = IniReadInt("VFW", "Height", 0, TV_INI);
    if (*width < 120 || *height < 60) {
        int w = 320 + 2 * GetSystemMetrics(SM_CXFRAME), h = 240 + 2 * GetSystemMetrics(SM_CYFRAME);
        SkinFrameBorderAdd(nullptr, nullptr, &w, &h);
        *width = w;
        *height = h;
    }
}

int FrameMoveWindow(int x, int y, int width, int height)
{
    HWND frame = videoState.hWndFrame;
    if (!frame || !IsWindow(frame))
        return 1;
    SetWindowPos(frame, nullptr, x, y, width, height, SWP_NOZORDER | SWP_SHOWWINDOW);
    FitFrameVfw();
    FrameRectIni(2, &x, &y, &width, &height);
    return 1;
}

void FrameAdjustWindow(HWND window)
{
    if (window && window == videoState.hWndFrame)
        FitFrameVfw();
}

void FitFrameVfw()
{
    HWND frame = videoState.hWndFrame;
    if (!frame || !IsWindow(frame) || !frameState.hWndCapHost)
        return;
    const RECT r = PictureArea(frame);
    const int w = r.right - r.left, h = r.bottom - r.top;
    SetWindowPos(frameState.hWndCapHost, nullptr, r.left, r.top, w, h, SWP_NOZORDER | SWP_NOACTIVATE);
    if (CapWindowValid())
        SetWindowPos(videoState.hWndCapture, nullptr, 0, 0, w, h, SWP_NOZORDER | SWP_NOACTIVATE);
    videoState.videoWidth = w;
    videoState.videoHeight = h;
}

int FrameOnMouse(HWND, UINT, WPARAM, LPARAM)
{
    return 0;
}

void VfwVideoFormatDialog()
{
}

void VfwVideoSourceDialog()
{
}

void VfwVideoDisplayDialog()
{
}

void VideoDesktopSwitch(int)
{
}

void SnapshotCopyClipboard()
{
}

void SnapshotCaptureBMP()
{
}

void MPGenSnapshotClipboard()
{
}

void MPGenSnapshotBMP()
{
}

int WdmcapSlideShow()
{
    return 0;
}
