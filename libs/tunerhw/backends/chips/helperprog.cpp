/*
 * Starts a program only from the current folder: the full path is built and checked first, and
 * only an existing file that is not a folder reaches WinExec.
 */
#include "backends/chips/helperprog.h"

#include <windows.h>

#include <string>

namespace
{

// The file in the current folder, empty when there is none.
std::string CurrentFolderFile(const char* fileName)
{
    char folder[MAX_PATH];
    const DWORD n = GetCurrentDirectoryA(MAX_PATH, folder);
    if (n == 0 || n >= MAX_PATH)
        return std::string();
    std::string path(folder);
    if (path.back() != '\\')
        path += '\\';
    path += fileName;
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return std::string();
    return path;
}

} // namespace

bool HelperProgramStart(const char* fileName)
{
    const std::string file = CurrentFolderFile(fileName);
    if (file.empty())
        return false;
    const std::string command = "\"" + file + "\"";
    // WinExec reports success with a value above 31.
    return WinExec(command.c_str(), SW_HIDE) > 31;
}
