// The panel's timers: panel timer 1 (the remote poll period) and the recording clock, both through the
// panel's WM_TIMER and one tick routine.
#pragma once

#include <windows.h>

// The WM_TIMER gate of the panel: timer 31 is ignored; a timer event that arrives while a tick runs is
// dropped, not queued.
void DesktopOnTimer(HWND window, UINT_PTR timerId);
// One tick of a timer; 1 when it acted (posted a command), 0 otherwise.
int AppTimerTick(HWND window, UINT_PTR timerId);

// The settle deadline has passed at the tick count now (the tick counter may have wrapped since it was set).
bool SettleDeadlinePassed(DWORD deadline, DWORD now);
