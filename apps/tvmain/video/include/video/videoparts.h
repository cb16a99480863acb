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
// playback graphs run only on a ready card.
extern int mpgenCardReady;

// The video frame "IvCap". FrameCreateWindow publishes the panel as IFOLDER.INI [VFW] hWndVFW (with nCopyVFW,
// the Save Clipboard command) and returns 1 when the frame exists; FrameCloseWindow clears hWndVFW again.
int FrameCreateWindow();
void FrameCloseWindow();
void FramePaint(HWND window);
// WM_COMMAND(command, 0) to the frame; nothing without a frame.
void SendMessageToCapture(int command);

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
// 1 while the software MPEG playback graph exists (its sound comes through wave out).
int MPGenPlayGraphExists();

// The on-screen display over the picture.
void OsdChannelShow(int channel, int delayMs);
void OsdChannelNumberShow(int channel, int delayMs);
void OsdChannelHide();
void OsdSourceShow(const char* source);
void OsdTextClear();
void OsdBarShow(const char* label, const char* pattern);
void OsdBarHide();
void FrameFitOsd();
