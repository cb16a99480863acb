#include "filtercommon/regsettings.h"

#include <string.h>

#include <vector>

RegSettings::RegSettings(HKEY root, const char* subkey) : root_(root)
{
    lstrcpynA(subkey_, subkey ? subkey : "", sizeof(subkey_));
}

// The whole value as raw bytes; false when the key or the value cannot be read.
static bool ReadRaw(HKEY root, const char* subkey, const char* name, std::vector<BYTE>* bytes)
{
    HKEY key;
    if (RegOpenKeyExA(root, subkey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return false;
    bool ok = false;
    DWORD size = 0;
    if (RegQueryValueExA(key, name, nullptr, nullptr, nullptr, &size) == ERROR_SUCCESS) {
        // The value may grow between the two calls; ask again with the size it then reports.
        for (int attempt = 0; attempt < 3 && !ok; attempt++) {
            bytes->assign(size + 1, 0);
            DWORD got = size;
            LONG rc = RegQueryValueExA(key, name, nullptr, nullptr, bytes->data(), &got);
            if (rc == ERROR_SUCCESS) {
                bytes->resize(got);
                ok = true;
            } else if (rc == ERROR_MORE_DATA) {
                size = got;
            } else {
                break;
            }
        }
    }
    RegCloseKey(key);
    return ok;
}

DWORD RegSettings::GetDword(const char* name, DWORD def) const
{
    std::vector<BYTE> bytes;
    if (!ReadRaw(root_, subkey_, name, &bytes))
        return def;
    DWORD value = 0;
    memcpy(&value, bytes.data(), bytes.size() < 4 ? bytes.size() : 4);
    return value;
}

int RegSettings::SetDword(const char* name, DWORD value) const
{
    HKEY key;
    if (RegCreateKeyExA(root_, subkey_, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return 0;
    LONG rc = RegSetValueExA(key, name, 0, REG_DWORD, (const BYTE*)&value, sizeof(value));
    RegCloseKey(key);
    return rc == ERROR_SUCCESS ? 1 : 0;
}

int RegSettings::GetString(const char* name, char* buffer, DWORD size) const
{
    if (!buffer || size == 0)
        return 0;
    std::vector<BYTE> bytes;
    if (!ReadRaw(root_, subkey_, name, &bytes) || bytes.size() > size)
        return 0;
    // A stored text without its terminating zero, or one that fills the buffer exactly, still ends inside it.
    size_t n = bytes.size();
    if (n == size)
        n = size - 1;
    memcpy(buffer, bytes.data(), n);
    buffer[n] = 0;
    return 1;
}

int RegSettings::SetString(const char* name, const char* text) const
{
    if (!text)
        return 0;
    HKEY key;
    if (RegCreateKeyExA(root_, subkey_, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return 0;
    LONG rc = RegSetValueExA(key, name, 0, REG_SZ, (const BYTE*)text, (DWORD)strlen(text) + 1);
    RegCloseKey(key);
    return rc == ERROR_SUCCESS ? 1 : 0;
}
