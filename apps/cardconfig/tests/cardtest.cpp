/*
 * Gives the tests their fixture paths, a scratch folder and a view of registry keys under HKLM.
 * ScratchFolder and GoneKey clean up in both constructor and destructor, so remains of an aborted
 * run cannot affect the next one. The key functions open and close the key on each call and report
 * a missing key as a value instead of failing.
 */
#include "cardtest.h"

#include <shlwapi.h>

namespace cardtest
{

std::string Fixture(const char* name)
{
    return testsupport::HostPathToWin(CARDCONFIG_FIXTURES) + "\\" + name;
}

ScratchFolder::ScratchFolder(const char* name) : path_(testsupport::ExeDir() + "\\" + name)
{
    CreateDirectoryA(path_.c_str(), nullptr);
    Empty();
}

ScratchFolder::~ScratchFolder()
{
    // RemoveDirectory works only on an empty folder, so the files go first.
    Empty();
    RemoveDirectoryA(path_.c_str());
}

void ScratchFolder::Empty()
{
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA((path_ + "\\*.*").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE)
        return;
    do {
        // Skips "." and ".." and also real subfolders, which therefore stay.
        if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            testsupport::RemoveFile(path_ + "\\" + fd.cFileName);
    } while (FindNextFileA(h, &fd));
    FindClose(h);
}

GoneKey::GoneKey(std::string subkey) : subkey_(std::move(subkey))
{
    SHDeleteKeyA(HKEY_LOCAL_MACHINE, subkey_.c_str());
}

GoneKey::~GoneKey()
{
    SHDeleteKeyA(HKEY_LOCAL_MACHINE, subkey_.c_str());
}

bool KeyExists(const char* subkey)
{
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, subkey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

std::string KeyValue(const char* subkey, const char* name)
{
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, subkey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return "<missing>";
    BYTE data[512] = {};
    // One byte less than the zeroed buffer, so a string stored without its terminator still ends.
    // Data over 511 bytes makes the query fail and reads as "<missing>".
    DWORD size = sizeof(data) - 1;
    DWORD type = REG_NONE;
    std::string out = "<missing>";
    // For example, a REG_DWORD of 0x1F gives "31" and a REG_BINARY value "<type 3>".
    if (RegQueryValueExA(key, name, nullptr, &type, data, &size) == ERROR_SUCCESS) {
        if (type == REG_SZ)
            out = (const char*)data;
        else if (type == REG_DWORD)
            out = std::to_string(*(const DWORD*)data);
        else
            out = "<type " + std::to_string(type) + ">";
    }
    RegCloseKey(key);
    return out;
}

int KeyValueCount(const char* subkey)
{
    HKEY key;
    // -1 keeps a missing key apart from an existing key without values, which gives 0.
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, subkey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return -1;
    DWORD values = 0;
    RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr, nullptr,
                     nullptr, nullptr);
    RegCloseKey(key);
    return (int)values;
}

} // namespace cardtest
