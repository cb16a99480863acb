// The small dialogs and the on-screen picture adjustment of the running program on the simulated card, driven
// from this process: the decoder's picture registers and the tuner's dividers on the card's bus, the status
// field's texts in the panel trace, the shell requests the program would have made, and the dialogs on the
// screen.
#include "chantable/tvcfg.h"
#include "dialogs/smalldlg.h"
#include "screenpixels.h"
#include "suite/tvcommands.h"
#include "tunerhw/tvdelay.h"
#include "tvmain_testkit.h"

#include <gtest/gtest.h>

#include <commctrl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

using namespace screentest;
using namespace testsupport;
using namespace tvtest;

namespace
{

const char kBusLog[] = "TVDLG.LOG";

// Every channel of both bands listed, each at its own logical position, fine tunes centred.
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
    return std::string((const char*)&cfg, sizeof(cfg));
}

// The tuner's divider write for a picture carrier of the NTSC tuner (intermediate frequency 45.75 MHz,
// 62.5 kHz steps), as the bus log shows it.
std::string DividerLine(double carrierMHz)
{
    const int divider = (int)((carrierMHz + 45.75) * 16 + 0.5);
    char line[32];
    snprintf(line, sizeof(line), "C0 W %02X %02X ok", (divider >> 8) & 0xFF, divider & 0xFF);
    return line;
}

// The video decoder's brightness register (0x0A) takes the picture value as it is.
std::string BrightnessLine(int value)
{
    char line[32];
    snprintf(line, sizeof(line), "42 W 0A %02X ok", value);
    return line;
}

std::string Title(HWND window)
{
    char text[128] = "";
    GetWindowTextA(window, text, sizeof(text));
    return text;
}

std::string ItemText(HWND dialog, int id)
{
    char text[600] = "";
    GetDlgItemTextA(dialog, id, text, sizeof(text));
    return text;
}

// A window's whole rectangle as the screen shows it, kept for a person to look at when asked.
Pixels Shot(HWND window, const char* file)
{
    RECT r;
    GetWindowRect(window, &r);
    HDC screen = GetDC(nullptr);
    Pixels p = Capture(screen, r.left, r.top, r.right - r.left, r.bottom - r.top);
    ReleaseDC(nullptr, screen);
    if (getenv("SUITE_KEEP_SCREENSHOTS"))
        SaveBmp(p, ExeDir() + "\\" + file);
    return p;
}

class TvmainSmallDialogs : public TvmainTest
{
  protected:
    void SetUp() override
    {
        TvmainTest::SetUp();
        card_ = std::make_unique<ScopedFile>(WinDirFile("QLCARD.INI"));
        bus_ = std::make_unique<ScopedFile>(WinDirFile(kBusLog));
        WriteFileBytes(card_->path(), std::string("[Card]\r\nBusLog=") + kBusLog + "\r\n");
        trace_ = ExeDir() + "\\tvdlg_trace.log";
        RemoveFile(trace_);
        SetEnvironmentVariableA("SUITE_PANEL_TRACE", trace_.c_str());
        SetEnvironmentVariableA(TUNER_SETTLE_ENV, "0");
    }
    void TearDown() override
    {
        SetEnvironmentVariableA("SUITE_PANEL_TRACE", nullptr);
        SetEnvironmentVariableA(TUNER_SETTLE_ENV, nullptr);
        RemoveFile(trace_);
        TvmainTest::TearDown();
        bus_.reset();
        card_.reset();
    }
    static std::string TvIni() { return WinDirFile("MVNTV.INI"); }
    static std::string FmIni() { return WinDirFile("MVNTVFM.INI"); }
    static void FmKey(const char* section, const char* key, const char* value)
    {
        WritePrivateProfileStringA(section, key, value, FmIni().c_str());
    }
    // The program folder with the seed's shared settings, the channel table and the suite's message texts;
    // MVNTV.INI holds tvIni.
    std::string Folder(const std::string& tvIni)
    {
        const std::string dir = MakeFolder("tvdlg.tmp", true);
        CopyFileA((dir + "\\MVNTVFM.INI").c_str(), FmIni().c_str(), FALSE);
        CopyFileA((DataDir() + "\\MVNTVMSG.INI").c_str(), (dir + "\\MVNTVMSG.INI").c_str(), FALSE);
        WriteFileBytes(dir + "\\TVCFG.BIN", ChannelTable());
        WriteFileBytes(TvIni(), tvIni);
        return dir;
    }
    HWND Start(const std::string& tvIni, std::string* folder = nullptr)
    {
        const std::string dir = Folder(tvIni);
        if (folder)
            *folder = dir;
        tv_ = Launch(dir);
        return tv_->WaitReady();
    }
    std::vector<std::string> Bus() { return BusLines(WinDirFile(kBusLog)); }
    // The bus lines of a device (its address and direction, "42 W 0A") from a position of the log on.
    std::vector<std::string> BusFrom(size_t from, const char* prefix)
    {
        std::vector<std::string> out;
        const std::vector<std::string> bus = Bus();
        for (size_t i = from; i < bus.size(); i++) {
            if (bus[i].rfind(prefix, 0) == 0)
                out.push_back(bus[i]);
        }
        return out;
    }
    // The status field's texts (line 0) from the panel trace.
    std::vector<std::string> StatusTexts()
    {
        std::vector<std::string> out;
        for (const std::string& line : TraceLines(trace_, "textbox ")) {
            char where[32];
            int row = -1, indent = -1, used = 0;
            if (sscanf(line.c_str(), "%31s %d %d %n", where, &row, &indent, &used) >= 3 && row == 0)
                out.push_back(line.substr((size_t)used));
        }
        return out;
    }
    // A modal dialog of the program found by one of its controls, once it shows.
    static HWND WaitDialogWith(int controlId, DWORD timeoutMs = 10000)
    {
        const DWORD start = GetTickCount();
        do {
            HWND d = nullptr;
            while ((d = FindWindowExA(nullptr, d, "#32770", nullptr)) != nullptr) {
                if (GetDlgItem(d, controlId) && IsWindowVisible(d))
                    return d;
            }
            PumpFor(20);
        } while (GetTickCount() - start < timeoutMs);
        return nullptr;
    }

    std::unique_ptr<TvProgram> tv_;
    std::unique_ptr<ScopedFile> card_, bus_;
    std::string trace_;
};

// OSD Function picks Brightness after the fine tune; the Ftune buttons step it on the decoder as the step rule
// says (250 up to 255, then down to 248 and 240), OSD Default sets the shared default, and "OSD NoDefault"
// keeps the buttons it names from starting an adjustment. The item and the value stay for the next run.
TEST_F(TvmainSmallDialogs, FtuneButtonsStepTheDecodersBrightness)
{
    const std::string dir = Folder("[VFW]\r\nSource=5\r\nBrightness=250\r\n[TV]\r\nAirChannel=1\r\nColor=17\r\n");
    FmKey("VFW", "DefBrightness", "100");
    tv_ = Launch(dir);
    HWND panel = tv_->WaitReady();
    ASSERT_NE(nullptr, panel);
    SendMessageA(panel, WM_COMMAND, IDM_OSD_FUNCTION, 0);
    const struct {
        int command;
        int value;
    } presses[] = {{IDM_FINE_PLUS, 255}, {IDM_FINE_MINUS, 248}, {IDM_FINE_MINUS, 240}, {IDM_OSD_DEFAULT, 100},
                   {IDM_FINE_PLUS, 108}};
    for (const auto& p : presses) {
        const size_t from = Bus().size();
        SendMessageA(panel, WM_COMMAND, p.command, 0);
        EXPECT_EQ(std::vector<std::string>{BrightnessLine(p.value)}, BusFrom(from, "42 W 0A")) << p.command;
    }
    EXPECT_TRUE(InOrder(StatusTexts(), {"Brightness", "Brightness 250", "Brightness 255", "Brightness 248",
                                        "Brightness 240", "Brightness 100", "Brightness 108"}))
        << ::testing::PrintToString(StatusTexts());

    WritePrivateProfileStringA("VFW", "OSD NoDefault", "3", FmIni().c_str());
    const size_t from = Bus().size();
    for (int command : {IDM_OSD_DEFAULT, IDM_FINE_PLUS, IDM_FINE_MINUS})
        SendMessageA(panel, WM_COMMAND, command, 0);
    EXPECT_TRUE(BusFrom(from, "42 W 0A").empty());
    WritePrivateProfileStringA("VFW", "OSD NoDefault", "1", FmIni().c_str());
    SendMessageA(panel, WM_COMMAND, IDM_FINE_MINUS, 0);
    EXPECT_EQ(std::vector<std::string>{BrightnessLine(100)}, BusFrom(from, "42 W 0A"));

    EXPECT_EQ(0, tv_->PowerOff());
    EXPECT_EQ("3", IniFileValue(TvIni(), "TV", "Color"));
    EXPECT_EQ("100", IniFileValue(TvIni(), "VFW", "Brightness"));
}

// OSD Function's items: the picture items on composite, Frequency after Saturation on the tuner, Frequency and
// Brightness alternately in full-screen-only mode (Brightness alone on composite).
TEST_F(TvmainSmallDialogs, OsdFunctionCyclesTheItemsOfTheSource)
{
    const struct {
        const char* name;
        const char* source;
        bool fullScreenOnly;
        int presses;
        std::vector<std::string> labels;
    } cases[] = {
        {"composite", "0", false, 5, {"Brightness", "Contrast", "Hue", "Saturation", "Brightness"}},
        {"air", "5", false, 6, {"Brightness", "Contrast", "Hue", "Saturation", "Frequency", "Brightness"}},
        {"air full screen only", "5", true, 3, {"Brightness", "Frequency", "Brightness"}},
        {"composite full screen only", "0", true, 3, {"Brightness"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RemoveFile(trace_);
        const std::string dir = Folder(std::string("[VFW]\r\nSource=") + c.source + "\r\n[TV]\r\nColor=17\r\n");
        FmKey("VFW", "FullScreenOnly", c.fullScreenOnly ? "1" : "0");
        tv_ = Launch(dir);
        HWND panel = tv_->WaitReady();
        ASSERT_NE(nullptr, panel);
        const size_t start = StatusTexts().size();
        for (int i = 0; i < c.presses; i++)
            SendMessageA(panel, WM_COMMAND, IDM_OSD_FUNCTION, 0);
        std::vector<std::string> labels;
        const std::vector<std::string> texts = StatusTexts();
        for (size_t i = start; i < texts.size(); i++) {
            for (const char* l : {"Brightness", "Contrast", "Hue", "Saturation", "Frequency"}) {
                if (texts[i] == l)
                    labels.push_back(texts[i]);
            }
        }
        EXPECT_EQ(c.labels, labels);
        EXPECT_EQ(0, tv_->PowerOff());
    }
}

// The video quality dialog, found by its title: each slider move is sent to the decoder at once; the close box
// sends the four values found at opening again, and OK keeps the sliders' values.
TEST_F(TvmainSmallDialogs, VideoQualityAppliesAtOnceAndRestoresOnClose)
{
    HWND panel = Start("[VFW]\r\nSource=5\r\nBrightness=160\r\nSaturation=128\r\nContrast=160\r\nHue=128\r\n"
                       "[TV]\r\nAirChannel=1\r\n");
    ASSERT_NE(nullptr, panel);
    for (int round = 0; round < 2; round++) {
        SCOPED_TRACE(round == 0 ? "close box" : "OK");
        PostMessageA(panel, WM_COMMAND, IDM_OSD_ADJUST, 0);
        HWND dialog = WaitForWindow("#32770", "Video Quality");
        ASSERT_NE(nullptr, dialog);
        HWND brightness = GetDlgItem(dialog, IDC_QUALITY_SLIDER_FIRST);
        ASSERT_NE(nullptr, brightness);
        EXPECT_EQ(160, (int)SendMessageA(brightness, TBM_GETPOS, 0, 0));
        EXPECT_EQ(255, (int)SendMessageA(brightness, TBM_GETRANGEMAX, 0, 0));
        const char* values[] = {"160", "128", "160", "128"};
        const char* labels[] = {"Brightness", "Saturation", "Contrast", "Hue"};
        for (int row = 0; row < QUALITY_ROWS; row++) {
            EXPECT_EQ(values[row], ItemText(dialog, IDC_QUALITY_VALUE_FIRST + row));
            EXPECT_EQ(labels[row], ItemText(dialog, IDC_QUALITY_LABEL_FIRST + row));
        }
        if (round == 0) {
            PumpFor(300);
            Shot(dialog, "tvmain_video_quality.bmp");
        }

        size_t from = Bus().size();
        SendMessageA(brightness, TBM_SETPOS, TRUE, 200);
        SendMessageA(dialog, WM_HSCROLL, MAKEWPARAM(SB_THUMBPOSITION, 200), (LPARAM)brightness);
        EXPECT_EQ(std::vector<std::string>{BrightnessLine(200)}, BusFrom(from, "42 W 0A"));
        EXPECT_EQ("200", ItemText(dialog, IDC_QUALITY_VALUE_FIRST));
        // A line step moves by one and moves the slider with it; the end of a drag changes nothing.
        from = Bus().size();
        SendMessageA(dialog, WM_HSCROLL, SB_LINEUP, (LPARAM)brightness);
        SendMessageA(dialog, WM_HSCROLL, SB_ENDSCROLL, (LPARAM)brightness);
        EXPECT_EQ(std::vector<std::string>{BrightnessLine(199)}, BusFrom(from, "42 W 0A"));
        EXPECT_EQ(199, (int)SendMessageA(brightness, TBM_GETPOS, 0, 0));
        HWND saturation = GetDlgItem(dialog, IDC_QUALITY_SLIDER_FIRST + 1);
        SendMessageA(saturation, TBM_SETPOS, TRUE, 60);
        SendMessageA(dialog, WM_HSCROLL, MAKEWPARAM(SB_THUMBTRACK, 60), (LPARAM)saturation);
        EXPECT_EQ("60", ItemText(dialog, IDC_QUALITY_VALUE_FIRST + 1));

        from = Bus().size();
        if (round == 0) {
            SendMessageA(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
            EXPECT_TRUE(WaitForWindowGone(dialog));
            // Brightness as it is, saturation and contrast halved, hue as the signed offset from 128.
            EXPECT_TRUE(InOrder(BusFrom(from, "42 W 0"),
                                {"42 W 0A A0 ok", "42 W 0C 40 ok", "42 W 0B 50 ok", "42 W 0D 00 ok"}))
                << ::testing::PrintToString(BusFrom(from, "42 W 0"));
        } else {
            SendMessageA(dialog, WM_COMMAND, IDOK, 0);
            EXPECT_TRUE(WaitForWindowGone(dialog));
            EXPECT_TRUE(BusFrom(from, "42 W 0").empty());
        }
    }
    EXPECT_EQ(0, tv_->PowerOff());
    EXPECT_EQ("199", IniFileValue(TvIni(), "VFW", "Brightness"));
    EXPECT_EQ("60", IniFileValue(TvIni(), "VFW", "Saturation"));
}

// The channel pad from the remote pad's command: its buttons show their pictures; on the air band 7 tunes at
// once, 6 waits for a second digit, 0 8 tunes 8; on the cable band "#" 2 5 tunes 125 and "#" 3 0 closes the pad
// without tuning.
TEST_F(TvmainSmallDialogs, ChannelPadTunesWhatIsTyped)
{
    const struct {
        const char* name;
        const char* tvIni;
        std::vector<int> buttons;
        bool waits;           // the pad is still open after the buttons
        const char* title;    // the pad's title after the buttons
        double carrier;       // the channel tuned (0: none)
    } cases[] = {
        {"7 on air", "[VFW]\r\nSource=5\r\n[TV]\r\nAirChannel=1\r\n", {4177}, false, "", 175.25},
        {"6 on air", "", {4176}, true, "6", 0},
        {"0 8 on air", "", {4170, 4178}, false, "", 181.25},
        {"# 2 5 on cable", "[VFW]\r\nSource=4\r\n[TV]\r\nCableChannel=1\r\n", {IDC_PAD_HASH, 4172}, true, "102", 0},
        {"# 2 5 on cable, the 5", "", {4175}, false, "", 799.25},
        {"# 3 0 on cable", "", {IDC_PAD_HASH, 4173, 4170}, false, "", 0},
    };
    HWND panel = nullptr;
    HWND pad = nullptr;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.tvIni[0]) {
            if (tv_) {
                EXPECT_EQ(0, tv_->PowerOff());
            }
            panel = Start(c.tvIni);
            ASSERT_NE(nullptr, panel);
            pad = nullptr;
        }
        if (!pad) {
            PostMessageA(panel, WM_COMMAND, IDM_REMOTE_PAD, 0);
            pad = WaitDialogWith(IDC_PAD_HASH);
            ASSERT_NE(nullptr, pad);
            EXPECT_EQ("", Title(pad));
            if (c.carrier == 175.25) {
                // Each button shows its picture at its top-left corner.
                PumpFor(300);
                Shot(pad, "tvmain_channel_pad.bmp");
                const std::string exe = TvmainExe();
                const struct {
                    int id;
                    const char* bitmap;
                } pictures[] = {{4177, "DIG7"}, {4170, "DIG0"}, {IDC_PAD_STAR, "DIGS"}, {IDC_PAD_HASH, "DIGC"}};
                for (const auto& b : pictures)
                    EXPECT_TRUE(Shows(Screen(GetDlgItem(pad, b.id)), 0, 0, Resource(exe, b.bitmap))) << b.bitmap;
            }
        }
        const size_t from = Bus().size();
        for (int id : c.buttons) {
            SendMessageA(GetDlgItem(pad, id), BM_CLICK, 0, 0);
            if (id == IDC_PAD_HASH) {
                EXPECT_EQ("100 +", Title(pad));
            }
        }
        const std::vector<std::string> tuned = BusFrom(from, "C0 W ");
        if (c.waits) {
            PumpFor(200);
            EXPECT_TRUE(IsWindow(pad));
            EXPECT_EQ(c.title, Title(pad));
            EXPECT_TRUE(tuned.empty());
        } else {
            EXPECT_TRUE(WaitForWindowGone(pad));
            pad = nullptr;
            if (c.carrier > 0) {
                ASSERT_FALSE(tuned.empty());
                EXPECT_EQ(DividerLine(c.carrier), tuned[0]);
            } else {
                EXPECT_TRUE(tuned.empty()) << ::testing::PrintToString(tuned);
            }
        }
        if (c.waits && c.carrier == 0 && std::string(c.name) == "6 on air") {
            SendMessageA(pad, WM_COMMAND, IDCANCEL, 0);
            EXPECT_TRUE(WaitForWindowGone(pad));
            EXPECT_TRUE(BusFrom(from, "C0 W ").empty());
            pad = nullptr;
        }
    }
    EXPECT_EQ(0, tv_->PowerOff());
}

// The about box shows the message file's [About] texts, asks the shell to open the web and e-mail lines as
// links when they are clicked, and closes by itself after 10 seconds.
TEST_F(TvmainSmallDialogs, AboutBoxShowsTheTextsOpensLinksAndClosesItself)
{
    std::string dir;
    const std::string tvIni = "[VFW]\r\nSource=5\r\n[TV]\r\nAirChannel=1\r\n";
    dir = Folder(tvIni);
    const std::string msg = dir + "\\MVNTVMSG.INI";
    WritePrivateProfileStringA("About", "Product Name", "Test TV", msg.c_str());
    WritePrivateProfileStringA("About", "Copyright", "(C) Test", msg.c_str());
    WritePrivateProfileStringA("About", "WebSite", "Site: WWW.test.example/tv", msg.c_str());
    WritePrivateProfileStringA("About", "E-mail", "Mail: a b:c@d.e", msg.c_str());
    WritePrivateProfileStringA("About", "PhoneFax", "Tel 1 Fax 2", msg.c_str());
    tv_ = Launch(dir);
    HWND panel = tv_->WaitReady();
    ASSERT_NE(nullptr, panel);

    PostMessageA(panel, WM_COMMAND, IDM_ABOUT, 0);
    HWND about = WaitForWindow("#32770", "Test TV");
    const DWORD opened = GetTickCount();
    ASSERT_NE(nullptr, about);
    EXPECT_EQ("(C) Test", ItemText(about, IDC_ABOUT_LEGAL));
    EXPECT_EQ("Site: WWW.test.example/tv", ItemText(about, IDC_ABOUT_WEB));
    EXPECT_EQ("Mail: a b:c@d.e", ItemText(about, IDC_ABOUT_MAIL));
    EXPECT_EQ("Tel 1 Fax 2", ItemText(about, IDC_ABOUT_PHONE));
    PumpFor(300);
    const Pixels shot = Shot(about, "tvmain_about.bmp");
    // The link lines are blue on light grey; the others black.
    int blue = 0;
    for (uint32_t px : shot.bits)
        blue += (px & 0xFFFFFF) == 0x0000FF;
    EXPECT_GT(blue, 20);

    for (int id : {IDC_ABOUT_LEGAL, IDC_ABOUT_MAIL, IDC_ABOUT_WEB}) {
        RECT r;
        GetWindowRect(GetDlgItem(about, id), &r);
        POINT p = {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        ScreenToClient(about, &p);
        SendMessageA(about, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(p.x, p.y));
        SendMessageA(about, WM_LBUTTONUP, 0, MAKELPARAM(p.x, p.y));
    }
    EXPECT_EQ((std::vector<std::string>{"ShellExecute open show=0 mailto:c@d.e",
                                        "ShellExecute open show=0 http://WWW.test.example/tv"}),
              ReadLines(SystemCallsLog()));

    EXPECT_TRUE(WaitForWindowGone(about, 15000));
    const DWORD shown = GetTickCount() - opened;
    EXPECT_GE(shown, 9000u);
    EXPECT_LE(shown, 13000u);
    EXPECT_EQ(0, tv_->PowerOff());
}

} // namespace
