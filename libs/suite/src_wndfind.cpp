#include "suite/wndfind.h"

#include <string.h>

// Children looked at by WndFindInParent before it gives up.
enum { WND_FIND_MAX_CHILDREN = 1000 };
// A window of another program that does not answer within this time counts as having no title, so one hung
// program cannot hang the one that searches.
enum { WND_TEXT_TIMEOUT_MS = 5000 };

HWND WndFindChildByClass(HWND parent, const char* cls)
{
    if (!parent || !cls)
        return nullptr;
    bool first = true;
    for (HWND child = GetWindow(parent, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        char name[512] = "";
        GetClassNameA(child, name, sizeof(name));
        bool same = first ? strcmp(name, cls) == 0 : lstrcmpiA(name, cls) == 0;
        if (same)
            return child;
        first = false;
    }
    return nullptr;
}

// The window's text, asked of the window (WM_GETTEXT), at most 255 characters.
static void WndReadTitle(HWND window, char* text, int size)
{
    text[0] = 0;
    DWORD_PTR got = 0;
    if (!SendMessageTimeoutA(window, WM_GETTEXT, (WPARAM)size, (LPARAM)text, SMTO_ABORTIFHUNG,
                             WND_TEXT_TIMEOUT_MS, &got))
        text[0] = 0;
    text[size - 1] = 0;
}

static bool WndTitleMatches(const char* text, const char* title, int exact)
{
    return exact ? strcmp(text, title) == 0 : strstr(text, title) != nullptr;
}

HWND WndFindInParent(HWND parent, const char* cls, const char* title, int exact)
{
    const bool byClass = cls && cls[0];
    if (!title)
        title = "";
    if (!byClass && !title[0])
        return nullptr;
    if (!parent)
        return nullptr;

    HWND child = GetWindow(parent, GW_CHILD);
    for (int n = 0; child && n < WND_FIND_MAX_CHILDREN; n++, child = GetWindow(child, GW_HWNDNEXT)) {
        if (byClass) {
            char name[256] = "";
            GetClassNameA(child, name, sizeof(name));
            if (strcmp(name, cls) != 0)
                continue;
        }
        char text[256];
        WndReadTitle(child, text, sizeof(text));
        if (WndTitleMatches(text, title, exact))
            return child;
    }
    return nullptr;
}

HWND WndFindTopLevel(const char* cls, const char* title, int exact)
{
    return WndFindInParent(GetDesktopWindow(), cls, title, exact);
}
