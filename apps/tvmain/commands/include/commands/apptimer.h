// The panel's timers: panel timer 1 (the remote poll period) and the recording clock, both through the
// panel's WM_TIMER and one tick routine.
#pragma once

#include <windows.h>

enum {
    APP_TIMER_CLOCK_ID = 60,      // the recording clock, started with each recording or playback
    APP_CLOCK_RUNNING = 1000,     // the clock's period when it counts seconds
    APP_ENTRY_TIMEOUT_MS = 2000,  // a channel number entry with no key for this long is closed
    APP_REMOTE_REPEAT_MS = 500,   // a remote key repeated within this time is taken once (most keys)
    APP_WATCHDOG_SECOND = 6,      // the second of a recording at which its file must have grown
    APP_WATCHDOG_SHRINK_KB = 420, // free space shrunk by this much or less: the file has not grown
    APP_WATCHDOG_GROW_KB = 128,   // free space grown by this much or more: the disk was cleaned, fine
};

// The recording clock: started by the recording and playback graphs with each recording or playback (the
// panel's timer 60), stopped with them. The tick counts the seconds, shows them, checks the recording's file
// growth and ends a recording at its time limit and a playback at the file's end.
struct RECORD_CLOCK {
    UINT period;      // 1000: the running clock; otherwise the time limit in ms, so that the timer fires once
    long seconds;     // seconds counted; 0 at the start
    long timeLimit;   // seconds after which the recording ends; 0 none
    long freeAtStart; // free space of the recording file's drive at the start, KB
    char text[16];    // the count as last formatted, "hh:mm:ss"
};
extern RECORD_CLOCK recordClock;

// The remote keys accepted last (the tick's repeat filter and RemotePoll share it) and the last key of a
// channel number entry.
struct REMOTE_KEYS {
    int lastKey;       // the last accepted 6-bit key, 0xFF for none
    DWORD lastTick;    // when it was accepted
    DWORD lastKeyTick; // the last key or remote key; the channel number entry times out after it
};
extern REMOTE_KEYS remoteKeys;

// The WM_TIMER gate of the panel: timer 31 is ignored; a timer event that arrives while a tick runs is
// dropped, not queued.
void DesktopOnTimer(HWND window, UINT_PTR timerId);
// One tick of a timer; 1 when it acted on the panel timer (posted a command or dispatched a remote key).
int AppTimerTick(HWND window, UINT_PTR timerId);

// The tick pause: every tick returns at once until ms have passed from now (the recording start and stop
// give their graphs time).
void AppTickPause(DWORD ms);
// Puts the clock, the remote keys and the tick's flags back to their start.
void AppTimerReset();

// The clocks the tick and the key handlers read: the tick count (GetTickCount unless a test sets its own)
// and the free space of a path's drive in KB (DiskFreeKB unless a test sets its own). Null restores.
typedef DWORD (*APP_TICK_SOURCE)();
typedef int (*APP_FREE_SOURCE)(const char* path);
void AppTickSourceSet(APP_TICK_SOURCE source);
void AppFreeSourceSet(APP_FREE_SOURCE source);
DWORD AppTickNow();

// The settle deadline has passed at the tick count now (the tick counter may have wrapped since it was set).
bool SettleDeadlinePassed(DWORD deadline, DWORD now);
// The recording clock's text of a count of seconds: "%02ld:%02ld:%02ld".
void AppClockText(long seconds, char* out, int size);
// The growth watchdog's verdict at second 6: 1 when the free space says the file has not grown (at least
// the start value less 420 KB and less than the start value plus 128 KB).
int AppFileNotGrowing(long freeNow, long freeAtStart);
// A raw code of the remote receiver is a key: bit 0x40 set and neither 0xFF nor 0x7F.
int RemoteCodeValid(int code);
// The repeat filter: a key equal to the last accepted one within 500 ms of its acceptance is dropped, unless
// it is a digit, channel up or down, volume up or down (0-9, 26, 27, 30, 31).
int RemoteRepeatDropped(int key, int lastKey, DWORD now, DWORD lastTick);
