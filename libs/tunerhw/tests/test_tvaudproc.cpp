// The audio-processor module: the command bytes of every request, as the loaded back-end's audioProcWrite
// receives them (the recording back-end logs each one with the chip address).
#include "cmd_testkit.h"

#include "cmd/tvaudproc.h"
#include "core/tvcardio.h"

#include <gtest/gtest.h>

#include <ctype.h>
#include <stdio.h>

using namespace tunerhw_test;

namespace
{

// Equality covers both halves, so a correct byte sent to the wrong chip address still fails a
// comparison.
struct Sent {
    int address;
    int value;
    bool operator==(const Sent& o) const { return address == o.address && value == o.value; }
};

// GoogleTest finds this overload by argument-dependent lookup and uses it in failure messages, so
// a write reads as hexadecimal address and byte, for example "88:A7".
void PrintTo(const Sent& s, std::ostream* os)
{
    char text[16];
    snprintf(text, sizeof(text), "%02X:%02X", s.address, s.value);
    *os << text;
}

class AudioProc : public CmdWorld
{
  protected:
    void SetUp() override
    {
        CmdWorld::SetUp();
        // The mute flag and the volume, bass and treble shadows outlive a driver, so they are
        // reset on both sides of a test. Otherwise a test that ends muted would add unmute bytes
        // to the next one.
        APStateReset();
    }
    void TearDown() override
    {
        APStateReset();
        CmdWorld::TearDown();
    }
    // Fills in the two fields of the global card record directly, with no registry key involved.
    // The tests call it after Load, so that these values are the ones in force when the requests
    // are sent.
    void Card(uint32_t audioProcessor, uint32_t agpioStart)
    {
        mvnWdmExt.AudioProcessor = audioProcessor;
        mvnWdmExt.AgpioStart = agpioStart;
    }
    // The bytes the back-end was given since the last look, and forgets them.
    std::vector<Sent> Bytes()
    {
        std::vector<Sent> out;
        for (const std::string& line : Calls("audioProcWrite")) {
            // A line that sscanf cannot parse keeps -1 in its fields, which matches no expected
            // byte and so shows up as a failure.
            Sent s = {-1, -1};
            sscanf(line.c_str(), "audioProcWrite(%d,%d)", &s.address, &s.value);
            out.push_back(s);
        }
        // Clearing here makes successive calls return separate batches. Some tests call Bytes()
        // just to drop the writes of a preparing step.
        ClearRecLog();
        return out;
    }
    std::vector<Sent> At(int address, std::initializer_list<int> values)
    {
        std::vector<Sent> out;
        for (int v : values)
            out.push_back({address, v});
        return out;
    }
};

// One TVP_AUDIO_LEVEL command on a board, and the bytes it sends.
struct LevelCase {
    const char* what;
    uint32_t audioProcessor;
    uint32_t agpioStart;
    int devId;
    bool muted;
    // The selector sits in the top byte and the level in the low bits: 1 << 24 | 64 is volume 64.
    int value;
    int address;
    // In sending order. An empty list means that no write at all may reach the back-end, and then
    // the address is not compared.
    std::vector<int> bytes;
};

// Volume 64 shows the arithmetic: step 64 / 8 = 8, attenuation 0x07, so the bytes are 0xA0 | 0x07
// = 0xA7 and 0x80 | 0x07 = 0x87 after the 0x00. For bass 9 the code is 23 - 9 = 14, which gives
// 0x60 | 0x0E = 0x6E.
const LevelCase kLevels[] = {
    // Volume: 0 dB, then the right and the left speaker attenuator of step level / 8.
    {"volume 128", 8979, 8979, TV_DRV_QL5840, false, 1 << 24 | 128, 0x88, {0x00, 0xA0, 0x80}},
    {"volume 0", 8979, 8979, TV_DRV_QL5840, false, 1 << 24 | 0, 0x88, {0x00, 0xBF, 0x9F}},
    {"volume 255", 8979, 8979, TV_DRV_QL5840, false, 1 << 24 | 255, 0x88, {0x00, 0xA0, 0x80}},
    {"volume 64", 8979, 8979, TV_DRV_QL5840, false, 1 << 24 | 64, 0x88, {0x00, 0xA7, 0x87}},
    {"volume 15", 8979, 8979, TV_DRV_QL5840, false, 1 << 24 | 15, 0x88, {0x00, 0xB4, 0x94}},
    {"volume 96", 8979, 8979, TV_DRV_QL5840, false, 1 << 24 | 96, 0x88, {0x00, 0xA3, 0x83}},
    {"volume bits 8-23 ignored",
     8979,
     8979,
     TV_DRV_QL5840,
     false,
     1 << 24 | 0xFF08,
     0x88,
     {0x00, 0xB4, 0x94}},
    // The 8981 chip is put on input 0 first.
    {"volume 8981", 8981, 8981, TV_DRV_QL5840, false, 1 << 24 | 128, 0x80, {0x58, 0x00, 0xA0, 0x80}},
    // Bass and treble: the step below 8, else 23 - step.
    {"bass 9", 8979, 8979, TV_DRV_QL5840, false, 2 << 24 | 9, 0x88, {0x6E}},
    {"bass 0", 8979, 8979, TV_DRV_QL5840, false, 2 << 24 | 0, 0x88, {0x60}},
    {"bass 7", 8979, 8979, TV_DRV_QL5840, false, 2 << 24 | 7, 0x88, {0x67}},
    {"bass 8", 8979, 8979, TV_DRV_QL5840, false, 2 << 24 | 8, 0x88, {0x6F}},
    {"bass 15", 8979, 8979, TV_DRV_QL5840, false, 2 << 24 | 15, 0x88, {0x68}},
    {"bass bits 4-23 ignored", 8979, 8979, TV_DRV_QL5840, false, 2 << 24 | 0x1F, 0x88, {0x68}},
    {"treble 3", 8979, 8979, TV_DRV_QL5840, false, 3 << 24 | 3, 0x88, {0x73}},
    {"treble 12", 8979, 8979, TV_DRV_QL5840, false, 3 << 24 | 12, 0x88, {0x7B}},
    {"treble 10 on 8981", 8981, 8981, TV_DRV_QL5840, false, 3 << 24 | 10, 0x80, {0x7D}},
    // A level while muted unmutes first: 0 dB and the speakers of the volume shadow (8 at load).
    {"muted volume",
     8979,
     8979,
     TV_DRV_QL5840,
     true,
     1 << 24 | 128,
     0x88,
     {0x00, 0xA7, 0x87, 0x00, 0xA0, 0x80}},
    {"muted bass", 8979, 8979, TV_DRV_QL5840, true, 2 << 24 | 9, 0x88, {0x00, 0xA7, 0x87, 0x6E}},
    {"muted treble 8981", 8981, 8981, TV_DRV_QL5840, true, 3 << 24 | 0, 0x80, {0x00, 0xA7, 0x87, 0x70}},
    {"muted volume 8981",
     8981,
     8981,
     TV_DRV_QL5840,
     true,
     1 << 24 | 0,
     0x80,
     {0x58, 0x00, 0xA7, 0x87, 0x00, 0xBF, 0x9F}},
    // Other selectors do nothing.
    {"selector 0", 8979, 8979, TV_DRV_QL5840, false, 0 << 24 | 10, 0x88, {}},
    {"selector 4", 8979, 8979, TV_DRV_QL5840, false, 4 << 24 | 10, 0x88, {}},
    {"selector 255", 8979, 8979, TV_DRV_QL5840, true, (int)(0xFFu << 24 | 1), 0x88, {}},
    // The chip's address comes from AgpioStart, the route from AudioProcessor.
    {"8981 code, chip at 0x88", 8981, 8979, TV_DRV_QL5840, false, 1 << 24 | 128, 0x88, {0x00, 0xA0, 0x80}},
    {"processor code, no chip", 8979, 33829, TV_DRV_QL5840, false, 1 << 24 | 128, 0, {}},
    {"processor code, sound port", 8981, 868, TV_DRV_QL5840, true, 2 << 24 | 5, 0, {}},
    {"chip, level on the mixer", 0, 8979, TV_DRV_QL5840, false, 1 << 24 | 128, 0x88, {}},
    // Only the encoder card and the SAA7134 board carry the bytes.
    {"SAA7134 board", 8979, 8979, TV_DRV_SAA7134, false, 2 << 24 | 9, 0x88, {0x6E}},
    {"Conexant board", 8979, 8979, TV_DRV_CX2388X, false, 1 << 24 | 128, 0x88, {}},
    {"generic path", 8979, 8979, TV_DRV_GENERIC, false, 1 << 24 | 128, 0x88, {}},
};

void PrintTo(const LevelCase& c, std::ostream* os)
{
    *os << c.what;
}

class Level : public AudioProc, public ::testing::WithParamInterface<LevelCase>
{
};

TEST_P(Level, SendsTheCommandBytes)
{
    const LevelCase& c = GetParam();
    Load(c.devId);
    Card(c.audioProcessor, c.agpioStart);
    if (c.muted)
        APMute(1);
    // Drops what the load and the mute itself wrote, so that a muted case compares just the unmute
    // bytes and those of the level.
    ClearRecLog();
    EXPECT_EQ(TV_OK, SetTVParam(TVP_AUDIO_LEVEL, c.value));
    std::vector<Sent> expected;
    for (int b : c.bytes)
        expected.push_back({c.address, b});
    EXPECT_EQ(expected, Bytes());
}

INSTANTIATE_TEST_SUITE_P(Table, Level, ::testing::ValuesIn(kLevels), [](const auto& info) {
    // GoogleTest accepts letters, digits and underscores in a parameter name, and the names must
    // be unique. Two descriptions that differ in punctuation alone would collide after this
    // replacement.
    std::string name = info.param.what;
    for (char& ch : name)
        if (!isalnum((unsigned char)ch))
            ch = '_';
    return name;
});

TEST_F(AudioProc, LevelIsTracedWithTheValueReceived)
{
    Load(TV_DRV_QL5840);
    Card(8981, 8981);
    SetTVParam(TVP_AUDIO_LEVEL, 2 << 24 | 10);
    const std::vector<std::string> log = LogLines();
    ASSERT_FALSE(log.empty());
    // The first six characters are the numbered prefix of the log line, such as "M0001=". The
    // value is traced whole: 2 << 24 | 10 is 0200000A.
    EXPECT_EQ("APLevelSet(0200000A)", log.back().substr(6));
}

TEST_F(AudioProc, InputSelectTakesTheLowTwoBits)
{
    Load(TV_DRV_QL5840);
    Card(0, 8981);
    // Inputs above 3 wrap through their low two bits: 4 selects 0, while 7 and 255 both select 3,
    // giving 0x5B. AudioProcessor is 0 here, so the select depends on the chip address alone.
    for (int input : {0, 1, 2, 3, 4, 7, 255})
        APInputSelect(input);
    EXPECT_EQ(At(0x80, {0x58, 0x59, 0x5A, 0x5B, 0x58, 0x5B, 0x5B}), Bytes());
}

TEST_F(AudioProc, MuteSwitchesBothSpeakersOffAndBackToTheVolume)
{
    Load(TV_DRV_QL5840);
    Card(8979, 8979);
    EXPECT_EQ(1, APMute(1));
    // Muting sends the largest attenuation, 0x1F, to both speakers, with the 0x80 register before
    // the 0xA0 one. That is the reverse of the order used when a volume is set.
    EXPECT_EQ(At(0x88, {0x9F, 0xBF}), Bytes());
    EXPECT_EQ(1, APStateGet().muted);
    EXPECT_EQ(1, APMute(0));
    EXPECT_EQ(At(0x88, {0x00, 0xA7, 0x87}), Bytes()) << "volume shadow 8 at load";
    EXPECT_EQ(0, APStateGet().muted);

    APVolumeSet(40); // step 5
    Bytes();
    EXPECT_EQ(1, APMuteToggle());
    EXPECT_EQ(At(0x88, {0x9F, 0xBF}), Bytes());
    EXPECT_EQ(1, APMuteToggle());
    // Step 40 / 8 = 5 has attenuation 0x0C, hence 0xAC and 0x8C. The mute in between must not have
    // overwritten the volume shadow.
    EXPECT_EQ(At(0x88, {0x00, 0xAC, 0x8C}), Bytes());
    EXPECT_EQ(1, APMute(5));
    EXPECT_EQ(1, APStateGet().muted) << "any non-zero value mutes";
}

TEST_F(AudioProc, ShadowsOutliveTheDriverAndAreKeptWithoutAChip)
{
    Load(TV_DRV_QL5840);
    Card(8979, 8979);
    SetTVParam(TVP_AUDIO_LEVEL, 1 << 24 | 128);
    SetTVParam(TVP_AUDIO_LEVEL, 2 << 24 | 9);
    SetTVParam(TVP_AUDIO_LEVEL, 3 << 24 | 2);
    APMute(1);
    // The shadows hold derived values, not the levels received: volume is the step 128 / 8 = 16,
    // and bass is the tone code 23 - 9 = 14. Treble 2 lies below 8 and is its own code.
    AP_STATE s = APStateGet();
    EXPECT_EQ(1, s.muted);
    EXPECT_EQ(16, s.volume);
    EXPECT_EQ(14, s.bass);
    EXPECT_EQ(2, s.treble);

    // Freed and loaded again: still muted, and the unmute restores the volume set before.
    Load(TV_DRV_QL5840);
    EXPECT_EQ(1, APStateGet().muted);
    APMuteToggle();
    EXPECT_EQ(At(0x88, {0x00, 0xA0, 0x80}), Bytes());

    // With no chip the requests still keep their state; nothing reaches the bus.
    Card(8979, 0);
    SetTVParam(TVP_AUDIO_LEVEL, 1 << 24 | 8);
    EXPECT_EQ(1, APStateGet().volume);
    EXPECT_TRUE(Bytes().empty());
    EXPECT_EQ(-1, APWrite(0x00));
}

TEST_F(AudioProc, WriteHandsTheBackEndTheChipAddressAndOneByte)
{
    Load(TV_DRV_QL5840);
    Card(0, 8979);
    Answer("audioProcWrite", 0);
    // The argument is cut to its low byte: 0x1C5 goes out as 0xC5.
    EXPECT_EQ(0, APWrite(0x1C5));
    EXPECT_EQ(At(0x88, {0xC5}), Bytes());
    Answer("audioProcWrite", -1);
    EXPECT_EQ(-1, APWrite(0x58)) << "the back-end's failure travels";
}

TEST(AudioProcTables, AttenuationToneCodeAndChipAddress)
{
    const int attenuation[] = {0x1F, 0x14, 0x12, 0x10, 0x0E, 0x0C, 0x0A, 0x08,
                               0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01, 0x00};
    for (int step = 0; step < 16; step++)
        EXPECT_EQ(attenuation[step], APAttenuation(step)) << step;
    // Steps outside the table are held at its ends: above 15 there is no attenuation, below 0 the
    // full 0x1F.
    EXPECT_EQ(0x00, APAttenuation(16));
    EXPECT_EQ(0x00, APAttenuation(31));
    EXPECT_EQ(0x1F, APAttenuation(-1));

    const int tone[] = {0, 1, 2, 3, 4, 5, 6, 7, 15, 14, 13, 12, 11, 10, 9, 8};
    for (int step = 0; step < 16; step++)
        EXPECT_EQ(tone[step], APToneCode(step)) << step;
    EXPECT_EQ(0, APToneCode(-3));
    // The step is limited to 15 before the code is formed, so 18 gives 23 - 15 = 8 and not 5.
    EXPECT_EQ(8, APToneCode(18));

    const struct {
        uint32_t agpioStart;
        // The last entry has 0x2313, which is 8979, in its low 16 bits. It must find no chip,
        // because the full 32-bit value is compared.
        int address;
    } chips[] = {{8979, 0x88}, {8981, 0x80}, {0, 0}, {33829, 0}, {868, 0}, {0x2313 + 0x10000, 0}};
    for (const auto& c : chips) {
        mvnWdmExt.AgpioStart = c.agpioStart;
        EXPECT_EQ(c.address, APChipAddress()) << c.agpioStart;
    }
    // The record is global and this test has no fixture to clean up after it, so the field is
    // cleared by hand.
    mvnWdmExt.AgpioStart = 0;
}

} // namespace
