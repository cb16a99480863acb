/*
 * Carries out the commands that reach the frame: driver changes, file choices, snapshots,
 * recording, driver dialogs and reports from outside programs. FrameOnCommand first refreshes the
 * capture status and refuses to go on during a capture, then sorts out driver numbers and switches
 * on the rest. Commands that open dialogs test Guarded and then run inside AsDialog, so the shared
 * dialog flag keeps a second one out. A driver change passes through FrameDriverSwitch and
 * ConnectedDriverSetup, which rewrite the capabilities and status in frameState that later picture
 * switching relies on.
 */
#include "video/frame.h"

#include "video/capture.h"
#include "video/videoparts.h"

#include "panel/panel.h"
#include "panel/playbar.h"
#include "panel/skinbuttons.h"
#include "settings/appstate.h"
#include "suite/delay.h"
#include "suite/dialog.h"
#include "suite/tvcommands.h"

#include <stdio.h>

namespace
{

// The capture menu's "Hide TV Screen" entry, and a panel command the frame passes on as it comes.
enum {
    IDM_HIDE_TV_SCREEN = 4143,
    IDM_PANEL_4144 = 4144,
};

// Commands that open a dialog or change the capture keep out while the frame runs one already, and the
// full-screen-only mode offers none of them.
bool Guarded()
{
    return videoState.fullScreenOnly || DlgBoxRunIdFlag();
}

// The zeros for position and size are ignored because of the flags. A hidden frame is shown as
// well as raised.
void Raise(HWND frame)
{
    SetWindowPos(frame, HWND_TOP, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_SHOWWINDOW);
}

// The dialog-open flag is up for the duration of the call.
template <typename F> void AsDialog(F&& call)
{
    // The flag is not a counter: an inner call would lower it while the outer one still runs.
    // Callers therefore check Guarded first.
    DlgBoxRunIdFlagSet(1);
    call();
    DlgBoxRunIdFlagSet(0);
}

// Without a popup menu the mark is dropped, not kept for later.
void MenuCheck(int id, bool on)
{
    if (panelState.hMenuPopup)
        CheckMenuItem(panelState.hMenuPopup, (UINT)id, MF_BYCOMMAND | (on ? MF_CHECKED : MF_UNCHECKED));
}

void MenuEnable(int id, bool on)
{
    if (panelState.hMenuPopup)
        EnableMenuItem(panelState.hMenuPopup, (UINT)id, MF_BYCOMMAND | (on ? MF_ENABLED : MF_GRAYED));
}

void ButtonToggle(int command)
{
    SkinButtonToggle(SkinButtonFind(command));
}

// The capture window of the newly connected driver: its capabilities decide the menu, its picture size the
// window's size; the picture comes on at the preview rate of 15 frames a second.
void ConnectedDriverSetup(int index)
{
    CAPDRIVERCAPS& caps = frameState.capDriverCaps;
    // CapSend leaves these structures untouched when there is no capture window, so the values of
    // the time before would still be there.
    CapSend(WM_CAP_DRIVER_GET_CAPS, sizeof(caps), (LPARAM)&caps);
    MenuEnable(FRAME_CMD_OVERLAY, caps.fHasOverlay != 0);
    MenuEnable(FRAME_CMD_VIDEO_FORMAT, caps.fHasDlgVideoFormat != 0);
    MenuEnable(FRAME_CMD_VIDEO_SOURCE, caps.fHasDlgVideoSource != 0);
    MenuEnable(FRAME_CMD_VIDEO_DISPLAY, caps.fHasDlgVideoDisplay != 0);
    CAPSTATUS& status = frameState.capStatus;
    CapSend(WM_CAP_GET_STATUS, sizeof(status), (LPARAM)&status);
    // The window takes the driver's picture size, while its place and depth stay the same.
    if (CapWindowValid())
        SetWindowPos(videoState.hWndCapture, nullptr, 0, 0, (int)status.uiImageWidth, (int)status.uiImageHeight,
                     SWP_NOMOVE | SWP_NOZORDER);
    // The rate is given as milliseconds per picture: 1000 / 66 is about 15.
    CapSend(WM_CAP_SET_PREVIEWRATE, 66, 0);
    if (!CapDriverIs7146()) {
        DelayBusy(33);
        CapSend(WM_CAP_SET_PREVIEW, TRUE, 0);
    }
    // The status was read before the preview came on, so the stored copy is marked live by hand.
    // The next status refresh overwrites it.
    status.fLiveWindow = TRUE;
    // FrameDriverSwitch puts the former mode back after a successful change. When it falls back to
    // the old driver, this 0 stays.
    videoState.previewMode = 0;
    MenuCheck(FRAME_CMD_DRIVER_FIRST + index, true);
}

// The new handle is stored first, because CapWindowValid and FrameAdjustWindow work from
// videoState. SW_SHOWNORMAL also brings back a minimised frame.
void RegisterCaptureWindow(HWND frame, LPARAM lParam)
{
    videoState.hWndCapture = (HWND)lParam;
    ShowWindow(frame, SW_SHOWNORMAL);
    // Without a host window the rectangle stays empty and the capture window is given no size.
    RECT host = {};
    if (frameState.hWndCapHost)
        GetClientRect(frameState.hWndCapHost, &host);
    if (CapWindowValid())
        MoveWindow(videoState.hWndCapture, 0, 0, host.right, host.bottom, TRUE);
    FrameAdjustWindow(frame);
}

// The outside player reports its position as a percentage, the bar is 279 pixels long.
void PlayPosition(int command, LPARAM lParam)
{
    // A position in pixels is stored as it comes, without redrawing the bar.
    if (command == FRAME_CMD_PLAY_PIXELS) {
        playBar.barPosition = (int)lParam;
        return;
    }
    // While this graph runs the value is stored unscaled. For a playing file it is a percentage:
    // 50 gives 139.5, cut to 139.
    if (mpgenRecGraphRunning)
        playBar.barPosition = (int)lParam;
    else if (playbackGraphs.filePlaying)
        playBar.barPosition = (int)((double)lParam * 2.79);
    if (playbackGraphs.filePlaying)
        PlayBarDraw();
}

// 3725 seconds show as "01:02:05". Hours are not wrapped at a day and may take more than two
// digits.
void ElapsedTime(LPARAM lParam)
{
    const long seconds = (long)lParam;
    char text[32];
    snprintf(text, sizeof(text), "%02ld:%02ld:%02ld", seconds / 3600, seconds / 60 % 60, seconds % 60);
    // Leaves 64 pixels for the text at the right end: a box 200 wide gives an indent of 136. Boxes
    // narrower than 67 get the minimum of 3.
    int indent = (statusBox.right - statusBox.left) - 64;
    if (indent < 3)
        indent = 3;
    TextBoxShow(&statusBox, 0, indent, text);
}

// The Save AVI command: the capture runs inside it, with the recording flag keeping the frame's commands out.
void SaveAvi()
{
    // A play button that is on is switched off before the recording starts.
    if (SKINBUTTON* play = SkinButtonFind(IDM_PLAY)) {
        if (play->state)
            SkinButtonToggle(play);
    }
    const FRAME_HOOKS& hooks = FrameHooks();
    // Sound is unmuted for the recording, but only if both callbacks are set, since a toggle
    // without the query could mute it instead.
    if (hooks.soundMuted && hooks.soundMuteToggle && hooks.soundMuted())
        hooks.soundMuteToggle();
    // Right after the system starts its tick count cannot yet give the pause between captures.
    if (GetTickCount() > 1000) {
        // Both flags must be up before CapAviStart and stay up until it returns: FrameWndProc
        // reads the recording flag to drop commands, Guarded the dialog flag.
        DlgBoxRunIdFlagSet(1);
        panelState.recording = 1;
        SKINBUTTON* button = SkinButtonFind(IDM_RECORD);
        SkinButtonSet(button, 0);
        SkinButtonToggle(button);
        CapAviStart();
        SkinButtonSet(button, 1);
        SkinButtonToggle(button);
        panelState.recording = 0;
        DlgBoxRunIdFlagSet(0);
    }
    OsdBandMarkNow();
    // Keys pressed on the remote control while the capture ran are not commands for afterwards.
    if (hooks.remoteReadCode) {
        for (int i = 0; i < 3; i++)
            hooks.remoteReadCode();
    }
}

// The driver's setup is read first so that the dialog starts from current values. It goes back to
// the driver only when the dialog returns 1.
void CaptureSettings()
{
    CapSend(WM_CAP_GET_SEQUENCE_SETUP, sizeof(capParams), (LPARAM)&capParams);
    if (DlgBoxRunId(videoState.hWndFrame, IDD_RECORDING_PARAMS, DlgRecordingParamsProc) == 1) {
        CapSend(WM_CAP_SET_SEQUENCE_SETUP, sizeof(capParams), (LPARAM)&capParams);
        CapParamsFile(2);
    }
}

void ClearReadOnly(const char* name)
{
    const DWORD attributes = GetFileAttributesA(name);
    // The failure value has every bit set, the read-only bit included, so a missing file must be
    // ruled out first. The other attributes are kept.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
        SetFileAttributesA(name, attributes & ~FILE_ATTRIBUTE_READONLY);
}

} // namespace

// Returns 1 after a change, 0 if the index is current already, no capture window is set or the old
// driver was connected again, and -1 if neither driver connects.
int FrameDriverSwitch(int index)
{
    const int current = frameState.capDriverIndex;
    if (index == current)
        return 0;
    // Saved because ConnectedDriverSetup sets the mode to 0. It must be back before
    // FramePictureSet(1), which chooses preview or overlay by it.
    const int mode = videoState.previewMode;
    FramePictureSet(0);
    MenuCheck(FRAME_CMD_DRIVER_FIRST + current, false);
    if (!videoState.hWndCapture)
        return 0;
    if (CapSend(WM_CAP_DRIVER_CONNECT, (WPARAM)index, 0)) {
        MenuCheck(FRAME_CMD_DRIVER_FIRST + index, true);
        frameState.capDriverIndex = index & 0xFFFF;
        ConnectedDriverSetup(index);
        DelayBusy(100);
        videoState.previewMode = mode;
        FramePictureSet(1);
        return 1;
    }
    // The failed attempt may have cost the old connection, so the old driver is connected anew and
    // set up again, which also restores its menu mark.
    if (CapSend(WM_CAP_DRIVER_CONNECT, (WPARAM)current, 0)) {
        ConnectedDriverSetup(current);
        return 0;
    }
    MessageBoxA(videoState.hWndFrame, "Now can't connect back to previous driver !!", "Error", MB_ICONSTOP);
    return -1;
}

// Runs inside the frame's WM_COMMAND, so a sender using SendMessage waits until the command is
// done.
void FrameOnCommand(HWND frame, int command, LPARAM lParam)
{
    CAPSTATUS& status = frameState.capStatus;
    // Done for each command, even those that ignore it, so capStatus is fresh for the width test
    // in CapSnapshotAllowed.
    CapSend(WM_CAP_GET_STATUS, sizeof(status), (LPARAM)&status);
    if (status.fCapturingNow) {
        MessageBeep((UINT)-1);
        return;
    }
    // Both ends belong to the range, and the distance from the first number is the driver index:
    // two above it means driver 2.
    if (command >= FRAME_CMD_DRIVER_FIRST && command <= FRAME_CMD_DRIVER_LAST) {
        FrameDriverSwitch(command - FRAME_CMD_DRIVER_FIRST);
        return;
    }
    switch (command) {
    case FRAME_CMD_CAPTURE_FILE:
        if (Guarded())
            return;
        Raise(frame);
        AsDialog(CapFileChoose);
        // The later capture needs a file name, so leaving the dialog without one falls back to a
        // fixed path.
        if (!captureFiles.vfwAVIfile[0])
            lstrcpynA(captureFiles.vfwAVIfile, "C:\\ZI2000.AVI", sizeof(captureFiles.vfwAVIfile));
        ClearReadOnly(captureFiles.vfwAVIfile);
        return;
    case FRAME_CMD_SAVE_AS:
        if (Guarded())
            return;
        Raise(frame);
        AsDialog(CapFileSaveAs);
        return;
    case FRAME_CMD_ALLOCATE:
        if (!Guarded())
            Raise(frame);
        return;
    case FRAME_CMD_EXIT:
        // Exit is not held back by an open dialog. Without the callback the command does nothing.
        if (FrameHooks().programShutdown)
            FrameHooks().programShutdown(panelState.hWndMain);
        return;
    case FRAME_CMD_IMAGE_FILE:
        if (!Guarded())
            AsDialog(ImageFileChoose);
        return;
    case FRAME_CMD_COPY: {
        if (videoState.fullScreenOnly)
            return;
        // During a slide show the button is left alone, though the copy is still made. The answer
        // is kept so that both toggles follow the same decision, even if the slide window closes
        // meanwhile.
        const bool slideShow = FindWindowA(SLIDE_CLASS, nullptr) != nullptr;
        if (!slideShow)
            ButtonToggle(IDM_SAVE_CLIPBOARD);
        SnapshotCopyClipboard();
        if (!slideShow) {
            DelayBusy(100);
            ButtonToggle(IDM_SAVE_CLIPBOARD);
        }
        return;
    }
    case FRAME_CMD_PAL_PASTE:
        CapSend(WM_CAP_PAL_PASTE, 0, 0);
        return;
    case FRAME_CMD_TOPMOST_ON:
    case FRAME_CMD_TOPMOST_OFF:
        SetWindowPos(frame, command == FRAME_CMD_TOPMOST_ON ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
                     SWP_NOSIZE | SWP_NOMOVE);
        return;
    case FRAME_CMD_SAVE_BMP:
        if (Guarded())
            return;
        // The two toggles enclose the snapshot, so the button shows its changed state while the
        // picture is being taken.
        AsDialog([] {
            ButtonToggle(IDM_SAVE_BMP);
            SnapshotCaptureBMP();
            ButtonToggle(IDM_SAVE_BMP);
        });
        return;
    case FRAME_CMD_SAVE_AVI:
        SaveAvi();
        return;
    case FRAME_CMD_FREEZE:
    case IDM_FREEZE:
        if (!Guarded())
            AsDialog(FrameFreezeToggle);
        return;
    case FRAME_CMD_CAPTURE_SETTINGS:
        if (Guarded())
            return;
        Raise(frame);
        AsDialog(CaptureSettings);
        return;
    case FRAME_CMD_AUDIO_FORMAT:
        if (Guarded())
            return;
        BringWindowToTop(frame);
        Raise(frame);
        return;
    case FRAME_CMD_VIDEO_FORMAT: {
        if (Guarded())
            return;
        BringWindowToTop(frame);
        Raise(frame);
        RECT r;
        // The place is noted before the dialog opens, and only for a frame more than 40 pixels
        // narrower than the screen. At 1024 wide, 983 is stored and 984 is not, so a nearly
        // full-screen size does not replace the one to go back to.
        if (GetWindowRect(frame, &r) && r.right - r.left < GetSystemMetrics(SM_CXSCREEN) - 40)
            videoState.frameRestorePos = FRAMEPOS{r.left, r.top, r.right - r.left, r.bottom - r.top};
        AsDialog(VfwVideoFormatDialog);
        return;
    }
    case FRAME_CMD_VIDEO_SOURCE:
        if (Guarded())
            return;
        BringWindowToTop(frame);
        Raise(frame);
        AsDialog(VfwVideoSourceDialog);
        return;
    case FRAME_CMD_VIDEO_DISPLAY:
        if (!Guarded())
            AsDialog(VfwVideoDisplayDialog);
        return;
    case FRAME_CMD_COMPRESSION:
        if (Guarded())
            return;
        Raise(frame);
        AsDialog([] { CapSend(WM_CAP_DLG_VIDEOCOMPRESSION, 0, 0); });
        return;
    // Not guarded: an outside program must be able to register its window in full-screen-only mode
    // or while a dialog is open.
    case IDM_EXT_CAPWINDOW:
        RegisterCaptureWindow(frame, lParam);
        return;
    case FRAME_CMD_PLAY_PERCENT:
    case FRAME_CMD_PLAY_PIXELS:
        PlayPosition(command, lParam);
        return;
    case FRAME_CMD_ELAPSED:
        ElapsedTime(lParam);
        return;
    case IDM_REMOTE_PAD:
        // Posted, so the frame does not wait for the panel. The commands below are sent instead
        // and finish before this returns.
        if (!videoState.fullScreenOnly)
            PostMessageA(panelState.hWndMain, WM_COMMAND, IDM_REMOTE_PAD, 0);
        return;
    case IDM_RATIO_MODE_1:
    case IDM_RATIO_MODE_2:
    case IDM_PANEL_4144:
        if (!videoState.fullScreenOnly)
            SendMessageA(panelState.hWndMain, WM_COMMAND, (WPARAM)command, lParam);
        return;
    case IDM_HIDE_TV_SCREEN:
        // The frame is minimised, not hidden, and registering a capture window shows it again.
        if (!videoState.fullScreenOnly)
            ShowWindow(frame, SW_SHOWMINIMIZED);
        return;
    default:
        // 131 (preview) and 132 (overlay) do nothing beyond the status refresh.
        return;
    }
}
