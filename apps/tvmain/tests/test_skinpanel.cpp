// The running tvmain's skinned panel, seen and driven from this process: its picture on the screen (compared
// with the program's own resource bitmaps), skin files, the mouse (buttons, tooltips, dragging, the
// right-click menu) and the logo. What the status field shows comes from the panel trace that tests switch
// on.
#include "bmpmaker.h"
#include "screenpixels.h"
#include "tvmain_testkit.h"

#include <gtest/gtest.h>

#include <stdint.h>
#include <stdlib.h>
#include <string>
#include <vector>

using namespace testsupport;
using namespace tvtest;
using namespace bmptest;
using namespace screentest;

namespace
{

bool TopMost(HWND h)
{
    return (GetWindowLongA(h, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
}

RECT WindowRect(HWND h)
{
    RECT r = {};
    GetWindowRect(h, &r);
    return r;
}

template <typename F> bool WaitFor(F condition, DWORD timeoutMs = 5000)
{
    const DWORD start = GetTickCount();
    while (!condition()) {
        if (GetTickCount() - start >= timeoutMs)
            return false;
        PumpFor(10);
    }
    return true;
}

class TvmainSkin : public TvmainTest
{
  protected:
    void SetUp() override
    {
        TvmainTest::SetUp();
        trace_ = ExeDir() + "\\panel_trace.log";
        RemoveFile(trace_);
        SetEnvironmentVariableA("SUITE_PANEL_TRACE", trace_.c_str());
    }
    void TearDown() override
    {
        SetEnvironmentVariableA("SUITE_PANEL_TRACE", nullptr);
        RemoveFile(trace_);
        TvmainTest::TearDown();
    }

    // The Windows folder's shared settings from the seed, with keys of the test on top.
    void SharedSettings(const std::vector<std::vector<const char*>>& keys)
    {
        const std::string fm = Win("MVNTVFM.INI");
        ASSERT_TRUE(CopyFileA(SeedIni().c_str(), fm.c_str(), FALSE));
        for (const auto& k : keys)
            WritePrivateProfileStringA(k[0], k[1], k[2], fm.c_str());
    }

    int TraceLine(const std::string& line, int from = 0)
    {
        const std::vector<std::string> lines = ReadLines(trace_);
        for (size_t i = (size_t)from; i < lines.size(); i++) {
            if (lines[i] == line)
                return (int)i;
        }
        return -1;
    }
    bool WaitTrace(const std::string& line, DWORD timeoutMs = 10000)
    {
        return WaitFor([&] { return TraceLine(line) >= 0; }, timeoutMs);
    }
    std::vector<std::string> Trace() { return ReadLines(trace_); }

    // A mouse message at a point of the panel, the system's pointer moved there first, as the user's mouse
    // would be.
    void Mouse(HWND panel, UINT message, int x, int y, WPARAM keys = 0)
    {
        POINT p = {x, y};
        ClientToScreen(panel, &p);
        SetCursorPos(p.x, p.y);
        PostMessageA(panel, message, keys, MAKELPARAM(x, y));
    }

    std::string trace_;
};

// The panel's picture: the skin's background and buttons, the source picture, the channel digits and the
// encoder text built from the recording format.
TEST_F(TvmainSkin, ScreenShowsTheSkinSourceChannelAndEncoderText)
{
    SharedSettings({{"QL5840", "Format", "704x480/704x576 DVD"},
                    {"QL5840", "Standard", "PAL"},
                    {"QL5840", "Bitrate", "4.00"}});
    WriteFileBytes(Win("MVNTV.INI"), "[TV]\r\nCableChannel=41\r\n[VFW]\r\nSource=4\r\n");
    auto tv = Launch(MakeFolder("tvskin_a.tmp", false));
    HWND panel = tv->WaitReady();
    ASSERT_NE(nullptr, panel);
    ASSERT_TRUE(WaitTrace("textbox 180,35 0 3 DVD 704x576 4.00MB"));
    PumpFor(300);
    const Pixels screen = Screen(panel);
    if (getenv("SUITE_KEEP_SCREENSHOTS"))
        SaveBmp(screen, ExeDir() + "\\tvmain_panel.bmp");
    ASSERT_EQ(566, screen.width);
    ASSERT_EQ(120, screen.height);

    const std::string exe = TvmainExe();
    EXPECT_TRUE(Shows(screen, 145, 18, Resource(exe, "CABLE0")));
    EXPECT_TRUE(Shows(screen, 10, 88, Resource(exe, "POWER")));
    EXPECT_TRUE(Shows(screen, 188, 66, Resource(exe, "ONTOP1"))); // Top Most starts on
    EXPECT_TRUE(Shows(screen, 12, 14, Resource(exe, "TVBRAND")));
    const Pixels digits = Resource(exe, "DIGITS");
    EXPECT_TRUE(Shows(screen, 207, 20, digits, 4 * 8, 0, 8, 13)); // channel index 41 is channel 42
    EXPECT_TRUE(Shows(screen, 215, 20, digits, 2 * 8, 0, 8, 13));
    EXPECT_TRUE(Shows(screen, 223, 20, digits, 11 * 8, 0, 8, 13)); // the blank third cell
    // The status field: green text on black.
    int green = 0;
    for (int y = 36; y < 54; y++) {
        for (int x = 181; x < 418; x++)
            green += screen.at(x, y) == 0x00FF00;
    }
    EXPECT_GT(green, 50);
    EXPECT_EQ(0, tv->PowerOff());
}

// A skin file replaces a button's pixels only when it is that picture: its size, and pixel rows that the
// file really holds. A palette file shows in its own colours.
TEST_F(TvmainSkin, SkinFileReplacesThePowerButtonOnlyWhenItFits)
{
    const uint32_t kMagenta = 0xFF00FF, kBlue = 0x0080FF;
    struct Case {
        const char* name;
        BmpSpec spec;
        bool replaced;
        uint32_t colour;
    };
    BmpSpec fits, narrow, claims, palette;
    narrow.width = 30;
    claims.imageSizeExtra = 31 * 3 * 17;
    palette.bits = 8;
    palette.colour = RGB(0x00, 0x80, 0xFF);
    const Case cases[] = {
        {"31 x 17", fits, true, kMagenta},
        {"30 x 17", narrow, false, 0},
        {"more pixels claimed than held", claims, false, 0},
        {"palette file", palette, true, kBlue},
    };
    const Pixels power = Resource(TvmainExe(), "POWER");
    ASSERT_FALSE(power.bits.empty());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RemoveFile(trace_);
        const std::string dir = MakeFolder("tvskin_a.tmp", true);
        CreateDirectoryA((dir + "\\SKIN").c_str(), nullptr);
        ASSERT_TRUE(WriteFileBytes(dir + "\\SKIN\\POWER.BMP", MakeBmp(c.spec)));
        auto tv = Launch(dir);
        HWND panel = tv->WaitReady();
        ASSERT_NE(nullptr, panel);
        EXPECT_TRUE(
            WaitTrace(std::string("skinfile SKIN\\POWER.BMP ") + (c.replaced ? "applied" : "ignored")));
        PumpFor(300);
        const Pixels screen = Screen(panel);
        if (c.replaced)
            EXPECT_TRUE(AllOf(screen, 10, 88, 31, 17, c.colour));
        else
            EXPECT_TRUE(Shows(screen, 10, 88, power));
        EXPECT_EQ(0, tv->PowerOff());
        RemoveFile(dir + "\\SKIN\\POWER.BMP");
        RemoveDirectoryA((dir + "\\SKIN").c_str());
    }
}

// The mouse from a second process: a press on Top Most acts at once; resting on a button brings a tooltip a
// second later that goes four seconds after it was made; dragging the background moves the panel, Alt
// cancels the drag.
TEST_F(TvmainSkin, MouseDrivesThePanel)
{
    // The debug switch keeps the program's log after it ends, for the drag's trace read below.
    WriteFileBytes(Win("MVNTV.INI"), "[DATA]\r\nDebug=1\r\n");
    auto tv = Launch(MakeFolder("tvskin_a.tmp", true));
    HWND panel = tv->WaitReady();
    ASSERT_NE(nullptr, panel);
    ASSERT_TRUE(TopMost(panel));

    // Top Most: the press switches it, before any release.
    for (bool expected : {false, true}) {
        Mouse(panel, WM_MOUSEMOVE, 200, 74);
        Mouse(panel, WM_LBUTTONDOWN, 200, 74, MK_LBUTTON);
        EXPECT_TRUE(WaitFor([&] { return TopMost(panel) == expected; }));
        Mouse(panel, WM_LBUTTONUP, 200, 74);
        PumpFor(100);
    }

    // The tooltip of the Power button.
    Mouse(panel, WM_MOUSEMOVE, 25, 96);
    HWND tip = WaitForWindow("MVN_ToolTip", nullptr, 5000);
    const DWORD made = GetTickCount();
    ASSERT_NE(nullptr, tip);
    EXPECT_FALSE(IsWindowVisible(tip));
    char text[64] = "";
    GetWindowTextA(tip, text, sizeof(text));
    EXPECT_STREQ("Power Off", text);
    EXPECT_EQ(panel, GetWindow(tip, GW_OWNER));
    ASSERT_TRUE(WaitFor([&] { return IsWindowVisible(tip) != FALSE; }, 4000));
    const DWORD shown = GetTickCount() - made;
    EXPECT_GE(shown, 800u);
    EXPECT_LE(shown, 2300u);
    ASSERT_TRUE(WaitFor([&] { return !IsWindow(tip); }, 6000));
    const DWORD gone = GetTickCount() - made;
    EXPECT_GE(gone, 3800u);
    EXPECT_LE(gone, 5500u);

    // A drag from the background moves the panel by the mouse's offset when the button is released.
    const RECT before = WindowRect(panel);
    Mouse(panel, WM_MOUSEMOVE, 60, 40);
    Mouse(panel, WM_LBUTTONDOWN, 60, 40, MK_LBUTTON);
    Mouse(panel, WM_MOUSEMOVE, 110, 60, MK_LBUTTON);
    Mouse(panel, WM_LBUTTONUP, 110, 60);
    EXPECT_TRUE(WaitFor([&] { return WindowRect(panel).left != before.left; }));
    const RECT moved = WindowRect(panel);
    EXPECT_EQ(before.left + 50, moved.left);
    EXPECT_EQ(before.top + 20, moved.top);

    // Alt during the drag: the panel stays.
    Mouse(panel, WM_MOUSEMOVE, 60, 40);
    Mouse(panel, WM_LBUTTONDOWN, 60, 40, MK_LBUTTON);
    Mouse(panel, WM_MOUSEMOVE, 20, 30, MK_LBUTTON);
    PostMessageA(panel, WM_SYSKEYDOWN, VK_MENU, 0x20380001);
    Mouse(panel, WM_LBUTTONUP, 20, 30);
    PumpFor(500);
    const RECT after = WindowRect(panel);
    EXPECT_EQ(moved.left, after.left);
    EXPECT_EQ(moved.top, after.top);
    EXPECT_EQ(0, tv->PowerOff());
    int cancels = 0;
    for (const std::string& line : ReadLines(tv->folder() + "\\ERRMSG.INI"))
        cancels += line.find("=wParam == 0xFFFF && lParam == 0xFFFF") != std::string::npos;
    EXPECT_EQ(1, cancels);
}

// The right-click menu offers TV Setup only on a tuner source.
TEST_F(TvmainSkin, RightClickMenuOffersTvSetupOnTheTunerOnly)
{
    const struct {
        const char* source;
        bool tvSetup;
    } cases[] = {{"4", true}, {"5", true}, {"0", false}, {"1", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        RemoveFile(trace_);
        WriteFileBytes(Win("MVNTV.INI"), std::string("[VFW]\r\nSource=") + c.source + "\r\n");
        auto tv = Launch(MakeFolder("tvskin_a.tmp", true));
        HWND panel = tv->WaitReady();
        ASSERT_NE(nullptr, panel);
        Mouse(panel, WM_MOUSEMOVE, 300, 30);
        Mouse(panel, WM_RBUTTONDOWN, 300, 30, MK_RBUTTON);
        ASSERT_TRUE(WaitTrace("menu 4080 Power Off"));
        const std::vector<std::string> lines = Trace();
        int open = -1;
        for (size_t i = 0; i < lines.size(); i++) {
            if (lines[i] == "menu open")
                open = (int)i;
        }
        ASSERT_GE(open, 0);
        EXPECT_EQ(c.tvSetup, TraceLine("menu 4166 TV Setup", open) >= 0);
        EXPECT_GE(TraceLine("menu 4032 About", open), 0);
        // The menu closes with Escape, and the panel goes on.
        HWND menu = WaitForWindow("#32768", nullptr, 5000);
        ASSERT_NE(nullptr, menu);
        PostMessageA(menu, WM_KEYDOWN, VK_ESCAPE, 0x00010001);
        EXPECT_EQ(0, tv->PowerOff());
    }
}

// The capture menu's pictures follow the language setting; a language of its own brings its pictures from
// the files its section names.
TEST_F(TvmainSkin, CaptureMenuPicturesFollowTheLanguage)
{
    const std::string picture = ExeDir() + "\\capmenu_own.bmp";
    BmpSpec own;
    own.width = 174;
    own.height = 20;
    ASSERT_TRUE(WriteFileBytes(picture, MakeBmp(own)));
    const struct {
        const char* lang;
        const char* pictures;
        bool ownFile;
    } cases[] = {{"German", "GM", false}, {"Japanese", "JP", false}, {"Klingon", "EN", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lang);
        RemoveFile(trace_);
        SharedSettings({{"LangSet", "Lang", c.lang}, {"Klingon", "CCLP", (picture + " ; own").c_str()}});
        auto tv = Launch(MakeFolder("tvskin_a.tmp", false));
        ASSERT_NE(nullptr, tv->WaitReady());
        EXPECT_GE(TraceLine(std::string("capturemenu 111 CAPCLP") + c.pictures), 0);
        EXPECT_GE(TraceLine(std::string("capturemenu 121 CAPBMP") + c.pictures), 0);
        EXPECT_GE(TraceLine(std::string("capturemenu 122 CAPAVI") + c.pictures), 0);
        EXPECT_EQ(c.ownFile, TraceLine("skinfile " + picture + " applied") >= 0);
        EXPECT_EQ(0, tv->PowerOff());
    }
    RemoveFile(picture);
}

// The logo shows while the panel is made, and a click ends it before its time.
TEST_F(TvmainSkin, LogoShowsUntilAClick)
{
    SharedSettings({{"TV", "LogoMsec", "30000"}});
    auto tv = Launch(MakeFolder("tvskin_a.tmp", false), "");
    HWND logo = WaitForWindow("MVN_Logo", nullptr, 15000);
    ASSERT_NE(nullptr, logo);
    RECT r;
    GetWindowRect(logo, &r);
    EXPECT_EQ(500, r.right - r.left);
    EXPECT_EQ(316, r.bottom - r.top);
    EXPECT_FALSE(tv->WaitReady(500)); // the start-up waits for the logo
    const DWORD clicked = GetTickCount();
    PostMessageA(logo, WM_LBUTTONDOWN, MK_LBUTTON, 0);
    ASSERT_NE(nullptr, tv->WaitReady(20000));
    EXPECT_LT(GetTickCount() - clicked, 15000u);
    EXPECT_FALSE(IsWindow(logo));
    EXPECT_EQ(0, tv->PowerOff());
}

} // namespace
