/*
 * Checks the two ways of numbering channels, by physical record and by logical position, through
 * the conversion calls, the name lookup and the switch between the two modes. The tests write
 * directly into the live table through globals such as tvLogMap, tvCHinfo and tvCfg, call the
 * module, then check the globals or the bytes of the saved block. TVconfigureRead has to run
 * before those writes, because it sets up the table they go into. In the cable band 125 is both
 * the channel count and the value for "none"; in the air band that number is 69.
 */
#include "tvcfg_testkit.h"

#include <string.h>

using namespace testsupport;
using namespace tvtest;

namespace
{

class ChannelMapTest : public TvcfgTest
{
  protected:
    // A cable band whose map is empty: every record has its physical number and no position.
    void EmptyCableBand()
    {
        // With no TVCFG.BIN in the scratch folder this gives the fresh table, whose map entries
        // are all 0 and so all name record 0. The loops below replace that with "none".
        TVconfigureRead();
        ASSERT_EQ(125, tvChannelCount);
        // The map has 126 entries: positions 0 to 124 and a spare one at 125.
        for (int k = 0; k < 126; k++)
            tvLogMap[k] = 125;
        for (int i = 0; i < 125; i++)
            tvCHinfo[i].logical = 125;
        // A zeroed spare record has physical number 0, so it does not look like a numbered channel
        // unless a case makes it one by setting 126.
        memset(&tvCHinfo[125], 0, sizeof(TVCHINFO));
    }
};

// One state change before the call: a map entry, a record's logical position or physical number.
struct Set {
    char what; // 'M' map entry, 'L' logical position, 'P' physical number, 'F' every map entry (k, or k+1 at
               // the given record's position, so the map is full and never names that record)
    int at;
    // 32 bits wide so that a map entry can be 0xFFFFFFFF, which is -1 when read as signed. For 'L'
    // and 'P' only the low 8 bits are stored.
    uint32_t value;
};

struct MapCase {
    const char* name;
    char call; // 'L' TVchannelL2P, 'P' TVchannelP2L
    int arg;
    int result;
    // Applied in order, so 'F' comes before an 'M' that reopens one position of the full map.
    std::vector<Set> before;
    std::vector<Set> after; // expected entries, checked after the call ('F' not used)
};

void Apply(const Set& s)
{
    switch (s.what) {
    case 'M':
        tvLogMap[s.at] = s.value;
        break;
    case 'L':
        tvCHinfo[s.at].logical = (uint8_t)s.value;
        break;
    case 'P':
        tvCHinfo[s.at].physical = (uint8_t)s.value;
        break;
    // With at = 10 the entries run 0 to 9, then 11, 11, 12 and on to 124. Record 11 is named
    // twice, record 10 nowhere, and no position is free.
    case 'F':
        for (int k = 0; k < 125; k++)
            tvLogMap[k] = k == s.at ? (uint32_t)(k + 1) : (uint32_t)k;
        break;
    }
}

uint32_t Read(const Set& s)
{
    switch (s.what) {
    case 'M':
        return tvLogMap[s.at];
    case 'L':
        return tvCHinfo[s.at].logical;
    default:
        return tvCHinfo[s.at].physical;
    }
}

TEST_F(ChannelMapTest, ConversionsBetweenTheNumberings)
{
    // An entry counts for L2P only if its record carries the matching physical number, which is
    // index + 1. In the stale case entry 3 names record 10, whose number is 99 instead of 11, so
    // the records are searched for logical position 3; record 20 has it, is returned and is
    // written back to entry 3. P2L goes from the record's own position to a search of the map, and
    // then to the first free entry, where any value outside 0 to 124 counts as free.
    const MapCase cases[] = {
        {"L2P below the band", 'L', -1, 125, {}, {}},
        {"L2P at the count", 'L', 125, 125, {{'M', 125, 3}}, {}},
        {"L2P entry with its record", 'L', 3, 10, {{'M', 3, 10}}, {{'M', 3, 10}}},
        {"L2P entry 0", 'L', 0, 0, {{'M', 0, 0}}, {{'M', 0, 0}}},
        {"L2P stale entry found by position",
         'L',
         3,
         20,
         {{'M', 3, 10}, {'P', 10, 99}, {'L', 20, 3}},
         {{'M', 3, 20}}},
        {"L2P first record in order", 'L', 3, 5, {{'M', 3, 200}, {'L', 9, 3}, {'L', 5, 3}}, {{'M', 3, 5}}},
        {"L2P negative entry", 'L', 4, 7, {{'M', 4, 0xFFFFFFFF}, {'L', 7, 4}}, {{'M', 4, 7}}},
        {"L2P empty position", 'L', 3, 125, {}, {{'M', 3, 125}}},
        {"L2P stale entry, no record", 'L', 3, 125, {{'M', 3, 10}, {'P', 10, 0}}, {{'M', 3, 125}}},
        {"L2P none entry, spare record numbered",
         'L',
         3,
         125,
         {{'M', 3, 125}, {'P', 125, 126}},
         {{'M', 3, 125}}},
        {"P2L below the band", 'P', -1, 125, {}, {}},
        {"P2L at the count", 'P', 125, 125, {}, {}},
        {"P2L record with its position",
         'P',
         10,
         4,
         {{'M', 4, 10}, {'L', 10, 4}},
         {{'M', 4, 10}, {'L', 10, 4}}},
        {"P2L position taken, map searched",
         'P',
         10,
         7,
         {{'M', 4, 11}, {'L', 10, 4}, {'M', 7, 10}},
         {{'M', 4, 11}, {'M', 7, 10}, {'L', 10, 7}}},
        {"P2L position out of range entry",
         'P',
         10,
         7,
         {{'M', 4, 500}, {'L', 10, 4}, {'M', 7, 10}},
         {{'M', 4, 500}, {'L', 10, 7}}},
        {"P2L first free entry", 'P', 10, 0, {}, {{'M', 0, 10}, {'L', 10, 0}}},
        {"P2L free entry above the count",
         'P',
         10,
         50,
         {{'F', 10, 0}, {'M', 50, 300}},
         {{'M', 50, 10}, {'L', 10, 50}, {'M', 49, 49}}},
        {"P2L negative entry is free", 'P', 10, 50, {{'F', 10, 0}, {'M', 50, 0xFFFFFFFF}}, {{'M', 50, 10}}},
        {"P2L full map", 'P', 10, 125, {{'F', 10, 0}, {'L', 10, 125}}, {{'M', 10, 11}, {'L', 10, 125}}},
    };
    for (const MapCase& c : cases) {
        // The conversions repair and fill the map, so each case needs a newly emptied band or it
        // would see the results of the one before.
        EmptyCableBand();
        for (const Set& s : c.before)
            Apply(s);
        // Byte copies of the whole map and all records, spares included, so that a change outside
        // the entries listed in the case is noticed too.
        std::string map(reinterpret_cast<const char*>(tvLogMap), 126 * 4);
        std::string recs(reinterpret_cast<const char*>(tvCHinfo), 126 * 64);

        int result = c.call == 'L' ? TVchannelL2P(c.arg) : TVchannelP2L(c.arg);
        EXPECT_EQ(c.result, result) << c.name;
        for (const Set& s : c.after)
            EXPECT_EQ(s.value, Read(s)) << c.name << " " << s.what << s.at;
        if (c.result == 125 && c.call == 'P') { // no position: nothing changed
            EXPECT_EQ(map, std::string(reinterpret_cast<const char*>(tvLogMap), 126 * 4)) << c.name;
        }
        if (c.call == 'L') { // L2P changes only the map
            EXPECT_EQ(recs, std::string(reinterpret_cast<const char*>(tvCHinfo), 126 * 64)) << c.name;
        }
    }
}

TEST_F(ChannelMapTest, ConversionsUseTheCurrentBand)
{
    // Has to be set before the read, which picks the current band from it; 5 gives the air band
    // with its 69 channels.
    SetIni("VFW", "TVtype", "5");
    TVconfigureRead();
    ASSERT_EQ(69, tvChannelCount);
    tvCfg->airLogMap[2] = 30;
    tvCfg->cableLogMap[2] = 40;
    // The maps were written directly, so the records' logical positions are brought into line with
    // them here: air record 30 gets position 2.
    TVconfigureRenumber();
    EXPECT_EQ(30, TVchannelL2P(2));
    EXPECT_EQ(2, TVchannelP2L(30));
    EXPECT_EQ(69, TVchannelL2P(69));
    // The same position 2 now gives 40 instead of 30, because the conversions work on whichever
    // band is selected.
    TVconfigureSelectBand(4);
    EXPECT_EQ(40, TVchannelL2P(2));
    EXPECT_EQ(0, TVchannelL2P(100)); // a fresh map names record 0 at every other position
}

struct NameCase {
    const char* name;
    int logical;
    int air;
    int index;
    const char* expected; // null: no name
};

// The band comes from the call's first argument and not from the current band, while tvLogical
// decides whether the index is a record or a position. A map entry beyond the band falls back to
// the spare record: cable position 3 holds 400 and so gives "spare". A physical index of 125
// reaches that record directly, but 126 gives no name.
TEST_F(ChannelMapTest, ChannelNames)
{
    TVconfigureRead();
    strcpy(tvCfg->air[4].name, "Erstes");
    strcpy(tvCfg->cable[4].name, "Kabel fuenf");
    strcpy(tvCfg->cable[20].name, "Sport");
    strcpy(tvCfg->cable[125].name, "spare");
    for (int k = 0; k < 126; k++)
        tvCfg->cableLogMap[k] = 125;
    tvCfg->cableLogMap[0] = 20;
    tvCfg->cableLogMap[1] = 4;
    tvCfg->cableLogMap[2] = 7;
    tvCfg->cableLogMap[3] = 400;
    tvCfg->airLogMap[0] = 4;

    const NameCase cases[] = {
        {"physical named", 0, 0, 20, "Sport"},
        {"physical other band", 0, 1, 4, "Erstes"},
        {"physical without name", 0, 0, 7, nullptr},
        {"physical spare record", 0, 0, 125, "spare"},
        {"physical beyond the spare", 0, 0, 126, nullptr},
        {"physical negative", 0, 1, -1, nullptr},
        {"logical through the map", 1, 0, 0, "Sport"},
        {"logical second position", 1, 0, 1, "Kabel fuenf"},
        {"logical record without name", 1, 0, 2, nullptr},
        {"logical entry out of range", 1, 0, 3, "spare"},
        {"logical none entry", 1, 1, 5, nullptr},
        {"logical air band", 1, 1, 0, "Erstes"},
        {"logical beyond the band", 1, 1, 70, nullptr},
    };
    // Air's none entries name the spare record, which has no name.
    for (int k = 1; k < 70; k++)
        tvCfg->airLogMap[k] = 69;
    for (const NameCase& c : cases) {
        tvLogical = c.logical;
        char buffer[60];
        // The filler shows that the buffer is written even when there is no name: it must then
        // hold an empty string, not the x's.
        memset(buffer, 'x', sizeof(buffer));
        char* result = TVchannelName(c.air, c.index, buffer);
        if (c.expected) {
            // Compares addresses: on success the function returns the caller's own buffer.
            EXPECT_EQ(buffer, result) << c.name;
            EXPECT_STREQ(c.expected, buffer) << c.name;
        } else {
            EXPECT_EQ(nullptr, result) << c.name;
            EXPECT_STREQ("", buffer) << c.name;
        }
    }
}

// The numbering switch over a cable band whose positions 0 to 2 hold records 5, 2 and 40.
class NumberingSwitchTest : public ChannelMapTest
{
  protected:
    void SetUp() override
    {
        ChannelMapTest::SetUp();
        // Loads the table, so it must precede the writes through tvLogMap and tvCfg.
        EmptyCableBand();
        tvLogMap[0] = 5;
        tvLogMap[1] = 2;
        tvLogMap[2] = 40;
        // Gives records 5, 2 and 40 the logical positions 0, 1 and 2 to match the map.
        TVconfigureRenumber();
        // Recognisable values in the lists of the band that is not current; ExpectAirListsKept
        // later finds them unchanged if the switch kept to the cable band.
        for (int i = 0; i < 10; i++)
            tvCfg->airList[i] = 60 + i;
        for (int i = 0; i < 400; i++)
            tvCfg->airPreview[i] = i;
    }
    void SetList(std::vector<uint32_t> values)
    {
        for (int i = 0; i < 10; i++)
            tvChList[i] = i < (int)values.size() ? values[i] : 125;
    }
    // The stored block after the switch, to check by offsets.
    Block Saved()
    {
        Block b;
        b.bytes = SaveAndRead();
        return b;
    }
    void ExpectAirListsKept(const Block& b)
    {
        for (int i = 0; i < 10; i++)
            EXPECT_EQ((uint32_t)(60 + i), b.u32(kAirList + 4 * i));
        for (int i = 0; i < 400; i++)
            EXPECT_EQ((uint32_t)i, b.u32(kAirPreview + 4 * i));
    }
};

TEST_F(NumberingSwitchTest, PhysicalToLogical)
{
    tvLogical = 0;
    tvChannel = 40;
    SetList({5, 2, 7, 125, 0xFFFFFFFF, 40});
    // Record 8 appears only here and record 7 only in the channel list. Since 7 ends at position 3
    // and 8 at position 4, the channel list has to be converted before the preview list.
    for (int i = 0; i < 400; i++)
        tvPreviewList[i] = i < 3 ? 2 + i * 3 : 125; // 2, 5, 8, end mark
    tvPreviewList[250] = 5;

    TVlogicalSwitch();
    EXPECT_EQ(1, tvLogical);
    EXPECT_EQ(2, tvChannel);
    std::vector<std::string> screen = {"DesktopDrawChannel", "DesktopDrawStatus",
                                       "OsdChannelNumberShow(2, 0)"};
    EXPECT_EQ(screen, hookCalls);

    Block b = Saved();
    // Channels without a position (7, then 8) take the first free positions.
    const uint32_t list[10] = {0, 1, 3, 125, 125, 2, 125, 125, 125, 125};
    for (int i = 0; i < 10; i++)
        EXPECT_EQ(list[i], b.u32(kCableList + 4 * i)) << i;
    EXPECT_EQ(1u, b.u32(kCablePreview + 0));
    EXPECT_EQ(0u, b.u32(kCablePreview + 4));
    EXPECT_EQ(4u, b.u32(kCablePreview + 8));
    EXPECT_EQ(125u, b.u32(kCablePreview + 4 * 199));
    EXPECT_EQ(5u, b.u32(kCablePreview + 4 * 250)); // beyond the converted entries
    const uint32_t map[6] = {5, 2, 40, 7, 8, 125};
    for (int k = 0; k < 6; k++)
        EXPECT_EQ(map[k], b.u32(MapOff(false, k))) << k;
    EXPECT_EQ(3, b.u8(RecOff(false, 7) + kLogical));
    EXPECT_EQ(4, b.u8(RecOff(false, 8) + kLogical));
    EXPECT_EQ(125, b.u8(RecOff(false, 9) + kLogical));
    ExpectAirListsKept(b);
}

TEST_F(NumberingSwitchTest, LogicalToPhysical)
{
    tvLogical = 1;
    tvChannel = 1;
    SetList({0, 1, 2, 3, 125, 0xFFFFFFFF});
    // Positions 0, 1, 2 and the empty 3 repeat over the first 200 entries. The 125 that position 3
    // turns into does not end the conversion, as entries 4 to 7 are expected to be converted as
    // well. Entry 200 stays 1, where a converted one would be 2.
    for (int i = 0; i < 400; i++)
        tvPreviewList[i] = i < 200 ? (uint32_t)(i % 4) : 1;

    TVlogicalSwitch();
    EXPECT_EQ(0, tvLogical);
    EXPECT_EQ(2, tvChannel);
    std::vector<std::string> screen = {"DesktopDrawChannel", "DesktopDrawStatus",
                                       "OsdChannelNumberShow(2, 0)"};
    EXPECT_EQ(screen, hookCalls);

    Block b = Saved();
    const uint32_t list[10] = {5, 2, 40, 125, 125, 125, 125, 125, 125, 125};
    for (int i = 0; i < 10; i++)
        EXPECT_EQ(list[i], b.u32(kCableList + 4 * i)) << i;
    for (int i = 0; i < 8; i++)
        EXPECT_EQ(list[i % 4], b.u32(kCablePreview + 4 * i)) << i;
    EXPECT_EQ(1u, b.u32(kCablePreview + 4 * 200));
    ExpectAirListsKept(b);
}

// The current channel is only looked up, unlike a list entry, which is given a free position when
// it has none. If the lookup finds nothing the number stays as it is, yet the mode still flips.
TEST_F(NumberingSwitchTest, ChannelWithoutCounterpartStays)
{
    struct {
        int logical;
        int channel;
        int after;
    } cases[] = {
        {0, 9, 9},   // physical channel 9 has no position
        {1, 7, 7},   // position 7 is empty
        {0, -3, -3}, // outside the band
        {1, 400, 400},
    };
    for (auto& c : cases) {
        tvLogical = c.logical;
        tvChannel = c.channel;
        SetList({});
        TVlogicalSwitch();
        EXPECT_EQ(c.after, tvChannel) << c.logical << " " << c.channel;
        EXPECT_EQ(1 - c.logical, tvLogical);
    }
    // Switching to logical numbering did not give channel 9 a position (it is not in any list).
    EXPECT_EQ(125, tvCHinfo[9].logical);
}

// The list becomes 0, 1, 2, 1 and then 5, 2, 40, 2 again, so a repeated channel survives. The
// round trip works because each listed channel already has a position.
TEST_F(NumberingSwitchTest, SwitchingTwiceRestoresTheLists)
{
    tvLogical = 0;
    tvChannel = 5;
    SetList({5, 2, 40, 2});
    TVlogicalSwitch();
    TVlogicalSwitch();
    EXPECT_EQ(0, tvLogical);
    EXPECT_EQ(5, tvChannel);
    const uint32_t list[4] = {5, 2, 40, 2};
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(list[i], tvChList[i]);
}

TEST_F(NumberingSwitchTest, NoTableNoSwitch)
{
    // TearDown frees the table once more, so TVconfigureFree has to accept being called when there
    // is none.
    TVconfigureFree();
    tvLogical = 0;
    TVlogicalSwitch();
    EXPECT_EQ(0, tvLogical);
    EXPECT_TRUE(hookCalls.empty());
}

} // namespace
