// The tuning front end in this process, without the TV hardware library: the channel step's targets, the
// sound-mode cycles, the fine tune's values, and the channel change and tuning over a real channel table
// (busy flags, the clamp of a channel outside the band, the band keys, the commands kept over the tuning's
// wait).
#include "chantable/tvcfg.h"
#include "dialogs/tvsetup.h"
#include "panel/skinbuttons.h"
#include "program/program.h"
#include "settings/appstate.h"
#include "sound/tvsound.h"
#include "suite/delay.h"
#include "suite/tvcommands.h"
#include "testsupport.h"
#include "tuningfixture.h"
#include "tuning/tvtuning.h"
#include "tunerhw/tvparam.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace testsupport;
using tvtest::g_panelMessages;
using TvTuning = tvtest::TuningFixture;

namespace
{

std::vector<int> g_listed;
bool Listed(int position)
{
    for (int p : g_listed) {
        if (p == position)
            return true;
    }
    return false;
}

TEST(TvTuningRules, ChannelStepTargets)
{
    const struct {
        std::vector<int> listed;
        int channel, step, count, target;
    } cases[] = {
        {{3, 10, 50}, 10, 1, 69, 50},  // the next listed one up
        {{3, 10, 50}, 50, 1, 69, 3},   // the last listed wraps to the first
        {{3, 10, 50}, 3, -1, 69, 50},  // and down from the first to the last
        {{3, 10, 50}, 68, 1, 69, 3},   // from an unlisted channel
        {{10}, 10, 1, 69, 10},         // the only listed channel stays
        {{}, 5, 1, 69, 6},             // none listed: one up
        {{}, 68, 1, 69, 68},           // ... and stops at the last channel
        {{}, 0, -1, 125, 0},           // ... or the first
        {{3, 10, 50}, 10, 0, 69, 10},  // other steps are added, listed or not
        {{3, 10, 50}, 10, 5, 69, 15},
        {{3, 10, 50}, 10, 100, 69, 110}, // not clamped here
    };
    for (const auto& c : cases) {
        g_listed = c.listed;
        EXPECT_EQ(c.target, TVchannelStepTarget(c.channel, c.step, c.count, Listed))
            << c.channel << " step " << c.step << " of " << c.count;
    }
}

// The sound-mode cycles of the three switching schemes, with the formats whose second programme has no
// second variant (NTSC-M, PAL-M, PAL-N, PAL-Nc) and the NTSC formats that take scheme 5 as scheme 1.
TEST(TvTuningRules, SoundModeCycles)
{
    const struct {
        int scheme, format;
        std::vector<int> cycle; // from the first mode on, each the next one's predecessor
    } cases[] = {
        {1, 3, {2, 4, 5, 3, 2}},      // NTSC-4.43: both second programmes
        {1, 1, {2, 4, 3, 2}},         // NTSC-M: no SAP2
        {1, 36, {2, 4, 3, 2}},        // PAL-M
        {1, 41, {2, 4, 3, 2}},        // PAL-Nc
        {5, 1, {2, 4, 3, 2}},         // scheme 5 on NTSC-M is scheme 1
        {5, 2, {2, 4, 5, 3, 2}},      // NTSC-J
        {3, 32, {10, 8, 9, 10}},      // dual sound B/G, D/K, I
        {5, 32, {2, 3, 4, 10, 8, 9, 2}},
    };
    for (const auto& c : cases) {
        for (size_t i = 0; i + 1 < c.cycle.size(); i++)
            EXPECT_EQ(c.cycle[i + 1], TVmtsNext(c.cycle[i], c.scheme, c.format))
                << "scheme " << c.scheme << " format " << c.format << " from " << c.cycle[i];
    }
    // A mode outside the scheme's cycle goes to its entry mode; an unknown scheme changes nothing.
    EXPECT_EQ(3, TVmtsNext(10, 1, 1));
    EXPECT_EQ(3, TVmtsNext(5, 1, 1));
    EXPECT_EQ(10, TVmtsNext(2, 3, 32));
    EXPECT_EQ(2, TVmtsNext(6, 5, 32));
    EXPECT_EQ(9, TVmtsNext(9, 2, 32));
    EXPECT_STREQ("SAP2", TVmtsText(5));
    EXPECT_STREQ("PALBG", TVmtsText(10));
    EXPECT_EQ(nullptr, TVmtsText(7));
    EXPECT_EQ(0, TVformatIsMN(2));
    EXPECT_EQ(1, TVformatIsMN(37));
}

TEST(TvTuningRules, FineTuneValues)
{
    const struct {
        int direction, value, stored, last, sent;
    } cases[] = {
        {1, 128, 140, 128, -1},  // the centre is not sent twice
        {1, 128, 140, 131, 128},
        {1, 1, 140, 128, 141},   // steps move the stored value
        {0, 1, 140, 128, 139},
        {0, -1, 0, 128, 0},      // ... within 0..255
        {1, 1, 255, 128, 255},
        {1, 77, 140, 128, 77},   // a value is taken as it is
        {1, 0, 140, 128, 0},
        {1, 300, 140, 131, 131}, // a value outside the range keeps the last
        {1, -5, 140, 131, 131},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.sent, TVfineTuneValue(c.direction, c.value, c.stored, c.last))
            << c.direction << " " << c.value << " " << c.stored << " " << c.last;
    }
}

// Channel Up and Down step through the listed channels with wrap-around, the previous channel becomes the
// band's Prev key and the band's channel key follows; a logical step also keeps the logical key.
TEST_F(TvTuning, ChannelStepsFollowTheListedChannelsAndTheBandKeys)
{
    Source(TV_SOURCE_TUNER_CABLE);
    ListOnly({3, 10, 50});
    tvChannel = 50;
    TVchannelChange(IDM_CHANNEL_UP, 1);
    EXPECT_EQ(3, tvChannel);
    EXPECT_EQ(3, tuningState.tvCableChannel);
    EXPECT_EQ(50, tuningState.tvCableChannelPrev);
    EXPECT_EQ(1, tuningState.tvCableLogical); // physical steps leave it
    TVchannelChange(IDM_CHANNEL_DOWN, -1);
    EXPECT_EQ(50, tvChannel);
    EXPECT_EQ("51", Title()); // shown as index + 1
    EXPECT_EQ(0, SkinButtonFind(IDM_CHANNEL_DOWN)->state);

    // Logical numbering on the air band: positions whose map entry names an unlisted channel are skipped.
    Source(TV_SOURCE_TUNER_ANTENNA);
    tvLogical = 1;
    ListOnly({4, 20});
    for (int p = 0; p < TV_AIR_CHANNELS; p++)
        tvLogMap[p] = TV_AIR_CHANNELS;
    tvLogMap[0] = 20;
    tvLogMap[1] = 5; // unlisted
    tvLogMap[2] = 4;
    TVconfigureRenumber();
    tvChannel = 0;
    TVchannelChange(IDM_CHANNEL_UP, 1);
    EXPECT_EQ(2, tvChannel);
    EXPECT_EQ(2, tuningState.tvAirLogical);
    EXPECT_EQ(2, tuningState.tvAirChannel);
    TVchannelChange(IDM_CHANNEL_UP, 1);
    EXPECT_EQ(0, tvChannel);
    EXPECT_EQ("1", Title());
}

// A channel outside the band - the count itself, as an empty logical position gives it - is tuned as the
// band's last channel; a step of 0 writes both keys.
TEST_F(TvTuning, ChannelOutsideTheBandIsClampedToTheLast)
{
    Source(TV_SOURCE_TUNER_CABLE);
    tvChannel = TV_CABLE_CHANNELS;
    TVchannelChange(IDM_CHANNEL_UP, 0);
    EXPECT_EQ(124, tvChannel);
    EXPECT_EQ(124, tuningState.tvCableChannel);
    EXPECT_EQ(124, tuningState.tvCableLogical);
    EXPECT_EQ("125", Title());
    tvChannel = -3;
    TVchannelChange(IDM_CHANNEL_UP, 0);
    EXPECT_EQ(0, tvChannel);
}

// Every way out of the tuning and the channel change leaves its busy flag clear: a refused channel, a
// missing table and a non-tuner source are each followed by a change or tuning that works.
TEST_F(TvTuning, BusyFlagsAreClearedOnEveryReturn)
{
    Source(TV_SOURCE_TUNER_ANTENNA);
    EXPECT_EQ(TV_ERR_RANGE, TVchannelSet(TV_AIR_CHANNELS));
    EXPECT_EQ(0, soundTuning);
    EXPECT_EQ(TV_OK, TVchannelSet(5));
    EXPECT_EQ("6", Title());

    // Logical numbering: a position whose map names no record has no channel to tune.
    tvLogical = 1;
    for (int p = 0; p < TV_AIR_CHANNELS; p++)
        tvLogMap[p] = TV_AIR_CHANNELS;
    TVconfigureRenumber();
    EXPECT_EQ(TV_ERR_RANGE, TVchannelSet(3));
    tvLogMap[3] = 7;
    TVconfigureRenumber();
    EXPECT_EQ(TV_OK, TVchannelSet(3));
    EXPECT_EQ("4", Title());
    tvLogical = 0;

    Source(TV_SOURCE_COMPOSITE);
    tvChannel = 7;
    TVchannelChange(IDM_CHANNEL_UP, 1);
    EXPECT_EQ(7, tvChannel);
    Source(TV_SOURCE_TUNER_ANTENNA);
    TVchannelChange(IDM_CHANNEL_UP, 1);
    EXPECT_EQ(8, tvChannel);

    TVconfigureFree();
    EXPECT_EQ(0, TVchannelSet(2));
    TVchannelChange(IDM_CHANNEL_UP, 1);
    TVconfigureRead();
    Source(TV_SOURCE_TUNER_ANTENNA);
    TVchannelChange(IDM_CHANNEL_UP, 1);
    EXPECT_EQ(9, tvChannel);

    TVsourceSelect(TV_SOURCE_SVIDEO);
    TVsourceSelect(TV_SOURCE_CAMERA); // the camera is the air tuner
    EXPECT_EQ(TV_SOURCE_TUNER_ANTENNA, sourceState.tvSource);
    EXPECT_EQ("5", IniFileValue(tv_.path(), "VFW", "Source"));
}

// Commands posted to the panel while the tuning waits for the tuner (here the scheduler's Power Off, posted
// by a timer) are posted again once the tuning is through; the panel's keys and timer ticks stay dropped.
VOID CALLBACK PostDuringTheWait(HWND, UINT, UINT_PTR id, DWORD)
{
    KillTimer(nullptr, id);
    HWND panel = panelState.hWndMain;
    PostMessageA(panel, WM_KEYDOWN, VK_SPACE, 0);
    PostMessageA(panel, WM_COMMAND, IDM_POWER_OFF, 0);
    PostMessageA(panel, WM_TIMER, 1, 0);
}

TEST_F(TvTuning, CommandsDuringTheTuningWaitAreKept)
{
    WriteFileBytes(fm_.path(), "[AV]\r\nMuteDelayPrev=0\r\nMuteDelayZero=0\r\nMuteDelayPost=300\r\n");
    Source(TV_SOURCE_TUNER_CABLE);
    SetTimer(nullptr, 0, 20, PostDuringTheWait);
    EXPECT_EQ(TV_OK, TVchannelSet(9));
    EXPECT_TRUE(g_panelMessages.empty()) << "nothing reached the panel during the wait";
    PumpFor(50);
    ASSERT_EQ(1u, g_panelMessages.size());
    EXPECT_EQ((UINT)WM_COMMAND, g_panelMessages[0].message);
    EXPECT_EQ((WPARAM)IDM_POWER_OFF, g_panelMessages[0].wParam);
}

// The fine tune is the current channel's: a step moves its stored value, a value replaces it.
TEST_F(TvTuning, FineTuneIsStoredInTheChannel)
{
    Source(TV_SOURCE_TUNER_CABLE);
    tvChannel = 4;
    TVfineTuneSet(1, 1);
    EXPECT_EQ(129, tvCHinfo[4].fineTune);
    TVfineTuneSet(0, -1);
    TVfineTuneSet(0, -1);
    EXPECT_EQ(127, tvCHinfo[4].fineTune);
    TVfineTuneSet(1, 200);
    EXPECT_EQ(200, tvCHinfo[4].fineTune);
    EXPECT_EQ(200, tvFineTuneLast);
    TVfineTuneSet(1, 128);
    EXPECT_EQ(128, tvCHinfo[4].fineTune);
    Source(TV_SOURCE_SVIDEO); // not a tuner: nothing changes
    TVfineTuneSet(1, 1);
    EXPECT_EQ(128, tvCHinfo[4].fineTune);
    // A stored 0 is unset: the tuning makes it the centre.
    Source(TV_SOURCE_TUNER_CABLE);
    tvCHinfo[6].fineTune = 0;
    TVchannelSet(6);
    EXPECT_EQ(128, tvCHinfo[6].fineTune);
}

} // namespace

// The setup dialog's list lines: physical numbering shows every channel with its mark; logical numbering
// shows each position with the mark and name of the channel mapped there, and an empty position as its
// number alone.
TEST_F(TvTuning, SetupListLinesInBothNumberings)
{
    Source(TV_SOURCE_TUNER_ANTENNA);
    ListOnly({1, 68});
    lstrcpyA(tvCHinfo[68].name, "Top");
    for (int p = 0; p <= TV_AIR_CHANNELS; p++)
        tvLogMap[p] = TV_AIR_CHANNELS;
    tvLogMap[0] = 68;
    tvLogMap[1] = 4;
    const struct {
        int logical, channel;
        const char* row;
    } rows[] = {{0, 0, "001   \t"}, {0, 1, "002  *\t"}, {0, 68, "069  *\tTop"}, {0, 69, ""},
                {1, 0, "001 *\tTop"}, {1, 1, "002  \t"}, {1, 2, "003"},       {1, -1, ""}};
    for (const auto& r : rows) {
        tvLogical = r.logical;
        char row[96] = "x";
        TVsetupRowText(r.channel, row, sizeof(row));
        EXPECT_STREQ(r.row, row) << r.logical << " " << r.channel;
    }
}

// The fine-tune field's number is limited to -128..127 before it becomes a position; the OSD item radios
// store the item before theirs in the adjustment's cycle.
TEST(TvSetupRules, FineTuneFieldAndOsdItems)
{
    const struct {
        const char* text;
        int position;
    } fine[] = {{"0", 128}, {"-3", 125}, {"127", 255}, {"128", 255}, {"500", 255},
                {"-128", 0}, {"-129", 0}, {"-900", 0}, {"", 128},   {"abc", 128}, {"-127", 1}};
    for (const auto& f : fine)
        EXPECT_EQ(f.position, TVsetupFineTunePosition(f.text)) << f.text;
    const int items[][2] = {{17, 6}, {3, 17}, {4, 3}, {5, 4}, {6, 5}, {9, 9}};
    for (const auto& i : items)
        EXPECT_EQ(i[1], TVsetupOsdItemBefore(i[0])) << i[0];
}
