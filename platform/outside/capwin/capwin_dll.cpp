// The part of the stand-in that runs inside the TV program: a message hook on its thread that makes the
// capture window when capwin.exe asks for it.
#include "capwin.h"

namespace
{

UINT CreateMessage()
{
    static UINT message = RegisterWindowMessageA(CAPWIN_CREATE_MESSAGE);
    return message;
}

bool IsHost(HWND window)
{
    char cls[32] = "";
    return window && GetClassNameA(window, cls, sizeof(cls)) && lstrcmpA(cls, CAPWIN_HOST_CLASS) == 0;
}

// The capture window's procedure lives in this module: it stays loaded in the TV program for the life of
// that process, whatever happens to the hook.
void PinSelf()
{
    HMODULE self = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                       (LPCSTR)(void*)&PinSelf, &self);
}

} // namespace

extern "C" __declspec(dllexport) LRESULT CALLBACK CapWinHook(int code, WPARAM wParam, LPARAM lParam)
{
    MSG* msg = (MSG*)lParam;
    if (code == HC_ACTION && wParam == PM_REMOVE && msg && msg->message == CreateMessage() && IsHost(msg->hwnd)) {
        PinSelf();
        CapWinCreate(msg->hwnd);
        msg->message = WM_NULL;
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

// For tests that make the window in their own process.
extern "C" __declspec(dllexport) HWND CapWinCreateIn(HWND host)
{
    PinSelf();
    return CapWinCreate(host);
}
