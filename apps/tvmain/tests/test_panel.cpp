#include "commands/cmdtable.h"
#include "commands/dispatch.h"
#include "panel/panel.h"
#include "panel/placement.h"
#include "panel/skinbuttons.h"
#include "skin/textbox.h"
#include "program/program.h"
#include "settings/appstate.h"
#include "suite/tvcommands.h"
#include "testsupport.h"

#include <gtest/gtest.h>
#include <string>

using namespace testsupport;

namespace
{

const COLORREF kRed = RGB(255, 0, 0);

// A visible panel-sized window of this process, drawn on directly. One window serves every test: taking a
// window off the screen costs seconds under the X server the tests run on.
class PanelTest : public ::testing::Test
{
  protected:
    static void SetUpTestSuite()
    {
        WNDCLASSA wc = {};
        wc.lpfnWndProc = DefWindowProcA;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = "tvmainPanelTest";
        RegisterClassA(&wc);
        window_ = CreateWindowExA(0, "tvmainPanelTest", "panel", WS_POPUP | WS_VISIBLE, 650, 400, PANEL_WIDTH,
                                  PANEL_HEIGHT, nullptr, nullptr, wc.hInstance, nullptr);
    }
    static void TearDownTestSuite() { DestroyWindow(window_); }
    void SetUp() override
    {
        ASSERT_NE(nullptr, window_);
        AppStateReset();
        ShowWindow(window_, SW_SHOWNORMAL);
        SetWindowPos(window_, HWND_NOTOPMOST, 650, 400, PANEL_WIDTH, PANEL_HEIGHT, SWP_SHOWWINDOW);
        PumpFor(30);
        MSG msg;
        while (PeekMessageA(&msg, window_, 0, 0, PM_REMOVE))
            ;
    }
    void TearDown() override { panelState.hWndMain = nullptr; }
    void Paint(const RECT& r, COLORREF colour)
    {
        HDC dc = GetDC(window_);
        HBRUSH b = CreateSolidBrush(colour);
        FillRect(dc, &r, b);
        DeleteObject(b);
        ReleaseDC(window_, dc);
    }
    COLORREF Pixel(int x, int y)
    {
        HDC dc = GetDC(window_);
        COLORREF c = GetPixel(dc, x, y);
        ReleaseDC(window_, dc);
        return c;
    }
    SIZE WindowSize()
    {
        RECT r;
        GetWindowRect(window_, &r);
        return SIZE{r.right - r.left, r.bottom - r.top};
    }
    bool TopMost() { return (GetWindowLongA(window_, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0; }

    static HWND window_;
};

HWND PanelTest::window_ = nullptr;

TEST_F(PanelTest, StatusFieldDrawsAChangedTextOnly)
{
    TEXTBOX box;
    TextBoxInit(&box, window_, 180, 35, 419, 54);
    EXPECT_EQ(RGB(0, 255, 0), box.textColour);
    EXPECT_EQ(RGB(0, 0, 0), Pixel(181, 36)); // cleared to black
    const RECT field = {180, 35, 419, 54};

    TextBoxShow(&box, 0, 3, "Cable TV");
    EXPECT_STREQ("Cable TV", box.text);
    Paint(field, kRed);
    TextBoxShow(&box, 0, 3, "Cable TV"); // the same text: not drawn again
    EXPECT_EQ(kRed, Pixel(418, 53));
    TextBoxShow(&box, 0, 40, "Cable TV"); // not at another indent either
    EXPECT_EQ(kRed, Pixel(418, 53));
    TextBoxShow(&box, 0, 3, "Air Antenna");
    EXPECT_EQ(RGB(0, 0, 0), Pixel(417, 37));
    EXPECT_EQ(kRed, Pixel(180, 35)); // the line starts one pixel inside the field

    // A repaint (line -1, empty text) clears the whole field and keeps a text of three or more characters.
    Paint(field, kRed);
    TextBoxShow(&box, -1, -1, "");
    EXPECT_EQ(RGB(0, 0, 0), Pixel(180, 35));
    EXPECT_STREQ("Air Antenna", box.text);
    // A one- or two-character text is forgotten by the next empty write.
    TextBoxShow(&box, 0, 3, "12");
    TextBoxShow(&box, 0, 3, "");
    EXPECT_STREQ("", box.text);
}

TEST_F(PanelTest, StatusFieldCutsLongTextsAndIgnoresAMissingWindow)
{
    TEXTBOX box;
    TextBoxInit(&box, window_, 180, 35, 419, 54);
    const std::string longText(100, 'W');
    TextBoxShow(&box, 0, 3, longText.c_str());
    EXPECT_EQ(std::string(80, 'W'), box.text);
    // Never equal to its cut copy: drawn again each time.
    const RECT field = {180, 35, 419, 54};
    Paint(field, kRed);
    TextBoxShow(&box, 0, 3, longText.c_str());
    EXPECT_NE(kRed, Pixel(418, 53));

    TEXTBOX none;
    TextBoxInit(&none, nullptr, 0, 0, 10, 10);
    TextBoxShow(&none, 0, 3, "lost");
    EXPECT_STREQ("", none.text);
    TextBoxShow(nullptr, 0, 3, "nothing");
}

TEST_F(PanelTest, WidthFollowsTheSourceOnceReady)
{
    panelState.hWndMain = window_;
    sourceState.tvSource = TV_SOURCE_TUNER_CABLE;
    DesktopEnable(); // before the start-up sequence: nothing
    sourceState.tvSource = TV_SOURCE_COMPOSITE;
    DesktopEnable();
    EXPECT_EQ(PANEL_WIDTH, WindowSize().cx);
    EXPECT_EQ(0, SkinButtonFind(IDM_CHANNEL_PREVIEW)->state);

    panelState.panelReady = 1;
    DesktopEnable();
    EXPECT_EQ(PANEL_WIDTH_NARROW, WindowSize().cx);
    EXPECT_EQ(PANEL_HEIGHT, WindowSize().cy);
    EXPECT_EQ(588, SkinButtonFind(IDM_TV_SETUP)->y);
    EXPECT_EQ(1, SkinButtonFind(IDM_CHANNEL_PREVIEW)->state);

    sourceState.tvSource = TV_SOURCE_SVIDEO; // another non-tuner source changes nothing more
    DesktopEnable();
    EXPECT_EQ(PANEL_WIDTH_NARROW, WindowSize().cx);
    EXPECT_EQ(588, SkinButtonFind(IDM_TV_SETUP)->y);

    sourceState.tvSource = TV_SOURCE_TUNER_ANTENNA;
    DesktopEnable();
    EXPECT_EQ(PANEL_WIDTH, WindowSize().cx);
    EXPECT_EQ(88, SkinButtonFind(IDM_TV_SETUP)->y);
    EXPECT_EQ(0, SkinButtonFind(IDM_CHANNEL_PREVIEW)->state);
    // The encoder card's picture: Channel Preview stays pressed on the tuner too.
    videoState.vfwPictureMode = 1;
    DesktopEnable();
    EXPECT_EQ(1, SkinButtonFind(IDM_CHANNEL_PREVIEW)->state);

    // The panel's own messages run the same adjustment.
    sourceState.tvSource = TV_SOURCE_COMPOSITE;
    DesktopOnMove(window_, 30, 30);
    EXPECT_EQ(PANEL_WIDTH_NARROW, WindowSize().cx);
    sourceState.tvSource = TV_SOURCE_TUNER_CABLE;
    DesktopOnMove(window_, GetSystemMetrics(SM_CXSCREEN) + 1, 30); // beyond the screen: left alone
    EXPECT_EQ(PANEL_WIDTH_NARROW, WindowSize().cx);
    DesktopOnFocus(window_);
    EXPECT_EQ(PANEL_WIDTH, WindowSize().cx);
}

TEST_F(PanelTest, TopMostTogglesAndIsForcedInFullScreenOnlyMode)
{
    panelState.hWndMain = window_;
    panelState.panelReady = 1;
    EXPECT_FALSE(TopMost());
    DesktopOnCommand(window_, IDM_TOPMOST, 0, 0);
    EXPECT_TRUE(TopMost());
    EXPECT_EQ(1, panelState.tvOnTop);
    DesktopOnCommand(window_, IDM_TOPMOST, 0, 0);
    EXPECT_FALSE(TopMost());
    EXPECT_EQ(0, panelState.tvOnTop);

    videoState.fullScreenOnly = 1;
    for (int i = 0; i < 2; i++) {
        DesktopOnCommand(window_, IDM_TOPMOST, 0, 0);
        EXPECT_TRUE(TopMost());
        EXPECT_EQ(1, panelState.tvOnTop);
    }
}

TEST_F(PanelTest, CommandsWaitForTheReadyPanelAndAreDroppedWhileBusy)
{
    panelState.hWndMain = window_;
    DesktopOnCommand(window_, IDM_TOPMOST, 0, 0); // not ready yet
    EXPECT_FALSE(TopMost());
    panelState.panelReady = 1;
    panelState.panelBusy = 1;
    DesktopOnCommand(window_, IDM_TOPMOST, 0, 0);
    EXPECT_FALSE(TopMost());
    panelState.panelBusy = 0;
    panelState.sourceSettleDeadline = GetTickCount() + 1000;
    DesktopOnCommand(window_, IDM_TOPMOST, 0, 0);
    EXPECT_FALSE(TopMost());
    panelState.sourceSettleDeadline = 0;
    DesktopOnCommand(window_, IDM_TOPMOST, 0, 0);
    EXPECT_TRUE(TopMost());
}

// While a file plays only the commands that make sense during playback pass (Top Most among them); while a
// recording runs Top Most is dropped too. Exit and Power Off pass both: the user can always leave.
TEST_F(PanelTest, PlayAndRecordButtonsGateTheCommands)
{
    const struct {
        int button;
        bool topMostPasses;
    } cases[] = {{IDM_PLAY, true}, {IDM_RECORD, false}};
    for (const auto& c : cases) {
        AppStateReset();
        panelState.hWndMain = window_;
        panelState.panelReady = 1;
        SetWindowPos(window_, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        SkinButtonFind(c.button)->state = 1;
        DesktopOnCommand(window_, IDM_TOPMOST, 0, 0);
        EXPECT_EQ(c.topMostPasses, TopMost()) << c.button;
        EXPECT_EQ(c.topMostPasses ? 1 : 0, SkinButtonFind(IDM_TOPMOST)->state) << c.button;
        DesktopOnCommand(window_, IDM_MINIMIZE, 0, 0);
        PumpFor(50);
        EXPECT_FALSE(IsIconic(window_)) << c.button;
    }
    for (int leave : {IDM_EXIT, IDM_POWER_OFF}) {
        const CMD_ROW* row = CommandRowFind(leave);
        ASSERT_NE(nullptr, row);
        EXPECT_EQ(CMD_BEFORE_READY | CMD_WHILE_PLAYING | CMD_WHILE_RECORDING, row->gates) << leave;
    }
    SetWindowPos(window_, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

TEST_F(PanelTest, CloseBecomesPowerOffAndSizeIsRecorded)
{
    EXPECT_EQ(0, DesktopOnClose(window_));
    MSG msg;
    ASSERT_TRUE(PeekMessageA(&msg, window_, WM_COMMAND, WM_COMMAND, PM_REMOVE));
    EXPECT_EQ((WPARAM)IDM_POWER_OFF, msg.wParam);
    EXPECT_EQ(0, msg.lParam);

    DesktopOnSize(window_, SIZE_RESTORED, 450, 120);
    EXPECT_EQ(450, panelState.panelClientWidth);
    EXPECT_EQ(120, panelState.panelClientHeight);
}

TEST_F(PanelTest, MinimizeTwiceRestores)
{
    panelState.hWndMain = window_;
    panelState.panelReady = 1;
    DesktopOnCommand(window_, IDM_MINIMIZE, 0, 0);
    PumpFor(100);
    EXPECT_TRUE(IsIconic(window_));
    EXPECT_EQ(0, SkinButtonFind(IDM_MINIMIZE)->state);
    DesktopOnCommand(window_, IDM_MINIMIZE, 0, 0);
    PumpFor(100);
    EXPECT_FALSE(IsIconic(window_));
    EXPECT_EQ(PANEL_HEIGHT, WindowSize().cy);
}

} // namespace
