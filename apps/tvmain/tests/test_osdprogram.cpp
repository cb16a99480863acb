// The running program's on-screen display on the simulated card, driven from this process by the panel's
// channel, volume and mute commands and the frame's freeze, on a small and a large video frame: what the
// screen shows over the OSD child, and the grey "IvOsd" popups while the picture is frozen.
#include "chantable/tvcfg.h"
#include "screenpixels.h"
#include "suite/tvcommands.h"
#include "tvmain_testkit.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

using namespace testsupport;
using namespace tvtest;
using namespace screentest;

namespace
{

const uint32_t kKey = 0x100010; // the default key colour (red 16, blue 16) as the screen reads it
const uint32_t kGreen = 0x00FF00, kRed = 0xFF0000, kGrey = 0x808080;
const int kFreeze = 123;
const int kDriverFirst = 150;

bool WaitFor(const std::function<bool()>& done, DWORD timeoutMs)
{
    const DWORD start = GetTickCount();
    while (!done()) {
        if (GetTickCount() - start >= timeoutMs)
            return false;
        PumpFor(20);
    }
    return true;
}

HWND LeadingHandle(const std::string& text)
{
    return (HWND)(UINT_PTR)strtoul(text.c_str(), nullptr, 10);
}

// Every cable channel listed; channel 12 (index 11) named with two words.
std::string ChannelTable()
{
    TVCFG cfg;
    memset(&cfg, 0, sizeof(cfg));
    for (int i = 0; i < TV_AIR_CHANNELS; i++) {
        cfg.air[i] = TVCHINFO{128, (uint8_t)(i + 1), 1, (uint8_t)i, ""};
        cfg.airLogMap[i] = (uint32_t)i;
    }
    cfg.airLogMap[TV_AIR_CHANNELS] = TV_AIR_CHANNELS;
    for (int i = 0; i < TV_CABLE_CHANNELS; i++) {
        cfg.cable[i] = TVCHINFO{128, (uint8_t)(i + 1), 1, (uint8_t)i, ""};
        cfg.cableLogMap[i] = (uint32_t)i;
    }
    cfg.cableLogMap[TV_CABLE_CHANNELS] = TV_CABLE_CHANNELS;
    lstrcpyA(cfg.cable[11].name, "News Channel");
    return std::string((const char*)&cfg, sizeof(cfg));
}

int Count(const Pixels& p, int x0, int y0, int x1, int y1, uint32_t colour)
{
    int n = 0;
    for (int y = y0; y < y1; y++)
        for (int x = x0; x < x1; x++)
            n += p.at(x, y) == colour;
    return n;
}

// Pixels that are the base colour, the text colour, or (smoothed text edges) between the two in each of red,
// green and blue.
int Blends(const Pixels& p, int x0, int y0, int x1, int y1, uint32_t base, uint32_t text)
{
    int n = 0;
    for (int y = y0; y < y1; y++) {
        for (int x = x0; x < x1; x++) {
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

struct Popup {
    HWND window;
    RECT rect;
};
struct PopupSearch {
    DWORD pid;
    std::vector<Popup> found;
};
BOOL CALLBACK OnePopup(HWND h, LPARAM lp)
{
    auto* s = reinterpret_cast<PopupSearch*>(lp);
    char cls[16] = "";
    DWORD pid = 0;
    GetWindowThreadProcessId(h, &pid);
    GetClassNameA(h, cls, sizeof(cls));
    if (pid == s->pid && strcmp(cls, "IvOsd") == 0 && IsWindowVisible(h)) {
        Popup p{h, {}};
        GetWindowRect(h, &p.rect);
        s->found.push_back(p);
    }
    return TRUE;
}
// The program's visible "IvOsd" popups, top first.
std::vector<Popup> Popups(HWND frame)
{
    PopupSearch s{0, {}};
    GetWindowThreadProcessId(frame, &s.pid);
    EnumWindows(OnePopup, (LPARAM)&s);
    std::sort(s.found.begin(), s.found.end(), [](const Popup& a, const Popup& b) { return a.rect.top < b.rect.top; });
    return s.found;
}

class TvOsd : public TvmainTest
{
  protected:
    void SetUp() override
    {
        TvmainTest::SetUp();
        card_ = std::make_unique<ScopedFile>(Win("QLCARD.INI"));
        capScript_ = std::make_unique<ScopedFile>(Win("CAPWIN.INI"));
        WriteFileBytes(card_->path(), "[Card]\r\n");
        capLog_ = ExeDir() + "\\capwin_osd.log";
        RemoveFile(capLog_);
        WritePrivateProfileStringA("Capture", "Log", capLog_.c_str(), capScript_->c_str());
    }
    void TearDown() override
    {
        if (capwin_.hProcess) {
            CloseHandle(capwin_.hThread);
            CloseHandle(capwin_.hProcess);
        }
        TvmainTest::TearDown();
        capScript_.reset();
        card_.reset();
        RemoveFile(capLog_);
    }

    // The program on the cable band at channel 1 with the display on (picture mode 1) and the message texts in
    // its folder; with the capture-window stand-in's picture in the frame when asked.
    void Start(const char* name, bool withCapture)
    {
        const std::string dir = MakeFolder(name, true);
        CopyFileA((DataDir() + "\\MVNTVMSG.INI").c_str(), (dir + "\\MVNTVMSG.INI").c_str(), FALSE);
        const std::string fm = Win("MVNTVFM.INI"), tv = Win("MVNTV.INI");
        CopyFileA((dir + "\\MVNTVFM.INI").c_str(), fm.c_str(), FALSE);
        WritePrivateProfileStringA("VFW", "BetterQuality", "1", fm.c_str());
        WritePrivateProfileStringA("AV", "Volume", "112", fm.c_str());
        WriteFileBytes(dir + "\\TVCFG.BIN", ChannelTable());
        WriteFileBytes(tv, "[VFW]\r\nSource=4\r\nOSD=1\r\nPosX=200\r\nPosY=80\r\n[TV]\r\nCableChannel=0\r\n"
                           "[AV]\r\nVolume=112\r\n");
        tv_ = Launch(dir);
        if (withCapture) {
            ASSERT_TRUE(programs_.Start(HostPathToWin(CAPWIN_EXE_PATH), "30000", &capwin_));
        }
        panel_ = tv_->WaitReady();
        ASSERT_NE(nullptr, panel_);
        frame_ = LeadingHandle(IniFileValue(tv, "VFW", "hWndFrame"));
        osd_ = LeadingHandle(IniFileValue(Win("IFOLDER.INI"), "VFW", "hWndOSD"));
        ASSERT_TRUE(IsWindow(frame_));
        ASSERT_EQ(frame_, GetParent(osd_));
        // The display is looked at over black or the capture window's picture, not the encoder card's preview.
        ASSERT_TRUE(HidePreviewPicture(frame_));
        if (withCapture) {
            ASSERT_TRUE(WaitFor([&] { return ReadFileBytes(capLog_).find("registered ") != std::string::npos; },
                                20000));
            ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(capwin_.hProcess, 10000));
            PumpFor(300);
            SendMessageA(frame_, WM_COMMAND, kDriverFirst + 1, 0); // the driver's picture on
        }
    }
    // Sizes the frame; the OSD child follows it. The child's client size.
    SIZE FrameSize(int w, int h)
    {
        SetWindowPos(frame_, nullptr, 200, 80, w, h, SWP_NOZORDER | SWP_NOACTIVATE);
        PumpFor(500);
        RECT r = {};
        GetClientRect(osd_, &r);
        return SIZE{r.right, r.bottom};
    }
    Pixels Osd()
    {
        PumpFor(300);
        return Screen(osd_);
    }
    std::string Title(HWND window)
    {
        char text[64] = "";
        GetWindowTextA(window, text, sizeof(text));
        return text;
    }
    void Keep(const Pixels& p, const char* name)
    {
        if (getenv("SUITE_KEEP_SCREENSHOTS"))
            SaveBmp(p, ExeDir() + "\\" + name);
    }

    std::unique_ptr<ScopedFile> card_, capScript_;
    std::string capLog_;
    std::unique_ptr<TvProgram> tv_;
    PROCESS_INFORMATION capwin_ = {};
    HWND panel_ = nullptr, frame_ = nullptr, osd_ = nullptr;
};

// Black under the OSD child gives the default key colour: channel 12 is drawn from the digit strips, the
// small one on a small frame and the large one on a large frame, with the name beside the number (cut at its
// blank on the small frame) and in the panel's title.
TEST_F(TvOsd, ChannelNumberCellsOnASmallAndALargeFrame)
{
    Start("tvosd_a.tmp", false);
    const std::string exe = TvmainExe();
    struct Case {
        int w, h;
        const char* strip;
        int cw, ch;
        const char* title;
        RECT name;
    };
    const Case cases[] = {{360, 280, "OSDWDM08", 8, 13, "News", {10, 23, 120, 43}},
                          {720, 560, "OSDWDM13", 13, 20, "News Channel", {10, 30, 200, 50}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.strip);
        const SIZE osd = FrameSize(c.w, c.h);
        ASSERT_EQ(c.cw == 8, osd.cx <= 480 || osd.cy <= 360) << osd.cx << "x" << osd.cy;
        SendMessageA(panel_, WM_COMMAND, IDM_CHANNEL_GOTO, 11);
        EXPECT_EQ(c.title, Title(panel_));
        const Pixels p = Osd();
        Keep(p, c.cw == 8 ? "tvosd_small.bmp" : "tvosd_large.bmp");
        const Pixels cells = Resource(exe, c.strip);
        ASSERT_EQ(12 * c.cw, cells.width);
        EXPECT_TRUE(Shows(p, 10, 10, cells, 1 * c.cw, 0, c.cw, c.ch)) << "1";
        EXPECT_TRUE(Shows(p, 10 + c.cw, 10, cells, 2 * c.cw, 0, c.cw, c.ch)) << "2";
        EXPECT_TRUE(Shows(p, 10 + 2 * c.cw, 10, cells, 11 * c.cw, 0, c.cw, c.ch)) << "blank";
        // The name: green text on the key colour in its rectangle.
        EXPECT_GT(Count(p, c.name.left, c.name.top, c.name.right, c.name.bottom, kGreen), 30);
        EXPECT_EQ((c.name.right - c.name.left) * (c.name.bottom - c.name.top),
                  Blends(p, c.name.left, c.name.top, c.name.right, c.name.bottom, kKey, kGreen));
    }
    EXPECT_EQ(0, tv_->PowerOff());
}

// Volume Up from 112 to 120 draws the level bar: 7 red and 9 green segments of w / 40 pixels every 2 w / 40,
// 10 pixels high on a frame less than 241 pixels high, 20 on a higher one; Mute shows its label, and the
// sound back on erases the whole band with the key colour.
TEST_F(TvOsd, LevelBarOnASmallAndALargeFrameAndTheBandsErase)
{
    Start("tvosd_b.tmp", false);
    int volume = 112;
    for (const SIZE frame : {SIZE{360, 280}, SIZE{720, 560}}) {
        const SIZE osd = FrameSize(frame.cx, frame.cy);
        SCOPED_TRACE(std::to_string(osd.cx) + "x" + std::to_string(osd.cy));
        const bool low = osd.cy < 241;
        ASSERT_EQ(frame.cx == 360, low);
        SendMessageA(panel_, WM_COMMAND, IDM_VOLUME_UP, 0);
        volume += 8; // 120 lights 7 segments, 128 lights 8: one per 16 steps
        const int lit = (volume + 1) / 16;
        Pixels p = Osd();
        Keep(p, low ? "tvosd_bar_small.bmp" : "tvosd_bar_large.bmp");
        const int s = osd.cx / 40, b = low ? 10 : 20, top = osd.cy - b - 2, x0 = (osd.cx - 32 * s) / 2;
        for (int i = 0; i < 16; i++) {
            const int x = x0 + 2 * s * i;
            EXPECT_TRUE(AllOf(p, x, top, s, b, i < lit ? kRed : kGreen)) << "segment " << i;
            EXPECT_FALSE(AllOf(p, x + s, top, 1, b, kRed) || AllOf(p, x + s, top, 1, b, kGreen)) << "gap " << i;
        }
        EXPECT_GT(Count(p, 0, top - 20, osd.cx, top, kGreen), 30) << "the label \"Volume\"";

        SendMessageA(panel_, WM_COMMAND, IDM_MUTE, 0);
        p = Osd();
        EXPECT_GT(Count(p, 0, top - 20, osd.cx, top, kGreen), 20) << "the label of Mute";
        EXPECT_TRUE(AllOf(p, x0, top, s, b, kRed)) << "the segments stay under the label";
        SendMessageA(panel_, WM_COMMAND, IDM_MUTE, 0);
        p = Osd();
        const int c = low ? 10 : 20;
        EXPECT_TRUE(AllOf(p, 0, osd.cy - c - 25, osd.cx, c + 25, kKey)) << "the band erased";
        EXPECT_EQ("IvCAP", Title(frame_));
    }
    EXPECT_EQ(0, tv_->PowerOff());
}

// A frozen picture: the channel's number and name go into the grey top popup at the OSD child's top left,
// the volume's label into the bottom popup centred on the frame 40 pixels above the child's bottom; the
// sound's hide takes the bottom popup away.
TEST_F(TvOsd, FrozenPictureTextsInGreyPopups)
{
    Start("tvosd_c.tmp", false);
    FrameSize(400, 330);
    SendMessageA(frame_, WM_COMMAND, kFreeze, 0);
    SendMessageA(panel_, WM_COMMAND, IDM_CHANNEL_GOTO, 11);
    SendMessageA(panel_, WM_COMMAND, IDM_VOLUME_UP, 0);
    PumpFor(300);
    const std::vector<Popup> popups = Popups(frame_);
    ASSERT_EQ(2u, popups.size());
    RECT osd, frame;
    GetWindowRect(osd_, &osd);
    GetWindowRect(frame_, &frame);
    const Popup& top = popups[0];
    const Popup& bottom = popups[1];
    EXPECT_EQ(osd.left, top.rect.left);
    EXPECT_EQ(osd.top, top.rect.top);
    EXPECT_EQ(osd.bottom - 40, bottom.rect.top);
    EXPECT_LE(abs((bottom.rect.left + bottom.rect.right) / 2 - (frame.left + frame.right) / 2), 1);
    EXPECT_EQ(frame_, GetWindow(top.window, GW_OWNER));
    EXPECT_EQ("IvOsd", Title(top.window));
    // The top popup is wider than the bottom one: "12. News Channel" against "Volume".
    EXPECT_GT(top.rect.right - top.rect.left, bottom.rect.right - bottom.rect.left);
    HDC screen = GetDC(nullptr);
    for (const Popup& popup : popups) {
        const int w = popup.rect.right - popup.rect.left, h = popup.rect.bottom - popup.rect.top;
        const Pixels p = Capture(screen, popup.rect.left, popup.rect.top, w, h);
        EXPECT_GT(Count(p, 0, 0, w, h, kGreen), 20);
        EXPECT_GT(Count(p, 0, 0, w, h, kGrey), w * h / 2);
        EXPECT_EQ(w * h, Blends(p, 0, 0, w, h, kGrey, kGreen));
    }
    ReleaseDC(nullptr, screen);
    // Nothing was drawn on the frozen picture below the top popup.
    const Pixels p = Osd();
    EXPECT_EQ(0, Count(p, 0, top.rect.bottom - osd.top + 1, p.width, 60, kGreen));

    SendMessageA(panel_, WM_COMMAND, IDM_MUTE, 0);
    SendMessageA(panel_, WM_COMMAND, IDM_MUTE, 0); // sound on: the band's hide
    PumpFor(200);
    // The bottom one is gone; the top one stays unless its 5 s have passed meanwhile, when the panel timer
    // erases it too.
    const std::vector<Popup> left = Popups(frame_);
    ASSERT_LE(left.size(), 1u);
    if (!left.empty())
        EXPECT_EQ(top.window, left[0].window);
    EXPECT_EQ(0, tv_->PowerOff());
}

// Over the capture window's picture the key colour is the picture's first pixel (the grey bar): the channel
// number is green text on it, beside the name.
TEST_F(TvOsd, ChannelOverThePicture)
{
    Start("tvosd_d.tmp", true);
    const SIZE osd = FrameSize(720, 560);
    ASSERT_GT(osd.cx, 480);
    Pixels p = Osd();
    ASSERT_EQ(0xC0C0C0u, p.at(0, 0)) << "the first bar under the child";
    SendMessageA(panel_, WM_COMMAND, IDM_CHANNEL_GOTO, 11);
    p = Osd();
    HDC screen = GetDC(nullptr);
    RECT f;
    GetWindowRect(frame_, &f);
    Keep(Capture(screen, f.left, f.top, f.right - f.left, f.bottom - f.top), "tvosd_picture.bmp");
    ReleaseDC(nullptr, screen);
    for (const RECT r : {RECT{10, 10, 64, 31}, RECT{10, 30, 200, 50}}) {
        EXPECT_GT(Count(p, r.left, r.top, r.right, r.bottom, kGreen), 20) << r.top;
        EXPECT_EQ((r.right - r.left) * (r.bottom - r.top), Blends(p, r.left, r.top, r.right, r.bottom, 0xC0C0C0, kGreen))
            << r.top;
    }
    EXPECT_EQ("News Channel", Title(panel_));
    EXPECT_EQ(0, tv_->PowerOff());
}

} // namespace
