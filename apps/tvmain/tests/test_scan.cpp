// The channel-information file's band routines over fixture files: the lines saved per channel, and the
// match by frequency that carries names, listed flags, fine tunes and logical positions over to the channels
// found by a later scan.
#include "chantable/tvcfg.h"
#include "settings/appstate.h"
#include "testsupport.h"
#include "tuning/tvscan.h"

#include <gtest/gtest.h>

#include <string.h>

#include <string>

using namespace testsupport;

namespace
{

const int N = TV_AIR_CHANNELS;

class TvInfoBand : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        memset(records_, 0, sizeof(records_));
        for (int i = 0; i <= N; i++)
            map_[i] = N;
        freq_ = ExeDir() + "\\tvinfo_freq.tmp";
        info_ = ExeDir() + "\\tvinfo_info.tmp";
        RemoveFile(freq_);
        RemoveFile(info_);
        tvCHinfo = nullptr;
    }
    void TearDown() override
    {
        RemoveFile(freq_);
        RemoveFile(info_);
    }
    void Freq(int channel, const char* text)
    {
        char key[8];
        snprintf(key, sizeof(key), "%03d", channel);
        WritePrivateProfileStringA("AirFreq", key, text, freq_.c_str());
    }
    std::string Info(int channel)
    {
        char key[8];
        snprintf(key, sizeof(key), "%03d", channel);
        return IniFileValue(info_, "AirFreq", key);
    }
    void InfoLine(int channel, const char* line)
    {
        char key[8];
        snprintf(key, sizeof(key), "%03d", channel);
        WritePrivateProfileStringA("AirFreq", key, line, info_.c_str());
    }
    void Save() { TVinfoSaveBandFiles("AirFreq", N, records_, map_, freq_.c_str(), info_.c_str()); }
    void Remap() { TVinfoRemapBandFiles("AirFreq", N, records_, map_, freq_.c_str(), info_.c_str()); }

    TVCHINFO records_[N + 1];
    uint32_t map_[N + 1];
    std::string freq_, info_;
};

// Each channel's line: frequency, the map entry at its position, its logical position and its name; a
// channel without a frequency is 0.
TEST_F(TvInfoBand, SaveWritesOneLinePerChannel)
{
    Freq(2, "55.25 ; QL-2");
    Freq(7, "175.25");
    records_[1] = TVCHINFO{128, 2, 1, 3, "Two"};
    map_[1] = 6;
    Save();
    EXPECT_EQ("055.25 [  6][  3] ; Two", Info(2));
    EXPECT_EQ("175.25 [ 69][  0] ;", Info(7).substr(0, 19));
    EXPECT_EQ("000.00 [ 69][  0] ;", Info(1).substr(0, 19));
    EXPECT_NE("<none>", Info(69));
}

// After the stations moved, a channel takes the name, listed flag and fine tune of the old channel whose
// station lies within 2 MHz of its own (1.5 MHz: kept; 2.5 MHz: lost), and each logical position follows its
// old station to its new channel.
TEST_F(TvInfoBand, RemapFollowsTheStationsByFrequency)
{
    // Before: channel 2 at 55.25 "Two" (position 1), channel 3 at 61.25 "Three" (position 0), channel 7 at
    // 175.25 "Seven" with fine tune 131, unlisted.
    Freq(2, "55.25");
    Freq(3, "61.25");
    Freq(7, "175.25");
    records_[1] = TVCHINFO{128, 2, 1, 1, "Two"};
    records_[2] = TVCHINFO{128, 3, 1, 0, "Three"};
    records_[6] = TVCHINFO{131, 7, 0, 69, "Seven"};
    map_[0] = 2;
    map_[1] = 1;
    Save();
    // After: "Two" found 1.5 MHz higher on channel 4, "Three" 2.5 MHz away on channel 5, "Seven" on channel
    // 9 exactly.
    DeleteFileA(freq_.c_str());
    Freq(4, "56.75");
    Freq(5, "63.75");
    Freq(9, "175.25");
    Remap();
    EXPECT_STREQ("Two", records_[3].name);
    EXPECT_EQ(1, records_[3].listed);
    EXPECT_STREQ("", records_[4].name);
    EXPECT_EQ(0, records_[4].listed);
    EXPECT_STREQ("Seven", records_[8].name);
    EXPECT_EQ(0, records_[8].listed);
    EXPECT_EQ(131, records_[8].fineTune);
    EXPECT_STREQ("", records_[1].name); // no station any more
    EXPECT_EQ(0, records_[1].listed);
    EXPECT_EQ(128, records_[1].fineTune);
    EXPECT_EQ(3u, map_[1]);            // position 1: "Two", now channel 4
    EXPECT_EQ((uint32_t)N, map_[0]);   // position 0: "Three" is not found again
    EXPECT_EQ((uint32_t)N, map_[2]);
}

// The listed flags a station takes: outside a scan the records are numbered as the information file numbers
// them, and a station takes the flag of its old channel; right after a scan they are the scan's results for
// the channels as they are now, and a matched station keeps its own. Before: A, B, C on channels 1-3 (C
// hidden by the user). Now B and C are found on channels 1 and 2, A is gone.
TEST_F(TvInfoBand, ListedFlagsAfterAScanBelongToTheNewChannels)
{
    const struct {
        bool scanned;
        uint8_t listed[3]; // the records' flags when the remap starts
        uint8_t expected[3];
    } cases[] = {
        {false, {1, 1, 0}, {1, 0, 0}}, // B from old channel 2, C from old channel 3 (hidden)
        {true, {1, 1, 0}, {1, 1, 0}},  // the scan found channels 1 and 2, not 3
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scanned ? "after a scan" : "outside a scan");
        RemoveFile(freq_);
        RemoveFile(info_);
        InfoLine(1, "055.25 [ 69][ 69] ; A");
        InfoLine(2, "061.25 [ 69][ 69] ; B");
        InfoLine(3, "175.25 [ 69][ 69] ; C");
        Freq(1, "61.25");
        Freq(2, "175.25");
        for (int i = 0; i < 3; i++)
            records_[i] = TVCHINFO{128, (uint8_t)(i + 1), c.listed[i], N, ""};
        TVinfoRemapBandFiles("AirFreq", N, records_, map_, freq_.c_str(), info_.c_str(), c.scanned);
        EXPECT_STREQ("B", records_[0].name);
        EXPECT_STREQ("C", records_[1].name);
        EXPECT_STREQ("", records_[2].name);
        for (int i = 0; i < 3; i++)
            EXPECT_EQ(c.expected[i], records_[i].listed) << i;
    }
}

// The information file is hand-editable: a long name is cut to what a record holds, a map entry that does
// not parse or lies outside the band is no entry (never an index), a frequency that does not parse is none.
TEST_F(TvInfoBand, HandEditedLinesAreReadSafely)
{
    Freq(2, "55.25");
    Freq(3, "61.25");
    Freq(4, "67.25");
    Freq(5, "70.00");
    const std::string longName(100, 'x');
    InfoLine(1, "070.00 [ 69][  0] ; One");
    InfoLine(2, ("055.25 [  1][  0] ; " + longName).c_str());
    InfoLine(3, "061.25 [abc][  0] ; Three"); // read as 0 it would name channel 1's station
    InfoLine(4, "banana [999][  0] ; Four");
    InfoLine(5, "067.25 [-5][  0] ;Five");
    Remap();
    EXPECT_EQ(std::string(59, 'x'), std::string(records_[1].name));
    EXPECT_STREQ("Three", records_[2].name);
    EXPECT_STREQ("Five", records_[3].name); // 67.25 is now channel 4: the old line of channel 5
    EXPECT_STREQ("One", records_[4].name);
    EXPECT_EQ((uint32_t)N, map_[0]);
    EXPECT_EQ(1u, map_[1]); // position 2 named channel 2, still at 55.25
    EXPECT_EQ((uint32_t)N, map_[2]);
    EXPECT_EQ((uint32_t)N, map_[3]);
    EXPECT_EQ((uint32_t)N, map_[4]);
}

} // namespace
