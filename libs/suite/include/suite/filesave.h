// Files replaced whole: the new contents go to a temporary file beside the old one, which replaces the old
// file only once every byte is on disk, so a save that fails half-way (a full disk, a lost network drive)
// leaves the old file as it was.
#pragma once

#include <windows.h>

// Moves from over to. The Windows 9x family has no replacing move: there the old file is deleted first.
BOOL FileReplaceWith(const char* from, const char* to);

// Writes size bytes as the new contents of path, through the temporary file temp. A read-only path is left
// as it is, as a file opened for writing in place would be. FALSE when anything failed; the temporary file
// is removed then.
BOOL FileSaveWhole(const char* path, const char* temp, const void* data, DWORD size);
