// tvremote.exe itself, started from a program folder of the test's beside the real TV hardware library on the
// simulated card or beside the logging stand-in library (whole, or lacking an export, or none at all), with
// stand-ins of the programs it closes and starts: its panel and registration, what reaches the card or the
// library, the boxes of a failed binding, and its exit.
#include "standinkit.h"
#include "tvmain_testkit.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace testsupport;
using namespace tvtest;

namespace
{

const char kBusLog[] = "RMTBUS.LOG";

std::string TvIni()
{
    return WinDirFile("MVNTV.INI");
}
std::string FmIni()
{
    return WinDirFile("MVNTVFM.INI");
}
std::string IfolderIni()
{
    return WinDirFile("IFOLDER.INI");
}
std::string Handle(HWND h)
{
    return std::to_string((int)(INT_PTR)h);
}

// The card's bus log as its transfers.
// The card's bus log without the reads of the remote receiver, which the panel timer's poll makes between the
// transfers these tests look at.
std::vector<std::string> BusLines()
{
    std::vector<std::string> out;
    for (const std::string& line : tvtest::BusLines(WinDirFile(kBusLog))) {
        if (line.rfind("30 W 40 R ", 0) != 0)
            out.push_back(line);
    }
    return out;
}

// The stand-in library's log without its tick counts and process numbers.
std::vector<std::string> LibraryCalls(const std::string& folder)
{
    std::vector<std::string> calls;
    for (std::string line : ReadLines(folder + "\\tunerhw.log")) {
        for (const char* cut : {" t=", " pid="}) {
            const size_t at = line.find(cut);
            if (at != std::string::npos)
                line.erase(at);
        }
        calls.push_back(line);
    }
    return calls;
}

// Which tunerhw.dll lies beside the program.
enum class Library { Card, Standin, NoSetTVParam, NoGetTVParam, None };

class TvRemote : public TvmainTest
{
  protected:
    void SetUp() override
    {
        TvmainTest::SetUp();
        card_ = std::make_unique<ScopedFile>(WinDirFile("QLCARD.INI"));
        bus_ = std::make_unique<ScopedFile>(WinDirFile(kBusLog));
        WriteFileBytes(card_->path(), std::string("[Card]\r\nBusLog=") + kBusLog + "\r\n");
    }
    void TearDown() override
    {
        TvmainTest::TearDown();
        bus_.reset();
        card_.reset();
    }
    static void FmKey(const char* section, const char* key, const char* value)
    {
        WritePrivateProfileStringA(section, key, value, FmIni().c_str());
    }
    // A program folder with tvremote.exe and the library; the seed is already the Windows folder's shared
    // settings. The stand-in answers the driver load with 0 (loaded) and every other command with its own
    // default.
    std::string Folder(const char* name, Library library)
    {
        const std::string dir = MakeFolderWith(name, true, HostPathToWin(TVREMOTE_EXE_PATH), "tvremote.exe");
        CopyFileA((dir + "\\MVNTVFM.INI").c_str(), FmIni().c_str(), FALSE);
        const char* dll = nullptr;
        switch (library) {
        case Library::Card: dll = TUNERHW_DLL_PATH; break;
        case Library::Standin: dll = TUNERHW_STANDIN_PATH; break;
        case Library::NoSetTVParam: dll = TUNERHW_NOSET_PATH; break;
        case Library::NoGetTVParam: dll = TUNERHW_NOGET_PATH; break;
        case Library::None: break;
        }
        if (dll) {
            EXPECT_TRUE(CopyFileA(HostPathToWin(dll).c_str(), (dir + "\\tunerhw.dll").c_str(), FALSE)) << dll;
            WriteFileBytes(dir + "\\tunerhw.ini", "[Set]\r\n32=0\r\n");
        }
        return dir;
    }
    std::unique_ptr<TvProgram> Remote(const std::string& dir)
    {
        return LaunchProgram(dir, "tvremote.exe", "tvremoteCLASS");
    }
    // The stand-in of the tray program, started by name from the program folder at exit.
    static void TrayProgramIn(const std::string& dir)
    {
        ASSERT_TRUE(CopyFileA(standin::Exe().c_str(), (dir + "\\trayagent.EXE").c_str(), FALSE));
    }

    std::unique_ptr<ScopedFile> card_, bus_;
};

} // namespace

// On the simulated card: the panel of its own class and size, registered as the remote panel and never as
// the video program, the card's driver loaded through the library bound at run time and the stored picture
// values sent last; a second copy is refused while it runs; Power Off ends it, clears its registration and
// starts the tray program, and the suite's programs go on starting tvremote.
TEST_F(TvRemote, RunsOnTheCardAsTheRemotePanelAndEndsWithPowerOff)
{
    const std::string dir = Folder("tvremote_a.tmp", Library::Card);
    TrayProgramIn(dir);
    WriteFileBytes(TvIni(), "[DATA]\r\nDebug=1\r\n");
    WritePrivateProfileStringA("VFW", "ClassTV", "tvmainCLASS", IfolderIni().c_str());
    WritePrivateProfileStringA("VFW", "hWndVFW", "0", IfolderIni().c_str());
    auto remote = Remote(dir);
    HWND panel = remote->WaitReady();
    ASSERT_NE(nullptr, panel);

    RECT r;
    ASSERT_TRUE(GetWindowRect(panel, &r));
    EXPECT_EQ(146, r.right - r.left);
    EXPECT_EQ(330, r.bottom - r.top);
    // [AP] MoveWin is on: centred on the 1280-pixel screen.
    EXPECT_EQ((1280 - 146) / 2, r.left);

    EXPECT_EQ(Handle(panel), IniFileValue(IfolderIni(), "VFW", "hWndRMT"));
    EXPECT_EQ("0", IniFileValue(IfolderIni(), "VFW", "hWndFrame"));
    EXPECT_EQ("0", IniFileValue(IfolderIni(), "VFW", "hWndVFW"));
    EXPECT_EQ("tvmainCLASS", IniFileValue(IfolderIni(), "VFW", "ClassTV"));
    EXPECT_EQ("tvremote.EXE", IniFileValue(TvIni(), "DATA", "Exec"));
    EXPECT_EQ("tvremote.EXE", IniFileValue(FmIni(), "QL5840", "Exec"));
    EXPECT_EQ("<none>", IniFileValue(TvIni(), "DATA", "ExecTV"));

    // The driver load read the board's EEPROM and loaded the video decoder; the last transfers are the
    // stored picture values (brightness 160, saturation and contrast halved, hue 128 as offset 0), then mono
    // once on the sound port of a card without sound-mode switching.
    const std::vector<std::string> bus = BusLines();
    EXPECT_TRUE(InOrder(bus, {"A8 W 2C R 00 ok", "42 W 01 08 ok", "42 W CF 01 ok"}));
    ASSERT_GE(bus.size(), 5u);
    EXPECT_EQ((std::vector<std::string>{"42 W 0A A0 ok", "42 W 0C 40 ok", "42 W 0B 50 ok", "42 W 0D 00 ok",
                                        "30 W 40 11 ok"}),
              std::vector<std::string>(bus.end() - 5, bus.end()));
    const std::vector<std::string> startLog = LogTexts(dir + "\\ERRMSG.INI");
    EXPECT_TRUE(InOrder(startLog, {"TVconfigureRead", "TVP_LOAD_DRIVER = 0", "DesktopInit done"}));
    // No encoder files and no preview before the driver load.
    EXPECT_EQ(startLog.end(), std::find_if(startLog.begin(), startLog.end(), [](const std::string& l) {
                  return l.rfind("EncParamInit", 0) == 0;
              }));

    // A second copy leaves at once, refused by the running panel's class.
    auto second = Remote(dir);
    EXPECT_EQ(0, second->WaitExit(10000));
    EXPECT_TRUE(remote->Running());

    EXPECT_EQ(0, remote->PowerOff());
    const std::vector<std::string> log = LogTexts(dir + "\\ERRMSG.INI");
    EXPECT_TRUE(InOrder(log, {"DesktopInit done", "CodeBeforeDestroy", "Free tunerhw.DLL",
                              "Free tunerhw.DLL ---> OK !", "Frame Destroyed", "CoUninitialize()",
                              "Unlink help file", "Mute on exit", "Clean ..."}));
    EXPECT_EQ(log.end(), std::find(log.begin(), log.end(), "Close Shared Memory"));
    EXPECT_EQ("0", IniFileValue(IfolderIni(), "VFW", "hWndRMT"));
    EXPECT_EQ("0", IniFileValue(IfolderIni(), "VFW", "hWndFrame"));
    EXPECT_EQ("tvremote.EXE", IniFileValue(TvIni(), "DATA", "Exec"));
    EXPECT_EQ("tvremote.EXE", IniFileValue(FmIni(), "QL5840", "Exec"));
    EXPECT_GE(standin::WaitLine(dir + "\\standin.log", "start trayagent"), 0);
    EXPECT_FALSE(FileExists(SystemCallsLog()));
}

// A scheduled recording asked for the PC to be switched off: the request is used up, the tray program is
// not started, and the shutdown goes through the one replaceable call.
TEST_F(TvRemote, ShutdownRequestIsUsedUpAndMadeAtTheEnd)
{
    const std::string dir = Folder("tvremote_b.tmp", Library::Standin);
    TrayProgramIn(dir);
    FmKey("QL5840.Param", "Shutdown", "1");
    auto remote = Remote(dir);
    ASSERT_NE(nullptr, remote->WaitReady());
    EXPECT_EQ(0, remote->PowerOff());
    EXPECT_EQ("0", IniFileValue(FmIni(), "QL5840.Param", "Shutdown"));
    EXPECT_EQ((std::vector<std::string>{"ExitWindowsEx flags=13 reason=0"}), ReadLines(SystemCallsLog()));
    PumpFor(500);
    EXPECT_EQ(-1, standin::FindLine(standin::ReadLog(dir + "\\standin.log"), "start trayagent"));
    EXPECT_TRUE(standin::RemoveWhenFree(dir + "\\trayagent.EXE"));
}

// The start-up closes the programs that would read the remote receiver or hold the sound with it - the
// snapshot helper, the tray program, the audio grabber and a tvmain registered without video - in this order,
// and leaves the program registered as the video program running, its registration and its kind ("FM")
// untouched.
TEST_F(TvRemote, ClosesTheRemoteReadersAndLeavesTheVideoProgramRunning)
{
    const std::string dir = Folder("tvremote_c.tmp", Library::Standin);
    const std::string log = standin::FreshLog("tvremote_standins.log");
    standin::Standin hwsnap, tray, grab, tvNoVideo, fm;
    ASSERT_TRUE(hwsnap.Start(log, "hwsnap"));
    ASSERT_TRUE(tray.Start(log, "trayagent", "", standin::ProgramOf("trayagent", dir)));
    ASSERT_TRUE(grab.Start(log, "audiograb", "", standin::ProgramOf("audiograb", dir)));
    ASSERT_NE(nullptr, hwsnap.WaitReady());
    ASSERT_NE(nullptr, tray.WaitReady());
    ASSERT_NE(nullptr, grab.WaitReady());
    ASSERT_TRUE(tvNoVideo.Start(log, "tvrmt"));
    ASSERT_NE(nullptr, tvNoVideo.WaitReady());
    ASSERT_TRUE(fm.Start(log, "fm", "", standin::ProgramOf("fm", dir)));
    HWND fmWindow = fm.WaitReady();
    ASSERT_NE(nullptr, fmWindow);
    WritePrivateProfileStringA("VFW", "ExecType", "FM", IfolderIni().c_str());

    auto remote = Remote(dir);
    HWND panel = remote->WaitReady();
    ASSERT_NE(nullptr, panel);
    EXPECT_TRUE(hwsnap.WaitExit());
    EXPECT_TRUE(tray.WaitExit());
    EXPECT_TRUE(grab.WaitExit());
    EXPECT_TRUE(tvNoVideo.WaitExit());

    // The closing requests in their order: WM_CLOSE posted, then WM_DESTROY sent to each of the others.
    std::vector<std::string> closes;
    for (const standin::LogMsg& m : standin::Messages(log)) {
        if (m.message == WM_CLOSE || m.message == WM_DESTROY)
            closes.push_back(m.role + " " + std::to_string(m.message));
    }
    EXPECT_TRUE(InOrder(closes, {"hwsnap 16", "trayagent 2", "audiograb 2", "tvrmt 2"}));

    EXPECT_TRUE(fm.Running());
    EXPECT_EQ(Handle(fmWindow), IniFileValue(IfolderIni(), "VFW", "hWndVFW"));
    EXPECT_EQ("FM", IniFileValue(IfolderIni(), "VFW", "ExecType"));
    EXPECT_EQ(Handle(panel), IniFileValue(IfolderIni(), "VFW", "hWndRMT"));
    EXPECT_EQ(0, remote->PowerOff());
    EXPECT_TRUE(fm.Running());
    fm.Kill();
    standin::RemovePrograms(dir);
}

// With [AP] MoveWin 0 the panel keeps its fixed place (1280, 327), which lies right of a 1280-pixel screen:
// it is pulled inside the work area.
TEST_F(TvRemote, FixedPlaceIsPulledOntoTheScreen)
{
    const std::string dir = Folder("tvremote_d.tmp", Library::Standin);
    FmKey("AP", "MoveWin", "0");
    auto remote = Remote(dir);
    HWND panel = remote->WaitReady();
    ASSERT_NE(nullptr, panel);
    RECT area, r;
    ASSERT_TRUE(SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0));
    ASSERT_TRUE(GetWindowRect(panel, &r));
    EXPECT_EQ(area.right - 146, r.left);
    EXPECT_EQ(327, r.top);
    EXPECT_EQ(0, remote->PowerOff());
}

namespace
{

struct BindingCase {
    const char* name;
    Library library;
    const char* clasper;                  // MVNTVFM.INI [TV] Clasper, or null for none
    std::vector<std::string> boxes;       // "caption|text" of each box, in order; a text ending in '*' is a prefix
    const char* logLine;                  // a line the diagnostic log must hold, or null
    std::vector<std::string> libraryLog;  // the stand-in's log lines, call arguments and answers
    bool loaded;                          // the driver load answered 0
    const char* channelUpTitle;           // the title after Channel Up from cable channel 10, or null: not tried
};

// The stand-in answers the driver load 0, every other Set the default 0; "attach" and "detach" lines carry
// the process and program.
const BindingCase kBindingCases[] = {
    // Unbound, Channel Up still steps through the table; the channel is titled as not tuned.
    {"ClasperZero", Library::Standin, "0", {}, "TvCtlDllHandle exit because of tvClasper = 0", {}, false, "CH,11"},
    {"NoLibrary", Library::None, nullptr, {"tunerhw|LoadLibrary Fail 126"}, nullptr, {}, false, "CH,11"},
    {"NoSetTVParam",
     Library::NoSetTVParam,
     nullptr,
     {"tunerhw.DLL|GetProcAddress [SetTVParam] Fail, hDLL = *", "tunerhw|LoadLibrary Fail *"},
     "GetProcAddress [SetTVParam] Fail, hDLL = ",
     {"attach", "detach"},
     false,
     "CH,11"},
    // Bound: sound off while the start-up runs, the driver load, sound on again with the stored volume, cable
    // channel 10 tuned with the sound off around it, the brightness before the source, then the source and
    // the four picture values, mono once for a card without sound modes; sound off at Power Off. Never a read.
    {"NoGetTVParam",
     Library::NoGetTVParam,
     nullptr,
     {},
     nullptr,
     {"attach", "SetTVParam 16 0 -> 0", "SetTVParam 32 5840 -> 0", "SetTVParam 16 1 -> 0",
      // The start-up's source command: the source, and its retune of the channel.
      "SetTVParam 1 4 -> 0", "SetTVParam 16 0 -> 0", "SetTVParam 2 10 -> 0", "SetTVParam 16 1 -> 0",
      "SetTVParam 16 0 -> 0", "SetTVParam 2 10 -> 0", "SetTVParam 16 1 -> 0", "SetTVParam 3 160 -> 0",
      "SetTVParam 1 4 -> 0", "SetTVParam 1 4 -> 0", "SetTVParam 3 160 -> 0", "SetTVParam 6 128 -> 0",
      "SetTVParam 4 160 -> 0", "SetTVParam 5 128 -> 0", "SetTVParam 18 3 -> 0", "SetTVParam 16 0 -> 0",
      "detach"},
     true,
     nullptr},
};

class TvRemoteBinding : public TvRemote, public ::testing::WithParamInterface<BindingCase>
{
};

bool BoxMatches(const std::string& expected, const SeenBox& seen)
{
    const size_t bar = expected.find('|');
    const std::string caption = expected.substr(0, bar), text = expected.substr(bar + 1);
    if (seen.caption != caption)
        return false;
    if (!text.empty() && text.back() == '*')
        return seen.text.compare(0, text.size() - 1, text, 0, text.size() - 1) == 0 && seen.text.size() >= text.size();
    return seen.text == text;
}

} // namespace

// Each way the binding can fail shows the boxes it should (read and dismissed here) and writes its log line;
// the program then runs to its ready panel and a normal exit, and the library sees no call while unbound and,
// without GetTVParam, only SetTVParam calls.
TEST_P(TvRemoteBinding, ReportsAndRunsOn)
{
    const BindingCase& c = GetParam();
    const std::string dir = Folder("tvremote_e.tmp", c.library);
    WriteFileBytes(TvIni(), "[DATA]\r\nDebug=1\r\n[VFW]\r\nSource=4\r\n[TV]\r\nCableChannel=9\r\n");
    if (c.clasper)
        FmKey("TV", "Clasper", c.clasper);
    auto remote = Remote(dir);
    for (const std::string& expected : c.boxes) {
        SeenBox seen;
        ASSERT_TRUE(DismissMessageBox(&seen, 20000)) << expected;
        EXPECT_TRUE(BoxMatches(expected, seen)) << expected << " <- " << seen.caption << "|" << seen.text;
    }
    HWND panel = remote->WaitReady();
    ASSERT_NE(nullptr, panel);
    // No box beyond those expected.
    SeenBox extra;
    EXPECT_FALSE(DismissMessageBox(&extra, 300)) << extra.caption << "|" << extra.text;
    if (c.channelUpTitle) {
        SendMessageA(panel, WM_COMMAND, 4163, 0);
        char title[64] = "";
        GetWindowTextA(panel, title, sizeof(title));
        EXPECT_STREQ(c.channelUpTitle, title);
    }
    EXPECT_EQ(0, remote->PowerOff());
    EXPECT_EQ("0", IniFileValue(IfolderIni(), "VFW", "hWndRMT"));

    const std::vector<std::string> log = LogTexts(dir + "\\ERRMSG.INI");
    if (c.logLine) {
        EXPECT_NE(log.end(), std::find_if(log.begin(), log.end(), [&](const std::string& l) {
                      return l.rfind(c.logLine, 0) == 0;
                  })) << c.logLine;
    }
    EXPECT_TRUE(InOrder(log, {c.loaded ? "TVP_LOAD_DRIVER = 0" : "TVP_LOAD_DRIVER = -2", "DesktopInit done",
                              "Free tunerhw.DLL", "Free tunerhw.DLL ---> OK !"}));
    std::vector<std::string> calls = LibraryCalls(dir);
    for (std::string& line : calls) {
        for (const char* prefix : {"attach", "detach"}) {
            if (line.rfind(prefix, 0) == 0)
                line = prefix;
        }
    }
    EXPECT_EQ(c.libraryLog, calls);
}

INSTANTIATE_TEST_SUITE_P(Cases, TvRemoteBinding, ::testing::ValuesIn(kBindingCases),
                         [](const ::testing::TestParamInfo<BindingCase>& info) { return info.param.name; });
