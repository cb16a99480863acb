// Stand-in entries of the video half's routines whose parts are not built yet: no frame, no graph, nothing
// shown. Each part, once built, takes its entries out of this file.
#include "video/videoparts.h"

#include "settings/appstate.h"
#include "suite/ini.h"
#include "suite/tvcommands.h"
#include "suite/wnddir.h"

#include <limits.h>

int mpgenCardReady;

// Without a frame the panel is still the TV program's window that the suite's other programs send their
// commands to.
int FrameCreateWindow()
{
    WndDirWrite(WNDDIR_VFW, WNDDIR_HWND_VFW, panelState.hWndMain);
    IniWriteInt(WNDDIR_VFW, WNDDIR_COPY_VFW, IDM_SAVE_CLIPBOARD, WNDDIR_FILE);
    return 0;
}

void FrameCloseWindow()
{
    WndDirWrite(WNDDIR_VFW, WNDDIR_HWND_VFW, nullptr);
}

void FramePaint(HWND)
{
}

void SendMessageToCapture(int command)
{
    if (videoState.hWndFrame && IsWindow(videoState.hWndFrame))
        SendMessageA(videoState.hWndFrame, WM_COMMAND, (WPARAM)command, 0);
}

void FrameRectIni(int, int*, int*, int*, int*)
{
}

int FrameMoveWindow(int, int, int, int)
{
    return 1;
}

void FitFrameVfw()
{
}

void FitFrame()
{
}

void VfwVoiceIni(int)
{
}

int DiskFreeKB(const char* path)
{
    // The drive's root: "X:\" of a drive path; anything else asks about the current drive.
    char root[4] = {0};
    if (path && path[0] && path[1] == ':') {
        root[0] = path[0];
        root[1] = ':';
        root[2] = '\\';
    }
    ULARGE_INTEGER freeToCaller;
    if (!GetDiskFreeSpaceExA(root[0] ? root : nullptr, &freeToCaller, nullptr, nullptr))
        return -1;
    const ULONGLONG kb = freeToCaller.QuadPart / 1024;
    return kb > (ULONGLONG)INT_MAX ? INT_MAX : (int)kb;
}

void VideoDesktopSwitch(int)
{
}

void MPGenOnPreviewInit()
{
}

void MPGenOnPreviewExit()
{
}

void MPGenCloseAll()
{
}

void OsdChannelShow(int, int)
{
}

void OsdChannelNumberShow(int, int)
{
}

void OsdChannelHide()
{
}

void OsdSourceShow(const char*)
{
}

void OsdTextClear()
{
}

int MPGenPlayGraphExists()
{
    return 0;
}

void OsdBarShow(const char*, const char*)
{
}

void OsdBarHide()
{
}

void FrameFitOsd()
{
}
