// The remote poll and the timer tick in this process, over a scripted library entry and a tick counter of
// the test's own.
#include "trayagent.h"
#include "traytest.h"

#include "suite/wnddir.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace testsupport;
using namespace traytest;

namespace
{

// The library's answers to GetTVParam, one a call, the last one repeated.
std::vector<int> answers;
size_t answerAt;
std::vector<DWORD> asked;
DWORD now;

int TVAPI ScriptedGet(DWORD command)
{
    asked.push_back(command);
    if (answers.empty())
        return 0;
    const int value = answers[std::min(answerAt, answers.size() - 1)];
    answerAt++;
    return value;
}

DWORD WINAPI TestTick()
{
    return now;
}

LRESULT CALLBACK PlainProc(HWND h, UINT m, WPARAM w, LPARAM l)
{
    return DefWindowProcA(h, m, w, l);
}

HWND PlainWindow(const char* cls)
{
    WNDCLASSA wc = {};
    wc.lpfnWndProc = PlainProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = cls;
    RegisterClassA(&wc);
    return CreateWindowA(cls, cls, WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr, wc.hInstance, nullptr);
}

class TrayLogic : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        TrayStateReset(GetModuleHandleA(nullptr));
        // Bound: any module handle stands for the library, the entry is the script.
        tray.library = GetModuleHandleA(nullptr);
        tray.getTVParam = ScriptedGet;
        tray.tick = TestTick;
        answers.clear();
        answerAt = 0;
        asked.clear();
        now = 100000;
        window_ = PlainWindow("TrayLogicTestOwner");
    }
    void TearDown() override
    {
        DestroyWindow(window_);
        TrayStateReset(GetModuleHandleA(nullptr));
    }
    // Takes the WM_DESTROY the tick posted to the window, if any.
    bool TakeDestroy()
    {
        MSG msg;
        bool got = false;
        // Wine hands out a waiting WM_QUIT whatever the filter asks for.
        while (PeekMessageA(&msg, window_, WM_DESTROY, WM_DESTROY, PM_REMOVE))
            got |= msg.message == WM_DESTROY;
        return got;
    }
    int Poll(int answer, DWORD at)
    {
        answers = {answer};
        answerAt = 0;
        now = at;
        return TrayRemotePoll();
    }
    std::string Fm() const { return WinDirFile("MVNTVFM.INI"); }

    SettingsFiles files_;
    HWND window_ = nullptr;
};

} // namespace

TEST(TrayRemoteCode, ValidCodesCarryBit6AndAreNeitherFFNor7F)
{
    struct {
        int answer;
        int code;
    } cases[] = {
        {0x52, 18},
        {0x45, 5},
        {0x40, 0},
        {0x7E, 62},
        {0x7F, TRAY_NO_KEY},
        {0xFF, TRAY_NO_KEY},
        {0xC0, 0},            // bit 7 plays no part
        {0x12, TRAY_NO_KEY},  // a raw code without the valid bit
        {0x00, TRAY_NO_KEY},
        {0x152, 18},          // only the low byte counts
        {0x17F, TRAY_NO_KEY},
        {TV_ERR_UNSUPPORTED, TRAY_NO_KEY}, // 0x...FE: an error code, though its low byte looks like key 62
        {TV_ERR_BUSY, TRAY_NO_KEY},
        {-46, TRAY_NO_KEY},   // 0x...D2 would read as the Power key
    };
    for (auto& c : cases)
        EXPECT_EQ(c.code, TrayRemoteCode(c.answer)) << std::hex << c.answer;
}

// A held key gives one key per 700 ms, except the digits and the channel and volume steps, which give a key
// at every poll. (Code 63 cannot arrive: 0x7F means no key.)
TEST_F(TrayLogic, HeldKeysAreFilteredFor700MsExceptDigitsAndSteps)
{
    const int everyPoll[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 26, 27, 30, 31};
    for (int code = 0; code < 63; code++) {
        TrayStateReset(GetModuleHandleA(nullptr));
        tray.library = GetModuleHandleA(nullptr);
        tray.getTVParam = ScriptedGet;
        tray.tick = TestTick;
        const bool repeats = std::find(std::begin(everyPoll), std::end(everyPoll), code) != std::end(everyPoll);
        ASSERT_EQ(code, Poll(0x40 | code, 5000)) << code;
        EXPECT_EQ(repeats ? code : TRAY_NO_KEY, Poll(0x40 | code, 5001)) << code;
        EXPECT_EQ(repeats ? code : TRAY_NO_KEY, Poll(0x40 | code, 5699)) << code;
        EXPECT_EQ(code, Poll(0x40 | code, 5700)) << code;
    }
}

TEST_F(TrayLogic, HoldingCode20GivesAKeyEvery700Ms)
{
    struct {
        DWORD at;
        int code;
    } polls[] = {{1000, 20}, {1200, TRAY_NO_KEY}, {1699, TRAY_NO_KEY}, {1700, 20},
                 {1900, TRAY_NO_KEY}, {2400, 20}, {2450, TRAY_NO_KEY}};
    for (auto& p : polls)
        EXPECT_EQ(p.code, Poll(0x54, p.at)) << p.at;
    // Another key in between makes the held key new again.
    EXPECT_EQ(21, Poll(0x55, 2500));
    EXPECT_EQ(20, Poll(0x54, 2550));
    // Across the wrap of the tick counter the time still counts.
    EXPECT_EQ(20, Poll(0x54, 0xFFFFFF00u));
    EXPECT_EQ(TRAY_NO_KEY, Poll(0x54, 0x100));
    EXPECT_EQ(20, Poll(0x54, 0x2C0));
}

TEST_F(TrayLogic, NoReadWhileATvProgramShowsVideoAndADeadHandleIsCleared)
{
    const std::string folder = WinDirFile("IFOLDER.INI");
    HWND tv = PlainWindow("TrayLogicTestTv");
    ASSERT_TRUE(tv);
    WndDirWrite(WNDDIR_VFW, WNDDIR_HWND_VFW, tv);
    EXPECT_EQ(TRAY_NO_KEY, Poll(0x45, 1000));
    EXPECT_TRUE(asked.empty()) << "the receiver is the TV program's";
    EXPECT_EQ(std::to_string((int)(INT_PTR)tv), IniFileValue(folder, "VFW", "hWndVFW"));

    DestroyWindow(tv);
    EXPECT_EQ(5, Poll(0x45, 2000));
    EXPECT_EQ(std::vector<DWORD>{TVP_REMOTE_KEY}, asked);
    EXPECT_EQ("0", IniFileValue(folder, "VFW", "hWndVFW")) << "a handle that is no window is cleared";

    // Unbound, nothing is read.
    asked.clear();
    tray.library = nullptr;
    EXPECT_EQ(TRAY_NO_KEY, Poll(0x45, 3000));
    EXPECT_TRUE(asked.empty());
}

TEST_F(TrayLogic, PowerDelayIsAtLeast100AndWrittenBack)
{
    struct {
        const char* stored;
        int delay;
    } cases[] = {{nullptr, 2000}, {"50", 100}, {"-5", 100}, {"100", 100}, {"3000", 3000}, {"abc", 100}};
    for (auto& c : cases) {
        TrayStateReset(GetModuleHandleA(nullptr));
        tray.timerPeriod = 50;
        WritePrivateProfileStringA("QL5840", "PowerDelay", c.stored, "MVNTVFM.INI");
        TrayTick(window_);
        EXPECT_EQ(c.delay, tray.powerDelay) << (c.stored ? c.stored : "(none)");
        EXPECT_EQ(std::to_string(c.delay), IniFileValue(Fm(), "QL5840", "PowerDelay"));
    }
}

// Keys are dropped while the ticks' time is below the power delay; after it the Power key ends the program
// with the restart asked for, and other keys do nothing.
TEST_F(TrayLogic, PowerKeyCountsOnlyAfterThePowerDelay)
{
    WritePrivateProfileStringA("QL5840", "PowerDelay", "150", "MVNTVFM.INI");
    tray.timerPeriod = 50;
    answers = {0x52, 0, 0, 0x45, 0x52};
    const bool destroyAfter[] = {false, false, false, false, true};
    for (size_t i = 0; i < 5; i++) {
        now = 10000 + (DWORD)i * 1000;
        TrayTick(window_);
        EXPECT_EQ(destroyAfter[i], TakeDestroy()) << "tick " << i + 1;
        EXPECT_EQ(destroyAfter[i], tray.restartWanted) << "tick " << i + 1;
    }
    EXPECT_EQ(5u, asked.size());
    EXPECT_EQ(150, tray.elapsed) << "counted up to the delay, no further";
}

TEST_F(TrayLogic, PausedTicksReadNothing)
{
    tray.timerPeriod = 50;
    answers = {0x52};
    tray.paused = true;
    for (int i = 0; i < 3; i++)
        TrayTick(window_);
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(0, tray.elapsed);
    tray.paused = false;
    TrayTick(window_);
    EXPECT_EQ(1u, asked.size());
    // A tick entered again while one runs does nothing.
    tray.tickBusy = true;
    TrayTick(window_);
    EXPECT_EQ(1u, asked.size());
}

TEST_F(TrayLogic, OtherCaptureProgramsEndTheProgram)
{
    tray.timerPeriod = 50;
    HWND mpw = PlainWindow("MPWClass");
    ASSERT_TRUE(mpw);
    TrayTick(window_);
    EXPECT_TRUE(TakeDestroy());
    EXPECT_EQ(1u, asked.size()) << "the tick goes on to the remote";
    DestroyWindow(mpw);

    HWND nmgen = PlainWindow("NMGenWindowClass");
    ASSERT_TRUE(nmgen);
    TrayTick(window_);
    EXPECT_TRUE(TakeDestroy());
    EXPECT_EQ(1u, asked.size()) << "the tick ends at once";
    EXPECT_FALSE(tray.tickBusy);
    DestroyWindow(nmgen);
    TrayTick(window_);
    EXPECT_FALSE(TakeDestroy());
    EXPECT_FALSE(tray.restartWanted);
}

TEST_F(TrayLogic, TimerPeriodFromGpioTimerAndNoTimerForZero)
{
    TrayRegisterClasses(GetModuleHandleA(nullptr));
    struct {
        const char* stored;
        int period;
    } cases[] = {{nullptr, 200}, {"0", 0}, {"35", 35}, {"-20", 200}};
    for (auto& c : cases) {
        WritePrivateProfileStringA("Remote", "GpioTimer", c.stored, "MVNTVFM.INI");
        HWND main = TrayCreateMainWindow(GetModuleHandleA(nullptr));
        ASSERT_TRUE(main);
        EXPECT_FALSE(IsWindowVisible(main));
        EXPECT_EQ(c.period, tray.timerPeriod) << (c.stored ? c.stored : "(none)");
        EXPECT_EQ(c.period != 0, KillTimer(main, TRAY_TIMER_ID) != FALSE) << (c.stored ? c.stored : "(none)");
        DestroyWindow(main);
    }
}
