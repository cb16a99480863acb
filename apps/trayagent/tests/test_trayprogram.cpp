// trayagent.exe itself, started from a program folder of the test's, beside the logging stand-in of the TV
// hardware library or the real library on the simulated card, and driven as the TV programs, the shell and
// other capture programs drive it.
#include "traytest.h"

#include "standinkit.h"
#include "suite/appkill.h"

#include <gtest/gtest.h>

#include <shellapi.h>
#include <stdlib.h>

using namespace testsupport;
using namespace traytest;

namespace
{

class TrayProgram : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(CopyFileA(TrayagentExe().c_str(), exe_.c_str(), FALSE));
    }
    void TearDown() override
    {
        if (pi_.hProcess) {
            if (WaitForSingleObject(pi_.hProcess, 0) == WAIT_TIMEOUT) {
                TerminateProcess(pi_.hProcess, 99);
                WaitForSingleObject(pi_.hProcess, 5000);
            }
            CloseHandle(pi_.hThread);
            CloseHandle(pi_.hProcess);
        }
        standin::RemoveWhenFree(exe_);
    }
    // The shared settings: the poll period, the power delay and the TV program to start.
    void Settings(int gpioTimer, int powerDelay, const std::string& ql5840Exec)
    {
        WriteFileBytes(WinDirFile("MVNTVFM.INI"), "[Remote]\r\nGpioTimer=" + std::to_string(gpioTimer) +
                                                      "\r\n[QL5840]\r\nPowerDelay=" +
                                                      std::to_string(powerDelay) + "\r\nExec=" + ql5840Exec +
                                                      "\r\n");
    }
    void UseStandinLibrary(const char* script)
    {
        ASSERT_TRUE(CopyFileA(StandinLibrary().c_str(), folder_.File("tunerhw.dll").c_str(), FALSE));
        WriteFileBytes(folder_.File("tunerhw.ini"), script);
    }
    // The real library on the simulated card, which reads its scenario when the program loads the driver.
    void UseCard(const std::string& remoteKeys)
    {
        ASSERT_TRUE(CopyFileA(CardLibrary().c_str(), folder_.File("tunerhw.dll").c_str(), FALSE));
        WriteFileBytes(WinDirFile("QLCARD.INI"), "[Card]\r\nBusLog=TRAYBUS.LOG\r\n[Remote]\r\n" + remoteKeys);
    }
    // A stand-in of the TV program in the folder: it logs how it was started to standin.log there.
    std::string TvProgram(const char* name)
    {
        const std::string path = folder_.File(name);
        EXPECT_TRUE(CopyFileA(standin::Exe().c_str(), path.c_str(), FALSE));
        return path;
    }
    bool Start() { return StartProgram(exe_, "", &pi_); }
    // The program's main window once published in IFOLDER.INI.
    HWND WaitPublished()
    {
        for (int i = 0; i < 750; i++) {
            const int handle = atoi(IniFileValue(WinDirFile("IFOLDER.INI"), "trayagent", "hWnd").c_str());
            HWND w = (HWND)(INT_PTR)handle;
            DWORD pid = 0;
            if (handle && IsWindow(w) && GetWindowThreadProcessId(w, &pid) && pid == pi_.dwProcessId)
                return w;
            if (WaitForSingleObject(pi_.hProcess, 0) == WAIT_OBJECT_0)
                return nullptr;
            PumpFor(20);
        }
        return nullptr;
    }
    int WaitExit(DWORD timeoutMs = 20000)
    {
        const DWORD start = GetTickCount();
        while (WaitForSingleObject(pi_.hProcess, 0) == WAIT_TIMEOUT) {
            if (GetTickCount() - start >= timeoutMs)
                return -1;
            PumpFor(20);
        }
        DWORD code = 0;
        GetExitCodeProcess(pi_.hProcess, &code);
        return (int)code;
    }
    // The tray icon's right-button press, as the shell reports it to the owner the icon's record names: the
    // program's menu, or null.
    HWND OpenMenuFromTheIcon()
    {
        if (!taskbar_.WaitNotes(1))
            return nullptr;
        const ShellNote add = taskbar_.Notes()[0];
        PostMessageA(add.owner, add.message, add.id, WM_RBUTTONDOWN);
        return WaitPopupMenu(pi_.dwProcessId);
    }
    // The icon's whole life as the shell saw it: added for the main window with its image and first tip,
    // the tip changed, and removed.
    void ExpectIconLife(HWND main)
    {
        ASSERT_TRUE(taskbar_.WaitNotes(3));
        const std::vector<ShellNote> notes = taskbar_.Notes();
        ASSERT_EQ(3u, notes.size());
        const DWORD actions[] = {NIM_ADD, NIM_MODIFY, NIM_DELETE};
        const char* tips[] = {"Morvane Remote", "Morvane Remote Access for QL5840", ""};
        for (size_t i = 0; i < 3; i++) {
            EXPECT_EQ(actions[i], notes[i].action) << i;
            EXPECT_TRUE(!main || main == notes[i].owner) << i;
            EXPECT_EQ(4352u, notes[i].id) << i;
            EXPECT_EQ((UINT)(NIF_MESSAGE | NIF_ICON | NIF_TIP), notes[i].flags) << i;
            EXPECT_EQ(0x8064u, notes[i].message) << i;
            EXPECT_EQ(tips[i], notes[i].tip) << i;
            EXPECT_EQ(16u, notes[i].iconWidth) << i;
            EXPECT_EQ(16u, notes[i].iconHeight) << i;
        }
    }
    std::string Published() { return IniFileValue(WinDirFile("IFOLDER.INI"), "trayagent", "hWnd"); }
    std::vector<std::string> LibraryLog() { return ReadLines(folder_.File("tunerhw.log")); }
    std::vector<std::string> TvStarts() { return LinesStarting(ReadLines(folder_.File("standin.log")), "start "); }
    // Lines of the card's bus log that contain the text.
    std::vector<std::string> Bus(const std::string& text)
    {
        std::vector<std::string> out;
        for (const std::string& l : ReadLines(WinDirFile("TRAYBUS.LOG"))) {
            if (l.find(text) != std::string::npos)
                out.push_back(l);
        }
        return out;
    }

    SettingsFiles files_;
    Folder folder_{"trayprog"};
    std::string exe_ = folder_.File("trayagent.exe");
    Taskbar taskbar_;
    PROCESS_INFORMATION pi_ = {};
};

// The remote receiver's read as the card's bus log shows it: address 0x30, register 0x40, one byte back.
const char kRemoteRead[] = " 30 W 40 R ";

} // namespace

TEST_F(TrayProgram, PublishesShowsItsIconPollsAndEndsWhenTheTvProgramStarts)
{
    Settings(50, 150, TvProgram("TVPROG.EXE"));
    UseStandinLibrary("[Get]\r\n17=0\r\n");
    ASSERT_TRUE(Start());
    HWND main = WaitPublished();
    ASSERT_TRUE(main);
    ASSERT_TRUE(WaitLines(folder_.File("tunerhw.log"), "GetTVParam 17 ", 3));
    const std::vector<std::string> log = LibraryLog();
    EXPECT_EQ(0u, log[1].find("SetTVParam 32 5840 -> 0 "));
    for (int i = 0; i < 250 && !taskbar_.Placed(); i++)
        PumpFor(20);
    EXPECT_TRUE(taskbar_.Placed());
    EXPECT_TRUE(taskbar_.OthersUntouched());

    // The icon's right-button press opens the program's menu.
    HWND menu = OpenMenuFromTheIcon();
    ASSERT_TRUE(menu);
    PostMessageA(menu, WM_KEYDOWN, VK_ESCAPE, 0);
    EXPECT_TRUE(WaitForWindowGone(menu) || !IsWindowVisible(menu));

    // The TV program's start-up closes it, even while its menu is open.
    ASSERT_TRUE(OpenMenuFromTheIcon());
    EXPECT_EQ(1, AppKill_TRAYAGENT());
    EXPECT_EQ(0, WaitExit());
    EXPECT_EQ("0", Published());
    EXPECT_EQ(0u, LibraryLog().back().find("detach "));
    ExpectIconLife(main);
    EXPECT_TRUE(TvStarts().empty()) << "no restart asked for";
}

// Over the stand-in library, whose script gives the Power key within the power delay (dropped), an error
// code whose low byte looks like the Power key (no key), and the Power key again: the program ends at that
// poll and starts the TV program.
TEST_F(TrayProgram, PowerKeyAfterThePowerDelayStartsTheTvProgram)
{
    const std::string tv = TvProgram("TV Program.EXE");
    Settings(50, 150, tv);
    UseStandinLibrary("[Get]\r\n17=0x52,0*15,-46,0*12,0x52,0\r\n");
    ASSERT_TRUE(Start());
    ASSERT_EQ(0, WaitExit());
    const std::vector<std::string> polls = LinesStarting(LibraryLog(), "GetTVParam 17 ");
    ASSERT_EQ(30u, polls.size()) << "the 30th poll's key ended it";
    const DWORD first = strtoul(polls.front().substr(polls.front().find("t=") + 2).c_str(), nullptr, 10);
    const DWORD last = strtoul(polls.back().substr(polls.back().find("t=") + 2).c_str(), nullptr, 10);
    EXPECT_GE(last - first, 700u) << "far enough apart not to be one held key";
    EXPECT_EQ(0u, LibraryLog().back().find("detach "));
    EXPECT_EQ("0", Published());
    EXPECT_EQ("150", IniFileValue(WinDirFile("MVNTVFM.INI"), "QL5840", "PowerDelay"));

    ASSERT_GE(standin::WaitLine(folder_.File("standin.log"), "exit args"), 0);
    const std::vector<std::string> starts = TvStarts();
    ASSERT_EQ(1u, starts.size());
    EXPECT_NE(std::string::npos, starts[0].find(" show=1 "));
    EXPECT_EQ(" cmdline=\"" + tv + "\"", starts[0].substr(starts[0].find(" cmdline=")));
}

// The real library on the simulated card: a Power key pressed before the power delay has passed is read
// and dropped, the one pressed later ends the program, which starts the TV program named in MVNTV.INI.
TEST_F(TrayProgram, PowerKeyOnTheSimulatedRemote)
{
    Settings(50, 300, "");
    WriteFileBytes(WinDirFile("MVNTV.INI"), "[DATA]\r\nExec=TVPROG.EXE\r\n");
    const std::string tv = TvProgram("TVPROG.EXE");
    UseCard("Key=100,0x12\r\nKey=4000,0x12\r\n");
    ASSERT_TRUE(Start());
    ASSERT_EQ(0, WaitExit(30000));
    const std::vector<std::string> power = Bus(std::string(kRemoteRead) + "12 ok");
    EXPECT_EQ(2u, power.size()) << "both presses read; the program ended after the second";
    EXPECT_EQ("0", Published());
    ASSERT_GE(standin::WaitLine(folder_.File("standin.log"), "exit args"), 0);
    const std::vector<std::string> starts = TvStarts();
    ASSERT_EQ(1u, starts.size());
    EXPECT_EQ(" cmdline=\"" + tv + "\"", starts[0].substr(starts[0].find(" cmdline=")));
}

// While the TV program's panel is live in IFOLDER.INI the receiver is not read at all; once that program is
// gone, the tray program clears its stale handle and reads the key that has waited since the start.
TEST_F(TrayProgram, NoRemoteReadWhileTheTvProgramShowsVideo)
{
    Settings(50, 50, "");
    UseCard("Key=0,0x05\r\n");
    const std::string log = folder_.File("standins.log");
    standin::Standin tv;
    ASSERT_TRUE(tv.Start(log, "tv"));
    HWND panel = tv.WaitReady();
    ASSERT_TRUE(panel);
    ASSERT_TRUE(Start());
    ASSERT_TRUE(WaitPublished());
    // The first tick writes the power delay back (at least 100); ten periods more.
    ASSERT_TRUE(WaitIniValue(WinDirFile("MVNTVFM.INI"), "QL5840", "PowerDelay", "100"));
    PumpFor(500);
    EXPECT_FALSE(Bus(" C0 W ").empty() && Bus(" 42 W ").empty()) << "the driver was loaded";
    EXPECT_TRUE(Bus(kRemoteRead).empty()) << "no remote read while the TV program runs";

    PostMessageA(panel, WM_COMMAND, 4080, 0);
    ASSERT_TRUE(tv.WaitExit());
    ASSERT_TRUE(WaitIniValue(WinDirFile("IFOLDER.INI"), "VFW", "hWndVFW", "0"));
    std::vector<std::string> reads;
    for (int i = 0; i < 500 && reads.empty(); i++) {
        PumpFor(20);
        reads = Bus(kRemoteRead);
    }
    ASSERT_FALSE(reads.empty());
    EXPECT_NE(std::string::npos, reads[0].find(std::string(kRemoteRead) + "05 ok"))
        << "the first read of the run finds the key pressed at the start: " << reads[0];
    EXPECT_EQ(1, AppKill_TRAYAGENT());
    EXPECT_EQ(0, WaitExit());
}

TEST_F(TrayProgram, AnotherCaptureProgramEndsIt)
{
    Settings(50, 150, TvProgram("TVPROG.EXE"));
    UseStandinLibrary("[Get]\r\n17=0\r\n");
    ASSERT_TRUE(Start());
    ASSERT_TRUE(WaitPublished());
    ASSERT_TRUE(WaitLines(folder_.File("tunerhw.log"), "GetTVParam 17 ", 2));
    standin::Standin mpw;
    ASSERT_TRUE(mpw.Start(folder_.File("standins.log"), "mpw"));
    ASSERT_TRUE(mpw.WaitReady());
    EXPECT_EQ(0, WaitExit());
    EXPECT_EQ("0", Published());
    ExpectIconLife(nullptr);
    EXPECT_TRUE(TvStarts().empty());
}

TEST_F(TrayProgram, WithoutTheLibraryItEndsAtOnce)
{
    Settings(50, 150, TvProgram("TVPROG.EXE"));
    ASSERT_TRUE(Start());
    EXPECT_EQ(0, WaitExit(10000));
    EXPECT_EQ("0", Published());
    ExpectIconLife(nullptr);
    EXPECT_FALSE(taskbar_.Placed());
    EXPECT_TRUE(taskbar_.OthersUntouched());
    EXPECT_TRUE(TvStarts().empty());
}

TEST_F(TrayProgram, TheMenusApplicationItemRestartsTheTvProgram)
{
    const std::string tv = TvProgram("TVPROG.EXE");
    Settings(50, 150, "TVPROG.EXE");
    UseStandinLibrary("[Get]\r\n17=0\r\n");
    ASSERT_TRUE(Start());
    ASSERT_TRUE(WaitPublished());
    HWND menu = OpenMenuFromTheIcon();
    ASSERT_TRUE(menu);
    PostMessageA(menu, WM_KEYDOWN, VK_DOWN, 0);
    PostMessageA(menu, WM_KEYDOWN, VK_RETURN, 0);
    EXPECT_EQ(0, WaitExit());
    ASSERT_GE(standin::WaitLine(folder_.File("standin.log"), "exit args"), 0);
    const std::vector<std::string> starts = TvStarts();
    ASSERT_EQ(1u, starts.size());
    EXPECT_EQ(" cmdline=\"" + tv + "\"", starts[0].substr(starts[0].find(" cmdline=")));
}

TEST_F(TrayProgram, ASecondCopyEndsAtOnce)
{
    Settings(50, 150, "");
    UseStandinLibrary("[Get]\r\n17=0\r\n");
    ASSERT_TRUE(Start());
    HWND main = WaitPublished();
    ASSERT_TRUE(main);
    ASSERT_TRUE(WaitLines(folder_.File("tunerhw.log"), "GetTVParam 17 ", 1));
    EXPECT_EQ(0, RunProgram(exe_, "", 10000));
    EXPECT_EQ(std::to_string((int)(INT_PTR)main), Published());
    EXPECT_EQ(1u, LinesStarting(LibraryLog(), "attach ").size()) << "the second copy loaded no library";
    EXPECT_EQ(1, AppKill_TRAYAGENT());
    EXPECT_EQ(0, WaitExit());
}
