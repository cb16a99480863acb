/*
 * Prepares and inspects card keys for the tests. One function turns a set of values into a card
 * description file, has the key written from it and adds a value directly; the other reads the key
 * back as text. The dump follows the library's own field table, so its order is fixed and two
 * dumps can be compared as strings.
 */
#include "cardkey_writer.h"

#include "tunerhw/tvcard.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace tunerhw_test
{

// Values outside the field table do not appear. A missing value and one of an unexpected type each
// get a line of their own, so a difference in type shows up too.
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
        // The last byte of the zeroed buffer is kept back, so text is terminated when it is
        // printed with %s.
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

namespace tunerhw_test
{

// Overwrites cardFile with a single model section. False can also come after the file or part of
// the key has been written; nothing is rolled back.
bool WriteCardKey(const std::string& cardFile, const char* model, const char* key, const Card& values)
{
    static const char* const kNotWritten[] = {"AudioMTS"};
    std::string text = std::string("[") + model + "]\r\nHKey=" + key + "\r\n";
    for (const auto& kv : values) {
        const std::string& v = kv.second;
        // Plain decimal text goes into the file as hexadecimal: "26" becomes "0x1A". Text with any
        // other character, such as "0x1A" itself, and empty text pass unchanged.
        const bool decimal = !v.empty() && strspn(v.c_str(), "0123456789") == v.size();
        char hex[16];
        snprintf(hex, sizeof(hex), "0x%lX", strtoul(v.c_str(), nullptr, 10));
        text += kv.first + "=" + (decimal ? std::string(hex) : v) + "\r\n";
    }
    // Binary mode keeps the explicit line ends from being turned into "\r\r\n".
    FILE* f = fopen(cardFile.c_str(), "wb");
    if (!f)
        return false;
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
    if (!CardKeyWrite(cardFile, model))
        return false;
    for (const char* name : kNotWritten) {
        auto it = values.find(name);
        if (it == values.end())
            continue;
        const DWORD value = strtoul(it->second.c_str(), nullptr, 0);
        HKEY k;
        if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, key, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &k, nullptr) !=
            ERROR_SUCCESS)
            return false;
        RegSetValueExA(k, name, 0, REG_DWORD, (const BYTE*)&value, sizeof(value));
        RegCloseKey(k);
    }
    return true;
}

} // namespace tunerhw_test
