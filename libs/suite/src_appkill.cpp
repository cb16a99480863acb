#include "suite/appkill.h"

#include "suite/delay.h"
#include "suite/wnddir.h"
#include "suite/wndfind.h"

#include <string.h>

#include <vector>

namespace
{

// A program's handlers for these requests run whole inside the send (a TV program's Power Off saves its
// settings and lets go of the card); a program hung for this long is given up on.
const UINT APPKILL_SEND_TIMEOUT_MS = 15000;
const int WND_TITLE_SIZE = 256;

enum KILL_FIND {
    FIND_TITLE,         // a top-level window with exactly this title, any class
    FIND_CLASS_TITLE,   // a top-level window of this class with exactly this title
    FIND_DESKTOP_CHILD, // the first child of the desktop of this class
    FIND_PUBLISHED,     // the live handle published in the window directory under section, key, when it still
                        // belongs to the program that key names
};

enum KILL_REQUEST {
    REQ_POST_CLOSE,
    REQ_SEND_CLOSE,
    REQ_SEND_DESTROY,
    REQ_SEND_DESTROY_CLOSE, // WM_DESTROY, then WM_CLOSE
    REQ_SEND_POWER_OFF,     // the TV panel's Power Off command
    REQ_CLICK_STOP_BUTTON,  // button down and up posted on the form's stop button
};

// One program to close, as one row of the table below.
struct APPKILL {
    KILL_FIND find;
    const char* cls;   // window class, or the directory section for FIND_PUBLISHED
    const char* title; // window title, or the directory key for FIND_PUBLISHED
    KILL_REQUEST request;
    bool repeatRequest;    // the request is made again before each step of the wait
    int steps;             // the wait: up to this many steps ...
    DWORD stepMs;          // ... of this length, checking after each whether the window is gone
    DWORD afterMs;         // waited in any case once the steps are through
    int resultWhenStays;   // the result when the window is still there after the wait
    const char* companion; // class and title of a window posted WM_CLOSE once the program has closed
};

// The programs in the order the TV program closes them at start; the snapshot viewer is closed at exit.
enum APPKILL_ID {
    KILL_HWSNAP,
    KILL_SHOWBMP,
    KILL_VFW,
    KILL_WINDVR,
    KILL_WINVCR,
    KILL_POWERVCR,
    KILL_MPW,
    KILL_VIDCAPAPP,
    KILL_VIDCAP,
    KILL_TRAYAGENT,
    KILL_AUDIOGRAB,
    KILL_RMT,
    KILL_COUNT,
};

// clang-format off
const APPKILL kAppKill[] = {
    // find, class or section, title or key;
    //   request, repeat, steps, step ms, after ms, result when it stays, companion
    {FIND_TITLE,         nullptr,                    "Hwsnap",
     REQ_POST_CLOSE,         false,   0,   0,   0, 1, nullptr},
    {FIND_TITLE,         nullptr,                    "Snap",
     REQ_SEND_CLOSE,         false,   0,   0,   0, 1, nullptr},
    {FIND_PUBLISHED,     WNDDIR_VFW,                 WNDDIR_HWND_VFW,
     REQ_SEND_POWER_OFF,      true,  10, 100, 100, 1, nullptr},
    {FIND_TITLE,         nullptr,                    "InterVideo WinDVR",
     REQ_POST_CLOSE,         false,   0,   0,   0, 1, nullptr},
    {FIND_CLASS_TITLE,   "ThunderRT6FormDC",         "WinVCR",
     REQ_CLICK_STOP_BUTTON,  false,  20,  50,   0, 0, nullptr},
    {FIND_CLASS_TITLE,   "CyberLink PowerVCR Class", "CyberLink PowerVCR",
     REQ_SEND_DESTROY_CLOSE, false,  20,  50,   0, 0, "PowerVCR II"},
    {FIND_DESKTOP_CHILD, "MPWClass",                 nullptr,
     REQ_SEND_CLOSE,         false, 100,  50,   0, 0, nullptr},
    {FIND_DESKTOP_CHILD, "vidcapApp",                nullptr,
     REQ_SEND_CLOSE,         false, 100,  50,   0, 0, nullptr},
    {FIND_DESKTOP_CHILD, "VidCap",                   nullptr,
     REQ_SEND_CLOSE,         false, 100,  50,   0, 0, nullptr},
    {FIND_PUBLISHED,     WNDDIR_TRAYAGENT,           WNDDIR_HWND,
     REQ_SEND_DESTROY,       false,  10, 100,   0, 1, nullptr},
    {FIND_PUBLISHED,     WNDDIR_AUDIOGRAB,           WNDDIR_HWND,
     REQ_SEND_DESTROY,       false,  10, 100,   0, 1, nullptr},
    {FIND_PUBLISHED,     WNDDIR_VFW,                 WNDDIR_HWND_RMT,
     REQ_SEND_DESTROY,       false,  10, 100, 100, 1, nullptr},
};
// clang-format on
static_assert(sizeof(kAppKill) / sizeof(kAppKill[0]) == KILL_COUNT, "one row per program");

// WinVCR's form carries its buttons as unnamed command buttons; the second of them stops the recorder and
// ends the program.
const char kVcrButtonClass[] = "ThunderRT6CommandButton";
const int kVcrStopButton = 2;

struct ChildList {
    HWND parent;
    std::vector<HWND> children;
};

BOOL CALLBACK CollectDirectChild(HWND window, LPARAM param)
{
    auto* list = reinterpret_cast<ChildList*>(param);
    if (GetAncestor(window, GA_PARENT) == list->parent)
        list->children.push_back(window);
    return TRUE;
}

// The window's text, asked of the window, so that windows of other programs answer too.
void ReadTitle(HWND window, char* text, int size)
{
    text[0] = 0;
    DWORD_PTR got = 0;
    if (!SendMessageTimeoutA(window, WM_GETTEXT, (WPARAM)size, (LPARAM)text, SMTO_ABORTIFHUNG, 5000, &got))
        text[0] = 0;
    text[size - 1] = 0;
}

// The n-th (1-based) direct child of the form of the class with an empty title, in z-order.
HWND FindUnnamedChild(HWND form, const char* cls, int n)
{
    ChildList list = {form, {}};
    EnumChildWindows(form, CollectDirectChild, reinterpret_cast<LPARAM>(&list));
    for (HWND child : list.children) {
        char name[WND_TITLE_SIZE] = "";
        GetClassNameA(child, name, sizeof(name));
        if (strcmp(name, cls) != 0)
            continue;
        char title[WND_TITLE_SIZE];
        ReadTitle(child, title, sizeof(title));
        if (title[0] == 0 && --n == 0)
            return child;
    }
    return nullptr;
}

HWND AppKillFind(const APPKILL& k)
{
    switch (k.find) {
    // The system's own search reads the titles it keeps, so no window on the desktop is asked for its
    // title and one that no longer answers cannot hold the search.
    case FIND_TITLE:
        return FindWindowA(nullptr, k.title);
    case FIND_CLASS_TITLE:
        return FindWindowA(k.cls, k.title);
    case FIND_DESKTOP_CHILD:
        return WndFindChildByClass(GetDesktopWindow(), k.cls);
    case FIND_PUBLISHED:
        return WndDirFindOwner(k.cls, k.title);
    }
    return nullptr;
}

void AppKillRequest(const APPKILL& k, HWND window)
{
    switch (k.request) {
    case REQ_POST_CLOSE:
        PostMessageA(window, WM_CLOSE, 0, 0);
        break;
    case REQ_SEND_CLOSE:
        AppKillSend(window, WM_CLOSE, 0, 0);
        break;
    case REQ_SEND_DESTROY:
        AppKillSend(window, WM_DESTROY, 0, 0);
        break;
    case REQ_SEND_DESTROY_CLOSE:
        AppKillSend(window, WM_DESTROY, 0, 0);
        if (IsWindow(window))
            AppKillSend(window, WM_CLOSE, 0, 0);
        break;
    case REQ_SEND_POWER_OFF:
        AppKillSend(window, WM_COMMAND, APPKILL_POWER_OFF, 0);
        break;
    case REQ_CLICK_STOP_BUTTON: {
        HWND button = FindUnnamedChild(window, kVcrButtonClass, kVcrStopButton);
        if (button) {
            PostMessageA(button, WM_LBUTTONDOWN, MK_LBUTTON, 0);
            PostMessageA(button, WM_LBUTTONUP, 0, 0);
        }
        break;
    }
    }
}

// The one routine that reads a row: find, ask, wait, and judge.
int AppKillRun(APPKILL_ID id)
{
    const APPKILL& k = kAppKill[id];
    HWND window = AppKillFind(k);
    if (!window)
        return 1;
    if (!k.repeatRequest)
        AppKillRequest(k, window);
    for (int step = 0; step < k.steps && IsWindow(window); step++) {
        if (k.repeatRequest)
            AppKillRequest(k, window);
        DelayPump(k.stepMs);
    }
    const bool stays = IsWindow(window) != FALSE;
    if (k.afterMs)
        DelayPump(k.afterMs);
    if (stays)
        return k.resultWhenStays;
    if (k.companion) {
        HWND companion = FindWindowA(k.companion, k.companion);
        if (companion)
            PostMessageA(companion, WM_CLOSE, 0, 0);
    }
    return 1;
}

} // namespace

LRESULT AppKillSend(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    DWORD_PTR result = 0;
    if (!SendMessageTimeoutA(window, message, wParam, lParam, SMTO_NORMAL | SMTO_ABORTIFHUNG,
                             APPKILL_SEND_TIMEOUT_MS, &result))
        return 0;
    return (LRESULT)result;
}

int AppKill_HWSNAP()
{
    return AppKillRun(KILL_HWSNAP);
}

int AppKill_SHOWBMP()
{
    return AppKillRun(KILL_SHOWBMP);
}

int AppKill_VFW()
{
    return AppKillRun(KILL_VFW);
}

int AppKill_WINDVR()
{
    return AppKillRun(KILL_WINDVR);
}

int AppKill_WINVCR()
{
    return AppKillRun(KILL_WINVCR);
}

int AppKill_POWERVCR()
{
    return AppKillRun(KILL_POWERVCR);
}

int AppKill_MPW()
{
    return AppKillRun(KILL_MPW);
}

int AppKill_VIDCAP()
{
    if (!AppKillRun(KILL_VIDCAPAPP))
        return 0;
    return AppKillRun(KILL_VIDCAP);
}

int AppKill_TRAYAGENT()
{
    return AppKillRun(KILL_TRAYAGENT);
}

int AppKill_AUDIOGRAB()
{
    return AppKillRun(KILL_AUDIOGRAB);
}

int AppKill_RMT()
{
    return AppKillRun(KILL_RMT);
}
