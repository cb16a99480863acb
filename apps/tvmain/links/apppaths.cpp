/*
 * Builds paths in the Windows folder and clears read-only attributes before files are written or
 * deleted. AppWinDirFile is the base: its callers go on only when it returns TRUE.
 */
#include "links/apppaths.h"

#include "settings/appstate.h"

#include <stdio.h>
#include <string.h>

BOOL AppWinDirFile(const char* name, char* path, int size)
{
    char dir[MAX_PATH] = "";
    UINT n = GetWindowsDirectoryA(dir, sizeof(dir));
    // The sum counts the backslash and the final null: "C:\WINDOWS" with "MVNTV.INI" needs 10 + 1
    // + 9 + 1 = 21 bytes.
    if (n == 0 || n >= sizeof(dir) || (int)(n + 1 + strlen(name) + 1) > size) {
        if (size > 0)
            path[0] = 0;
        return FALSE;
    }
    sprintf(path, "%s\\%s", dir, name);
    return TRUE;
}

BOOL AppFileExists(const char* path)
{
    return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
}

void AppFileUnlock(const char* path)
{
    DWORD attrs = GetFileAttributesA(path);
    // INVALID_FILE_ATTRIBUTES has every bit set, the read-only bit included, so it must be ruled
    // out first.
    if (attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_READONLY))
        SetFileAttributesA(path, attrs & ~FILE_ATTRIBUTE_READONLY);
}

void AppWinDirFileUnlock(const char* name)
{
    char path[MAX_PATH];
    if (AppWinDirFile(name, path, sizeof(path)))
        AppFileUnlock(path);
}

void AppFileRemove(const char* path)
{
    // DeleteFileA refuses a read-only file.
    AppFileUnlock(path);
    DeleteFileA(path);
}

BOOL AppExePath(char* path, int size)
{
    DWORD n = GetModuleFileNameA(nullptr, path, (DWORD)size);
    if (n == 0 || n >= (DWORD)size) {
        if (size > 0)
            path[0] = 0;
        return FALSE;
    }
    return TRUE;
}

void AppSeedSharedSettings()
{
    char target[MAX_PATH];
    if (!AppWinDirFile(FM_INI, target, sizeof(target)))
        return;
    if (!AppFileExists(target) && AppFileExists(FM_SEED_INI)) {
        // Fail when the target appeared meanwhile: the user's settings are never replaced by the seed.
        CopyFileA(FM_SEED_INI, target, TRUE);
    }
    // CopyFileA carries the seed's read-only attribute over to the copy.
    AppFileUnlock(target);
}
