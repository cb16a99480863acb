#include "schedule/alarm.h"

#include "suite/registry.h"
#include "tunerhw/tvdelay.h"

#include <mmsystem.h>
#include <vfw.h>

#include <stdio.h>
#include <string.h>

namespace
{

HWND g_owner;
HWND g_alarmWnd;
// The alarm cannot play (no wave device, a file the device refuses): its "stopped" reports are not answered
// with another start, which would fail and report "stopped" again at once, for ever.
bool g_playFailed;

const DWORD kAlarmStyle =
    WS_VISIBLE | WS_OVERLAPPEDWINDOW | MCIWNDF_NOTIFYMODE | MCIWNDF_SHOWNAME | MCIWNDF_NOMENU;
// Registered texts are read up to this many characters, as the shell's own association values are short.
const int kRegTextSize = 128;

bool FileExists(const char* file)
{
    const DWORD attributes = GetFileAttributesA(file);
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

void StartAlarm(HWND window)
{
    g_playFailed = MCIWndPlay(window) != 0;
}

} // namespace

void AlarmSetOwner(HWND owner)
{
    g_owner = owner;
}

HWND AlarmWindow()
{
    return g_alarmWnd;
}

int AlarmPlayWav(const char* file)
{
    // Forgotten before it is stopped: the window reports "stopped" while it stops, and that report must not
    // start it again.
    HWND old = g_alarmWnd;
    g_alarmWnd = nullptr;
    // The user may have closed the window meanwhile.
    if (old && IsWindow(old)) {
        MCIWndStop(old);
        MCIWndClose(old);
        SendMessageA(old, WM_CLOSE, 0, 0);
    }
    g_playFailed = false;
    if (!file || !file[0] || !FileExists(file))
        return 1;
    HWND window = MCIWndCreateA(g_owner, GetModuleHandleA(nullptr), kAlarmStyle, nullptr);
    if (!window)
        return 1;
    g_alarmWnd = window;
    if (MCIWndOpen(window, file, 0) == 0)
        StartAlarm(window);
    else
        g_playFailed = true;
    return 1;
}

void AlarmStop()
{
    AlarmPlayWav("");
}

void AlarmOnNotifyMode(HWND window, LONG mode)
{
    if (!window || window != g_alarmWnd || mode != MCI_MODE_STOP || g_playFailed)
        return;
    // A start can be refused after it was accepted (the device is opened by the playing thread): the window
    // then stops where it started. A sound that played stops at its end and starts again from the beginning.
    if (MCIWndGetPosition(window) <= MCIWndGetStart(window)) {
        g_playFailed = true;
        return;
    }
    MCIWndHome(window);
    StartAlarm(window);
}

BOOL AlarmMp3CommandLine(const char* command, const char* file, char* line, int size)
{
    if (!line || size <= 0)
        return FALSE;
    line[0] = 0;
    if (!command || !file || strpbrk(file, "\"\r\n"))
        return FALSE;
    const char* placeholder = strchr(command, '%');
    int n;
    if (!placeholder) {
        n = snprintf(line, size, "%s", command);
    } else {
        // Inside an open quote (an odd count before the placeholder) the file takes that quote as its own.
        const int prefix = (int)(placeholder - command);
        int quotes = 0;
        for (const char* q = command; q < placeholder; q++)
            quotes += *q == '"';
        n = snprintf(line, size, "%.*s%s%s\"", prefix, command, quotes % 2 ? "" : "\"", file);
    }
    if (n < 0 || n >= size) {
        line[0] = 0;
        return FALSE;
    }
    return TRUE;
}

BOOL AlarmPlayMp3(const char* file)
{
    char cls[kRegTextSize], key[kRegTextSize + 48], command[kRegTextSize];
    if (!file || !file[0])
        return FALSE;
    if (!RegReadString(HKEY_LOCAL_MACHINE, "SOFTWARE\\CLASSES\\.mp3", nullptr, cls, sizeof(cls)) || !cls[0])
        return FALSE;
    snprintf(key, sizeof(key), "SOFTWARE\\CLASSES\\%s\\shell\\open\\command", cls);
    if (!RegReadString(HKEY_LOCAL_MACHINE, key, nullptr, command, sizeof(command)) || !command[0])
        return FALSE;
    char line[kRegTextSize + MAX_PATH + 8];
    if (!AlarmMp3CommandLine(command, file, line, sizeof(line)))
        return FALSE;
    const BOOL started = WinExec(line, SW_SHOWNORMAL) > 31;
    SleepMs(100);
    return started;
}
