/*
 * Reads and writes single registry values, opening and closing the key within each call so that no
 * handle outlives it. The writers create a missing key, while the reader leaves it missing. The
 * reader gives 0 for whatever it cannot turn into a number, so its callers cannot tell a missing
 * value from a stored 0.
 */
#include "tvreg.h"

#include "suite/ini.h"

#include <string.h>

static HKEY OpenOrCreate(HKEY root, const char* subkey)
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, subkey, 0, KEY_ALL_ACCESS, &key) == ERROR_SUCCESS)
        return key;
    if (RegCreateKeyExA(root, subkey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key,
                        nullptr) == ERROR_SUCCESS)
        return key;
    return nullptr;
}

void TvRegWriteDword(HKEY root, const char* subkey, const char* name, DWORD value)
{
    HKEY key = OpenOrCreate(root, subkey);
    if (!key)
        return;
    RegSetValueExA(key, name, 0, REG_DWORD, (const BYTE*)&value, sizeof(value));
    RegCloseKey(key);
}

LONG TvRegWriteString(HKEY root, const char* subkey, const char* name, const char* text)
{
    HKEY key = OpenOrCreate(root, subkey);
    if (!key)
        return ERROR_ACCESS_DENIED;
    if (!text)
        text = "";
    LONG rc = RegSetValueExA(key, name, 0, REG_SZ, (const BYTE*)text, (DWORD)strlen(text) + 1);
    RegCloseKey(key);
    return rc;
}

DWORD TvRegReadDword(HKEY root, const char* subkey, const char* name)
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, subkey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return 0;
    BYTE data[33] = {0};
    DWORD type = 0;
    // One byte less than the buffer, so the zero at data[32] survives the query. A value longer
    // than 32 bytes makes the query fail and reads as 0.
    DWORD size = 32;
    LONG rc = RegQueryValueExA(key, name, nullptr, &type, data, &size);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS)
        return 0;
    if (type == REG_DWORD || type == REG_BINARY) { // a shorter value reads as zero-padded
        DWORD value;
        memcpy(&value, data, sizeof(value));
        return value;
    }
    if (type == REG_SZ)
        return (DWORD)StrToIntLead((const char*)data); // data[32] stays 0, so the text always ends
    return 0;
}
