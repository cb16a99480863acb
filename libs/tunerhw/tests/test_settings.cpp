/*
 * Checks how TunerSettingsLoad turns the settings file into library globals, registry values,
 * per-channel frequency lines and a frequency dump, and how the sound presets and the library log
 * behave. Most tests write an ini file, call the library and compare the globals, files and
 * registry with fixed values. The library keeps state between calls: a later load uses earlier
 * settings as defaults, and preset blocks keep their changes. Tests therefore either reset that
 * state first or rely on it on purpose.
 */
#include "core/tvcountry.h"
#include "core/tvstate.h"
#include "core/tvtuner.h"

#include "tunerhw_testenv.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>

using namespace testsupport;
using namespace tunerhw_test;

namespace {

const char* const kBTTV = "Software\\Morvane\\BTTV";
const char* const kTV1 = "Software\\Morvane\\TV1";
const char* const kTVAudio = "Software\\Morvane\\TVAudio";

DWORD RegDword(const char* path, const char* name)
{
    // The filler survives when the value cannot be read, so a missing value does not pass for a
    // real 0 or 1.
    DWORD v = 0xA5A5A5A5;
    RegGetDword(HKEY_LOCAL_MACHINE, path, name, &v);
    return v;
}

// A "key=value" line with the blanks around the value taken away: Windows' profile writer keeps them
// (" 55.25 ; "), Wine's drops them, and every reader of these lines takes the number at the start.
std::string Unpadded(const std::string& s)
{
    // Text without an equals sign, such as the "<missing>" marker, comes back unchanged and can
    // still be compared.
    size_t eq = s.find('=');
    if (eq == std::string::npos)
        return s;
    // Only the outer blanks go: "002= 55.25 ; 0650 8EA0" loses the one after the equals sign and
    // keeps those inside. When nothing but blanks follows, v is npos and the result is the key
    // with its equals sign.
    size_t v = s.find_first_not_of(' ', eq + 1);
    size_t e = s.find_last_not_of(' ');
    return s.substr(0, eq + 1) + (v == std::string::npos ? "" : s.substr(v, e - v + 1));
}

using SettingsTest = TunerWorld;

} // namespace

TEST_F(SettingsTest, FirstLoadWithoutFilesGivesTheDefaultsAndNtsc)
{
    TunerSettingsLoad();
    EXPECT_EQ(1, tvSettings.brand);
    EXPECT_EQ(1, tvSettings.system);
    EXPECT_EQ(0, tvSettings.debug);
    EXPECT_EQ(1, tvSettings.fast);
    EXPECT_EQ(27, tvSettings.dualBand2CH);
    // -1 stands for a missing key and is distinct from 0, which would have the channel lines
    // rebuilt.
    EXPECT_EQ(-1, tvSettings.enableFreeScan);
    EXPECT_EQ(0, tvSettings.lockFlag);
    EXPECT_EQ(0, tvSettings.userTable);
    EXPECT_EQ(1, tvFormat);
    EXPECT_EQ(1, tvFormatCountry);
    EXPECT_EQ(1u, AudioMode);

    // The load also publishes its results in the registry, where the audio mode is read back from
    // later.
    EXPECT_EQ(1u, RegDword(kBTTV, "tvFormat"));
    EXPECT_EQ(1u, RegDword(kTV1, "tvFormat"));
    EXPECT_EQ(1u, RegDword(kTVAudio, "AudioMode"));
    EXPECT_EQ(1u, TVCFG_GetAudioMode());
    EXPECT_EQ("1", IniGet("Country", "TVAudio", settings_.path()));
    EXPECT_EQ("0", IniGet("TV", "User Table", settings_.path()));
    // EnableFreeScan -1 (missing): the per-channel lines are left alone.
    EXPECT_EQ("<missing>", IniGet("AirFreq", "001", settings_.path()));
    EXPECT_EQ("<missing>", IniGet("CableFreq", "001", settings_.path()));

    // The frequency dump in the current folder: every channel of both bands.
    const std::string dump = Local("MVTVFREQ.INI");
    // Stops the test here if the dump is absent, since the line checks below would then only
    // repeat the same failure.
    ASSERT_TRUE(FileExists(dump));
    EXPECT_EQ("001=73.25 ;", Unpadded(IniRawLine(dump, "AirFreq", "001")));
    EXPECT_EQ("002=55.25 ;", Unpadded(IniRawLine(dump, "AirFreq", "002")));
    EXPECT_EQ("069=801.25 ;", Unpadded(IniRawLine(dump, "AirFreq", "069")));
    EXPECT_EQ("<missing>", IniRawLine(dump, "AirFreq", "070"));
    EXPECT_EQ("125=799.25 ;", Unpadded(IniRawLine(dump, "CableFreq", "125")));
    int keys = 0;
    // Each line with an equals sign adds one, so the total of 194 shows that neither section has
    // channels beyond its last, 69 and 125.
    for (const std::string& line : ReadLines(dump))
        keys += line.find('=') != std::string::npos;
    EXPECT_EQ(69 + 125, keys);

    // The whole log is compared, so a load that wrote a second line would fail here.
    EXPECT_EQ(std::vector<std::string>{"M0001=TunerSysInit"}, ReadLines(Local("ERRWDM.INI")));
}

TEST_F(SettingsTest, LoadReadsTheKeysAndALaterLoadKeepsThemAsDefaults)
{
    // Values differ from the defaults where possible, so that the second load can show which of
    // them it kept. System=99 is there to be overruled by France, whose format is 16.
    WriteFileBytes(settings_.path(),
                   "[Country]\r\nCountry=France\r\n"
                   "[TV]\r\nBrand=17\r\nSystem=99\r\nDebug=0\r\nFast=0\r\nDualBand2CH=30\r\n"
                   "EnableFreeScan=0\r\nLockFlag=1\r\n");
    WriteFileBytes(userDiv_.path(), "[User Table]\r\nEnable=7\r\n");
    TunerSettingsLoad();
    EXPECT_EQ(17, tvSettings.brand);
    EXPECT_EQ(16, tvSettings.system) << "the country decides, not [TV] System";
    EXPECT_EQ(0, tvSettings.fast);
    EXPECT_EQ(30, tvSettings.dualBand2CH);
    EXPECT_EQ(0, tvSettings.enableFreeScan);
    EXPECT_EQ(1, tvSettings.lockFlag);
    // The file says 7, but the setting is reduced to a plain 1, and that 1 is also what goes back
    // into the settings file.
    EXPECT_EQ(1, tvSettings.userTable);
    EXPECT_EQ("1", IniGet("TV", "User Table", settings_.path()));
    EXPECT_EQ(16, tvFormat);
    EXPECT_EQ(37u, AudioMode);
    EXPECT_EQ(16u, RegDword(kBTTV, "tvFormat"));

    // The new file has no [TV] section, and the state is deliberately not reset. Brand 17, Fast 0
    // and the others can therefore only come from the load before.
    WriteFileBytes(settings_.path(), "[Country]\r\nCountry=Germany\r\n");
    RemoveFile(userDiv_.path());
    TunerSettingsLoad();
    EXPECT_EQ(17, tvSettings.brand);
    EXPECT_EQ(0, tvSettings.fast);
    EXPECT_EQ(30, tvSettings.dualBand2CH);
    EXPECT_EQ(0, tvSettings.enableFreeScan);
    EXPECT_EQ(1, tvSettings.lockFlag);
    EXPECT_EQ(0, tvSettings.userTable) << "the switch follows the file, it has no memory";
    EXPECT_EQ("0", IniGet("TV", "User Table", settings_.path()));
    EXPECT_EQ(32, tvFormat);
    EXPECT_EQ(32, tvFormatCountry);
    EXPECT_EQ(38u, AudioMode);
}

TEST_F(SettingsTest, SysInitWritesFrequencyDividerAndBandWordPerChannel)
{
    // The value 0 makes the load write the channel lines. With the key missing they would be left
    // alone and there would be nothing to check.
    WriteFileBytes(settings_.path(), "[TV]\r\nEnableFreeScan=0\r\n");
    TunerSettingsLoad();
    // Frequency right-aligned in six places, divider and band word in hexadecimal (the blank in front is
    // lost to Wine's profile writer, see Unpadded).
    char line[64];
    // The dividers in this test fit (frequency + 45.75) * 16: 55.25 gives 101 * 16 = 1616, which
    // is 0650 in hexadecimal, and 801.25 gives 847 * 16 = 13552, which is 34F0.
    TunerFreqLineFormat(line, sizeof(line), 55.25, 1616, 0x8EA0);
    EXPECT_STREQ(" 55.25 ; 0650 8EA0", line);
    // A zero frequency goes with a zero divider and band word, and each field keeps its width.
    TunerFreqLineFormat(line, sizeof(line), 0.0, 0, 0);
    EXPECT_STREQ("  0.00 ; 0000 0000", line);
    EXPECT_EQ("002=55.25 ; 0650 8EA0", Unpadded(IniRawLine(settings_.path(), "AirFreq", "002")));
    EXPECT_EQ("069=801.25 ; 34F0 8E30", Unpadded(IniRawLine(settings_.path(), "AirFreq", "069")));
    EXPECT_EQ("125=799.25 ; 34D0 8E30", Unpadded(IniRawLine(settings_.path(), "CableFreq", "125")));
    EXPECT_EQ("<missing>", IniRawLine(settings_.path(), "AirFreq", "070"));

    // Japan: channels 63..69 of the air band do not exist.
    WriteFileBytes(settings_.path(), "[Country]\r\nCountry=Japan\r\n[TV]\r\nEnableFreeScan=0\r\nBrand=2\r\n");
    // Channels without a frequency are written as zeros, not left out, so lines from the previous
    // country do not remain: channel 69 held 801.25 after the load above.
    TunerSettingsLoad();
    EXPECT_EQ(2, tvFormat);
    EXPECT_EQ("062=765.25 ; 32B0 8E31", Unpadded(IniRawLine(settings_.path(), "AirFreq", "062")));
    EXPECT_EQ("063=0.00 ; 0000 0000", Unpadded(IniRawLine(settings_.path(), "AirFreq", "063")));
    EXPECT_EQ("069=0.00 ; 0000 0000", Unpadded(IniRawLine(settings_.path(), "AirFreq", "069")));
    EXPECT_EQ("069=0.00 ;", Unpadded(IniRawLine(Local("MVTVFREQ.INI"), "AirFreq", "069")));
}

// Channel 001 of each band carries the scan result that decides, while channel 002 carries a
// marker that shows whether the section was rewritten.
TEST_F(SettingsTest, FreeScanResultsAreKeptOnlyWhileFreeScanIsOne)
{
    struct {
        const char* enable; // null: key missing
        const char* air001;
        const char* cable001;
        // Whether the 99.99 marker in channel 002 of this band should still be there after the
        // load.
        bool airKept;
        bool cableKept;
        const char* why;
    } cases[] = {
        {nullptr, "61.25 ; 0990 8EA0", "0", true, true, "missing key (-1): both sections left alone"},
        {"-1", "61.25 ; 0990 8EA0", "0", true, true, "-1: both sections left alone"},
        {"0", "61.25 ; 0990 8EA0", "61.25 ; 0990 8EA0", false, false, "0: FreeScan is off, both rebuilt"},
        {"1", "61.25 ; 0990 8EA0", "0", true, false, "1: a FreeScan result is kept, a cleared band rebuilt"},
        {"1", "-1", "40.00 ; 0000 0000", false, false, "1: no found frequency in either band"},
        {"2", "61.25 ; 0990 8EA0", "61.25 ; 0990 8EA0", false, false, "only the value 1 turns FreeScan on"},
    };
    // With the switch at 1 each band is judged by itself: 61.25 in the air band keeps that section
    // while "0" in the cable band has its own rebuilt. Neither "-1" nor 40.00 counts as a found
    // frequency.
    for (auto& c : cases) {
        std::string ini = "[TV]\r\n";
        if (c.enable)
            ini += std::string("EnableFreeScan=") + c.enable + "\r\n";
        // 99.99 is not a frequency the library computes for channel 002, so it cannot be mistaken
        // for a rebuilt line, which reads 55.25.
        ini += std::string("[AirFreq]\r\n001=") + c.air001 + "\r\n002=99.99 ; 1234 5678\r\n";
        ini += std::string("[CableFreq]\r\n001=") + c.cable001 + "\r\n002=99.99 ; 1234 5678\r\n";
        WriteFileBytes(settings_.path(), ini);
        // Without the reset, a missing EnableFreeScan would take its value from an earlier load
        // and not read as -1.
        TunerStateReset();
        TunerSettingsLoad();
        EXPECT_EQ(c.airKept ? "002=99.99 ; 1234 5678" : "002=55.25 ; 0650 8EA0",
                  Unpadded(IniRawLine(settings_.path(), "AirFreq", "002")))
            << c.why;
        EXPECT_EQ(c.cableKept ? "002=99.99 ; 1234 5678" : "002=55.25 ; 0650 8EA0",
                  Unpadded(IniRawLine(settings_.path(), "CableFreq", "002")))
            << c.why;
    }
}

TEST_F(SettingsTest, GetFormatReadsAtMost31CharactersAndPublishesTheFormat)
{
    // The function gets no length, so the caller has to supply a buffer of TV_COUNTRY_SIZE.
    char country[TV_COUNTRY_SIZE];
    WriteFileBytes(settings_.path(), "[Country]\r\nCountry=Korea,North\r\n");
    EXPECT_EQ(33, TVCFG_GetFormat(country));
    EXPECT_STREQ("Korea,North", country);
    EXPECT_EQ(33u, RegDword(kTV1, "tvFormat"));
    EXPECT_EQ(34u, TVCFG_GetAudioMode());
    EXPECT_EQ("34", IniGet("Country", "TVAudio", settings_.path()));

    WriteFileBytes(settings_.path(), "[Country]\r\nCountry=United Arab Emirates and a very long tail\r\n");
    // Filling the buffer with a visible character makes a missing terminator show up in the string
    // comparison. The expected text has exactly 31 characters, and the format is still found with
    // the tail cut off.
    memset(country, 'x', sizeof(country));
    EXPECT_EQ(32, TVCFG_GetFormat(country));
    EXPECT_STREQ("United Arab Emirates and a very", country);

    // An empty country yields a substitute text in the buffer along with format 1, so the caller
    // does not get an empty string.
    WriteFileBytes(settings_.path(), "[Country]\r\nCountry=\r\n");
    EXPECT_EQ(1, TVCFG_GetFormat(country));
    EXPECT_STREQ("(NTSC-M)", country);
    EXPECT_EQ(1u, TVCFG_GetAudioMode());

    // An unknown name gives -1, which the registry holds as 0xFFFFFFFF, and audio mode 0, for
    // which no sound preset exists.
    WriteFileBytes(settings_.path(), "[Country]\r\nCountry=Atlantis\r\n");
    EXPECT_EQ(-1, TVCFG_GetFormat(country));
    EXPECT_EQ(0xFFFFFFFFu, RegDword(kBTTV, "tvFormat"));
    EXPECT_EQ(0u, TVCFG_GetAudioMode());
}

namespace {

// The six preset blocks as the library loads them.
const BYTE kBlock333437[24] = {0x00, 0xC4, 0x08, 0x72, 0x95, 0x55, 0x79, 0xEA, 0xAA, 0xC8, 0x00, 0x00,
                               0x04, 0x04, 0x00, 0x03, 0x14, 0x50, 0xBB, 0x81, 0x10, 0x00, 0x01, 0x00};
// Four constants serve six blocks because modes 33, 34 and 37 start from equal bytes. The block
// for 36 differs from those in byte 9 alone.
const BYTE kBlock35[24] = {0x00, 0xC4, 0x08, 0x7D, 0x00, 0x00, 0x88, 0x8A, 0xAB, 0xC8, 0x00, 0x00,
                           0x04, 0x04, 0x00, 0x08, 0x14, 0x50, 0xBB, 0x81, 0x10, 0x00, 0x01, 0x00};
const BYTE kBlock36[24] = {0x00, 0xC4, 0x08, 0x72, 0x95, 0x55, 0x79, 0xEA, 0xAA, 0xE8, 0x00, 0x00,
                           0x04, 0x04, 0x00, 0x03, 0x14, 0x50, 0xBB, 0x81, 0x10, 0x00, 0x01, 0x00};
const BYTE kBlock38[24] = {0x00, 0xC4, 0x08, 0x72, 0x95, 0x55, 0x77, 0xA1, 0x01, 0x00, 0x00, 0x04,
                           0x04, 0x04, 0x20, 0x08, 0x14, 0x50, 0xBB, 0x80, 0x00, 0x00, 0x01, 0x00};

// Builds an expected block from a copy, so the constants stay as they are. Each change is an index
// and a value. The index is not checked and has to stay within 0 to 23.
std::vector<BYTE> Block(const BYTE* base, std::initializer_list<std::pair<int, BYTE>> changes)
{
    std::vector<BYTE> b(base, base + 24);
    for (auto& c : changes)
        b[c.first] = c.second;
    return b;
}

// Fetches the preset for the audio mode currently in the registry and returns a copy, so a later
// call that alters the library's block does not alter a result already taken.
std::vector<BYTE> Preset(int soundMode)
{
    // Starting at -1 tells a length set to 0 from one never set. A null pointer with length 0
    // gives an empty vector. With another length it gives a single byte, which equals neither an
    // empty result nor a full block.
    int length = -1;
    BYTE* p = TunerAudioPreset(soundMode, &length);
    if (!p)
        return std::vector<BYTE>(length == 0 ? 0 : 1, 0xEE);
    EXPECT_EQ(24, length);
    return std::vector<BYTE>(p, p + length);
}

// The preset lookup takes the mode from this registry value, so a change takes effect at the next
// Preset call without a settings load.
void SetMode(DWORD mode)
{
    RegSetDword(HKEY_LOCAL_MACHINE, "Software\\Morvane\\TVAudio", "AudioMode", mode);
}

} // namespace

TEST_F(SettingsTest, SoundDecoderPresetsPerSoundSystemAndMode)
{
    SetMode(36);
    EXPECT_EQ(Block(kBlock36, {{11, 0x06}, {19, 0x81}, {20, 0x00}, {22, 0x01}, {9, 0xC8}, {14, 0x00}}),
              Preset(2))
        << "Korean stereo";

    // Bytes not listed keep their base value: in the 38/5 row byte 19 stays at 0x80, whereas
    // blocks with 0x81 there already need no entry for it. In the 38/3 row byte 14 goes from 0x20
    // to 0x01.
    struct {
        DWORD audioMode;
        int soundMode;
        std::vector<BYTE> block;
    } cases[] = {
        {35, 2, Block(kBlock35, {{11, 0x04}, {20, 0x00}, {22, 0x01}, {9, 0xC8}, {14, 0x00}})},
        {35, 4, Block(kBlock35, {{11, 0x02}, {20, 0x10}, {22, 0x01}, {9, 0xC8}, {14, 0x00}})},
        {38, 5, Block(kBlock38, {{11, 0x02}, {20, 0x20}, {22, 0x01}, {9, 0xC8}, {14, 0x00}})},
        {38, 3, Block(kBlock38, {{11, 0x00}, {20, 0x40}, {19, 0x80}, {22, 0x00}, {9, 0xC8}, {14, 0x01}})},
        {37, 6, Block(kBlock333437, {{11, 0x00}, {20, 0x40}, {19, 0x80}, {22, 0x00}, {9, 0xC8}, {14, 0x01}})},
    };
    for (auto& c : cases) {
        // A preset call writes into the library's block, so each row has to start again from the
        // loaded bytes.
        TunerAudioPresetReset();
        SetMode(c.audioMode);
        EXPECT_EQ(c.block, Preset(c.soundMode)) << c.audioMode << "/" << c.soundMode;
    }

    // Modes without a block must give a null pointer and length 0. They include 1 and 2, the modes
    // that NTSC-M and Japan produce, so those countries get no preset.
    for (DWORD none : {0u, 1u, 2u, 32u, 39u}) {
        SetMode(none);
        EXPECT_EQ(std::vector<BYTE>(), Preset(2)) << none;
    }
}

TEST_F(SettingsTest, PresetChangesStayInTheirOwnBlock)
{
    TunerAudioPresetReset();
    // Modes 33 and 34 start from equal bytes, so only changing one and then looking at the other
    // can show that they are stored separately. There is no reset from here on, because the
    // changes have to last.
    SetMode(33);
    Preset(3); // mono: 19 = 0x80, 20 = 0x40, 14 = 0x01
    SetMode(34);
    EXPECT_EQ(Block(kBlock333437, {{11, 0x02}, {20, 0x10}, {22, 0x01}, {9, 0xC8}, {14, 0x00}}), Preset(4))
        << "block 34 is not the block that 33 changed";
    SetMode(33);
    // Back on block 33: every register the mono set-up changed is set again for SAP2.
    EXPECT_EQ(Block(kBlock333437, {{11, 0x02}, {19, 0x81}, {20, 0x20}, {22, 0x01}, {9, 0xC8}, {14, 0x00}}),
              Preset(5));
    // A direct change to the block lasts into its next use.
    int length = 0;
    // The pointer leads into the library's own block, not to a copy. Mode 33 is still set and
    // sound mode 2 does not write byte 0, so the value stored here comes back from the next call.
    BYTE* b = TunerAudioPreset(2, &length);
    ASSERT_NE(nullptr, b);
    b[0] = 0x5A;
    EXPECT_EQ(0x5A, Preset(2)[0]);
}

TEST_F(SettingsTest, LibraryLogNumbersLinesAndClears)
{
    // Clearing is asked for through the message text itself: "init Clear" in either case deletes
    // both files, is not logged and starts the numbering again at 1.
    const std::string log = Local("ERRWDM.INI");
    TVwdmLogWrite("first");
    TVwdmLogWrite("second");
    EXPECT_EQ((std::vector<std::string>{"M0001=first", "M0002=second"}), ReadLines(log));

    // The debug file is created first, since its absence afterwards would otherwise prove nothing.
    WriteFileBytes(tunerDbg_.path(), "[TunerDiv]\r\n001=x\r\n");
    TVwdmLogWrite("init Clear");
    EXPECT_FALSE(FileExists(log));
    EXPECT_FALSE(FileExists(tunerDbg_.path()));
    TVwdmLogWrite("after");
    EXPECT_EQ(std::vector<std::string>{"M0001=after"}, ReadLines(log));
    TVwdmLogWrite("INIT CLEAR");
    // A null message still takes a number and leaves a line with an empty text.
    TVwdmLogWrite(nullptr);
    EXPECT_EQ(std::vector<std::string>{"M0001="}, ReadLines(log));
}
