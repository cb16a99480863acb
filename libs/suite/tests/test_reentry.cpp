#include "suite/reentry.h"

#include <gtest/gtest.h>

namespace
{

int g_flag;

// A handler with an early way out and a nested call of itself, the way a message pumped inside it would
// call it again.
int Handler(int depth, bool leaveEarly, int* innerResult)
{
    ReentryGuard busy(g_flag);
    if (!busy)
        return -7;
    if (leaveEarly)
        return 1;
    if (depth == 0)
        *innerResult = Handler(1, false, innerResult);
    return 0;
}

TEST(ReentryGuard, NestedEntryIsRefusedAndTheFlagIsClearedOnEveryWayOut)
{
    g_flag = 0;
    int inner = 0;
    EXPECT_EQ(0, Handler(0, false, &inner));
    EXPECT_EQ(-7, inner) << "the nested call finds its own flag set";
    EXPECT_EQ(0, g_flag);

    EXPECT_EQ(1, Handler(0, true, &inner));
    EXPECT_EQ(0, g_flag) << "an early return clears it too";
}

TEST(ReentryGuard, ARefusedGuardLeavesTheRunningHoldersFlagSet)
{
    g_flag = 1;
    {
        ReentryGuard second(g_flag);
        EXPECT_FALSE(second);
    }
    EXPECT_EQ(1, g_flag);
    g_flag = 0;
}

} // namespace
