// Channel setting, fine tuning and FreeScan in the shared library's build, over the recording back-end whose
// tuner answers are scripted by the test: in call order, by divider, or from a carrier placed at a divider
// (answered as the simulated card's tuner module does). The micro tuner's registers are answered by the
// phase of its programming.
#include "cmd_testkit.h"

#include "core/tvcardio.h"
#include "core/tvtuner.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <stdio.h>
#include <string.h>

using namespace tunerhw_test;

namespace
{

// --- The scripted tuner ---

struct PllScript {
    std::deque<int> queue;     // raw status bytes answered first, in call order
    std::map<int, int> at;     // then by divider
    int station = 0;           // then from a carrier at this divider (0: none)
    int other = 0x04;          // else: no carrier near (not locked, AFC bits 4)
    std::vector<int> dividers; // every divider written
    int abortAt = 0;           // TVP_SCAN_ABORT during this write (1-based), 0 never
};
PllScript g_pll;

// The AFC bits of a PLL module with a carrier `offset` steps of 62.5 kHz above the divider: locked within
// 1 MHz, 2 centred, 3/4 above, 1/0 below.
int ModuleStatus(int offset)
{
    if (offset > 16 || offset < -16)
        return 0x04;
    const int afc = offset >= 2 ? 4 : offset == 1 ? 3 : offset == 0 ? 2 : offset == -1 ? 1 : 0;
    return 0x40 | afc;
}

struct MicroScript {
    std::vector<int> results; // lock result of each programming, in order; 0 beyond
    int programmed = 0;       // programmings that reached the tuning phase
    bool tuning = false;      // between the 0x86 and the next set-up
    int running = 1;          // register 14 bit 0 before the tuning phase
    int reg7 = 0;
    int tad = 0x0D;
};
MicroScript g_micro;

int ScriptAnswer(const char* op, const char* args, int answer)
{
    int a = 0, b = 0;
    sscanf(args, "%d,%d", &a, &b);
    if (strcmp(op, "pllWrite") == 0) {
        g_pll.dividers.push_back(a);
        if (g_pll.abortAt && (int)g_pll.dividers.size() == g_pll.abortAt)
            SetTVParam(TVP_SCAN_ABORT, 0);
        if (!g_pll.queue.empty()) {
            const int s = g_pll.queue.front();
            g_pll.queue.pop_front();
            return s;
        }
        auto it = g_pll.at.find(a);
        if (it != g_pll.at.end())
            return it->second;
        return g_pll.station ? ModuleStatus(g_pll.station - a) : g_pll.other;
    }
    if (strcmp(op, "tunerRegWrite") == 0 && a == 2) {
        if (b == 0x86) {
            g_micro.programmed++;
            g_micro.tuning = true;
        } else if (b == 0xFF) {
            g_micro.tuning = false;
        }
        return 0;
    }
    if (strcmp(op, "tunerRegRead") == 0) {
        if (a == 14) {
            if (!g_micro.tuning)
                return g_micro.running;
            const size_t i = (size_t)g_micro.programmed - 1;
            const int r = i < g_micro.results.size() ? g_micro.results[i] : 0;
            return r ? 0x06 | (r << 4) : 0x00;
        }
        if (a == 7)
            return g_micro.reg7;
        if (a == 15)
            return g_micro.tad;
    }
    return answer;
}

// The operations whose name begins with prefix, as "name(args)", in call order.
std::vector<std::string> Ops(const char* prefix)
{
    std::vector<std::string> ops;
    for (const std::string& line : RecLogLines(Me())) {
        if (line.compare(0, strlen(prefix), prefix) == 0)
            ops.push_back(line.substr(0, line.find(" flags=")));
    }
    return ops;
}

std::vector<std::string> Repeat(const std::string& op, int times)
{
    return std::vector<std::string>(times, op);
}

std::vector<std::string> Concat(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class TuneWorld : public CmdWorld
{
  protected:
    void SetUp() override
    {
        CmdWorld::SetUp();
        g_pll = PllScript();
        g_micro = MicroScript();
        Load(TV_DRV_QL5840);
        ASSERT_EQ(0, SetTVParam(TVP_SOURCE, TV_SOURCE_TUNER_CABLE));
        RecBackendSetAnswerHook(ScriptAnswer);
        ClearRecLog();
    }
    void Reload(int devId)
    {
        RecBackendSetAnswerHook(nullptr);
        Load(devId);
        RecBackendSetAnswerHook(ScriptAnswer);
    }
    void SetTv(const char* key, const char* value)
    {
        WritePrivateProfileStringA("TV", key, value, settings_.c_str());
    }
    void SetLine(const char* section, const char* key, const char* value)
    {
        WritePrivateProfileStringA(section, key, value, settings_.c_str());
    }
    std::string Line(const char* section, const char* key) const
    {
        return IniGet(section, key, settings_.path());
    }
    std::string Trace(const char* section, const char* key) const
    {
        return IniGet(section, key, tunerDbg_.path());
    }
    std::vector<std::string> AfcLines() const
    {
        std::vector<std::string> lines;
        for (const std::string& line : LogLines()) {
            const size_t eq = line.find('=');
            if (eq != std::string::npos && line.compare(eq + 1, 2, "P[") == 0)
                lines.push_back(line.substr(eq + 1));
        }
        return lines;
    }
};

// Cable channel 5 of the NTSC plan: 77.25 MHz, divider (77.25 + 45.75) x 16 = 1968 (0x07B0), band word 8EA0.
const int kD5 = 0x07B0;
const int kB5 = 0x8EA0;

// --- The PLL path ---

class PllTune : public TuneWorld
{
};

struct IdentifyCase {
    std::map<int, int> byOffset; // raw status by divider offset from the table divider
    int other;
    const char* trace;
    int result;
    std::vector<int> offsets; // dividers written, from the table divider
};

TEST_F(PllTune, StatusPatternAroundTheDividerNamesTheModule)
{
    tvSettings.debug = 1;
    const IdentifyCase cases[] = {
        {{{0, 0x42}}, 0x04, "[07B0][8EA0] [--] [--] [ 2] [--] [--] Philips MK2", TV_OK, {0}},
        {{{0, 0x43}, {1, 0x41}}, 0x04, "[07B0][8EA0] [--] [--] [ 3] [01] [--] LG/PH.MK2", TV_OK, {0, 1}},
        {{{-2, 0x44}, {-1, 0x44}, {0, 0x43}, {1, 0x42}, {2, 0x41}},
         0x04,
         "[07B0][8EA0] [ 4] [ 4] [ 3] [ 2] [ 1] Philips or Temic",
         TV_OK,
         {0, 1, -2, -1, 2, 1, 0}},
        {{{-2, 0x40}, {-1, 0x42}, {0, 0x41}, {1, 0x40}},
         0x04,
         "[07B0][8EA0] [ 0] [ 2] [ 1] [ 0] [ 4] Philips",
         TV_OK,
         {0, 1, -2, -1, 2, 1, 0}},
        {{}, 0x04, "[07B0][8EA0] [ 4] [ 4] [ 4] [ 4] [ 4] NC 4", TV_ERR_NO_CARRIER, {0, 1, -2, -1, 2, 1, 0}},
        {{}, 0x40, "[07B0][8EA0] [ 0] [ 0] [ 0] [ 0] [ 0] NC 0", TV_ERR_NO_CARRIER, {0, 1, -2, -1, 2, 1, 0}},
        {{}, 0xFF, "[07B0][8EA0] [FF] [FF] [FF] [FF] [FF]", TV_ERR_NO_CARRIER, {0, 1, -2, -1, 2, 1, 0}},
    };
    for (const IdentifyCase& c : cases) {
        g_pll = PllScript();
        for (const auto& kv : c.byOffset)
            g_pll.at[kD5 + kv.first] = kv.second;
        g_pll.other = c.other;
        TVwdmLogWrite("INIT CLEAR");
        EXPECT_EQ(c.result, SetTVParam(TVP_CHANNEL, 5)) << c.trace;
        EXPECT_EQ(c.trace, Trace("Tuner", "005"));
        std::vector<int> offsets;
        for (int d : g_pll.dividers)
            offsets.push_back(d - kD5);
        // The Fast switch (on from the start) keeps the search away: the tuner stays where it was read last.
        EXPECT_EQ(c.offsets, offsets) << c.trace;
        EXPECT_TRUE(AfcLines().empty()) << c.trace;
        GetTVParam(TVP_REMOTE_KEY); // consumes the change's mark
    }
}

TEST_F(PllTune, TheChangeIsMarkedWhileTheModuleIsReadAndSoundIsOffMeanwhile)
{
    g_pll.at[kD5 - 1] = 0x42;
    g_pll.at[kD5] = 0x41;
    g_pll.at[kD5 + 1] = 0x40;
    EXPECT_EQ(TV_OK, SetTVParam(TVP_CHANNEL, 5));
    const std::vector<std::string> lines = RecLogLines(Me());
    ASSERT_EQ(11u, lines.size());
    EXPECT_EQ(0u, lines[0].find("audioEnable(0)"));
    for (int i = 1; i <= 7; i++) {
        EXPECT_EQ(0u, lines[i].find("pllWrite(")) << lines[i];
        EXPECT_EQ(2, FlagAt(lines[i], WDM_CH_CHANGING)) << lines[i];
    }
    EXPECT_EQ(0u, lines[8].find("audioEnable(1)"));
    EXPECT_EQ(0u, lines[9].find("tunerStatus()"));
    EXPECT_EQ(0u, lines[10].find("decoderRefresh()"));
    EXPECT_EQ(kD5, wdmDivider);
    EXPECT_EQ(kB5, wdmBandWord);
    EXPECT_EQ(5, wdmChannel);
}

// Readings 1, 1, 3 after a module that said nothing: d, d - 1, d - 2, found at d - 2.
TEST_F(PllTune, AfcWalksToTheCarrierAfterTheChangeMark)
{
    tvSettings.fast = 0;
    tvSettings.debug = 1;
    g_pll.queue = {255, 255, 255, 255, 255, 255, 255, 0x41, 0x41, 0x43};
    EXPECT_EQ(TV_OK, SetTVParam(TVP_CHANNEL, 5));
    const std::vector<int> afc(g_pll.dividers.begin() + 7, g_pll.dividers.end());
    EXPECT_EQ((std::vector<int>{kD5, kD5 - 1, kD5 - 2}), afc) << "the tuner stays at the found divider";
    const std::vector<std::string> expected = {"P[  5]  0  0 07B0 8EA0 1", "P[  5]  1  0 07AF 8EA0 1",
                                               "P[  5]  2  0 07AE 8EA0 3"};
    EXPECT_EQ(expected, AfcLines());
    EXPECT_EQ("-2", Trace("AFE", "005"));
    const std::vector<std::string> writes = Calls("pllWrite");
    ASSERT_EQ(10u, writes.size());
    EXPECT_EQ(1, FlagAt(writes[9], WDM_CH_CHANGING)) << "the search runs after the change mark";
}

TEST_F(PllTune, AfcJumpsFartherFromTheTableDividerAndGivesUp)
{
    tvSettings.fast = 0;
    EXPECT_EQ(TV_ERR_NO_CARRIER, SetTVParam(TVP_CHANNEL, 5));
    const std::vector<int> afc(g_pll.dividers.begin() + 7, g_pll.dividers.end());
    // From the table divider 07B0 four steps farther each time, below first, then above; not found after 20
    // readings: the table divider again.
    const std::vector<int> expected = {0x07B0, 0x07AC, 0x07B4, 0x07A8, 0x07B8, 0x07A4, 0x07BC,
                                       0x07A0, 0x07C0, 0x079C, 0x07C4, 0x0798, 0x07C8, 0x0794,
                                       0x07CC, 0x0790, 0x07D0, 0x078C, 0x07D4, 0x0788, 0x07B0};
    EXPECT_EQ(kD5, expected[0]);
    EXPECT_EQ(expected, afc);
    EXPECT_EQ(20u, AfcLines().size());
}

TEST_F(PllTune, AfcOfBrand32ModulesReadsTheirCodesOneHigher)
{
    tvSettings.fast = 0;
    mvnWdmExt.TunerBrand = 32;
    g_pll.queue = {255, 255, 255, 255, 255, 255, 255, 0x44, 0x43};
    tvSettings.debug = 1;
    EXPECT_EQ(TV_OK, SetTVParam(TVP_CHANNEL, 5));
    EXPECT_EQ(kD5 + 1, g_pll.dividers.back());
    EXPECT_EQ("1", Trace("AFE", "005"));
}

TEST_F(PllTune, TunerThatNeverAnswersIsGivenUpAfterFifteenMisses)
{
    tvSettings.fast = 0;
    g_pll.other = 255;
    EXPECT_EQ(TV_ERR_NO_CARRIER, SetTVParam(TVP_CHANNEL, 5));
    const std::vector<std::string> lines = AfcLines();
    ASSERT_EQ(15u, lines.size());
    EXPECT_EQ("P[  5]  0  0 07B0 8EA0 FF", lines[0]);
    EXPECT_EQ("P[  5]  0 14 07B0 8EA0 FF", lines[14]);
    EXPECT_EQ(7u + 15u + 1u, g_pll.dividers.size());
}

TEST_F(PllTune, BrandsThatSettleThemselvesSwitchTheSearchOffForGood)
{
    tvSettings.fast = 0;
    tvSettings.brand = 64;
    EXPECT_EQ(TV_ERR_NO_CARRIER, SetTVParam(TVP_CHANNEL, 5));
    EXPECT_TRUE(AfcLines().empty());
    GetTVParam(TVP_REMOTE_KEY);
    tvSettings.brand = 1;
    EXPECT_EQ(TV_ERR_NO_CARRIER, SetTVParam(TVP_CHANNEL, 5));
    EXPECT_TRUE(AfcLines().empty()) << "for the rest of the process";
}

// --- Fine tuning ---

class FineTune : public TuneWorld
{
};

TEST_F(FineTune, ValueOutsideTheRangeOrNoChannelTunedWritesNothing)
{
    EXPECT_EQ(TV_ERR_RANGE, SetTVParam(TVP_FINE_TUNE, 256));
    EXPECT_EQ(TV_ERR_RANGE, SetTVParam(TVP_FINE_TUNE, -1));
    // EnableFreeScan missing (-1) and no [CableFreq] entry: no channel to move from.
    EXPECT_EQ(TV_ERR_NO_CARRIER, SetTVParam(TVP_FINE_TUNE, 130));
    SetTv("EnableFreeScan", "1");
    EXPECT_EQ(TV_ERR_NO_CARRIER, SetTVParam(TVP_FINE_TUNE, 130));
    EXPECT_TRUE(g_pll.dividers.empty());
}

TEST_F(FineTune, FreeScanMovesTheStoredStationAndOtherwiseTheDivider)
{
    SetTv("EnableFreeScan", "1");
    SetLine("CableFreq", "005", " 77.50 ; 07B4 8EA0");
    wdmChannel = 5;
    g_pll.other = 0x42;
    // 77.50 + 16 x 62.5 kHz = 78.50 MHz: (78.50 + 45.75) x 16 = 1988.
    EXPECT_EQ(2, SetTVParam(TVP_FINE_TUNE, 144));
    EXPECT_EQ((std::vector<int>{1988}), g_pll.dividers);
    EXPECT_EQ((std::vector<std::string>{"pllWrite(1988,36512)"}), Ops("pllWrite"));

    // 0 and -1 are off: the divider of the last channel set moves.
    for (const char* value : {"0", "-1"}) {
        SetTv("EnableFreeScan", value);
        wdmDivider = kD5;
        wdmBandWord = kB5;
        g_pll.dividers.clear();
        EXPECT_EQ(2, SetTVParam(TVP_FINE_TUNE, 126)) << value;
        EXPECT_EQ((std::vector<int>{kD5 - 2}), g_pll.dividers) << value;
    }
}

// --- FreeScan: the stored list and the search ---

class FreeScan : public TuneWorld
{
  protected:
    void SetUp() override
    {
        TuneWorld::SetUp();
        SetTv("EnableFreeScan", "1");
        wdmScanWindow = window_.hwnd();
    }
    // The TV application's scan: FreeScan and Scanning set around the channel commands.
    void Scanning(bool on)
    {
        SetTv("FreeScan", on ? "1" : "0");
        SetTv("Scanning", on ? "1" : "0");
    }
    std::string Title() const
    {
        char text[64] = "";
        GetWindowTextA(window_.hwnd(), text, sizeof(text));
        return text;
    }
    std::string Section(const char* section) const
    {
        char text[8192];
        const DWORD n = GetPrivateProfileSectionA(section, text, sizeof(text), settings_.c_str());
        std::string flat;
        for (DWORD i = 0; i < n; i++)
            flat += text[i] ? text[i] : '\n';
        return flat;
    }
    void ExpectMarkedFrom(const char* section, int first, int count)
    {
        for (int n = first; n <= count; n++) {
            char key[8];
            snprintf(key, sizeof(key), "%03d", n);
            ASSERT_EQ("-1", Line(section, key)) << key;
        }
    }
    CountingWindow window_;
};

TEST_F(FreeScan, StoredStationIsTunedAsItsLineSays)
{
    Scanning(false);
    SetTvIni("VFW", "Source", "5");
    SetTVParam(TVP_SOURCE, TV_SOURCE_TUNER_ANTENNA);
    SetLine("AirFreq", "005", " 77.50 ; 07B5 8EA0");
    ClearRecLog();
    g_pll.other = 0x42;
    EXPECT_EQ(TV_OK, SetTVParam(TVP_CHANNEL, 5));
    // (77.50 + 45.75) x 16 = 1972: the divider comes from the frequency, not from the line's word.
    EXPECT_EQ((std::vector<std::string>{"pllWrite(1972,36512)"}), Ops("pllWrite"));
    EXPECT_TRUE(Calls("audioEnable").empty());
    EXPECT_EQ(1u, Calls("decoderRefresh").size());
    EXPECT_EQ("[00][07B4][8EA0]", Trace("TvSet", "005")) << "written with Debug off";
    EXPECT_EQ(1972, wdmDivider);
    EXPECT_EQ(5, wdmChannel);

    const struct {
        const char* line;
        int answer;
    } empty[] = {{"-1", 0x42},  {"0.00 ; 0000 0000", 0x42},  {"40.00 ; 0000 0000", 0x42}, {"", 0x42},
                 {"abc", 0x42}, {" 77.50 ; 07B5 8EA0", 0xFF}};
    for (const auto& c : empty) {
        SetLine("AirFreq", "006", c.line);
        g_pll.other = c.answer;
        g_pll.dividers.clear();
        EXPECT_EQ(TV_ERR_NO_CARRIER, SetTVParam(TVP_CHANNEL, 6)) << c.line;
        EXPECT_EQ(c.answer == 0xFF ? 1u : 0u, g_pll.dividers.size()) << c.line;
    }
}

TEST_F(FreeScan, SearchFindsAnOffCentreStationAndStoresItsQuarter)
{
    Scanning(true);
    tvSettings.debug = 1;
    SetLine("CableFreq", "001", " 55.25 ; 0650 8EA0");
    // 61.3125 MHz: (61.3125 + 45.75) x 16 = 1713, one divider above 61.25's.
    g_pll.station = 1713;
    EXPECT_EQ(TV_OK, SetTVParam(TVP_CHANNEL, 2));
    EXPECT_EQ("61.50 ; 06B1 8EA0", Line("CableFreq", "002"));
    EXPECT_EQ("002  61.25   1", Title());
    EXPECT_EQ("02", Trace("TunerFRT", "002  61.25   1"));
    EXPECT_EQ("30", Trace("TunerFRT", "002  61.25 AFT"));
    EXPECT_EQ("[00][01][02][03][04] ---> OK", Trace("TunerFRT", "002"));
    // From 55.25 + 5 MHz in quarters: four frequencies without the carrier near, then two readings.
    EXPECT_EQ(1696, g_pll.dividers[0]);
    EXPECT_EQ(1712, g_pll.dividers[4]);
    EXPECT_EQ(1713, g_pll.dividers[5]);
    // The check around it leaves the tuner seven below.
    EXPECT_EQ(1713 + 8, g_pll.dividers[6]);
    EXPECT_EQ(1713 - 7, g_pll.dividers.back());
    EXPECT_EQ(22u, g_pll.dividers.size());
}

// Found by the fourth reading of a frequency: stored from the divider it was found at, not from the next
// frequency the search had already moved to.
TEST_F(FreeScan, CarrierFoundByTheFourthReadingIsStoredWhereItWasFound)
{
    Scanning(true);
    // 54.9375 MHz, five dividers below 55.25 (the band record's lowest, where channel 1 starts).
    g_pll.station = 1611;
    EXPECT_EQ(TV_OK, SetTVParam(TVP_CHANNEL, 1));
    EXPECT_EQ((std::vector<int>{1616, 1614, 1612, 1611}),
              std::vector<int>(g_pll.dividers.begin(), g_pll.dividers.begin() + 4));
    EXPECT_EQ("55.00 ; 064B 8EA0", Line("CableFreq", "001"));
    EXPECT_EQ("001  55.25  -5", Title());
}

TEST_F(FreeScan, FalseCarrierIsPassedOver)
{
    Scanning(true);
    tvSettings.debug = 1;
    // At 55.25 the first reading says centred, but all sixteen around it read 0.
    g_pll.queue = {0x42};
    for (int i = 0; i < 16; i++)
        g_pll.queue.push_back(0x40);
    g_pll.station = 1620; // 55.50 MHz
    EXPECT_EQ(TV_OK, SetTVParam(TVP_CHANNEL, 1));
    EXPECT_EQ("0", Trace("TunerFRT", "001  55.25 AFT"));
    EXPECT_EQ("55.50 ; 0654 8EA0", Line("CableFreq", "001"));
}

TEST_F(FreeScan, BandEndMarksTheRestEmptyAndClicksTheProgressWindow)
{
    Scanning(true);
    // Format 18 with an ordinary tuner brand: the band record reaches 863.25 MHz, above the search's end.
    tvFormat = 18;
    SetLine("CableFreq", "009", "845.00 ; 0000 0000");
    EXPECT_EQ(TV_ERR_NO_CARRIER, SetTVParam(TVP_CHANNEL, 10));
    ExpectMarkedFrom("CableFreq", 10, TV_CABLE_CHANNELS);
    EXPECT_EQ("845.00 ; 0000 0000", Line("CableFreq", "009"));
    EXPECT_EQ(23u, g_pll.dividers.size()) << "850.00 to 855.50 in quarters";
    EXPECT_EQ("010 855.50   0", Title());
    EXPECT_EQ(1, window_.Count(WM_LBUTTONDOWN));
    EXPECT_EQ(1, window_.Count(WM_LBUTTONUP));
}

TEST_F(FreeScan, RecordsHighestFrequencyEndsTheBandWithoutAClick)
{
    Scanning(true);
    SetLine("CableFreq", "004", "795.00 ; 0000 0000");
    EXPECT_EQ(TV_ERR_NO_CARRIER, SetTVParam(TVP_CHANNEL, 5));
    EXPECT_EQ(6u, g_pll.dividers.size()) << "800.00 to 801.25, the highest of the NTSC record";
    ExpectMarkedFrom("CableFreq", 5, TV_CABLE_CHANNELS);
    EXPECT_EQ(0, window_.Count(WM_LBUTTONDOWN));
}

TEST_F(FreeScan, LeftClickStopsTheSearchWithoutMarkingAndKeepsOtherMessages)
{
    Scanning(true);
    SetLine("CableFreq", "009", "500.00 ; 0000 0000");
    PostMessageA(window_.hwnd(), WM_USER + 7, 0, 0);
    PostMessageA(window_.hwnd(), WM_LBUTTONDOWN, MK_LBUTTON, 0);
    EXPECT_EQ(TV_ERR_NO_CARRIER, SetTVParam(TVP_CHANNEL, 10));
    EXPECT_EQ(1u, g_pll.dividers.size());
    EXPECT_EQ("<missing>", Line("CableFreq", "010"));
    MSG msg;
    EXPECT_TRUE(PeekMessageA(&msg, window_.hwnd(), WM_USER + 7, WM_USER + 7, PM_REMOVE))
        << "a message posted meanwhile is not lost";
}

TEST_F(FreeScan, AbortCommandEndsTheSearchAndTheList)
{
    Scanning(true);
    SetLine("CableFreq", "009", "500.00 ; 0000 0000");
    g_pll.abortAt = 3;
    EXPECT_EQ(TV_ERR_NO_CARRIER, SetTVParam(TVP_CHANNEL, 10));
    EXPECT_EQ(3u, g_pll.dividers.size());
    ExpectMarkedFrom("CableFreq", 10, TV_CABLE_CHANNELS);
    EXPECT_EQ(0, window_.Count(WM_LBUTTONDOWN));
    SetLine("CableFreq", "010", "0");
    g_pll.abortAt = 0;
    g_pll.station = 8820; // 505.50 MHz
    EXPECT_EQ(TV_OK, SetTVParam(TVP_CHANNEL, 10)) << "a new search is not stopped by the old abort";
}

// A tuner that does not answer reads as "no carrier near" everywhere: the search ends after fifteen readings
// in a row without an answer (an answer in between starts the count again), marks nothing and clicks nothing.
TEST_F(FreeScan, SilentTunerEndsTheSearchAfterFifteenMissesInARow)
{
    Scanning(true);
    SetLine("CableFreq", "001", " 55.25 ; 0650 8EA0");
    const std::string before = Section("CableFreq");
    g_pll.queue.assign(14, 255);
    g_pll.queue.push_back(0x04);
    g_pll.other = 255;
    EXPECT_EQ(TV_ERR_NO_CARRIER, SetTVParam(TVP_CHANNEL, 2));
    EXPECT_EQ(30u, g_pll.dividers.size());
    EXPECT_EQ(before, Section("CableFreq"));
    EXPECT_EQ(0, window_.Count(WM_LBUTTONDOWN));
}

TEST_F(FreeScan, ChannelsAfterTheListEndAreKnownEmpty)
{
    Scanning(true);
    SetLine("CableFreq", "009", "-1");
    EXPECT_EQ(TV_ERR_NO_CARRIER, SetTVParam(TVP_CHANNEL, 10));
    ExpectMarkedFrom("CableFreq", 10, TV_CABLE_CHANNELS);
    EXPECT_EQ(TV_ERR_NO_CARRIER, SetTVParam(TVP_CHANNEL, 11)) << "a channel marked empty is not searched";
    EXPECT_EQ("-1", Line("CableFreq", "011"));
    EXPECT_TRUE(g_pll.dividers.empty());
}

TEST_F(FreeScan, ChannelOutsideTheBandChangesNothing)
{
    Scanning(true);
    SetLine("CableFreq", "001", " 55.25 ; 0650 8EA0");
    const std::string before = Section("CableFreq");
    for (int channel : {0, -3, 126}) {
        EXPECT_EQ(TV_ERR_NO_CARRIER, SetTVParam(TVP_CHANNEL, channel)) << channel;
        EXPECT_EQ(before, Section("CableFreq")) << channel;
    }
    EXPECT_TRUE(g_pll.dividers.empty());
}

// Only EnableFreeScan 1 lets a scan rewrite the stored list; with 0 or -1 (missing, or the setup dialog's
// "hide the switch") the channels are tuned through the tables and the list stays as it is.
TEST_F(FreeScan, ScanWithFreeScanOffNeverTouchesTheStoredList)
{
    Scanning(true);
    const char* stored[] = {" 55.25 ; 0650 8EA0", " 61.50 ; 06B1 8EA0", "-1"};
    for (int n = 1; n <= 3; n++)
        SetLine("CableFreq", ("00" + std::to_string(n)).c_str(), stored[n - 1]);
    const std::string before = Section("CableFreq");
    for (const char* value : {"-1", "0", (const char*)nullptr}) {
        SetTv("EnableFreeScan", value);
        tvSettings.enableFreeScan = -1;
        for (int n = 1; n <= 4; n++) {
            g_pll.dividers.clear();
            EXPECT_EQ(TV_ERR_NO_CARRIER, SetTVParam(TVP_CHANNEL, n)) << (value ? value : "missing");
            EXPECT_EQ(7u, g_pll.dividers.size()) << "the table path looked at the module";
            GetTVParam(TVP_REMOTE_KEY);
        }
        EXPECT_EQ(before, Section("CableFreq")) << (value ? value : "missing");
    }
    SetTv("EnableFreeScan", "1");
    g_pll.station = 1616;
    SetLine("CableFreq", "001", "0");
    EXPECT_EQ(TV_OK, SetTVParam(TVP_CHANNEL, 1));
    EXPECT_EQ("55.25 ; 0650 8EA0", Line("CableFreq", "001"));
}

// --- The micro tuner ---

class Micro : public TuneWorld
{
  protected:
    void SetUp() override
    {
        TuneWorld::SetUp();
        Reload(TV_DRV_CX2388X);
        wdmMicroTuner = 1;
        ClearRecLog();
    }
    // The register accesses of one programming that found the oscillator running and locks with result.
    static std::vector<std::string> Programming(int r0, int r1, int r5, int r6, int r11, int r12, bool locked)
    {
        std::vector<std::string> ops = {
            "tunerRegWrite(2,255)", "tunerRegWrite(3,15)",  "tunerRegWrite(4,31)", "tunerRegWrite(6,228)",
            "tunerRegWrite(7,143)", "tunerRegWrite(8,195)", "tunerRegWrite(9,78)", "tunerRegWrite(10,236)",
            "tunerRegWrite(13,50)", "tunerRegRead(14)",
        };
        const int values[8][2] = {{0, r0}, {1, r1},   {2, 0x86}, {5, r5},
                                  {6, r6}, {7, 0x0E}, {11, r11}, {12, r12}};
        for (const auto& v : values)
            ops.push_back("tunerRegWrite(" + std::to_string(v[0]) + "," + std::to_string(v[1]) + ")");
        if (locked) {
            ops.push_back("tunerRegRead(14)");
            ops.push_back("tunerRegRead(15)");
        } else {
            ops = Concat(ops, Repeat("tunerRegRead(14)", 10));
        }
        ops.push_back("tunerRegWrite(2,32)");
        return ops;
    }
    CountingWindow panel_;
};

TEST_F(Micro, FmCommandProgramsTheWorkedRegisters)
{
    SetFolder("hWndVFW", panel_.Decimal());
    tvSettings.debug = 1;
    g_micro.results = {3};
    EXPECT_EQ(3, SetTVParam(TVP_FM_FREQUENCY, 98100));
    EXPECT_EQ((std::vector<std::string>{"fmPrepare(98100)"}), Ops("fmPrepare"));
    EXPECT_EQ((std::vector<std::string>{"audioInput(3)"}), Ops("audioInput"));
    // 98.1 MHz: m = 225, band 4, N = 204, num = 1044.
    EXPECT_EQ(Programming(0x1B, 0x41, 0x98, 0xE4, 0x14, 0x84, true), Ops("tunerReg"));
    const std::vector<std::string> log = LogLines();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ("CH.  0, 03, Status 36, TAD 05, Lock 1,  98.10", log.back().substr(log.back().find('=') + 1));
}

TEST_F(Micro, GainIsLoweredUntilTheOscillatorRuns)
{
    g_micro.running = 0;
    g_micro.reg7 = 0;
    EXPECT_EQ(0, MicroTune(2, 55.25));
    std::vector<std::string> gain;
    for (int g = 6; g >= 1; g--) {
        gain.push_back("tunerRegRead(14)");
        gain.push_back("tunerRegRead(7)");
        gain.push_back("tunerRegWrite(7," + std::to_string(g) + ")");
    }
    std::vector<std::string> expected = Programming(0x1A, 0x42, 0xD7, 0xE4, 0x40, 0x8B, false);
    expected.erase(expected.begin() + 9); // the one status read of a running oscillator
    expected.insert(expected.begin() + 9, gain.begin(), gain.end());
    EXPECT_EQ(expected, Ops("tunerReg"));

    // A gain register that reads 4 ends the lowering at once.
    ClearRecLog();
    g_micro.reg7 = 0x04;
    MicroTune(2, 55.25);
    const std::vector<std::string> ops = Ops("tunerReg");
    ASSERT_GE(ops.size(), 12u);
    EXPECT_EQ("tunerRegRead(14)", ops[9]);
    EXPECT_EQ("tunerRegRead(7)", ops[10]);
    EXPECT_EQ("tunerRegWrite(0,26)", ops[11]);
}

TEST_F(Micro, ChannelSetOutsideAScanCountsAsLocked)
{
    EXPECT_EQ(TV_OK, SetTVParam(TVP_CHANNEL, 2));
    EXPECT_EQ(2, GetTVParam(TVP_TUNER_STATUS));
    EXPECT_EQ(Programming(0x1A, 0x42, 0xD7, 0xE4, 0x40, 0x8B, false), Ops("tunerReg"));
    const std::vector<std::string> lines = RecLogLines(Me());
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(0u, lines[0].find("audioEnable(0)"));
    EXPECT_EQ(2, FlagAt(lines[1], WDM_CH_CHANGING));
    EXPECT_TRUE(Calls("pllWrite").empty());
    EXPECT_EQ("1", Flag("chChanging"));
    EXPECT_EQ(TV_ERR_NO_CARRIER, SetTVParam(TVP_CHANNEL, 126));
}

TEST_F(Micro, ChannelSetWhileScanningLooksForTheEdgeOfTheLockRange)
{
    SetTv("Scanning", "1");
    const struct {
        std::vector<int> results;
        int programmings;
        int result;
        int lock;
    } cases[] = {
        {{0, 0, 3}, 4, TV_OK, 2},                // from above: unlocked, then locked at the channel
        {{3, 3, 3, 3, 3, 3, 3, 0}, 9, TV_OK, 2}, // from below: locked, then unlocked above
        {{3, 3, 3, 3, 0, 0}, 7, TV_OK, 2},       // locked above, lost at the lower end
        {{}, 11, TV_ERR_NO_CARRIER, 0},          // never locked: no station
    };
    for (const auto& c : cases) {
        g_micro = MicroScript();
        g_micro.results = c.results;
        EXPECT_EQ(c.result, SetTVParam(TVP_CHANNEL, 2));
        EXPECT_EQ(c.programmings, g_micro.programmed);
        EXPECT_EQ(c.lock, GetTVParam(TVP_TUNER_STATUS));
        GetTVParam(TVP_REMOTE_KEY);
    }
}

TEST_F(Micro, FineTuneMovesTheChannelFrequency)
{
    EXPECT_EQ(TV_ERR_NO_CARRIER, SetTVParam(TVP_FINE_TUNE, 144)) << "no channel tuned yet";
    ASSERT_EQ(TV_OK, SetTVParam(TVP_CHANNEL, 2));
    tvSettings.debug = 1;
    g_micro = MicroScript();
    g_micro.results = {5};
    EXPECT_EQ(5, SetTVParam(TVP_FINE_TUNE, 144));
    const std::vector<std::string> log = LogLines();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ("CH.  2, 05, Status 56, TAD 05, Lock 1,  56.25", log.back().substr(log.back().find('=') + 1));
}

TEST_F(Micro, NvidiaModuleIsProgrammedTwice)
{
    Reload(TV_DRV_NVIDIA);
    wdmMicroTuner = 1;
    SetFolder("hWndVFW", panel_.Decimal());
    g_micro.results = {0, 4};
    EXPECT_EQ(4, SetTVParam(TVP_FM_FREQUENCY, 98100));
    EXPECT_EQ(2, g_micro.programmed);
}

TEST_F(Micro, OtherBoardsReachNoTunerRegister)
{
    Reload(TV_DRV_QL5840);
    wdmMicroTuner = 1;
    EXPECT_EQ(TV_ERR_UNSUPPORTED, MicroRegWrite(2, 0x20));
    EXPECT_EQ(0xFF, MicroRegRead(14));
    EXPECT_TRUE(Ops("tunerReg").empty());
}

TEST_F(Micro, FreeScanSearchStopsTwoQuartersAfterTheLock)
{
    SetTv("EnableFreeScan", "1");
    SetTv("FreeScan", "1");
    CountingWindow progress;
    wdmScanWindow = progress.hwnd();
    // 55.25 (the record's lowest) 0, 55.50 0, 55.75 locked, 56.00 0, 56.25 0: the station is at 55.75.
    g_micro.results = {0, 0, 3, 0, 0};
    EXPECT_EQ(TV_OK, SetTVParam(TVP_CHANNEL, 1));
    EXPECT_EQ(5, g_micro.programmed);
    EXPECT_EQ("55.75 ; 0000 0000", Line("CableFreq", "001"));
    EXPECT_EQ(2, GetTVParam(TVP_TUNER_STATUS));
    char title[64] = "";
    GetWindowTextA(progress.hwnd(), title, sizeof(title));
    EXPECT_STREQ("001  56.25 = 0 / 0", title);
}

} // namespace
