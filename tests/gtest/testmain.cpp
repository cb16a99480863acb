#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdio.h>
#include <windows.h>

int main(int argc, char** argv)
{
    // A crashing test should report, not wait on a dialog.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    setvbuf(stdout, nullptr, _IONBF, 0);
    ::testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
