#include "suite/registry.h"

#include "suite/ini.h"

#include <string.h>

// Values are read into a fixed 32-byte buffer; anything longer is not a number of ours.
enum { REG_NUMBER_BYTES = 32 };

// The number held by the value, or false when there is no usable value (key or value missing, too large,
// of another type).
static bool RegReadNumber(HKEY root, const char* subkey, const char* name, DWORD* out)
{
    *out = 0;
    HKEY key;
    if (RegOpenKeyExA(root, subkey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return false;
    // One spare byte keeps a REG_SZ of exactly 32 bytes without its terminator a terminated text.
    BYTE data[REG_NUMBER_BYTES + 1] = {};
    DWORD type = 0;
    DWORD size = REG_NUMBER_BYTES;
    LONG rc = RegQueryValueExA(key, name, nullptr, &type, data, &size);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS)
        return false;
    switch (type) {
    case REG_DWORD:
    case REG_BINARY:
        // Shorter values read as if zero-padded: the buffer starts zeroed.
        *out = (DWORD)data[0] | (DWORD)data[1] << 8 | (DWORD)data[2] << 16 | (DWORD)data[3] << 24;
        return true;
    case REG_SZ:
        *out = (DWORD)StrToIntLead(reinterpret_cast<const char*>(data));
        return true;
    default:
        return false;
    }
}

DWORD RegReadDword(HKEY root, const char* subkey, const char* name)
{
    DWORD value;
    RegReadNumber(root, subkey, name, &value);
    return value;
}

DWORD RegReadDwordDefault(HKEY root, const char* subkey, const char* name, DWORD def)
{
    DWORD value;
    if (RegReadNumber(root, subkey, name, &value))
        return value;
    RegWriteDword(root, subkey, name, def);
    return def;
}

DWORD RegReadDwordLM(const char* subkey, const char* name, DWORD* out)
{
    DWORD value = RegReadDword(HKEY_LOCAL_MACHINE, subkey, name);
    if (out)
        *out = value;
    return value;
}

// Opens the key for setting values, creating it when missing. The handle asks for no more than it needs.
static LONG RegOpenForWrite(HKEY root, const char* subkey, HKEY* key)
{
    if (RegOpenKeyExA(root, subkey, 0, KEY_SET_VALUE, key) == ERROR_SUCCESS)
        return ERROR_SUCCESS;
    return RegCreateKeyExA(root, subkey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE, nullptr, key,
                           nullptr);
}

LONG RegWriteDword(HKEY root, const char* subkey, const char* name, DWORD value)
{
    HKEY key;
    LONG rc = RegOpenForWrite(root, subkey, &key);
    if (rc != ERROR_SUCCESS)
        return rc;
    rc = RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
    RegCloseKey(key);
    return rc;
}

LONG RegWriteString(HKEY root, const char* subkey, const char* name, const char* text)
{
    if (!text)
        return ERROR_INVALID_PARAMETER;
    HKEY key;
    LONG rc = RegOpenForWrite(root, subkey, &key);
    if (rc != ERROR_SUCCESS)
        return rc;
    rc = RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), (DWORD)strlen(text) + 1);
    RegCloseKey(key);
    return rc;
}

char* RegReadString(HKEY root, const char* subkey, const char* name, char* buffer, int size)
{
    if (!buffer || size <= 0)
        return nullptr;
    buffer[0] = 0;
    HKEY key;
    if (RegOpenKeyExA(root, subkey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return nullptr;
    DWORD type = 0;
    DWORD got = (DWORD)size;
    LONG rc = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &got);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS || got > (DWORD)size) {
        buffer[0] = 0;
        return nullptr;
    }
    // A value stored without its terminator is terminated here when there is room for it; one that fills
    // the whole buffer does not fit and counts as too large.
    if (got == 0 || buffer[got - 1] == 0) {
        if (got == 0)
            buffer[0] = 0;
    } else if (got < (DWORD)size) {
        buffer[got] = 0;
    } else {
        buffer[0] = 0;
        return nullptr;
    }
    return buffer;
}

LONG RegDeleteKeyTree(HKEY root, const char* subkey)
{
    if (!subkey || !subkey[0])
        return ERROR_INVALID_PARAMETER;
    HKEY key;
    LONG rc = RegOpenKeyExA(root, subkey, 0, KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE | DELETE, &key);
    if (rc != ERROR_SUCCESS)
        return rc;
    // Key names are at most 255 characters. Deleting shifts the enumeration, so the first child is taken
    // each time until none is left.
    char child[256];
    for (;;) {
        DWORD length = sizeof(child);
        LONG more = RegEnumKeyExA(key, 0, child, &length, nullptr, nullptr, nullptr, nullptr);
        if (more == ERROR_NO_MORE_ITEMS)
            break;
        if (more == ERROR_SUCCESS)
            more = RegDeleteKeyTree(key, child);
        if (more != ERROR_SUCCESS) {
            RegCloseKey(key);
            return more;
        }
    }
    RegCloseKey(key);
    return RegDeleteKeyA(root, subkey);
}
