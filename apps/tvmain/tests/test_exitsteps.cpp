// Steps of the start-up and the shutdown run in this process: the sound-mode button that leaves the panel
// once, the forced display mode and its restore, the PC's shutdown, and the files the exit removes.
#include "panel/panel.h"
#include "panel/skinbuttons.h"
#include "program/displaymode.h"
#include "program/program.h"
#include "program/shutdown.h"
#include "program/startup.h"
#include "settings/appstate.h"
#include "suite/syscalls.h"
#include "suite/tvcommands.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace testsupport;

namespace
{

// What the replaced system calls were asked.
std::vector<std::string> g_calls;
LONG g_displayResult = DISP_CHANGE_SUCCESSFUL;

LONG RecordDisplay(DEVMODEA* mode, DWORD flags)
{
    char text[96];
    SystemDisplayText(mode, flags, text, sizeof(text));
    g_calls.push_back(text);
    return g_displayResult;
}

BOOL RecordExit(UINT flags, DWORD reason)
{
    g_calls.push_back("exit " + std::to_string(flags) + " " + std::to_string(reason));
    return TRUE;
}

class ExitSteps : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        AppStateReset();
        g_calls.clear();
        g_displayResult = DISP_CHANGE_SUCCESSFUL;
        SystemDisplayCallSet(RecordDisplay);
        SystemExitCallSet(RecordExit);
        GetCurrentDirectoryA(sizeof(curDir_), curDir_);
    }
    void TearDown() override
    {
        SetCurrentDirectoryA(curDir_);
        DisplayModeRestore();
        SystemDisplayCallSet(nullptr);
        SystemExitCallSet(nullptr);
    }
    void Fm(const std::string& body) { WriteFileBytes(fm_.path(), body); }

    ScopedFile tv_{WinDirFile("MVNTV.INI")};
    ScopedFile fm_{WinDirFile("MVNTVFM.INI")};
    char curDir_[MAX_PATH];
};

TEST_F(ExitSteps, CardWithoutSoundModesLosesItsButtonOnce)
{
    const struct {
        const char* fm;
        int dx, dy, mode;
    } cases[] = {
        {"[TV]\r\nMTS=0\r\n", 567, 121, 0},
        {"", 567, 121, 0},
        {"[TV]\r\nMTS=1\r\n", 0, 0, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fm);
        AppStateReset();
        Fm(c.fm);
        const SKINBUTTON* mts = SkinButtonFind(IDM_MTS);
        ASSERT_NE(nullptr, mts);
        const int x = mts->x, y = mts->y;
        StartupSourceAndFormat();
        EXPECT_EQ(x + c.dx, mts->x);
        EXPECT_EQ(y + c.dy, mts->y);
        // The settings load that follows leaves the button where the start-up put it.
        DesktopIni(1);
        EXPECT_EQ(c.mode, soundState.tvMtsMode);
        EXPECT_EQ(x + c.dx, mts->x);
        EXPECT_EQ(y + c.dy, mts->y);
    }
}

TEST_F(ExitSteps, FormatFromTheVideoSystemText)
{
    Fm("[TV]\r\nSystem=144\r\n[Pixel]\r\nVideo System=PAL-I\r\n[Country]\r\nCountry=United Kingdom\r\n");
    StartupSourceAndFormat();
    EXPECT_EQ(35, tvFormat);
    EXPECT_STREQ("United Kingdom", tuningState.tvCountry);
    Fm("[TV]\r\nSystem=144\r\n[Pixel]\r\nVideo System=PAL-i\r\n");
    StartupSourceAndFormat();
    EXPECT_EQ(144, tvFormat);
    Fm("");
    StartupSourceAndFormat();
    EXPECT_EQ(1, tvFormat); // [TV] System's default
}

TEST_F(ExitSteps, ForcedDisplayModeIsPutBackOnce)
{
    DEVMODEA current = {};
    current.dmSize = sizeof(current);
    ASSERT_TRUE(EnumDisplaySettingsA(nullptr, ENUM_CURRENT_SETTINGS, &current));
    const std::string original = "ChangeDisplaySettings " + std::to_string(current.dmPelsWidth) + "x" +
                                 std::to_string(current.dmPelsHeight) + "x" +
                                 std::to_string(current.dmBitsPerPel);

    EXPECT_EQ(1, DisplayModeForce(800, 600));
    EXPECT_EQ(1, DisplayModeRestore());
    EXPECT_EQ(0, DisplayModeRestore());
    // The switch is not stored; the restore writes back the mode the registry held.
    EXPECT_EQ((std::vector<std::string>{"ChangeDisplaySettings 800x600x16 flags=0x0", original + " flags=0x1"}),
              g_calls);

    // A mode the display refuses was never set, so nothing is put back.
    g_calls.clear();
    g_displayResult = DISP_CHANGE_BADMODE;
    EXPECT_EQ(0, DisplayModeForce(640, 480));
    EXPECT_EQ(0, DisplayModeRestore());
    EXPECT_EQ((std::vector<std::string>{"ChangeDisplaySettings 640x480x16 flags=0x0"}), g_calls);
}

TEST_F(ExitSteps, ShutdownGoesThroughTheReplaceableCall)
{
    EXPECT_EQ(TRUE, SystemShutdown(EWX_SHUTDOWN | EWX_FORCE | EWX_POWEROFF));
    EXPECT_EQ((std::vector<std::string>{"exit 13 0"}), g_calls);
}

// Earlier versions left files in the root of C:. When the program runs from there, they are the program's
// own - the channel table just saved, the log being written - and stay.
TEST_F(ExitSteps, RootFilesStayWhenTheProgramRunsFromTheRoot)
{
    const char* const root[] = {"C:\\TVCFG.BIN", "C:\\recplan.BIN", "C:\\IVCAPARM.BIN", "C:\\ERRMSG.INI",
                                "C:\\CHINFO.TXT"};
    std::vector<std::unique_ptr<ScopedFile>> kept;
    for (const char* path : root) {
        kept.push_back(std::make_unique<ScopedFile>(path));
        ASSERT_TRUE(WriteFileBytes(path, "own"));
    }

    ASSERT_TRUE(SetCurrentDirectoryA("c:\\"));
    ShutdownRemoveTemporaryFiles();
    for (const char* path : root)
        EXPECT_TRUE(FileExists(path)) << path;

    // From any other folder they are leftovers.
    ASSERT_TRUE(SetCurrentDirectoryA(ExeDir().c_str()));
    ShutdownRemoveTemporaryFiles();
    for (const char* path : root)
        EXPECT_FALSE(FileExists(path)) << path;
}

} // namespace
