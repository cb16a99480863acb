/*
 * Saves a file by writing the data to a temporary one, flushing and closing it, and only then
 * moving it over the target, which stays untouched until that last step.
 */
#include "suite/filesave.h"

BOOL FileReplaceWith(const char* from, const char* to)
{
    if (MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return TRUE;
    // Windows 95 and its successors lack MoveFileExA and report this error. MoveFileA does not
    // overwrite, so the target has to go first.
    if (GetLastError() != ERROR_CALL_NOT_IMPLEMENTED)
        return FALSE;
    if (GetFileAttributesA(to) != INVALID_FILE_ATTRIBUTES && !DeleteFileA(to))
        return FALSE;
    return MoveFileA(from, to);
}

BOOL FileSaveWhole(const char* path, const char* temp, const void* data, DWORD size)
{
    // Some systems let the move replace a read-only file.
    const DWORD attributes = GetFileAttributesA(path);
    if (attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)))
        return FALSE;
    HANDLE file = CreateFileA(temp, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return FALSE;
    DWORD written = 0;
    BOOL ok = size == 0 || (WriteFile(file, data, size, &written, nullptr) && written == size);
    // Flush and close stand before the && so they run after a failed write too. The file was
    // opened without sharing, so it must be closed before it can be moved or deleted.
    ok = FlushFileBuffers(file) && ok;
    ok = CloseHandle(file) && ok;
    if (ok)
        ok = FileReplaceWith(temp, path);
    if (!ok)
        DeleteFileA(temp);
    return ok;
}
