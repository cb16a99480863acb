// The panel's keyboard and the card's remote control: the key map of the panel, the channel number entry the
// digits build, the remote-control map from 6-bit key codes to commands (also message 264 from other
// programs), and the small routines around them. The timer-driven remote poll and its repeat filter are the
// panel timer's (apptimer.h).
#pragma once

#include <windows.h>

struct SKINBUTTON;

enum {
    REMOTE_KEY_MESSAGE = 264, // a remote key code (wParam, 0..63) sent to the panel by another program
    REMOTE_KEY_ENTER = 23,    // the remote's Enter: it closes a channel number entry
    REMOTE_KEY_COUNT = 64,
};

// The channel number entry: prefix (0, 10 or 100), digit count (0, 1, 2; 3 = complete) and the digits typed.
struct CHANNEL_ENTRY {
    int prefix;
    int count;
    char digits[4];
};
extern CHANNEL_ENTRY channelEntry;

// WM_KEYDOWN of the panel.
void DesktopOnKeyDown(HWND window, int key, int repeat, int lowParam, int highParam);
// One step of the channel number entry with a virtual key: '0'..'9', Enter or Esc. 0 when the source is not
// a tuner or on Esc, 1 otherwise.
int TVchannelEnterKey(int key);
// Clears the entry (prefix and digits).
void TVchannelEntryReset();
// 1 while a prefix or digits are typed.
int TVchannelEntryPending();
// The panel timer's step of the entry: shows the number typed and closes the entry (remote key 23) once
// 2000 ms have passed since its last key. 1 when it closed it.
int TVchannelEntryTick(HWND window, DWORD now);

// The number an entry step arrives at. Pure: the band is air (1..69) or cable (1..125); digit is -1 for
// Enter. Updates the entry's prefix, count and digits as TVchannelEnterKey does and returns the value, with
// *complete set when the entry ends (the value is then tuned when it lies within the band).
int TVchannelEntryStep(CHANNEL_ENTRY* entry, bool air, int digit, bool* complete);

// Shows a panel button pressed for 100 ms, posts WM_KEYDOWN with the key to the panel, releases the button.
void DesktopButtonKey(SKINBUTTON* button, int key);
// A press of the key (down and up) through the system's keyboard events.
void KeybdPress(int key);

// The remote map: 1 when the key is mapped, 0 otherwise or before the panel is ready.
LRESULT RemoteKeyDispatch(HWND window, UINT message, WPARAM key, LPARAM lParam);
// Reads the receiver once and dispatches a new valid key.
void RemotePoll();
// The raw code of the receiver while the remote is on, the library attached and the card ready; else 0.
int RemoteReadCode();
// The AVI playback loop's check: 1 when a valid remote code was waiting (the playback window is closed or the
// capture abort key pressed), 0 otherwise.
int RemoteBreakPlayback();

// Where the receiver's codes come from: the TV hardware library unless a test sets its own reader (null
// restores).
typedef int (*REMOTE_CODE_SOURCE)();
void RemoteCodeSourceSet(REMOTE_CODE_SOURCE source);

// The AVI playback window while the playback loop shows one.
extern HWND hWndAviPlay;

// Puts the entry, the previous key and the re-entry flags back to their start.
void KeyInputReset();
