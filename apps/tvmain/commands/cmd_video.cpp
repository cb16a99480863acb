/*
 * Carries out the picture commands: snapshots, slide show, frame size and ratio, full screen,
 * preview, freeze and the on-screen adjustment. The dispatcher finds a handler through kRows and
 * checks its gates first. Handlers that switch an option flip a field of videoState and then bring
 * the popup menu's check, and often the INI, into line with it. Work on the picture goes to the
 * frame window, which may be gone, so handlers get it through Frame() and cope with null. Some
 * steps are sent back to the panel as commands of their own.
 */
#include "commands/cmdtable.h"
#include "commands/keyinput.h"
#include "dialogs/osdadjust.h"
#include "dialogs/smalldlg.h"
#include "encparam/encsections.h"
#include "panel/panel.h"
#include "panel/skinbuttons.h"
#include "settings/appstate.h"
#include "settings/tvctl.h"
#include "suite/delay.h"
#include "suite/dialog.h"
#include "suite/ini.h"
#include "suite/msgtext.h"
#include "suite/reentry.h"
#include "suite/tvcommands.h"
#include "tunerhw/tvparam.h"
#include "video/frame.h"
#include "video/videoparts.h"

#include <initializer_list>

namespace
{

int previewBusy;

// A stored handle can outlive its window, so it is tested on each call. Null means that there is
// no frame at present, and callers then skip the window work but may still keep the new setting.
HWND Frame()
{
    HWND frame = videoState.hWndFrame;
    return frame && IsWindow(frame) ? frame : nullptr;
}

bool Recording()
{
    return CommandButtonOn(IDM_RECORD);
}

bool Playing()
{
    return CommandButtonOn(IDM_PLAY);
}

void MenuCheck(int command, bool on)
{
    if (panelState.hMenuPopup)
        CheckMenuItem(panelState.hMenuPopup, (UINT)command, MF_BYCOMMAND | (on ? MF_CHECKED : MF_UNCHECKED));
}

void VideoDesktopEnd()
{
    if (videoState.videoDesktop)
        VideoDesktopSwitch(1);
}

// Gives a command a row in the table although nothing has to be done for it.
void Accepted(HWND, LPARAM)
{
}

// An outside program's capture window, created inside the frame's capture host child.
void CmdExtCapWindow(HWND, LPARAM lParam)
{
    HWND capture = (HWND)lParam;
    // Stored before the test, so a null lParam clears the old capture window. Only a live window
    // is passed on to the frame.
    videoState.hWndCapture = capture;
    if (capture && IsWindow(capture) && Frame())
        SendMessageA(Frame(), WM_COMMAND, IDM_EXT_CAPWINDOW, lParam);
}

void Snapshot(bool bmp)
{
    // The close is posted, so this does not wait for the other window. It happens even when the
    // snapshot itself is then not allowed.
    if (HWND snap = FindWindowA(nullptr, "Snap"))
        PostMessageA(snap, WM_CLOSE, 0, 0);
    if (!CapSnapshotAllowed())
        return;
    if (Frame())
        SetForegroundWindow(Frame());
    if (bmp)
        MPGenSnapshotBMP();
    else
        MPGenSnapshotClipboard();
}

void CmdSaveClipboard(HWND, LPARAM)
{
    Snapshot(false);
}

void CmdSaveBmp(HWND, LPARAM)
{
    Snapshot(true);
}

void CmdSetCapture(HWND, LPARAM)
{
    SendMessageToCapture(FRAME_CMD_CAPTURE_SETTINGS);
}

void CmdCapSaveAs(HWND, LPARAM)
{
    SendMessageToCapture(FRAME_CMD_SAVE_AS);
}

void CmdAudioFormat(HWND, LPARAM)
{
    SendMessageToCapture(FRAME_CMD_AUDIO_FORMAT);
}

// The long loops' windows close on a left-button press followed by a double click at (0, 0).
bool LoopWindowClose()
{
    // Closes only the first live window in the order slide, scan, live. True tells the caller that
    // the command was used up by closing, which is how a second Slide Show command ends a running
    // show.
    for (HWND loop : {loopState.hWndSlide, loopState.hWndScan, loopState.hWndLive}) {
        if (loop && IsWindow(loop)) {
            SendMessageA(loop, WM_LBUTTONDOWN, 0, 0);
            SendMessageA(loop, WM_LBUTTONDBLCLK, 0, 0);
            return true;
        }
    }
    return false;
}

// Does nothing unless the user has switched on-top on, so a panel that was never top-most does not
// become so after a show.
void TopMostSet(bool on)
{
    if (panelState.tvOnTop && panelState.hWndMain)
        SetWindowPos(panelState.hWndMain, on ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

void CmdSlideShow(HWND window, LPARAM)
{
    if (videoState.fullScreenOnly || videoState.vfwPictureMode)
        return;
    VideoDesktopEnd();
    if (!videoState.hWndCapture || !Frame()) {
        MsgErrorBox(window, "VFW Window is not available !");
        return;
    }
    if (LoopWindowClose())
        return;
    // The panel gives up its top-most place while WdmcapSlideShow runs, so that it does not stay
    // above the show, and takes it back afterwards. Every return above comes before this line, so
    // the pair stays balanced.
    TopMostSet(false);
    WdmcapSlideShow();
    TopMostSet(true);
    TvCtlSet(TVP_SOURCE, sourceState.tvSource);
}

// The slide-show modes 4061 to 4065 and 4067: the menu's check moves to the new mode, then the show starts.
void SlideMode(HWND window, int mode)
{
    if (videoState.fullScreenOnly)
        return;
    // Unchecked before the new check is set: when the same mode is chosen again, the item must end
    // up checked.
    MenuCheck(videoState.tvSlideMode, false);
    MenuCheck(mode, true);
    videoState.tvSlideMode = mode;
    // If a loop window is open, this call only closes it; the new mode is stored already and
    // serves the next start.
    CmdSlideShow(window, 0);
}

// A handler receives no command number, so the mode is built into a separate instance for each
// table row.
template <int Mode> void CmdSlideMode(HWND window, LPARAM)
{
    SlideMode(window, Mode);
}

void CmdVideoDesktop(HWND, LPARAM)
{
    if (videoState.vfwPictureMode)
        VideoDesktopSwitch(0);
}

// Always fills the rectangle: from the live window, or else from the remembered position. There x
// 100 and width 320 give left 100 and right 420.
void FrameRect(RECT* r)
{
    if (!Frame() || !GetWindowRect(Frame(), r)) {
        const FRAMEPOS& p = videoState.framePos;
        SetRect(r, p.x, p.y, p.x + p.width, p.y + p.height);
    }
}

void CmdFrameSize(HWND, LPARAM lParam)
{
    RECT r;
    FrameRect(&r);
    // The top left corner stays. The low word is the width and the high word the height:
    // 0x00F00140 gives 320 by 240.
    FrameMoveWindow(r.left, r.top, LOWORD(lParam), HIWORD(lParam));
}

void CmdTvFrame(HWND, LPARAM)
{
    if (videoState.fullScreenOnly)
        return;
    // Flipped and saved before the window is looked for, so the choice is kept even when there is
    // no frame.
    videoState.tvFrame = videoState.tvFrame ? 0 : 1;
    IniWriteInt("TV", "Frame", videoState.tvFrame, TV_INI);
    if (HWND frame = Frame()) {
        if (videoState.tvFrame) {
            FrameAdjustWindow(frame);
            FramePaint(frame);
        } else {
            RECT r;
            FrameRect(&r);
            FrameMoveWindow(r.left, r.top, r.right - r.left, r.bottom - r.top);
        }
    }
    videoState.previewModeSaved = videoState.previewMode;
    MenuCheck(IDM_TV_FRAME, videoState.tvFrame != 0);
}

void CmdForceFullScreen(HWND, LPARAM)
{
    videoState.vfwForceFullScreen = videoState.vfwForceFullScreen ? 0 : 1;
    IniWriteInt("VFW", "ForceFullScreen", videoState.vfwForceFullScreen, TV_INI);
    MenuCheck(IDM_FORCE_FULLSCREEN, videoState.vfwForceFullScreen != 0);
}

// The picture ratio: the frame's rectangle two pixels taller makes it fit itself to the ratio again.
void CmdRatioApply(HWND, LPARAM)
{
    const int mode = videoState.vfwForceRatio;
    // Both checks are set each time, so mode 0 clears them both. It then leaves the frame's size
    // as it is.
    MenuCheck(IDM_RATIO_MODE_1, mode == 1);
    MenuCheck(IDM_RATIO_MODE_2, mode == 2);
    HWND frame = Frame();
    if (mode == 0 || !frame)
        return;
    RECT r;
    FrameRect(&r);
    SetWindowPos(frame, nullptr, 0, 0, r.right - r.left, r.bottom - r.top + 2,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_SHOWWINDOW);
    FramePaint(frame);
}

void RatioMode(HWND window, int mode)
{
    // Choosing the active mode again switches the ratio off. From 1, choosing 2 gives 2, and
    // choosing 2 once more gives 0.
    videoState.vfwForceRatio = videoState.vfwForceRatio == mode ? 0 : mode;
    IniWriteInt("VFW", "ForceRatio", videoState.vfwForceRatio, TV_INI);
    SendMessageA(window, WM_COMMAND, IDM_RATIO_APPLY, 0);
}

void CmdRatioMode1(HWND window, LPARAM)
{
    RatioMode(window, 1);
}

void CmdRatioMode2(HWND window, LPARAM)
{
    RatioMode(window, 2);
}

void CmdFullScreen(HWND, LPARAM)
{
    VideoDesktopEnd();
    // The table lets this command pass a playback but not a recording. This test also covers calls
    // through CommandRun, which checks no gates.
    if (panelState.recording || videoState.fullScreenOnly)
        return;
    // The frame's double click toggles full screen.
    if (HWND frame = Frame())
        SendMessageA(frame, WM_LBUTTONDBLCLK, 0, 0);
}

void CmdOsdOnOff(HWND, LPARAM)
{
    videoState.vfwOSD = videoState.vfwOSD ? 0 : 1;
    MenuCheck(IDM_OSD_ONOFF, videoState.vfwOSD != 0);
    // Switching on shows the current channel at once; switching off must hide both the channel and
    // the bar, as either may be showing.
    if (videoState.vfwOSD) {
        OsdChannelShow(tvChannel, 0);
    } else {
        OsdChannelHide();
        OsdBarHide();
    }
}

// The picture's size for a capture window of that width: the small or the large picture, the NTSC formats
// (1 to 4) 320 or 640 pixels wide, the others 352 or 768; three quarters as high.
void PictureSizeFor(int captureWidth, int format, int* width, int* height)
{
    // A width of 352 with format 1 gives 320 by 240, and 353 with format 5 gives 768 by 576. A
    // width of 0 counts as small.
    const bool ntsc = format >= 1 && format <= 4;
    if (captureWidth <= 352)
        *width = ntsc ? 320 : 352;
    else
        *width = ntsc ? 640 : 768;
    *height = *width * 3 / 4;
}

void CmdPictureDefault(HWND window, LPARAM)
{
    // The full screen command is a toggle, so it is sent only while full screen is on. It goes
    // before the playback test, so a playback leaves full screen too, but keeps its picture values
    // and frame size.
    if (videoState.fullScreen)
        SendMessageA(window, WM_COMMAND, IDM_FULLSCREEN, 0);
    if (Playing())
        return;
    OsdBarHide();
    if (appState.tvLibAttached) {
        PICTURE_STATE& p = pictureState;
        // The defaults become the current values first, so that the stored state and what is sent
        // to the tuner hardware agree.
        p.vfwBrightness = p.vfwDefBrightness;
        p.vfwContrast = p.vfwDefContrast;
        p.vfwSaturation = p.vfwDefSaturation;
        p.vfwHue = p.vfwDefHue;
        TvCtlSet(TVP_BRIGHTNESS, p.vfwBrightness);
        TvCtlSet(TVP_SATURATION, p.vfwSaturation);
        TvCtlSet(TVP_CONTRAST, p.vfwContrast);
        TvCtlSet(TVP_HUE, p.vfwHue);
    }
    HWND frame = Frame();
    if (videoState.videoDesktop || !frame)
        return;
    // Stays empty when there is no live capture window; the width is then 0 and the small picture
    // is chosen.
    RECT capture = {};
    if (videoState.hWndCapture && IsWindow(videoState.hWndCapture))
        GetWindowRect(videoState.hWndCapture, &capture);
    int w = 0, h = 0;
    PictureSizeFor(capture.right - capture.left, tvFormat, &w, &h);
    // The picture size must grow by the frame on both sides: with a frame 4 pixels wide, 320
    // becomes 328. The skin's border is added after that.
    w += 2 * GetSystemMetrics(SM_CXFRAME);
    h += 2 * GetSystemMetrics(SM_CYFRAME);
    SkinFrameBorderAdd(nullptr, nullptr, &w, &h);
    RECT r;
    FrameRect(&r);
    const int screenW = GetSystemMetrics(SM_CXSCREEN), screenH = GetSystemMetrics(SM_CYSCREEN);
    int x = r.left, y = r.top;
    // The right and bottom edges are fitted first, the left and top last. On a screen 640 wide a
    // window of 656 gets x = -16 and then 0, so a window too large keeps its top left corner
    // visible.
    if (x + w > screenW)
        x = screenW - w;
    if (y + h > screenH)
        y = screenH - h;
    if (x < 0)
        x = 0;
    if (y < 0)
        y = 0;
    FrameMoveWindow(x, y, w, h);
}

// Preview: pressed stops the preview graph and hides the frame; released shows the frame and builds the
// preview again (and ends a settle delay that is still pending).
void CmdPreview(HWND, LPARAM)
{
    ReentryGuard busy(previewBusy);
    if (!busy)
        return;
    SKINBUTTON* button = SkinButtonFind(IDM_PREVIEW);
    // The button's state is the only record of whether the preview is off, so the new state is
    // worked out from it before anything changes.
    const int pressed = CommandButtonOn(IDM_PREVIEW) ? 0 : 1;
    SkinButtonSet(button, pressed);
    if (pressed) {
        MPGenOnPreviewExit();
        if (Frame())
            ShowWindow(Frame(), SW_HIDE);
        return;
    }
    // A deadline other than 0 makes DesktopOnCommand drop all commands, so it is cleared before
    // the preview comes back.
    panelState.sourceSettleDeadline = 0;
    if (Frame())
        ShowWindow(Frame(), SW_SHOWNORMAL);
    MPGenOnPreviewInit();
    MPGenPauseToggle();
    Sleep(500);
    // The second toggle depends on the flag, because toggling a graph that already runs would
    // pause it.
    if (mpgenPaused)
        MPGenPauseToggle();
}

void CmdFreeze(HWND, LPARAM)
{
    // The table lets Freeze through during a recording or playback; a NoPause other than 0 takes
    // that back here, before the button changes.
    if ((Recording() || Playing()) && IniReadInt("QL5840", "NoPause", 0, FM_INI))
        return;
    SKINBUTTON* button = SkinButtonFind(IDM_FREEZE);
    // Button and pause are flipped together. Flipping only one would leave the button showing the
    // opposite of the picture.
    SkinButtonSet(button, CommandButtonOn(IDM_FREEZE) ? 0 : 1);
    MPGenPauseToggle();
}

void CmdVideoFormat(HWND window, LPARAM)
{
    // Posted, not sent, so this handler returns before the setup dialog opens.
    PostMessageA(window, WM_COMMAND, IDM_VIDEO_SETUP, 0);
}

void CmdVideoSetup(HWND window, LPARAM)
{
    VideoDesktopEnd();
    SKINBUTTON* button = SkinButtonFind(IDM_VIDEO_SETUP);
    SkinButtonSet(button, 1);
    if (!videoState.fullScreenOnly) {
        // Marks the time the dialog is open. With fullScreenOnly there is no dialog and the button
        // is just pressed and released.
        panelState.dlgBoxOpen = 1;
        EncSetupDialog(window);
        TvCtlSet(TVP_SOURCE, sourceState.tvSource);
        panelState.dlgBoxOpen = 0;
        TextBoxShow(&statusBox, 0, 3, " ");
    }
    SkinButtonSet(button, 0);
}

int fineMinusBusy;
int finePlusBusy;

// MVNTVFM.INI [VFW] "OSD NoDefault": bits that keep OSD Default (bit 0) and the two Ftune buttons (bit 1) from
// starting an adjustment; an adjustment already under way is never blocked.
enum { OSD_NO_DEFAULT = 0x1, OSD_NO_FTUNE = 0x2 };

bool OsdBlocked(unsigned bit)
{
    // A value of 2 stops the Ftune buttons and leaves OSD Default free; 3 stops both. The INI is
    // not read while an adjustment is under way.
    return !OsdAdjustBusy() && (IniReadInt("VFW", "OSD NoDefault", 0, FM_INI) & bit) != 0;
}

// The OSD buttons: the button shows pressed while the adjustment steps, then a short wait lets the press be
// seen (OSD Function and OSD Default pump meanwhile, the Ftune buttons, which repeat, sleep).
void OsdButton(int command, int step, bool hideBar, DWORD waitMs, bool pump)
{
    SKINBUTTON* button = SkinButtonFind(command);
    SkinButtonSet(button, 1);
    if (hideBar)
        OsdBarHide();
    OsdAdjustStep(step);
    if (pump)
        DelayPump(waitMs);
    else
        DelaySleep(waitMs);
    SkinButtonSet(button, 0);
    RemotePoll();
}

void CmdPictureOsd(HWND, LPARAM)
{
    // The same step as OSD Function, but without the button, the wait or hiding the bar.
    OsdAdjustStep(OSD_STEP_NEXT_ITEM);
}

void CmdOsdFunction(HWND, LPARAM)
{
    OsdButton(IDM_OSD_FUNCTION, OSD_STEP_NEXT_ITEM, true, 10, true);
}

void CmdOsdDefault(HWND, LPARAM)
{
    if (!OsdBlocked(OSD_NO_DEFAULT))
        OsdButton(IDM_OSD_DEFAULT, OSD_STEP_DEFAULT, true, 50, true);
}

void CmdFineMinus(HWND, LPARAM)
{
    // Minus and plus have separate flags, so each keeps out only its own repeats.
    ReentryGuard busy(fineMinusBusy);
    if (busy && !OsdBlocked(OSD_NO_FTUNE))
        OsdButton(IDM_FINE_MINUS, OSD_STEP_DOWN, false, 50, false);
}

void CmdFinePlus(HWND, LPARAM)
{
    ReentryGuard busy(finePlusBusy);
    if (busy && !OsdBlocked(OSD_NO_FTUNE))
        OsdButton(IDM_FINE_PLUS, OSD_STEP_UP, false, 50, false);
}

void CmdOsdAdjust(HWND window, LPARAM)
{
    QualityControlsInit();
    DlgBoxRunArrow2(window, "OSD_ADJUST", DlgOsdAdjustProc);
}

// Save Clipboard, Save BMP, Freeze and the full screen's own gates are the table's; the snapshots and
// Freeze pass a playback and a recording.
const unsigned kBoth = CMD_WHILE_PLAYING | CMD_WHILE_RECORDING;

// The last column lists the gates a command may pass. With 0 the dispatcher drops it until the
// panel is ready and while the Play or Record button is on. An id belongs in one row only, since
// the search stops at the first match.
const CMD_ROW kRows[] = {
    {IDM_EXT_WINDOW, Accepted, 0},
    {IDM_EXT_CAPWINDOW, CmdExtCapWindow, 0},
    {IDM_EXT_WINDOW2, Accepted, 0},
    {IDM_SAVE_CLIPBOARD, CmdSaveClipboard, kBoth},
    {IDM_SAVE_BMP, CmdSaveBmp, kBoth},
    {IDM_SET_CAPTURE, CmdSetCapture, 0},
    {IDM_CAP_SAVE_AS, CmdCapSaveAs, 0},
    {IDM_FREEZE, CmdFreeze, kBoth},
    {4118, Accepted, 0}, // the AVI player's Rewind and Forward: nothing to do
    {4119, Accepted, 0},
    {IDM_SLIDE_SHOW, CmdSlideShow, 0},
    {IDM_SLIDE_MODE_FIRST, CmdSlideMode<IDM_SLIDE_MODE_FIRST>, 0},
    {IDM_SLIDE_MODE_FIRST + 1, CmdSlideMode<IDM_SLIDE_MODE_FIRST + 1>, 0},
    {IDM_SLIDE_MODE_FIRST + 2, CmdSlideMode<IDM_SLIDE_MODE_FIRST + 2>, 0},
    {IDM_SLIDE_MODE_FIRST + 3, CmdSlideMode<IDM_SLIDE_MODE_FIRST + 3>, 0},
    {IDM_SLIDE_MODE_FIRST + 4, CmdSlideMode<IDM_SLIDE_MODE_FIRST + 4>, 0},
    {IDM_SLIDE_MODE_FIRST + 6, CmdSlideMode<IDM_SLIDE_MODE_FIRST + 6>, 0},
    {IDM_FRAME_SIZE, CmdFrameSize, 0},
    {IDM_AUDIO_FORMAT, CmdAudioFormat, 0},
    {IDM_TV_FRAME, CmdTvFrame, 0},
    {IDM_FORCE_FULLSCREEN, CmdForceFullScreen, 0},
    {IDM_RATIO_APPLY, CmdRatioApply, 0},
    {IDM_RATIO_MODE_1, CmdRatioMode1, 0},
    {IDM_RATIO_MODE_2, CmdRatioMode2, 0},
    {IDM_VIDEO_DESKTOP, CmdVideoDesktop, 0},
    {IDM_PREVIEW, CmdPreview, 0},
    {IDM_FULLSCREEN, CmdFullScreen, CMD_WHILE_PLAYING},
    {IDM_VIDEO_FORMAT, CmdVideoFormat, 0},
    {IDM_VIDEO_SETUP, CmdVideoSetup, 0},
    {IDM_OSD_ONOFF, CmdOsdOnOff, 0},
    {IDM_PICTURE_DEFAULT, CmdPictureDefault, 0},
    {IDM_PICTURE_OSD, CmdPictureOsd, 0},
    {IDM_OSD_FUNCTION, CmdOsdFunction, 0},
    {IDM_OSD_DEFAULT, CmdOsdDefault, 0},
    {IDM_FINE_MINUS, CmdFineMinus, 0},
    {IDM_FINE_PLUS, CmdFinePlus, 0},
    {IDM_OSD_ADJUST, CmdOsdAdjust, 0},
};

} // namespace

const CMD_TABLE cmdVideoTable = CmdTableOf(kRows);
