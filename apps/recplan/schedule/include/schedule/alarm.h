// Alarm sounds of the scheduler. A .WAV alarm plays in one small media window (Video for Windows MCIWnd)
// that reports its mode changes to the scheduler's window and is started again each time it stops, so the
// sound repeats until the alarm ends; an .MP3 alarm is handed to the player registered for the ".mp3" file
// class and forgotten.
#pragma once

#include <windows.h>

// The window that owns the media window and receives its mode notifications (MCIWNDM_NOTIFYMODE).
void AlarmSetOwner(HWND owner);

// Stops and closes the media window when there is one; then, for a non-empty name of an existing file,
// creates a new one and plays the file in it. Returns 1.
int AlarmPlayWav(const char* file);
// Stops the media window (AlarmPlayWav with an empty name).
void AlarmStop();
// The media window of the playing alarm, or null.
HWND AlarmWindow();
// The owner's handler of MCIWNDM_NOTIFYMODE (window in wParam, mode in lParam): a stopped alarm window is
// started again, unless its last start failed (no wave device), which would otherwise repeat for ever.
void AlarmOnNotifyMode(HWND window, LONG mode);

// Starts the program registered for ".mp3" (HKLM SOFTWARE\CLASSES) with the file. TRUE when it was started.
BOOL AlarmPlayMp3(const char* file);

// Builds the command line from the registered open command: the text up to its first "%" followed by the
// file as one quoted argument in place of the "%" and the character after it (an opening quote already
// before the placeholder is used as the file's); what follows the placeholder is dropped. A command without
// "%" is used whole, without the file. FALSE, with an empty line, when the file name holds a double quote or
// a line break or the line does not fit into size characters.
BOOL AlarmMp3CommandLine(const char* command, const char* file, char* line, int size);
