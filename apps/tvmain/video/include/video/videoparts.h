// The video half of the TV program - the video frame and its geometry, the capture window's settings, the
// on-screen display, the encoder card's graphs and the still-image buffer - as the start-up, the shutdown and
// the commands call it: by these names, through this header only.
// Routines of parts that are not built yet are stand-in entries (standins.cpp): they make no window and no
// graph and show nothing, so the program runs as its panel without a picture. Each part, once built,
// replaces its entries there with the real routines.
#pragma once

#include <windows.h>

#include "encparam/encsections.h" // MPGenSourceSet, MPGenPauseToggle, mpgenPaused
#include "encparam/encsettings.h" // EncParamInit
#include "stillimg/imagebuf.h"    // ImageBufferAlloc, ImageBufferFree

// The card-ready state: 1 when the start-up's driver load answered TV_OK. The recording and hardware
// playback graphs run only on a ready card. (In tvmain both flags are fields of the graph state MPGENSTATE.)
extern int& mpgenCardReady;
// The MPEG recording graph runs.
extern int& mpgenRecGraphRunning;

// The video frame "IvCap" (video/frame.h). FrameCreateWindow makes the frame and its two children, publishes
// them (MVNTV.INI [VFW] hWndFrame and hWndTest, IFOLDER.INI [VFW] hWndOSD) with the panel as IFOLDER.INI
// [VFW] hWndVFW (and nCopyVFW, the Save Clipboard command), loads the capture parameters and returns 1 when the
// frame exists; FrameCloseWindow clears the published handles, saves the parameters and lets the capture
// driver go.
int FrameCreateWindow();
void FrameCloseWindow();
void FramePaint(HWND window);
// WM_COMMAND(command, 0) to the frame; nothing without a frame.
void SendMessageToCapture(int command);
// The frame's mouse: drags, double clicks and the full-screen toggle.
int FrameOnMouse(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Re-fits the frame after a move, a size or a format change; only for the frame window itself.
void FrameAdjustWindow(HWND window);
// The capture driver's dialogs for the picture's format, source and display (frame commands 135 to 137).
void VfwVideoFormatDialog();
void VfwVideoSourceDialog();
void VfwVideoDisplayDialog();

// The frame's geometry: its rectangle in MVNTV.INI [VFW] (mode 1 reads, any other mode writes), a move and
// size of the frame (0 when re-entered), and the fits of the capture window and the graphs' video windows.
void FrameRectIni(int mode, int* x, int* y, int* width, int* height);
int FrameMoveWindow(int x, int y, int width, int height);
void FitFrameVfw();
void FitFrame();

// The capture window's audio format from MVNTV.INI [VfwVoice] (mode 1, start-up).
void VfwVoiceIni(int mode);
// Free space of the path's drive in kilobytes, or -1 when the drive is not available.
int DiskFreeKB(const char* path);

// The video desktop: restoreOnly 1 only switches it off.
void VideoDesktopSwitch(int restoreOnly);

// The encoder card's preview graph and the closing of every graph.
void MPGenOnPreviewInit();
void MPGenOnPreviewExit();
void MPGenCloseAll();
// For the tests that drive the program (SUITE_GRAPH_TRACE): traces what is left of the card's DirectShow face
// once the graphs are closed and the TV library is let go.
void MPGenTraceExit();
// 1 while the software MPEG playback graph exists (its sound comes through wave out).
int MPGenPlayGraphExists();

// Snapshots of the picture: to the clipboard (frame command 111) and to a BMP file (121).
void SnapshotCopyClipboard();
void SnapshotCaptureBMP();

// The on-screen display over the picture (video/osd.h). OsdMarksClear forgets what the display shows (a
// frozen picture covers it); OsdBandMarkNow marks its bottom band as drawn now, so the panel timer erases it in
// time; OsdTimerErase is the panel timer's step that erases the channel area and the bottom band once they
// have shown long enough; OsdChannelEntryTyping tells the display that a channel number is being typed (1) or
// no longer (0), so that the display gives the control panel the top back after it looks at the screen.
void OsdMarksClear();
void OsdBandMarkNow();
void OsdTimerErase();
void OsdChannelEntryTyping(int typing);
void OsdChannelShow(int channel, int delayMs);
void OsdChannelNumberShow(int channel, int delayMs);
void OsdChannelHide();
void OsdSourceShow(const char* source);
void OsdTextClear();
void OsdBarShow(const char* label, const char* pattern);
void OsdBarHide();
void FrameFitOsd();

// The panel commands' entries of the video half: the snapshots with the encoder card (Save Clipboard, Save
// BMP), refused by CapSnapshotAllowed (0) on a "713" capture driver above 352 pixels of capture width; the
// slide show (1 when one ran); the encoder settings dialog "QL5840" over the panel.
void MPGenSnapshotClipboard();
void MPGenSnapshotBMP();
int CapSnapshotAllowed();
int WdmcapSlideShow();
void EncSetupDialog(HWND owner);
