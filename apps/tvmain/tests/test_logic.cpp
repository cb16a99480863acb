#include "commands/apptimer.h"
#include "commands/launchers.h"
#include "commands/sourcecmd.h"
#include "suite/tvcommands.h"
#include "links/applinks.h"
#include "panel/placement.h"
#include "program/entry.h"
#include "program/preinit.h"
#include "program/program.h"
#include "settings/settings.h"

#include <gtest/gtest.h>
#include <string.h>

namespace
{

TEST(TvmainCommandLine, LogoSwitchAndDriveLetter)
{
    struct {
        const char* cmd;
        int noLogo;
        const char* drive;
    } cases[] = {
        {"", 0, "C:"},           {"d:NOLOGO", 1, "D:"}, {"d: NOLOGO", 1, "D:"}, {"e:\\ nologo", 1, "E:"},
        {"NoLogo", 1, "C:"},     {"x:NOLogo", 0, "X:"}, // only the three exact forms count
        {"nOlOgO", 0, "C:"},     {"Z", 0, "C:"},        // no colon: the default drive
        {":", 0, "C:"},          {"4:", 0, "4:"},       // whatever the first character is, upper-cased
        {"  d:NOLOGO", 1, "C:"},                        // the drive must be the very first character
    };
    for (auto& c : cases) {
        EXPECT_EQ(c.noLogo, AppCmdLineNoLogo(c.cmd)) << "[" << c.cmd << "]";
        char root[3] = "??";
        AppCmdLineDrive(c.cmd, root);
        EXPECT_STREQ(c.drive, root) << "[" << c.cmd << "]";
    }
    EXPECT_EQ(0, AppCmdLineNoLogo(nullptr));
}

TEST(TvmainFileDialog, RecordPreparedOnce)
{
    AppStateReset();
    AppFileDialogInit(nullptr, "d:NOLOGO");
    EXPECT_EQ(sizeof(OPENFILENAMEA), fileDialog.ofnFile.lStructSize);
    EXPECT_STREQ("D:", fileDialog.ofnFile.lpstrInitialDir);
    EXPECT_STREQ("Open file", fileDialog.ofnFile.lpstrTitle);
    EXPECT_EQ(1u, fileDialog.ofnFile.nFilterIndex);
    EXPECT_EQ(256u, fileDialog.ofnFile.nMaxFile);
    EXPECT_EQ(40u, fileDialog.ofnFile.nMaxCustFilter);
    EXPECT_EQ((DWORD)(OFN_HIDEREADONLY | OFN_NOCHANGEDIR | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST),
              fileDialog.ofnFile.Flags);
    // The filter list: four pairs, then the empty end.
    const char* expected[] = {"Config File", "***.CFG",   "Batch File", "***.CMD", "Data File",
                              "***.DAT",     "All Files", "*.*",        ""};
    const char* p = fileDialog.ofnFile.lpstrFilter;
    for (const char* e : expected) {
        EXPECT_STREQ(e, p);
        p += strlen(p) + 1;
    }
    AppFileDialogInit(nullptr, "");
    EXPECT_STREQ("C:", fileDialog.ofnFile.lpstrInitialDir);
}

TEST(TvmainHomeDir, FolderOfTheProgramFile)
{
    struct {
        const char* exe;
        const char* folder;
    } cases[] = {
        {"C:\\Program Files\\TV\\tvmain.exe", "C:\\Program Files\\TV"},
        {"C:\\tvmain.exe", "C:\\"}, // the drive's root, not the drive's current folder
        {"\\\\server\\share\\tvmain.exe", "\\\\server\\share"},
    };
    for (auto& c : cases) {
        char folder[MAX_PATH] = "?";
        EXPECT_TRUE(AppHomeDirOf(c.exe, folder, sizeof(folder))) << c.exe;
        EXPECT_STREQ(c.folder, folder);
    }
    char small[4];
    EXPECT_FALSE(AppHomeDirOf("C:\\TV\\tvmain.exe", small, sizeof(small)));
    EXPECT_FALSE(AppHomeDirOf("tvmain.exe", small, sizeof(small)));
}

TEST(TvmainRemotePoll, PeriodLimits)
{
    struct {
        UINT gpio;
        int remote;
        UINT period;
    } cases[] = {
        {200, 1, 200}, {10, 1, 20},        {19, 1, 20},  {20, 1, 20},   {499, 1, 499}, {500, 1, 500},
        {800, 1, 500}, {(UINT)-1, 1, 500}, {10, 0, 200}, {800, 0, 200}, {300, 7, 300}, // any non-zero Remote
                                                                                       // polls
    };
    for (auto& c : cases)
        EXPECT_EQ(c.period, AppRemotePollPeriod(c.gpio, c.remote)) << c.gpio << " remote " << c.remote;
}

TEST(TvmainSettingsRules, SourceFallbacks)
{
    const char* cable = "vfwSource == TV_SOURCE_TUNER_CABLE && vfwCable == 0";
    const char* air = "vfwSource == TV_SOURCE_TUNER_ANTENNA && vfwAir == 0";
    struct {
        int source;
        SOURCE_SWITCHES on; // cable, air, composite, svhs
        int result;
        const char* complaint;
    } cases[] = {
        {4, {1, 1, 1, 1}, 4, nullptr}, {4, {0, 1, 1, 1}, 5, cable},   {4, {0, 0, 1, 1}, 0, cable},
        {4, {0, 0, 0, 1}, 1, cable},   {4, {0, 0, 0, 0}, 4, cable},   {5, {1, 0, 1, 1}, 4, air},
        {5, {0, 0, 1, 1}, 0, air},     {5, {0, 0, 0, 1}, 1, air},     {5, {0, 0, 0, 0}, 5, air},
        {1, {1, 1, 1, 0}, 4, nullptr}, {1, {0, 1, 1, 0}, 5, nullptr}, {1, {0, 0, 1, 0}, 0, nullptr},
        {1, {0, 0, 0, 0}, 1, nullptr}, {0, {1, 1, 0, 1}, 4, nullptr}, {0, {0, 1, 0, 1}, 5, nullptr},
        {0, {0, 0, 0, 1}, 1, nullptr}, {0, {0, 0, 0, 0}, 0, nullptr}, {2, {0, 0, 0, 0}, 2, nullptr},
        {9, {0, 0, 0, 0}, 9, nullptr},
    };
    for (auto& c : cases) {
        const char* complaint = "unset";
        EXPECT_EQ(c.result, DesktopSourceValidate(c.source, c.on, &complaint)) << c.source;
        if (c.complaint)
            EXPECT_STREQ(c.complaint, complaint) << c.source;
        else
            EXPECT_EQ(nullptr, complaint) << c.source;
    }
}

TEST(TvmainSettingsRules, LimitsAndReplacements)
{
    EXPECT_EQ(255, DesktopLimitUnsigned(300, 255));
    EXPECT_EQ(255, DesktopLimitUnsigned(-1, 255)); // read as unsigned: a negative value is huge
    EXPECT_EQ(0, DesktopLimitUnsigned(0, 15));
    EXPECT_EQ(15, DesktopLimitUnsigned(20, 15));
    EXPECT_EQ(15, DesktopLimitUnsigned(15, 15));

    EXPECT_EQ(128, DesktopPictureDefault(300));
    EXPECT_EQ(128, DesktopPictureDefault(-1));
    EXPECT_EQ(255, DesktopPictureDefault(255));
    EXPECT_EQ(0, DesktopPictureDefault(0));

    for (int m : {2, 3, 4, 8, 9, 10})
        EXPECT_EQ(m, DesktopMtsValidate(m));
    for (int m : {0, 1, 5, 6, 7, 11, -1})
        EXPECT_EQ(2, DesktopMtsValidate(m)) << m;

    EXPECT_EQ(4064, DesktopSlideModeClamp(5000));
    EXPECT_EQ(4061, DesktopSlideModeClamp(0));
    EXPECT_EQ(4063, DesktopSlideModeClamp(4063));
}

TEST(TvmainSettingsRules, JpegTwinOfTheSnapshotName)
{
    char jpg[MAX_PATH];
    DesktopJpegName("C:\\TV\\KS001.BMP", jpg, sizeof(jpg));
    EXPECT_STREQ("C:\\TV\\KS001.JPG", jpg);
    DesktopJpegName("SNAP", jpg, sizeof(jpg)); // four characters: all replaced
    EXPECT_STREQ(".JPG", jpg);
    DesktopJpegName("AB", jpg, sizeof(jpg)); // shorter: nothing kept
    EXPECT_STREQ(".JPG", jpg);
    char small[8];
    DesktopJpegName("LONGNAME.BMP", small, sizeof(small)); // never past the buffer
    EXPECT_STREQ("LON.JPG", small);
}

TEST(TvmainPlacementRules, PanelWidthFollowsTheSource)
{
    struct {
        int source, setupY, width, dy;
    } cases[] = {
        {4, 88, 0, 0},       {5, 88, 0, 0},     // tuner, button shown: nothing changes
        {0, 88, 450, 500},   {1, 88, 450, 500}, // non-tuner: button leaves, panel narrows
        {1, 588, 0, 0},      {0, 588, 0, 0},    // already narrow
        {5, 588, 566, -500}, {4, 588, 566, -500},
    };
    for (auto& c : cases) {
        int dy = 123;
        EXPECT_EQ(c.width, PanelWidthFor(c.source, c.setupY, &dy)) << c.source << " " << c.setupY;
        EXPECT_EQ(c.dy, dy) << c.source << " " << c.setupY;
    }
}

TEST(TvmainPlacementRules, FixedFrameRectangle)
{
    const FRAMEPOS fixed{80, 64, 864, 480};
    FRAMEPOS r = FrameFixPosCompute(1, fixed, 1280, 1024);
    EXPECT_EQ(80, r.x);
    EXPECT_EQ(864, r.width);
    r = FrameFixPosCompute(1, FRAMEPOS{80, 64, 2000, 480}, 1024, 768);
    EXPECT_EQ(0, r.x);
    EXPECT_EQ(0, r.y);
    EXPECT_EQ(1024, r.width);
    EXPECT_EQ(768, r.height);
    r = FrameFixPosCompute(0, fixed, 1024, 768); // centred 640 x 480
    EXPECT_EQ(192, r.x);
    EXPECT_EQ(144, r.y);
    EXPECT_EQ(640, r.width);
    EXPECT_EQ(480, r.height);
    r = FrameFixPosCompute(0, fixed, 600, 400); // the centred one does not fit either
    EXPECT_EQ(0, r.x);
    EXPECT_EQ(600, r.width);
    EXPECT_EQ(400, r.height);
}

TEST(TvmainPlacementRules, HomePosition)
{
    POINT p = PanelHomePosition(1280, 994);
    EXPECT_EQ(357, p.x);
    EXPECT_EQ(874, p.y);
    p = PanelHomePosition(500, 400); // narrower than the panel: at the left edge
    EXPECT_EQ(0, p.x);
    EXPECT_EQ(280, p.y);
}

// A panel that stays where it was created is pulled wholly into the work area (0, 0, 1280, 994 here); one
// larger than the area keeps its top left corner inside.
TEST(TvmainPlacementRules, FixedPlaceInsideTheWorkArea)
{
    const RECT area = {0, 0, 1280, 994};
    const struct {
        RECT panel;
        POINT expected;
    } cases[] = {
        {{1280, 327, 1426, 657}, {1134, 327}}, // right of the screen: against its right edge
        {{0, 2000, 566, 2120}, {0, 874}},      // below the screen: against the work area's bottom
        {{-50, -20, 96, 310}, {0, 0}},         // above and left: against the top left corner
        {{100, 100, 246, 430}, {100, 100}},    // inside: stays
        {{10, 10, 1500, 1100}, {0, 0}},        // larger than the area
    };
    for (const auto& c : cases) {
        const POINT p = PanelInsideArea(c.panel, area);
        EXPECT_EQ(c.expected.x, p.x) << c.panel.left << "," << c.panel.top;
        EXPECT_EQ(c.expected.y, p.y) << c.panel.left << "," << c.panel.top;
    }
}

// The height the panel stands on: the shell view's height where the desktop has one, the bottom of the
// system's work area where it has none (or one of no height), so that the panel's home is on the screen.
HWND g_fakeShellView = nullptr;
HWND FakeShellView()
{
    return g_fakeShellView;
}

TEST(TvmainPlacementRules, WorkAreaWithoutAShellView)
{
    RECT work = {};
    ASSERT_TRUE(SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0));
    ASSERT_GT(work.bottom, 0);
    HWND view = CreateWindowExA(WS_EX_TOOLWINDOW, "STATIC", "shell view", WS_POPUP, 0, 0, 800, 555, nullptr,
                                nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, view);
    HWND flat = CreateWindowExA(WS_EX_TOOLWINDOW, "STATIC", "flat view", WS_POPUP, 0, 30, 800, 0, nullptr, nullptr,
                                nullptr, nullptr);
    ASSERT_NE(nullptr, flat);
    DesktopShellViewLookupSet(FakeShellView);
    const struct {
        const char* what;
        HWND view;
        int height;
    } cases[] = {
        {"no shell view", nullptr, (int)work.bottom},
        {"a shell view 555 high", view, 555},
        {"a shell view of no height", flat, (int)work.bottom},
    };
    for (const auto& c : cases) {
        g_fakeShellView = c.view;
        EXPECT_EQ(c.height, DesktopWorkAreaHeight()) << c.what;
        const POINT home = PanelHomePosition(GetSystemMetrics(SM_CXSCREEN), DesktopWorkAreaHeight());
        EXPECT_EQ(c.height - tvVariant.panelHeight, home.y) << c.what;
        EXPECT_GE(home.y, 0) << c.what << ": the panel would stand above the screen";
    }
    DesktopShellViewLookupSet(nullptr);
    DestroyWindow(flat);
    DestroyWindow(view);
}

// The source cycle over the switched-on sources: composite 0, S-Video 1, cable 4, air 5 (the current tuner
// counted as 5); a tuner found is the band shown last while that band is on.
TEST(TvmainSourceCycle, NextSourceOverTheSwitches)
{
    const struct {
        int air, cable, composite, svhs;
        int current, band;
        int expected;
    } cases[] = {
        {1, 1, 1, 1, 0, 5, 1},  // composite -> S-Video
        {1, 1, 1, 1, 1, 5, 5},  // S-Video -> the tuner, as the air band shown last
        {1, 1, 1, 1, 1, 4, 4},  // ... or as the cable band
        {1, 1, 1, 1, 5, 4, 0},  // the tuner -> round to composite
        {0, 1, 1, 1, 1, 5, 4},  // the band shown last is off: the cable tuner found stands
        {1, 0, 1, 1, 1, 4, 5},  // cable off: air found
        {0, 0, 1, 0, 0, 4, 0},  // composite alone: stays on composite
        {0, 0, 0, 1, 1, 4, 1},  // S-Video alone
        {1, 1, 0, 0, 5, 5, 5},  // tuners alone: the tuner again
        {0, 0, 0, 0, 0, 4, -1}, // nothing on
    };
    for (const auto& c : cases) {
        sourceState.vfwAir = c.air;
        sourceState.vfwCable = c.cable;
        sourceState.vfwComposite = c.composite;
        sourceState.vfwSVHS = c.svhs;
        EXPECT_EQ(c.expected, SourceCycleNext(c.current, c.band))
            << c.air << c.cable << c.composite << c.svhs << " from " << c.current << " band " << c.band;
    }
    SettingsStateReset();
    EXPECT_EQ(IDM_SRC_CABLE, SourceCommandOf(7)); // an unknown source is the cable tuner's
    EXPECT_EQ(IDM_SRC_AIR, SourceCommandOf(5));
    EXPECT_EQ(IDM_SRC_COMPOSITE, SourceCommandOf(0));
}

// The teletext setting up to its ";", without the blanks before it; the help file's compiled form.
TEST(TvmainLaunchers, TeletextLineAndHelpName)
{
    const struct {
        const char *setting, *line;
    } lines[] = {
        {"C:\\tt\\tt.exe /x   ; comment", "C:\\tt\\tt.exe /x"},
        {"C:\\tt\\tt.exe\t;", "C:\\tt\\tt.exe"},
        {"  ; only a comment", ""},
        {"tt.exe", "tt.exe"},
        {"", ""},
        {"a;b;c", "a"},
    };
    for (const auto& c : lines) {
        char line[64] = "?";
        TeletextCommandLine(c.setting, line, sizeof(line));
        EXPECT_STREQ(c.line, line) << c.setting;
    }
    char small[4] = "";
    TeletextCommandLine("abcdef", small, sizeof(small));
    EXPECT_STREQ("abc", small);

    char chm[MAX_PATH] = "";
    EXPECT_TRUE(HelpChmName("tvmain.HLP", chm, sizeof(chm)));
    EXPECT_STREQ("tvmain.CHM", chm);
    EXPECT_TRUE(HelpChmName("tvremote.hlp", chm, sizeof(chm)));
    EXPECT_STREQ("tvremote.CHM", chm);
    EXPECT_FALSE(HelpChmName("tvmain.TXT", chm, sizeof(chm)));
    EXPECT_FALSE(HelpChmName("tvmain.HLP", chm, 8));
}

// The settle deadline passes also across the wrap of the tick counter.
TEST(TvmainTimer, SettleDeadlineAcrossTheWrap)
{
    EXPECT_FALSE(SettleDeadlinePassed(1000, 999));
    EXPECT_FALSE(SettleDeadlinePassed(1000, 1000));
    EXPECT_TRUE(SettleDeadlinePassed(1000, 1001));
    EXPECT_FALSE(SettleDeadlinePassed(5, 0xFFFFFFF0u)); // set just before the wrap, now just before it
    EXPECT_TRUE(SettleDeadlinePassed(0xFFFFFFF0u, 5));  // set before the wrap, now after it
}

} // namespace
