// Test stand-in for the outside programs that the suite closes, starts or notifies: it creates the window
// (class, title, child buttons) of the program it plays, publishes it in the window directory when that
// program does, and logs every message its windows receive, each line appended at once to a log file that
// several stand-ins may share, so the order of events across processes is the order of the lines.
//
//   standin_logwin <log file> <role> [stay] [hang] [hidden]
//   standin_logwin <log file> shmread <mapping name>
//   <copied as NAME.EXE> [arguments...]     role by the file name when it names one, else "args";
//                                           the log is standin.log beside the program file
//
// Lines:  start <role> pid=<n> cmdline=<text>  |  arg <i>=<text>  |  cwd=<text>
//         ready <role> pid=<n> hwnd=<decimal>
//         msg <role> <window> <message> <wParam> <lParam> <sent|posted|direct> t=<tick>
//         shm <name> open=<0|1> command=.. reserved=.. status=.. bpp=.. width=.. height=.. size=..
//         exit <role> t=<tick>
// "stay" ignores every closing request (the program does not close); "hang" stops answering messages once
// the window exists; "hidden" keeps the window hidden (a hung shown window would hold every other program
// that activates a window of its own). Every stand-in ends by itself after two minutes, so a failed test
// leaves nothing behind.
#include <windows.h>

#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

namespace
{

enum CLOSE_ON {
    CLOSE_NO_WINDOW,      // logs how it was started and ends
    CLOSE_ON_CLOSE,       // WM_CLOSE, sent or posted
    CLOSE_ON_DESTROY,     // WM_DESTROY sent from outside ends the program
    CLOSE_ON_POWER_OFF,   // the TV panel's Power Off command
    CLOSE_ON_STOP_BUTTON, // button down and up on the form's second unnamed button
};

struct ROLE {
    const char* name;
    const char* exeName; // a copy of the stand-in under this file name plays the role
    const char* cls;
    const char* title;
    CLOSE_ON closeOn;
    const char* section; // published in IFOLDER.INI under section, key
    const char* key;
    bool hidden;
};

const ROLE kRoles[] = {
    {"hwsnap", nullptr, "StandinHwsnap", "Hwsnap", CLOSE_ON_CLOSE, nullptr, nullptr, false},
    {"snap", "ShowBmp", "Snap", "Snap", CLOSE_ON_CLOSE, nullptr, nullptr, false},
    {"windvr", nullptr, "StandinWinDVR", "InterVideo WinDVR", CLOSE_ON_CLOSE, nullptr, nullptr, false},
    {"winvcr", nullptr, "ThunderRT6FormDC", "WinVCR", CLOSE_ON_STOP_BUTTON, nullptr, nullptr, false},
    {"powervcr", nullptr, "CyberLink PowerVCR Class", "CyberLink PowerVCR", CLOSE_ON_DESTROY, nullptr,
     nullptr, false},
    {"powervcr2", nullptr, "PowerVCR II", "PowerVCR II", CLOSE_ON_CLOSE, nullptr, nullptr, false},
    {"mpw", nullptr, "MPWClass", "MPW", CLOSE_ON_CLOSE, nullptr, nullptr, false},
    {"vidcapapp", nullptr, "vidcapApp", "Capture App", CLOSE_ON_CLOSE, nullptr, nullptr, false},
    {"vidcap", nullptr, "VidCap", "VidCap", CLOSE_ON_CLOSE, nullptr, nullptr, false},
    // The suite's programs publish their windows under their own classes, which the closing programs check;
    // the outside audio and FM programs are known by their program files (run a copy under that name).
    {"trayagent", "trayagent", "trayagent", "trayagent", CLOSE_ON_DESTROY, "trayagent", "hWnd", true},
    {"audiograb", "audiograb", "StandinAudioGrab", "audiograb", CLOSE_ON_DESTROY, "audiograb", "hWnd", false},
    {"tv", nullptr, "tvmainCLASS", "TV program", CLOSE_ON_POWER_OFF, "VFW", "hWndVFW", false},
    {"fm", "fmmain", "StandinFmProgram", "FM Radio", CLOSE_ON_POWER_OFF, "VFW", "hWndVFW", false},
    {"rmt", nullptr, "tvremoteCLASS", "Remote panel", CLOSE_ON_DESTROY, "VFW", "hWndRMT", false},
    // The TV program running without video registers its panel where the remote panel would.
    {"tvrmt", nullptr, "tvmainCLASS", "TV program", CLOSE_ON_DESTROY, "VFW", "hWndRMT", false},
    // The Nogatech TV program, known by its class in any case of letters.
    {"nogatech", nullptr, "MvnNtTv_Class", "Nogatech TV", CLOSE_ON_DESTROY, "VFW", "hWndNogatech", false},
    // The outside country set-up program, which the card configuration utility puts in front.
    {"tvcfg", nullptr, "TvCfgClass", "TV Country Setup", CLOSE_ON_CLOSE, nullptr, nullptr, false},
    // An unrelated program whose window may have been given a number that a program of the suite left in
    // the window directory; it publishes nothing and would end on any closing request.
    {"foreign", nullptr, "StandinForeign", "Unrelated", CLOSE_ON_DESTROY, nullptr, nullptr, false},
    {"scheduler", "timerrec", "MVN_SCHEDULE", "recplan", CLOSE_ON_CLOSE, nullptr, nullptr, true},
    {"wincinema", nullptr, "StandinWinCinema", "InterVideo WinCinema Manager", CLOSE_ON_CLOSE, nullptr,
     nullptr, false},
    {"args", nullptr, nullptr, nullptr, CLOSE_NO_WINDOW, nullptr, nullptr, false},
};

// The form's children: WinVCR's command buttons are unnamed, one is a named button and one a label.
struct CHILD {
    const char* cls;
    const char* title;
    int id;
};
const CHILD kVcrChildren[] = {
    {"ThunderRT6CommandButton", "", 1}, {"ThunderRT6CommandButton", "Play", 2},
    {"ThunderRT6Label", "", 3},         {"ThunderRT6CommandButton", "", 4}, // the stop button
    {"ThunderRT6CommandButton", "", 5},
};
const int kVcrStopId = 4;
const UINT kPowerOff = 4080;
const UINT kSchedExit = 2002;
const UINT kLifeMs = 120000;

HANDLE logFile = INVALID_HANDLE_VALUE;
HANDLE logLock; // one per log file, held by every stand-in that writes that file
const ROLE* role;
HWND mainWindow;
bool stay;
MSG postedMsg; // the message the loop is dispatching
int depth;
int stopDownId;

void LogLine(const char* format, ...)
{
    char text[2048];
    va_list args;
    va_start(args, format);
    int n = vsnprintf(text, sizeof(text) - 2, format, args);
    va_end(args);
    if (n < 0)
        return;
    if (n > (int)sizeof(text) - 3)
        n = (int)sizeof(text) - 3;
    text[n++] = '\r';
    text[n++] = '\n';
    DWORD written = 0;
    // Wine appends by reading the file's size and writing there, so two processes appending at once can
    // write over each other's line: the lock makes each append whole before the next one starts.
    // (An abandoned lock, left by a stand-in killed while it wrote, is ours all the same.)
    const DWORD wait = logLock ? WaitForSingleObject(logLock, 10000) : WAIT_FAILED;
    const bool locked = wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED;
    WriteFile(logFile, text, (DWORD)n, &written, nullptr);
    if (locked)
        ReleaseMutex(logLock);
}

// Every stand-in (and the shared-memory reader) that writes one log file opens the same named lock.
bool OpenLog(const char* path)
{
    logFile = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                          nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (logFile == INVALID_HANDLE_VALUE)
        return false;
    char full[MAX_PATH] = "";
    if (!GetFullPathNameA(path, sizeof(full), full, nullptr))
        lstrcpynA(full, path, sizeof(full));
    unsigned long hash = 2166136261ul; // FNV-1a over the upper-cased path: the name may hold no backslash
    for (const char* c = full; *c; c++)
        hash = (hash ^ (unsigned char)toupper((unsigned char)*c)) * 16777619ul;
    char name[64];
    snprintf(name, sizeof(name), "standin-log-%08lx", hash);
    logLock = CreateMutexA(nullptr, FALSE, name);
    return true;
}

const char* Origin(HWND window, UINT message)
{
    if (InSendMessage())
        return "sent";
    if (depth == 1 && postedMsg.hwnd == window && postedMsg.message == message)
        return "posted";
    return "direct";
}

// The program ends, and its windows go with it. (Destroying a shown window first would add the display
// driver's wait for the window to be withdrawn, which no real program's close takes.)
void CloseSelf()
{
    PostQuitMessage(0);
}

LRESULT CALLBACK StandinProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    depth++;
    const int id = window == mainWindow ? 0 : GetDlgCtrlID(window);
    char tag[16];
    if (id)
        snprintf(tag, sizeof(tag), "child%d", id);
    else
        strcpy(tag, "main");
    LogLine("msg %s %s %u %lu %ld %s t=%lu", role->name, tag, message, (unsigned long)wParam, (long)lParam,
            Origin(window, message), GetTickCount());

    LRESULT result = 0;
    bool handled = true;
    if (id) {
        // A click on the stop button ends the recorder; the other buttons do nothing here.
        if (message == WM_LBUTTONDOWN)
            stopDownId = id;
        else if (message == WM_LBUTTONUP && stopDownId == id && id == kVcrStopId && !stay)
            CloseSelf();
        else
            handled = false;
    } else if (message == WM_CLOSE) {
        if ((role->closeOn == CLOSE_ON_CLOSE || strcmp(role->name, "foreign") == 0) && !stay)
            CloseSelf();
    } else if (message == WM_DESTROY) {
        // A program that asks this one to end by sending WM_DESTROY.
        if (role->closeOn == CLOSE_ON_DESTROY && !stay)
            CloseSelf();
    } else if (message == WM_COMMAND && (LOWORD(wParam) == kPowerOff || LOWORD(wParam) == kSchedExit)) {
        const bool mine = LOWORD(wParam) == kPowerOff ? role->closeOn == CLOSE_ON_POWER_OFF
                                                      : strcmp(role->name, "scheduler") == 0;
        if (mine && !stay)
            CloseSelf();
    } else {
        handled = false;
    }
    if (!handled)
        result = DefWindowProcA(window, message, wParam, lParam);
    depth--;
    return result;
}

void RegisterClassOnce(const char* cls)
{
    WNDCLASSA wc = {};
    if (GetClassInfoA(GetModuleHandleA(nullptr), cls, &wc))
        return;
    wc.lpfnWndProc = StandinProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.hCursor = LoadCursorA(nullptr, (LPCSTR)IDC_ARROW);
    wc.hbrBackground = (HBRUSH)(COLOR_BTNFACE + 1);
    wc.lpszClassName = cls;
    RegisterClassA(&wc);
}

const ROLE* RoleByName(const char* name)
{
    for (const ROLE& r : kRoles) {
        if (_stricmp(r.name, name) == 0)
            return &r;
    }
    return nullptr;
}

const ROLE* RoleByExe()
{
    char path[MAX_PATH] = "";
    GetModuleFileNameA(nullptr, path, sizeof(path));
    const char* base = strrchr(path, '\\');
    base = base ? base + 1 : path;
    char name[MAX_PATH];
    lstrcpynA(name, base, sizeof(name));
    char* dot = strrchr(name, '.');
    if (dot)
        *dot = 0;
    for (const ROLE& r : kRoles) {
        if (r.exeName && _stricmp(r.exeName, name) == 0)
            return &r;
    }
    return RoleByName("args");
}

std::string BesideExe(const char* name)
{
    char path[MAX_PATH] = "";
    GetModuleFileNameA(nullptr, path, sizeof(path));
    char* slash = strrchr(path, '\\');
    if (slash)
        slash[1] = 0;
    return std::string(path) + name;
}

void LogSharedFrame(const char* name)
{
    HANDLE mapping = OpenFileMappingA(FILE_MAP_READ, FALSE, name);
    const unsigned char* view =
        mapping ? static_cast<const unsigned char*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 12))
                : nullptr;
    if (!view) {
        LogLine("shm %s open=0", name);
    } else {
        LogLine("shm %s open=1 command=%u reserved=%u status=%u bpp=%u width=%u height=%u size=%lu", name,
                view[0], view[1], view[2], view[3], view[4] | view[5] << 8, view[6] | view[7] << 8,
                (unsigned long)(view[8] | view[9] << 8 | view[10] << 16 | (unsigned long)view[11] << 24));
        UnmapViewOfFile(view);
    }
    if (mapping)
        CloseHandle(mapping);
}

void CALLBACK LifeEnds(HWND, UINT, UINT_PTR, DWORD)
{
    PostQuitMessage(3);
}

} // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int)
{
    std::string logPath;
    int firstOption = 3;
    if (__argc >= 4 && strcmp(__argv[2], "shmread") == 0) {
        if (!OpenLog(__argv[1]))
            return 2;
        LogSharedFrame(__argv[3]);
        CloseHandle(logFile);
        return 0;
    }
    if (__argc >= 3 && RoleByName(__argv[2])) {
        logPath = __argv[1];
        role = RoleByName(__argv[2]);
    } else {
        logPath = BesideExe("standin.log");
        role = RoleByExe();
        firstOption = __argc;
    }
    if (!OpenLog(logPath.c_str()))
        return 2;
    bool hang = false, hidden = role->hidden;
    for (int i = firstOption; i < __argc; i++) {
        if (strcmp(__argv[i], "stay") == 0)
            stay = true;
        else if (strcmp(__argv[i], "hang") == 0)
            hang = true;
        else if (strcmp(__argv[i], "hidden") == 0)
            hidden = true;
    }

    STARTUPINFOA startup;
    GetStartupInfoA(&startup);
    const int show = (startup.dwFlags & STARTF_USESHOWWINDOW) ? startup.wShowWindow : -1;
    LogLine("start %s pid=%lu show=%d cmdline=%s", role->name, GetCurrentProcessId(), show,
            GetCommandLineA());
    for (int i = 0; i < __argc; i++)
        LogLine("arg %d=%s", i, __argv[i]);
    char cwd[MAX_PATH] = "";
    GetCurrentDirectoryA(sizeof(cwd), cwd);
    LogLine("cwd=%s", cwd);
    if (role->closeOn == CLOSE_NO_WINDOW) {
        LogLine("exit %s t=%lu", role->name, GetTickCount());
        CloseHandle(logFile);
        return 0;
    }

    RegisterClassOnce(role->cls);
    mainWindow = CreateWindowA(role->cls, role->title, WS_OVERLAPPEDWINDOW | (hidden ? 0 : WS_VISIBLE), 10,
                               10, 300, 120, nullptr, nullptr, instance, nullptr);
    if (!mainWindow)
        return 3;
    if (role->closeOn == CLOSE_ON_STOP_BUTTON) {
        int x = 5;
        for (const CHILD& c : kVcrChildren) {
            RegisterClassOnce(c.cls);
            CreateWindowA(c.cls, c.title, WS_CHILD | WS_VISIBLE, x, 5, 50, 30, mainWindow,
                          (HMENU)(INT_PTR)c.id, instance, nullptr);
            x += 55;
        }
    }
    if (role->section) {
        char text[16];
        snprintf(text, sizeof(text), "%d", (int)(INT_PTR)mainWindow);
        WritePrivateProfileStringA(role->section, role->key, text, "IFOLDER.INI");
    }
    SetTimer(nullptr, 0, kLifeMs, LifeEnds);
    LogLine("ready %s pid=%lu hwnd=%d", role->name, GetCurrentProcessId(), (int)(INT_PTR)mainWindow);

    if (hang) {
        // A program that no longer takes its messages: the window stays, nothing answers.
        Sleep(kLifeMs);
    } else {
        MSG msg;
        while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
            postedMsg = msg;
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
            postedMsg = MSG();
        }
    }
    LogLine("exit %s t=%lu", role->name, GetTickCount());
    CloseHandle(logFile);
    return 0;
}
