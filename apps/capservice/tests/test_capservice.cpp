// capservice.exe itself: against a stand-in capture service registered with Wine's service control manager
// as K7CAP46 (its time to reach running chosen by each test), with its command line and without a window;
// its dialog under Xvfb driven by messages from this process (a picture is saved beside the test to look
// at); and its 9x mode, where Wine reports Windows 98 to the program and a stand-in server program logs
// the word it was started with and its show state.
#include "standinkit.h"
#include "svrwords.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

using namespace testsupport;
using namespace standin;

namespace
{

const char kService[] = "K7CAP46";
const char kRunKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
const char kRunValue[] = "Pentrix K7 Service";
const char kAppDefaults[] = "Software\\Wine\\AppDefaults\\capservice.exe";
const char kDialogTitle[] = "Pentrix K7 Service";
const char kStartWord[] = K7SVR98_START_WORD;
const char kStopWord[] = K7SVR98_STOP_WORD;

// A shown window of the process: the first dialog-class window other than the one given, or, with a title,
// the dialog of that title.
struct WindowSearch {
    DWORD pid;
    HWND except;
    const char* title;
    HWND found;
    bool anyVisible; // any shown top-level window of the process
};
BOOL CALLBACK FindWindowProc(HWND window, LPARAM param)
{
    auto* s = reinterpret_cast<WindowSearch*>(param);
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    if (pid != s->pid || !IsWindowVisible(window))
        return TRUE;
    s->anyVisible = true;
    char cls[32] = "", title[128] = "";
    GetClassNameA(window, cls, sizeof(cls));
    GetWindowTextA(window, title, sizeof(title));
    if (strcmp(cls, "#32770") != 0 || window == s->except)
        return TRUE;
    if (s->title && strcmp(title, s->title) != 0)
        return TRUE;
    s->found = window;
    return FALSE;
}

BOOL CALLBACK CollectStatic(HWND window, LPARAM param)
{
    char cls[32] = "", text[512] = "";
    GetClassNameA(window, cls, sizeof(cls));
    if (_stricmp(cls, "Static") != 0)
        return TRUE;
    SendMessageTimeoutA(window, WM_GETTEXT, sizeof(text), (LPARAM)text, SMTO_ABORTIFHUNG, 5000, nullptr);
    auto* out = reinterpret_cast<std::string*>(param);
    if (text[0])
        *out += (out->empty() ? "" : "\n") + std::string(text);
    return TRUE;
}

// A picture of a screen area, saved as a 32-bit BMP beside the test program.
void SaveScreen(const RECT& r, const std::string& name)
{
    const int w = r.right - r.left, h = r.bottom - r.top;
    HDC screen = GetDC(nullptr);
    HDC mem = CreateCompatibleDC(screen);
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = w;
    info.bmiHeader.biHeight = -h;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(mem, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(mem, dib);
    BitBlt(mem, 0, 0, w, h, screen, r.left, r.top, SRCCOPY);
    GdiFlush();
    BITMAPFILEHEADER file = {};
    const DWORD bytes = (DWORD)w * h * 4;
    file.bfType = 0x4D42;
    file.bfOffBits = sizeof(file) + sizeof(info.bmiHeader);
    file.bfSize = file.bfOffBits + bytes;
    std::string data(reinterpret_cast<const char*>(&file), sizeof(file));
    data.append(reinterpret_cast<const char*>(&info.bmiHeader), sizeof(info.bmiHeader));
    data.append(static_cast<const char*>(bits), bytes);
    WriteFileBytes(ExeDir() + "\\" + name, data);
    SelectObject(mem, old);
    DeleteObject(dib);
    DeleteDC(mem);
    ReleaseDC(nullptr, screen);
}

class CapService : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        RemoveService();
        CreateDirectoryA(runFolder_.c_str(), nullptr);
        ASSERT_TRUE(CopyFileA(HostPathToWin(CAPSERVICE_EXE_PATH).c_str(), exe_.c_str(), FALSE));
        DeleteFileA(serverLog_.c_str());
    }
    void TearDown() override
    {
        EndProgram();
        RemoveService();
        RemoveWhenFree(exe_);
        RemoveWhenFree(runFolder_ + "\\" K7SVR98_PROGRAM);
        DeleteFileA(serverLog_.c_str());
        RemoveDirectoryA(runFolder_.c_str());
    }

    // The stand-in service registered as K7CAP46, reaching running after the time ("never" for never).
    void RegisterService(const std::string& runAfter)
    {
        SC_HANDLE scm = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
        ASSERT_NE(nullptr, scm);
        const std::string binary = "\"" + HostPathToWin(K7CAP_STANDIN_PATH) + "\" service " + runAfter;
        SC_HANDLE service =
            CreateServiceA(scm, kService, kService, SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                           SERVICE_DEMAND_START, SERVICE_ERROR_IGNORE, binary.c_str(), nullptr, nullptr,
                           nullptr, nullptr, nullptr);
        ASSERT_NE(nullptr, service) << GetLastError();
        CloseServiceHandle(service);
        CloseServiceHandle(scm);
    }
    // Stops the service (ending its process when it does not stop) and deletes it.
    static void RemoveService()
    {
        SC_HANDLE scm = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
        if (!scm)
            return;
        SC_HANDLE service = OpenServiceA(scm, kService, SERVICE_ALL_ACCESS);
        if (service) {
            SERVICE_STATUS st = {};
            ControlService(service, SERVICE_CONTROL_STOP, &st);
            for (int i = 0; i < 100 && State(service) != SERVICE_STOPPED; i++)
                Sleep(50);
            SERVICE_STATUS_PROCESS sp = {};
            DWORD n = 0;
            if (State(service) != SERVICE_STOPPED &&
                QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, (BYTE*)&sp, sizeof(sp), &n) &&
                sp.dwProcessId) {
                HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, sp.dwProcessId);
                if (process) {
                    TerminateProcess(process, 1);
                    WaitForSingleObject(process, 5000);
                    CloseHandle(process);
                }
            }
            DeleteService(service);
            CloseServiceHandle(service);
            for (int i = 0; i < 200; i++) {
                SC_HANDLE again = OpenServiceA(scm, kService, SERVICE_QUERY_STATUS);
                if (!again)
                    break;
                CloseServiceHandle(again);
                Sleep(50);
            }
        }
        CloseServiceHandle(scm);
    }
    static DWORD State(SC_HANDLE service)
    {
        SERVICE_STATUS st = {};
        return QueryServiceStatus(service, &st) ? st.dwCurrentState : 0;
    }
    static DWORD ServiceState()
    {
        SC_HANDLE scm = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT);
        SC_HANDLE service = scm ? OpenServiceA(scm, kService, SERVICE_QUERY_STATUS) : nullptr;
        const DWORD state = service ? State(service) : 0;
        if (service)
            CloseServiceHandle(service);
        if (scm)
            CloseServiceHandle(scm);
        return state;
    }
    static DWORD ServicePid()
    {
        SC_HANDLE scm = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT);
        SC_HANDLE service = scm ? OpenServiceA(scm, kService, SERVICE_QUERY_STATUS) : nullptr;
        SERVICE_STATUS_PROCESS sp = {};
        DWORD n = 0;
        if (service)
            QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, (BYTE*)&sp, sizeof(sp), &n);
        if (service)
            CloseServiceHandle(service);
        if (scm)
            CloseServiceHandle(scm);
        return sp.dwProcessId;
    }

    bool Start(const std::string& args)
    {
        EndProgram();
        return StartProgram(exe_, args, &pi_);
    }
    void EndProgram()
    {
        if (!pi_.hProcess)
            return;
        if (WaitForSingleObject(pi_.hProcess, 0) == WAIT_TIMEOUT)
            TerminateProcess(pi_.hProcess, 99);
        WaitForSingleObject(pi_.hProcess, 5000);
        CloseHandle(pi_.hThread);
        CloseHandle(pi_.hProcess);
        pi_ = {};
    }

    // The program run with a command line to its end: the message boxes it showed (each dismissed), and
    // whether any other window of it showed up.
    struct Outcome {
        bool ended = false;
        DWORD exitCode = 0;
        std::vector<std::string> boxes;
        bool otherWindow = false;
        DWORD ms = 0;
    };
    Outcome RunCommand(const std::string& args, DWORD timeoutMs = 40000)
    {
        Outcome out;
        if (!Start(args))
            return out;
        const DWORD start = GetTickCount();
        while (GetTickCount() - start < timeoutMs) {
            if (WaitForSingleObject(pi_.hProcess, 20) == WAIT_OBJECT_0) {
                out.ended = true;
                break;
            }
            WindowSearch s = {pi_.dwProcessId, nullptr, nullptr, nullptr, false};
            EnumWindows(FindWindowProc, reinterpret_cast<LPARAM>(&s));
            if (s.found) {
                // A box is looked at once its text is in: on a busy machine it can show before that.
                std::string text;
                const DWORD shown = GetTickCount();
                while ((text = BoxText(s.found)).empty() && GetTickCount() - shown < 5000)
                    Sleep(20);
                out.boxes.push_back(text);
                PostMessageA(s.found, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
                WaitForWindowGone(s.found, 5000);
            } else if (s.anyVisible) {
                out.otherWindow = true;
            }
        }
        out.ms = GetTickCount() - start;
        if (out.ended)
            GetExitCodeProcess(pi_.hProcess, &out.exitCode);
        return out;
    }
    static std::string BoxText(HWND box)
    {
        std::string text;
        EnumChildWindows(box, CollectStatic, reinterpret_cast<LPARAM>(&text));
        return text;
    }

    // The dialog of the running program, or null after the time-out.
    HWND WaitDialog(const char* title = kDialogTitle, HWND except = nullptr, DWORD timeoutMs = 15000)
    {
        const DWORD start = GetTickCount();
        do {
            WindowSearch s = {pi_.dwProcessId, except, title, nullptr, false};
            EnumWindows(FindWindowProc, reinterpret_cast<LPARAM>(&s));
            if (s.found)
                return s.found;
            PumpFor(20);
        } while (GetTickCount() - start < timeoutMs);
        return nullptr;
    }
    // The message box the dialog shows next: its text, after pressing OK ("<none>" after the time-out).
    std::string DismissBox(HWND dialog, DWORD timeoutMs = 40000)
    {
        HWND box = WaitDialog(nullptr, dialog, timeoutMs);
        if (!box)
            return "<none>";
        char caption[64] = "";
        GetWindowTextA(box, caption, sizeof(caption));
        const std::string text = std::string(caption) + ": " + BoxText(box);
        PostMessageA(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        EXPECT_TRUE(WaitForWindowGone(box, 5000));
        return text;
    }
    static bool Enabled(HWND dialog, int id) { return IsWindowEnabled(GetDlgItem(dialog, id)) != FALSE; }
    static void Click(HWND dialog, int id) { PostMessageA(GetDlgItem(dialog, id), BM_CLICK, 0, 0); }
    bool WaitExit(DWORD timeoutMs = 10000)
    {
        const DWORD start = GetTickCount();
        while (WaitForSingleObject(pi_.hProcess, 20) == WAIT_TIMEOUT) {
            if (GetTickCount() - start > timeoutMs)
                return false;
            PumpFor(10);
        }
        return true;
    }
    std::string RunCommandText() const { return "\"" + runFolder_ + "\\capservice.exe\" /start"; }

    static bool ReadRunValue(std::string* text)
    {
        HKEY key;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kRunKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
            return false;
        char data[512] = "";
        DWORD size = sizeof(data) - 1, type = 0;
        const LONG r = RegQueryValueExA(key, kRunValue, nullptr, &type, (BYTE*)data, &size);
        RegCloseKey(key);
        if (r != ERROR_SUCCESS || type != REG_SZ)
            return false;
        *text = data;
        return true;
    }
    static void WriteRunValue(const std::string& text)
    {
        HKEY key;
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_LOCAL_MACHINE, kRunKey, 0, nullptr, 0, KEY_SET_VALUE,
                                                 nullptr, &key, nullptr));
        RegSetValueExA(key, kRunValue, 0, REG_SZ, (const BYTE*)text.c_str(), (DWORD)text.size() + 1);
        RegCloseKey(key);
    }

    // Wine tells capservice.exe (only) that it runs on Windows 98, until the test ends.
    void Windows98()
    {
        HKEY key;
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CURRENT_USER, kAppDefaults, 0, nullptr, 0,
                                                 KEY_SET_VALUE, nullptr, &key, nullptr));
        RegSetValueExA(key, "Version", 0, REG_SZ, (const BYTE*)"win98", 6);
        RegCloseKey(key);
    }
    void InstallServer()
    {
        ASSERT_TRUE(CopyFileA(HostPathToWin(K7CAP_STANDIN_PATH).c_str(),
                              (runFolder_ + "\\" K7SVR98_PROGRAM).c_str(), FALSE));
    }
    std::vector<std::string> ServerLog() const { return ReadLines(serverLog_); }
    // The server's log once it has the number of lines.
    std::vector<std::string> WaitServerLog(size_t lines) const
    {
        for (int i = 0; i < 500 && ReadLines(serverLog_).size() < lines; i++)
            Sleep(20);
        return ReadLines(serverLog_);
    }

    const std::string runFolder_ = ExeDir() + "\\capservice_run";
    const std::string exe_ = runFolder_ + "\\capservice.exe";
    const std::string serverLog_ = runFolder_ + "\\k7svr98.log";
    ScopedRegTree runKey_{HKEY_LOCAL_MACHINE, kRunKey};
    ScopedRegTree appDefaults_{HKEY_CURRENT_USER, kAppDefaults};
    PROCESS_INFORMATION pi_ = {};
};

// "/start" and "/STOP" (and their "-" forms) move the service between stopped and running through the
// service control manager, without a window.
TEST_F(CapService, CommandLineStartsAndStopsTheServiceWithoutAWindow)
{
    RegisterService("0");
    ASSERT_EQ((DWORD)SERVICE_STOPPED, ServiceState());
    struct Step {
        const char* args;
        DWORD state;
    };
    const Step steps[] = {{"/start", SERVICE_RUNNING},
                          {"/STOP", SERVICE_STOPPED},
                          {"-Start", SERVICE_RUNNING},
                          {"-stop", SERVICE_STOPPED}};
    for (const Step& step : steps) {
        const Outcome out = RunCommand(step.args);
        ASSERT_TRUE(out.ended) << step.args;
        EXPECT_TRUE(out.boxes.empty()) << step.args << ": " << out.boxes[0];
        EXPECT_FALSE(out.otherWindow) << step.args;
        EXPECT_EQ(step.state, ServiceState()) << step.args;
    }
}

// Start on a running service, stop on a stopped one: the message, and nothing changes.
TEST_F(CapService, WrongStateIsReportedAndChangesNothing)
{
    RegisterService("0");
    ASSERT_TRUE(RunCommand("/start").ended);
    ASSERT_EQ((DWORD)SERVICE_RUNNING, ServiceState());
    const DWORD pid = ServicePid();

    Outcome out = RunCommand("/start");
    ASSERT_TRUE(out.ended);
    EXPECT_EQ(std::vector<std::string>{"Driver is not in STOPPED state"}, out.boxes);
    EXPECT_EQ((DWORD)SERVICE_RUNNING, ServiceState());
    EXPECT_EQ(pid, ServicePid()) << "the same service process still runs";

    ASSERT_TRUE(RunCommand("/stop").ended);
    ASSERT_EQ((DWORD)SERVICE_STOPPED, ServiceState());
    out = RunCommand("/stop");
    ASSERT_TRUE(out.ended);
    EXPECT_EQ(std::vector<std::string>{"Driver is not in RUNNING state"}, out.boxes);
    EXPECT_EQ((DWORD)SERVICE_STOPPED, ServiceState());
}

// Without the service the program says it cannot load it.
TEST_F(CapService, MissingServiceFailsToLoad)
{
    const Outcome out = RunCommand("/start");
    ASSERT_TRUE(out.ended);
    EXPECT_EQ(std::vector<std::string>{"Failed to load service."}, out.boxes);
}

// A service that needs 5 s to reach running is seen running on a later interrogation, without a message.
TEST_F(CapService, SlowServiceStartsOnALaterInterrogation)
{
    RegisterService("5000");
    const Outcome out = RunCommand("/start");
    ASSERT_TRUE(out.ended);
    EXPECT_TRUE(out.boxes.empty()) << out.boxes[0];
    EXPECT_EQ((DWORD)SERVICE_RUNNING, ServiceState());
    EXPECT_GE(out.ms, 4000u);
    EXPECT_LT(out.ms, 12000u);
}

// One that never reaches running fails after ten interrogations two seconds apart.
TEST_F(CapService, ServiceThatNeverRunsFailsAfterTenInterrogations)
{
    RegisterService("never");
    const Outcome out = RunCommand("/start");
    ASSERT_TRUE(out.ended);
    EXPECT_EQ(std::vector<std::string>{"Driver failed to start..."}, out.boxes);
    EXPECT_GE(out.ms, 19000u);
    EXPECT_NE((DWORD)SERVICE_RUNNING, ServiceState());
}

// The dialog under Xvfb: Start and Stop toggle each other's buttons through the real service, About from the
// button and from the system menu, and the check box writes the Run value (and an empty text when unchecked),
// which a reopened dialog shows.
TEST_F(CapService, DialogStartsStopsAndMirrorsTheRunValue)
{
    RegisterService("0");
    WriteRunValue("\"C:\\elsewhere\\capservice.exe\" /start");
    ASSERT_TRUE(Start(""));
    HWND dialog = WaitDialog();
    ASSERT_NE(nullptr, dialog);
    // Once painted: the face of the About button shows on the screen.
    RECT r, button;
    GetWindowRect(dialog, &r);
    GetWindowRect(GetDlgItem(dialog, 1003), &button);
    HDC screen = GetDC(nullptr);
    bool painted = false;
    for (int i = 0; i < 250 && !painted; i++) {
        painted = GetPixel(screen, button.left + 3, (button.top + button.bottom) / 2) ==
                  GetSysColor(COLOR_BTNFACE);
        if (!painted)
            PumpFor(20);
    }
    ReleaseDC(nullptr, screen);
    EXPECT_TRUE(painted);
    SaveScreen(r, "capservice_dialog.bmp");
    char text[64] = "";
    GetDlgItemTextA(dialog, 1000, text, sizeof(text));
    EXPECT_STREQ("", text);
    EXPECT_FALSE(Enabled(dialog, 1000));
    EXPECT_EQ((UINT)BST_UNCHECKED, IsDlgButtonChecked(dialog, 1004)) << "another program's path";

    Click(dialog, 1001);
    EXPECT_EQ("capservice: Service has started.", DismissBox(dialog));
    EXPECT_EQ((DWORD)SERVICE_RUNNING, ServiceState());
    PumpFor(100);
    EXPECT_FALSE(Enabled(dialog, 1001));
    EXPECT_TRUE(Enabled(dialog, 1002));

    Click(dialog, 1002);
    EXPECT_EQ("capservice: Service has stopped.", DismissBox(dialog));
    EXPECT_EQ((DWORD)SERVICE_STOPPED, ServiceState());
    PumpFor(100);
    EXPECT_TRUE(Enabled(dialog, 1001));
    EXPECT_FALSE(Enabled(dialog, 1002));

    // A failure leaves the buttons as they were.
    Click(dialog, 1002);
    EXPECT_EQ("capservice: Driver is not in RUNNING state", DismissBox(dialog));
    EXPECT_TRUE(Enabled(dialog, 1001));
    EXPECT_FALSE(Enabled(dialog, 1002));

    // About, from its button and from the system menu.
    Click(dialog, 1003);
    HWND about = WaitDialog("About capservice");
    ASSERT_NE(nullptr, about);
    EXPECT_NE(std::string::npos, BoxText(about).find("Version 1.1"));
    PostMessageA(about, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    ASSERT_TRUE(WaitForWindowGone(about));
    PostMessageA(dialog, WM_SYSCOMMAND, 0x10, 0);
    about = WaitDialog("About capservice");
    ASSERT_NE(nullptr, about);
    PostMessageA(about, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    ASSERT_TRUE(WaitForWindowGone(about));

    std::string value;
    Click(dialog, 1004);
    for (int i = 0; i < 250 && !(ReadRunValue(&value) && value == RunCommandText()); i++)
        PumpFor(20);
    EXPECT_EQ(RunCommandText(), value);

    // Closed and opened again: checked.
    PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    ASSERT_TRUE(WaitExit());
    ASSERT_TRUE(Start(""));
    dialog = WaitDialog();
    ASSERT_NE(nullptr, dialog);
    EXPECT_EQ((UINT)BST_CHECKED, IsDlgButtonChecked(dialog, 1004));

    Click(dialog, 1004);
    for (int i = 0; i < 250 && !(ReadRunValue(&value) && value.empty()); i++)
        PumpFor(20);
    ASSERT_TRUE(ReadRunValue(&value)) << "the value stays";
    EXPECT_EQ("", value);
    PostMessageA(dialog, WM_CLOSE, 0, 0);
    ASSERT_TRUE(WaitExit());

    ASSERT_TRUE(Start(""));
    dialog = WaitDialog();
    ASSERT_NE(nullptr, dialog);
    EXPECT_EQ((UINT)BST_UNCHECKED, IsDlgButtonChecked(dialog, 1004));
    PostMessageA(dialog, WM_CLOSE, 0, 0);
    EXPECT_TRUE(WaitExit());
}

// Windows 98: Start and Stop run the server program from the program's folder, hidden, with the start and
// the stop word; so does the command line, without a window.
TEST_F(CapService, Windows98RunsTheServerProgramHidden)
{
    Windows98();
    InstallServer();
    ASSERT_TRUE(Start(""));
    HWND dialog = WaitDialog();
    ASSERT_NE(nullptr, dialog);
    Click(dialog, 1001);
    EXPECT_EQ("capservice: Start service successfully!", DismissBox(dialog));
    std::vector<std::string> log = WaitServerLog(1);
    ASSERT_EQ(1u, log.size());
    EXPECT_EQ(std::string("word=") + kStartWord + " known=start show=0", log[0]);
    PumpFor(100);
    EXPECT_FALSE(Enabled(dialog, 1001));
    EXPECT_TRUE(Enabled(dialog, 1002));

    Click(dialog, 1002);
    EXPECT_EQ("capservice: Stop service successfully!", DismissBox(dialog));
    log = WaitServerLog(2);
    ASSERT_EQ(2u, log.size());
    EXPECT_EQ(std::string("word=") + kStopWord + " known=stop show=0", log[1]);
    PostMessageA(dialog, WM_CLOSE, 0, 0);
    ASSERT_TRUE(WaitExit());

    const Outcome out = RunCommand("-START");
    ASSERT_TRUE(out.ended);
    EXPECT_TRUE(out.boxes.empty()) << out.boxes[0];
    EXPECT_FALSE(out.otherWindow);
    log = WaitServerLog(3);
    ASSERT_EQ(3u, log.size());
    EXPECT_EQ(std::string("word=") + kStartWord + " known=start show=0", log[2]);
}

// Windows 98 without the server program: the failure with the system's result, the buttons unchanged.
TEST_F(CapService, Windows98WithoutTheServerReportsTheFailure)
{
    Windows98();
    ASSERT_TRUE(Start(""));
    HWND dialog = WaitDialog();
    ASSERT_NE(nullptr, dialog);
    Click(dialog, 1001);
    EXPECT_EQ("capservice: Fail to start service!Error Code:2", DismissBox(dialog));
    EXPECT_TRUE(Enabled(dialog, 1001));
    EXPECT_TRUE(Enabled(dialog, 1002));
    PostMessageA(dialog, WM_CLOSE, 0, 0);
    EXPECT_TRUE(WaitExit());
}

} // namespace
