#include "suite/wnddir.h"

#include <tlhelp32.h>

#include <stdint.h>
#include <stdio.h>
#include <string.h>

// Handles are 32-bit values written with "%d"; a longer text is no handle of ours.
enum { WNDDIR_TEXT_SIZE = 32 };

static bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

HWND WndDirParse(const char* text)
{
    if (!text)
        return nullptr;
    while (IsBlank(*text))
        text++;
    bool negative = false;
    if (*text == '+' || *text == '-')
        negative = *text++ == '-';
    if (*text < '0' || *text > '9')
        return nullptr;
    int64_t value = 0;
    for (; *text >= '0' && *text <= '9'; text++) {
        value = value * 10 + (*text - '0');
        if (value > (int64_t)UINT32_MAX)
            return nullptr;
    }
    while (IsBlank(*text))
        text++;
    if (*text)
        return nullptr;
    if (negative) {
        if (value > (int64_t)INT32_MAX + 1)
            return nullptr;
        value = -value;
    }
    // Written signed or unsigned, a handle is the same 32 bits.
    return (HWND)(UINT_PTR)(uint32_t)value;
}

HWND WndDirRead(const char* section, const char* key)
{
    char text[WNDDIR_TEXT_SIZE] = "";
    GetPrivateProfileStringA(section, key, "", text, sizeof(text), WNDDIR_FILE);
    return WndDirParse(text);
}

HWND WndDirFind(const char* section, const char* key)
{
    HWND window = WndDirRead(section, key);
    return window && IsWindow(window) ? window : nullptr;
}

namespace
{

// Who may own each key: the suite's classes, or the program file of an outside program whose window class
// the suite does not know. The outside FM radio program takes the TV program's key.
struct WNDDIR_OWNER {
    const char* section;
    const char* key;
    const char* classes[2];
    const char* program;
};
const WNDDIR_OWNER kOwners[] = {
    {WNDDIR_VFW, WNDDIR_HWND_VFW, {SUITE_CLASS_TVMAIN, nullptr}, "fmmain.EXE"},
    {WNDDIR_VFW, WNDDIR_HWND_RMT, {SUITE_CLASS_TVREMOTE, SUITE_CLASS_TVMAIN}, nullptr},
    {WNDDIR_TRAYAGENT, WNDDIR_HWND, {SUITE_CLASS_TRAYAGENT, nullptr}, nullptr},
    {WNDDIR_AUDIOGRAB, WNDDIR_HWND, {nullptr, nullptr}, "audiograb.EXE"},
};

const WNDDIR_OWNER* OwnerOf(const char* section, const char* key)
{
    for (const WNDDIR_OWNER& o : kOwners) {
        if (lstrcmpiA(o.section, section) == 0 && lstrcmpiA(o.key, key) == 0)
            return &o;
    }
    return nullptr;
}

// The file name (without folder) of the program that runs the window's process; FALSE when unknown.
BOOL WindowProgram(HWND window, char* name, int size)
{
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    if (!pid)
        return FALSE;
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snap == INVALID_HANDLE_VALUE)
        return FALSE;
    PROCESSENTRY32 entry;
    entry.dwSize = sizeof(entry);
    BOOL found = FALSE;
    for (BOOL more = Process32First(snap, &entry); more && !found; more = Process32Next(snap, &entry)) {
        if (entry.th32ProcessID != pid)
            continue;
        const char* base = strrchr(entry.szExeFile, '\\');
        lstrcpynA(name, base ? base + 1 : entry.szExeFile, size);
        found = TRUE;
    }
    CloseHandle(snap);
    return found;
}

} // namespace

BOOL WndDirOwnerMatches(const char* section, const char* key, const char* cls, const char* program)
{
    const WNDDIR_OWNER* owner = OwnerOf(section, key);
    if (!owner)
        return FALSE;
    for (const char* c : owner->classes) {
        if (c && cls && strcmp(c, cls) == 0)
            return TRUE;
    }
    // Program file names are compared as the file system compares them.
    return owner->program && program && lstrcmpiA(owner->program, program) == 0;
}

HWND WndDirFindOwner(const char* section, const char* key)
{
    HWND window = WndDirFind(section, key);
    if (!window)
        return nullptr;
    char cls[128] = "";
    GetClassNameA(window, cls, sizeof(cls));
    if (WndDirOwnerMatches(section, key, cls, nullptr))
        return window;
    char program[MAX_PATH] = "";
    if (!WindowProgram(window, program, sizeof(program)))
        return nullptr;
    return WndDirOwnerMatches(section, key, cls, program) ? window : nullptr;
}

BOOL WndDirWrite(const char* section, const char* key, HWND window)
{
    char text[WNDDIR_TEXT_SIZE];
    snprintf(text, sizeof(text), "%d", (int)(INT_PTR)window);
    return WritePrivateProfileStringA(section, key, text, WNDDIR_FILE);
}
