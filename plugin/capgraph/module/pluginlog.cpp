/*
 * Appends diagnostic lines to a file whose path doubles as the on/off switch: while it is empty,
 * logging does nothing. PluginLogCreate must succeed first, and one failed write empties the path
 * again.
 */
#include "pluginlog.h"

#include <windows.h>

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

namespace
{
char g_logPath[MAX_PATH];
}

void PluginLogCreate()
{
    g_logPath[0] = 0;
    char dir[MAX_PATH];
    UINT n = GetWindowsDirectoryA(dir, sizeof(dir));
    // The 16 bytes kept back hold "\capgraph.log" and its terminator, 14 in all.
    if (n == 0 || n >= sizeof(dir) - 16)
        return;
    char path[MAX_PATH];
    snprintf(path, sizeof(path), "%s\\capgraph.log", dir);
    HANDLE f = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
    if (f == INVALID_HANDLE_VALUE)
        return;
    CloseHandle(f);
    strcpy(g_logPath, path);
}

void PluginLog(const char* text)
{
    if (!g_logPath[0] || !text)
        return;
    char line[1024];
    // Longer text is cut. At most 1021 characters are kept, so the two line-end bytes still fit in
    // 1024; the line is written by length, without a terminator.
    snprintf(line, sizeof(line) - 2, "%s", text);
    size_t len = strlen(line);
    if (len > 0 && line[len - 1] == '\n')
        line[--len] = 0;
    line[len++] = '\r';
    line[len++] = '\n';
    HANDLE f = CreateFileA(g_logPath, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD written = 0;
    bool ok = f != INVALID_HANDLE_VALUE && SetFilePointer(f, 0, nullptr, FILE_END) != INVALID_SET_FILE_POINTER &&
              WriteFile(f, line, (DWORD)len, &written, nullptr) && written == len;
    if (f != INVALID_HANDLE_VALUE)
        CloseHandle(f);
    if (!ok)
        g_logPath[0] = 0;
}

void PluginLogF(const char* format, ...)
{
    char text[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    PluginLog(text);
}
