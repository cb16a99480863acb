// The test harness itself, run by check_harness.sh one case at a time (--gtest_filter): what a pass, a skip, a
// failure and a crash each make of a test program's exit code and output.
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
