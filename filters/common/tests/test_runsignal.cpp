#include "filtercommon/runsignal.h"

#include <gtest/gtest.h>

namespace
{

// A Run that comes before the worker has reached its wait is kept until the worker takes it.
TEST(RunSignal, AStartBeforeTheWaitIsKept)
{
    RunSignal s;
    ASSERT_EQ(0, s.Create());
    EXPECT_TRUE(s.Start());
    EXPECT_FALSE(s.InRun());
    EXPECT_EQ(0, s.Wait(0));
    EXPECT_TRUE(s.InRun());
}

// A Run while a run is in progress (a pause, then Run) leaves nothing behind: once that run has ended the
// worker waits for a new Run instead of starting one by itself.
TEST(RunSignal, AStartDuringARunLeavesNothingBehind)
{
    RunSignal s;
    ASSERT_EQ(0, s.Create());
    int prepared = 0;
    ASSERT_TRUE(s.Start([&] { prepared++; }));
    ASSERT_EQ(0, s.Wait(0));
    EXPECT_FALSE(s.Start([&] { prepared++; }));
    EXPECT_FALSE(s.Start());
    EXPECT_EQ(1, prepared);
    s.RunEnded();
    EXPECT_FALSE(s.InRun());
    EXPECT_EQ(2, s.Wait(50));
    // The next Run asks for a run again, and prepares it.
    EXPECT_TRUE(s.Start([&] { prepared++; }));
    EXPECT_EQ(2, prepared);
    EXPECT_EQ(0, s.Wait(0));
}

// Two Runs before the worker takes either start one run.
TEST(RunSignal, StartsBeforeTheWaitMakeOneRun)
{
    RunSignal s;
    ASSERT_EQ(0, s.Create());
    EXPECT_TRUE(s.Start());
    EXPECT_FALSE(s.Start());
    ASSERT_EQ(0, s.Wait(0));
    s.RunEnded();
    EXPECT_EQ(2, s.Wait(0));
}

// Wake lets the worker look at its alive flag whatever the state, without starting a run.
TEST(RunSignal, WakeReleasesTheWaitWithoutARun)
{
    RunSignal s;
    EXPECT_EQ(1, s.Wait(0)) << "no event yet";
    ASSERT_EQ(0, s.Create());
    EXPECT_EQ(1, s.Create());
    EXPECT_EQ(0, s.Wake());
    EXPECT_EQ(0, s.Wait(0));
    EXPECT_FALSE(s.InRun());
    EXPECT_EQ(2, s.Wait(0));
    EXPECT_TRUE(s.Start());
    EXPECT_EQ(0, s.Wait(0));
    EXPECT_TRUE(s.InRun());
}

// The filter's pattern: Run, Stop (the worker ends its run and tells the filter), Run again at once, while
// the worker is still on its way back to its wait. Every Run gives a run.
struct Worker {
    RunSignal signal;
    HANDLE stopped = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    volatile LONG runs = 0;
    volatile bool alive = true;
    ~Worker() { CloseHandle(stopped); }

    static DWORD WINAPI Proc(LPVOID p)
    {
        Worker* w = static_cast<Worker*>(p);
        for (;;) {
            if (w->signal.Wait() != 0 || !w->alive)
                return 0;
            InterlockedIncrement(&w->runs);
            w->signal.RunEnded();
            SetEvent(w->stopped);
            // Tidying up after the run: a Run that comes now finds nobody waiting.
            Sleep(5);
        }
    }
};

TEST(RunSignal, ARunRightAfterAStopIsNotLost)
{
    Worker w;
    ASSERT_EQ(0, w.signal.Create());
    HANDLE thread = CreateThread(nullptr, 0, Worker::Proc, &w, 0, nullptr);
    ASSERT_NE(nullptr, thread);
    const LONG kRuns = 20;
    for (LONG i = 0; i < kRuns; ++i) {
        w.signal.Start();
        ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(w.stopped, 5000)) << "run " << i << " never started";
    }
    EXPECT_EQ(kRuns, w.runs);
    w.alive = false;
    w.signal.Wake();
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread, 5000));
    CloseHandle(thread);
}

} // namespace
