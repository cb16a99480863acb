// The remote panel has no video frame, on-screen display, capture window or video desktop. The shared code
// calls their routines as tvmain does; here each one does nothing or gives the fixed answer its callers rely
// on, so the shared code runs unchanged. The encoder card's preview graph is the remote panel's own and runs
// only after a channel scan; until then there is none.
#include "video/capture.h"
#include "video/frame.h"
#include "video/videoparts.h"

namespace
{
int cardReady;
int recGraphRunning;
} // namespace
int& mpgenCardReady = cardReady;
int& mpgenRecGraphRunning = recGraphRunning;
// There is no capture window whose parameters (the abort key) could be read.
CAPTUREPARMS capParams;

// Never reached: without a frame the start-up always takes the panel-without-video path.
int FrameCreateWindow()
{
    return 1;
}

void FrameCloseWindow()
{
}

void FramePaint(HWND)
{
}

// The frame's capture commands (ids 101 to 189) have no window to go to.
void SendMessageToCapture(int)
{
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

// The capture file is never written, so its drive always counts as there.
int DiskFreeKB(const char*)
{
    return 512;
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

void MPGenTraceExit()
{
}

// No file is ever played.
int MPGenPlayGraphExists()
{
    return 0;
}

void OsdTimerErase()
{
}

void OsdChannelEntryTyping(int)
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

void OsdBarShow(const char*, const char*)
{
}

void OsdBarHide()
{
}

void FrameFitOsd()
{
}

// Without a frame there are no frame hooks, frame state, capture parameters or capture pause to reset.
void FrameHooksSet(const FRAME_HOOKS*)
{
}

void FrameStateReset()
{
}

void CapParamsReset()
{
}

void CapAviReset()
{
}

void FrameAdjustWindow(HWND)
{
}

// No snapshots, slide show or encoder settings without a picture.
void MPGenSnapshotClipboard()
{
}

void MPGenSnapshotBMP()
{
}

int CapSnapshotAllowed()
{
    return 1;
}

int WdmcapSlideShow()
{
    return 0;
}

void EncSetupDialog(HWND)
{
}
