// Channel commands sent to the running program on the simulated card from this process: the dividers the
// tuner receives on the card's bus, the titles, the sound around the tuner, the sound modes, the per-channel
// standard of France and the channel selection dialog; the band keys the program leaves in MVNTV.INI.
#include "chantable/tvcfg.h"
#include "suite/tvcommands.h"
#include "tunerhw/tvdelay.h"
#include "tuning/chansel.h"
#include "tvmain_testkit.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

using namespace testsupport;
using namespace tvtest;

namespace
{

const char kBusLog[] = "TVCHAN.LOG";

std::string TvIni()
{
    return WinDirFile("MVNTV.INI");
}
std::string FmIni()
{
    return WinDirFile("MVNTVFM.INI");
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

// A channel table: air channels 2, 3, 7 and 69 listed (69 named), the air band's logical positions 1 to 4
// holding 7, 69, 2 and 3; every cable channel listed, each at its own logical position.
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

class TvmainChannel : public TvmainTest
{
  protected:
    void SetUp() override
    {
        TvmainTest::SetUp();
        card_ = std::make_unique<ScopedFile>(WinDirFile("QLCARD.INI"));
        bus_ = std::make_unique<ScopedFile>(WinDirFile(kBusLog));
        WriteFileBytes(card_->path(), std::string("[Card]\r\nBusLog=") + kBusLog + "\r\n");
        trace_ = ExeDir() + "\\tvchan_trace.log";
        RemoveFile(trace_);
        SetEnvironmentVariableA("SUITE_PANEL_TRACE", trace_.c_str());
        // The simulated tuner settles at once: the library need not wait for it (a free scan searches the
        // whole band in 0.25 MHz steps).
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
    static void FmKey(const char* section, const char* key, const char* value)
    {
        WritePrivateProfileStringA(section, key, value, FmIni().c_str());
    }
    // A program folder with the seed's shared settings and the channel table; MVNTV.INI holds tvIni.
    std::string Folder(const std::string& tvIni, const std::string& table = ChannelTable())
    {
        const std::string dir = MakeFolder("tvchan.tmp", true);
        CopyFileA((dir + "\\MVNTVFM.INI").c_str(), FmIni().c_str(), FALSE);
        WriteFileBytes(dir + "\\TVCFG.BIN", table);
        WriteFileBytes(TvIni(), tvIni);
        // A video frame narrower than 360 pixels shows no channel name of its own, so the panel's title
        // carries the name instead of the tuning's text: the tests that read the title give the frame room.
        WritePrivateProfileStringA("VFW", "Width", "400", TvIni().c_str());
        WritePrivateProfileStringA("VFW", "Height", "300", TvIni().c_str());
        return dir;
    }
    // The card's stations (picture carriers in MHz) in place of the built-in ones.
    void Stations(const std::vector<double>& carriers)
    {
        std::string ini = std::string("[Card]\r\nBusLog=") + kBusLog + "\r\n";
        for (size_t i = 0; i < carriers.size(); i++) {
            char section[64];
            snprintf(section, sizeof(section), "[Station%d]\r\nFrequency=%.4f\r\n", (int)i + 1, carriers[i]);
            ini += section;
        }
        WriteFileBytes(card_->path(), ini);
    }
    std::vector<std::string> Bus() { return BusLines(WinDirFile(kBusLog)); }
    // The tuner's writes (address 0xC0) from a position of the bus log on.
    std::vector<std::string> TunerFrom(size_t from)
    {
        std::vector<std::string> out;
        const std::vector<std::string> bus = Bus();
        for (size_t i = from; i < bus.size(); i++) {
            if (bus[i].rfind("C0 W ", 0) == 0)
                out.push_back(bus[i]);
        }
        return out;
    }
    // The first tuner write a command leads to: the channel's divider.
    std::string FirstDividerOf(HWND panel, int command, LPARAM lParam = 0)
    {
        const size_t from = Bus().size();
        SendMessageA(panel, WM_COMMAND, command, lParam);
        const std::vector<std::string> tuner = TunerFrom(from);
        return tuner.empty() ? "<none>" : tuner[0];
    }
    static std::string Title(HWND panel)
    {
        char text[64] = "";
        GetWindowTextA(panel, text, sizeof(text));
        return text;
    }

    std::unique_ptr<ScopedFile> card_, bus_;
    std::string trace_;
};

// Channel Up and Down from another process step through the listed channels of the band, wrapping round at
// both ends, in physical and in logical numbering; the band keys, their logical keys and the previous
// channel are in MVNTV.INI after exit. Goto beyond the air band tunes channel 69; a tuned channel titles the
// panel with its number.
TEST_F(TvmainChannel, ChannelStepsWrapRoundInBothBandsAndNumberings)
{
    const struct {
        const char* name;
        const char* tvIni;
        bool logical;
        double start;                  // the carrier the start-up tunes
        std::vector<int> commands;     // Up, Down, or Goto 200
        std::vector<double> carriers;  // the first divider of each
        std::vector<const char*> keys; // key=value in [TV] after exit
    } cases[] = {
        {"air", "[VFW]\r\nSource=5\r\n[TV]\r\nAirChannel=68\r\n", false, 801.25,
         {IDM_CHANNEL_UP, IDM_CHANNEL_DOWN, IDM_CHANNEL_DOWN, IDM_CHANNEL_GOTO},
         {55.25, 801.25, 175.25, 801.25},
         {"AirChannel=68", "AirChannelPrev=6"}},
        {"cable", "[VFW]\r\nSource=4\r\n[TV]\r\nCableChannel=124\r\n", false, 799.25,
         {IDM_CHANNEL_UP, IDM_CHANNEL_DOWN},
         {73.25, 799.25},
         {"CableChannel=124", "CableChannelPrev=0"}},
        // In logical numbering the band's channel key holds the logical position too, as the program leaves
        // it: the start-up's source command retunes from it.
        {"air logical", "[VFW]\r\nSource=5\r\n[TV]\r\nLogical=1\r\nAirLogical=3\r\nAirChannel=3\r\n", true, 61.25,
         {IDM_CHANNEL_UP, IDM_CHANNEL_DOWN},
         {175.25, 61.25},
         {"AirLogical=3", "AirChannel=3", "AirChannelPrev=0", "Logical=1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = Folder(c.tvIni);
        FmKey("TV", "Logical", c.logical ? "1" : "0");
        auto tv = Launch(dir);
        HWND panel = tv->WaitReady();
        ASSERT_NE(nullptr, panel);
        const std::vector<std::string> startTuner = TunerFrom(0);
        EXPECT_TRUE(InOrder(startTuner, {DividerLine(c.start)})) << ::testing::PrintToString(startTuner);
        for (size_t i = 0; i < c.commands.size(); i++) {
            const LPARAM target = c.commands[i] == IDM_CHANNEL_GOTO ? 200 : 0;
            EXPECT_EQ(DividerLine(c.carriers[i]), FirstDividerOf(panel, c.commands[i], target)) << "command " << i;
            if (c.carriers[i] == 55.25 || c.carriers[i] == 801.25) {
                EXPECT_EQ(c.carriers[i] == 55.25 ? "2" : "69", Title(panel));
            }
        }
        EXPECT_EQ(0, tv->PowerOff());
        for (const char* key : c.keys) {
            const std::string k(key, strchr(key, '=') - key);
            EXPECT_EQ(std::string(strchr(key, '=') + 1), IniFileValue(TvIni(), "TV", k.c_str())) << k;
        }
    }
}

// With free scan the channels come from the stored station list: a channel without a station there is not
// tuned, and the panel's title says so.
TEST_F(TvmainChannel, ChannelWithoutAStationIsTitledAsSuch)
{
    const std::string dir = Folder("[VFW]\r\nSource=4\r\n[TV]\r\nCableChannel=9\r\n");
    FmKey("TV", "EnableFreeScan", "1");
    // A list from an earlier scan (its first channel has a station, so the library keeps it): channel 10
    // found, channel 11 not.
    FmKey("CableFreq", "001", "73.25");
    FmKey("CableFreq", "010", "193.25");
    FmKey("CableFreq", "011", "0.00");
    auto tv = Launch(dir);
    HWND panel = tv->WaitReady();
    ASSERT_NE(nullptr, panel);
    // (Goto: the start-up's match with the station list has left only channels 1 and 10 listed.)
    EXPECT_EQ("<none>", FirstDividerOf(panel, IDM_CHANNEL_GOTO, 10));
    EXPECT_EQ("CH,11", Title(panel));
    EXPECT_EQ(0, tv->PowerOff());
    EXPECT_EQ("10", IniFileValue(TvIni(), "TV", "CableChannel")); // the channel stays current
}

// The card's audio processor during a channel change: silenced and back without the user's mute; with the
// user's mute, nothing at all is sent to it.
TEST_F(TvmainChannel, ChangeWhileMutedLeavesTheSoundAlone)
{
    const std::string dir = Folder("[VFW]\r\nSource=4\r\n");
    FmKey("AV", "Processor", "1");
    auto tv = Launch(dir);
    HWND panel = tv->WaitReady();
    ASSERT_NE(nullptr, panel);
    auto processorWrites = [&](int command) {
        const size_t from = Bus().size();
        SendMessageA(panel, WM_COMMAND, command, 0);
        const std::vector<std::string> bus = Bus();
        int n = 0;
        for (size_t i = from; i < bus.size(); i++)
            n += bus[i].rfind("88 ", 0) == 0;
        return n;
    };
    EXPECT_GT(processorWrites(IDM_CHANNEL_UP), 0);
    SendMessageA(panel, WM_COMMAND, IDM_MUTE, 0);
    EXPECT_EQ(0, processorWrites(IDM_CHANNEL_UP));
    EXPECT_EQ(0, processorWrites(IDM_CHANNEL_DOWN));
    EXPECT_EQ(0, tv->PowerOff());
}

// MTS Switch steps the sound mode through the cycle of its scheme and the TV format, shown in the status
// field; the mode in force is saved.
TEST_F(TvmainChannel, MtsSwitchFollowsTheSchemesCycle)
{
    const struct {
        const char *scheme, *system, *mode;
        std::vector<std::string> shown;
        const char* saved;
    } cases[] = {
        {"1", "1", "2", {"SAP", "MONO", "STEREO"}, "2"},     // NTSC-M: no SAP2
        {"3", "32", "10", {"PALDK", "PALI", "PALBG"}, "10"}, // the dual-sound systems
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scheme);
        const std::string dir = Folder(std::string("[VFW]\r\nSource=4\r\n[TV]\r\nMTS=") + c.mode + "\r\n");
        FmKey("TV", "MTS", "1");
        FmKey("MTS", "Mode", c.scheme);
        FmKey("TV", "System", c.system);
        RemoveFile(trace_);
        auto tv = Launch(dir);
        HWND panel = tv->WaitReady();
        ASSERT_NE(nullptr, panel);
        const size_t before = TraceLines(trace_, "textbox ").size();
        for (int i = 0; i < 3; i++)
            SendMessageA(panel, WM_COMMAND, IDM_MTS, 0);
        const std::vector<std::string> status = TraceLines(trace_, "textbox ");
        std::vector<std::string> expected;
        for (const std::string& s : c.shown)
            expected.push_back("180,35 0 3 " + s);
        EXPECT_TRUE(InOrder(std::vector<std::string>(status.begin() + (long)before, status.end()), expected))
            << ::testing::PrintToString(status);
        EXPECT_EQ(0, tv->PowerOff());
        EXPECT_EQ(c.saved, IniFileValue(TvIni(), "TV", "MTS"));
    }
}

// France on air: channels below DualBand2CH (27) are SECAM-L, the others PAL, told to the capture side per
// channel.
TEST_F(TvmainChannel, FranceOnAirSetsTheStandardPerChannel)
{
    const std::string dir = Folder("[VFW]\r\nSource=5\r\n[TV]\r\nAirChannel=26\r\n");
    FmKey("TV", "System", "16");
    FmKey("Country", "Country", "France");
    auto tv = Launch(dir);
    HWND panel = tv->WaitReady();
    ASSERT_NE(nullptr, panel);
    EXPECT_EQ("PAL", IniFileValue(TvIni(), "VFW", "StandardSet")); // channel 27
    SendMessageA(panel, WM_COMMAND, IDM_CHANNEL_GOTO, 25);
    EXPECT_EQ("SECAM", IniFileValue(TvIni(), "VFW", "StandardSet"));
    EXPECT_EQ("1", IniFileValue(TvIni(), "VFW", "SetStandard"));
    SendMessageA(panel, WM_COMMAND, IDM_CHANNEL_UP, 0);
    EXPECT_EQ(0, tv->PowerOff());
    EXPECT_EQ("PAL", IniFileValue(TvIni(), "VFW", "StandardSet"));
}

// The remote pad with the channel pad switched off opens the channel selection; a row picked from here is
// tuned at once, before OK. The start-up applied channel 2's stored fine tune of 1 as the value 1: 127 steps
// below the channel's divider.
TEST_F(TvmainChannel, SelectionDialogFromTheRemotePadTunesAtOnce)
{
    std::string table = ChannelTable();
    reinterpret_cast<TVCFG*>(&table[0])->air[1].fineTune = 1;
    const std::string dir = Folder("[VFW]\r\nSource=5\r\n[TV]\r\nAirChannel=1\r\n", table);
    FmKey("TV", "MiniRemote", "0");
    auto tv = Launch(dir);
    HWND panel = tv->WaitReady();
    ASSERT_NE(nullptr, panel);
    const int divider2 = (int)((55.25 + 45.75) * 16);
    char fine[32];
    snprintf(fine, sizeof(fine), "C0 W %02X %02X ok", ((divider2 - 127) >> 8) & 0xFF, (divider2 - 127) & 0xFF);
    EXPECT_TRUE(InOrder(TunerFrom(0), {DividerLine(55.25), fine}));

    PostMessageA(panel, WM_COMMAND, IDM_REMOTE_PAD, 0);
    HWND dialog = nullptr;
    for (int i = 0; i < 250 && !dialog; i++) {
        // Once its list is filled: the dialog shows itself before it fills the list, and selects a row last.
        HWND d = FindWindowA("#32770", "Channel Selection");
        HWND rows = d ? GetDlgItem(d, IDC_SEL_LIST) : nullptr;
        if (rows && IsWindowVisible(d) && SendMessageA(rows, LB_GETCURSEL, 0, 0) >= 0)
            dialog = d;
        else
            PumpFor(20);
    }
    ASSERT_NE(nullptr, dialog);
    HWND list = GetDlgItem(dialog, IDC_SEL_LIST);
    EXPECT_EQ(4, (int)SendMessageA(list, LB_GETCOUNT, 0, 0)); // the listed channels, named or not
    EXPECT_EQ(0, (int)SendMessageA(list, LB_GETCURSEL, 0, 0)); // channel 2, the current one
    const size_t from = Bus().size();
    SendMessageA(list, LB_SETCURSEL, 2, 0);
    SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDC_SEL_LIST, LBN_SELCHANGE), (LPARAM)list);
    const std::vector<std::string> tuned = TunerFrom(from);
    ASSERT_FALSE(tuned.empty());
    EXPECT_EQ(DividerLine(175.25), tuned[0]);
    SendMessageA(dialog, WM_COMMAND, IDOK, 0);
    EXPECT_TRUE(WaitForWindowGone(dialog));
    EXPECT_EQ(0, tv->PowerOff());
    EXPECT_EQ("6", IniFileValue(TvIni(), "TV", "AirChannel"));
}

// The US air plan's picture carriers (the library's table for the NTSC formats).
double AirCarrier(int channel)
{
    if (channel == 1)
        return 73.25;
    if (channel <= 4)
        return 55.25 + 6 * (channel - 2);
    if (channel == 5)
        return 77.25;
    if (channel == 6)
        return 83.25;
    if (channel <= 13)
        return 175.25 + 6 * (channel - 7);
    return 471.25 + 6 * (channel - 14);
}

// Channel Scan from another process tunes every air channel once, in order; afterwards exactly the channels
// of the built-in stations (2, 3, 5 - one tuner step above its plan -, 7 and 14) are listed, every fine tune
// is centred, the scan flag is down, and the sound is on although it was muted before.
TEST_F(TvmainChannel, ChannelScanListsTheStationsOfTheBand)
{
    const std::string dir = Folder("[VFW]\r\nSource=5\r\n[TV]\r\nAirChannel=1\r\n");
    FmKey("AV", "Processor", "1");
    auto tv = Launch(dir);
    HWND panel = tv->WaitReady();
    ASSERT_NE(nullptr, panel);
    SendMessageA(panel, WM_COMMAND, IDM_MUTE, 0);
    const size_t from = Bus().size();
    SendMessageA(panel, WM_COMMAND, IDM_CHANNEL_SCAN, 0);
    std::vector<std::string> dividers;
    for (int c = 1; c <= TV_AIR_CHANNELS; c++)
        dividers.push_back(DividerLine(AirCarrier(c)));
    EXPECT_TRUE(InOrder(TunerFrom(from), dividers));
    std::string lastProcessor;
    for (const std::string& line : Bus()) {
        if (line.rfind("88 W ", 0) == 0)
            lastProcessor = line;
    }
    EXPECT_NE("88 W FF BF ok", lastProcessor);
    EXPECT_NE("88 W FF 9F ok", lastProcessor);
    EXPECT_EQ("0", IniFileValue(FmIni(), "TV", "Scanning"));
    EXPECT_EQ(0, tv->PowerOff());

    const std::string table = ReadFileBytes(dir + "\\TVCFG.BIN");
    ASSERT_EQ(sizeof(TVCFG), table.size());
    const TVCFG* cfg = reinterpret_cast<const TVCFG*>(table.data());
    std::vector<int> listed;
    for (int i = 0; i < TV_AIR_CHANNELS; i++) {
        if (cfg->air[i].listed)
            listed.push_back(i + 1);
        EXPECT_EQ(128, cfg->air[i].fineTune) << i;
    }
    EXPECT_EQ((std::vector<int>{2, 3, 5, 7, 14}), listed);
    // The information file holds both bands' lines.
    EXPECT_EQ("055.25", IniFileValue(dir + "\\MVTVINFO.INI", "AirFreq", "002").substr(0, 6));
    EXPECT_NE("<none>", IniFileValue(dir + "\\MVTVINFO.INI", "CableFreq", "125"));
}

// The channel table a program left in its folder.
TVCFG TableOf(const std::string& dir)
{
    TVCFG cfg;
    memset(&cfg, 0, sizeof(cfg));
    const std::string table = ReadFileBytes(dir + "\\TVCFG.BIN");
    EXPECT_EQ(sizeof(TVCFG), table.size());
    if (table.size() == sizeof(TVCFG))
        memcpy(&cfg, table.data(), sizeof(cfg));
    return cfg;
}

// With free scan the library searches the band itself and channel n becomes the n-th station found: with
// twelve stations on the card, the search for the thirteenth runs to the top of the band and finds nothing,
// the library marks the rest of its list empty, and the scan leaves records 13 onwards empty and unlisted.
TEST_F(TvmainChannel, FreeScanEndsTheTableAfterTheLastStation)
{
    const std::vector<double> carriers = {55.25,  61.25,  67.25,  77.25,  83.25,  175.25,
                                          181.25, 187.25, 193.25, 199.25, 205.25, 211.25};
    Stations(carriers);
    const std::string dir = Folder("[VFW]\r\nSource=5\r\n[TV]\r\nAirChannel=1\r\n");
    FmKey("TV", "EnableFreeScan", "1");
    auto tv = Launch(dir);
    HWND panel = tv->WaitReady();
    ASSERT_NE(nullptr, panel);
    SendMessageA(panel, WM_COMMAND, IDM_CHANNEL_SCAN, 0);
    EXPECT_EQ("0", IniFileValue(FmIni(), "TV", "FreeScan"));
    EXPECT_EQ("0", IniFileValue(FmIni(), "TV", "Scanning"));
    EXPECT_EQ(0, tv->PowerOff());
    // The library's station list: the twelve carriers, the rest of the band known empty.
    for (int c = 1; c <= TV_AIR_CHANNELS; c++) {
        char key[8];
        snprintf(key, sizeof(key), "%03d", c);
        const std::string line = IniFileValue(FmIni(), "AirFreq", key);
        if (c <= 12)
            EXPECT_EQ(carriers[c - 1], atof(line.c_str())) << key << " " << line;
        else
            EXPECT_EQ("-1", line) << key;
    }
    // Every station found is listed (each lies on a channel of the plan the library's list held before, the
    // twelfth on channel 13's); channel 13, where the search found nothing, is unlisted, and the records
    // after it are cleared.
    const TVCFG cfg = TableOf(dir);
    for (int i = 0; i < TV_AIR_CHANNELS; i++) {
        EXPECT_EQ(i < 12 ? 1 : 0, cfg.air[i].listed) << i;
        EXPECT_STREQ("", cfg.air[i].name) << i;
        if (i > 12) {
            EXPECT_EQ(0, cfg.air[i].physical) << i;
            EXPECT_EQ(0, cfg.air[i].logical) << i;
        }
    }
}

// A free scan after the stations moved: the names, listed flags and logical positions follow each station
// by its frequency. Before, an earlier scan had found "Alpha" at 55.25 MHz (channel 1, logical position 2),
// "Beta" at 61.25 (channel 2, position 3) and "Gamma" at 175.25 (channel 3, position 1). Now Alpha is 1.5 MHz
// higher and keeps all three; Beta is 2.5 MHz higher and comes back as a new, unnamed and unlisted station
// whose position is left empty; Gamma has not moved.
TEST_F(TvmainChannel, FreeScanAgainKeepsStationsThatMovedLessThanTwoMegahertz)
{
    Stations({56.75, 63.75, 175.25});
    std::string table = ChannelTable();
    TVCFG* before = reinterpret_cast<TVCFG*>(&table[0]);
    for (int i = 0; i < TV_AIR_CHANNELS; i++)
        before->air[i] = TVCHINFO{128, (uint8_t)(i + 1), 0, TV_AIR_CHANNELS, ""};
    before->air[0] = TVCHINFO{128, 1, 1, 1, "Alpha"};
    before->air[1] = TVCHINFO{128, 2, 1, 2, "Beta"};
    before->air[2] = TVCHINFO{128, 3, 1, 0, "Gamma"};
    for (int p = 0; p <= TV_AIR_CHANNELS; p++)
        before->airLogMap[p] = TV_AIR_CHANNELS;
    before->airLogMap[0] = 2;
    before->airLogMap[1] = 0;
    before->airLogMap[2] = 1;
    const std::string dir = Folder("[VFW]\r\nSource=5\r\n[TV]\r\nAirChannel=0\r\nLogical=0\r\n", table);
    FmKey("TV", "EnableFreeScan", "1");
    // The library's station list as the earlier scan left it.
    FmKey("AirFreq", "001", "55.25 ; 0650 8EA0");
    FmKey("AirFreq", "002", "61.25 ; 06B0 8EA0");
    FmKey("AirFreq", "003", "175.25 ; 0DD0 8EA0");
    for (int c = 4; c <= TV_AIR_CHANNELS; c++) {
        char key[8];
        snprintf(key, sizeof(key), "%03d", c);
        FmKey("AirFreq", key, "-1");
    }
    auto tv = Launch(dir);
    HWND panel = tv->WaitReady();
    ASSERT_NE(nullptr, panel);
    SendMessageA(panel, WM_COMMAND, IDM_CHANNEL_SCAN, 0);
    EXPECT_EQ(0, tv->PowerOff());
    EXPECT_EQ(56.75, atof(IniFileValue(FmIni(), "AirFreq", "001").c_str()));
    EXPECT_EQ(63.75, atof(IniFileValue(FmIni(), "AirFreq", "002").c_str()));
    EXPECT_EQ(175.25, atof(IniFileValue(FmIni(), "AirFreq", "003").c_str()));
    EXPECT_EQ("-1", IniFileValue(FmIni(), "AirFreq", "004"));

    const TVCFG cfg = TableOf(dir);
    EXPECT_STREQ("Alpha", cfg.air[0].name);
    EXPECT_EQ(1, cfg.air[0].listed);
    EXPECT_STREQ("", cfg.air[1].name);
    EXPECT_EQ(0, cfg.air[1].listed);
    EXPECT_STREQ("Gamma", cfg.air[2].name);
    EXPECT_EQ(1, cfg.air[2].listed);
    // Position 1 still holds Gamma (channel 3), position 2 Alpha (channel 1); Beta's position 3 is empty.
    EXPECT_EQ(2u, cfg.airLogMap[0]);
    EXPECT_EQ(0u, cfg.airLogMap[1]);
    EXPECT_EQ((uint32_t)TV_AIR_CHANNELS, cfg.airLogMap[2]);
    for (int i = 3; i < TV_AIR_CHANNELS; i++) {
        EXPECT_EQ(0, cfg.air[i].listed) << i;
        EXPECT_EQ((uint32_t)TV_AIR_CHANNELS, cfg.airLogMap[i]) << i;
    }
}

// The first start on a band asks whether to scan; answered No, the question never comes again for that
// band.
TEST_F(TvmainChannel, ScanQuestionAnsweredNoIsNotAskedAgain)
{
    const std::string dir = Folder("[VFW]\r\nSource=4\r\n");
    FmKey("TV", "Scan Cable", "0");
    auto tv = Launch(dir);
    SeenBox seen;
    ASSERT_TRUE(DismissMessageBox(&seen, 30000, IDNO));
    EXPECT_EQ("Scan channel now ?", seen.text);
    ASSERT_NE(nullptr, tv->WaitReady());
    EXPECT_EQ(0, tv->PowerOff());
    EXPECT_EQ("1", IniFileValue(FmIni(), "TV", "Scan Cable"));
    auto again = Launch(dir);
    ASSERT_NE(nullptr, again->WaitReady());
    EXPECT_EQ(nullptr, FindWindowA("#32770", nullptr));
    EXPECT_EQ(0, again->PowerOff());
}

} // namespace
