// Files of the Windows folder and the program folder, as the TV program prepares and tidies them.
#pragma once

#include <windows.h>

// The Windows folder joined with name; FALSE (and an empty path) when it does not fit.
BOOL AppWinDirFile(const char* name, char* path, int size);
BOOL AppFileExists(const char* path);
// Clears the read-only attribute of an existing file; a missing file is skipped.
void AppFileUnlock(const char* path);
void AppWinDirFileUnlock(const char* name);
// Clears the read-only attribute and deletes; a missing file is not an error.
void AppFileRemove(const char* path);
// The full path of the running program file.
BOOL AppExePath(char* path, int size);
// Copies the program folder's MVNTVFM.INI into the Windows folder when the Windows folder has none, then
// clears the copy's read-only attribute. An existing Windows-folder copy is never replaced.
void AppSeedSharedSettings();
