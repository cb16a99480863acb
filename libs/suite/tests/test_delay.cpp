#include "suite/delay.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Two windows: the "panel" whose messages DelayPumpDropMain drops, and another.
struct Seen {
    std::vector<UINT> panel, other;
};
Seen g_seen;

LRESULT CALLBACK PanelProc(HWND h, UINT m, WPARAM w, LPARAM l)
{
    if (m == WM_COMMAND || m == WM_USER + 1)
        g_seen.panel.push_back(m);
    return DefWindowProcA(h, m, w, l);
}

LRESULT CALLBACK OtherProc(HWND h, UINT m, WPARAM w, LPARAM l)
{
    if (m == WM_TIMER || m == WM_COMMAND || m == WM_USER + 1)
        g_seen.other.push_back(m);
    return DefWindowProcA(h, m, w, l);
}

class DelayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        WNDCLASSA wc = {};
        wc.lpfnWndProc = PanelProc;
        wc.lpszClassName = "DelayTestPanel";
        RegisterClassA(&wc);
        wc.lpfnWndProc = OtherProc;
        wc.lpszClassName = "DelayTestOther";
        RegisterClassA(&wc);
        panel_ = CreateWindowA("DelayTestPanel", "", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
        other_ = CreateWindowA("DelayTestOther", "", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
        ASSERT_TRUE(panel_ && other_);
        testsupport::PumpFor(10);
        g_seen = Seen();
        DelaySetMainWindow(panel_);
    }
    void TearDown() override
    {
        DelaySetMainWindow(nullptr);
        DelaySetTickSource(nullptr);
        DestroyWindow(panel_);
        DestroyWindow(other_);
    }
    HWND panel_ = nullptr, other_ = nullptr;
};

DWORD g_tickOffset;
DWORD ShiftedTick()
{
    return GetTickCount() + g_tickOffset;
}

TEST_F(DelayTest, BusyWaitLastsItsTimeAndRestartsOnTheCounterWrap)
{
    DWORD t0 = GetTickCount();
    DelayBusy(0);
    DelayBusy(30);
    EXPECT_GE(GetTickCount() - t0, 30u);

    // Put the wrap 20 ms ahead: the wait restarts there and lasts 20 + 30 ms in all.
    g_tickOffset = 0u - GetTickCount() - 20;
    DelaySetTickSource(ShiftedTick);
    t0 = GetTickCount();
    DelayBusy(30);
    EXPECT_GE(GetTickCount() - t0, 49u);
}

TEST_F(DelayTest, PumpDispatchesEverythingAndIsRightAcrossTheWrap)
{
    PostMessageA(panel_, WM_COMMAND, 4080, 0);
    PostMessageA(other_, WM_USER + 1, 0, 0);
    g_tickOffset = 0u - GetTickCount() - 5;
    DelaySetTickSource(ShiftedTick);
    DWORD t0 = GetTickCount();
    DelayPump(40);
    EXPECT_GE(GetTickCount() - t0, 40u);
    EXPECT_EQ(1u, g_seen.panel.size());
    EXPECT_EQ(1u, g_seen.other.size());

    // Even a zero wait handles a waiting message.
    PostMessageA(other_, WM_USER + 1, 0, 0);
    DelayPumpMsec(0);
    EXPECT_EQ(2u, g_seen.other.size());
}

TEST_F(DelayTest, DropMainLosesPanelCommandsAndDispatchesTheRest)
{
    PostMessageA(panel_, WM_COMMAND, 4080, 0);
    SetTimer(other_, 5, 10, nullptr);
    DelayPumpDropMain(100);
    KillTimer(other_, 5);
    EXPECT_TRUE(g_seen.panel.empty()) << "a panel command during the wait is lost";
    EXPECT_FALSE(g_seen.other.empty()) << "the other window's timer still ticks";
    MSG msg;
    EXPECT_FALSE(PeekMessageA(&msg, panel_, WM_COMMAND, WM_COMMAND, PM_NOREMOVE));
}

// The keeping variant hands back the panel's commands in their order (up to its capacity) and still drops
// the panel's other messages and dispatches the rest.
TEST_F(DelayTest, DropMainKeepsPanelCommandsForTheCaller)
{
    PostMessageA(panel_, WM_COMMAND, 4163, 1);
    PostMessageA(panel_, WM_USER + 1, 0, 0);
    PostMessageA(panel_, WM_COMMAND, 4080, 2);
    PostMessageA(panel_, WM_COMMAND, 4030, 3);
    PostMessageA(other_, WM_USER + 1, 0, 0);
    MSG kept[2] = {};
    EXPECT_EQ(2, DelayPumpDropMainKeepCommands(50, kept, 2));
    EXPECT_TRUE(g_seen.panel.empty());
    EXPECT_EQ(1u, g_seen.other.size());
    EXPECT_EQ(panel_, kept[0].hwnd);
    EXPECT_EQ(4163u, kept[0].wParam);
    EXPECT_EQ(1, (int)kept[0].lParam);
    EXPECT_EQ(4080u, kept[1].wParam);
    MSG msg;
    EXPECT_FALSE(PeekMessageA(&msg, panel_, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(0, DelayPumpDropMainKeepCommands(0, kept, 2));
}

TEST_F(DelayTest, SleepHandlesNoMessage)
{
    PostMessageA(other_, WM_USER + 1, 0, 0);
    DWORD t0 = GetTickCount();
    DelaySleep(100);
    EXPECT_GE(GetTickCount() - t0, 95u);
    EXPECT_TRUE(g_seen.other.empty());
    EXPECT_EQ(0, (int)g_seen.panel.size());
    EXPECT_EQ(1, PumpOneMessage());
    EXPECT_EQ(1u, g_seen.other.size());
    while (PumpOneMessage()) {
    }
    EXPECT_EQ(0, PumpOneMessage());
}

// The exit code of the quit message waiting in this thread's queue, taken out; -1 when none waits.
int TakeQuit()
{
    MSG msg;
    if (!PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE))
        return -1;
    return (int)msg.wParam;
}

// A quit message that arrives during a wait ends the wait at once and stays for the program's own loop,
// with its exit code; a message posted before it is still handled.
TEST_F(DelayTest, QuitEndsEveryPumpingWaitAndIsKeptForTheMessageLoop)
{
    const struct {
        const char* name;
        void (*wait)(DWORD);
    } waits[] = {
        {"DelayPump", DelayPump},
        {"DelayPumpMsec", DelayPumpMsec},
        {"DelayPumpDropMain", DelayPumpDropMain},
    };
    for (const auto& w : waits) {
        SCOPED_TRACE(w.name);
        g_seen = Seen();
        PostMessageA(other_, WM_USER + 1, 0, 0);
        PostQuitMessage(7);
        const DWORD t0 = GetTickCount();
        w.wait(3000);
        EXPECT_LT(GetTickCount() - t0, 1000u);
        EXPECT_EQ(1u, g_seen.other.size());
        EXPECT_TRUE(PumpQuitWaiting());
        EXPECT_EQ(7, TakeQuit());
        EXPECT_FALSE(PumpQuitWaiting());
    }

    // One message at a time: the quit is not dispatched, and it is there again for the next look.
    PostQuitMessage(3);
    EXPECT_EQ(0, PumpOneMessage());
    EXPECT_EQ(0, PumpOneMessage());
    EXPECT_EQ(3, TakeQuit());
}

// A handler that ends the program inside a wait (the panel destroyed from within a nested wait): the quit
// it posts ends the inner wait, then the outer one, and reaches the loop.
LRESULT CALLBACK QuittingProc(HWND h, UINT m, WPARAM w, LPARAM l)
{
    if (m == WM_USER + 2) {
        PostQuitMessage(0);
        DelayPump(2000);
        return 0;
    }
    return DefWindowProcA(h, m, w, l);
}

TEST_F(DelayTest, QuitPostedInANestedWaitEndsTheOuterWaitToo)
{
    SetWindowLongPtrA(other_, GWLP_WNDPROC, (LONG_PTR)QuittingProc);
    PostMessageA(other_, WM_USER + 2, 0, 0);
    const DWORD t0 = GetTickCount();
    DelayPumpDropMain(3000);
    EXPECT_LT(GetTickCount() - t0, 1500u);
    EXPECT_EQ(0, TakeQuit());
    SetWindowLongPtrA(other_, GWLP_WNDPROC, (LONG_PTR)OtherProc);
}

} // namespace
