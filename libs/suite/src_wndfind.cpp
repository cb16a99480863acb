#include "suite/wndfind.h"

#include "suite/ini.h"

#include <string.h>

#include <vector>

// Children looked at by WndFindInParent before it gives up.
enum { WND_FIND_MAX_CHILDREN = 1000 };
// A window of another program that does not answer within this time counts as having no title, so one hung
// program cannot hang the one that searches.
enum { WND_TEXT_TIMEOUT_MS = 5000 };

struct ChildList {
    HWND parent;
    std::vector<HWND>* out;
};

static BOOL CALLBACK CollectChild(HWND window, LPARAM param)
{
    auto* list = reinterpret_cast<ChildList*>(param);
    if (!list->parent || GetAncestor(window, GA_PARENT) == list->parent)
        list->out->push_back(window);
    return TRUE;
}

// The parent's children in z-order, taken at once. Walking them one by one with GetWindow would end early
// when the window at hand closes meanwhile, which windows of other programs do while a search waits on
// them.
static std::vector<HWND> WndChildren(HWND parent)
{
    std::vector<HWND> children;
    if (parent == GetDesktopWindow()) {
        ChildList list = {nullptr, &children};
        EnumWindows(CollectChild, reinterpret_cast<LPARAM>(&list));
    } else {
        ChildList list = {parent, &children};
        EnumChildWindows(parent, CollectChild, reinterpret_cast<LPARAM>(&list));
    }
    return children;
}

HWND WndFindChildByClass(HWND parent, const char* cls)
{
    if (!parent || !cls)
        return nullptr;
    bool first = true;
    for (HWND child : WndChildren(parent)) {
        char name[512] = "";
        GetClassNameA(child, name, sizeof(name));
        bool same = first ? strcmp(name, cls) == 0 : lstrcmpiA(name, cls) == 0;
        if (same)
            return child;
        first = false;
    }
    return nullptr;
}

HWND WndFindChildByClassNth(HWND parent, const char* text, int n, int exact)
{
    if (!parent || !text || n < 1)
        return nullptr;
    for (HWND child : WndChildren(parent)) {
        char name[512] = "";
        GetClassNameA(child, name, sizeof(name));
        const bool same = exact ? strcmp(name, text) == 0 : StrFindNoCase(name, text) != nullptr;
        if (same && --n == 0)
            return child;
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

    const std::vector<HWND> children = WndChildren(parent);
    for (size_t n = 0; n < children.size() && n < WND_FIND_MAX_CHILDREN; n++) {
        HWND child = children[n];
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
