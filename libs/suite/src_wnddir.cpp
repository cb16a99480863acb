#include "suite/wnddir.h"

#include <stdint.h>
#include <stdio.h>

// Handles are 32-bit values written with "%d"; a longer text is no handle of ours.
enum { WNDDIR_TEXT_SIZE = 32 };

static bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

HWND WndDirParse(const char* text)
{
    if (!text)
        return nullptr;
    while (IsBlank(*text))
        text++;
    bool negative = false;
    if (*text == '+' || *text == '-')
        negative = *text++ == '-';
    if (*text < '0' || *text > '9')
        return nullptr;
    int64_t value = 0;
    for (; *text >= '0' && *text <= '9'; text++) {
        value = value * 10 + (*text - '0');
        if (value > (int64_t)UINT32_MAX)
            return nullptr;
    }
    while (IsBlank(*text))
        text++;
    if (*text)
        return nullptr;
    if (negative) {
        if (value > (int64_t)INT32_MAX + 1)
            return nullptr;
        value = -value;
    }
    // Written signed or unsigned, a handle is the same 32 bits.
    return (HWND)(UINT_PTR)(uint32_t)value;
}

HWND WndDirRead(const char* section, const char* key)
{
    char text[WNDDIR_TEXT_SIZE] = "";
    GetPrivateProfileStringA(section, key, "", text, sizeof(text), WNDDIR_FILE);
    return WndDirParse(text);
}

HWND WndDirFind(const char* section, const char* key)
{
    HWND window = WndDirRead(section, key);
    return window && IsWindow(window) ? window : nullptr;
}

BOOL WndDirWrite(const char* section, const char* key, HWND window)
{
    char text[WNDDIR_TEXT_SIZE];
    snprintf(text, sizeof(text), "%d", (int)(INT_PTR)window);
    return WritePrivateProfileStringA(section, key, text, WNDDIR_FILE);
}
