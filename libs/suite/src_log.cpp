/*
 * Appends numbered key=value lines to a text file beside the executable. LogWrite works out the
 * path once and keeps it, along with the line counter, in static variables. Its first call starts
 * a fresh log by deleting the old file, and that call's text is not recorded.
 */
#include "suite/log.h"

#include <stdio.h>
#include <string.h>

BOOL LogAppendLine(const char* path, int counter, const char* text)
{
    // Opened and closed for one line, so the text has left the program's buffers before the caller
    // goes on.
    FILE* f = fopen(path, "at");
    if (!f)
        return FALSE;
    char key[16];
    sprintf(key, "M%04d", counter);
    fprintf(f, "%s=%s\n", key, text ? text : "");
    fclose(f);
    return TRUE;
}

BOOL LogPathBesideExe(const char* name, char* path, int size)
{
    char exe[MAX_PATH] = "";
    DWORD n = GetModuleFileNameA(nullptr, exe, sizeof(exe));
    if (n == 0 || n >= sizeof(exe))
        return FALSE;
    char* slash = strrchr(exe, '\\');
    if (slash)
        *slash = 0;
    // The two extra characters are the backslash and the terminator.
    if (strlen(exe) + 1 + strlen(name) + 1 > (size_t)size)
        return FALSE;
    sprintf(path, "%s\\%s", exe, name);
    return TRUE;
}

// The TV programs' own log: one state per process (and per copy of the writer).
static char g_logPath[MAX_PATH];
static int g_logFirstCall = 1;
static int g_logLine = 1;

void LogWrite(const char* text)
{
    if (!g_logPath[0] && !LogPathBesideExe("ERRMSG.INI", g_logPath, sizeof(g_logPath)))
        g_logPath[0] = 0;

    if (g_logFirstCall) {
        g_logFirstCall = 0;
        g_logLine = 0;
        if (g_logPath[0])
            DeleteFileA(g_logPath);
        return;
    }
    if (!g_logPath[0] || !LogAppendLine(g_logPath, g_logLine, text))
        return;
    // Numbers run from M0000 to M1000; after that line the file is deleted and counting starts
    // over, which bounds its size.
    if (++g_logLine > 1000) {
        DeleteFileA(g_logPath);
        g_logLine = 0;
    }
}
