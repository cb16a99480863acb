// The panel timer's rules in this process, over a test tick count, a test free-space source and a test remote
// receiver: the recording clock (count, freeze, time limit, the growth watchdog at second 6, the remote keys
// during a recording), the remote poll's repeat filter, the tick pause, the channel number entry's arithmetic
// and its time-out. Commands the tick posts to the panel go to this thread's queue (the panel is null here).
#include "commands/apptimer.h"
#include "commands/keyinput.h"
#include "panel/panel.h"
#include "panel/skinbuttons.h"
#include "program/program.h"
#include "settings/appstate.h"
#include "suite/tvcommands.h"
#include "video/videoparts.h"

#include <gtest/gtest.h>

#include <string.h>

#include <deque>
#include <string>
#include <vector>

namespace
{

DWORD fakeNow;
DWORD FakeNow()
{
    return fakeNow;
}

int freeKB;
int freeCalls;
std::string freePath;
int FakeFree(const char* path)
{
    freeCalls++;
    freePath = path;
    return freeKB;
}

std::deque<int> codes;
int codeReads;
int FakeCode()
{
    codeReads++;
    if (codes.empty())
        return 0xFF;
    const int c = codes.front();
    codes.pop_front();
    return c;
}

struct Posted {
    UINT message;
    WPARAM wParam;
    bool operator==(const Posted& o) const { return message == o.message && wParam == o.wParam; }
};
std::ostream& operator<<(std::ostream& os, const Posted& p)
{
    return os << (p.message == WM_COMMAND ? "cmd " : p.message == WM_KEYDOWN ? "key " : "msg ") << p.wParam;
}
Posted Cmd(int command)
{
    return Posted{WM_COMMAND, (WPARAM)command};
}
Posted Key(int key)
{
    return Posted{WM_KEYDOWN, (WPARAM)key};
}

// What was posted to this thread's queue since the last call.
std::vector<Posted> Drain()
{
    std::vector<Posted> out;
    MSG m;
    while (PeekMessageA(&m, (HWND)-1, 0, 0, PM_REMOVE))
        out.push_back(Posted{m.message, m.wParam});
    return out;
}

class TimerKeys : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        AppStateReset();
        panelState.panelReady = 1;
        panelState.startupDone = 1;
        panelState.remoteOn = 1;
        appState.tvLibAttached = 1;
        mpgenCardReady = 1;
        mpgenRecGraphRunning = 0;
        fakeNow = 100000;
        freeKB = 0;
        freeCalls = 0;
        codes.clear();
        codeReads = 0;
        AppTickSourceSet(FakeNow);
        AppFreeSourceSet(FakeFree);
        RemoteCodeSourceSet(FakeCode);
        // A status field on a window of this test, so that what the tick shows is kept in the field's record.
        status_ = CreateWindowA("STATIC", "", WS_POPUP, 0, 0, 200, 40, nullptr, nullptr, nullptr, nullptr);
        TextBoxInit(&statusBox, status_, 0, 0, 180, 35);
        Drain();
    }
    void TearDown() override
    {
        Drain();
        AppTickSourceSet(nullptr);
        AppFreeSourceSet(nullptr);
        RemoteCodeSourceSet(nullptr);
        memset(&statusBox, 0, sizeof(statusBox));
        DestroyWindow(status_);
        mpgenRecGraphRunning = 0;
        mpgenRecordFile[0] = 0;
        AppStateReset();
    }
    // A recording as the recording graph starts it: the running clock, the file and the free space at start.
    static void Recording(const char* file, long freeAtStart, long limit = 0)
    {
        recordClock = RECORD_CLOCK{};
        recordClock.period = APP_CLOCK_RUNNING;
        recordClock.freeAtStart = freeAtStart;
        recordClock.timeLimit = limit;
        lstrcpyA(mpgenRecordFile, file);
        mpgenRecGraphRunning = 1;
        panelState.recRetryCount = 1;
    }
    // One clock tick a second later.
    static void ClockSecond()
    {
        fakeNow += 1000;
        AppTimerTick(nullptr, APP_TIMER_CLOCK_ID);
    }
    static int PanelTick(DWORD advanceMs)
    {
        fakeNow += advanceMs;
        return AppTimerTick(nullptr, PANEL_TIMER_ID);
    }

    HWND status_ = nullptr;
};

TEST(TimerRules, ClockTextAndWatchdogWindow)
{
    const struct {
        long seconds;
        const char* text;
    } texts[] = {{0, "00:00:00"}, {6, "00:00:06"}, {59, "00:00:59"}, {61, "00:01:01"}, {3599, "00:59:59"},
                 {3600, "01:00:00"}, {36061, "10:01:01"}};
    for (const auto& t : texts) {
        char out[16];
        AppClockText(t.seconds, out, sizeof(out));
        EXPECT_STREQ(t.text, out) << t.seconds;
    }
    // Free space against the start value of 10000 KB: shrunk by 420 KB or less, or grown by less than 128 KB,
    // means the file has not grown.
    const struct {
        long freeNow;
        int notGrowing;
    } window[] = {{9579, 0}, {9580, 1}, {9999, 1}, {10000, 1}, {10127, 1}, {10128, 0}, {0, 0}, {20000, 0}};
    for (const auto& w : window)
        EXPECT_EQ(w.notGrowing, AppFileNotGrowing(w.freeNow, 10000)) << w.freeNow;
}

TEST(TimerRules, RemoteCodesAndTheRepeatFilter)
{
    const struct {
        int code, valid;
    } codesTable[] = {{0x40, 1}, {0x45, 1}, {0x7E, 1}, {0x7F, 0}, {0xFF, 0}, {0x3F, 0}, {0x05, 0}, {0, 0},
                      {0xC5, 1}, {-1, 0}};
    for (const auto& c : codesTable)
        EXPECT_EQ(c.valid, RemoteCodeValid(c.code)) << c.code;
    const int exempt[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 26, 27, 30, 31};
    for (int key = 0; key < 64; key++) {
        bool isExempt = false;
        for (int e : exempt)
            isExempt = isExempt || e == key;
        EXPECT_EQ(isExempt ? 0 : 1, RemoteRepeatDropped(key, key, 1499, 1000)) << key;
        EXPECT_EQ(0, RemoteRepeatDropped(key, key, 1500, 1000)) << key; // 500 ms on: taken again
        EXPECT_EQ(0, RemoteRepeatDropped(key, key ^ 1, 1100, 1000)) << key; // another key: taken
    }
    // Across the wrap of the tick counter.
    EXPECT_EQ(1, RemoteRepeatDropped(21, 21, 100, 0xFFFFFF00u));
    EXPECT_EQ(0, RemoteRepeatDropped(21, 21, 300, 0xFFFFFF00u));
}

// The channel number entry's arithmetic on both bands: the value each step arrives at and whether it ends
// the entry (a two-digit entry also ends it).
TEST(TimerRules, ChannelEntrySteps)
{
    const int E = -1; // Enter
    const struct {
        const char* name;
        bool air;
        std::vector<int> steps;
        int value;
        bool ends;
    } cases[] = {
        {"cable Enter 1 5", false, {E, 1, 5}, 115, true},
        {"cable Enter 5", false, {E, 5}, 105, true},
        {"cable Enter Enter", false, {E, E}, 100, true},
        {"cable Enter 1 (provisional)", false, {E, 1}, 110, false},
        {"cable Enter 2 Enter", false, {E, 2, E}, 102, true},
        {"cable Enter alone", false, {E}, 100, false},
        {"air Enter 3", true, {E, 3}, 13, true},
        {"air Enter Enter", true, {E, E}, 10, true},
        {"air Enter alone", true, {E}, 10, false},
        {"4 2", true, {4, 2}, 42, true},
        {"4", true, {4}, 4, false},
        {"4 Enter", true, {4, E}, 4, true},
        {"0 0", false, {0, 0}, 0, true},
        {"9 9", true, {9, 9}, 99, true},
        {"0 7", false, {0, 7}, 7, true},
    };
    for (const auto& c : cases) {
        CHANNEL_ENTRY entry = {};
        int value = -100;
        bool complete = false;
        for (int s : c.steps)
            value = TVchannelEntryStep(&entry, c.air, s, &complete);
        EXPECT_EQ(c.value, value) << c.name;
        EXPECT_EQ(c.ends, complete || entry.count >= 2) << c.name;
    }
}

// Six seconds into a recording the free space of the file's drive tells whether the file grows: not grown,
// the recording is stopped (and restarted once); grown, the restart is cancelled. No other second checks,
// and a path without a drive letter or a failed query skips the check.
TEST_F(TimerKeys, GrowthWatchdogAtSecondSix)
{
    const struct {
        const char* name;
        const char* file;
        int freeNow;
        int queries;    // free-space queries over eight seconds
        bool stopped;   // IDM_RECORD_END posted at second 6
        int retryAfter; // restarts left afterwards
    } cases[] = {
        {"shrunk by 420 KB: not grown", "D:\\REC.MPG", 10000 - 420, 1, true, 1},
        {"shrunk by 421 KB: grown", "d:\\REC.MPG", 10000 - 421, 1, false, 0},
        {"grown by 127 KB: not grown", "D:\\REC.MPG", 10000 + 127, 1, true, 1},
        {"grown by 128 KB: cleaned, passes", "D:\\REC.MPG", 10000 + 128, 1, false, 0},
        {"failed query", "D:\\REC.MPG", -1, 1, false, 1},
        {"no drive letter", "REC.MPG", 10000, 0, false, 1},
        {"network path", "\\\\srv\\share\\REC.MPG", 10000, 0, false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Recording(c.file, 10000);
        freeKB = c.freeNow;
        freeCalls = 0;
        std::vector<Posted> atSix;
        for (int s = 1; s <= 8; s++) {
            ClockSecond();
            std::vector<Posted> posted = Drain();
            if (s == APP_WATCHDOG_SECOND)
                atSix = posted;
            else
                EXPECT_TRUE(posted.empty()) << "second " << s << ": " << ::testing::PrintToString(posted);
        }
        EXPECT_EQ(c.queries, freeCalls);
        if (c.queries)
            EXPECT_EQ(c.file, freePath);
        EXPECT_EQ(c.stopped ? std::vector<Posted>{Cmd(IDM_RECORD_END)} : std::vector<Posted>{}, atSix);
        EXPECT_EQ(c.retryAfter, panelState.recRetryCount);
        EXPECT_EQ(8, recordClock.seconds);
    }
    // Without the recording graph (a playback) there is no check.
    Recording("D:\\REC.MPG", 10000);
    mpgenRecGraphRunning = 0;
    freeCalls = 0;
    for (int s = 1; s <= 7; s++)
        ClockSecond();
    EXPECT_EQ(0, freeCalls);
}

// The clock's period, its count, its display and the time limit.
TEST_F(TimerKeys, ClockCountsShowsAndEnds)
{
    // Neither the clock nor the remote during recordings: the timer is the one-shot time limit of 90 s. It
    // ends the recording at once, counts nothing and shows nothing.
    recordState.vfwRecordingTimer = 0;
    recordState.vfwRecordingRemote = 0;
    Recording("D:\\REC.MPG", 10000, 90);
    recordClock.period = 90000;
    fakeNow += 90000;
    AppTimerTick(nullptr, APP_TIMER_CLOCK_ID);
    EXPECT_EQ(std::vector<Posted>{Cmd(IDM_RECORD)}, Drain());
    EXPECT_EQ(0, recordClock.seconds);
    EXPECT_EQ(0, freeCalls);
    EXPECT_STREQ("", statusBox.text);

    // The running clock with a limit of 3 s: the count reaches it at the third tick, which ends the
    // recording; the time shows only with RecordingTimer on.
    const struct {
        int timer;
        const char* shown;
    } shows[] = {{0, ""}, {1, "00:00:03"}};
    for (const auto& s : shows) {
        SCOPED_TRACE(s.timer);
        statusBox.text[0] = 0;
        recordState.vfwRecordingTimer = s.timer;
        recordState.vfwRecordingRemote = 1;
        Recording("D:\\REC.MPG", 10000, 3);
        ClockSecond();
        ClockSecond();
        EXPECT_TRUE(Drain().empty());
        ClockSecond();
        EXPECT_EQ(std::vector<Posted>{Cmd(IDM_RECORD)}, Drain());
        EXPECT_STREQ("00:00:03", recordClock.text);
        EXPECT_STREQ(s.shown, statusBox.text);
    }

    // While the Freeze button is on the clock stands still.
    Recording("D:\\REC.MPG", 10000);
    ClockSecond();
    SKINBUTTON* freeze = SkinButtonFind(IDM_FREEZE);
    ASSERT_NE(nullptr, freeze);
    SkinButtonSet(freeze, 1);
    ClockSecond();
    ClockSecond();
    EXPECT_EQ(1, recordClock.seconds);
    SkinButtonSet(freeze, 0);
    ClockSecond();
    EXPECT_EQ(2, recordClock.seconds);
}

// Remote keys during a recording with RecordingRemote on: keys 51 and 53 stop the recording, other keys go
// to the remote map; a repeat within 500 ms is dropped except for the exempt keys. With RecordingRemote off
// the receiver is not read.
TEST_F(TimerKeys, RemoteKeysDuringARecording)
{
    recordState.vfwRecordingRemote = 1;
    const struct {
        int code;
        DWORD afterMs;
        std::vector<Posted> posted;
    } steps[] = {
        {0x40 | 51, 1000, {Cmd(IDM_RECORD)}},
        {0x40 | 53, 1000, {Cmd(IDM_RECORD)}},
        {0x40 | 21, 1000, {Cmd(IDM_MUTE)}},
        {0x40 | 21, 1000, {Cmd(IDM_MUTE)}}, // a second later: taken again
        {0x40 | 27, 1000, {Cmd(IDM_VOLUME_UP)}},
        {0x40 | 33, 1000, {}},               // no action
        {0x7F, 1000, {}},
        {0x15, 1000, {}},                    // bit 0x40 clear: no key
    };
    for (size_t i = 0; i < sizeof(steps) / sizeof(steps[0]); i++) {
        Recording("D:\\REC.MPG", 10000);
        recordClock.seconds = 100; // past the watchdog
        codes.assign({steps[i].code});
        fakeNow += steps[i].afterMs - 1000;
        ClockSecond();
        EXPECT_EQ(steps[i].posted, Drain()) << "step " << i;
    }
    // The repeat filter on the clock's path: the clock fires once a second, so the repeats are made to come
    // within 500 ms by moving the tick count back.
    codes.assign({0x40 | 21});
    fakeNow += 1000;
    AppTimerTick(nullptr, APP_TIMER_CLOCK_ID);
    EXPECT_EQ(std::vector<Posted>{Cmd(IDM_MUTE)}, Drain());
    codes.assign({0x40 | 21});
    fakeNow += 499;
    AppTimerTick(nullptr, APP_TIMER_CLOCK_ID);
    EXPECT_TRUE(Drain().empty());
    codes.assign({0x40 | 27});
    fakeNow += 1;
    AppTimerTick(nullptr, APP_TIMER_CLOCK_ID);
    codes.assign({0x40 | 27});
    fakeNow += 100;
    AppTimerTick(nullptr, APP_TIMER_CLOCK_ID);
    EXPECT_EQ((std::vector<Posted>{Cmd(IDM_VOLUME_UP), Cmd(IDM_VOLUME_UP)}), Drain());

    // RecordingRemote off, or the remote off: nothing is read.
    for (int off = 0; off < 2; off++) {
        recordState.vfwRecordingRemote = off == 0 ? 0 : 1;
        panelState.remoteOn = off == 0 ? 1 : 0;
        codeReads = 0;
        codes.assign({0x40 | 51});
        ClockSecond();
        EXPECT_EQ(0, codeReads) << off;
        EXPECT_TRUE(Drain().empty());
    }
}

// The panel timer's remote poll: a valid key is dispatched once per tick; a repeat within 500 ms is taken
// once except for the exempt keys; the Y key's switch stops the reading; an open dialog or a busy panel
// holds it.
TEST_F(TimerKeys, PanelPollAndItsRepeatFilter)
{
    const struct {
        int code;
        DWORD afterMs;
        std::vector<Posted> posted;
    } steps[] = {
        {0x40 | 5, 200, {Key('5')}},
        {0x40 | 5, 200, {Key('5')}}, // digits are exempt
        {0x40 | 21, 200, {Cmd(IDM_MUTE)}},
        {0x40 | 21, 200, {}}, // within 500 ms: dropped
        {0x40 | 21, 299, {}}, // 499 ms after the acceptance: still dropped
        {0x40 | 21, 1, {Cmd(IDM_MUTE)}},
        {0x40 | 30, 100, {}}, // channel down is sent (to the null panel here): nothing posted
        {0x40 | 31, 100, {Cmd(IDM_VOLUME_DOWN)}},
        {0x40 | 31, 100, {Cmd(IDM_VOLUME_DOWN)}},
        {0x40 | 23, 100, {Key(VK_RETURN)}},
        {0x40 | 10, 100, {Cmd(IDM_CHANNEL_RETURN)}},
        {0xFF, 100, {}},
    };
    for (size_t i = 0; i < sizeof(steps) / sizeof(steps[0]); i++) {
        codes.assign({steps[i].code});
        PanelTick(steps[i].afterMs);
        EXPECT_EQ(steps[i].posted, Drain()) << "step " << i;
    }
    // Held: remote off, a dialog open, the panel busy, the start-up not done.
    int* holds[] = {&panelState.remoteOn, &panelState.dlgBoxOpen, &panelState.panelBusy, &panelState.startupDone};
    const int held[] = {0, 1, 1, 0};
    for (int h = 0; h < 4; h++) {
        const int keep = *holds[h];
        *holds[h] = held[h];
        codes.assign({0x40 | 16});
        codeReads = 0;
        PanelTick(1000);
        EXPECT_EQ(0, codeReads) << h;
        EXPECT_TRUE(Drain().empty()) << h;
        *holds[h] = keep;
    }
    // Without the library or the card, the receiver is not read either.
    appState.tvLibAttached = 0;
    codes.assign({0x40 | 16});
    codeReads = 0;
    PanelTick(1000);
    EXPECT_EQ(0, codeReads);
    EXPECT_EQ(0, RemoteReadCode());
}

// The tick pause of a recording's start and stop: every tick until its end returns at once.
TEST_F(TimerKeys, TickPauseHoldsEveryTick)
{
    AppTickPause(1000);
    codes.assign({0x40 | 16});
    EXPECT_EQ(0, PanelTick(999));
    EXPECT_EQ(0, codeReads);
    EXPECT_EQ(1, PanelTick(1));
    EXPECT_EQ(std::vector<Posted>{Cmd(IDM_MTS)}, Drain());
    // The first tick after the pause cleared it: the tick count may wrap afterwards.
    codes.assign({0x40 | 17});
    fakeNow = 5;
    EXPECT_EQ(1, PanelTick(0));
    EXPECT_EQ(std::vector<Posted>{Cmd(IDM_SRC_NEXT)}, Drain());
}

// A channel number entry with no further key is closed by the tick 2000 ms after its last key (the remote's
// Enter, key 23, as WM_KEYDOWN Enter); the entry's number shows in the status field meanwhile.
TEST_F(TimerKeys, EntryClosedTwoSecondsAfterItsLastKey)
{
    sourceState.tvSource = TV_SOURCE_TUNER_ANTENNA;
    remoteKeys.lastKeyTick = fakeNow;
    channelEntry.count = 1;
    lstrcpyA(channelEntry.digits, "4");
    EXPECT_EQ(0, PanelTick(1000));
    EXPECT_STREQ("4", statusBox.text);
    EXPECT_EQ(0, PanelTick(1000)); // 2000 ms: not yet
    EXPECT_TRUE(Drain().empty());
    EXPECT_EQ(1, PanelTick(1));
    EXPECT_EQ(std::vector<Posted>{Key(VK_RETURN)}, Drain());
    // The dispatch stamped the last key: the next tick waits again.
    EXPECT_EQ(0, PanelTick(200));
    EXPECT_TRUE(Drain().empty());

    // Only a prefix: nothing shown, still closed on time; a tick count below the last key counts as passed.
    channelEntry = CHANNEL_ENTRY{10, 0, ""};
    statusBox.text[0] = 0;
    remoteKeys.lastKeyTick = fakeNow + 50;
    EXPECT_EQ(1, PanelTick(0));
    EXPECT_EQ(std::vector<Posted>{Key(VK_RETURN)}, Drain());
    EXPECT_STREQ("", statusBox.text);
}

} // namespace
