/*
 * Holds the editor table and does the registry, file and process work behind the dialog.
 * EditorPrepare reads an editor's folder from App Paths into editorFolders and copies its settings
 * file. EditorLaunch later builds the program path from that same array, so an editor has to be
 * prepared before it can be launched. An editor's position in the table is its index in both
 * arrays. A joined path that does not fit its buffer is dropped rather than used cut short.
 */
#include "editlaunch.h"

#include "suite/progrun.h"
#include "suite/registry.h"

#include <stdio.h>
#include <string.h>

const char EDITLAUNCH_APP_PATHS[] = "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\";
const char EDITLAUNCH_SUITE_ENTRY[] = "Halvern.EXE";
const char EDITLAUNCH_REMOTE_PANEL[] = "tvremote.exe";

namespace
{

const char kWindowsKey[] = "Software\\Microsoft\\Windows\\CurrentVersion";
const DWORD kPathBytes = 260;

// Starts and ends with a backslash because it is pasted between a root and a product folder as
// adjacent string literals.
#define ALL_USERS_DATA "\\All Users\\Application Data\\editlaunch Systems\\"

// clang-format off
const EDITOR kEditors[EDITOR_COUNT] = {
    {1000, "Vstudio.EXE", "\\Vstudio.exe", "C:\\HerCap.ini",
     "Software\\editlaunch Systems\\editlaunch VideoStudio\\5.0",
     {{COPY_FOLDER, "\\editlaunch.dat\\HerCap.ini"},
      {COPY_ABSOLUTE, "C:\\Documents and Settings" ALL_USERS_DATA "editlaunch VideoStudio\\6.0\\HerCap.ini"},
      {COPY_ABSOLUTE, "C:\\Windows" ALL_USERS_DATA "editlaunch VideoStudio\\6.0\\HerCap.ini"}}},
    {1001, "Veditor.EXE", "\\VCapture.exe", "C:\\editlaunch32.ini", nullptr,
     {{COPY_SYSTEM_ROOT, "\\editlaunch32.ini"},
      {COPY_ABSOLUTE, "C:\\WINNT\\editlaunch32.ini"},
      {COPY_NONE, nullptr}}},
    {1002, "DVDWizd.EXE", "\\Video ToolBox\\ezStudio.exe", "C:\\ezStudioCap.ini", nullptr,
     {{COPY_FOLDER, "\\Video ToolBox\\editlaunch.dat\\ezStudioCap.ini"},
      {COPY_ABSOLUTE, "C:\\Documents and Settings" ALL_USERS_DATA "editlaunch Video ToolBox\\1\\ezStudioCap.ini"},
      {COPY_ABSOLUTE, "C:\\Windows" ALL_USERS_DATA "editlaunch Video ToolBox\\1\\ezStudioCap.ini"}}},
    {1003, "DVDWS.EXE", "\\DVDWS.exe", "C:\\DVDWSCap.ini", nullptr,
     {{COPY_FOLDER, "\\editlaunch.dat\\DVDWSCap.ini"},
      {COPY_ABSOLUTE, "C:\\Documents and Settings" ALL_USERS_DATA "editlaunch DVD Workshop\\1.0\\DVDWSCap.ini"},
      {COPY_ABSOLUTE, "C:\\Windows" ALL_USERS_DATA "editlaunch DVD Workshop\\1.0\\DVDWSCap.ini"}}},
};
// clang-format on

// The editors' folders as read when the dialog opened, for the click handlers.
char editorFolders[EDITOR_COUNT][kPathBytes];

// Opening with query rights is the test for existence, so a key that exists but denies access
// counts as absent.
bool KeyOpens(const char* subkey)
{
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, subkey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

bool AppPathsEntry(const char* entry, char* subkey, int size)
{
    const int n = snprintf(subkey, size, "%s%s", EDITLAUNCH_APP_PATHS, entry);
    // snprintf returns the length the full text needs, so n == size already means a lost
    // character: 260 bytes hold 259 characters and the terminator.
    return n > 0 && n < size;
}

bool Join(char* out, int size, const char* head, const char* tail)
{
    const int n = snprintf(out, size, "%s%s", head, tail);
    return n > 0 && n < size;
}

bool ValidIndex(int index)
{
    return index >= 0 && index < EDITOR_COUNT;
}

} // namespace

const EDITOR& EditorAt(int index)
{
    // A reference cannot be null, so a bad index yields the first editor.
    return kEditors[ValidIndex(index) ? index : 0];
}

BOOL EditorSuiteInstalled()
{
    char subkey[MAX_PATH];
    return AppPathsEntry(EDITLAUNCH_SUITE_ENTRY, subkey, sizeof(subkey)) && KeyOpens(subkey);
}

BOOL EditorCopyTarget(const EDITOR_COPY& copy, const char* folder, const char* systemRoot, char* target,
                      int size)
{
    const char* head = "";
    switch (copy.base) {
    case COPY_FOLDER:
        head = folder;
        break;
    case COPY_SYSTEM_ROOT:
        head = systemRoot;
        break;
    case COPY_ABSOLUTE:
        // Returns here because the empty head would fail the test at the end.
        return Join(target, size, "", copy.path);
    default:
        // COPY_NONE fills a spare table slot, and its null path must not reach Join.
        return FALSE;
    }
    return head && head[0] && Join(target, size, head, copy.path);
}

BOOL EditorPrepare(int index)
{
    if (!ValidIndex(index))
        return FALSE;
    const EDITOR& editor = kEditors[index];
    char* folder = editorFolders[index];
    // Cleared first, so a failed lookup leaves no old folder for EditorLaunch to use.
    folder[0] = 0;
    char subkey[MAX_PATH];
    if (!AppPathsEntry(editor.appPathsEntry, subkey, sizeof(subkey)) || !KeyOpens(subkey))
        return FALSE;
    // Every read gets the whole buffer: a long folder read after a short one is read whole.
    RegReadString(HKEY_LOCAL_MACHINE, subkey, "Path", folder, kPathBytes);
    // The editor still counts as installed; only its copies are skipped.
    if (editor.onlyWithoutKey && KeyOpens(editor.onlyWithoutKey))
        return TRUE;
    char systemRoot[kPathBytes];
    RegReadString(HKEY_LOCAL_MACHINE, kWindowsKey, "SystemRoot", systemRoot, sizeof(systemRoot));
    // The FALSE passed to CopyFileA lets a copy replace a settings file that is already there.
    for (const EDITOR_COPY& copy : editor.copies) {
        char target[MAX_PATH];
        if (EditorCopyTarget(copy, folder, systemRoot, target, sizeof(target)))
            CopyFileA(editor.prepared, target, FALSE);
    }
    return TRUE;
}

const char* EditorFolder(int index)
{
    return ValidIndex(index) ? editorFolders[index] : "";
}

void EditorLaunch(int index)
{
    if (!ValidIndex(index))
        return;
    char program[MAX_PATH];
    // An entry without a folder would name a program in the root of the current drive.
    if (editorFolders[index][0] &&
        Join(program, sizeof(program), editorFolders[index], kEditors[index].program))
        ProgramStart(program, nullptr, SW_SHOW);
    // Reached even when the editor's folder is empty or its program path is too long.
    ProgramStart(EDITLAUNCH_REMOTE_PANEL, nullptr, SW_SHOW);
}
