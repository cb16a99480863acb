// Closing the programs that hold the capture card, a capture device or the remote-control receiver, before
// a TV program takes them. Each routine looks for its program's window (by title, class or the handle the
// program published in the window directory), asks it to close in the way that program understands, and
// waits for the window to go while pumping this thread's messages. A window that is not found, or a
// published handle that is 0, no window or a window of another program than the key names, returns 1 at
// once. They write no log.
#pragma once

#include <windows.h>

// The TV panel's Power Off command, which a running TV program is sent.
enum { APPKILL_POWER_OFF = 4080 };

int AppKill_HWSNAP();  // "Hwsnap": WM_CLOSE posted, no wait
int AppKill_SHOWBMP(); // the snapshot viewer "Snap": WM_CLOSE sent, no wait
// The TV program published as [VFW] hWndVFW: Power Off sent up to 10 times 100 ms apart until its window is
// gone, then 100 ms more for it to let go of the card.
int AppKill_VFW();
int AppKill_WINDVR(); // "InterVideo WinDVR": WM_CLOSE posted, no wait
// WinVCR: its stop button is clicked; 0 when the window stays for 20 x 50 ms.
int AppKill_WINVCR();
// PowerVCR: WM_DESTROY and WM_CLOSE sent; 0 when the window stays for 20 x 50 ms, else its "PowerVCR II"
// companion is posted WM_CLOSE.
int AppKill_POWERVCR();
int AppKill_MPW();       // "MPWClass": WM_CLOSE sent; 0 when it stays for 100 x 50 ms
int AppKill_VIDCAP();    // "vidcapApp", then "VidCap": WM_CLOSE sent to each; 0 as soon as one stays
int AppKill_TRAYAGENT(); // [trayagent] hWnd: WM_DESTROY sent, up to 10 x 100 ms
int AppKill_AUDIOGRAB(); // [audiograb] hWnd: WM_DESTROY sent, up to 10 x 100 ms
int AppKill_RMT();       // [VFW] hWndRMT: WM_DESTROY sent, up to 10 x 100 ms, then 100 ms more

// A request sent to another program's window: its handler runs before the call returns, but a program that
// no longer answers does not hold the caller for longer than the time-out.
LRESULT AppKillSend(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
