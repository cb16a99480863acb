// Test helper: a second process that owns windows for the window-search tests.
//   suite_wndhelper [top <class> <title>] [child <class> <title>] ... [hang <ms>]
// "top" creates a top-level window, "child" a child of the last top-level window, in the order given. "hang"
// stops answering messages for the given time once the windows exist. The program ends when its first window
// is closed, or after two minutes so a failed test leaves nothing behind. Its resources hold the dialog
// templates of the dialog tests without the program cursor, for the test of a program that has none.
#include <windows.h>

#include <stdlib.h>
#include <string.h>

static HWND g_first;

static LRESULT CALLBACK HelperProc(HWND h, UINT m, WPARAM w, LPARAM l)
{
    if (m == WM_DESTROY && h == g_first)
        PostQuitMessage(0);
    return DefWindowProcA(h, m, w, l);
}

static void RegisterOnce(const char* cls)
{
    WNDCLASSA wc = {};
    if (GetClassInfoA(GetModuleHandleA(nullptr), cls, &wc))
        return;
    wc.lpfnWndProc = HelperProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = cls;
    RegisterClassA(&wc);
}

int main(int argc, char** argv)
{
    HWND top = nullptr;
    DWORD hangMs = 0;
    for (int i = 1; i + 1 < argc; i += 3) {
        if (strcmp(argv[i], "hang") == 0) {
            hangMs = (DWORD)strtoul(argv[i + 1], nullptr, 10);
            i -= 1;
            continue;
        }
        if (i + 2 >= argc)
            return 2;
        const char* cls = argv[i + 1];
        const char* title = argv[i + 2];
        RegisterOnce(cls);
        bool child = strcmp(argv[i], "child") == 0;
        if (child && !top)
            return 2;
        HWND h = child ? CreateWindowA(cls, title, WS_CHILD | WS_VISIBLE, 0, 0, 20, 20, top, nullptr,
                                       GetModuleHandleA(nullptr), nullptr)
                       : CreateWindowA(cls, title, WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr,
                                       GetModuleHandleA(nullptr), nullptr);
        if (!h)
            return 3;
        if (!child)
            top = h;
        if (!g_first)
            g_first = h;
    }
    if (!g_first)
        return 2;
    if (hangMs)
        Sleep(hangMs);
    SetTimer(nullptr, 0, 120000, nullptr);
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
        if (msg.message == WM_TIMER && !msg.hwnd)
            break;
        DispatchMessageA(&msg);
    }
    return 0;
}
