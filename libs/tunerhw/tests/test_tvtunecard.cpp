// Channel setting, the AFC search, FreeScan and fine tuning in tvmain's build, on a simulated card of the
// test's own whose tuner module answers lock and AFC bits from the offset of the nearest station: stations
// placed on and off the channels' plan frequencies are found where the tuner says, their frequencies stored
// in MVNTVFM.INI, and empty channels answer TV_ERR_NO_CARRIER.
#include "be5840_testenv.h"

#include "cmd/tvhandlers.h"
#include "tunerhw/tvparam.h"
#include "core/tvstate.h"
#include "cmd/tvtune.h"
#include "core/tvtuner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <stdio.h>

using namespace tunerhw_test;

namespace
{

class TuneCard : public QlCardWorld
{
  protected:
    void SetUp() override
    {
        QlCardWorld::SetUp();
        WriteCardKey();
        TVwdmHandlersReset();
    }
    void TearDown() override
    {
        TunerTuneReset();
        QlCardWorld::TearDown();
    }
    // Replaces the built-in stations (picture carriers in MHz); then starts the card and loads its driver
    // with the tuner's cable band selected.
    void Stations(std::initializer_list<double> mhz)
    {
        const CARD_SOURCE source = scenario_.stations.at(0).source;
        scenario_.stations.clear();
        for (double f : mhz)
            scenario_.stations.push_back({(DWORD)(f * 1e6 + 0.5), source});
    }
    void Start()
    {
        StartCard();
        ASSERT_EQ(TV_OK, Load());
        ASSERT_EQ(TV_OK, SetTVParam(TVP_SOURCE, TV_SOURCE_TUNER_CABLE));
        Mark();
    }
    void SetTv(const char* key, const char* value)
    {
        WritePrivateProfileStringA("TV", key, value, settings_.c_str());
    }
    // The TV application's scan sets these around its channel commands.
    void Scanning(bool freeScan)
    {
        SetTv("Scanning", "1");
        SetTv("EnableFreeScan", freeScan ? "1" : "0");
        SetTv("FreeScan", freeScan ? "1" : "0");
    }
    std::string Line(const char* key) const { return IniGet("CableFreq", key, settings_.path()); }
    std::string Trace(const char* section, const char* key) const
    {
        return IniGet(section, key, tunerDbg_.path());
    }
    std::vector<std::string> LogTexts() const
    {
        std::vector<std::string> texts;
        for (const std::string& line : LogLines())
            texts.push_back(line.substr(line.find('=') + 1));
        return texts;
    }
    int Divider() { return Card().Tuner().Divider(); }
    // Each channel command leaves the change mark; the next remote poll would consume it.
    int Channel(int n)
    {
        const int result = SetTVParam(TVP_CHANNEL, n);
        GetTVParam(TVP_REMOTE_KEY);
        return result;
    }
};

// Cable channel 5 of the NTSC plan: 77.25 MHz, divider (77.25 + 45.75) x 16 = 1968 (0x07B0), band word 8EA0.

TEST_F(TuneCard, OutsideAScanTheChannelIsWrittenOnceWithoutMuting)
{
    tvSettings.debug = 1;
    Start();
    const DWORD writes = Card().Tuner().DividerWrites();
    EXPECT_EQ(TV_OK, Channel(5));
    EXPECT_EQ(0x07B0, Divider());
    EXPECT_EQ(0x8E, Card().Tuner().ControlByte());
    EXPECT_EQ(0xA0, Card().Tuner().BandByte());
    EXPECT_EQ(1u, Card().Tuner().DividerWrites() - writes);
    EXPECT_TRUE(BusAt(0x88).empty()) << "tvmain mutes around a channel change itself";
    const std::vector<std::string> log = LogTexts();
    EXPECT_NE(log.end(), std::find(log.begin(), log.end(), "CH.  5 (07B0, 8EA0)"));
    // Nobody asks the module outside a scan: an empty channel is written and counts as tuned too.
    EXPECT_EQ(TV_OK, Channel(4));
    EXPECT_EQ(0x0710, Divider());
}

TEST_F(TuneCard, ScanAsksTheModuleAndFindsTheEmptyChannels)
{
    tvSettings.debug = 1;
    Start();
    Scanning(false);
    // The built-in stations: 55.25 (channel 2), 61.25 (3), 77.3125 (one step above channel 5).
    const struct {
        int channel;
        int result;
        const char* trace;
        int divider;
    } cases[] = {
        {2, TV_OK, "[0650][8EA0] [--] [--] [ 2] [--] [--] Philips MK2", 0x0650},
        {3, TV_OK, "[06B0][8EA0] [--] [--] [ 2] [--] [--] Philips MK2", 0x06B0},
        {5, TV_OK, "[07B0][8EA0] [ 4] [ 4] [ 3] [ 2] [ 1] Philips or Temic", 0x07B0},
        {4, TV_ERR_NO_CARRIER, "[0710][8EA0] [ 4] [ 4] [ 4] [ 4] [ 4] NC 4", 0x0710},
        {6, TV_ERR_NO_CARRIER, "[0810][8EA0] [ 4] [ 4] [ 4] [ 4] [ 4] NC 4", 0x0810},
    };
    for (const auto& c : cases) {
        char key[8];
        snprintf(key, sizeof(key), "%03d", c.channel);
        EXPECT_EQ(c.result, Channel(c.channel)) << c.channel;
        EXPECT_EQ(c.trace, Trace("Tuner", key));
        EXPECT_EQ(c.divider, Divider()) << c.channel << ": the table divider, read last";
    }
}

TEST_F(TuneCard, AfcCentresAStationTwoStepsOffTheChannel)
{
    tvSettings.debug = 1;
    tvSettings.fast = 0;
    Stations({77.375});
    Start();
    Scanning(false);
    EXPECT_EQ(TV_OK, Channel(5));
    EXPECT_EQ("[07B0][8EA0] [ 4] [ 4] [ 4] [ 3] [ 2] ", Trace("Tuner", "005") + " ") << "no module says so";
    std::vector<std::string> afc;
    for (const std::string& text : LogTexts()) {
        if (text.compare(0, 2, "P[") == 0)
            afc.push_back(text);
    }
    // 4: d - 4; 4: d + 4; 0: two down; 2: centred.
    const std::vector<std::string> expected = {"P[  5]  0  0 07B0 8EA0 4", "P[  5]  1  0 07AC 8EA0 4",
                                               "P[  5]  2  0 07B4 8EA0 0", "P[  5]  3  0 07B2 8EA0 2"};
    EXPECT_EQ(expected, afc);
    EXPECT_EQ("2", Trace("AFE", "005"));
    EXPECT_EQ(0x07B2, Divider());
    EXPECT_EQ(0x40 | 2, GetTVParam(TVP_TUNER_STATUS) & 0x47) << "locked and centred";

    // An empty channel: twenty readings, then the table divider again.
    EXPECT_EQ(TV_ERR_NO_CARRIER, Channel(7));
    EXPECT_EQ(0x0DD0, Divider()); // (175.25 + 45.75) x 16
}

TEST_F(TuneCard, FreeScanFindsTheStationsOnAndOffThePlan)
{
    tvSettings.debug = 1;
    // Centred, one step above 61.25, two steps below 67.25, on a quarter between the plan's channels.
    Stations({55.25, 61.3125, 67.125, 73.0});
    Start();
    Scanning(true);
    const struct {
        int channel;
        const char* line;
        int divider;
    } found[] = {
        {1, "55.25 ; 0650 8EA0", 0x0650},
        {2, "61.50 ; 06B1 8EA0", 0x06B1},
        {3, "67.25 ; 070E 8EA0", 0x070E},
        {4, "73.00 ; 076C 8EA0", 0x076C},
    };
    for (const auto& c : found) {
        char key[8];
        snprintf(key, sizeof(key), "%03d", c.channel);
        EXPECT_EQ(TV_OK, Channel(c.channel)) << key;
        EXPECT_EQ(c.line, Line(key));
        EXPECT_EQ(c.divider - 7, Divider()) << key << ": left below the check's last reading";
        EXPECT_EQ("[00][01][02][03][04] ---> OK", Trace("TunerFRT", key)) << key;
    }

    // After the scan the stored stations are tuned as stored.
    SetTv("FreeScan", "0");
    SetTv("Scanning", "0");
    EXPECT_EQ(TV_OK, Channel(2));
    EXPECT_EQ(0x06B4, Divider()) << "(61.50 + 45.75) x 16";
    EXPECT_EQ("[C0][06B4][8EA0]", Trace("TvSet", "002"));
    EXPECT_EQ(0x40, GetTVParam(TVP_TUNER_STATUS) & 0x40) << "61.3125 is within the module's lock";
    // Fine tune moves the stored station: 61.50 - 3 x 62.5 kHz is the station itself.
    EXPECT_EQ(2, SetTVParam(TVP_FINE_TUNE, 125));
    EXPECT_EQ(0x06B1, Divider());
}

TEST_F(TuneCard, FreeScanEndsTheListAtTheTopOfTheBand)
{
    Stations({794.0});
    Start();
    Scanning(true);
    WritePrivateProfileStringA("CableFreq", "003", "788.00 ; 0000 0000", settings_.c_str());
    EXPECT_EQ(TV_OK, Channel(4));
    EXPECT_EQ("794.00 ; 347C 8E30", Line("004"));
    // From 799.00 to 801.25, the band record's highest: nothing; the rest of the band is marked empty.
    EXPECT_EQ(TV_ERR_NO_CARRIER, Channel(5));
    for (const char* key : {"005", "006", "069", "125"})
        EXPECT_EQ("-1", Line(key)) << key;
    const DWORD writes = Card().Tuner().DividerWrites();
    EXPECT_EQ(TV_ERR_NO_CARRIER, Channel(6));
    EXPECT_EQ(writes, Card().Tuner().DividerWrites()) << "known empty: the tuner is left alone";
}

TEST_F(TuneCard, StationFoundByTheFourthReadingIsStoredWhereItWas)
{
    // 54.9375 MHz: five steps below 55.25, where channel 1's search starts.
    Stations({54.9375});
    Start();
    Scanning(true);
    EXPECT_EQ(TV_OK, Channel(1));
    EXPECT_EQ("55.00 ; 064B 8EA0", Line("001"));
}

TEST_F(TuneCard, FineTuneOffsetsTheChannelsDivider)
{
    Start();
    ASSERT_EQ(TV_OK, Channel(5));
    // Two steps up from 77.25: the station (77.3125) is one step below.
    EXPECT_EQ(1, SetTVParam(TVP_FINE_TUNE, 130));
    EXPECT_EQ(0x07B2, Divider());
    EXPECT_EQ(3, SetTVParam(TVP_FINE_TUNE, 128));
    EXPECT_EQ(0x07B0, Divider());
}

} // namespace
