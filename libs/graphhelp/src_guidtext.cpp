#include "graphhelp/graphhelp.h"

#include <string.h>

namespace
{

// The value of an upper-case hexadecimal digit, or -1.
int HexValue(char c)
{
    static const char kDigits[] = "0123456789ABCDEF";
    for (int i = 0; i < 16; ++i)
        if (kDigits[i] == c)
            return i;
    return -1;
}

// Reads count digits at text into value; false at the first other character.
bool ReadHex(const char* text, int count, unsigned long* value)
{
    unsigned long v = 0;
    for (int i = 0; i < count; ++i) {
        int d = HexValue(text[i]);
        if (d < 0)
            return false;
        v = (v << 4) | (unsigned long)d;
    }
    *value = v;
    return true;
}

} // namespace

int GuidFromText(GUID* guid, char* text)
{
    if (!guid || !text)
        return 0;
    char* p = text;
    while (*p == ' ' || *p == '\t' || *p == '{')
        ++p;
    if (!*p)
        return 0;
    for (char* c = p; *c; ++c)
        if (*c >= 'a' && *c <= 'z')
            *c = (char)(*c - 'a' + 'A');
    if (strlen(p) < 36 || p[8] != '-' || p[13] != '-' || p[18] != '-' || p[23] != '-')
        return 0;

    GUID g;
    unsigned long v = 0;
    if (!ReadHex(p, 8, &v))
        return 0;
    g.Data1 = v;
    if (!ReadHex(p + 9, 4, &v))
        return 0;
    g.Data2 = (unsigned short)v;
    if (!ReadHex(p + 14, 4, &v))
        return 0;
    g.Data3 = (unsigned short)v;
    // Eight bytes: two, the dash at offset 23, then six.
    static const int kByteOffsets[8] = {19, 21, 24, 26, 28, 30, 32, 34};
    for (int i = 0; i < 8; ++i) {
        if (!ReadHex(p + kByteOffsets[i], 2, &v))
            return 0;
        g.Data4[i] = (unsigned char)v;
    }
    *guid = g;
    return 1;
}
