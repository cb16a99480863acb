/*
 * Carries three requests to Windows: opening a target through the shell, ending the session and
 * changing the display mode. Each takes the first route available: a replacement installed by its
 * setter, then a line in the record file with success reported, then the real system call. With
 * either of the first two routes the system itself stays untouched.
 */
#include "suite/syscalls.h"

#include <shellapi.h>

#include <stdio.h>

namespace
{

SYSTEM_EXIT_CALL g_exitCall;
SYSTEM_DISPLAY_CALL g_displayCall;
SYSTEM_OPEN_CALL g_openCall;

// The file of SUITE_SYSTEM_CALLS, read once per process; empty when the variable is not set.
const char* RecordFile()
{
    // Set before the variable is looked up, so a missing one is not asked for again and later
    // changes to it go unnoticed.
    static bool read;
    static char path[MAX_PATH];
    if (!read) {
        read = true;
        const DWORD n = GetEnvironmentVariableA(SYSTEM_CALLS_ENV, path, sizeof(path));
        // For a path that does not fit, the call returns the size it needs, which is why a large
        // result counts as unset.
        if (n == 0 || n >= sizeof(path))
            path[0] = 0;
    }
    return path;
}

// One whole line per request, appended so that a reader in another process never sees half of it.
void Record(const char* text)
{
    // With append access alone, each write lands at the current end of the file, even when several
    // processes record.
    HANDLE f = CreateFileA(RecordFile(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE)
        return;
    char line[640];
    const int n = snprintf(line, sizeof(line), "%s\r\n", text);
    DWORD written = 0;
    // snprintf returns the uncut length: a result of 700 would still write only the 639 characters
    // in the buffer.
    if (n > 0)
        WriteFile(f, line, (DWORD)(n < (int)sizeof(line) ? n : (int)sizeof(line) - 1), &written, nullptr);
    CloseHandle(f);
}

} // namespace

void SystemExitCallSet(SYSTEM_EXIT_CALL call)
{
    g_exitCall = call;
}

void SystemDisplayCallSet(SYSTEM_DISPLAY_CALL call)
{
    g_displayCall = call;
}

void SystemOpenCallSet(SYSTEM_OPEN_CALL call)
{
    g_openCall = call;
}

BOOL SystemShellOpen(HWND owner, const char* target, int show)
{
    if (!target)
        return FALSE;
    if (g_openCall)
        return g_openCall(owner, target, show);
    if (RecordFile()[0]) {
        char text[600];
        snprintf(text, sizeof(text), "ShellExecute open show=%d %s", show, target);
        Record(text);
        return TRUE;
    }
    // The shell answers a value above 32 for success.
    return (INT_PTR)ShellExecuteA(owner, "open", target, nullptr, nullptr, show) > 32;
}

BOOL SystemExitWindows(UINT flags, DWORD reason)
{
    if (g_exitCall)
        return g_exitCall(flags, reason);
    if (RecordFile()[0]) {
        char text[64];
        snprintf(text, sizeof(text), "ExitWindowsEx flags=%u reason=%lu", flags, (unsigned long)reason);
        Record(text);
        return TRUE;
    }
    return ExitWindowsEx(flags, reason);
}

void SystemDisplayText(const DEVMODEA* mode, DWORD flags, char* text, int size)
{
    // A null mode asks for the mode stored in the registry, so there are no dimensions to print.
    if (!mode)
        snprintf(text, (size_t)size, "ChangeDisplaySettings registry flags=0x%lX", (unsigned long)flags);
    else
        snprintf(text, (size_t)size, "ChangeDisplaySettings %lux%lux%lu flags=0x%lX", (unsigned long)mode->dmPelsWidth,
                 (unsigned long)mode->dmPelsHeight, (unsigned long)mode->dmBitsPerPel, (unsigned long)flags);
}

LONG SystemDisplayChange(DEVMODEA* mode, DWORD flags)
{
    if (g_displayCall)
        return g_displayCall(mode, flags);
    if (RecordFile()[0]) {
        char text[96];
        SystemDisplayText(mode, flags, text, sizeof(text));
        Record(text);
        return DISP_CHANGE_SUCCESSFUL;
    }
    return ChangeDisplaySettingsA(mode, flags);
}
