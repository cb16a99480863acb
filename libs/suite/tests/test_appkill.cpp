#include "standinkit.h"
#include "suite/appkill.h"
#include "suite/wnddir.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string.h>

using namespace testsupport;
using namespace standin;

namespace
{

class AppKillTest : public ::testing::Test
{
  protected:
    void SetUp() override { log_ = FreshLog("appkill.log"); }
    static void TearDownTestSuite() { RemovePrograms(ExeDir() + "\\appkill_programs"); }

    // Starts a stand-in and waits for its window. The outside programs known by their program files run as
    // copies under those names.
    Standin& Run(const char* role, const char* options = "")
    {
        standins_.push_back(std::make_unique<Standin>());
        Standin& s = *standins_.back();
        EXPECT_TRUE(s.Start(log_, role, options, ProgramFor(role)));
        EXPECT_NE(nullptr, s.WaitReady()) << role;
        return s;
    }

    static std::string ProgramFor(const char* role)
    {
        return ProgramOf(role, ExeDir() + "\\appkill_programs");
    }

    ScopedFile directory_{WinDirFile("IFOLDER.INI")};
    std::string log_;
    std::vector<std::unique_ptr<Standin>> standins_;
};

struct Timed {
    int result;
    DWORD ms;
};
Timed Call(int (*routine)())
{
    const DWORD start = GetTickCount();
    const int result = routine();
    return Timed{result, GetTickCount() - start};
}

// The fastest of three calls: a routine that waits, waits every time; a loaded machine delays only now and
// then.
Timed Fastest(int (*routine)())
{
    Timed best = Call(routine);
    for (int i = 0; i < 2; i++) {
        const Timed t = Call(routine);
        if (t.ms < best.ms)
            best = t;
    }
    return best;
}

// A ceiling for the routines' own waits that only a routine waiting in the wrong place, or hanging, reaches;
// the waits themselves are read from the stand-ins' log, which a loaded machine does not stretch.
const DWORD kLooseCeilingMs = 30000;

// Waits until the role's window logged a message of the number (a posted request may be handled after the
// routine returns); the messages.
std::vector<LogMsg> WaitMessages(const std::string& log, const char* role, UINT message)
{
    std::vector<LogMsg> got;
    for (int i = 0; i < 500 && (got = Messages(log, role, message)).empty(); i++)
        PumpFor(20);
    return got;
}

// Programs that do close: the request each one understands reaches its window, the way the program expects
// it (sent, so its handler has run when the routine returns, or posted), and the program ends.
TEST_F(AppKillTest, EachProgramGetsItsOwnRequestAndCloses)
{
    const struct {
        const char* name;
        int (*routine)();
        const char* role;
        UINT message;
        unsigned long wParam;
        const char* origin;
    } cases[] = {
        {"HWSNAP", AppKill_HWSNAP, "hwsnap", WM_CLOSE, 0, "posted"},
        {"SHOWBMP", AppKill_SHOWBMP, "snap", WM_CLOSE, 0, "sent"},
        {"VFW", AppKill_VFW, "tv", WM_COMMAND, 4080, "sent"},
        {"VFW (FM program)", AppKill_VFW, "fm", WM_COMMAND, 4080, "sent"},
        {"WINDVR", AppKill_WINDVR, "windvr", WM_CLOSE, 0, "posted"},
        {"POWERVCR", AppKill_POWERVCR, "powervcr", WM_DESTROY, 0, "sent"},
        {"MPW", AppKill_MPW, "mpw", WM_CLOSE, 0, "sent"},
        {"TRAYAGENT", AppKill_TRAYAGENT, "trayagent", WM_DESTROY, 0, "sent"},
        {"AUDIOGRAB", AppKill_AUDIOGRAB, "audiograb", WM_DESTROY, 0, "sent"},
        {"RMT", AppKill_RMT, "rmt", WM_DESTROY, 0, "sent"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log_ = FreshLog("appkill.log");
        Standin& s = Run(c.role);
        EXPECT_EQ(1, c.routine());
        EXPECT_TRUE(s.WaitExit());
        const std::vector<LogMsg> got = Messages(log_, c.role, c.message);
        ASSERT_FALSE(got.empty());
        EXPECT_EQ("main", got[0].window);
        EXPECT_EQ(c.wParam, got[0].wParam);
        EXPECT_EQ(c.origin, got[0].origin);
    }
}

TEST_F(AppKillTest, NothingToCloseReturnsAtOnce)
{
    // A stale handle: a window of this process that no longer exists.
    HWND dead = CreateWindowA("STATIC", "gone", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    DestroyWindow(dead);
    const std::string stale = std::to_string((int)(INT_PTR)dead);
    const char* const directories[] = {
        "",
        "[VFW]\r\nhWndVFW=0\r\nhWndRMT=0\r\n[trayagent]\r\nhWnd=0\r\n[audiograb]\r\nhWnd=0\r\n",
        "[VFW]\r\nhWndVFW=x\r\nhWndRMT=-\r\n",
    };
    int (*const routines[])() = {AppKill_HWSNAP,    AppKill_SHOWBMP,   AppKill_VFW, AppKill_WINDVR,
                                 AppKill_WINVCR,    AppKill_POWERVCR,  AppKill_MPW, AppKill_VIDCAP,
                                 AppKill_TRAYAGENT, AppKill_AUDIOGRAB, AppKill_RMT};
    for (const char* d : directories) {
        WriteFileBytes(directory_.path(), d);
        for (auto routine : routines) {
            const Timed t = Fastest(routine);
            EXPECT_EQ(1, t.result);
            EXPECT_LT(t.ms, 1000u); // the shortest wait of any routine is a second
        }
    }
    // The stale handles of programs that ended without clearing their keys.
    WriteFileBytes(directory_.path(), "[VFW]\r\nhWndVFW=" + stale + "\r\nhWndRMT=" + stale +
                                          "\r\n[trayagent]\r\nhWnd=" + stale +
                                          "\r\n[audiograb]\r\nhWnd=" + stale + "\r\n");
    for (auto routine : {AppKill_VFW, AppKill_RMT, AppKill_TRAYAGENT, AppKill_AUDIOGRAB}) {
        const Timed t = Fastest(routine);
        EXPECT_EQ(1, t.result);
        EXPECT_LT(t.ms, 1000u); // a Power Off that went unanswered would take 1.1 s
    }
}

// A handle left in the directory by a program that ended may since have been given to an unrelated program's
// window: under whichever key it stands, that program is sent nothing and keeps running.
TEST_F(AppKillTest, WindowOfAnotherProgramUnderAKeyGetsNothing)
{
    Standin& foreign = Run("foreign");
    const std::string h = std::to_string((int)(INT_PTR)foreign.window());
    WriteFileBytes(directory_.path(), "[VFW]\r\nhWndVFW=" + h + "\r\nhWndRMT=" + h +
                                          "\r\n[trayagent]\r\nhWnd=" + h + "\r\n[audiograb]\r\nhWnd=" + h +
                                          "\r\n");
    for (auto routine : {AppKill_VFW, AppKill_RMT, AppKill_TRAYAGENT, AppKill_AUDIOGRAB}) {
        const Timed t = Call(routine);
        EXPECT_EQ(1, t.result);
        EXPECT_LT(t.ms, 1000u);
    }
    PumpFor(200);
    for (UINT m : {(UINT)WM_COMMAND, (UINT)WM_CLOSE, (UINT)WM_DESTROY})
        EXPECT_TRUE(Messages(log_, "foreign", m).empty()) << m;
    EXPECT_TRUE(foreign.Running());
}

// A TV program that ignores Power Off is asked ten times, 100 ms apart, and the caller goes on after about
// 1.1 s without it.
TEST_F(AppKillTest, TvProgramIgnoringPowerOffIsAskedTenTimes)
{
    Standin& tv = Run("tv", "stay");
    const Timed t = Call(AppKill_VFW);
    const DWORD end = GetTickCount();
    EXPECT_EQ(1, t.result);
    EXPECT_GE(t.ms, 1100u);
    EXPECT_LT(t.ms, kLooseCeilingMs);
    const std::vector<LogMsg> got = Messages(log_, "tv", WM_COMMAND);
    ASSERT_EQ(10u, got.size());
    for (size_t i = 0; i < got.size(); i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(4080u, got[i].wParam);
        EXPECT_EQ("sent", got[i].origin);
        if (i > 0) {
            EXPECT_GE(got[i].tick - got[i - 1].tick, 100u);
        }
    }
    // After the last request: its step, then the wait that follows in any case.
    EXPECT_GE(end - got.back().tick, 200u);
    EXPECT_TRUE(tv.Running());
}

// Programs that stay: the routines that report it give 0 after their full wait; the others give up
// silently with 1.
TEST_F(AppKillTest, ProgramsThatStayAreReportedAfterTheirWait)
{
    const struct {
        const char* name;
        int (*routine)();
        const char* role;
        UINT request; // asked once, the wait following
        int result;
        DWORD minMs;
    } cases[] = {
        {"WINVCR", AppKill_WINVCR, "winvcr", WM_LBUTTONUP, 0, 1000},
        {"POWERVCR", AppKill_POWERVCR, "powervcr", WM_DESTROY, 0, 1000},
        {"MPW", AppKill_MPW, "mpw", WM_CLOSE, 0, 5000},
        {"VIDCAP", AppKill_VIDCAP, "vidcap", WM_CLOSE, 0, 5000},
        {"TRAYAGENT", AppKill_TRAYAGENT, "trayagent", WM_DESTROY, 1, 1000},
        {"AUDIOGRAB", AppKill_AUDIOGRAB, "audiograb", WM_DESTROY, 1, 1000},
        {"RMT", AppKill_RMT, "rmt", WM_DESTROY, 1, 1100},
        {"HWSNAP", AppKill_HWSNAP, "hwsnap", WM_CLOSE, 1, 0},
        {"SHOWBMP", AppKill_SHOWBMP, "snap", WM_CLOSE, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Standin& s = Run(c.role, "stay");
        const Timed t = Call(c.routine);
        EXPECT_EQ(c.result, t.result);
        EXPECT_GE(t.ms, c.minMs);
        EXPECT_LT(t.ms, c.minMs + kLooseCeilingMs);
        EXPECT_EQ(1u, WaitMessages(log_, c.role, c.request).size());
        EXPECT_TRUE(s.Running());
        s.Kill();
    }
}

TEST_F(AppKillTest, WinVcrIsStoppedByItsSecondUnnamedButton)
{
    Standin& vcr = Run("winvcr");
    EXPECT_EQ(1, AppKill_WINVCR());
    EXPECT_TRUE(vcr.WaitExit());
    // Only the stop button was pressed: a button down, then a button up, both posted.
    const std::vector<LogMsg> downs = Messages(log_, "winvcr", WM_LBUTTONDOWN);
    const std::vector<LogMsg> ups = Messages(log_, "winvcr", WM_LBUTTONUP);
    ASSERT_EQ(1u, downs.size());
    ASSERT_EQ(1u, ups.size());
    EXPECT_EQ("child4", downs[0].window);
    EXPECT_EQ("child4", ups[0].window);
    EXPECT_EQ("posted", downs[0].origin);
    EXPECT_EQ("posted", ups[0].origin);
    EXPECT_LT(downs[0].line, ups[0].line);
    EXPECT_TRUE(Messages(log_, "winvcr", WM_CLOSE).empty());
}

TEST_F(AppKillTest, PowerVcrIsDestroyedThenClosedAndItsCompanionClosed)
{
    Standin& vcr = Run("powervcr");
    Standin& companion = Run("powervcr2");
    EXPECT_EQ(1, AppKill_POWERVCR());
    EXPECT_TRUE(vcr.WaitExit());
    EXPECT_TRUE(companion.WaitExit());
    const std::vector<LogMsg> destroy = Messages(log_, "powervcr", WM_DESTROY);
    ASSERT_FALSE(destroy.empty());
    EXPECT_EQ("sent", destroy[0].origin);
    // The close request follows the destroy request, when the program is still there to take it.
    for (const LogMsg& m : Messages(log_, "powervcr", WM_CLOSE)) {
        EXPECT_GT(m.line, destroy[0].line);
        EXPECT_EQ("sent", m.origin);
    }
    const std::vector<LogMsg> companionClose = Messages(log_, "powervcr2", WM_CLOSE);
    ASSERT_EQ(1u, companionClose.size());
    EXPECT_EQ("posted", companionClose[0].origin);
    EXPECT_GT(companionClose[0].line, destroy[0].line);
}

TEST_F(AppKillTest, PowerVcrThatStaysLeavesItsCompanionAlone)
{
    Run("powervcr", "stay");
    Standin& companion = Run("powervcr2");
    EXPECT_EQ(0, AppKill_POWERVCR());
    EXPECT_TRUE(Messages(log_, "powervcr2", WM_CLOSE).empty());
    EXPECT_TRUE(companion.Running());
}

TEST_F(AppKillTest, VidcapClosesTheApplicationThenTheCaptureWindow)
{
    Standin& vidcap = Run("vidcap");
    Standin& app = Run("vidcapapp");
    EXPECT_EQ(1, AppKill_VIDCAP());
    EXPECT_TRUE(app.WaitExit());
    EXPECT_TRUE(vidcap.WaitExit());
    const std::vector<LogMsg> first = Messages(log_, "vidcapapp", WM_CLOSE);
    const std::vector<LogMsg> second = Messages(log_, "vidcap", WM_CLOSE);
    ASSERT_EQ(1u, first.size());
    ASSERT_EQ(1u, second.size());
    EXPECT_LT(first[0].line, second[0].line);
}

TEST_F(AppKillTest, VidcapApplicationThatStaysStopsBeforeTheCaptureWindow)
{
    Run("vidcapapp", "stay");
    Standin& vidcap = Run("vidcap");
    EXPECT_EQ(0, AppKill_VIDCAP());
    EXPECT_TRUE(Messages(log_, "vidcap", WM_CLOSE).empty());
    EXPECT_TRUE(vidcap.Running());
}

// A TV program that no longer takes its messages cannot hold the program that closes it.
TEST_F(AppKillTest, HungTvProgramDoesNotHangTheCaller)
{
    Standin& tv = Run("tv", "hang hidden");
    const Timed t = Call(AppKill_VFW);
    EXPECT_EQ(1, t.result);
    EXPECT_LT(t.ms, 60000u);
    EXPECT_TRUE(tv.Running());
    tv.Kill();
}

} // namespace
