// The whole program run in this process, on a thread of its own, with a recorder in place of the shell: the
// records of its tray icon, its published handle, its worker window, the library it binds and the taskbar
// it moves; and the restart of the TV program.
#include "trayagent.h"
#include "traytest.h"

#include "standinkit.h"
#include "suite/wnddir.h"
#include "trayicon/trayicon.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

using namespace testsupport;
using namespace traytest;

namespace
{

// The program's thread adds records while the test's thread reads them, so both take this lock.
std::mutex recordedLock;
std::vector<std::pair<DWORD, TRAYICONRECORD>> recorded;

// Keeps a copy of the record as it stood at the call, so a caller that reuses its record does not
// change the list. TRUE tells the caller that the request was taken.
BOOL Record(DWORD action, TRAYICONRECORD* record)
{
    std::lock_guard<std::mutex> hold(recordedLock);
    recorded.push_back({action, *record});
    return TRUE;
}

class TrayRun : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        GetCurrentDirectoryA(sizeof(cwd_), cwd_);
        // The current folder decides where a bare Exec name points and is among the places where
        // tunerhw.DLL is looked for, so each test controls both through its scratch folder.
        SetCurrentDirectoryA(folder_.path().c_str());
        // Needs no lock: the program's thread has not been started yet.
        recorded.clear();
        TrayIconSetShellCall(Record);
        // Polls every 30 ms instead of the default 200, so the waits for logged polls stay short.
        WritePrivateProfileStringA("Remote", "GpioTimer", "30", "MVNTVFM.INI");
    }
    void TearDown() override
    {
        // True only when a test left early, such as on a failed ASSERT. Destroying a thread object
        // that is still joinable terminates the whole process, so the program is asked to end and
        // joined here.
        if (runner_.joinable()) {
            if (HWND w = WndDirFind(WNDDIR_TRAYAGENT, WNDDIR_HWND))
                PostMessageA(w, WM_DESTROY, 0, 0);
            Finish();
        }
        TrayIconSetShellCall(nullptr);
        SetCurrentDirectoryA(cwd_);
    }
    // done_ is set as the thread's last act, after TrayAgentRun has returned, so the join in
    // Finish has next to nothing left to wait for.
    void Start()
    {
        done_ = false;
        runner_ = std::thread([this] {
            TrayAgentRun(GetModuleHandleA(nullptr));
            done_ = true;
        });
    }
    // Waits, taking this thread's messages meanwhile, until the run has ended.
    bool Finish(DWORD timeoutMs = 15000)
    {
        const DWORD start = GetTickCount();
        while (!done_ && GetTickCount() - start < timeoutMs)
            PumpFor(10);
        // On a timeout the thread stays unjoined, so TearDown can still ask the program to end and
        // wait again.
        if (!done_)
            return false;
        runner_.join();
        return true;
    }
    // A failed ASSERT in here leaves only this helper; the calling test goes on.
    void CopyStandinLibrary(const char* script)
    {
        ASSERT_TRUE(CopyFileA(StandinLibrary().c_str(), folder_.File("tunerhw.dll").c_str(), FALSE));
        WriteFileBytes(folder_.File("tunerhw.ini"), script);
    }
    // Hands out a copy made under the lock, so callers can index it while the program may still be
    // adding records.
    std::vector<std::pair<DWORD, TRAYICONRECORD>> Recorded()
    {
        std::lock_guard<std::mutex> hold(recordedLock);
        return recorded;
    }
    // The add, modify and delete of the program's icon, all for its main window with one icon image.
    void ExpectIconLife(HWND main)
    {
        const auto calls = Recorded();
        // TrayAgentRun adds the icon, sets its tip and deletes it, one record each. The ASSERT
        // also protects the indexing below.
        ASSERT_EQ(3u, calls.size());
        const DWORD actions[] = {NIM_ADD, NIM_MODIFY, NIM_DELETE};
        const char* tips[] = {"Morvane Remote", "Morvane Remote Access for QL5840", ""};
        for (size_t i = 0; i < 3; i++) {
            const TRAYICONRECORD& r = calls[i].second;
            EXPECT_EQ(actions[i], calls[i].first) << i;
            EXPECT_EQ(88u, r.cbSize);
            EXPECT_EQ(main, r.hWnd) << i;
            EXPECT_EQ((UINT)TRAY_ICON_ID, r.uID) << i;
            EXPECT_EQ((UINT)(NIF_MESSAGE | NIF_ICON | NIF_TIP), r.uFlags) << i;
            EXPECT_EQ((UINT)TRAY_NOTIFY_MESSAGE, r.uCallbackMessage) << i;
            EXPECT_STREQ(tips[i], r.szTip) << i;
            EXPECT_EQ(calls[0].second.hIcon, r.hIcon) << i;
        }
        EXPECT_TRUE(calls[0].second.hIcon) << "the program's icon trayagentNF";
    }
    // Tries 500 times with 20 ms between, about 10 seconds, then gives nullptr. The handle is
    // published before the worker starts and the library is bound, so having the window does not
    // yet mean that polling has begun.
    HWND WaitPublished()
    {
        for (int i = 0; i < 500; i++) {
            HWND w = WndDirFind(WNDDIR_TRAYAGENT, WNDDIR_HWND);
            if (w)
                return w;
            PumpFor(20);
        }
        return nullptr;
    }

    // Members are built before SetUp and destroyed after TearDown: the settings files are in place
    // before GpioTimer is written, and the scratch folder is no longer the current one when it is
    // removed.
    SettingsFiles files_;
    Folder folder_{"trayrun"};
    char cwd_[MAX_PATH] = "";
    std::thread runner_;
    std::atomic<bool> done_{false};
};

std::string ClassOf(HWND w)
{
    char cls[64] = "";
    GetClassNameA(w, cls, sizeof(cls));
    return cls;
}

} // namespace

TEST_F(TrayRun, RunsWithTheLibraryUntilTheTvProgramEndsIt)
{
    // An answer of 0 has bit 0x40 clear, which TrayRemoteCode turns into TRAY_NO_KEY, so the
    // program goes on polling with no key pressed.
    CopyStandinLibrary("[Get]\r\n17=0\r\n");
    // Must exist before the start: TaskbarPlace looks for a taskbar just once, before the message
    // loop.
    Taskbar taskbar;
    // A published handle of a window of another class is no instance of this program.
    WndDirWrite(WNDDIR_TRAYAGENT, WNDDIR_HWND, taskbar.window());
    Start();
    HWND main = nullptr;
    // The taskbar's handle is already published, so WaitPublished would return it at once; this
    // loop waits until the program has replaced it with its own.
    for (int i = 0; i < 500 && (!main || main == taskbar.window()); i++) {
        main = WndDirFind(WNDDIR_TRAYAGENT, WNDDIR_HWND);
        PumpFor(20);
    }
    ASSERT_TRUE(main && main != taskbar.window());
    EXPECT_EQ("trayagent", ClassOf(main));
    char title[64] = "";
    GetWindowTextA(main, title, sizeof(title));
    EXPECT_STREQ("trayagent", title);
    EXPECT_FALSE(IsWindowVisible(main));
    RECT r = {};
    GetWindowRect(main, &r);
    EXPECT_EQ(400, r.left);
    EXPECT_EQ(0, r.top);
    EXPECT_EQ(120, r.right - r.left);

    const std::string log = folder_.File("tunerhw.log");
    // Two polls show that the timer repeats, and that start-up has got as far as the message loop.
    ASSERT_TRUE(WaitLines(log, "GetTVParam 17 ", 2)) << "the remote is polled";
    const std::vector<std::string> lines = ReadLines(log);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(0u, lines[0].find("attach pid="));
    EXPECT_EQ(0u, lines[1].find("SetTVParam 32 5840 -> 0 ")) << "the driver is loaded first";

    // The program asks for the move with SWP_ASYNCWINDOWPOS and does not wait for it, so the new
    // place may show up only after some more pumping.
    for (int i = 0; i < 500 && !taskbar.Placed(); i++)
        PumpFor(20);
    EXPECT_TRUE(taskbar.Placed()) << "moved to -2,-2, 62 x 770 and shown";
    EXPECT_TRUE(taskbar.OthersUntouched());

    // The worker's hidden window: its marks, and WM_COPYDATA taken.
    HWND worker = FindWindowA("MVN_HookJournal", "MVN_HookJournal");
    ASSERT_TRUE(worker);
    EXPECT_FALSE(IsWindowVisible(worker));
    EXPECT_EQ(-1, GetWindowLongA(worker, 0));
    // GetWindowLongA gives 32 bits, so the main window's handle is cut to a LONG before comparing.
    EXPECT_EQ((LONG)(LONG_PTR)main, GetWindowLongA(worker, 4));
    EXPECT_NE(GetWindowThreadProcessId(main, nullptr), GetWindowThreadProcessId(worker, nullptr));
    char data[] = "x";
    COPYDATASTRUCT copy = {1, sizeof(data), data};
    // SendMessageA returns only when the worker's thread has handled the message, so the answer 1
    // also shows that this thread is taking messages.
    EXPECT_EQ(1, SendMessageA(worker, WM_COPYDATA, (WPARAM)main, (LPARAM)&copy));

    // The TV program's start-up ends it with WM_DESTROY to the published handle.
    SendMessageA(main, WM_DESTROY, 0, 0);
    // Finish has joined the thread, so the INI value, the windows, the records and the log below
    // are final.
    ASSERT_TRUE(Finish());
    EXPECT_EQ("0", IniFileValue(WinDirFile("IFOLDER.INI"), "trayagent", "hWnd"));
    EXPECT_FALSE(IsWindow(main));
    EXPECT_FALSE(IsWindow(worker));
    ExpectIconLife(main);
    const std::vector<std::string> after = ReadLines(log);
    ASSERT_FALSE(after.empty());
    EXPECT_EQ(0u, after.back().find("detach pid=")) << "the library is freed";
}

// A worker that no longer answers does not keep the program from ending.
TEST_F(TrayRun, AHungWorkerDoesNotHoldTheEnd)
{
    CopyStandinLibrary("[Get]\r\n17=0\r\n");
    Taskbar taskbar;
    Start();
    HWND main = WaitPublished();
    ASSERT_TRUE(main);
    // A logged poll means that TrayWorkerStart has returned and the library is bound, so the
    // thread is suspended in normal running and not during start-up.
    ASSERT_TRUE(WaitLines(folder_.File("tunerhw.log"), "GetTVParam 17 ", 1));
    HWND worker = FindWindowA("MVN_HookJournal", "MVN_HookJournal");
    ASSERT_TRUE(worker);
    // The test's own handle stays usable whatever the program does with its handle, which the wait
    // at the end relies on.
    HANDLE thread = OpenThread(THREAD_SUSPEND_RESUME | SYNCHRONIZE, FALSE,
                               GetWindowThreadProcessId(worker, nullptr));
    ASSERT_TRUE(thread);
    ASSERT_NE((DWORD)-1, SuspendThread(thread));
    const DWORD start = GetTickCount();
    // Posted, so this thread is free to pump in Finish and the measured time covers the whole
    // shutdown.
    PostMessageA(main, WM_DESTROY, 0, 0);
    const bool ended = Finish(15000);
    const DWORD took = GetTickCount() - start;
    // Resumed before any check, so the worker is not left suspended whatever the result. The run's
    // outcome was saved above for that reason.
    ResumeThread(thread);
    EXPECT_TRUE(ended);
    // TRAY_WORKER_WAIT_MS is 2000, so the limit leaves ample room for a slow machine and still
    // tells a bounded wait from a hang.
    EXPECT_LT(took, 8000u);
    EXPECT_EQ("0", IniFileValue(WinDirFile("IFOLDER.INI"), "trayagent", "hWnd"));
    // Let go and closed once more (the close whose wait ran out is not delivered), the worker ends.
    PostMessageA(worker, WM_CLOSE, 0, 0);
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread, 10000));
    CloseHandle(thread);
}

// With no tunerhw.dll to load, TrayLibraryBind returns FALSE, and the taskbar move and message
// loop are skipped; the worker's stop, the icon's removal and the clearing of the handle still
// run.
TEST_F(TrayRun, WithoutTheLibraryItEndsAtOnce)
{
    Taskbar taskbar;
    Start();
    ASSERT_TRUE(Finish(10000));
    EXPECT_EQ("0", IniFileValue(WinDirFile("IFOLDER.INI"), "trayagent", "hWnd"));
    const auto calls = Recorded();
    ASSERT_FALSE(calls.empty());
    // The run is over and its handle is cleared, so the main window is known only from the first
    // record.
    ExpectIconLife(calls[0].second.hWnd);
    EXPECT_FALSE(IsWindow(calls[0].second.hWnd));
    EXPECT_FALSE(FindWindowA("MVN_HookJournal", nullptr)) << "the worker has ended";
    EXPECT_FALSE(taskbar.Placed());
}

TEST_F(TrayRun, ALibraryWithoutSetTVParamIsNoLibrary)
{
    // A DLL by the library's name that exports something else.
    ASSERT_TRUE(CopyFileA((ExeDir() + "\\trayagent_nolib.dll").c_str(), folder_.File("tunerhw.dll").c_str(),
                          FALSE));
    Taskbar taskbar;
    Start();
    ASSERT_TRUE(Finish(10000));
    EXPECT_EQ(3u, Recorded().size());
    EXPECT_FALSE(taskbar.Placed());
    // The module is gone only if TrayLibraryBind gave back its reference after failing to find
    // SetTVParam.
    EXPECT_FALSE(GetModuleHandleA("tunerhw.dll")) << "freed again";
}

// TrayOtherInstance must stop the run before it adds an icon or touches the published handle.
TEST_F(TrayRun, ASecondInstanceEndsAtOnce)
{
    TrayRegisterClasses(GetModuleHandleA(nullptr));
    HWND first = CreateWindowA("trayagent", "trayagent", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr,
                               GetModuleHandleA(nullptr), nullptr);
    ASSERT_TRUE(first);
    // Published so that the check below would notice a second run overwriting or clearing it.
    WndDirWrite(WNDDIR_TRAYAGENT, WNDDIR_HWND, first);
    Start();
    ASSERT_TRUE(Finish(10000));
    EXPECT_TRUE(Recorded().empty());
    EXPECT_EQ(first, WndDirRead(WNDDIR_TRAYAGENT, WNDDIR_HWND)) << "the first one's handle stays";
    // DestroyWindow posts the program's quit message to this thread; take it.
    DestroyWindow(first);
    MSG msg;
    PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
}

// The TV program to start: [QL5840] Exec, else [DATA] Exec, started as exactly that existing file.
TEST_F(TrayRun, RestartStartsTheNamedTvProgramFile)
{
    const std::string log = folder_.File("standin.log");
    // Uses EXPECT because ASSERT returns without a value, which a lambda that returns a string
    // cannot do.
    auto copyAs = [&](const std::string& name) {
        const std::string path = folder_.File(name.c_str());
        EXPECT_TRUE(CopyFileA(standin::Exe().c_str(), path.c_str(), FALSE)) << path;
        return path;
    };
    // The blank shows whether the path is passed quoted; unquoted, it could be split after "TV".
    const std::string withBlank = copyAs("TV Program.EXE");
    const std::string bare = copyAs("TVPROG.EXE");
    // Names of exactly 127 and 128 characters.
    const size_t room = 127 - folder_.path().size() - 1 - 4;
    ASSERT_GT(room, 8u);
    const std::string longest = copyAs(std::string(room, 'L') + ".EXE");
    const std::string tooLong = copyAs(std::string(room + 1, 'M') + ".EXE");
    ASSERT_EQ(127u, longest.size());
    // This name exists but is a folder, so only the test of the directory attribute can refuse it.
    CreateDirectoryA(folder_.File("ADIR.EXE").c_str(), nullptr);

    // A null entry removes the key and "" stores an empty value; both make the program try [DATA]
    // Exec. A [QL5840] name that is set but unusable does not fall back: the one of 128 characters
    // starts nothing, although TVPROG.EXE exists.
    struct {
        const char* ql5840Exec;
        const char* dataExec;
        std::string started; // the command line, empty for none
    } cases[] = {
        {withBlank.c_str(), "TVPROG.EXE", "\"" + withBlank + "\""},
        {"TVPROG.EXE", nullptr, "\"" + bare + "\""},
        {nullptr, "TVPROG.EXE", "\"" + bare + "\""},
        {"", withBlank.c_str(), "\"" + withBlank + "\""},
        {longest.c_str(), nullptr, "\"" + longest + "\""},
        {tooLong.c_str(), "TVPROG.EXE", ""},
        {"MISSING.EXE", "TVPROG.EXE", ""},
        {"ADIR.EXE", nullptr, ""},
        {nullptr, nullptr, ""},
    };
    for (auto& c : cases) {
        // Each case starts without a log, so the lines read below come from its own program.
        RemoveFile(log);
        WritePrivateProfileStringA("QL5840", "Exec", c.ql5840Exec, "MVNTVFM.INI");
        WritePrivateProfileStringA("DATA", "Exec", c.dataExec, "MVNTV.INI");
        const BOOL started = TrayRestartTvProgram();
        EXPECT_EQ(!c.started.empty(), started != FALSE) << c.started;
        if (!started)
            continue;
        // Waiting for the exit line makes sure the log is complete and the program is done with it
        // before the next case removes it.
        ASSERT_GE(standin::WaitLine(log, "exit args"), 0) << c.started;
        const std::vector<std::string> lines = ReadLines(log);
        const int at = standin::FindLine(lines, "start args");
        ASSERT_GE(at, 0);
        EXPECT_NE(std::string::npos, lines[at].find(" show=1 ")) << "shown normally";
        // Compares everything from " cmdline=" to the end of the line, so an extra argument or a
        // missing quote fails too.
        EXPECT_EQ(" cmdline=" + c.started, lines[at].substr(lines[at].find(" cmdline=")));
        EXPECT_EQ(1u, LinesStarting(lines, "start ").size());
    }
}
