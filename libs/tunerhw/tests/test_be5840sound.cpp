// The encoder card's back-end on a simulated card of the test's own: the sound inputs of each switch kind
// with the decoder's audio clock, mute, the sound modes and the received-sound status of each sound decoder,
// the PLL and FM tuning, and the remote control with its repeat rule.
#include "be5840_testenv.h"

#include "cmd/tvaudproc.h"
#include "backends/be5840/tvbe5840.h"
#include "core/tvcardio.h"
#include "core/tvcountry.h"
#include "cmd/tvhandlers.h"
#include "tunerhw/tvparam.h"
#include "core/tvstate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdio.h>

using namespace tunerhw_test;

namespace
{

// Each test prepares a simulated card, loads the library on it, drives it through SetTVParam and
// GetTVParam, and compares the bus traffic, chip registers and driver values that result. Bus
// lines read as address, direction, bytes and outcome, so "88 W FF 9F ok" is an acknowledged write
// of two bytes to address 0x88. Order matters: scenario fields and extra chips go in before
// StartCard, card values before the Load that is to read them, and the sound system after it. Mark
// starts a fresh stretch of traffic, so that later checks see only what the next call caused.
const char kCardKey[] = "Software\\Morvane\\QLTV";

// Matches a whole line, outcome word included, so a write that was not acknowledged does not count
// as found.
bool Has(const std::vector<std::string>& lines, const std::string& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Matches by prefix, which lets a caller count transfers whose later bytes vary: "C0 R " counts
// each read of the tuner whatever status it returned. A line shorter than the head cannot match.
int Count(const std::vector<std::string>& lines, const std::string& head)
{
    return (int)std::count_if(lines.begin(), lines.end(),
                              [&](const std::string& l) { return l.compare(0, head.size(), head) == 0; });
}

// Masks to one byte, so callers pass a whole divider or control word to get its low half: 1616 is
// 0x650 and gives "50", while 1616 >> 8 gives "06". The digits are upper case because the results
// are compared as text with the bus lines.
std::string Hex2(int v)
{
    char text[4];
    snprintf(text, sizeof(text), "%02X", v & 0xFF);
    return text;
}

// Packs both tuner words as TVP_TUNER_PLL takes them, divider in the high half and control in the
// low: 1616 and 0x8EA0 become 0x06508EA0. The shift is done unsigned, so a divider with its top
// bit set does not overflow a signed int.
int PllValue(int divider, int control)
{
    return (int)(((DWORD)divider << 16) | (DWORD)control);
}

// Shared fixture: adds to the card world the steps that several tests need, namely extra bus
// chips, a chosen sound system, log filtering and a published TV window.
class QlSound : public QlCardWorld
{
  protected:
    // The base class has to run first, because the card key is written into the environment it
    // sets up.
    void SetUp() override
    {
        QlCardWorld::SetUp();
        WriteCardKey();
    }
    // The sound system the country gives (after the load, whose settings load computes it anew).
    void SetSoundSystem(DWORD mode)
    {
        RegSetDword(HKEY_LOCAL_MACHINE, "Software\\Morvane\\TVAudio", "AudioMode", mode);
    }
    // Call before StartCard, as the tests here do. The chips keep the order in which they were
    // added, and Chip(i) indexes that order.
    void AddChip(BYTE address, BYTE answer) { extraChips_.push_back(new AnsweringChip(address, answer)); }
    AnsweringChip* Chip(size_t i) { return extraChips_[i]; }
    // Returns the part after the first '=' of each matching log line. A line without '=' comes
    // back whole, since npos + 1 wraps to 0.
    std::vector<std::string> LogWith(const char* text) const
    {
        std::vector<std::string> lines;
        for (const std::string& line : LogLines()) {
            if (line.find(text) != std::string::npos)
                lines.push_back(line.substr(line.find('=') + 1));
        }
        return lines;
    }
    // FM tuning depends on this value: until a window is published, an FM request returns TV_OK
    // and writes nothing to the bus.
    void PublishTvWindow() { SetFolder("hWndVFW", window_.Decimal()); }
    CountingWindow window_;
};

// --- Sound on the audio processor (the simulated card's own board) ---

TEST_F(QlSound, SoundOffAndOnGoThroughTheAudioProcessorsSpeakers)
{
    StartCard();
    ASSERT_EQ(TV_OK, Load());
    ASSERT_EQ(TV_OK, SetTVParam(TVP_SOURCE, TV_SOURCE_TUNER_CABLE));
    Mark();
    EXPECT_EQ(TV_OK, SetTVParam(TVP_AUDIO_ENABLE, 0));
    // Muting sends one command per speaker and leaves the 0 dB command out; only switching on
    // again sends all three.
    EXPECT_EQ((std::vector<std::string>{"88 W FF 9F ok", "88 W FF BF ok"}), Bus());
    EXPECT_EQ(0.0, Card().AudioProcessor().Gain(0));
    EXPECT_EQ(0, GetTVParam(TVP_AUDIO_ENABLE));
    Mark();
    EXPECT_EQ(TV_OK, SetTVParam(TVP_AUDIO_ENABLE, 1));
    // 0 dB, then the speakers at the volume shadow's attenuation (step 8: 0x07), right first.
    EXPECT_EQ((std::vector<std::string>{"88 W FF 00 ok", "88 W FF A7 ok", "88 W FF 87 ok"}), Bus());
    // The gain is checked beside the bus lines to show that the commands had their effect in the
    // simulated processor, not just that they were sent.
    EXPECT_GT(Card().AudioProcessor().Gain(0), 0.0);
    EXPECT_EQ(1, Card().AudioProcessor().Input()) << "still the tuner's sound";
}

TEST_F(QlSound, LevelCommandsReachTheAudioProcessorAsRegister255)
{
    StartCard();
    ASSERT_EQ(TV_OK, Load());
    // The two values differ in their top byte, which decides what is sent: 0x01 gives the three
    // volume commands, 0x02 a single one. No Mark is needed, as Bus() holds nothing from the load
    // itself.
    EXPECT_EQ(TV_OK, SetTVParam(TVP_AUDIO_LEVEL, 0x01000080));
    EXPECT_EQ(TV_OK, SetTVParam(TVP_AUDIO_LEVEL, 0x02000009));
    const std::vector<std::string> expected = {"88 W FF 00 ok", "88 W FF A0 ok", "88 W FF 80 ok",
                                               "88 W FF 6E ok"};
    EXPECT_EQ(expected, Bus());
    // The processor's own command record shows the register number too, so one level change leaves
    // the pair FF, 6E at its end. The size is asserted first because the next checks index from
    // the back.
    const std::vector<BYTE> commands = Card().AudioProcessor().Commands();
    ASSERT_GE(commands.size(), 2u);
    EXPECT_EQ(0x6E, commands.back());
    EXPECT_EQ(0xFF, commands[commands.size() - 2]) << "every command byte follows the register number 255";
}

// --- The other sound-input switches ---

TEST_F(QlSound, Tda8425SwitchesInputMuteAndVolumeWithoutLogLinesInTvmain)
{
    AddChip(0x82, 0x00);
    StartCard();
    // AgpioStart selects the kind of input switch, and AudioProcessor 0 takes the board's usual
    // audio processor out of use. Both must be stored before Load.
    SetCardValue("AgpioStart", 33829);
    SetCardValue("AudioProcessor", 0);
    ASSERT_EQ(TV_OK, Load());
    ASSERT_EQ(TV_OK, SetTVParam(TVP_SOURCE, TV_SOURCE_TUNER_CABLE));
    EXPECT_EQ((std::vector<std::string>{"82 W 08 CF ok", "82 W 00 FF ok", "82 W 01 FF ok"}), BusAt(0x82));
    Mark();
    ASSERT_EQ(TV_OK, SetTVParam(TVP_AUDIO_ENABLE, 0));
    ASSERT_EQ(TV_OK, SetTVParam(TVP_AUDIO_ENABLE, 1));
    // Mute is bit 0x20 of register 8: 0xCF becomes 0xEF and goes back. The two volume registers
    // are not rewritten, unlike on a source change.
    EXPECT_EQ((std::vector<std::string>{"82 W 08 EF ok", "82 W 08 CF ok"}), BusAt(0x82));
    Mark();
    ASSERT_EQ(TV_OK, SetTVParam(TVP_SOURCE, TV_SOURCE_COMPOSITE));
    EXPECT_EQ((std::vector<std::string>{"82 W 08 CE ok", "82 W 00 FF ok", "82 W 01 FF ok"}), BusAt(0x82));
    EXPECT_TRUE(LogWith("TDA8425").empty());
    Mark();
    TVwdmDetach();
    // The free: no sound (AudioNC 3), then muted.
    EXPECT_EQ((std::vector<std::string>{"82 W 08 CF ok", "82 W 00 FF ok", "82 W 01 FF ok", "82 W 08 EF ok"}),
              BusAt(0x82));
}

TEST_F(QlSound, SoundPort868TakesInputAndModeBits)
{
    StartCard();
    SetCardValue("AgpioStart", 868);
    SetCardValue("AudioProcessor", 0);
    SetCardValue("RemoteDecoder", 868);
    SetCardValue("MTSioSAP", 0x14);
    ASSERT_EQ(TV_OK, Load());
    // Register 1 with the port shadow (0x0B at load), then the input as a byte without register.
    ASSERT_EQ(TV_OK, SetTVParam(TVP_SOURCE, TV_SOURCE_TUNER_CABLE));
    // The input number sits in the top two bits above 0x3F: input 1 gives 0x7F and input 3, used
    // at detach, gives 0xFF.
    EXPECT_EQ((std::vector<std::string>{"30 W 01 0B ok", "30 W 7F ok"}), BusAt(0x30));
    Mark();
    // SAP2 falls back to the SAP value when the card has none of its own.
    ASSERT_EQ(TV_OK, SetTVParam(TVP_AUDIO_MODE, 5));
    EXPECT_EQ((std::vector<std::string>{"30 W 01 14 ok"}), BusAt(0x30));
    // The chosen mode is kept in two places, the driver's MTSioSW value and the soundPort shadow.
    // The next source change builds on it: 0x1C below is 0x14 with bit 3 added.
    EXPECT_EQ(0x14u, DriverValue(kCardKey, "MTSioSW"));
    EXPECT_EQ(0x14, QLwdmStateGet().soundPort);
    Mark();
    ASSERT_EQ(TV_OK, SetTVParam(TVP_SOURCE, TV_SOURCE_COMPOSITE));
    EXPECT_EQ((std::vector<std::string>{"30 W 01 1C ok", "30 W 3F ok"}), BusAt(0x30));
    Mark();
    TVwdmDetach();
    // No sound: the port's own value and AudioNC (3) as the input.
    EXPECT_EQ((std::vector<std::string>{"30 W 01 38 ok", "30 W FF ok"}), BusAt(0x30));
}

TEST_F(QlSound, BoardsWithoutASwitchUseTheDecodersPortBits)
{
    StartCard();
    SetCardValue("AgpioStart", 0);
    SetCardValue("AudioProcessor", 0);
    ASSERT_EQ(TV_OK, Load());
    ASSERT_EQ(TV_OK, SetTVParam(TVP_SOURCE, TV_SOURCE_TUNER_CABLE));
    // Only bits 3 and 4 carry the input, hence the mask. They are not the input number shifted up:
    // input 1 reads as 0x10, not 0x08, while input 3 sets both.
    EXPECT_EQ(0x10, Card().Decoder().Reg(0x85) & 0x18) << "AudioTV 1";
    ASSERT_EQ(TV_OK, SetTVParam(TVP_AUDIO_ENABLE, 0));
    EXPECT_EQ(0x18, Card().Decoder().Reg(0x85) & 0x18) << "AudioNC 3";
    ASSERT_EQ(TV_OK, SetTVParam(TVP_AUDIO_ENABLE, 1));
    EXPECT_EQ(0x10, Card().Decoder().Reg(0x85) & 0x18) << "the source's sound again";
    // Other traffic to 0x88 is allowed; what must not appear is a line that starts with a write to
    // register 0xFF. A line without that text passes too, because find then returns npos, which is
    // not 0.
    for (const std::string& line : BusAt(0x88))
        EXPECT_NE(0u, line.find("88 W FF ")) << "no audio-processor command from the library: " << line;
}

// --- The decoder's audio clock on the brand boards ---

struct ClockCase {
    const char* samples; // [QL5840.Param] AudioSamples, null for none
    int crystal;         // Crystal7114_48k, -1 for none
    BYTE regs[3];        // decoder registers 0x34-0x36
};

class AudioClock : public QlSound, public ::testing::WithParamInterface<ClockCase>
{
};

// Checks the clock bytes twice, as writes on the bus after a source change and as register
// contents after FM tuning, because the first path does not leave them in the decoder.
TEST_P(AudioClock, FollowsTheSampleRateAndTheCrystal)
{
    const ClockCase& c = GetParam();
    StartCard();
    // The Company text is what puts the card on the path that sets the clock; the test for
    // ordinary boards omits it and sees the input switch as the first write.
    SetCardText("Company", "Brevant");
    if (c.samples)
        WritePrivateProfileStringA("QL5840.Param", "AudioSamples", c.samples, settings_.c_str());
    HKEY key;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Quar Lon", 0, nullptr, 0,
                                             KEY_ALL_ACCESS, nullptr, &key, nullptr));
    // Deleting the value makes the -1 row a real test of a missing setting, even if the
    // environment had stored one.
    if (c.crystal < 0) {
        RegDeleteValueA(key, "Crystal7114_48k");
    } else {
        const DWORD v = (DWORD)c.crystal;
        RegSetValueExA(key, "Crystal7114_48k", 0, REG_DWORD, (const BYTE*)&v, sizeof(v));
    }
    RegCloseKey(key);
    ASSERT_EQ(TV_OK, Load());
    ASSERT_EQ(TV_OK, SetTVParam(TVP_SOURCE, TV_SOURCE_TUNER_CABLE));
    // The first writes of the source change, before the input switch. (The driver loads its own values
    // again when the crossbar routes its input, so the registers are checked on the FM path below.)
    std::vector<std::string> expected;
    for (int i = 0; i < 3; i++)
        expected.push_back("42 W " + Hex2(0x34 + i) + " " + Hex2(c.regs[i]) + " ok");
    const std::vector<std::string> bus = Bus();
    ASSERT_GE(bus.size(), 3u);
    EXPECT_EQ(expected, std::vector<std::string>(bus.begin(), bus.begin() + 3));
    // FM radio switches the sound without a crossbar route: the decoder keeps what the library wrote.
    PublishTvWindow();
    SetTVParam(TVP_FM_FREQUENCY, 98100);
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(c.regs[i], Card().Decoder().Reg((BYTE)(0x34 + i))) << i;
    // A missing crystal setting is treated as 1 and also written back, so the last table row ends
    // with a stored 1; a value that was present stays as it was.
    EXPECT_EQ(c.crystal < 0 ? 1u : (DWORD)c.crystal, DriverValue("Software\\Quar Lon", "Crystal7114_48k"));
}

// The rate is matched as text, not read as a number: "48" and "32" are accepted as short forms,
// but "32000" gets the same bytes as "44.1K Hz". A missing rate with a missing crystal gives the
// same bytes as a missing rate with crystal 1.
INSTANTIATE_TEST_SUITE_P(
    Table, AudioClock,
    ::testing::Values(ClockCase{nullptr, 1, {0xF2, 0x00, 0x2D}}, ClockCase{"48K Hz", 1, {0xCE, 0xFB, 0x30}},
                      ClockCase{"32K Hz", 1, {0xDF, 0xA7, 0x20}},
                      ClockCase{"44.1K Hz", 0, {0xCD, 0xCC, 0x3A}}, ClockCase{"48", 0, {0xDD, 0xFF, 0x3F}},
                      ClockCase{"32000", 0, {0xCD, 0xCC, 0x3A}}, ClockCase{"32", 0, {0xAB, 0xAA, 0x2A}},
                      ClockCase{nullptr, -1, {0xF2, 0x00, 0x2D}}));

TEST_F(QlSound, OrdinaryBoardsLeaveTheAudioClockToTheDriver)
{
    StartCard();
    ASSERT_EQ(TV_OK, Load());
    ASSERT_EQ(TV_OK, SetTVParam(TVP_SOURCE, TV_SOURCE_TUNER_CABLE));
    const std::vector<std::string> bus = Bus();
    ASSERT_FALSE(bus.empty());
    EXPECT_EQ("88 W FF 59 ok", bus[0]) << "the input switch comes first";
}

// --- Sound modes ---

struct ModeCase {
    int mode;
    int value; // register 0x40 of the receiver's sound port
};

class BtscModes : public QlSound, public ::testing::WithParamInterface<ModeCase>
{
};

// Each mode must cost exactly one write, and the value must reach three places: the bus, the
// receiver's register 0x40 and the MTSioSW field.
TEST_P(BtscModes, GoToTheReceiversSoundPort)
{
    const ModeCase& c = GetParam();
    StartCard();
    ASSERT_EQ(TV_OK, Load());
    EXPECT_EQ(TV_OK, SetTVParam(TVP_AUDIO_MODE, c.mode));
    EXPECT_EQ(std::vector<std::string>{"30 W 40 " + Hex2(c.value) + " ok"}, Bus());
    EXPECT_EQ(c.value, Card().Remote().Reg(0x40));
    EXPECT_EQ((uint32_t)c.value, mvnWdmExt.MTSioSW);
    EXPECT_EQ("0", Flag("mtsSetting"));
}

// The shipped card: stereo 0x13, SAP 0x14, mono 0x11; SAP2 and the others as stereo.
INSTANTIATE_TEST_SUITE_P(Table, BtscModes,
                         ::testing::Values(ModeCase{2, 0x13}, ModeCase{3, 0x11}, ModeCase{4, 0x14},
                                           ModeCase{5, 0x13}, ModeCase{6, 0x13}, ModeCase{10, 0x13}));

TEST_F(QlSound, BtscModesWithoutCardValuesUseTheReceiversDefaults)
{
    StartCard();
    // Both 0 and 0xFF count as "no value" here. Stereo falls back to 0x13 and SAP to 0x14, while
    // mono without a value takes the stereo 0x13 and not the 0x11 of the shipped card.
    SetCardValue("MTSioST", 0);
    SetCardValue("MTSioSAP", 0xFF);
    SetCardValue("MTSioMONO", 0);
    ASSERT_EQ(TV_OK, Load());
    const ModeCase cases[] = {{2, 0x13}, {4, 0x14}, {3, 0x13}};
    for (const ModeCase& c : cases) {
        Mark();
        EXPECT_EQ(TV_OK, SetTVParam(TVP_AUDIO_MODE, c.mode));
        EXPECT_EQ(std::vector<std::string>{"30 W 40 " + Hex2(c.value) + " ok"}, Bus()) << c.mode;
    }
}

TEST_F(QlSound, Tda9850TakesTheModeAtBothAddressesAndReportsBoth)
{
    // The order fixes the indices used further down: Chip(0) answers at 0xB4 and Chip(1) at 0xB6.
    AddChip(0xB4, 0x20);
    AddChip(0xB6, 0x00);
    StartCard();
    SetCardValue("MTSioStart", 38992);
    SetCardValue("MTSioEnd", 0x55);
    ASSERT_EQ(TV_OK, Load());
    const ModeCase cases[] = {{3, 0x00}, {4, 0xC0}, {2, 0x40}, {5, 0x40}};
    for (const ModeCase& c : cases) {
        Mark();
        EXPECT_EQ(TV_OK, SetTVParam(TVP_AUDIO_MODE, c.mode));
        const std::vector<std::string> expected = {"B4 W 06 " + Hex2(c.value) + " ok",
                                                   "B6 W 06 " + Hex2(c.value) + " ok"};
        EXPECT_EQ(expected, Bus()) << c.mode;
    }
    EXPECT_EQ(0xB6u, mvnWdmExt.MTSioEnd) << "any address but 0xB4 is taken as 0xB6";
    // Status: bit 5 of either chip's first byte is stereo, bit 6 the second program.
    Mark();
    // The answers of both chips are merged. 0x20 from the first alone gives 0x2; adding 0x40 from
    // the second gives 0x6; clearing the first leaves 0x4.
    EXPECT_EQ(0x2, GetTVParam(TVP_AUDIO_STATUS));
    EXPECT_EQ((std::vector<std::string>{"B4 R 20 20 ok", "B6 R 00 00 ok"}), Bus());
    Chip(1)->SetAnswer(0x40);
    EXPECT_EQ(0x6, GetTVParam(TVP_AUDIO_STATUS));
    Chip(0)->SetAnswer(0x00);
    EXPECT_EQ(0x4, GetTVParam(TVP_AUDIO_STATUS));
}

// A read that fails claims nothing (it used to claim stereo and the second program): with no chip the
// status is 0, with the chip at one address only that chip's bits count.
TEST_F(QlSound, Tda9850ThatDoesNotAnswerReportsNothing)
{
    StartCard();
    SetCardValue("MTSioStart", 38992);
    ASSERT_EQ(TV_OK, Load());
    EXPECT_EQ(0, GetTVParam(TVP_AUDIO_STATUS));
}

TEST_F(QlSound, Tda9850AtOneAddressOnlyReportsItsOwnBits)
{
    // Nothing answers at 0xB6, so the failed read there must add no bits to the stereo bit from
    // 0xB4.
    AddChip(0xB4, 0x20);
    StartCard();
    SetCardValue("MTSioStart", 38992);
    ASSERT_EQ(TV_OK, Load());
    EXPECT_EQ(0x2, GetTVParam(TVP_AUDIO_STATUS));
}

class StereoDecoderModes : public QlSound, public ::testing::WithParamInterface<int>
{
};

// Traces the first mode change through probe write, probe read and register block, then repeats it
// to show that the probe is not run again.
TEST_P(StereoDecoderModes, LoadTheSoundSystemsRegisterBlock)
{
    const int mode = GetParam();
    StartCard();
    ASSERT_EQ(TV_OK, Load());
    SetSoundSystem(33); // PAL B/G
    EXPECT_EQ(TV_OK, SetTVParam(TVP_AUDIO_MODE, mode));
    int length = 0;
    const BYTE* block = TunerAudioPreset(mode, &length);
    ASSERT_TRUE(block);
    ASSERT_EQ(TV_AUDIO_PRESET_SIZE, length);
    std::vector<std::string> expected = {"B0 W 01 C8 ok"};
    const std::vector<std::string> bus = Bus();
    // Two probe transfers plus the block are the least that can be there; the check also keeps the
    // indexing from the end within bounds.
    ASSERT_GE(bus.size(), 2u + length);
    EXPECT_EQ("B0 W 01 C8 ok", bus[0]) << "the decoder is looked for first";
    EXPECT_EQ(0u, bus[1].find("B0 W 00 R ")) << bus[1];
    for (int i = 0; i < length; i++) {
        // The block is compared from the end of the traffic, so its position does not depend on
        // how many transfers the search took.
        EXPECT_EQ("B0 W " + Hex2(i) + " " + Hex2(block[i]) + " ok", bus[bus.size() - length + i]);
        if (i != 0) { // the status register cannot be written
            EXPECT_EQ(block[i], Card().SoundDecoder().Reg((BYTE)i)) << i;
        }
    }
    // Found once: the next mode goes straight to the block.
    Mark();
    EXPECT_EQ(TV_OK, SetTVParam(TVP_AUDIO_MODE, mode));
    // Exactly one write per block byte, so no probe was sent: the found decoder is remembered in
    // stereoDecoder.
    EXPECT_EQ(length, (int)Bus().size());
    EXPECT_EQ(1, QLwdmStateGet().stereoDecoder);
}

INSTANTIATE_TEST_SUITE_P(Table, StereoDecoderModes, ::testing::Values(2, 3, 4, 5));

TEST_F(QlSound, MissingStereoDecoderIsLookedForAgainAndGetsNoBlock)
{
    scenario_.soundDecoder = false;
    StartCard();
    ASSERT_EQ(TV_OK, Load());
    SetSoundSystem(34);
    // Two rounds show that a failed search is not remembered. Each round probes afresh, and the
    // mode change still returns TV_OK.
    for (int round = 0; round < 2; round++) {
        Mark();
        EXPECT_EQ(TV_OK, SetTVParam(TVP_AUDIO_MODE, 2));
        const std::vector<std::string> expected = {"B0 W nack-address", "B0 W nack-address"};
        EXPECT_EQ(expected, Bus()) << "a probe write and a probe read that fail; no block";
        EXPECT_EQ(0, QLwdmStateGet().stereoDecoder);
    }
}

// --- Received sound ---

struct StatusCase {
    double mhz; // tuned picture carrier
    int control;
    int status;
};

class StereoDecoderStatus : public QlSound, public ::testing::WithParamInterface<StatusCase>
{
};

TEST_P(StereoDecoderStatus, ComesFromTheTunedStation)
{
    const StatusCase& c = GetParam();
    StartCard();
    ASSERT_EQ(TV_OK, Load());
    SetSoundSystem(33);
    // The divider counts sixteenths of a MHz of the carrier plus the 45.75 MHz intermediate
    // frequency: 55.25 gives 101 * 16 = 1616. Adding 0.5 rounds to the nearest step, as the cast
    // alone would cut off.
    const int divider = (int)((c.mhz + 45.75) * 16 + 0.5);
    SetTVParam(TVP_TUNER_PLL, PllValue(divider, c.control));
    Mark();
    EXPECT_EQ(c.status, GetTVParam(TVP_AUDIO_STATUS));
    EXPECT_EQ(1u, Bus().size()) << "register 0 only: no extended status bit";
}

// The built-in stations: 55.25 stereo, 61.25 mono, 175.25 second language; nothing at 300.
INSTANTIATE_TEST_SUITE_P(Table, StereoDecoderStatus,
                         ::testing::Values(StatusCase{55.25, 0x8EA0, 0x2}, StatusCase{61.25, 0x8EA0, 0x0},
                                           StatusCase{175.25, 0x8E90, 0x4}, StatusCase{300.0, 0x8E90, 0x0}));

TEST_F(QlSound, ReceiverWithoutAnAnswerKeepsTheLastStatus)
{
    StartCard();
    ASSERT_EQ(TV_OK, Load());
    EXPECT_EQ(0, GetTVParam(TVP_AUDIO_STATUS)) << "nothing received yet: mono";
    // With the sound system left as loaded, the status is read from the receiver's register 6, and
    // 0xFF there means no answer.
    EXPECT_EQ((std::vector<std::string>{"30 W 06 R FF ok"}), Bus());
    // Switching to system 33 lets the sound decoder supply a stereo status. Going back to system 1
    // asks the receiver again, and its missing answer must leave that 0x2 standing instead of
    // resetting it to mono.
    SetSoundSystem(33);
    SetTVParam(TVP_TUNER_PLL, PllValue(1616, 0x8EA0));
    ASSERT_EQ(0x2, GetTVParam(TVP_AUDIO_STATUS));
    SetSoundSystem(1);
    EXPECT_EQ(0x2, GetTVParam(TVP_AUDIO_STATUS));
}

// --- Tuner ---

TEST_F(QlSound, PllWriteOfAStationReturnsItsAfcBits)
{
    StartCard();
    ASSERT_EQ(TV_OK, Load());
    const struct {
        int divider, control;
    } cases[] = {{1616, 0x8EA0}, {1968, 0x8EA0}, {3536, 0x8E90}};
    for (const auto& c : cases) {
        Mark();
        // On success this parameter returns the tuner's status bits, not TV_OK, so the result is
        // compared with the simulated reception.
        const int result = SetTVParam(TVP_TUNER_PLL, PllValue(c.divider, c.control));
        EXPECT_EQ(c.divider, Card().Tuner().Divider());
        EXPECT_EQ(c.control >> 8, Card().Tuner().ControlByte());
        EXPECT_EQ(c.control & 0xFF, Card().Tuner().BandByte());
        const TUNER_RECEPTION r = Card().Tuner().Reception();
        ASSERT_TRUE(r.locked) << c.divider;
        EXPECT_EQ(r.afc, result) << c.divider;
        const std::vector<std::string> bus = Bus();
        ASSERT_EQ(3u, bus.size()) << "locked at once: one status read";
        // Divider and control travel as two separate two-byte writes, high byte first: 1616 with
        // 0x8EA0 goes out as 06 50, then 8E A0.
        EXPECT_EQ("C0 W " + Hex2(c.divider >> 8) + " " + Hex2(c.divider) + " ok", bus[0]);
        EXPECT_EQ("C0 W " + Hex2(c.control >> 8) + " " + Hex2(c.control) + " ok", bus[1]);
    }
}

TEST_F(QlSound, PllWriteWithoutLockWaitsAndAsksAgain)
{
    StartCard();
    ASSERT_EQ(TV_OK, Load());
    const DWORD start = GetTickCount();
    // 5532 is (300 + 45.75) * 16, a frequency without a station, so the tuner cannot lock and the
    // retry path runs.
    const int result = SetTVParam(TVP_TUNER_PLL, PllValue(5532, 0x8E90));
    // The unsigned difference stays right even if the tick counter wraps between the two readings.
    EXPECT_GE(GetTickCount() - start, 25u);
    // Bit 0x40 is the lock flag. It is still clear after the second read, and that last status is
    // what the call returns.
    EXPECT_EQ(0, result & 0x40);
    EXPECT_EQ(2, Count(Bus(), "C0 R "));
    EXPECT_EQ(result, GetTVParam(TVP_TUNER_STATUS));
}

TEST_F(QlSound, ChannelIsTunedThroughTheBackEndsPll)
{
    StartCard();
    ASSERT_EQ(TV_OK, Load());
    ASSERT_EQ(TV_OK, SetTVParam(TVP_SOURCE, TV_SOURCE_TUNER_CABLE));
    Mark();
    EXPECT_EQ(TV_OK, SetTVParam(TVP_CHANNEL, 2));
    // The channel number ends in the same divider as a direct PLL write for that carrier: (55.25 +
    // 45.75) * 16.
    EXPECT_EQ(1616, Card().Tuner().Divider()) << "cable channel 2: 55.25 MHz";
    EXPECT_EQ(0xA0, Card().Tuner().BandByte());
    EXPECT_TRUE(Card().VideoSignal().locked);
    EXPECT_TRUE(Has(Bus(), "42 W 09 01 ok")) << "the decoder is refreshed after tuning";
    EXPECT_EQ(0x40, GetTVParam(TVP_TUNER_STATUS) & 0x40);
}

TEST_F(QlSound, FmTuningSwitchesTheSoundOnceAndWritesTheFmDivider)
{
    StartCard();
    ASSERT_EQ(TV_OK, Load());
    EXPECT_EQ(TV_OK, SetTVParam(TVP_FM_FREQUENCY, 98100)) << "no TV program window: nothing";
    EXPECT_TRUE(Bus().empty());
    PublishTvWindow();
    const int status = SetTVParam(TVP_FM_FREQUENCY, 98100);
    EXPECT_GE(status, 0);
    EXPECT_LE(status, 255);
    // Frequencies are in kHz and the divider counts 50 kHz steps above a 10700 kHz offset: 108800
    // / 50 = 2176. The second station below gives 112400 / 50 = 2248.
    EXPECT_EQ((98100 + 10700) / 50, Card().Tuner().Divider());
    EXPECT_EQ(0x88, Card().Tuner().ControlByte());
    EXPECT_EQ(0xA5, Card().Tuner().BandByte());
    EXPECT_EQ(1, Card().AudioProcessor().Input()) << "AudioFM";
    EXPECT_EQ(98100u, mvnWdmExt.FmFreq);
    // This state is what makes the second tuning cheaper: with FM already the sound source, only
    // the tuner is written and the audio processor is left alone.
    EXPECT_EQ(TV_SOURCE_FM, QLwdmStateGet().soundSource);
    Mark();
    SetTVParam(TVP_FM_FREQUENCY, 101700);
    EXPECT_TRUE(BusAt(0x88).empty()) << "the FM sound is on already";
    EXPECT_EQ((101700 + 10700) / 50, Card().Tuner().Divider());
}

TEST_F(QlSound, FmTuningTakesTheTunerBrandsValues)
{
    StartCard();
    SetCardValue("TunerBrand", 65);
    ASSERT_EQ(TV_OK, Load());
    PublishTvWindow();
    tvFormat = 1;
    SetTVParam(TVP_FM_FREQUENCY, 98100);
    // With this brand and tvFormat 1 the offset is 41250 kHz instead of 10700, so the divider
    // becomes 139350 / 50 = 2787; the band byte changes too, while the control byte stays 0x88.
    EXPECT_EQ((98100 + 41250) / 50, Card().Tuner().Divider());
    EXPECT_EQ(0x88, Card().Tuner().ControlByte());
    EXPECT_EQ(0x05, Card().Tuner().BandByte());
}

// --- Remote control ---

struct RemoteStep {
    DWORD tick;
    int key;
};

TEST_F(QlSound, RemoteKeysFollowTheTableAndTheRepeatRule)
{
    // One code is taken per poll, in this order. There are eleven codes for twelve polls, so the
    // last poll finds nothing waiting and reads 0xFF.
    const BYTE codes[] = {0x05, 0x05, 0x05, 0x25, 0x0C, 0x40, 0x85, 0x50, 0x07, 0x07, 0x07};
    for (BYTE code : codes)
        scenario_.keys.push_back({0, code});
    StartCard();
    ASSERT_EQ(TV_OK, Load());
    // A key is returned as 0x40 plus its number, so key 32 is 0x60. The same code counts as a new
    // press only when more than 250 ms have passed since it was last accepted. A swallowed repeat
    // does not restart that time: the code at 100300 is accepted 300 ms after 100000, although it
    // was also seen at 100200.
    const RemoteStep steps[] = {
        {100000, 0x45},              // key 5
        {100200, 0},                 // the same code 200 ms later: the same press
        {100300, 0x45},              // 300 ms after the last one taken: pressed again
        {100400, 0},                 // bit 5: no key
        {100500, 0},                 // a code the card's table does not have
        {100600, 0x60},              // key 32
        {100700, 0x45},              // another code of key 5
        {100800, 0x70},              // key 48
        {101000, 0x47},              // key 7
        {101250, 0},                 // 250 ms: still the same press
        {101251, 0x47}, {101500, 0}, // nothing waiting
    };
    for (const RemoteStep& s : steps) {
        // The clock is set by hand before each poll, so the 250 and 251 ms cases are exact and do
        // not depend on how fast the test runs.
        tick_ = s.tick;
        EXPECT_EQ(s.key, GetTVParam(TVP_REMOTE_KEY)) << s.tick;
    }
    const std::vector<std::string> bus = Bus();
    EXPECT_EQ(12u, bus.size());
    EXPECT_EQ("30 W 40 R 05 ok", bus[0]);
    EXPECT_EQ("30 W 40 R FF ok", bus.back());
}

TEST_F(QlSound, RemoteReceiver868IsReadAtRegisterZero)
{
    scenario_.keys.push_back({0, 0x13});
    StartCard();
    SetCardValue("RemoteDecoder", 868);
    ASSERT_EQ(TV_OK, Load());
    // The raw code comes back as the key number under the 0x40 flag, and the read goes to register
    // 0 where the other receiver is read at 0x40.
    EXPECT_EQ(0x40 | 0x13, GetTVParam(TVP_REMOTE_KEY));
    EXPECT_EQ((std::vector<std::string>{"30 W 00 R 13 ok"}), Bus());
}

TEST_F(QlSound, RemoteIsLeftAloneWhileTheDecoderChanges)
{
    scenario_.keys.push_back({0, 0x02});
    StartCard();
    ASSERT_EQ(TV_OK, Load());
    ASSERT_EQ(TV_OK, SetTVParam(TVP_BRIGHTNESS, 100));
    Mark();
    EXPECT_EQ(0, GetTVParam(TVP_REMOTE_KEY)) << "one poll skipped after a decoder write";
    EXPECT_TRUE(Bus().empty());
    // The skipped poll did not touch the bus, so the key was still waiting and is delivered now
    // instead of being lost.
    EXPECT_EQ(0x42, GetTVParam(TVP_REMOTE_KEY));
    // A colour-standard change keeps the bus free of remote reads until the decoder has been refreshed.
    wdmChChanging = 2;
    Mark();
    EXPECT_EQ(0, QLwdmRemoteKey());
    EXPECT_TRUE(Bus().empty());
    // At 2 a poll does nothing at all; at 1 it clears the flag to 0 and makes one bus transfer.
    wdmChChanging = 1;
    QLwdmRemoteKey();
    EXPECT_EQ(0, wdmChChanging);
    EXPECT_EQ(1u, Bus().size());
}

TEST_F(QlSound, RemoteWithoutAReceiverIsNoKey)
{
    scenario_.remoteAddress = 0;
    StartCard();
    ASSERT_EQ(TV_OK, Load());
    EXPECT_EQ(0, GetTVParam(TVP_REMOTE_KEY));
    EXPECT_EQ((std::vector<std::string>{"30 W nack-address"}), Bus()) << "the failed read is no key";
    // The receiver setting takes effect only through a new Load, which is why the library is
    // loaded a second time here.
    SetCardValue("RemoteI2C", 0);
    ASSERT_EQ(TV_OK, Load());
    EXPECT_EQ(0, GetTVParam(TVP_REMOTE_KEY));
    EXPECT_TRUE(Bus().empty()) << "a card without a receiver is not asked";
}

} // namespace
