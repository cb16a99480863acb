// The shipped tunerhw.dll on a SunPlus USB box: the stand-in capture driver spcap.dll (tests/standins),
// registered as a video-input device, decodes the bridge's command words onto a simulated board (SAA711x
// decoder at 0x4A, tuner at 0xC0) and logs every word. The tests drive the library through its exports only;
// the card key Software\Morvane\SPTV comes from the card configuration utility's writer, the maker's driver
// key Software\CA505A\CA505ACONTROL is written here.
#include "spcap_standin.h"
#include "usbbox_testkit.h"

#include "suite/registry.h"

using namespace tunerhw_test;

namespace
{

const char kCardKey[] = "Software\\Morvane\\SPTV";
const char kMakerKey[] = "Software\\CA505A\\CA505ACONTROL";
const char kInstance[] = "SPCA505 00";
const char kDevice[] = "SunPlus CA506 USB Video (test)";
const char kBoard[] = "tuner@0xC0 SAA7108@0x4A remote@0x30";
enum { DECODER = 0x4A };

class SpBox : public UsbBox
{
  protected:
    SpBox() : UsbBox(kCardKey, "SP Test Box") {}
    void SetUp() override
    {
        UsbBox::SetUp();
        SpSimUnregister(kInstance);
    }
    void TearDown() override
    {
        lib_.reset();
        SpSimUnregister(kInstance);
        UsbBox::TearDown();
    }
    // The card key, the maker's key with its readiness value, the board and the capture device.
    void Board(const Card& card = {}, DWORD ready = 1)
    {
        WriteCard(card);
        RegDeleteKeyA(HKEY_LOCAL_MACHINE, kMakerKey);
        ASSERT_EQ(ERROR_SUCCESS, RegWriteDword(HKEY_LOCAL_MACHINE, kMakerKey, "pRegKeyBuffer", ready));
        ASSERT_EQ(S_OK, SpSimReset(kBoard));
        ASSERT_EQ(S_OK, SpSimRegister(kInstance, kDevice));
    }
    int LoadBox(int devId = TV_DRV_SUNPLUS)
    {
        const int result = Load(devId);
        SpSimClearLog();
        return result;
    }
    static std::vector<std::string> Words() { return StandinLines(SpSimLog); }
    static DWORD Maker(const char* name)
    {
        DWORD value = 0xDEADBEEF;
        RegGetDword(HKEY_LOCAL_MACHINE, kMakerKey, name, &value);
        return value;
    }
    static bool MakerKeyExists()
    {
        HKEY key;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kMakerKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
            return false;
        RegCloseKey(key);
        return true;
    }

    RegKeySnapshot maker_{HKEY_LOCAL_MACHINE, kMakerKey};
};

// --- Load ---

struct FormatCase {
    const char* country;
    DWORD videoSetting; // 0xDEADBEEF: left as it was
    DWORD compress5;
};

TEST_F(SpBox, DetectionLoadsTheBoxAndTheMakerSettingsFollowTheFormat)
{
    const FormatCase cases[] = {
        {"", 0x10000000, 2},          {"Japan", 0x10000000, 2},   {"France", 0x90000000, 1},
        {"Germany", 0x50000000, 1},   {"Brazil", 0x60000000, 2},  {"Bolivia", 0x80000000, 1},
        {"Argentina", 0x80000000, 1}, {"USA-HRC", 0xDEADBEEF, 1}, // format 3: no setting of the driver's
    };
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(c.country);
        Country(c.country);
        Board();
        RegWriteDword(HKEY_LOCAL_MACHINE, kMakerKey, "VideoSetting", 0xDEADBEEF);
        // A Bt878 asked for: the device's name makes it the SunPlus box.
        ASSERT_EQ(TV_OK, LoadBox(TV_DRV_BT878));
        EXPECT_EQ(TV_DRV_SUNPLUS, Get(TVP_DRIVER_TYPE));
        EXPECT_TRUE(Logged("OK, Set known video decoder to 0506"));
        EXPECT_EQ(c.videoSetting, Maker("VideoSetting"));
        EXPECT_EQ(c.compress5, Maker("Compress5"));
        EXPECT_EQ("USB-TV", RegGetString(HKEY_LOCAL_MACHINE, "Software\\Morvane\\TV1", "Product"));
        EXPECT_TRUE(Words().empty()) << "the load sends no word";
        lib_.reset();
        SpSimUnregister(kInstance);
    }
}

TEST_F(SpBox, WithoutTheCardKeyOrTheMakersKeyTheGenericPathStands)
{
    Board();
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, kCardKey);
    EXPECT_EQ(TV_ERR_BUSY, LoadBox());
    EXPECT_EQ(TV_DRV_GENERIC, Get(TVP_DRIVER_TYPE));
    lib_.reset();

    // Without the maker's key its driver is not there: the load fails and does not make the key.
    Board();
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, kMakerKey);
    EXPECT_EQ(TV_ERR_BUSY, LoadBox());
    EXPECT_EQ(TV_DRV_GENERIC, Get(TVP_DRIVER_TYPE));
    EXPECT_FALSE(MakerKeyExists());
    EXPECT_EQ(0, SpSimRefused());
}

// --- Video and sound ---

struct SourceCase {
    int source;
    int input;        // decoder register 2
    DWORD videoInput; // the maker's VideoInput
    int audio;        // the audio word's input
};

TEST_F(SpBox, SourcesSetTheDecoderTheMakersInputAndTheSound)
{
    const SourceCase cases[] = {
        {TV_SOURCE_COMPOSITE, 0xC0, 0, 0},   {TV_SOURCE_SVIDEO, 0xC7, 2, 0},
        {TV_SOURCE_CAMERA, 0xC4, 0, 0},      {TV_SOURCE_FM, 0xC2, 1, 2},
        {TV_SOURCE_TUNER_CABLE, 0xC2, 1, 1}, {TV_SOURCE_TUNER_ANTENNA, 0xC2, 1, 1},
    };
    Board();
    ASSERT_EQ(TV_OK, LoadBox());
    for (const SourceCase& c : cases) {
        SCOPED_TRACE("source " + std::to_string(c.source));
        SpSimClearLog();
        EXPECT_EQ(TV_OK, Set(TVP_SOURCE, c.source));
        EXPECT_EQ(c.input, SpSimChip(DECODER, 2));
        EXPECT_EQ(c.videoInput, Maker("VideoInput"));
        EXPECT_EQ(c.audio, SpSimAudioInput());
        EXPECT_EQ((DWORD)c.audio, CardDword("AudioSW"));
        const std::vector<std::string> words = Words();
        ASSERT_GE(words.size(), 4u);
        EXPECT_EQ("S 0007044A", words[0]);
        EXPECT_EQ("S 00070102", words[1]);
    }
    EXPECT_EQ(0, SpSimRefused());
}

// The composite input stands for the decoder's usual one only while S-Video does too.
TEST_F(SpBox, CompositeOfOneStaysBesideAnSVideoInputOfItsOwn)
{
    Board({{"VideoSVideo", "0xC9"}});
    ASSERT_EQ(TV_OK, LoadBox());
    EXPECT_EQ(TV_OK, Set(TVP_SOURCE, TV_SOURCE_COMPOSITE));
    EXPECT_EQ(1, SpSimChip(DECODER, 2));
    EXPECT_EQ(TV_OK, Set(TVP_SOURCE, TV_SOURCE_SVIDEO));
    EXPECT_EQ(0xC9, SpSimChip(DECODER, 2));
}

TEST_F(SpBox, AudioSelectionFiveWithAudioTvTwoSendsItsWord)
{
    Board({{"AudioTV", "0x2"}});
    ASSERT_EQ(TV_OK, LoadBox());
    EXPECT_EQ(TV_OK, Set(TVP_SOURCE, TV_SOURCE_TUNER_ANTENNA));
    EXPECT_EQ(std::vector<std::string>{"S 00030377"}, LinesStarting(Words(), "S 0003"));
    // Sound off selects AudioNC, on the source's sound again; AmuteStatus keeps the switch.
    SpSimClearLog();
    EXPECT_EQ(TV_OK, Set(TVP_AUDIO_ENABLE, 0));
    EXPECT_EQ(std::vector<std::string>{"S 0003037F"}, Words());
    EXPECT_EQ(0u, CardDword("AmuteStatus"));
    EXPECT_EQ(3u, CardDword("AudioSW"));
    SpSimClearLog();
    EXPECT_EQ(TV_OK, Set(TVP_AUDIO_ENABLE, 1));
    EXPECT_EQ(std::vector<std::string>{"S 00030377"}, Words());
    EXPECT_EQ(1u, CardDword("AmuteStatus"));
    EXPECT_EQ(TV_ERR_UNSUPPORTED, Set(TVP_AUDIO_MODE, 2));
    EXPECT_EQ(0, Get(TVP_AUDIO_STATUS));
    EXPECT_EQ(TV_ERR_UNSUPPORTED, Set(TVP_GPIO_DATA, 1));
}

struct PictureCase {
    DWORD command;
    int value;
    int reg, written, readBack;
};

TEST_F(SpBox, PictureControlsOnTheDecoderAndTheirWordTrace)
{
    const PictureCase cases[] = {
        {TVP_BRIGHTNESS, 200, 10, 200, 200}, {TVP_CONTRAST, 255, 11, 0x7F, 254},
        {TVP_SATURATION, 100, 12, 50, 100},  {TVP_HUE, 0, 13, 0x80, 0},
        {TVP_HUE, 255, 13, 0x7F, 255},       {TVP_HUE, 128, 13, 0x00, 128},
    };
    Board();
    ASSERT_EQ(TV_OK, LoadBox());
    for (const PictureCase& c : cases) {
        SCOPED_TRACE("command " + std::to_string(c.command) + " value " + std::to_string(c.value));
        SpSimClearLog();
        EXPECT_EQ(TV_OK, Set(c.command, c.value));
        EXPECT_EQ(c.written, SpSimChip(DECODER, c.reg));
        char reg[16], byte[16];
        snprintf(reg, sizeof(reg), "S 000701%02X", c.reg);
        snprintf(byte, sizeof(byte), "S 000700%02X", c.written);
        EXPECT_EQ((std::vector<std::string>{"S 0007044A", reg, byte}), Words());
        SpSimClearLog();
        EXPECT_EQ(c.readBack, Get(c.command));
        char data[16];
        snprintf(data, sizeof(data), "G %04X", c.written);
        EXPECT_EQ((std::vector<std::string>{"S 0007044B", reg, "S 00070203", "S 01070300", "G 0000",
                                            "S 01070000", data}),
                  Words());
    }
    EXPECT_EQ(0, SpSimRefused());
}

// A read whose busy bit does not clear within 100 status queries did not answer: 0xFF, not the byte an
// earlier read left in the bridge.
TEST_F(SpBox, ReadThatStaysBusyAnswersFF)
{
    Board();
    ASSERT_EQ(TV_OK, LoadBox());
    ASSERT_EQ(TV_OK, Set(TVP_BRIGHTNESS, 200));
    ASSERT_EQ(200, Get(TVP_BRIGHTNESS));
    ASSERT_EQ(TV_OK, Set(TVP_BRIGHTNESS, 100));
    SpSimBusyQueries(99);
    SpSimClearLog();
    EXPECT_EQ(100, Get(TVP_BRIGHTNESS)) << "ready at the 100th query";
    EXPECT_EQ(100u, LinesStarting(Words(), "S 01070300").size());
    ASSERT_EQ(TV_OK, Set(TVP_BRIGHTNESS, 50));
    SpSimBusyQueries(100);
    SpSimClearLog();
    EXPECT_EQ(255, Get(TVP_BRIGHTNESS));
    EXPECT_EQ(100u, LinesStarting(Words(), "S 01070300").size());
    EXPECT_TRUE(LinesStarting(Words(), "S 01070000").empty()) << "the stale data byte is not taken";
    // Nor is a tuner whose status read stays busy taken for locked.
    EXPECT_EQ(255, Set(TVP_TUNER_PLL, 0x06508EA0));
    EXPECT_EQ(0xFF, Get(TVP_TUNER_STATUS));
}

// --- Tuner ---

// Channel 2 (55.25 MHz) is the scenario's station: the tuner locks. The status read is kept as FmPLL.
TEST_F(SpBox, ChannelTuningWritesDividerAndControlAndReadsTheStatus)
{
    Board();
    ASSERT_EQ(TV_OK, LoadBox());
    ASSERT_EQ(TV_OK, Set(TVP_SOURCE, TV_SOURCE_TUNER_CABLE));
    SpSimClearLog();
    EXPECT_EQ(TV_OK, Set(TVP_CHANNEL, 2));
    EXPECT_EQ(0x0650, SpSimTuner() >> 16);
    const std::vector<std::string> words = Words();
    size_t at = 0;
    while (at < words.size() && words[at] != "S 000704C0")
        at++;
    ASSERT_LE(at + 7, words.size());
    EXPECT_EQ((std::vector<std::string>{"S 000704C0", "S 00070106", "S 00070050"}),
              std::vector<std::string>(words.begin() + at, words.begin() + at + 3));
    EXPECT_EQ("S 000704C1", words[at + 5]) << "the status read at the tuner's read address";
    EXPECT_EQ("S 00070203", words[at + 6]);
    const int status = Get(TVP_TUNER_STATUS);
    EXPECT_EQ(0x40, status & 0x40);
    EXPECT_EQ((DWORD)status, CardDword("FmPLL"));
    bool traced = false;
    for (const std::string& line : LogLines())
        traced = traced || line.find("SPI2C(C0, 0650, ") != std::string::npos;
    EXPECT_TRUE(traced);
    EXPECT_EQ(status & 7, Set(TVP_TUNER_PLL, (int)SpSimTuner() & 0xFFFFFFFF));
    EXPECT_EQ(255, Set(TVP_TUNER_PLL, 0x10008EA0)) << "no station: not locked";
}

TEST_F(SpBox, FmTuningSwitchesTheSoundAndKeepsTheFrequency)
{
    Board();
    ASSERT_EQ(TV_OK, LoadBox());
    CountingWindow tv;
    PublishTvWindow(tv);
    const int result = Set(TVP_FM_FREQUENCY, 98100);
    EXPECT_EQ(2176, SpSimTuner() >> 16) << "(98,100 + 10,700) / 50";
    EXPECT_EQ(0x88A5, SpSimTuner() & 0xFFFF);
    EXPECT_EQ(2, SpSimAudioInput()) << "AudioFM";
    EXPECT_EQ(98100u, CardDword("FmFreq"));
    EXPECT_TRUE(result == 255 || (result >= 0 && result <= 7)) << result;
    SetFolder("hWndVFW", "0");
}

// --- Readiness ---

// With the maker's readiness value 0 nothing reaches the bridge: the commands answer at once.
TEST_F(SpBox, ChipNotReadySendsNoWord)
{
    Board({{"RemoteI2C", "0x30"}, {"RemoteKey00", "0x00000007"}}, 0);
    ASSERT_EQ(TV_OK, LoadBox());
    CountingWindow tv;
    PublishTvWindow(tv);
    struct {
        DWORD command;
        int value;
        int result;
    } sets[] = {
        {TVP_SOURCE, TV_SOURCE_TUNER_CABLE, TV_ERR_BUSY},
        {TVP_BRIGHTNESS, 10, TV_ERR_BUSY},
        {TVP_HUE, 10, TV_ERR_BUSY},
        {TVP_AUDIO_ENABLE, 1, TV_ERR_BUSY},
        {TVP_FM_FREQUENCY, 98100, TV_ERR_BUSY},
        {TVP_TUNER_PLL, 0x06508EA0, 255},
    };
    for (const auto& c : sets)
        EXPECT_EQ(c.result, Set(c.command, c.value)) << "Set " << c.command;
    EXPECT_EQ(TV_ERR_BUSY, Get(TVP_CONTRAST));
    EXPECT_EQ(0, Get(TVP_TUNER_STATUS));
    EXPECT_EQ(0, Get(TVP_AUDIO_STATUS));
    SpSimPressKey(0x00);
    EXPECT_EQ(0, Get(TVP_REMOTE_KEY)) << "no read, so no key 0 either";
    EXPECT_TRUE(Words().empty());
    EXPECT_EQ(0xDEADBEEF, CardDword("FmPLL"));
    lib_.reset();
    EXPECT_TRUE(Words().empty()) << "nor at the free";

    // A non-zero value is ready.
    Board({}, 5);
    ASSERT_EQ(TV_OK, LoadBox());
    EXPECT_EQ(TV_OK, Set(TVP_BRIGHTNESS, 10));
    EXPECT_EQ(10, SpSimChip(DECODER, 10));
}

// --- Remote ---

// Code 6 is key 30; the repeat code gives the last key again; an unknown code forgets it (0x3F).
TEST_F(SpBox, RemoteDeliversRepeatsAndForgets)
{
    Board({{"RemoteI2C", "0x30"}, {"RemoteKey00", "0x00050007"}, {"RemoteKey01", "0x0006001E"}});
    ASSERT_EQ(TV_OK, LoadBox());
    struct {
        int code; // -1: none pressed
        int key;
    } steps[] = {
        {-1, 0},                                  // the receiver answers 0xFF: bit 0x20, no key
        {0x06, 0x5E}, {0x3E, 0x5E}, {0x7E, 0x5E}, // the repeat code by its low 6 bits
        {0x05, 0x47}, {0x25, 0},    {0x3E, 0x47}, // bit 0x20: no key, the last key stays
        {0x1F, 0},    {0x3E, 0x7F},               // unknown: the last key becomes 0x3F
    };
    for (const auto& s : steps) {
        SCOPED_TRACE("code " + std::to_string(s.code));
        if (s.code >= 0)
            SpSimPressKey(s.code);
        EXPECT_EQ(s.key, Get(TVP_REMOTE_KEY));
    }
    const std::vector<std::string> words = Words();
    ASSERT_GE(words.size(), 2u);
    EXPECT_EQ("S 00070430", words[0]);
    EXPECT_EQ("S 00070203", words[1]) << "a read without register";
    EXPECT_EQ(0, SpSimRefused());
}

TEST_F(SpBox, NoRemoteWithoutItsAddress)
{
    Board();
    ASSERT_EQ(TV_OK, LoadBox());
    SpSimPressKey(0x06);
    EXPECT_EQ(0, Get(TVP_REMOTE_KEY));
    EXPECT_TRUE(Words().empty());
}

} // namespace
