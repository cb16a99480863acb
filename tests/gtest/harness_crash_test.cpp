// A test program that crashes must fail its ctest entry: the runner marks this one as expected to fail.
#include <gtest/gtest.h>

TEST(Harness, AnUnhandledFaultEndsTheProgramWithFailure)
{
    volatile int* nowhere = nullptr;
    *nowhere = 1;
}
