// The TV setup dialog and the audio mixer of the running program on the simulated card, worked from this
// process the way a user does: rows picked in the list, text typed into the fields, buttons clicked, sliders
// dragged, the close box. Checked through the rows and fields shown, the tuner's dividers and the audio
// processor's bytes on the card's bus, the channel-information file, TVCFG.BIN and MVNTV.INI after exit, and
// the controls of the three templates.
#include "chantable/tvcfg.h"
#include "suite/tvcommands.h"
#include "dialogs/tvsetup.h"
#include "tvmain_testkit.h"

#include <gtest/gtest.h>

#include <commctrl.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <set>
#include <vector>

using namespace testsupport;
using namespace tvtest;

namespace
{

const char kBusLog[] = "TVSETUP.LOG";

std::string TvIni()
{
    return WinDirFile("MVNTV.INI");
}
std::string FmIni()
{
    return WinDirFile("MVNTVFM.INI");
}

// The tuner's divider write for a picture carrier of the NTSC tuner (intermediate frequency 45.75 MHz,
// 62.5 kHz steps) moved by a fine-tune offset, as the bus log shows it.
std::string DividerLine(double carrierMHz, int offset = 0)
{
    const int divider = (int)((carrierMHz + 45.75) * 16 + 0.5) + offset;
    char line[32];
    snprintf(line, sizeof(line), "C0 W %02X %02X ok", (divider >> 8) & 0xFF, divider & 0xFF);
    return line;
}
const double kChannel2 = 55.25;

// Air channels 2, 3, 7 and 69 listed (69 named "Top"), every fine tune centred; the air band's logical
// positions 1 to 4 hold channels 7, 69, 2 and 3, the others are empty.
std::string ChannelTable()
{
    TVCFG cfg;
    memset(&cfg, 0, sizeof(cfg));
    for (int i = 0; i < TV_AIR_CHANNELS; i++) {
        cfg.air[i].fineTune = 128;
        cfg.air[i].physical = (uint8_t)(i + 1);
        cfg.air[i].logical = TV_AIR_CHANNELS;
        cfg.air[i].listed = i == 1 || i == 2 || i == 6 || i == 68;
    }
    lstrcpyA(cfg.air[68].name, "Top");
    for (int p = 0; p <= TV_AIR_CHANNELS; p++)
        cfg.airLogMap[p] = TV_AIR_CHANNELS;
    const int positions[] = {6, 68, 1, 2};
    for (int p = 0; p < 4; p++)
        cfg.airLogMap[p] = (uint32_t)positions[p];
    for (int i = 0; i < TV_CABLE_CHANNELS; i++) {
        cfg.cable[i] = TVCHINFO{128, (uint8_t)(i + 1), 1, (uint8_t)i, ""};
        cfg.cableLogMap[i] = (uint32_t)i;
    }
    cfg.cableLogMap[TV_CABLE_CHANNELS] = TV_CABLE_CHANNELS;
    return std::string((const char*)&cfg, sizeof(cfg));
}

class TvSetup : public TvmainTest
{
  protected:
    void SetUp() override
    {
        TvmainTest::SetUp();
        card_ = std::make_unique<ScopedFile>(WinDirFile("QLCARD.INI"));
        bus_ = std::make_unique<ScopedFile>(WinDirFile(kBusLog));
        WriteFileBytes(card_->path(), std::string("[Card]\r\nBusLog=") + kBusLog + "\r\n");
    }
    void TearDown() override
    {
        TvmainTest::TearDown();
        bus_.reset();
        card_.reset();
    }
    static void FmKey(const char* section, const char* key, const char* value)
    {
        WritePrivateProfileStringA(section, key, value, FmIni().c_str());
    }
    // A program folder with the seed's shared settings and the channel table, on the air band at the
    // channel index given; fine tunes take the divider path.
    std::string Folder(int airChannel, const std::string& moreTvIni = "")
    {
        dir_ = MakeFolder("tvsetup.tmp", true);
        CopyFileA((dir_ + "\\MVNTVFM.INI").c_str(), FmIni().c_str(), FALSE);
        WriteFileBytes(dir_ + "\\TVCFG.BIN", ChannelTable());
        char ini[128];
        snprintf(ini, sizeof(ini), "[VFW]\r\nSource=5\r\n[TV]\r\nAirChannel=%d\r\n", airChannel);
        WriteFileBytes(TvIni(), ini + moreTvIni);
        FmKey("TV", "EnableFreeScan", "0");
        return dir_;
    }
    HWND Start()
    {
        tv_ = Launch(dir_);
        return tv_->WaitReady();
    }
    // The table as the program left it at exit.
    TVCFG Table()
    {
        TVCFG cfg = {};
        const std::string bytes = ReadFileBytes(dir_ + "\\TVCFG.BIN");
        if (bytes.size() == sizeof(cfg))
            memcpy(&cfg, bytes.data(), sizeof(cfg));
        return cfg;
    }
    std::vector<std::string> Bus() { return BusLines(WinDirFile(kBusLog)); }
    // The bus writes of one device (the audio processor "88 W ") from a position of the log on.
    std::vector<std::string> Writes(const char* device, size_t from)
    {
        std::vector<std::string> out;
        const std::vector<std::string> bus = Bus();
        for (size_t i = from; i < bus.size(); i++) {
            if (bus[i].rfind(device, 0) == 0)
                out.push_back(bus[i]);
        }
        return out;
    }
    // The tuner's divider writes: its writes whose first byte has the top bit clear (the control byte that
    // follows each divider has it set).
    std::vector<std::string> Dividers(size_t from)
    {
        std::vector<std::string> out;
        for (const std::string& line : Writes("C0 W ", from)) {
            if (strtol(line.substr(5, 2).c_str(), nullptr, 16) < 0x80)
                out.push_back(line);
        }
        return out;
    }

    // Opens the dialog by the panel command and waits until it is shown (with its list filled and a row
    // selected, where it has a list).
    HWND Open(HWND panel, int command = IDM_TV_SETUP)
    {
        PostMessageA(panel, WM_COMMAND, (WPARAM)command, 0);
        for (int i = 0; i < 500; i++) {
            HWND d = FindWindowA("#32770", "TV Settings");
            if (d && IsWindowVisible(d)) {
                HWND list = GetDlgItem(d, IDC_SETUP_LIST);
                if (!list || SendMessageA(list, LB_GETCURSEL, 0, 0) >= 0) {
                    PumpFor(100);
                    return d;
                }
            }
            PumpFor(20);
        }
        return nullptr;
    }
    // Read as wide text: the list belongs to another process, and only the wide form comes back as text.
    static std::string Row(HWND d, int row)
    {
        wchar_t wide[128] = L"";
        SendDlgItemMessageW(d, IDC_SETUP_LIST, LB_GETTEXT, (WPARAM)row, (LPARAM)wide);
        char text[128] = "";
        WideCharToMultiByte(CP_ACP, 0, wide, -1, text, sizeof(text), nullptr, nullptr);
        return text;
    }
    static int Selected(HWND d) { return (int)SendDlgItemMessageA(d, IDC_SETUP_LIST, LB_GETCURSEL, 0, 0); }
    static std::string Text(HWND d, int id)
    {
        char text[128] = "";
        GetDlgItemTextA(d, id, text, sizeof(text));
        return text;
    }
    static void Type(HWND d, int id, const char* text)
    {
        SendMessageA(GetDlgItem(d, id), WM_SETTEXT, 0, (LPARAM)text);
    }
    static void Click(HWND d, int id) { SendMessageA(GetDlgItem(d, id), BM_CLICK, 0, 0); }
    static void Pick(HWND d, int row)
    {
        HWND list = GetDlgItem(d, IDC_SETUP_LIST);
        SendMessageA(list, LB_SETCURSEL, (WPARAM)row, 0);
        SendMessageA(d, WM_COMMAND, MAKEWPARAM(IDC_SETUP_LIST, LBN_SELCHANGE), (LPARAM)list);
    }
    static void DoubleClick(HWND d, int row)
    {
        HWND list = GetDlgItem(d, IDC_SETUP_LIST);
        SendMessageA(list, LB_SETCURSEL, (WPARAM)row, 0);
        SendMessageA(d, WM_COMMAND, MAKEWPARAM(IDC_SETUP_LIST, LBN_DBLCLK), (LPARAM)list);
    }
    // A drag of a slider's thumb to the position.
    static void Drag(HWND d, int id, int position)
    {
        HWND slider = GetDlgItem(d, id);
        SendMessageA(slider, TBM_SETPOS, TRUE, position);
        SendMessageA(d, id == IDC_SETUP_FINE_SLIDER ? WM_HSCROLL : WM_VSCROLL,
                     MAKEWPARAM(TB_THUMBTRACK, position), (LPARAM)slider);
    }
    static int SliderAt(HWND d, int id) { return (int)SendDlgItemMessageA(d, id, TBM_GETPOS, 0, 0); }
    static bool Shown(HWND d, int id)
    {
        HWND item = GetDlgItem(d, id);
        return item && IsWindowVisible(item);
    }
    void End(HWND d, UINT message, WPARAM wParam)
    {
        PostMessageA(d, message, wParam, 0);
        EXPECT_TRUE(WaitForWindowGone(d));
    }

    std::unique_ptr<ScopedFile> card_, bus_;
    std::unique_ptr<TvProgram> tv_;
    std::string dir_;
};

// A name typed and followed by a click on another row goes to the channel it was typed for, at once into
// the channel-information file and into TVCFG.BIN at exit; "set" stores into the channel shown. Add, Del
// and a double click flip the listed flag of their channel and its mark in the list. With [TV] Logical 0
// the numbering and User Defined buttons are not offered, and Free Scan shows the switch.
TEST_F(TvSetup, NamesAndListedFlagsGoToTheirChannels)
{
    Folder(1);
    HWND panel = Start();
    ASSERT_NE(nullptr, panel);
    HWND d = Open(panel);
    ASSERT_NE(nullptr, d);
    EXPECT_EQ(TV_AIR_CHANNELS, (int)SendDlgItemMessageA(d, IDC_SETUP_LIST, LB_GETCOUNT, 0, 0));
    EXPECT_EQ("001   \t", Row(d, 0));
    EXPECT_EQ("002  *\t", Row(d, 1));
    EXPECT_EQ("069  *\tTop", Row(d, 68));
    EXPECT_EQ(1, Selected(d));
    EXPECT_EQ("02", Text(d, IDC_SETUP_NUMBER));
    EXPECT_EQ("0", Text(d, IDC_SETUP_FINE_VALUE));
    EXPECT_FALSE(Shown(d, IDC_SETUP_NUMBERING));
    EXPECT_FALSE(Shown(d, IDC_SETUP_USERDEF));
    EXPECT_FALSE(Shown(d, IDC_SETUP_PREVIEW16));
    ASSERT_TRUE(Shown(d, IDC_SETUP_FREE_SCAN));
    EXPECT_EQ(BST_UNCHECKED, (int)SendDlgItemMessageA(d, IDC_SETUP_FREE_SCAN, BM_GETCHECK, 0, 0));
    EXPECT_EQ(BST_CHECKED, (int)SendDlgItemMessageA(d, IDC_SETUP_AIR, BM_GETCHECK, 0, 0));

    Type(d, IDC_SETUP_NAME, "News");
    Pick(d, 6);
    EXPECT_EQ("002  *\tNews", Row(d, 1));
    EXPECT_EQ(6, Selected(d));
    EXPECT_EQ("07", Text(d, IDC_SETUP_NUMBER));
    EXPECT_EQ("", Text(d, IDC_SETUP_NAME));
    const std::string info = IniFileValue(dir_ + "\\MVTVINFO.INI", "AirFreq", "002");
    EXPECT_NE(std::string::npos, info.find("; News")) << info;

    Type(d, IDC_SETUP_NAME, "Sport");
    Click(d, IDC_SETUP_SET);
    EXPECT_EQ("007  *\tSport", Row(d, 6));

    // Del takes channel 7 off and the panel steps on to the next listed channel, 69.
    Click(d, IDC_SETUP_DEL);
    EXPECT_EQ("007   \tSport", Row(d, 6));
    EXPECT_EQ("69", Text(d, IDC_SETUP_NUMBER));
    EXPECT_EQ(68, Selected(d));
    DoubleClick(d, 6);
    EXPECT_EQ("007  *\tSport", Row(d, 6));
    DoubleClick(d, 0);
    EXPECT_EQ("001  *\t", Row(d, 0));
    Pick(d, 3);
    Click(d, IDC_SETUP_ADD);
    EXPECT_EQ("004  *\t", Row(d, 3));
    DoubleClick(d, 68);
    EXPECT_EQ("069   \tTop", Row(d, 68));
    End(d, WM_COMMAND, IDOK);

    EXPECT_EQ(0, tv_->PowerOff());
    const TVCFG cfg = Table();
    EXPECT_STREQ("News", cfg.air[1].name);
    EXPECT_STREQ("Sport", cfg.air[6].name);
    EXPECT_STREQ("", cfg.air[3].name);
    std::set<int> listed;
    for (int i = 0; i < TV_AIR_CHANNELS; i++) {
        if (cfg.air[i].listed)
            listed.insert(i + 1);
    }
    EXPECT_EQ((std::set<int>{1, 2, 3, 4, 7}), listed);
    EXPECT_EQ("3", IniFileValue(TvIni(), "TV", "AirChannel"));
}

// Dragging the fine-tune thumb sends every position to the tuner while the channel's record keeps its value;
// "Save as default" stores the field's number, limited to -128..127 (a typed 500 is 127 for the slider, the
// tuner and the record alike), and OK stores the field into the selected channel.
TEST_F(TvSetup, FineTuneDragIsSentAndStoredOnlyOnSave)
{
    Folder(1);
    HWND panel = Start();
    ASSERT_NE(nullptr, panel);
    HWND d = Open(panel);
    ASSERT_NE(nullptr, d);
    size_t from = Bus().size();
    for (int position : {129, 130, 131})
        Drag(d, IDC_SETUP_FINE_SLIDER, position);
    EXPECT_EQ((std::vector<std::string>{DividerLine(kChannel2, 1), DividerLine(kChannel2, 2),
                                        DividerLine(kChannel2, 3)}),
              Dividers(from));
    EXPECT_EQ("3", Text(d, IDC_SETUP_FINE_VALUE));
    // Line steps go from the last position.
    from = Bus().size();
    SendMessageA(d, WM_HSCROLL, MAKEWPARAM(TB_LINEUP, 0), (LPARAM)GetDlgItem(d, IDC_SETUP_FINE_SLIDER));
    EXPECT_EQ((std::vector<std::string>{DividerLine(kChannel2, 2)}), Dividers(from));
    EXPECT_EQ(130, SliderAt(d, IDC_SETUP_FINE_SLIDER));

    // The close box keeps the record as it was: the next opening shows the centre.
    End(d, WM_CLOSE, 0);
    d = Open(panel);
    ASSERT_NE(nullptr, d);
    EXPECT_EQ("0", Text(d, IDC_SETUP_FINE_VALUE));
    EXPECT_EQ(128, SliderAt(d, IDC_SETUP_FINE_SLIDER));

    from = Bus().size();
    Type(d, IDC_SETUP_FINE_VALUE, "500");
    Click(d, IDC_SETUP_FINE_SAVE);
    EXPECT_EQ(255, SliderAt(d, IDC_SETUP_FINE_SLIDER));
    EXPECT_EQ("127", Text(d, IDC_SETUP_FINE_VALUE));
    EXPECT_EQ((std::vector<std::string>{DividerLine(kChannel2, 127)}), Dividers(from));
    Type(d, IDC_SETUP_FINE_VALUE, "-900");
    Click(d, IDC_SETUP_FINE_SAVE);
    EXPECT_EQ(0, SliderAt(d, IDC_SETUP_FINE_SLIDER));
    EXPECT_EQ("-128", Text(d, IDC_SETUP_FINE_VALUE));

    Type(d, IDC_SETUP_FINE_VALUE, "-3");
    End(d, WM_COMMAND, IDOK);
    EXPECT_EQ(0, tv_->PowerOff());
    EXPECT_EQ(125, Table().air[1].fineTune);
}

// The close box puts volume, treble and bass back (the audio processor receives what the opening values
// give) but keeps a stored name; Esc keeps the sound like OK. "Up" sends Channel Down (4164), "Down" Channel
// Up (4163); the Contrast radio leaves the picture adjustment on Contrast.
TEST_F(TvSetup, CloseBoxUndoesTheSoundAndEscKeepsIt)
{
    Folder(2, "[AV]\r\nVolume=16\r\nTreble=7\r\nBass=7\r\n");
    FmKey("AV", "Processor", "1");
    HWND panel = Start();
    ASSERT_NE(nullptr, panel);
    HWND d = Open(panel);
    ASSERT_NE(nullptr, d);
    EXPECT_EQ(255 - 16, SliderAt(d, IDC_SETUP_VOLUME));
    EXPECT_EQ(15 - 7, SliderAt(d, IDC_SETUP_TREBLE));
    EXPECT_EQ(15 - 7, SliderAt(d, IDC_SETUP_BASS));

    // What the opening values send, as the sliders themselves send it.
    auto away = [&] {
        Drag(d, IDC_SETUP_VOLUME, 255 - 64);
        Drag(d, IDC_SETUP_TREBLE, 2);
        Drag(d, IDC_SETUP_BASS, 13);
    };
    away();
    size_t from = Bus().size();
    Drag(d, IDC_SETUP_VOLUME, 255 - 16);
    Drag(d, IDC_SETUP_TREBLE, 15 - 7);
    Drag(d, IDC_SETUP_BASS, 15 - 7);
    const std::vector<std::string> opening = Writes("88 W ", from);
    ASSERT_FALSE(opening.empty());
    EXPECT_TRUE(InOrder(opening, {"88 W FF B2 ok", "88 W FF 92 ok"})) << ::testing::PrintToString(opening);
    from = Bus().size();
    away();
    EXPECT_NE(opening, Writes("88 W ", from));

    Type(d, IDC_SETUP_NAME, "Kept");
    Click(d, IDC_SETUP_SET);
    from = Bus().size();
    End(d, WM_CLOSE, 0);
    EXPECT_EQ(opening, Writes("88 W ", from));

    d = Open(panel);
    ASSERT_NE(nullptr, d);
    EXPECT_EQ(255 - 16, SliderAt(d, IDC_SETUP_VOLUME));
    EXPECT_EQ("Kept", Text(d, IDC_SETUP_NAME));
    EXPECT_EQ("03", Text(d, IDC_SETUP_NUMBER));
    Click(d, IDC_SETUP_UP);
    EXPECT_EQ("02", Text(d, IDC_SETUP_NUMBER));
    EXPECT_EQ(1, Selected(d));
    Click(d, IDC_SETUP_DOWN);
    Click(d, IDC_SETUP_DOWN);
    EXPECT_EQ("07", Text(d, IDC_SETUP_NUMBER));
    EXPECT_EQ(6, Selected(d));
    Drag(d, IDC_SETUP_VOLUME, 255 - 40);
    Drag(d, IDC_SETUP_BASS, 3);
    // An OSD item radio stores the item before it and the adjustment's step moves on to the clicked one.
    Click(d, IDC_SETUP_OSD_CONTRAST);
    End(d, WM_COMMAND, IDCANCEL);

    EXPECT_EQ(0, tv_->PowerOff());
    EXPECT_EQ("40", IniFileValue(TvIni(), "AV", "Volume"));
    EXPECT_EQ("12", IniFileValue(TvIni(), "AV", "Bass"));
    EXPECT_EQ("7", IniFileValue(TvIni(), "AV", "Treble"));
    EXPECT_STREQ("Kept", Table().air[2].name);
    EXPECT_EQ("4", IniFileValue(TvIni(), "TV", "Color"));
    EXPECT_EQ("6", IniFileValue(TvIni(), "TV", "AirChannel"));
}

// With [TV] SortSignal set a row stands for the channel whose number it shows: a double click flips that
// channel's flag and makes it the one a typed name goes to, without tuning it. The Free Scan switch writes 1
// and 0; the band radios change the band and refill the list.
TEST_F(TvSetup, SortedListBandsAndFreeScan)
{
    Folder(1);
    FmKey("TV", "SortSignal", "1");
    HWND panel = Start();
    ASSERT_NE(nullptr, panel);
    HWND d = Open(panel);
    ASSERT_NE(nullptr, d);
    EXPECT_EQ("001   \t", Row(d, 0));
    EXPECT_EQ("007  *\t", Row(d, 6));
    EXPECT_EQ(1, Selected(d));
    const size_t from = Bus().size();
    DoubleClick(d, 6);
    EXPECT_EQ("007   \t", Row(d, 6));
    EXPECT_EQ(6, Selected(d));
    EXPECT_TRUE(Dividers(from).empty());
    Type(d, IDC_SETUP_NAME, "Seven");
    Pick(d, 3);
    EXPECT_EQ("007   \tSeven", Row(d, 6));
    EXPECT_EQ("002  *\t", Row(d, 1));
    EXPECT_EQ(3, Selected(d));
    EXPECT_EQ("04", Text(d, IDC_SETUP_NUMBER));

    Click(d, IDC_SETUP_FREE_SCAN);
    EXPECT_EQ("1", IniFileValue(FmIni(), "TV", "EnableFreeScan"));
    Click(d, IDC_SETUP_FREE_SCAN);
    EXPECT_EQ("0", IniFileValue(FmIni(), "TV", "EnableFreeScan"));

    Click(d, IDC_SETUP_CABLE);
    EXPECT_EQ(TV_CABLE_CHANNELS, (int)SendDlgItemMessageA(d, IDC_SETUP_LIST, LB_GETCOUNT, 0, 0));
    EXPECT_EQ(BST_CHECKED, (int)SendDlgItemMessageA(d, IDC_SETUP_CABLE, BM_GETCHECK, 0, 0));
    EXPECT_EQ("125  *\t", Row(d, 124));
    Click(d, IDC_SETUP_AIR);
    EXPECT_EQ(TV_AIR_CHANNELS, (int)SendDlgItemMessageA(d, IDC_SETUP_LIST, LB_GETCOUNT, 0, 0));
    End(d, WM_COMMAND, IDOK);
    EXPECT_EQ(0, tv_->PowerOff());
    EXPECT_STREQ("Seven", Table().air[6].name);
    EXPECT_EQ(0, Table().air[6].listed);
    EXPECT_EQ("5", IniFileValue(TvIni(), "VFW", "Source"));
}

// The audio mixer is titled "TV Settings" as well; its OK stores the three sound values and nothing of the
// channel table.
TEST_F(TvSetup, AudioMixerStoresOnlyTheSound)
{
    Folder(1, "[AV]\r\nVolume=16\r\n");
    HWND panel = Start();
    ASSERT_NE(nullptr, panel);
    HWND d = Open(panel, IDM_AUDIO_MIXER);
    ASSERT_NE(nullptr, d);
    EXPECT_EQ(nullptr, GetDlgItem(d, IDC_SETUP_LIST));
    EXPECT_EQ(255 - 16, SliderAt(d, IDC_SETUP_VOLUME));
    Drag(d, IDC_SETUP_VOLUME, 255 - 100);
    Drag(d, IDC_SETUP_TREBLE, 5);
    End(d, WM_COMMAND, IDOK);
    EXPECT_EQ(0, tv_->PowerOff());
    EXPECT_EQ("100", IniFileValue(TvIni(), "AV", "Volume"));
    EXPECT_EQ("10", IniFileValue(TvIni(), "AV", "Treble"));
    const std::string bytes = ChannelTable();
    const TVCFG& before = *reinterpret_cast<const TVCFG*>(bytes.data());
    const TVCFG after = Table();
    for (int i = 0; i < TV_AIR_CHANNELS; i++) {
        EXPECT_EQ(before.air[i].fineTune, after.air[i].fineTune) << i;
        EXPECT_EQ(before.air[i].listed, after.air[i].listed) << i;
        EXPECT_STREQ(before.air[i].name, after.air[i].name) << i;
    }
}

// In logical numbering the rows are positions ("%03d" alone for an empty one); User Defined then Unlink
// Channel leaves the picked position empty, in the list and in TVCFG.BIN's map; the numbering switch turns
// the list to physical numbering. EnableFreeScan -1 takes the Free Scan switch away.
TEST_F(TvSetup, LogicalNumberingUnlinksAPosition)
{
    Folder(0, "Logical=1\r\n");
    FmKey("TV", "Logical", "1");
    FmKey("TV", "EnableFreeScan", "-1");
    HWND panel = Start();
    ASSERT_NE(nullptr, panel);
    HWND d = Open(panel);
    ASSERT_NE(nullptr, d);
    EXPECT_TRUE(Shown(d, IDC_SETUP_NUMBERING));
    EXPECT_TRUE(Shown(d, IDC_SETUP_USERDEF));
    EXPECT_EQ("Logical", Text(d, IDC_SETUP_NUMBERING));
    EXPECT_EQ("UserCH", Text(d, IDC_SETUP_LABEL_NUMBER));
    EXPECT_EQ(nullptr, GetDlgItem(d, IDC_SETUP_FREE_SCAN));
    EXPECT_EQ("001 *\t", Row(d, 0));
    EXPECT_EQ("002 *\tTop", Row(d, 1));
    EXPECT_EQ("005", Row(d, 4));

    Pick(d, 1);
    PostMessageA(GetDlgItem(d, IDC_SETUP_USERDEF), BM_CLICK, 0, 0);
    HWND u = nullptr;
    for (int i = 0; i < 250 && !u; i++) {
        u = FindWindowA("#32770", "User Defined Channel");
        if (!u)
            PumpFor(20);
    }
    ASSERT_NE(nullptr, u);
    PumpFor(200);
    PostMessageA(u, WM_COMMAND, IDCANCEL, 0);
    EXPECT_TRUE(WaitForWindowGone(u));
    PumpFor(200);
    EXPECT_EQ("002", Row(d, 1));
    // The numbering switch goes to the panel and the list follows it.
    Click(d, IDC_SETUP_NUMBERING);
    EXPECT_EQ("Physical", Text(d, IDC_SETUP_NUMBERING));
    EXPECT_EQ("PhyCH", Text(d, IDC_SETUP_LABEL_NUMBER));
    EXPECT_EQ("069  *\tTop", Row(d, 68));
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(d, IDC_SETUP_USERDEF)));
    End(d, WM_COMMAND, IDOK);
    EXPECT_EQ(0, tv_->PowerOff());
    const TVCFG cfg = Table();
    EXPECT_EQ((uint32_t)TV_AIR_CHANNELS, cfg.airLogMap[1]);
    EXPECT_EQ(TV_AIR_CHANNELS, cfg.air[68].logical);
    EXPECT_EQ(6u, cfg.airLogMap[0]);
    EXPECT_EQ("1", IniFileValue(TvIni(), "TV", "ShowPhyicalAll"));
}

// The three templates as opened from the panel: the controls each one shows and the ones it lacks or hides,
// with the sizes of their dialog units (the audio mixer 210 x 55 units, the setup dialogs 200 x 228). The
// screen itself is looked at by a person (under Xvfb, from outside Wine).
TEST_F(TvSetup, TemplatesShowTheirControls)
{
    Folder(1);
    FmKey("TV", "Logical", "1");
    HWND panel = Start();
    ASSERT_NE(nullptr, panel);
    const std::vector<int> setupShown = {IDC_SETUP_LIST,
                                         IDC_SETUP_NAME,
                                         IDC_SETUP_SET,
                                         IDC_SETUP_SCAN,
                                         IDC_SETUP_UP,
                                         IDC_SETUP_DOWN,
                                         IDC_SETUP_ADD,
                                         IDC_SETUP_DEL,
                                         IDC_SETUP_FINE_SLIDER,
                                         IDC_SETUP_FINE_VALUE,
                                         IDC_SETUP_FINE_SAVE,
                                         IDC_SETUP_AIR,
                                         IDC_SETUP_CABLE,
                                         IDC_SETUP_VOLUME,
                                         IDC_SETUP_TREBLE,
                                         IDC_SETUP_BASS,
                                         IDC_SETUP_OSD,
                                         IDC_SETUP_REMOTE,
                                         IDC_SETUP_TV_FRAME,
                                         IDC_SETUP_FREE_SCAN,
                                         IDC_SETUP_OSD_FREQUENCY,
                                         IDC_SETUP_OSD_SATURATION,
                                         IDOK};
    const struct {
        int command;
        const char* logical;
        std::vector<int> shown, absent;
        int widthUnits, heightUnits;
    } templates[] = {
        {IDM_TV_SETUP,
         "0",
         setupShown,
         {IDC_SETUP_NUMBERING, IDC_SETUP_USERDEF, IDC_SETUP_PREVIEW16, IDC_SETUP_MUTE},
         200,
         228},
        {IDM_TV_SETUP, "1", setupShown, {IDC_SETUP_PREVIEW16, IDC_SETUP_MUTE}, 200, 228},
        {IDM_AUDIO_MIXER,
         "1",
         {IDC_SETUP_VOLUME, IDC_SETUP_TREBLE, IDC_SETUP_BASS, IDC_SETUP_LABEL_VOL, IDC_SETUP_MUTE,
          IDC_SETUP_AUDIO, IDOK},
         {IDC_SETUP_LIST, IDC_SETUP_NAME, IDC_SETUP_FINE_SLIDER, IDC_SETUP_FINE_VALUE},
         210,
         55},
    };
    double unitX = 0, unitY = 0;
    for (const auto& t : templates) {
        FmKey("TV", "Logical", t.logical);
        HWND d = Open(panel, t.command);
        ASSERT_NE(nullptr, d) << t.command << " " << t.logical;
        for (int id : t.shown)
            EXPECT_TRUE(Shown(d, id)) << t.command << " " << t.logical << " " << id;
        for (int id : t.absent)
            EXPECT_FALSE(Shown(d, id)) << t.command << " " << t.logical << " " << id;
        // Both templates use the same font, so a dialog unit has the same size in pixels in each.
        RECT r;
        GetClientRect(d, &r);
        if (unitX == 0) {
            unitX = r.right / (double)t.widthUnits;
            unitY = r.bottom / (double)t.heightUnits;
        }
        EXPECT_NEAR(t.widthUnits * unitX, r.right, 2) << t.command;
        EXPECT_NEAR(t.heightUnits * unitY, r.bottom, 2) << t.command;
        // The dialog stands at the left screen edge.
        RECT w;
        GetWindowRect(d, &w);
        EXPECT_EQ(0, w.left) << t.command;
        if (const char* wait = getenv("SUITE_SHOT_WAIT"))
            PumpFor((DWORD)atoi(wait));
        End(d, WM_CLOSE, 0);
    }
    EXPECT_EQ(0, tv_->PowerOff());
}

} // namespace
