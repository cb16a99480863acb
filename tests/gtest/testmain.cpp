#include "testsupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdio.h>
#include <windows.h>

// Under Wine a process that dies of an unhandled fault can end with status 0; a test program must never
// look as if it passed when it crashed.
static LONG WINAPI CrashExit(EXCEPTION_POINTERS* info)
{
    fprintf(stderr, "test program crashed: exception 0x%08lX at %p\n",
            info && info->ExceptionRecord ? (unsigned long)info->ExceptionRecord->ExceptionCode : 0ul,
            info && info->ExceptionRecord ? info->ExceptionRecord->ExceptionAddress : nullptr);
    fflush(stderr);
    ExitProcess(3);
    return EXCEPTION_EXECUTE_HANDLER;
}

// The exit code of a program that skipped a test and failed none: its ctest entry then reads "Skipped", not
// "Passed" (a passing exit code would hide the skip; a failure always wins).
const int kSkippedExitCode = 77;

int main(int argc, char** argv)
{
    SetUnhandledExceptionFilter(CrashExit);
    // A crashing test should report, not wait on a dialog.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    setvbuf(stdout, nullptr, _IONBF, 0);
    ::testing::InitGoogleMock(&argc, argv);
    int result = RUN_ALL_TESTS();
    const ::testing::UnitTest& run = *::testing::UnitTest::GetInstance();
    if (result == 0 && run.skipped_test_count() > 0) {
        printf("%d test%s skipped: the program reports itself as skipped\n", run.skipped_test_count(),
               run.skipped_test_count() == 1 ? "" : "s");
        result = kSkippedExitCode;
    }
    if (testsupport::EndingRightAfterTheTests()) {
        fflush(stdout);
        fflush(stderr);
        TerminateProcess(GetCurrentProcess(), (UINT)result);
    }
    return result;
}
