/*
 * Keeps integers in INI files through the Windows profile functions and supplies the text helpers
 * around them: number parsing, searching and file name repair. Reading fetches the entry as text
 * and parses it with StrToIntLead, so its clamping applies to stored settings too. Letter case is
 * folded for ASCII only in the substring search.
 */
#include "suite/ini.h"

#include <limits.h>
#include <stdio.h>
#include <string.h>

void IniWriteInt(const char* section, const char* key, int value, const char* file)
{
    char text[16];
    wsprintfA(text, "%d", value);
    WritePrivateProfileStringA(section, key, text, file);
}

int IniReadInt(const char* section, const char* key, int def, const char* file)
{
    char text[32] = "";
    // The default covers a missing or empty entry. Text without leading digits, such as "abc", is
    // parsed and yields 0 instead.
    if (GetPrivateProfileStringA(section, key, "", text, sizeof(text), file) == 0 || text[0] == 0)
        return def;
    return StrToIntLead(text);
}

int StrToIntLead(const char* text)
{
    if (!text)
        return 0;
    while (*text == ' ' || (*text >= '\t' && *text <= '\r'))
        text++;
    bool negative = false;
    if (*text == '+' || *text == '-')
        negative = *text++ == '-';
    long long value = 0;
    for (; *text >= '0' && *text <= '9'; text++) {
        value = value * 10 + (*text - '0');
        // Held at one above INT_MAX, so long digit strings cannot overflow and "-2147483648" still
        // comes out exactly; "99999999999" becomes INT_MAX.
        if (value > (long long)INT_MAX + 1)
            value = (long long)INT_MAX + 1;
    }
    if (negative)
        return (int)-value;
    return value > INT_MAX ? INT_MAX : (int)value;
}

int StrCharPos(char c, const char* text)
{
    if (!text)
        return 0;
    for (int i = 0; text[i]; i++) {
        // Positions count from 1, leaving 0 for "not found": 'b' in "abc" gives 2.
        if (text[i] == c)
            return i + 1;
    }
    return 0;
}

static char UpperAscii(char c)
{
    return (c >= 'a' && c <= 'z') ? (char)(c - 'a' + 'A') : c;
}

const char* StrFindNoCase(const char* text, const char* pattern)
{
    if (!text || !pattern)
        return nullptr;
    // An empty pattern matches at the end of the text, not at its start as with strstr.
    if (!*pattern)
        return text + strlen(text);
    const char first = UpperAscii(pattern[0]);
    for (const char* p = text; *p; p++) {
        if (UpperAscii(*p) != first)
            continue;
        size_t i = 1;
        while (pattern[i] && p[i] && UpperAscii(p[i]) == UpperAscii(pattern[i]))
            i++;
        if (!pattern[i])
            return p;
    }
    return nullptr;
}

// Returns 1 when the name was changed and 0 when it already fits. Both buffers are edited in
// place, so name needs room for a dot and the extension.
int CapFileNameFix(char* name, char* extension)
{
    size_t dots = 0;
    while (extension[dots] == '.')
        dots++;
    if (dots)
        memmove(extension, extension + dots, strlen(extension + dots) + 1);

    if (name[0] == 0 || name[0] == '.') {
        if (strcmp(extension, "AVI") == 0)
            sprintf(name, "C:\\CAPTURE.%s", extension);
        else
            sprintf(name, "KS001.%s", extension);
        return 1;
    }

    size_t len = strlen(name);
    const char* tail = len > 3 ? name + len - 3 : name;
    if (_stricmp(tail, extension) == 0 && (len <= 4 || name[len - 4] == '.'))
        return 0;

    // Replace an extension of one to four characters: a dot among the last five, never the first character.
    size_t stop = len > 5 ? len - 5 : 1;
    // "movie.mpeg" is searched from index 9 down to 5, cut at the dot and, with "AVI", becomes
    // "movie.AVI".
    for (size_t i = len - 1; i >= stop && i > 0; i--) {
        if (name[i] == '.') {
            name[i] = 0;
            break;
        }
    }
    strcat(name, ".");
    strcat(name, extension);
    return 1;
}
