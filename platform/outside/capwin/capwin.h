// The stand-in for the outside program that gives the TV program its Video for Windows capture window (Wine
// has no capture window class and no capture drivers). capwin.exe finds the video frame's capture host child
// (MVNTV.INI [VFW] hWndTest) and has capwin.dll make the capture window inside the TV program's own process -
// the WM_CAP_* requests carry pointers to the TV program's records, which only that process can read -, on
// the TV program's own thread, through a message hook on that thread. The window registers itself with
// WM_COMMAND 3001 to the video frame, answers every request from a scripted state and logs each one.
//
// The script: CAPWIN.INI in the Windows folder, section [Capture] (read when the window is made; Refuse also
// at every driver connect):
//   Log=<path>            the request log (default CAPWIN.LOG in the Windows folder), one line per request
//   Drivers=2             drivers 0 .. Drivers-1 exist; Driver=0 is the one connected at the start
//   Refuse=2,0            drivers that refuse a connect
//   Name=Quarlon 5840 Capture   the driver's name
//   Overlay=1 DlgSource=1 DlgFormat=1 DlgDisplay=1   the driver's capabilities
//   Width=320 Height=240 BitCount=24                  the picture format
//   DialogResult=1        what the driver dialogs answer (they show nothing)
//   SequenceMs=500        how long a capture runs at most (the time limit and the abort key end it sooner)
// Log lines: "<request> <wParam> [details] -> <result>", and "registered <window>" once the window exists.
#pragma once

#include <windows.h>

static const char CAPWIN_CLASS[] = "ClsCapWin";
static const char CAPWIN_HOST_CLASS[] = "IvCapWin";
static const char CAPWIN_CREATE_MESSAGE[] = "CapWinStandinCreate";
static const char CAPWIN_SCRIPT[] = "CAPWIN.INI";

// Creates the capture window in the host (on the calling thread) and registers it; the window, or null.
HWND CapWinCreate(HWND host);
// Writes one line to the request log.
void CapWinLog(const char* line);

// Writes an uncompressed 24-bit AVI file of the frames the callback paints; FALSE when the file cannot be
// written.
typedef void (*CAPWIN_PAINT)(unsigned char* pixels, int width, int height, int stride, int frame);
BOOL CapWinWriteAvi(const char* path, int width, int height, DWORD usecPerFrame, int frames, CAPWIN_PAINT paint);
