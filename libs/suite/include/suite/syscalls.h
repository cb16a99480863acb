// The calls of the suite whose effect reaches past the running program: ending the Windows session,
// switching the display mode and opening a document or link with the shell (which under Wine would start a
// program of the host). Each goes through one replaceable call, so that a test can watch it without
// ending the session it runs in or changing the display under every other program.
#pragma once

#include <windows.h>

typedef BOOL (*SYSTEM_EXIT_CALL)(UINT flags, DWORD reason);
typedef LONG (*SYSTEM_DISPLAY_CALL)(DEVMODEA* mode, DWORD flags);
typedef BOOL (*SYSTEM_OPEN_CALL)(HWND owner, const char* target, int show);

// ExitWindowsEx(flags, reason), or the call put in its place.
BOOL SystemExitWindows(UINT flags, DWORD reason);
// ChangeDisplaySettingsA(mode, flags), or the call put in its place.
LONG SystemDisplayChange(DEVMODEA* mode, DWORD flags);
// ShellExecuteA(owner, "open", target, null, null, show); TRUE when the shell took it (or the call put in
// its place said so).
BOOL SystemShellOpen(HWND owner, const char* target, int show);

// Puts a call in place of the system's for this process; null gives the system's back.
void SystemExitCallSet(SYSTEM_EXIT_CALL call);
void SystemDisplayCallSet(SYSTEM_DISPLAY_CALL call);
void SystemOpenCallSet(SYSTEM_OPEN_CALL call);

// A program that a test drives from outside cannot be given a call: when the environment variable
// SUITE_SYSTEM_CALLS names a file (no installation sets it), none of these system calls is made and each
// request is appended to that file as one line instead, and reported as done:
//   ExitWindowsEx flags=13 reason=0
//   ChangeDisplaySettings 640x480x16 flags=0x0        (a null mode: "ChangeDisplaySettings registry")
//   ShellExecute open show=0 mailto:c@d.e              (the target last, as it was given)
static const char SYSTEM_CALLS_ENV[] = "SUITE_SYSTEM_CALLS";
// The line written for a display request.
void SystemDisplayText(const DEVMODEA* mode, DWORD flags, char* text, int size);
