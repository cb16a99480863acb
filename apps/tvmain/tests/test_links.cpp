// The TV program's links to the other programs, checked across processes: the programs holding the card
// closed before the start, the window directory, the shared frame, the system settings, the scheduler and
// the programs started at exit. The outside programs are played by the stand-in, which logs every message.
#include "links/applinks.h"
#include "standinkit.h"
#include "suite/syssettings.h"
#include "tvmain_testkit.h"

#include <gtest/gtest.h>
#include <shlwapi.h>
#include <string.h>

using namespace testsupport;
using namespace tvtest;
using namespace standin;

namespace
{

std::string IfolderIni()
{
    return WinDirFile("IFOLDER.INI");
}

class TvmainLinks : public TvmainTest
{
  protected:
    void SetUp() override
    {
        TvmainTest::SetUp();
        log_ = FreshLog("links.log");
    }
    void TearDown() override
    {
        standins_.clear(); // ended before the folders and settings files go back
        TvmainTest::TearDown();
    }

    // The outside programs known by their program files (the FM program, the audio grabber) run as copies
    // under those names.
    Standin& Run(const char* role, const char* options = "")
    {
        standins_.push_back(std::make_unique<Standin>());
        Standin& s = *standins_.back();
        EXPECT_TRUE(s.Start(log_, role, options, ProgramFor(role)));
        EXPECT_NE(nullptr, s.WaitReady()) << role;
        return s;
    }

    // The log line of the first message of the number that the role's window received, or -1.
    int FirstLine(const char* role, UINT message, unsigned long wParam = 0)
    {
        for (const LogMsg& m : Messages(log_, role, message)) {
            if (!wParam || m.wParam == wParam)
                return m.line;
        }
        return -1;
    }

    static std::string ProgramFor(const char* role) { return ProgramOf(role, ExeDir() + "\\links_programs"); }
    static void TearDownTestSuite() { RemovePrograms(ExeDir() + "\\links_programs"); }

    std::string log_;
    std::vector<std::unique_ptr<Standin>> standins_;
};

// The diagnostic log of a TV program run from the folder.
std::vector<std::string> ProgramLog(const std::string& dir)
{
    std::vector<std::string> texts;
    for (const std::string& line : ReadLines(dir + "\\ERRMSG.INI")) {
        const size_t eq = line.find('=');
        if (eq != std::string::npos)
            texts.push_back(line.substr(eq + 1));
    }
    return texts;
}

// The Windows folder's shared settings as the seed beside the program has them, one key set on top.
void SeedSharedSettings(const std::string& dir, const char* section, const char* key, const char* value)
{
    const std::string fm = WinDirFile("MVNTVFM.INI");
    DeleteFileA(fm.c_str());
    ASSERT_TRUE(CopyFileA((dir + "\\MVNTVFM.INI").c_str(), fm.c_str(), FALSE));
    WritePrivateProfileStringA(section, key, value, fm.c_str());
}

int IndexOf(const std::vector<std::string>& texts, const std::string& text)
{
    for (size_t i = 0; i < texts.size(); i++) {
        if (texts[i] == text)
            return (int)i;
    }
    return -1;
}

TEST_F(TvmainLinks, ProgramsHoldingTheCardAreClosedInOrderBeforeTheStart)
{
    // A TV program of the suite is refused by the class test before any of this; the FM radio program takes
    // its key instead.
    const char* const roles[] = {"hwsnap", "fm",        "windvr", "winvcr",    "powervcr",  "powervcr2",
                                 "mpw",    "vidcapapp", "vidcap", "trayagent", "audiograb", "rmt"};
    for (const char* role : roles)
        Run(role);
    Standin& cinema = Run("wincinema");

    const std::string dir = MakeFolder("tvlinks_a.tmp", true);
    auto tv = Launch(dir);
    ASSERT_NE(nullptr, tv->WaitReady(60000));
    for (auto& s : standins_) {
        if (s.get() != &cinema) {
            EXPECT_TRUE(s->WaitExit());
        }
    }

    // Each program got the request it understands; the sent requests and the clicked button, each waited
    // on, arrive in the order of the closing routines, and the DVD manager hears of the TV program last.
    const int chain[] = {
        FirstLine("fm", WM_COMMAND, 4080),  FirstLine("winvcr", WM_LBUTTONUP),
        FirstLine("powervcr", WM_DESTROY),  FirstLine("mpw", WM_CLOSE),
        FirstLine("vidcapapp", WM_CLOSE),   FirstLine("vidcap", WM_CLOSE),
        FirstLine("trayagent", WM_DESTROY), FirstLine("audiograb", WM_DESTROY),
        FirstLine("rmt", WM_DESTROY),       FirstLine("wincinema", 0x40B, 112),
    };
    for (size_t i = 0; i < sizeof(chain) / sizeof(chain[0]); i++) {
        SCOPED_TRACE(i);
        EXPECT_GE(chain[i], 0);
        if (i > 0) {
            EXPECT_LT(chain[i - 1], chain[i]);
        }
    }
    EXPECT_GE(FirstLine("hwsnap", WM_CLOSE), 0);
    EXPECT_GE(FirstLine("windvr", WM_CLOSE), 0);
    EXPECT_GE(FirstLine("powervcr2", WM_CLOSE), 0);
    const std::vector<LogMsg> notice = Messages(log_, "wincinema", 0x40B);
    ASSERT_EQ(1u, notice.size());
    EXPECT_EQ(0, notice[0].lParam);
    EXPECT_EQ("posted", notice[0].origin);
    EXPECT_TRUE(cinema.Running());
    EXPECT_EQ(0, tv->PowerOff());
}

// A program on the TV program's key that ignores Power Off, or a WinVCR that ignores its stop button, is
// given up on after its wait, and the start goes on.
TEST_F(TvmainLinks, ProgramsGivenUpOnDoNotStopTheStart)
{
    Standin& other = Run("fm", "stay");
    Standin& vcr = Run("winvcr", "stay");
    const std::string dir = MakeFolder("tvlinks_a.tmp", true);
    auto tv = Launch(dir);
    ASSERT_NE(nullptr, tv->WaitReady(60000));
    const std::vector<LogMsg> offs = Messages(log_, "fm", WM_COMMAND);
    ASSERT_EQ(10u, offs.size());
    EXPECT_GE(offs.back().tick - offs.front().tick, 900u);
    EXPECT_GE(FirstLine("winvcr", WM_LBUTTONUP), 0);
    EXPECT_TRUE(other.Running());
    EXPECT_TRUE(vcr.Running());
    EXPECT_EQ(0, tv->PowerOff());
}

// A handle left in the window directory may since have been given to an unrelated program's window: the
// starting TV program sends it none of its closing requests, under whichever key it stands.
TEST_F(TvmainLinks, WindowOfAnotherProgramUnderAKeyIsNotClosed)
{
    Standin& foreign = Run("foreign");
    const std::string h = std::to_string((int)(INT_PTR)foreign.window());
    WriteFileBytes(IfolderIni(), "[VFW]\r\nhWndVFW=" + h + "\r\nhWndRMT=" + h + "\r\n[trayagent]\r\nhWnd=" +
                                     h + "\r\n[audiograb]\r\nhWnd=" + h + "\r\n");
    auto tv = Launch(MakeFolder("tvlinks_a.tmp", true));
    ASSERT_NE(nullptr, tv->WaitReady());
    EXPECT_EQ(0, tv->PowerOff());
    for (UINT m : {(UINT)WM_COMMAND, (UINT)WM_CLOSE, (UINT)WM_DESTROY})
        EXPECT_TRUE(Messages(log_, "foreign", m).empty()) << m;
    EXPECT_TRUE(foreign.Running());
}

TEST_F(TvmainLinks, SnapshotViewerIsClosedAtExit)
{
    const std::string dir = MakeFolder("tvlinks_a.tmp", true);
    // The debug switch keeps the program's log after it ends.
    WriteFileBytes(WinDirFile("MVNTV.INI"), "[DATA]\r\nDebug=1\r\n");
    auto tv = Launch(dir);
    ASSERT_NE(nullptr, tv->WaitReady());
    Standin& viewer = Run("snap");
    EXPECT_TRUE(Messages(log_, "snap", WM_CLOSE).empty());
    EXPECT_EQ(0, tv->PowerOff());
    EXPECT_TRUE(viewer.WaitExit());
    const std::vector<LogMsg> close = Messages(log_, "snap", WM_CLOSE);
    ASSERT_EQ(1u, close.size());
    EXPECT_EQ("sent", close[0].origin);
    const std::vector<std::string> texts = ProgramLog(dir);
    const int first = IndexOf(texts, "CodeBeforeDestroy");
    EXPECT_GE(first, 0);
    EXPECT_EQ(first + 1, IndexOf(texts, "CodeBeforeDestroy : AppKill_SHOWBMP"));
}

// A recorder or capture program that does not close keeps the card: the TV program ends at once, and the
// programs after it in the order are not asked.
TEST_F(TvmainLinks, ProgramThatStaysEndsTheStart)
{
    const struct {
        const char* role;
        UINT request;
    } cases[] = {{"powervcr", WM_DESTROY}, {"mpw", WM_CLOSE}, {"vidcapapp", WM_CLOSE}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.role);
        log_ = FreshLog("links.log");
        Standin& holder = Run(c.role, "stay");
        Standin& tray = Run("trayagent");
        const std::string dir = MakeFolder("tvlinks_a.tmp", true);
        auto tv = Launch(dir);
        EXPECT_EQ(0, tv->WaitExit(60000));
        EXPECT_EQ(0, CountWindows("tvmainCLASS"));
        EXPECT_GE(FirstLine(c.role, c.request), 0);
        EXPECT_TRUE(Messages(log_, "trayagent", WM_DESTROY).empty());
        EXPECT_TRUE(tray.Running());
        holder.Kill();
        tray.Kill();
    }
}

TEST_F(TvmainLinks, SharedFrameLivesWhileTheProgramRuns)
{
    const std::string dir = MakeFolder("tvlinks_a.tmp", true);
    // The debug switch keeps the program's log after it ends.
    WriteFileBytes(WinDirFile("MVNTV.INI"), "[DATA]\r\nDebug=1\r\n");
    auto tv = Launch(dir);
    ASSERT_NE(nullptr, tv->WaitReady());
    const std::string args = "\"" + log_ + "\" shmread \"Morvane Shared Memory\"";
    ASSERT_EQ(0, RunProgram(Exe(), args));
    EXPECT_EQ("shm Morvane Shared Memory open=1 command=0 reserved=0 status=0 bpp=24 width=768 height=576 "
              "size=1327104",
              ReadLog(log_).back());
    EXPECT_EQ(0, tv->PowerOff());
    ASSERT_EQ(0, RunProgram(Exe(), args));
    EXPECT_EQ("shm Morvane Shared Memory open=0", ReadLog(log_).back());
    const std::vector<std::string> texts = ProgramLog(dir);
    EXPECT_GE(IndexOf(texts, "Close Shared Memory"), 0);
}

TEST_F(TvmainLinks, WindowDirectoryWithAndWithoutVideo)
{
    HWND dead = CreateWindowA("STATIC", "gone", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    DestroyWindow(dead);
    const std::string stale = std::to_string((int)(INT_PTR)dead);
    for (int noVideo : {0, 1}) {
        SCOPED_TRACE(noVideo);
        const std::string dir = MakeFolder("tvlinks_a.tmp", true);
        // Stale entries of programs that ended abnormally are skipped without delay.
        WriteFileBytes(IfolderIni(),
                       "[VFW]\r\nhWndVFW=" + stale + "\r\nhWndRMT=" + stale + "\r\nnCopyVFW=4101\r\n");
        SeedSharedSettings(dir, "VFW", "NoVideo", noVideo ? "1" : "0");
        auto tv = Launch(dir);
        HWND panel = tv->WaitReady();
        ASSERT_NE(nullptr, panel);
        EXPECT_EQ("TV", IniFileValue(IfolderIni(), "VFW", "ExecType"));
        // The video frame, or none without video.
        const HWND frame = noVideo ? nullptr : FindWindowA("IvCap", "IvCap");
        EXPECT_EQ(noVideo != 0, frame == nullptr);
        EXPECT_EQ(std::to_string((int)(INT_PTR)frame), IniFileValue(IfolderIni(), "VFW", "hWndFrame"));
        EXPECT_EQ(noVideo ? std::to_string((int)(INT_PTR)panel) : stale,
                  IniFileValue(IfolderIni(), "VFW", "hWndRMT"));
        EXPECT_EQ(0, tv->PowerOff());
        EXPECT_EQ("0", IniFileValue(IfolderIni(), "VFW", "nCopyVFW"));
        EXPECT_EQ(noVideo ? "0" : stale, IniFileValue(IfolderIni(), "VFW", "hWndRMT"));
        EXPECT_EQ("tvmainCLASS", IniFileValue(IfolderIni(), "VFW", "ClassTV")); // never cleared
    }
}

// Instance keys of this test's own under the real paths, removed afterwards with every part of the path the
// test created.
class InstanceKeys
{
  public:
    explicit InstanceKeys(const std::vector<std::string>& keys)
    {
        for (const std::string& k : keys) {
            const std::string missing = FirstMissingKey(k);
            if (missing.empty()) {
                ok_ = false; // the machine has this instance: not the test's to change
                continue;
            }
            created_.push_back(missing);
            HKEY h;
            RegCreateKeyExA(HKEY_LOCAL_MACHINE, k.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h,
                            nullptr);
            RegCloseKey(h);
        }
    }
    ~InstanceKeys()
    {
        for (auto it = created_.rbegin(); it != created_.rend(); ++it)
            SHDeleteKeyA(HKEY_LOCAL_MACHINE, it->c_str());
    }
    bool ok() const { return ok_; }

  private:
    std::vector<std::string> created_;
    bool ok_ = true;
};

std::string StoredText(const char* subkey, const char* name)
{
    char text[64] = "";
    DWORD size = sizeof(text), type = 0;
    HKEY k;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, subkey, 0, KEY_READ, &k) != ERROR_SUCCESS)
        return "<no key>";
    LONG rc = RegQueryValueExA(k, name, nullptr, &type, reinterpret_cast<BYTE*>(text), &size);
    RegCloseKey(k);
    return rc == ERROR_SUCCESS && type == REG_SZ ? text : "<none>";
}

TEST_F(TvmainLinks, SystemSettingsAtStartUp)
{
    const std::string display0 = "System\\CurrentControlSet\\Services\\Class\\Display\\0000\\DEFAULT";
    const std::string monitor63 = "System\\CurrentControlSet\\Services\\Class\\Monitor\\0063";
    for (int suspendOff : {1, 0}) {
        SCOPED_TRACE(suspendOff);
        InstanceKeys keys({display0, monitor63});
        if (!keys.ok())
            GTEST_SKIP() << "this machine has display or monitor instances of its own";
        const std::string dir = MakeFolder("tvlinks_a.tmp", true);
        SeedSharedSettings(dir, "TV", "SuspendOff", suspendOff ? nullptr : "0");
        auto tv = Launch(dir);
        ASSERT_NE(nullptr, tv->WaitReady());
        EXPECT_EQ(suspendOff ? "0" : "<none>", StoredText(display0.c_str(), "ResumeReset"));
        EXPECT_EQ(suspendOff ? "0" : "<none>", StoredText(monitor63.c_str(), "DPMS"));
        EXPECT_EQ("<no key>", StoredText("System\\CurrentControlSet\\Services\\Class\\Display\\0001\\DEFAULT",
                                         "ResumeReset"));
        EXPECT_EQ("N", StoredText(SYSTEM_RESTORE_KEY, "SystemRestore"));

        const std::vector<std::string> texts = ProgramLog(dir);
        int version = -1, lang = -1;
        for (size_t i = 0; i < texts.size(); i++) {
            if (texts[i].rfind("Windows Version ", 0) == 0)
                version = (int)i;
            if (texts[i].rfind("GetSystemDefaultLangID = ", 0) == 0)
                lang = (int)i;
        }
        EXPECT_GE(version, 0);
        EXPECT_EQ(version + 1, lang);
        EXPECT_EQ(0, tv->PowerOff());
    }
}

TEST_F(TvmainLinks, SchedulerCommandStartsTheSchedulerOnceAndOpensItsDialog)
{
    const std::string dir = MakeFolder("tvlinks_a.tmp", true);
    ASSERT_TRUE(CopyFileA(Exe().c_str(), (dir + "\\timerrec.EXE").c_str(), FALSE));
    const std::string schedLog = dir + "\\standin.log";
    auto tv = Launch(dir);
    HWND panel = tv->WaitReady();
    ASSERT_NE(nullptr, panel);

    PostMessageA(panel, WM_COMMAND, 4148, 0);
    ASSERT_GE(WaitLine(schedLog, "msg scheduler main 273 2000 0 posted"), 0);
    PostMessageA(panel, WM_COMMAND, 4148, 0);
    for (int i = 0; i < 250 && Messages(schedLog, "scheduler", WM_COMMAND).size() < 2; i++)
        PumpFor(20);
    EXPECT_EQ(2u, Messages(schedLog, "scheduler", WM_COMMAND).size());

    const std::vector<std::string> lines = ReadLog(schedLog);
    const int start = FindLine(lines, "start scheduler");
    ASSERT_GE(start, 0);
    EXPECT_EQ(-1,
              FindLine(lines, "start scheduler", start + 1));    // the running scheduler is not started again
    EXPECT_NE(std::string::npos, lines[start].find(" show=1 ")); // shown normally
    HWND scheduler = FindWindowA("MVN_SCHEDULE", "recplan");
    ASSERT_NE(nullptr, scheduler);
    PostMessageA(scheduler, WM_CLOSE, 0, 0);
    EXPECT_TRUE(WaitForWindowGone(scheduler));
    EXPECT_EQ(0, tv->PowerOff());
}

TEST_F(TvmainLinks, WaitingScheduledRecordingIsPostedAtTheEndOfStartUp)
{
    for (int schedule : {1, 0}) {
        SCOPED_TRACE(schedule);
        const std::string dir = MakeFolder("tvlinks_a.tmp", true);
        SeedSharedSettings(dir, "recplan", "Schedule", schedule ? "1" : "0");
        auto tv = Launch(dir);
        ASSERT_NE(nullptr, tv->WaitReady());
        const std::vector<std::string> texts = ProgramLog(dir);
        const int posted = IndexOf(texts, "Scheduled recording waiting");
        if (schedule) {
            // Posted once the card is loaded, as the last command the start-up gives itself.
            EXPECT_GT(posted, IndexOf(texts, "TVP_LOAD_DRIVER = 0"));
            EXPECT_LT(posted, IndexOf(texts, "DesktopInit done"));
        } else {
            EXPECT_EQ(-1, posted);
        }
        EXPECT_EQ(0, tv->PowerOff());
    }
}

// At exit the tray program takes over the remote control; the next TV program closes it again.
TEST_F(TvmainLinks, TrayProgramStartedAtExitIsClosedByTheNextStart)
{
    const std::string dir = MakeFolder("tvlinks_a.tmp", true);
    ASSERT_TRUE(CopyFileA(Exe().c_str(), (dir + "\\trayagent.EXE").c_str(), FALSE));
    const std::string trayLog = dir + "\\standin.log";
    {
        auto tv = Launch(dir);
        ASSERT_NE(nullptr, tv->WaitReady());
        EXPECT_EQ(0, tv->PowerOff());
    }
    const int ready = WaitLine(trayLog, "ready trayagent");
    ASSERT_GE(ready, 0);
    const std::vector<std::string> lines = ReadLog(trayLog);
    EXPECT_NE(std::string::npos, lines[FindLine(lines, "start trayagent")].find(" show=1 "));
    HWND tray = FindWindowA("trayagent", "trayagent");
    ASSERT_NE(nullptr, tray);
    EXPECT_EQ(std::to_string((int)(INT_PTR)tray), IniFileValue(IfolderIni(), "trayagent", "hWnd"));

    // A PC about to be shut down after a recording gets no tray program.
    WritePrivateProfileStringA("QL5840.Param", "Shutdown", "1", WinDirFile("MVNTVFM.INI").c_str());
    DeleteFileA((dir + "\\trayagent.EXE").c_str());
    {
        auto tv = Launch(dir);
        ASSERT_NE(nullptr, tv->WaitReady());
        EXPECT_TRUE(WaitForWindowGone(tray));
        const std::vector<LogMsg> destroy = Messages(trayLog, "trayagent", WM_DESTROY);
        ASSERT_FALSE(destroy.empty());
        EXPECT_EQ("sent", destroy[0].origin);
        ASSERT_TRUE(CopyFileA(Exe().c_str(), (dir + "\\trayagent.EXE").c_str(), FALSE));
        EXPECT_EQ(0, tv->PowerOff());
    }
    PumpFor(1000);
    EXPECT_EQ(1, (int)Messages(trayLog, "trayagent", WM_DESTROY).size());
    EXPECT_EQ(nullptr, FindWindowA("trayagent", "trayagent"));
    int starts = 0;
    for (const std::string& l : ReadLog(trayLog))
        starts += l.rfind("start trayagent", 0) == 0;
    EXPECT_EQ(1, starts);
}

// The paint program gets the picture file as one argument, blanks and all.
TEST_F(TvmainLinks, PaintProgramOpensThePictureFile)
{
    const std::string accessories = "C:\\Program Files\\Accessories";
    const bool madeFolder = CreateDirectoryA(accessories.c_str(), nullptr) != FALSE;
    {
        ScopedFile mspaint(accessories + "\\Mspaint.exe"), mspaintLog(accessories + "\\standin.log");
        ScopedFile brush(WinDirFile("PBRUSH.EXE")), brushLog(WinDirFile("standin.log"));
        const char file[] = "C:\\my snaps\\ZI 2000.BMP";

        EXPECT_EQ(0u, AppRunPaint(file)); // neither program: nothing started

        ASSERT_TRUE(CopyFileA(Exe().c_str(), brush.c_str(), FALSE));
        EXPECT_GT(AppRunPaint(file), 31u);
        ASSERT_GE(WaitLine(brushLog.path(), "exit args"), 0);
        std::vector<std::string> lines = ReadLog(brushLog.path());
        EXPECT_EQ(std::string("arg 1=") + file, lines[FindLine(lines, "arg 1=")]);
        EXPECT_EQ(-1, FindLine(lines, "arg 2="));
        EXPECT_NE(std::string::npos, lines[FindLine(lines, "start args")].find(" show=1 "));

        // The accessories' program comes first.
        ASSERT_TRUE(CopyFileA(Exe().c_str(), mspaint.c_str(), FALSE));
        DeleteFileA(brushLog.c_str());
        EXPECT_GT(AppRunPaint(file), 31u);
        ASSERT_GE(WaitLine(mspaintLog.path(), "exit args"), 0);
        lines = ReadLog(mspaintLog.path());
        EXPECT_EQ(std::string("arg 1=") + file, lines[FindLine(lines, "arg 1=")]);
        EXPECT_FALSE(FileExists(brushLog.path()));
        // The started copies end by themselves; their files go before the scope puts back what was there.
        EXPECT_TRUE(RemoveWhenFree(mspaint.path()));
        EXPECT_TRUE(RemoveWhenFree(brush.path()));
    }
    if (madeFolder)
        RemoveDirectoryA(accessories.c_str());
}

} // namespace
