// The on-screen display in this process: its layout arithmetic and erase timing as tables, and its drawing on a
// frame and OSD child made here, read back from the screen, with the display's clock in the test's hand.
#include "program/program.h"
#include "screenpixels.h"
#include "settings/appstate.h"
#include "testsupport.h"
#include "video/frame.h"
#include "video/osd.h"
#include "video/videoparts.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

using namespace testsupport;
using namespace screentest;

namespace
{

TEST(OsdLayout, SmallDisplayAndDigitCells)
{
    struct Case {
        int w, h, small, cellW, cellH;
        const char* bitmap;
    };
    const Case cases[] = {
        {320, 240, 1, 8, 13, "OSDWDM08"},  {480, 1000, 1, 8, 13, "OSDWDM08"}, {1000, 360, 1, 8, 13, "OSDWDM08"},
        {481, 361, 0, 13, 20, "OSDWDM13"}, {640, 480, 0, 13, 20, "OSDWDM13"}, {1600, 1280, 0, 13, 20, "OSDWDM13"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.small, OsdIsSmall(c.w, c.h)) << c.w << "x" << c.h;
        const OSD_CELLS cells = OsdDigitCells(OsdIsSmall(c.w, c.h));
        EXPECT_EQ(c.cellW, cells.width);
        EXPECT_EQ(c.cellH, cells.height);
        EXPECT_STREQ(c.bitmap, cells.bitmap);
    }
    // The channel number's text rectangle: four cells and a margin.
    const RECT small = OsdChannelNumberRect(OsdDigitCells(1));
    EXPECT_EQ(10, small.left);
    EXPECT_EQ(10, small.top);
    EXPECT_EQ(44, small.right);
    EXPECT_EQ(24, small.bottom);
    const RECT large = OsdChannelNumberRect(OsdDigitCells(0));
    EXPECT_EQ(64, large.right);
    EXPECT_EQ(31, large.bottom);
}

TEST(OsdLayout, ChannelNumberCells)
{
    struct Case {
        int channel;
        const char* text;
        int cells[4];
    };
    const Case cases[] = {
        {6, " 7 ", {11, 7, 11, -1}}, // channel 7: blank, 7, blank
        {11, "12 ", {1, 2, 11, -1}},
        {0, " 1 ", {11, 1, 11, -1}},
        {99, "100 ", {1, 0, 0, 11}},
    };
    for (const Case& c : cases) {
        char text[16];
        OsdChannelNumberText(c.channel, text, sizeof(text));
        EXPECT_STREQ(c.text, text);
        for (int i = 0; i < 4 && c.cells[i] >= 0; i++)
            EXPECT_EQ(c.cells[i], OsdDigitCell(text[i])) << c.channel << " cell " << i;
    }
    EXPECT_EQ(10, OsdDigitCell(':'));
    EXPECT_EQ(11, OsdDigitCell('A'));
}

TEST(OsdLayout, NameCutAtTheFirstBlankWithinTwentyCharacters)
{
    struct Case {
        const char* name;
        const char* cut;
    };
    const Case cases[] = {
        {"News Channel", "News"},
        {"One Two Three", "One"},
        {"Single", "Single"},
        {"", ""},
        {" Lead", ""},
        {"ABCDEFGHIJKLMNOPQRS T", "ABCDEFGHIJKLMNOPQRS"},    // blank at the 20th character
        {"ABCDEFGHIJKLMNOPQRST U", "ABCDEFGHIJKLMNOPQRST U"}, // blank beyond the 20 looked at
    };
    for (const Case& c : cases) {
        char out[64];
        OsdNameCut(c.name, out, sizeof(out));
        EXPECT_STREQ(c.cut, out) << c.name;
    }
    // A short buffer keeps its end.
    char out[5];
    OsdNameCut("Channel", out, sizeof(out));
    EXPECT_STREQ("Chan", out);
    const RECT small = OsdNameRect(1), large = OsdNameRect(0);
    EXPECT_EQ((std::vector<long>{10, 23, 120, 43}), (std::vector<long>{small.left, small.top, small.right, small.bottom}));
    EXPECT_EQ((std::vector<long>{10, 30, 200, 50}), (std::vector<long>{large.left, large.top, large.right, large.bottom}));
}

TEST(OsdLayout, LevelBarSegments)
{
    struct Case {
        int w, h;
        const char* label;
        const char* pattern;
        int segment, barHeight, top, firstX, count, red;
    };
    const Case cases[] = {
        {320, 240, "Volume", "IIIIIII.........", 8, 10, 228, 32, 16, 7},
        {640, 480, "Volume", "IIIIIII.........", 16, 20, 458, 64, 16, 7},
        {300, 241, "Volume", "I.I", 7, 20, 219, 38, 3, 2},
        {640, 480, "Bright", "IIIIIIIIIIIIIIIIIIII", 16, 20, 458, 64, 16, 16}, // 20 characters: 16 segments
        {640, 480, "Mute", "Mute", 16, 20, 458, 64, 0, 0},                       // the label alone
        {640, 480, "Mute", "", 16, 20, 458, 64, 0, 0},
    };
    for (const Case& c : cases) {
        OSD_BAR_LAYOUT bar;
        OsdBarLayout(c.w, c.h, c.label, c.pattern, &bar);
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " " + c.pattern);
        EXPECT_EQ(c.segment, bar.segment);
        EXPECT_EQ(c.barHeight, bar.barHeight);
        EXPECT_EQ(c.top, bar.top);
        EXPECT_EQ(0, bar.label.left);
        EXPECT_EQ(c.top - 20, bar.label.top);
        EXPECT_EQ(c.w, bar.label.right);
        EXPECT_EQ(c.top, bar.label.bottom);
        ASSERT_EQ(c.count, bar.count);
        int red = 0;
        for (int i = 0; i < bar.count; i++) {
            EXPECT_EQ(c.firstX + 2 * c.segment * i, bar.segments[i].left) << i;
            EXPECT_EQ(c.segment, bar.segments[i].right - bar.segments[i].left);
            EXPECT_EQ(c.top, bar.segments[i].top);
            EXPECT_EQ(c.top + c.barHeight, bar.segments[i].bottom);
            const COLORREF expected = c.pattern[i] == 'I' ? RGB(255, 0, 0) : RGB(0, 255, 0);
            EXPECT_EQ(expected, bar.colours[i]) << i;
            red += bar.colours[i] == RGB(255, 0, 0);
        }
        EXPECT_EQ(c.red, red);
    }
}

TEST(OsdLayout, EraseAreas)
{
    struct Case {
        int w, h, channelHeight, bandTop;
    };
    const Case cases[] = {{320, 240, 33, 205}, {481, 361, 40, 316}, {481, 360, 33, 315},
                          {640, 480, 40, 435}, {300, 241, 33, 196}};
    for (const Case& c : cases) {
        EXPECT_EQ(c.channelHeight, OsdChannelAreaHeight(c.w, c.h)) << c.w << "x" << c.h;
        const RECT band = OsdBandRect(c.w, c.h);
        EXPECT_EQ(0, band.left);
        EXPECT_EQ(c.bandTop, band.top) << c.w << "x" << c.h;
        EXPECT_EQ(c.w + 1, band.right);
        EXPECT_EQ(c.h, band.bottom);
    }
    // The bottom panel: 40 pixels above the OSD child's bottom, never above the top panel's height.
    EXPECT_EQ(560, OsdBottomPanelTop(RECT{100, 100, 740, 600}, 20));
    EXPECT_EQ(25, OsdBottomPanelTop(RECT{0, 0, 100, 50}, 25));
    EXPECT_EQ(10, OsdBottomPanelTop(RECT{0, 0, 100, 45}, 0));
}

TEST(OsdLayout, EraseStateOnATestClock)
{
    struct Case {
        int channelShown;
        DWORD channelTick;
        int band;
        DWORD bandTick;
        DWORD now;
        int due;
    };
    const DWORD t = 100000;
    const Case cases[] = {
        {0, 0, OSD_BAND_NONE, 0, t + 100000, 0},                   // nothing shown: nothing to erase
        {1, t, OSD_BAND_NONE, 0, t + 5000, 0},                     // the channel area 5000 ms: stays
        {1, t, OSD_BAND_NONE, 0, t + 5001, OSD_ERASE_CHANNEL},     // more than 5000 ms: erased
        {0, t, OSD_BAND_SOURCE, t, t + 3000, 0},                   // the band 3000 ms: stays
        {0, t, OSD_BAND_SOURCE, t, t + 3001, OSD_ERASE_BAND},      // a source name
        {0, t, OSD_BAND_BAR, t, t + 3001, OSD_ERASE_BAND},         // a level bar
        {1, t, OSD_BAND_BAR, t, t + 4000, OSD_ERASE_BAND},         // the band goes first
        {1, t, OSD_BAND_BAR, t + 2500, t + 5001, OSD_ERASE_CHANNEL}, // a band drawn later stays longer
        {1, t, OSD_BAND_BAR, t, t + 6000, OSD_ERASE_BAND | OSD_ERASE_CHANNEL},
        {1, 0xFFFFF000u, OSD_BAND_BAR, 0xFFFFF000u, 0x00000200u, OSD_ERASE_BAND}, // across the wrap: 4608 ms
        {1, 0xFFFFF000u, OSD_BAND_NONE, 0, 0x00000800u, OSD_ERASE_CHANNEL},      // 6144 ms
    };
    for (const Case& c : cases) {
        OSD_STATE s = {};
        s.channelShown = c.channelShown;
        s.channelTick = c.channelTick;
        s.bandState = c.band;
        s.bandTick = c.bandTick;
        EXPECT_EQ(c.due, OsdEraseDue(s, c.now)) << c.channelTick << " " << c.bandTick << " " << c.now;
    }
}

std::string ThisExe()
{
    char path[MAX_PATH] = "";
    GetModuleFileNameA(nullptr, path, sizeof(path));
    return path;
}

DWORD g_now;
DWORD TestClock()
{
    return g_now;
}

const char kFrameClass[] = "OsdTestFrame";
const char kChildClass[] = "OsdTestChild";

// A top-most frame of its own background colour with an OSD child of w x h over its whole client area, and
// the program's state set so that the display is allowed on a tuner source and the overlay can be drawn.
class OsdDraw : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        AppStateReset();
        OsdStateReset();
        OsdClockSet(TestClock);
        g_now = 200000;
        appState.hInstApp = GetModuleHandleA(nullptr);
        panelState.panelReady = 1;
        videoState.vfwOSD = 1;
        videoState.vfwPictureMode = 1;
        sourceState.tvSource = TV_SOURCE_TUNER_CABLE;
    }
    void TearDown() override
    {
        OsdPanelsDestroy(1, 1, 1);
        if (frame_)
            DestroyWindow(frame_);
        if (brush_)
            DeleteObject(brush_);
        UnregisterClassA(kFrameClass, GetModuleHandleA(nullptr));
        OsdClockSet(nullptr);
        AppStateReset();
        OsdStateReset();
    }
    void Make(int w, int h, COLORREF under)
    {
        under_ = under;
        brush_ = CreateSolidBrush(under);
        WNDCLASSA wc = {};
        wc.lpfnWndProc = DefWindowProcA;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.hbrBackground = brush_;
        wc.lpszClassName = kFrameClass;
        ASSERT_TRUE(RegisterClassA(&wc));
        wc.hbrBackground = (HBRUSH)GetStockObject(NULL_BRUSH);
        wc.lpszClassName = kChildClass;
        RegisterClassA(&wc);
        frame_ = CreateWindowExA(WS_EX_TOPMOST, kFrameClass, "IvCap", WS_POPUP | WS_VISIBLE, 200, 150, w, h, nullptr,
                                 nullptr, wc.hInstance, nullptr);
        ASSERT_NE(nullptr, frame_);
        osd_ = CreateWindowA(kChildClass, FRAME_OSD_TITLE, WS_CHILD | WS_VISIBLE, 0, 0, w, h, frame_, nullptr,
                             wc.hInstance, nullptr);
        ASSERT_NE(nullptr, osd_);
        videoState.hWndFrame = frame_;
        frameState.hWndOsd = osd_;
        UpdateWindow(frame_);
        PumpFor(300);
    }
    Pixels Shown()
    {
        PumpFor(150);
        return Screen(osd_);
    }
    // Pixels of the colour in the rectangle (right and bottom excluded).
    static int Count(const Pixels& p, const RECT& r, uint32_t colour)
    {
        int n = 0;
        for (int y = r.top; y < r.bottom; y++)
            for (int x = r.left; x < r.right; x++)
                n += p.at(x, y) == colour;
        return n;
    }
    // Pixels of the rectangle that are the base colour, green, or (smoothed text edges) between the two in
    // each of red, green and blue.
    static int Blends(const Pixels& p, const RECT& r, uint32_t base, uint32_t text)
    {
        int n = 0;
        for (int y = r.top; y < r.bottom; y++) {
            for (int x = r.left; x < r.right; x++) {
                bool between = true;
                for (int shift : {0, 8, 16}) {
                    const int v = (p.at(x, y) >> shift) & 0xFF, a = (base >> shift) & 0xFF, b = (text >> shift) & 0xFF;
                    between = between && v >= (a < b ? a : b) && v <= (a < b ? b : a);
                }
                n += between;
            }
        }
        return n;
    }

    HWND frame_ = nullptr, osd_ = nullptr;
    HBRUSH brush_ = nullptr;
    COLORREF under_ = 0;
};

const uint32_t kKeyDefault = 0x100010; // red 16, blue 16 as the screen reads it
const uint32_t kGreen = 0x00FF00, kRed = 0xFF0000, kGrey = 0x808080;

// On black under the child the key colour is the default, and the channel number is drawn from the digit
// strip; the panel timer's step erases it only after more than 5000 ms, with the key colour.
TEST_F(OsdDraw, DigitCellsAndTheirEraseAfterFiveSeconds)
{
    Make(320, 240, RGB(0, 0, 0));
    OsdChannelShow(11, 0);
    EXPECT_EQ(OSD_KEY_DEFAULT, osdState.keyColour);
    EXPECT_EQ(1, osdState.channelShown);
    Pixels p = Shown();
    if (getenv("SUITE_KEEP_SCREENSHOTS"))
        SaveBmp(p, ExeDir() + "\\osd_digits.bmp");
    HBITMAP strip = LoadBitmapA(GetModuleHandleA(nullptr), "OSDWDM08");
    ASSERT_NE(nullptr, strip);
    DeleteObject(strip);
    const Pixels cells = Resource(ThisExe(), "OSDWDM08");
    ASSERT_EQ(96, cells.width);
    EXPECT_TRUE(Shows(p, 10, 10, cells, 1 * 8, 0, 8, 13)) << "1";
    EXPECT_TRUE(Shows(p, 18, 10, cells, 2 * 8, 0, 8, 13)) << "2";
    EXPECT_TRUE(Shows(p, 26, 10, cells, 11 * 8, 0, 8, 13)) << "blank";
    EXPECT_TRUE(AllOf(p, 34, 10, 8, 13, 0)) << "no fourth cell";

    g_now += 5000;
    OsdTimerErase();
    EXPECT_EQ(1, osdState.channelShown);
    EXPECT_TRUE(Shows(Shown(), 10, 10, cells, 8, 0, 8, 13));
    g_now += 1;
    OsdTimerErase();
    EXPECT_EQ(0, osdState.channelShown);
    p = Shown();
    EXPECT_TRUE(AllOf(p, 10, 10, 202, 34, kKeyDefault));
    EXPECT_EQ(0u, p.at(10, 44)) << "the erase ends at h + 11";
    EXPECT_EQ(0u, p.at(212, 20));
}

// A sampled key colour other than the default: the channel number is drawn as green text on it.
TEST_F(OsdDraw, NumberAsTextOnTheSampledKeyColour)
{
    Make(640, 480, RGB(0x40, 0x20, 0x60));
    OsdChannelNumberDraw(11);
    EXPECT_EQ(RGB(0x40, 0x20, 0x60), osdState.keyColour);
    const Pixels p = Shown();
    const RECT area = {10, 10, 64, 31};
    const int inside = (area.right - area.left) * (area.bottom - area.top);
    EXPECT_GT(Count(p, area, kGreen), 20);
    EXPECT_GT(Count(p, area, 0x402060), inside / 2);
    EXPECT_EQ(inside, Blends(p, area, 0x402060, kGreen)) << "green text on the key colour, nothing else";
    EXPECT_EQ(0, Count(p, RECT{64, 10, 200, 31}, kGreen));
    EXPECT_EQ(0, Count(p, RECT{0, 31, 640, 60}, kGreen));
}

// The level bar over a small and a large display: the label, red and green segments with the key colour
// between them; erased with the band after more than 3000 ms.
TEST_F(OsdDraw, LevelBarAndItsEraseAfterThreeSeconds)
{
    struct Case {
        int w, h, s, b, x0;
    };
    for (const Case& c : {Case{320, 240, 8, 10, 32}, Case{640, 480, 16, 20, 64}}) {
        SCOPED_TRACE(std::to_string(c.w));
        TearDown();
        SetUp();
        Make(c.w, c.h, RGB(0, 0, 0));
        OsdBarShow("Volume", "IIIIIII.........");
        EXPECT_EQ(OSD_BAND_BAR, osdState.bandState);
        Pixels p = Shown();
        if (getenv("SUITE_KEEP_SCREENSHOTS"))
            SaveBmp(p, ExeDir() + "\\osd_bar" + std::to_string(c.w) + ".bmp");
        const int top = c.h - c.b - 2;
        for (int i = 0; i < 16; i++) {
            const int x = c.x0 + 2 * c.s * i;
            EXPECT_TRUE(AllOf(p, x, top, c.s, c.b, i < 7 ? kRed : kGreen)) << "segment " << i;
            EXPECT_TRUE(AllOf(p, x + c.s, top, c.s, c.b, 0)) << "gap after " << i;
        }
        EXPECT_TRUE(AllOf(p, c.x0 - 2, top, 2, c.b, 0));
        // The label: green text on the key colour over the whole width above the bar.
        const RECT label = {0, top - 20, c.w, top};
        EXPECT_GT(Count(p, label, kGreen), 20);
        EXPECT_EQ(c.w * 20, Blends(p, label, kKeyDefault, kGreen));

        g_now += 3000;
        OsdTimerErase();
        EXPECT_EQ(OSD_BAND_BAR, osdState.bandState);
        g_now += 1;
        OsdTimerErase();
        EXPECT_EQ(OSD_BAND_NONE, osdState.bandState);
        p = Shown();
        const int c10 = c.h < 241 ? 10 : 20;
        EXPECT_TRUE(AllOf(p, 0, c.h - c10 - 25, c.w, c10 + 25, kKeyDefault));
        EXPECT_EQ(0u, p.at(5, c.h - c10 - 26));
        char title[16] = "";
        GetWindowTextA(frame_, title, sizeof(title));
        EXPECT_STREQ("IvCAP", title);
    }
}

// With a frozen picture the overlay cannot be drawn on: the source name goes into the grey bottom popup,
// centred on the frame 40 pixels above the OSD child's bottom; nothing is drawn on the child.
TEST_F(OsdDraw, FrozenPictureSourceNameInTheGreyPopup)
{
    Make(400, 300, RGB(0, 0, 0));
    frameState.frozen = 1;
    OsdSourceShow("SVideo");
    EXPECT_EQ(OSD_BAND_SOURCE, osdState.bandState);
    HWND panel = osdState.bottomPanel;
    ASSERT_TRUE(IsWindow(panel));
    char cls[16] = "", title[16] = "";
    GetClassNameA(panel, cls, sizeof(cls));
    GetWindowTextA(panel, title, sizeof(title));
    EXPECT_STREQ("IvOsd", cls);
    EXPECT_STREQ("IvOsd", title);
    EXPECT_EQ(frame_, GetWindow(panel, GW_OWNER));
    RECT r, f;
    GetWindowRect(panel, &r);
    GetWindowRect(frame_, &f);
    EXPECT_EQ(f.bottom - 40, r.top);
    EXPECT_LE(abs((r.left + r.right) / 2 - (f.left + f.right) / 2), 1);
    // The text's measure with the frame's font, and 8 and 4 pixels more.
    HDC dc = GetDC(frame_);
    RECT m = {0, 0, 0, 0};
    DrawTextA(dc, "SVideo", -1, &m, DT_CALCRECT | DT_SINGLELINE);
    ReleaseDC(frame_, dc);
    EXPECT_EQ(m.right + 8, r.right - r.left);
    EXPECT_EQ(m.bottom + 4, r.bottom - r.top);

    PumpFor(150);
    HDC screen = GetDC(nullptr);
    const Pixels popup = Capture(screen, r.left, r.top, r.right - r.left, r.bottom - r.top);
    ReleaseDC(nullptr, screen);
    const RECT all = {0, 0, popup.width, popup.height};
    EXPECT_GT(Count(popup, all, kGreen), 10);
    EXPECT_GT(Count(popup, all, kGrey), popup.width * popup.height / 2);
    EXPECT_EQ(popup.width * popup.height, Blends(popup, all, kGrey, kGreen));
    EXPECT_EQ(kGrey, popup.at(0, 0));
    // Nothing on the child itself: the frame's black shows.
    const Pixels p = Shown();
    EXPECT_TRUE(AllOf(p, 0, 0, 400, 300 - 41, 0));

    // The band's hide takes the popup away.
    OsdBarHide();
    EXPECT_FALSE(IsWindow(panel));
    EXPECT_EQ(nullptr, osdState.bottomPanel);
}

// The channel name goes into the top popup while frozen ("12. " and the name) and the display's operations
// do nothing at all while it is not allowed.
TEST_F(OsdDraw, NotAllowedDrawsNothing)
{
    Make(320, 240, RGB(0, 0, 0));
    struct Off {
        const char* what;
        int* flag;
        int value;
    };
    const Off offs[] = {{"OSD switch", &videoState.vfwOSD, 0},
                        {"picture mode", &videoState.vfwPictureMode, 0},
                        {"not ready", &panelState.panelReady, 0},
                        {"recording", &panelState.recording, 1},
                        {"dialog", &panelState.dlgBoxOpen, 1},
                        {"no video", &videoState.vfwNoVideo, 1}};
    for (const Off& o : offs) {
        const int was = *o.flag;
        *o.flag = o.value;
        OsdChannelShow(11, 0);
        OsdBarShow("Volume", "IIII");
        OsdSourceShow("SVideo");
        EXPECT_EQ(0, osdState.channelShown) << o.what;
        EXPECT_EQ(OSD_BAND_NONE, osdState.bandState) << o.what;
        EXPECT_EQ(nullptr, osdState.bottomPanel) << o.what;
        *o.flag = was;
    }
    // A source other than the tuners shows no channel.
    sourceState.tvSource = TV_SOURCE_COMPOSITE;
    OsdChannelShow(11, 0);
    EXPECT_EQ(0, osdState.channelShown);
    EXPECT_TRUE(AllOf(Shown(), 0, 0, 320, 240, 0));
}

} // namespace
