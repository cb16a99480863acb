/*
 * Formats one line and appends it to the file named by an environment variable. The variable is
 * read at the first call only, so a later change has no effect.
 */
#include "skin/skintrace.h"

#include <windows.h>

#include <stdarg.h>
#include <stdio.h>

void SkinTrace(const char* format, ...)
{
    static int checked;
    static char path[MAX_PATH];
    if (!checked) {
        checked = 1;
        const DWORD n = GetEnvironmentVariableA("SUITE_PANEL_TRACE", path, sizeof(path));
        if (n == 0 || n >= sizeof(path))
            path[0] = 0;
    }
    if (!path[0])
        return;
    char line[512];
    va_list args;
    va_start(args, format);
    int n = vsnprintf(line, sizeof(line) - 2, format, args);
    va_end(args);
    if (n < 0)
        return;
    // vsnprintf returns the length the whole text needs: a text of 600 characters is cut to 509,
    // which leaves room for the line end in the 512 bytes.
    if (n > (int)sizeof(line) - 3)
        n = (int)sizeof(line) - 3;
    line[n++] = '\r';
    line[n++] = '\n';
    // Appended whole, so that a reader in another process never sees half a line.
    HANDLE f = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE)
        return;
    DWORD written = 0;
    WriteFile(f, line, (DWORD)n, &written, nullptr);
    CloseHandle(f);
}
