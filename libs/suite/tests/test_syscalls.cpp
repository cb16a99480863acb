// The replaceable system calls: a call put in place receives every request, and a program driven from
// outside records its requests in the file SUITE_SYSTEM_CALLS names instead of making them.
#include "suite/syscalls.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace testsupport;

namespace
{

std::vector<std::string> g_seen;

BOOL SeenExit(UINT flags, DWORD reason)
{
    g_seen.push_back("exit " + std::to_string(flags) + " " + std::to_string(reason));
    return FALSE;
}

LONG SeenDisplay(DEVMODEA* mode, DWORD flags)
{
    g_seen.push_back("display " + std::to_string(mode ? mode->dmPelsWidth : 0) + " " + std::to_string(flags));
    return DISP_CHANGE_BADMODE;
}

TEST(SystemCalls, ReplacedCallsGetTheRequestsAndGiveTheirResults)
{
    SystemExitCallSet(SeenExit);
    SystemDisplayCallSet(SeenDisplay);
    DEVMODEA mode = {};
    mode.dmPelsWidth = 640;
    EXPECT_EQ(FALSE, SystemExitWindows(EWX_SHUTDOWN | EWX_FORCE | EWX_POWEROFF, 7));
    EXPECT_EQ(DISP_CHANGE_BADMODE, SystemDisplayChange(&mode, CDS_UPDATEREGISTRY));
    EXPECT_EQ((std::vector<std::string>{"exit 13 7", "display 640 1"}), g_seen);
    SystemExitCallSet(nullptr);
    SystemDisplayCallSet(nullptr);
}

TEST(SystemCalls, DisplayRequestsAsText)
{
    DEVMODEA mode = {};
    mode.dmPelsWidth = 800;
    mode.dmPelsHeight = 600;
    mode.dmBitsPerPel = 16;
    char text[96];
    SystemDisplayText(&mode, 0, text, sizeof(text));
    EXPECT_STREQ("ChangeDisplaySettings 800x600x16 flags=0x0", text);
    SystemDisplayText(nullptr, CDS_UPDATEREGISTRY, text, sizeof(text));
    EXPECT_STREQ("ChangeDisplaySettings registry flags=0x1", text);
    SystemDisplayText(&mode, CDS_UPDATEREGISTRY, text, 20); // cut to the buffer
    EXPECT_STREQ("ChangeDisplaySettin", text);
}

// The variable is read once per process, at the first request that no replaced call takes: this test sets
// it before any such request of this program. (Only display requests here: were the variable ignored, an
// exit request would end the whole Wine session; the TV program's shutdown test records one.)
TEST(SystemCalls, RecordedInsteadOfMadeWhenTheEnvironmentNamesAFile)
{
    const std::string log = ExeDir() + "\\suite_syscalls.log";
    RemoveFile(log);
    ASSERT_TRUE(SetEnvironmentVariableA(SYSTEM_CALLS_ENV, log.c_str()));
    DEVMODEA mode = {};
    mode.dmPelsWidth = 1024;
    mode.dmPelsHeight = 768;
    mode.dmBitsPerPel = 32;
    EXPECT_EQ(DISP_CHANGE_SUCCESSFUL, SystemDisplayChange(&mode, 0));
    EXPECT_EQ(DISP_CHANGE_SUCCESSFUL, SystemDisplayChange(nullptr, 0));
    EXPECT_EQ((std::vector<std::string>{"ChangeDisplaySettings 1024x768x32 flags=0x0",
                                        "ChangeDisplaySettings registry flags=0x0"}),
              ReadLines(log));
    RemoveFile(log);
}

} // namespace
