// Waits of the one-threaded programs: busy, pumping every message, pumping but dropping the main panel's
// messages (so panel commands cannot re-enter the waiting code), or asleep. Times are milliseconds of the
// system tick counter and are correct across its wrap.
#pragma once

#include <windows.h>

// Removes, translates and dispatches one waiting message of this thread; 0 when none was waiting.
// The quit message belongs to the program's own message loop: when a wait takes it out of the queue, the
// message is posted again with its exit code and the wait ends at once (PumpOneMessage then returns 0, as
// nothing was dispatched), so a program that is asked to end while it waits still ends.
int PumpOneMessage();
void DelayBusy(DWORD ms);
void DelayPump(DWORD ms);
void DelayPumpMsec(DWORD ms);
void DelayPumpDropMain(DWORD ms);
// DelayPumpDropMain that keeps the commands (WM_COMMAND) posted to the main panel: up to capacity of them are
// stored in kept, in their order, for the caller to post again once its wait is over (a command from
// another program, such as the scheduler's Power Off, must not be lost to a wait); the panel's input and
// timer messages are still dropped. Returns the number kept.
int DelayPumpDropMainKeepCommands(DWORD ms, MSG* kept, int capacity);
void DelaySleep(DWORD ms);

// TRUE while this thread's quit message is waiting: the program is ending, and a loop that waits in steps
// can stop waiting.
BOOL PumpQuitWaiting();

// The program's main panel, whose messages DelayPumpDropMain drops.
void DelaySetMainWindow(HWND panel);
HWND DelayGetMainWindow();

// Replaces the tick counter (null restores GetTickCount); lets tests place the wrap of the counter.
void DelaySetTickSource(DWORD (*tick)());
