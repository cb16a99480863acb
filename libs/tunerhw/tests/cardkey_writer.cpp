#include "cardkey_writer.h"

#include "tunerhw/tvcard.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace tunerhw_test
{

std::string CardKeyDump(const char* subkey)
{
    std::string out;
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, subkey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return "<no key>";
    int count = 0;
    const TVWDM_EXT_FIELD* fields = TVwdmExtFields(&count);
    for (int i = 0; i < count; i++) {
        BYTE data[512] = {};
        DWORD size = sizeof(data) - 1;
        DWORD type = REG_NONE;
        char line[600];
        if (RegQueryValueExA(key, fields[i].name, nullptr, &type, data, &size) != ERROR_SUCCESS)
            snprintf(line, sizeof(line), "%s=<missing>\n", fields[i].name);
        else if (type == REG_SZ)
            snprintf(line, sizeof(line), "%s=%s\n", fields[i].name, (const char*)data);
        else if (type == REG_DWORD)
            snprintf(line, sizeof(line), "%s=%lu\n", fields[i].name, *(const DWORD*)data);
        else
            snprintf(line, sizeof(line), "%s=<type %lu>\n", fields[i].name, type);
        out += line;
    }
    RegCloseKey(key);
    return out;
}

} // namespace tunerhw_test
