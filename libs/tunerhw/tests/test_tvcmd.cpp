// The two command tables, the handlers' checks and the map from command and driver type to back-end
// operation, on the library linked in with the recording back-end.
#include "cmd_testkit.h"

#include "scriptedmixer.h"

#include <gtest/gtest.h>

using namespace tunerhw_test;

namespace
{

class Dispatch : public CmdWorld
{
};

TEST_F(Dispatch, BeforeAnyDriverLoadOnlyTheLoadIsHandled)
{
    // Runs the numbers 0 to 40 through both directions. The set of the load command is skipped
    // because it would load a driver and end the state under test; its get is still expected to be
    // refused.
    for (DWORD cmd = 0; cmd <= 40; cmd++) {
        EXPECT_EQ(TV_ERR_UNSUPPORTED, GetTVParam(cmd)) << "get " << cmd;
        if (cmd != TVP_LOAD_DRIVER) {
            EXPECT_EQ(TV_ERR_UNSUPPORTED, SetTVParam(cmd, 5)) << "set " << cmd;
        }
    }
    EXPECT_TRUE(RecLogLines(Me()).empty()) << "no back-end was reached";
    EXPECT_EQ(TV_OK, SetTVParam(TVP_LOAD_DRIVER, TV_DRV_QL5840));
    EXPECT_EQ(TV_DRV_QL5840, GetTVParam(TVP_DRIVER_TYPE));
}

TEST_F(Dispatch, EmptySlotsAndNumbersOutOfRangeAnswerUnsupported)
{
    Load(TV_DRV_QL5840);
    // The last entry is -1 when read as signed, so a signed compare against an upper bound alone
    // would accept it and index ahead of the table. 21 and 34 are left out because a set of them
    // succeeds, as the end of this test checks.
    const DWORD emptySet[] = {0,  8,  9,  10, 11, 12, 13, 14,  15,        25,
                              26, 27, 29, 30, 31, 35, 36, 100, 0xFFFFFFFF};
    for (DWORD cmd : emptySet)
        EXPECT_EQ(TV_ERR_UNSUPPORTED, SetTVParam(cmd, 1)) << "set " << cmd;
    // The two directions have to be looked up separately: 21 and 34 refuse a get here, yet accept
    // a set below. 0x80000000 is the lowest signed number and tests the unsigned range check once
    // more.
    const DWORD emptyGet[] = {0,  7,  8,  9,  10, 11, 12, 13, 14, 15, 21,        23,
                              24, 25, 26, 27, 28, 29, 30, 31, 33, 34, 0x80000000};
    for (DWORD cmd : emptyGet)
        EXPECT_EQ(TV_ERR_UNSUPPORTED, GetTVParam(cmd)) << "get " << cmd;
    // Load must leave no line of its own in the recording log, so a line found here would come
    // from a refused command that got through.
    EXPECT_TRUE(RecLogLines(Me()).empty());
    EXPECT_EQ(TV_OK, SetTVParam(TVP_NOP_21, 77));
    EXPECT_EQ(TV_OK, SetTVParam(TVP_NOP_34, -1));
}

// One command on one driver type: the result, and the back-end operation it reached (empty: none).
struct MapCase {
    int devId;
    bool set;
    DWORD command;
    // Ignored for a get, where the rows hold 0.
    int value;
    int result;
    // Compared with the start of the log line, because the recording back-end writes more after
    // the call, such as the flags that FlagAt reads.
    const char* call;
};

// The PLL rows pass two words in one value: 0x12348EA0 splits into 0x1234, which is 4660, and
// 0x8EA0, which is 36512, in that order. The refresh rows answer 0 with and without a back-end
// call, so a result of 0 does not prove that a back-end was reached; the call column has to tell.
const MapCase kMap[] = {
    // GPIO: two registers, none, or one port of bits for both commands.
    {TV_DRV_BT878, true, TVP_GPIO_ENABLE, 5, 0, "gpioEnableSet(5)"},
    {TV_DRV_BT4NT, true, TVP_GPIO_DATA, 6, 0, "gpioDataSet(6)"},
    {TV_DRV_CX2388X, false, TVP_GPIO_DATA, 0, 0, "gpioDataGet()"},
    {TV_DRV_SUNPLUS, true, TVP_GPIO_ENABLE, 5, TV_ERR_UNSUPPORTED, ""},
    {TV_DRV_WINBOND, false, TVP_GPIO_DATA, 0, TV_ERR_UNSUPPORTED, ""},
    {TV_DRV_GENERIC, true, TVP_GPIO_DATA, 5, TV_ERR_UNSUPPORTED, ""},
    {TV_DRV_NOGATECH, true, TVP_GPIO_ENABLE, 3, 0, "gpioPortSet(3)"},
    {TV_DRV_NVIDIA, true, TVP_GPIO_DATA, 2, 0, "gpioPortSet(2)"},
    {TV_DRV_SAA7134, false, TVP_GPIO_ENABLE, 0, 0, "gpioPortGet()"},
    {TV_DRV_QL5840, false, TVP_GPIO_DATA, 0, 0, "gpioPortGet()"},
    // Sound on or off: the generic path cannot.
    {TV_DRV_BT878, true, TVP_AUDIO_ENABLE, 1, 0, "audioEnable(1)"},
    {TV_DRV_GENERIC, true, TVP_AUDIO_ENABLE, 1, TV_ERR_NO_FUNCTION, ""},
    // Received sound: the generic path always answers 6.
    {TV_DRV_WINBOND, false, TVP_AUDIO_STATUS, 0, 2, "audioStatus()"},
    {TV_DRV_GENERIC, false, TVP_AUDIO_STATUS, 0, 6, "audioStatus()"},
    // Sound mode reaches every back-end.
    {TV_DRV_GENERIC, true, TVP_AUDIO_MODE, 4, 0, "audioMode(4)"},
    {TV_DRV_NOGATECH, true, TVP_AUDIO_MODE, 3, 0, "audioMode(3)"},
    // PLL write: the generic path has no PLL and answers 255 without a call.
    {TV_DRV_SUNPLUS, true, TVP_TUNER_PLL, 0x12348EA0, 2, "pllWrite(4660,36512)"},
    {TV_DRV_GENERIC, true, TVP_TUNER_PLL, 0x12348EA0, 255, ""},
    // Decoder refresh only on the encoder card and the nVidia board; 0 everywhere.
    {TV_DRV_QL5840, true, TVP_DECODER_REFRESH, 0, 0, "decoderRefresh()"},
    {TV_DRV_NVIDIA, true, TVP_DECODER_REFRESH, 0, 0, "decoderRefresh()"},
    {TV_DRV_BT878, true, TVP_DECODER_REFRESH, 0, 0, ""},
    {TV_DRV_GENERIC, true, TVP_DECODER_REFRESH, 0, 0, ""},
    // Picture controls and the tuner status on any back-end.
    {TV_DRV_SAA7134, true, TVP_HUE, 200, 0, "pictureSet(5,200)"},
    {TV_DRV_GENERIC, false, TVP_SATURATION, 0, 128, "pictureGet(6)"},
    {TV_DRV_CX2388X, false, TVP_TUNER_STATUS, 0, 0x42, "tunerStatus()"},
    {TV_DRV_QL5840, false, TVP_DRIVER_TYPE, 0, TV_DRV_QL5840, ""},
};

// GoogleTest finds this overload through the namespace of MapCase and uses it to name the failing
// row; without it a parameter is printed as raw bytes. Keep it in the same namespace as the
// struct.
void PrintTo(const MapCase& c, std::ostream* os)
{
    *os << "driver " << c.devId << (c.set ? " set " : " get ") << c.command;
}

class CommandMap : public CmdWorld, public ::testing::WithParamInterface<MapCase>
{
};

TEST_P(CommandMap, ReachesTheOperationOfTheDriverType)
{
    const MapCase& c = GetParam();
    // Each row is a test of its own and loads its driver type anew, so rows can be added or moved
    // without regard to their neighbours.
    Load(c.devId);
    const int result = c.set ? SetTVParam(c.command, c.value) : GetTVParam(c.command);
    EXPECT_EQ(c.result, result);
    const std::vector<std::string> lines = RecLogLines(Me());
    // The message may read the first line although none is expected: GoogleTest evaluates it only
    // when the check fails, and then there is a line.
    if (!*c.call) {
        EXPECT_TRUE(lines.empty()) << lines[0];
    } else {
        // Exactly one line is wanted, so a handler that reaches a second operation fails as well.
        // The assert also ends the test before the first line of an empty list is read.
        ASSERT_EQ(1u, lines.size());
        EXPECT_EQ(0u, lines[0].find(c.call)) << lines[0];
    }
}

INSTANTIATE_TEST_SUITE_P(Table, CommandMap, ::testing::ValuesIn(kMap));

class Source : public CmdWorld
{
};

TEST_F(Source, StoresTheSourceForTheTvProgramsAndHoldsSrcSettingMeanwhile)
{
    Load(TV_DRV_QL5840);
    EXPECT_EQ(0, SetTVParam(TVP_SOURCE, TV_SOURCE_TUNER_ANTENNA));
    EXPECT_EQ("5", TvIni("VFW", "Source"));
    EXPECT_EQ("5", TvIni("VFW", "TVtype"));
    EXPECT_EQ(5, wdmSource);
    std::vector<std::string> calls = Calls("sourceSelect");
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ(0u, calls[0].find("sourceSelect(5)"));
    // The log line holds the flag as it stood during the select, and the check below reads it
    // after the command. 1 and then 0 show that the flag is raised around the back-end call and
    // dropped again.
    EXPECT_EQ(1, FlagAt(calls[0], WDM_SRC_SETTING));
    EXPECT_EQ("0", Flag("srcSetting"));

    EXPECT_EQ(0, SetTVParam(TVP_SOURCE, TV_SOURCE_COMPOSITE));
    EXPECT_EQ("0", TvIni("VFW", "Source"));
    EXPECT_EQ("5", TvIni("VFW", "TVtype")) << "only tuner sources are the TV type";
}

TEST_F(Source, FmRadioIsNotStoredButLeavesTheTuner)
{
    Load(TV_DRV_QL5840);
    ASSERT_EQ(0, SetTVParam(TVP_SOURCE, TV_SOURCE_TUNER_CABLE));
    EXPECT_EQ(0, SetTVParam(TVP_SOURCE, TV_SOURCE_FM));
    // The stored source is still the cable tuner from the step before, while wdmSource has moved
    // on to FM. The refused channel below therefore cannot rest on the stored value, because 4 is
    // a tuner source.
    EXPECT_EQ("4", TvIni("VFW", "Source"));
    EXPECT_EQ(TV_SOURCE_FM, wdmSource);
    EXPECT_EQ(TV_ERR_NOT_TUNER, SetTVParam(TVP_CHANNEL, 5));
    EXPECT_TRUE(Calls("pllWrite").empty());
}

TEST_F(Source, NumbersOutsideTheSourceCodesChangeNothing)
{
    Load(TV_DRV_QL5840);
    // The stored source is 1 while the live one is 4, so the loop can tell that neither is touched
    // and that neither is copied over the other.
    SetTvIni("VFW", "Source", "1");
    // 0x10004 has the valid source 4 in its low word; it is refused only if the whole value is
    // checked before it is narrowed.
    for (int bad : {6, 7, 255, -1, 0x10004}) {
        EXPECT_EQ(TV_ERR_RANGE, SetTVParam(TVP_SOURCE, bad)) << bad;
        EXPECT_EQ("1", TvIni("VFW", "Source"));
        EXPECT_EQ(4, wdmSource);
    }
    EXPECT_TRUE(RecLogLines(Me()).empty());
    // The get answers from the stored setting: it gives 1 although wdmSource is 4.
    EXPECT_EQ(1, GetTVParam(TVP_SOURCE));
}

TEST_F(Source, StoredSourceAndChannelAreReadBack)
{
    Load(TV_DRV_QL5840);
    // A channel is answered for the stored tuner sources 4 and 5 and refused for the rest. Numbers
    // that are no storable source, such as 3, 9 and -1, give a source error, but text without
    // digits reads as 0 and so passes for the composite input.
    const struct {
        const char* stored;
        int source;
        int channel;
    } cases[] = {
        {"0", 0, TV_ERR_NOT_TUNER},
        {"1", 1, TV_ERR_NOT_TUNER},
        {"2", 2, TV_ERR_NOT_TUNER},
        {"4", 4, 10},
        {"5", 5, 10},
        {"3", TV_ERR_SOURCE, TV_ERR_NOT_TUNER},
        {"9", TV_ERR_SOURCE, TV_ERR_NOT_TUNER},
        {"-1", TV_ERR_SOURCE, TV_ERR_NOT_TUNER},
        {"x", 0, TV_ERR_NOT_TUNER},
    };
    for (const auto& c : cases) {
        SetTvIni("VFW", "Source", c.stored);
        EXPECT_EQ(c.source, GetTVParam(TVP_SOURCE)) << c.stored;
        EXPECT_EQ(c.channel, GetTVParam(TVP_CHANNEL)) << c.stored;
    }
    SetTvIni("VFW", "Source", nullptr);
    EXPECT_EQ(4, GetTVParam(TVP_SOURCE)) << "no stored source is the cable tuner";
}

class Picture : public CmdWorld
{
};

TEST_F(Picture, ValuesAbove255AreRefusedUnsignedSoNegativesToo)
{
    Load(TV_DRV_QL5840);
    // Read as unsigned, -1 is 4294967295, so the one upper bound that stops 256 stops it too.
    // Neither may reach the back-end, and both ends of the range, 0 and 255, are accepted below.
    EXPECT_EQ(TV_ERR_RANGE, SetTVParam(TVP_BRIGHTNESS, -1));
    EXPECT_EQ(TV_ERR_RANGE, SetTVParam(TVP_CONTRAST, 256));
    EXPECT_TRUE(Calls("pictureSet").empty());
    EXPECT_EQ(0, SetTVParam(TVP_BRIGHTNESS, 255));
    EXPECT_EQ(0, SetTVParam(TVP_SATURATION, 0));
    const std::vector<std::string> calls = Calls("pictureSet");
    ASSERT_EQ(2u, calls.size());
    // The back-end gets the command number itself to pick the control: 3 for brightness here and 6
    // for saturation in the next line.
    EXPECT_EQ(0u, calls[0].find("pictureSet(3,255)"));
    EXPECT_EQ(0u, calls[1].find("pictureSet(6,0)"));
    Answer("pictureGet", 77);
    EXPECT_EQ(77, GetTVParam(TVP_CONTRAST));
}

class Sound : public CmdWorld
{
};

TEST_F(Sound, EnabledStateFollowsTheLastAudioEnable)
{
    Load(TV_DRV_QL5840);
    // Sound counts as enabled after a load, before an enable command has been sent.
    EXPECT_EQ(1, GetTVParam(TVP_AUDIO_ENABLE));
    EXPECT_EQ(0, SetTVParam(TVP_AUDIO_ENABLE, 0));
    EXPECT_EQ(0, GetTVParam(TVP_AUDIO_ENABLE));
    // A value other than 0 or 1 is reduced to on or off: 7 is accepted, and the get answers 1.
    EXPECT_EQ(0, SetTVParam(TVP_AUDIO_ENABLE, 7));
    EXPECT_EQ(1, GetTVParam(TVP_AUDIO_ENABLE));
    // The generic path cannot switch, but the state is kept all the same.
    Load(TV_DRV_GENERIC);
    EXPECT_EQ(TV_ERR_NO_FUNCTION, SetTVParam(TVP_AUDIO_ENABLE, 0));
    EXPECT_EQ(0, GetTVParam(TVP_AUDIO_ENABLE));
}

TEST_F(Sound, ModeChangeHoldsMtsSettingForItsRun)
{
    Load(TV_DRV_QL5840);
    // The scripted answer 3 differs from the mode 4 that is sent, so the result below must be what
    // the back-end returned and not an echo of the request.
    Answer("audioMode", 3);
    EXPECT_EQ(3, SetTVParam(TVP_AUDIO_MODE, 4));
    const std::vector<std::string> calls = Calls("audioMode");
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ(1, FlagAt(calls[0], WDM_MTS_SETTING));
    EXPECT_EQ("0", Flag("mtsSetting"));
}

TEST_F(Sound, FmTunesOnlyForALiveTvWindow)
{
    Load(TV_DRV_QL5840);
    EXPECT_EQ(0, SetTVParam(TVP_FM_FREQUENCY, 98100)) << "no TV window published";
    SetFolder("hWndVFW", "12345");
    EXPECT_EQ(0, SetTVParam(TVP_FM_FREQUENCY, 98100)) << "published window is gone";
    EXPECT_TRUE(Calls("fmTune").empty());

    // A live window is needed from here on, and its handle is published as decimal text. With it
    // the command returns the back-end's own answer, 0x42, where the two tries without a window
    // gave 0.
    CountingWindow tv;
    SetFolder("hWndVFW", tv.Decimal());
    EXPECT_EQ(0x42, SetTVParam(TVP_FM_FREQUENCY, 98100));
    const std::vector<std::string> calls = Calls("fmTune");
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ(0u, calls[0].find("fmTune(98100)"));
    Load(TV_DRV_GENERIC);
    EXPECT_EQ(TV_ERR_NO_FUNCTION, SetTVParam(TVP_FM_FREQUENCY, 98100));
}

TEST_F(Sound, LevelCommandAnswersZero)
{
    Load(TV_DRV_QL5840);
    // The shift binds before the or, so this is selector 2 in the top byte and level 10 below it.
    // The command answers 0 with no window, with a window and even for the unknown selector 9, so
    // a caller cannot learn from the result whether a level was set.
    EXPECT_EQ(0, SetTVParam(TVP_AUDIO_LEVEL, 2 << 24 | 10));
    CountingWindow tv;
    SetFolder("hWndVFW", tv.Decimal());
    EXPECT_EQ(0, SetTVParam(TVP_AUDIO_LEVEL, 1 << 24 | 200));
    EXPECT_EQ(0, SetTVParam(TVP_AUDIO_LEVEL, 9 << 24 | 200));
}

TEST(MixerLevel, SelectorPicksTheControlAndTheLevelBits)
{
    // Selector 1 keeps eight bits of level, so 0x1C8 becomes 0xC8, and selector 3 keeps four, so
    // 0x3F becomes 0x0F. The last row has the sign bit set: its selector is -1 or 255, depending
    // on how it is shifted down, and both must be refused.
    const struct {
        int value;
        int ok;
        int level;
        DWORD control;
        DWORD source;
    } cases[] = {
        {1 << 24 | 0x1C8, 1, 0xC8, 0x50030001, 0x1002}, // volume: bits 0-7 on the line input
        {2 << 24 | 10, 1, 10, 0x50030002, 0x50030001},  // bass: bits 0-3
        {3 << 24 | 0x3F, 1, 0x0F, 0x50030003, 0x50030001},
        {0 << 24 | 10, 0, 0, 0, 0},
        {4 << 24 | 10, 0, 0, 0, 0},
        {(int)(0xFFu << 24), 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        TvMixerLevel m = {};
        ASSERT_EQ(c.ok, TVwdmMixerLevelFor(c.value, &m)) << std::hex << c.value;
        if (!c.ok)
            continue;
        EXPECT_EQ(c.level, m.value);
        EXPECT_EQ(c.control, m.controlType);
        // Destination and pin are the same for the three accepted selectors; control, source and
        // level are what the selector changes.
        EXPECT_EQ(4u, m.destination);
        EXPECT_EQ(c.source, m.source);
        EXPECT_EQ(-1, m.pin);
    }
}

// On boards without the audio processor the level reaches the main TV window's mixer line through the suite's
// mixer helpers (here a scripted mixer). (The audio-processor boards' route: test_tvaudproc.cpp.)
TEST_F(Sound, LevelSetsTheMixerBassOfTheTvWindow)
{
    ScriptedMixer mixer;
    ScriptedMixer::Typical(&mixer);
    const int speakers = 1, lineIn = 2;
    Load(TV_DRV_QL5840);
    EXPECT_EQ(0, SetTVParam(TVP_AUDIO_LEVEL, 2 << 24 | 10));
    EXPECT_EQ(0, mixer.opens) << "no TV window published";

    CountingWindow tv;
    SetFolder("hWndVFW", tv.Decimal());
    EXPECT_EQ(0, SetTVParam(TVP_AUDIO_LEVEL, 2 << 24 | 10));
    // A four-bit level is scaled in steps of 65535 >> 4, which is 4095, so level 10 gives 40950.
    // Below, 0x1F is first cut to 15 and gives 61425, a little under full scale.
    EXPECT_EQ(10u * (65535 >> 4), mixer.Find(speakers, -1, MIXERCONTROL_CONTROLTYPE_BASS)->values[0]);
    EXPECT_EQ(0, SetTVParam(TVP_AUDIO_LEVEL, 3 << 24 | 0x1F));
    EXPECT_EQ(15u * (65535 >> 4), mixer.Find(speakers, -1, MIXERCONTROL_CONTROLTYPE_TREBLE)->values[0]);
    // Both channels are muted beforehand, so that a volume change which also lifts the mute would
    // show.
    mixer.Find(speakers, lineIn, MIXERCONTROL_CONTROLTYPE_MUTE)->values = {1, 1};
    // 0x1FF is cut to its low eight bits, 255, which must land on the full 65535. Only the line
    // input moves; the speakers' own volume keeps its 1000.
    EXPECT_EQ(0, SetTVParam(TVP_AUDIO_LEVEL, 1 << 24 | 0x1FF));
    EXPECT_EQ(65535u, mixer.Find(speakers, lineIn, MIXERCONTROL_CONTROLTYPE_VOLUME)->values[0]);
    EXPECT_EQ(1u, mixer.Find(speakers, lineIn, MIXERCONTROL_CONTROLTYPE_MUTE)->values[0]) << "mute is kept";
    EXPECT_EQ(1000u, mixer.Find(speakers, -1, MIXERCONTROL_CONTROLTYPE_VOLUME)->values[0]);
    const int opens = mixer.opens;
    EXPECT_EQ(0, SetTVParam(TVP_AUDIO_LEVEL, 9 << 24 | 10));
    EXPECT_EQ(opens, mixer.opens) << "no mixer call for an unknown selector";
}

class Tuner : public CmdWorld
{
};

TEST_F(Tuner, PllWriteKeepsOnlyTheAfcBitsOfALockedStatus)
{
    Load(TV_DRV_QL5840);
    // With bit 0x40 set the low bits are left, so 0x45 gives 5; without it the byte passes whole,
    // as 0x3F does. 255 has that bit too but must stay 255, so the failure value has to be tested
    // before the mask. 300 becomes 255 and is not cut to its low byte, 44.
    const struct {
        int answer;
        int status;
    } cases[] = {{0x42, 2},  {0x45, 5},   {0x40, 0}, {0x05, 5}, {0x3F, 0x3F},
                 {255, 255}, {0xFF, 255}, {-1, 255}, {300, 255}};
    for (const auto& c : cases) {
        Answer("pllWrite", c.answer);
        // The command and the direct function must agree. The command splits 0x0C108EA0 into
        // 0x0C10, which is 3088, and 0x8EA0, which is 36512.
        EXPECT_EQ(c.status, SetTVParam(TVP_TUNER_PLL, 0x0C108EA0)) << c.answer;
        EXPECT_EQ(c.status, TunerPllWrite(0x0C10, 0x8EA0)) << c.answer;
    }
    const std::vector<std::string> calls = Calls("pllWrite");
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(0u, calls[0].find("pllWrite(3088,36512)"));
}

TEST_F(Tuner, StatusIsTheLowByteOfTheBackEndsAnswer)
{
    Load(TV_DRV_QL5840);
    Answer("tunerStatus", 0x1C2);
    EXPECT_EQ(0xC2, GetTVParam(TVP_TUNER_STATUS));
    // With a micro tuner the lock byte of its last channel set is answered at once.
    wdmMicroTuner = 1;
    wdmMicroLock = 2;
    // The read above has already logged a tunerStatus call; without this clear the last check
    // would find it.
    ClearRecLog();
    EXPECT_EQ(2, GetTVParam(TVP_TUNER_STATUS));
    EXPECT_TRUE(Calls("tunerStatus").empty());
}

TEST_F(Tuner, ScanAbortAndScanWindow)
{
    Load(TV_DRV_QL5840);
    EXPECT_EQ(1, wdmScanRunning);
    // The value 99 carries no meaning here: the abort clears the running flag, which stands at 1
    // after a load.
    EXPECT_EQ(0, SetTVParam(TVP_SCAN_ABORT, 99));
    EXPECT_EQ(0, wdmScanRunning);
    CountingWindow w;
    // The command value is an int, so the handle is narrowed. Windows handles have 32 significant
    // bits even in a 64-bit process, and the same handle must come out in wdmScanWindow.
    EXPECT_EQ(0, SetTVParam(TVP_SCAN_WINDOW, (int)(INT_PTR)w.hwnd()));
    EXPECT_EQ(w.hwnd(), wdmScanWindow);
}

} // namespace
