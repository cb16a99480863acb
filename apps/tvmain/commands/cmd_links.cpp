#include "commands/cmdtable.h"
#include "commands/launchers.h"
#include "links/applinks.h"
#include "links/apppaths.h"
#include "settings/appstate.h"
#include "settings/variant.h"
#include "suite/ini.h"
#include "suite/log.h"
#include "suite/progrun.h"
#include "suite/tvcommands.h"
#include "video/frame.h"
#include "video/videoparts.h"

#include <string.h>

namespace
{

// The scheduler's schedule dialog, the scheduler started first when it does not run.
void CmdScheduler(HWND, LPARAM)
{
    AppRunScheduler();
}

// The value of a registry key of HKLM as text; "" when the key or the value is missing.
bool RegText(const char* subkey, const char* value, char* out, DWORD size)
{
    out[0] = 0;
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, subkey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    DWORD type = 0;
    DWORD n = size - 1;
    const LONG rc = RegQueryValueExA(key, value, nullptr, &type, (BYTE*)out, &n);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) {
        out[0] = 0;
        return false;
    }
    out[n < size ? n : size - 1] = 0;
    return out[0] != 0;
}

// Starts the first of the program files that exists in the folder, by its full path; the current folder is
// the program's folder while it starts and is put back afterwards.
bool StartFirstIn(const char* folder, const char* const* files, int count)
{
    char saved[MAX_PATH] = "";
    GetCurrentDirectoryA(sizeof(saved), saved);
    bool started = false;
    if (SetCurrentDirectoryA(folder)) {
        for (int i = 0; i < count && !started; i++) {
            char path[MAX_PATH];
            if (strlen(folder) + strlen(files[i]) + 1 > sizeof(path))
                continue;
            strcpy(path, folder);
            strcat(path, files[i]);
            LogWrite(path);
            if (AppFileExists(path))
                started = ProgramStart(path, nullptr, SW_SHOWNORMAL) > 31;
        }
    }
    SetCurrentDirectoryA(saved);
    return started;
}

// The teletext program that registered itself, for the "CEBRA" setting.
bool TeletextFromRegistry()
{
    LogWrite("Get Teletext application");
    static const char* const kTeletextFirst[] = {"\\TELETEXT.EXE", "\\TTX.EXE"};
    static const char* const kTtxFirst[] = {"\\TTX.EXE", "\\TELETEXT.EXE"};
    const struct {
        const char* key;
        const char* const* files;
    } keys[] = {
        {"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App paths\\TELETEXT.EXE", kTeletextFirst},
        {"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App paths\\TTX.EXE", kTtxFirst},
    };
    for (const auto& k : keys) {
        char folder[MAX_PATH];
        if (!RegText(k.key, "Path", folder, sizeof(folder)))
            continue;
        LogWrite("Find Teletext application register key");
        LogWrite(folder);
        if (StartFirstIn(folder, k.files, 2))
            return true;
    }
    return false;
}

void CmdTeletext(HWND, LPARAM)
{
    char setting[MAX_PATH] = "";
    GetPrivateProfileStringA("TV", "WSTapp", "", setting, sizeof(setting), FM_INI);
    LogWrite(setting);
    if (_strnicmp(setting, "CEBRA", 5) == 0 && TeletextFromRegistry())
        return;
    if (!appState.tvWSText) {
        SendMessageToCapture(FRAME_CMD_VIDEO_DISPLAY);
        return;
    }
    // The setting is the user's own command line for the teletext program: it is started as it stands,
    // nothing added to it.
    char line[MAX_PATH];
    TeletextCommandLine(setting, line, sizeof(line));
    if (line[0])
        WinExec(line, SW_SHOWNORMAL);
}

// The DVD-authoring program; the TV program closes, since that program takes the card's files over.
void CmdDvdEdit(HWND window, LPARAM)
{
    char setting[MAX_PATH] = "";
    GetPrivateProfileStringA("TV", "DVD Editing", "", setting, sizeof(setting), FM_INI);
    LogWrite(setting);
    if (_strnicmp(setting, "SonicDVDit", 10) != 0)
        return;
    LogWrite("Get Sonic DVDit application");
    char folder[MAX_PATH];
    if (!RegText("SOFTWARE\\Sonic Solutions\\DVDit\\Preference", "DVDit", folder, sizeof(folder)))
        return;
    LogWrite("Find Sonic DVDit application register key");
    char saved[MAX_PATH] = "";
    GetCurrentDirectoryA(sizeof(saved), saved);
    char path[MAX_PATH];
    if (SetCurrentDirectoryA(folder) && strlen(folder) + sizeof("\\DVDit.EXE") <= sizeof(path)) {
        strcpy(path, folder);
        strcat(path, "\\DVDit.EXE");
        LogWrite(path);
        if (AppFileExists(path)) {
            PostMessageA(window, WM_COMMAND, IDM_POWER_OFF, 0);
            ProgramStart(path, nullptr, SW_SHOWNORMAL);
        }
    }
    SetCurrentDirectoryA(saved);
}

// The program's help file: the help system's own window for the .HLP file, else its viewer program, or the
// compiled help viewer for the .CHM file of the same name.
void CmdHelp(HWND window, LPARAM)
{
    const char* hlp = tvVariant.helpFile;
    if (AppFileExists(hlp)) {
        const BOOL shown = WinHelpA(window, hlp, HELP_CONTENTS, 0);
        WritePrivateProfileStringA("AP", "WinHelpCmd", shown ? "1" : "0", FM_INI);
        if (!shown)
            ProgramStart("WINHLP32", hlp, SW_SHOWNORMAL);
        return;
    }
    char chm[MAX_PATH];
    if (HelpChmName(hlp, chm, sizeof(chm)) && AppFileExists(chm))
        ProgramStart("HH", chm, SW_SHOWNORMAL);
}

const CMD_ROW kRows[] = {
    {IDM_SCHEDULER, CmdScheduler, 0},
    {IDM_TELETEXT, CmdTeletext, 0},
    {IDM_DVD_EDIT, CmdDvdEdit, 0},
    {IDM_HELP, CmdHelp, 0},
};

} // namespace

void TeletextCommandLine(const char* setting, char* line, int size)
{
    if (size <= 0)
        return;
    int n = 0;
    while (setting[n] && setting[n] != ';' && n < size - 1) {
        line[n] = setting[n];
        n++;
    }
    while (n > 0 && (line[n - 1] == ' ' || line[n - 1] == '\t'))
        n--;
    line[n] = 0;
}

BOOL HelpChmName(const char* hlp, char* chm, int size)
{
    const size_t len = strlen(hlp);
    if (len + 1 > (size_t)size || len < 4 || _stricmp(hlp + len - 4, ".HLP") != 0)
        return FALSE;
    memcpy(chm, hlp, len - 4);
    strcpy(chm + len - 4, ".CHM");
    return TRUE;
}

const CMD_TABLE cmdLinksTable = CmdTableOf(kRows);
