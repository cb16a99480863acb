/*
 * Reads and writes single values under one registry path. Each call opens the key, does its work
 * and closes it again, so the object holds no handle and a read sees what others have written
 * meanwhile.
 */
#include "capgraph/registrykey.h"

CRegistryKey::CRegistryKey(HKEY root, const char* subkey) : root_(root), subkey_(subkey ? subkey : "")
{
}

CRegistryKey::~CRegistryKey() = default;

DWORD CRegistryKey::GetDword(const char* name, DWORD defaultValue)
{
    HKEY key;
    if (RegOpenKeyExA(root_, subkey_.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return defaultValue;
    DWORD value = 0;
    DWORD size = sizeof(value);
    // A value larger than four bytes makes the query fail, and the caller then gets the default.
    LONG rc = RegQueryValueExA(key, name, nullptr, nullptr, (BYTE*)&value, &size);
    RegCloseKey(key);
    return rc == ERROR_SUCCESS ? value : defaultValue;
}

int CRegistryKey::GetString(const char* name, char* buffer, DWORD size)
{
    if (!buffer || size == 0)
        return 0;
    buffer[0] = 0;
    HKEY key;
    if (RegOpenKeyExA(root_, subkey_.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return 0;
    DWORD type = 0;
    DWORD got = size;
    // Text too long for the buffer fails here and comes back as an empty string with result 0, not
    // as a shortened one.
    LONG rc = RegQueryValueExA(key, name, nullptr, &type, (BYTE*)buffer, &got);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS) {
        buffer[0] = 0;
        return 0;
    }
    // A value stored without its terminating zero fills the buffer to the end: cut it, never run past it.
    if (got >= size)
        got = size - 1;
    buffer[got] = 0;
    return 1;
}

int CRegistryKey::SetString(const char* name, const char* text)
{
    HKEY key;
    // Creates the key if it does not exist yet, whereas the two readers only open it.
    if (RegCreateKeyExA(root_, subkey_.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return 0;
    const char* value = text ? text : "";
    LONG rc = RegSetValueExA(key, name, 0, REG_SZ, (const BYTE*)value, lstrlenA(value) + 1);
    RegCloseKey(key);
    return rc == ERROR_SUCCESS ? 1 : 0;
}
