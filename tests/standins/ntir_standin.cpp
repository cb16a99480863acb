// Test stand-in for NTIR.EXE, the remote-control receiver program of Nogatech USB boxes: a hidden window that
// publishes its handle as IFOLDER.INI [VFW] NT1005IR and answers WM_COMMAND 1005 with the next code byte of
// ntir.ini beside it ([Codes] Codes=0x05,0x1E,...; 0xFF when none is left). Every request is appended to
// ntir.log beside it ("1005 = 05"). It closes on WM_CLOSE and then takes its handle back out. With [Codes]
// Publish=0 it leaves IFOLDER.INI alone (a receiver whose window the library cannot find).
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

namespace
{

const char kClass[] = "NTIR";
const char kFolderIni[] = "IFOLDER.INI";
enum { IR_COMMAND = 1005, IR_NONE = 0xFF };

std::string besideExe;
std::vector<BYTE> codes;
size_t nextCode = 0;
bool publish = true;

std::string Beside(const char* name)
{
    return besideExe + name;
}

void LoadCodes()
{
    char text[1024] = "";
    GetPrivateProfileStringA("Codes", "Codes", "", text, sizeof(text), Beside("ntir.ini").c_str());
    for (char* p = text; *p;) {
        char* end = p;
        const unsigned long v = strtoul(p, &end, 0);
        if (end == p)
            break;
        codes.push_back((BYTE)v);
        p = end;
        while (*p == ',' || *p == ' ')
            p++;
    }
}

void Log(const char* line)
{
    FILE* f = fopen(Beside("ntir.log").c_str(), "a");
    if (f) {
        fprintf(f, "%s\n", line);
        fclose(f);
    }
}

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_COMMAND:
        if (LOWORD(wParam) == IR_COMMAND) {
            const BYTE code = nextCode < codes.size() ? codes[nextCode++] : (BYTE)IR_NONE;
            char line[32];
            snprintf(line, sizeof(line), "%d = %02X", IR_COMMAND, code);
            Log(line);
            return code;
        }
        break;
    case WM_DESTROY:
        if (publish)
            WritePrivateProfileStringA("VFW", "NT1005IR", nullptr, kFolderIni);
        PostQuitMessage(0);
        return 0;
    default:
        break;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

} // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int)
{
    char path[MAX_PATH] = "";
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    besideExe = path;
    besideExe.erase(besideExe.find_last_of('\\') + 1);
    LoadCodes();

    WNDCLASSA wc = {};
    wc.lpfnWndProc = WindowProc;
    wc.hInstance = instance;
    wc.lpszClassName = kClass;
    if (!RegisterClassA(&wc))
        return 1;
    HWND window = CreateWindowA(kClass, kClass, WS_OVERLAPPEDWINDOW, 0, 0, 100, 50, nullptr, nullptr, instance,
                                nullptr);
    if (!window)
        return 1;
    publish = GetPrivateProfileIntA("Codes", "Publish", 1, Beside("ntir.ini").c_str()) != 0;
    if (publish) {
        char text[32];
        snprintf(text, sizeof(text), "%lu", (unsigned long)(ULONG_PTR)window);
        WritePrivateProfileStringA("VFW", "NT1005IR", text, kFolderIni);
    }
    Log("started");
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    return 0;
}
