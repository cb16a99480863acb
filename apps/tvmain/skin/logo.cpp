/*
 * Shows a picture in a topmost pop-up and holds the caller in a message loop of its own until the
 * time is up or a press ends it. The window procedure paints whichever bitmap was set last, so the
 * picture has to be set before the logo is shown. The window class exists only for the length of
 * one showing.
 */
#include "skin/logo.h"

static const char kClass[] = "MVN_Logo";
static HBITMAP g_picture;

void LogoSetPicture(HBITMAP picture)
{
    g_picture = picture;
}

HBITMAP LogoPicture()
{
    return g_picture;
}

LRESULT CALLBACK LogoWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message != WM_PAINT)
        return DefWindowProcA(window, message, wParam, lParam);
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(window, &ps);
    RECT r;
    GetClientRect(window, &r);
    // Without a picture or a memory context only the black class brush shows. BeginPaint and
    // EndPaint still run, because they validate the window; otherwise WM_PAINT would keep coming.
    HDC mem = dc && g_picture ? CreateCompatibleDC(dc) : nullptr;
    if (mem) {
        HGDIOBJ old = SelectObject(mem, g_picture);
        BitBlt(dc, 0, 0, r.right, r.bottom, mem, 0, 0, SRCCOPY);
        SelectObject(mem, old);
        DeleteDC(mem);
    }
    EndPaint(window, &ps);
    return 0;
}

void LogoShow(int width, int height, const char* name, DWORD time)
{
    HINSTANCE instance = GetModuleHandleA(nullptr);
    WNDCLASSA wc = {};
    wc.style = CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS;
    wc.lpfnWndProc = LogoWndProc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorA(nullptr, (LPCSTR)IDC_ARROW);
    wc.hbrBackground = (HBRUSH)GetStockObject(BLACK_BRUSH);
    wc.lpszClassName = kClass;
    if (RegisterClassA(&wc)) {
        const int x = (GetSystemMetrics(SM_CXSCREEN) - width) / 2 - GetSystemMetrics(SM_CXDLGFRAME);
        const int y = (GetSystemMetrics(SM_CYSCREEN) - height) / 2 - GetSystemMetrics(SM_CYDLGFRAME);
        HWND window = CreateWindowExA(0, kClass, "", WS_POPUP | WS_VISIBLE, x, y, width, height, nullptr,
                                      nullptr, instance, nullptr);
        if (window) {
            SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
            const DWORD start = GetTickCount();
            bool done = false;
            // The loop polls, since a blocking GetMessage would not notice the time running out.
            // The unsigned difference stays right when the tick count wraps past zero.
            while (!done && GetTickCount() - start <= time) {
                MSG msg;
                if (!PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
                    continue;
                switch (msg.message) {
                case WM_LBUTTONDOWN:
                case WM_RBUTTONDOWN:
                case WM_KEYDOWN:
                    done = true; // the press ends the logo and goes no further
                    break;
                case WM_QUIT:
                    // The program's own loop ends the program; the logo only steps aside.
                    PostQuitMessage((int)msg.wParam);
                    done = true;
                    break;
                default:
                    TranslateMessage(&msg);
                    DispatchMessageA(&msg);
                    break;
                }
            }
            DestroyWindow(window);
        }
    }
    // Registering a name twice fails, so the class is removed to let a later call show a logo
    // again.
    UnregisterClassA(kClass, instance);
}
