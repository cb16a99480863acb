// capwin.exe [wait-ms]: waits (default 120 s) for the TV program's capture host child, published as MVNTV.INI
// [VFW] hWndTest, has capwin.dll make the capture window in it, and ends once the window exists.
// Exit codes: 0 the capture window was made, 1 no capture host appeared, 2 the hook could not be set, 3 the
// window did not appear in time.
#include "capwin.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

namespace
{

// MVNTV.INI as the file holds it now: the TV program writes it from its own process, so this process's
// profile cache may not have seen the write yet.
std::string IniFileText(const char* path)
{
    std::string text;
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return text;
    char buffer[4096];
    DWORD n = 0;
    while (ReadFile(file, buffer, sizeof(buffer), &n, nullptr) && n)
        text.append(buffer, n);
    CloseHandle(file);
    return text;
}

// The leading decimal number of [VFW] hWndTest ("%d, (%X)").
HWND PublishedHost()
{
    char dir[MAX_PATH] = "";
    GetWindowsDirectoryA(dir, sizeof(dir));
    const std::string text = IniFileText((std::string(dir) + "\\MVNTV.INI").c_str());
    bool inVfw = false;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
            line.pop_back();
        if (!line.empty() && line[0] == '[') {
            inVfw = _stricmp(line.c_str(), "[VFW]") == 0;
            continue;
        }
        if (inVfw && _strnicmp(line.c_str(), "hWndTest=", 9) == 0)
            return (HWND)(UINT_PTR)strtoul(line.c_str() + 9, nullptr, 10);
    }
    return nullptr;
}

bool IsHost(HWND window)
{
    char cls[32] = "";
    return window && IsWindow(window) && GetClassNameA(window, cls, sizeof(cls)) &&
           lstrcmpA(cls, CAPWIN_HOST_CLASS) == 0;
}

std::string BesideSelf(const char* name)
{
    char path[MAX_PATH] = "";
    GetModuleFileNameA(nullptr, path, sizeof(path));
    char* slash = strrchr(path, '\\');
    if (slash)
        slash[1] = 0;
    return std::string(path) + name;
}

} // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR cmdLine, int)
{
    const DWORD waitMs = cmdLine && cmdLine[0] ? strtoul(cmdLine, nullptr, 10) : 120000;
    HWND host = nullptr;
    const DWORD start = GetTickCount();
    while (!IsHost(host = PublishedHost())) {
        if (GetTickCount() - start >= waitMs)
            return 1;
        Sleep(50);
    }
    HMODULE dll = LoadLibraryA(BesideSelf("capwin.dll").c_str());
    HOOKPROC proc = dll ? (HOOKPROC)(void*)GetProcAddress(dll, "CapWinHook@12") : nullptr;
    if (dll && !proc)
        proc = (HOOKPROC)(void*)GetProcAddress(dll, "CapWinHook");
    const DWORD thread = GetWindowThreadProcessId(host, nullptr);
    HHOOK hook = proc ? SetWindowsHookExA(WH_GETMESSAGE, proc, dll, thread) : nullptr;
    if (!hook)
        return 2;
    const UINT create = RegisterWindowMessageA(CAPWIN_CREATE_MESSAGE);
    int result = 3;
    // The TV program may be in a long step of its start-up: the request is repeated until it is taken.
    for (int i = 0; i < 60 && IsWindow(host); i++) {
        PostMessageA(host, create, 0, 0);
        const DWORD asked = GetTickCount();
        while (GetTickCount() - asked < 500) {
            if (FindWindowExA(host, nullptr, CAPWIN_CLASS, nullptr)) {
                result = 0;
                break;
            }
            Sleep(20);
        }
        if (result == 0)
            break;
    }
    UnhookWindowsHookEx(hook);
    return result;
}
