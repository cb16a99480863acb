// The test harness itself, run by check_harness.sh one case at a time (--gtest_filter): what a pass, a skip,
// a failure and a crash each make of a test program's exit code and output.
#include "testsupport.h"

#include <gtest/gtest.h>

TEST(HarnessProbe, Passes)
{
    EXPECT_EQ(4, 2 + 2);
}

TEST(HarnessProbe, Skips)
{
    GTEST_SKIP() << "skipped on purpose";
}

TEST(HarnessProbe, Fails)
{
    ADD_FAILURE() << "failed on purpose";
}

TEST(HarnessProbe, Crashes)
{
    volatile int* nowhere = nullptr;
    *nowhere = 1;
}

// A message box nobody expected is read and dismissed from the watch's own thread, so the test goes on.
TEST(HarnessProbe, UnexpectedBoxIsDismissedAndReported)
{
    testsupport::BoxWatch watch;
    EXPECT_EQ(IDOK, MessageBoxA(nullptr, "The device is busy.", "MCI Error", MB_OK | MB_ICONEXCLAMATION));
    EXPECT_EQ("MCI Error: The device is busy.\n", watch.Seen());
}

// A program that ends right after its tests still ends with their result.
TEST(HarnessProbe, FailsAndEndsRightAfterItsTests)
{
    testsupport::EndRightAfterTheTests();
    ADD_FAILURE() << "failed on purpose";
}
