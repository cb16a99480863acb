/*
 * Checks how a format, brand, channel and band become a 16-bit tuner divider and a band word. Most
 * tests lay out expected rows and pass them to RunCases, which calls TunerDiv once per row and
 * compares the result and both outputs. What TunerDiv does also depends on shared state:
 * tvSettings, tvFormat and the ini files, which the tests set up before the call that uses them.
 * User frequencies count only after TunerUserTableLoad has read them. The last test calls
 * TunerDividerFor directly, without the fixture.
 */
#include "core/tvstate.h"
#include "core/tvtuner.h"

#include "tunerhw_testenv.h"

#include <gtest/gtest.h>

using namespace testsupport;
using namespace tunerhw_test;

namespace {

// One row holds the four arguments of TunerDiv, the result and two outputs it must give, and the
// text printed on a mismatch. Rows are filled by position, so the field order must stay as it is.
// A refused channel is written as 0, 0, 0.
struct DivCase {
    int format;
    int brand;
    int channel;
    int cable;
    int ok;
    uint16_t divider;
    uint16_t bandWord;
    const char* why;
};

void RunCases(const DivCase* cases, size_t count)
{
    for (size_t i = 0; i < count; i++) {
        const DivCase& c = cases[i];
        // The outputs start with values that no row expects. Rows for refused channels want 0 in
        // both, so TunerDiv has to clear them itself; leaving them untouched would fail.
        uint16_t d = 0xDEAD;
        uint16_t b = 0xBEEF;
        EXPECT_EQ(c.ok, TunerDiv(c.format, c.brand, c.channel, c.cable, &d, &b)) << c.why;
        EXPECT_EQ(c.divider, d) << c.why;
        EXPECT_EQ(c.bandWord, b) << c.why;
    }
}

using TunerDivTest = TunerWorld;

} // namespace

TEST_F(TunerDivTest, DividersAndBandWordsOverFormatsBrandsBandsAndChannels)
{
    // The divider is (picture frequency + intermediate frequency) x 16, cut to a whole number.
    // PAL-B/G brand 2 on air 5 gives (175.25 + 38.90) x 16 = 3426.4, so 3426. Several rows sit on
    // either side of a limit: SECAM-L air 26 and 27 around the first alternate channel, cable 125
    // and 126 around the end of the band.
    const DivCase cases[] = {
        {1, 1, 2, 0, 1, 1616, 0x8EA0, "NTSC air 2: 55.25 + 45.75 MHz, low band"},
        {32, 2, 5, 0, 1, 3426, 0x8E91, "PAL-B/G brand 2 air 5: record 7, 214.15 MHz, mid band"},
        {16, 17, 30, 0, 1, 3426, 0x8E91, "SECAM-L brand 17 air 30: alternate mid word from DualBand2CH on"},
        {16, 17, 27, 0, 1, 1394, 0x8EA1, "SECAM-L air 27 is the first alternate channel (low)"},
        {16, 17, 37, 0, 1, 8162, 0x8E31, "SECAM-L air 37: alternate high word"},
        {16, 17, 26, 0, 1, 5370, 0x8E93, "SECAM-L air 26 keeps the normal words"},
        {16, 17, 30, 1, 1, 4658, 0x8E91, "the alternate words hold on cable too"},
        {16, 1, 30, 0, 1, 3426, 0x8E93, "record 5 has no alternate words"},
        {35, 4, 2, 0, 1, 1394, 0x8EA1, "record 33 has alternate words, but only format 16 uses them"},
        {1, 1, 0, 0, 0, 0, 0, "air channel 0"},
        {1, 1, -1, 0, 0, 0, 0, "negative channel"},
        {1, 1, 70, 0, 0, 0, 0, "air channel 70"},
        {1, 1, 126, 1, 0, 0, 0, "cable channel 126"},
        {1, 1, 125, 1, 1, 13520, 0x8E30, "cable channel 125: 799.25 MHz, high band"},
        {3, 1, 1, 0, 1, 2192, 0x8EA0, "HRC on the air band uses the Japanese air plan (91.25 MHz)"},
        {3, 1, 1, 1, 1, 1884, 0x8EA0, "HRC cable 1: 72 MHz"},
        {2, 1, 63, 0, 0, 0, 0, "Japan air 63 does not exist"},
        {46, 1, 1, 1, 0, 0, 0, "Netherlands cable 1 does not exist"},
        {45, 1, 12, 1, 1, 4216, 0x8E90, "224.60 + 38.90 MHz is exactly 4216 steps, not one short"},
        {-1, 1, 14, 0, 1, 8272, 0x8E30, "an unknown format takes the NTSC tables and record 0"},
        {32, 16, 21, 0, 1, 8162, 0x8E01, "471.25 MHz on record 17's split is already high band"},
        {35, 16, 5, 0, 1, 3426, 0x8E04, "175.25 MHz on record 19's split is already mid band"},
        {17, 32, 21, 0, 1, 8162, 0xC211, "brand 32: record 42"},
        {48, 112, 58, 1, 1, 8034, 0xCE08, "brand 112: record 51, 463.25 MHz high band"},
        {19, 16, 2, 0, 1, 1427, 0x8EA2, "format 19 brand 16: NTSC air plan with record 6, IF 33.95"},
        {47, 65, 44, 1, 1, 1730, 0xCE01, "brand 65: record 37"},
        {18, 18, 5, 0, 1, 3426, 0x8E99, "brand 18: record 29, split 168.25"},
        {46, 3, 1, 0, 1, 2926, 0xCE01, "brand 3: record 13, 144 MHz below split 160"},
        {33, 84, 6, 1, 1, 2418, 0x8EA1, "brand 84 is brand 2's twin: record 8"},
    };
    RunCases(cases, std::size(cases));
}

TEST_F(TunerDivTest, DualBand2CHMovesTheFirstAlternateChannel)
{
    // With the default start at channel 27, channel 30 took the alternate word 0x8E91. Moving the
    // start to 31 must bring back 0x8E93 for it, while its divider stays 3426.
    tvSettings.dualBand2CH = 31;
    const DivCase cases[] = {
        {16, 17, 30, 0, 1, 3426, 0x8E93, "below the moved first channel: normal words"},
        {16, 17, 31, 0, 1, 3538, 0x8E91, "from channel 31 on: alternate words"},
    };
    RunCases(cases, std::size(cases));
}

TEST_F(TunerDivTest, ChannelFrequencyIsKeptOnlyForChannelsWithAnEntry)
{
    uint16_t d, b;
    ASSERT_EQ(1, TunerDiv(1, 1, 2, 0, &d, &b));
    // 55.25 and 175.25 have exact binary forms, so they can be compared without a tolerance.
    EXPECT_EQ(55.25, wdmChannelFreq);
    // Neither refusal may touch the frequency: the 55.25 from channel 2 has to survive both calls.
    EXPECT_EQ(0, TunerDiv(1, 1, 70, 0, &d, &b));
    EXPECT_EQ(0, TunerDiv(2, 1, 63, 0, &d, &b));
    EXPECT_EQ(55.25, wdmChannelFreq);

    // TunerDivChannel takes neither format nor brand, so both come from the global state. The
    // values repeat the PAL-B/G brand 2 case, hence 3426 again, and a refused channel returns 0 in
    // place of a divider.
    tvFormat = 32;
    tvSettings.brand = 2;
    EXPECT_EQ(3426, TunerDivChannel(5, 0));
    EXPECT_EQ(175.25, wdmChannelFreq);
    EXPECT_EQ(0, TunerDivChannel(0, 0));
}

TEST_F(TunerDivTest, UserFileFormatOverridePicksOnlyTheRecord)
{
    // The number after the comma is a format in hexadecimal: 20 is 32 and 10 is 16. Air and cable
    // have their own sections, so an entry for air 5 says nothing about cable 5.
    WriteFileBytes(userDiv_.path(),
                   "[AirFormat]\r\n005=00000000, 20\r\n030=00000000, 10\r\n006=00000000, 00\r\n"
                   "[CableFormat]\r\n005=zz\r\n007=12345678\r\n");
    // The frequency still comes from the format passed in; the record, and with it the
    // intermediate frequency, follows the override. Air 5 gives (77.25 + 38.90) x 16 = 1858.4, so
    // 1858, while cable 5, whose entry is junk, gives (77.25 + 45.75) x 16 = 1968.
    const DivCase cases[] = {
        {1, 1, 5, 0, 1, 1858, 0x8EA0, "format 32's record 1 with format 1's 77.25 MHz"},
        {1, 17, 30, 0, 1, 9698, 0x8E31, "overridden to SECAM-L: record 21 and its alternate words"},
        {1, 1, 6, 0, 1, 2064, 0x8EA0, "a zero format changes nothing"},
        {1, 1, 5, 1, 1, 1968, 0x8EA0, "the air override leaves the cable band alone; junk changes nothing"},
        {1, 1, 7, 1, 1, 3536, 0x8E90, "a value without a format changes nothing"},
    };
    RunCases(cases, std::size(cases));
}

TEST_F(TunerDivTest, DebugTraceLinesCarryTheRecordChoice)
{
    WriteFileBytes(userDiv_.path(), "[AirFormat]\r\n005=00000000, 20\r\n");
    uint16_t d, b;
    TunerDiv(1, 1, 2, 0, &d, &b);
    EXPECT_FALSE(FileExists(tunerDbg_.path())) << "no trace while [TV] Debug is 0";

    tvSettings.debug = 1;
    TunerDiv(1, 1, 2, 0, &d, &b);
    TunerDiv(1, 1, 5, 0, &d, &b);
    TunerDiv(32, 2, 115, 1, &d, &b);
    // The channel in three digits is the key. F is the format in hexadecimal after an override, so
    // channel 5 shows F20 although format 1 was asked for, while T01[0] stays the same as for
    // channel 2. The divider is hexadecimal too: 0742 is 1858.
    EXPECT_EQ("002=F01, T01[0], CH  2, 0650, 8EA0, Freq  55.25MHz, PC 45.75MHz",
              IniRawLine(tunerDbg_.path(), "TunerDiv", "002"));
    EXPECT_EQ("005=F20, T01[0], CH  5, 0742, 8EA0, Freq  77.25MHz, PC 38.90MHz",
              IniRawLine(tunerDbg_.path(), "TunerDiv", "005"));
    EXPECT_EQ("115=F20, T02[1], CH115, 36E2, 8E31, Freq 839.25MHz, PC 38.90MHz",
              IniRawLine(tunerDbg_.path(), "TunerDiv", "115"));
}

TEST_F(TunerDivTest, UserTableTakesThePlaceOfTheFormatTables)
{
    WriteFileBytes(settings_.path(), "[Pixel]\r\nVideo System=PAL\r\n");
    WriteFileBytes(userDiv_.path(),
                   "[User Table]\r\nEnable=1\r\n"
                   "[AirFreq]\r\n001=61.25\r\n002= 55.25\r\n004=abc\r\n005=1e9\r\n006=nan\r\n"
                   "007=-48.25\r\n008=855.25\r\n009=0x37.4\r\n010=38\r\n011=801.25 ; top\r\n"
                   "030=175.25\r\n"
                   "[CableFreq]\r\n001=100\r\n125=801.25\r\n");
    TunerUserTableLoad();
    tvSettings.userTable = 1;
    // User frequencies are combined with the record of the format passed in: 61.25 gives (61.25 +
    // 45.75) x 16 = 1712 for format 1, and 801.25 gives (801.25 + 38.90) x 16 = 13442.4, so 13442,
    // for format 32.
    const DivCase cases[] = {
        {1, 1, 1, 0, 1, 1712, 0x8EA0, "user air 1"},
        {1, 1, 2, 0, 1, 1616, 0x8EA0, "user air 2"},
        {1, 1, 3, 0, 0, 0, 0, "missing line: no channel"},
        {1, 1, 4, 0, 0, 0, 0, "no number: no channel"},
        {1, 1, 5, 0, 0, 0, 0, "beyond the 16-bit divider: no channel, not a wrapped divider"},
        {1, 1, 6, 0, 0, 0, 0, "not a number: no channel"},
        {1, 1, 7, 0, 0, 0, 0, "negative: no channel"},
        {1, 1, 8, 0, 0, 0, 0, "above the NTSC record's highest (801.25): no channel"},
        {1, 1, 9, 0, 0, 0, 0, "hexadecimal (55.25 to the C library): read as decimal 0, no channel"},
        {1, 1, 10, 0, 0, 0, 0, "below 40 MHz and the record's lowest: no channel"},
        {1, 1, 11, 0, 1, 13552, 0x8E30, "user air 11 at the record's highest, high band"},
        {16, 17, 30, 0, 1, 3426, 0x8E93, "no alternate words with the user table"},
        {1, 1, 14, 0, 0, 0, 0, "format 1 channel 14 exists, but not in the user table"},
        {1, 1, 1, 1, 1, 2332, 0x8EA0, "user cable 1"},
        {32, 1, 125, 1, 1, 13442, 0x8E30, "user cable 125 with record 1"},
    };
    RunCases(cases, std::size(cases));

    // The table is echoed to the debug file with two decimals, and refused or missing entries
    // appear there as 0.00.
    EXPECT_EQ("61.25", IniGet("AirFreq", "001", tunerDbg_.path()));
    EXPECT_EQ("0.00", IniGet("AirFreq", "003", tunerDbg_.path()));
    EXPECT_EQ("0.00", IniGet("AirFreq", "005", tunerDbg_.path())) << "1e9 is read as 1";
    EXPECT_EQ("0.00", IniGet("AirFreq", "008", tunerDbg_.path()));
    EXPECT_EQ("0.00", IniGet("AirFreq", "006", tunerDbg_.path()));
    EXPECT_EQ("0.00", IniGet("AirFreq", "069", tunerDbg_.path()));
    EXPECT_EQ("801.25", IniGet("CableFreq", "125", tunerDbg_.path()));

    // Format 144 selects the user table even with the switch off.
    tvSettings.userTable = 0;
    const DivCase user144[] = {
        {144, 1, 1, 0, 1, 1712, 0x8EA0, "format 144: user air 1 with the NTSC record"},
        {1, 1, 1, 0, 1, 1904, 0x8EA0, "switch off: format 1's own 73.25 MHz"},
    };
    RunCases(user144, std::size(user144));
}

TEST_F(TunerDivTest, UserTableIsOnlyLoadedWithAVideoSystemAndTheSwitchOn)
{
    WriteFileBytes(userDiv_.path(), "[User Table]\r\nEnable=1\r\n[AirFreq]\r\n002=55.25\r\n");
    TunerUserTableLoad();
    // The switch is on for the whole test. Format 1's own table would answer 1616 for channel 2,
    // so a refusal also proves that an empty user table does not fall back to it.
    tvSettings.userTable = 1;
    const DivCase notLoaded[] = {
        {1, 1, 2, 0, 0, 0, 0, "no [Pixel] Video System: nothing loaded, no channel"}};
    RunCases(notLoaded, std::size(notLoaded));
    EXPECT_FALSE(FileExists(tunerDbg_.path()));

    WriteFileBytes(settings_.path(), "[Pixel]\r\nVideo System=NTSC\r\n");
    WriteFileBytes(userDiv_.path(), "[User Table]\r\nEnable=0\r\n[AirFreq]\r\n002=55.25\r\n");
    TunerUserTableLoad();
    RunCases(notLoaded, std::size(notLoaded));

    WriteFileBytes(userDiv_.path(), "[User Table]\r\nEnable=1\r\n[AirFreq]\r\n002=55.25\r\n");
    TunerUserTableLoad();
    const DivCase loaded[] = {{1, 1, 2, 0, 1, 1616, 0x8EA0, "loaded"}};
    RunCases(loaded, std::size(loaded));

    // A later load that does not run keeps what the last one filled in.
    WriteFileBytes(userDiv_.path(), "[User Table]\r\nEnable=0\r\n");
    TunerUserTableLoad();
    RunCases(loaded, std::size(loaded));
}

TEST(TunerDividerFor, TruncatesTheOscillatorStepsAndRefusesWhatDoesNotFit)
{
    EXPECT_EQ(1616, TunerDividerFor(55.25, 45.75));
    EXPECT_EQ(1394, TunerDividerFor(48.25, 38.90));
    // The sum is 263.5 and 263.5 x 16 is exactly 4216, but 224.60 and 38.90 have no exact binary
    // form, so a bare cut could land on 4215.
    EXPECT_EQ(4216, TunerDividerFor(224.60, 38.90));
    // One sixteenth below 4096 MHz is the last sum that fits: 65535 steps. At 4096 the count would
    // be 65536, which 16 bits cannot hold, so the answer is 0 and not a wrapped number.
    EXPECT_EQ(65535, TunerDividerFor(4096.0 - 1.0 / 16 - 45.75, 45.75));
    EXPECT_EQ(0, TunerDividerFor(4096.0 - 45.75, 45.75));
    EXPECT_EQ(0, TunerDividerFor(0.0, 45.75));
    // A negative frequency is refused even though the sum is positive: -10 + 45.75 would otherwise
    // give 572 steps.
    EXPECT_EQ(0, TunerDividerFor(-10.0, 45.75));
}
