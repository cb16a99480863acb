#include "encreg.h"

#include "encparam/encsettings.h"

#include <string.h>

static LONG OpenOrCreate(HKEY root, const char* subkey, HKEY* key)
{
    DWORD disposition = 0;
    return RegCreateKeyExA(root, subkey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, key,
                           &disposition);
}

LONG EncRegWriteString(HKEY root, const char* subkey, const char* name, const char* text)
{
    HKEY key;
    LONG rc = OpenOrCreate(root, subkey, &key);
    if (rc != ERROR_SUCCESS)
        return rc;
    if (!text)
        text = "";
    rc = RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), (DWORD)strlen(text) + 1);
    RegCloseKey(key);
    return rc;
}

LONG EncRegWriteDword(HKEY root, const char* subkey, const char* name, DWORD value)
{
    HKEY key;
    LONG rc = OpenOrCreate(root, subkey, &key);
    if (rc != ERROR_SUCCESS)
        return rc;
    rc = RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
    RegCloseKey(key);
    return rc;
}

void EncRegWriteStringAll(const char* name, const char* text)
{
    static const char* const kKeys[] = {ENC_KEY_KESTRAL, ENC_KEY_QUARLON, ENC_KEY_QUAR_LON};
    for (const char* key : kKeys)
        EncRegWriteString(HKEY_LOCAL_MACHINE, key, name, text);
}
