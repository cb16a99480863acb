// The shipped tunerhw.dll on a Winbond USB box: the stand-in capture driver wbcap.dll (tests/standins),
// registered as a video-input device, keeps the bridge's registers over a simulated board (SAA711x decoder at
// 0x4A, tuner at 0xC0): fast-I2C packages in registers 6-9 are decoded back into bytes, and a bit-banged I2C
// slave answers on the lines of register 1. The tests drive the library through its exports only; the card
// key Software\Morvane\WBTV comes from the card configuration utility's writer.
#include "spcap_standin.h"
#include "usbbox_testkit.h"
#include "wbcap_standin.h"

#include "backends/w9967/wbctl.h"

#include <dshow.h>

#include <uuids.h>

using namespace tunerhw_test;

namespace
{

const char kCardKey[] = "Software\\Morvane\\WBTV";
const char kInstance[] = "W9967 00";
const char kDevice[] = "Winbond W9967 USB TV (test)";
const char kBoard[] = "tuner@0xC0 SAA7108@0x4A remote@0x30";
enum { DECODER = 0x4A };

class WbBox : public UsbBox
{
  protected:
    WbBox() : UsbBox(kCardKey, "WB Test Box") {}
    void SetUp() override
    {
        UsbBox::SetUp();
        WbSimUnregister(kInstance);
        SpSimUnregister(kInstance);
    }
    void TearDown() override
    {
        lib_.reset();
        WbSimUnregister(kInstance);
        SpSimUnregister(kInstance);
        UsbBox::TearDown();
    }
    void Board(const Card& card = {})
    {
        WriteCard(card);
        ASSERT_EQ(S_OK, WbSimReset(kBoard));
        ASSERT_EQ(S_OK, WbSimRegister(kInstance, kDevice));
    }
    int LoadBox(int devId = TV_DRV_WINBOND)
    {
        const int result = Load(devId);
        WbSimClearLog();
        return result;
    }
    static std::vector<std::string> SimLog() { return StandinLines(WbSimLog); }
    static std::vector<std::string> Packages() { return LinesStarting(SimLog(), "P "); }
    static std::vector<std::string> BitBanged() { return LinesStarting(SimLog(), "b "); }
};

// --- Load ---

TEST_F(WbBox, DetectionLoadsTheBoxAndWithoutTheCardKeyTheGenericPathStands)
{
    Board();
    ASSERT_EQ(TV_OK, LoadBox(TV_DRV_BT878));
    EXPECT_EQ(TV_DRV_WINBOND, Get(TVP_DRIVER_TYPE));
    EXPECT_TRUE(Logged("OK, Set known video decoder to 9967"));
    EXPECT_EQ("USB-TV", RegGetString(HKEY_LOCAL_MACHINE, "Software\\Morvane\\TV1", "Product"));
    lib_.reset();

    Board();
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, kCardKey);
    EXPECT_EQ(TV_ERR_BUSY, LoadBox());
    EXPECT_EQ(TV_DRV_GENERIC, Get(TVP_DRIVER_TYPE));
    EXPECT_EQ(0, WbSimRefused());
}

// --- Packages ---

// One tuner write carries the three example packages: 0xC0 as a first byte, 0x00 as a middle byte and 0xFF
// as a last byte.
TEST_F(WbBox, PackageWordsOfTheTunerWrite)
{
    Board();
    ASSERT_EQ(TV_OK, LoadBox());
    Set(TVP_TUNER_PLL, 0x00FF8EA0);
    const std::vector<std::string> packages = Packages();
    ASSERT_GE(packages.size(), 6u);
    EXPECT_EQ("P 5D2F 2087 8208 1D20", packages[0]);
    EXPECT_EQ("P 8208 0820 2082 001D", packages[1]);
    EXPECT_EQ("P D75D 5D75 75D7 FE1D", packages[2]);
    EXPECT_EQ(0x00FF, WbSimTuner() >> 16) << "the packages reached the tuner as bytes";
    EXPECT_EQ(0x8EA0, WbSimTuner() & 0xFFFF);
    EXPECT_EQ(0, WbSimRefused());
    EXPECT_TRUE(Logged("WBwdmFI2cWrite3(C0, 00, FF)"));
    EXPECT_TRUE(Logged("WBwdmFI2cWrite3(C0, 8E, A0)"));
}

// The engine refuses what is not a package of its form, and any package outside fast-I2C mode.
TEST_F(WbBox, MalformedPackagesAreRefusedAndCounted)
{
    Board();
    ICreateDevEnum* devices = nullptr;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER,
                                     IID_ICreateDevEnum, reinterpret_cast<void**>(&devices)));
    IEnumMoniker* list = nullptr;
    ASSERT_EQ(S_OK, devices->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, &list, 0));
    IW9967Control* control = nullptr;
    IMoniker* moniker = nullptr;
    while (!control && list->Next(1, &moniker, nullptr) == S_OK) {
        IBaseFilter* filter = nullptr;
        if (SUCCEEDED(moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter,
                                            reinterpret_cast<void**>(&filter)))) {
            filter->QueryInterface(IID_IW9967Control, reinterpret_cast<void**>(&control));
            filter->Release();
        }
        moniker->Release();
    }
    list->Release();
    devices->Release();
    ASSERT_TRUE(control);
    auto package = [&](WORD w0, WORD w1, WORD w2, WORD w3) {
        control->Set(W9967_CONTROL_ID, w0, 6);
        control->Set(W9967_CONTROL_ID, w1, 7);
        control->Set(W9967_CONTROL_ID, w2, 8);
        control->Set(W9967_CONTROL_ID, w3, 9);
    };
    package(0x5D2F, 0x2087, 0x8208, 0x1D20);
    EXPECT_EQ(1, WbSimRefused()) << "outside fast-I2C mode";
    control->Set(W9967_CONTROL_ID, 0x33, W9967_REG_LINES);
    package(0x5D2F, 0x2087, 0x8208, 0x1D20);
    EXPECT_EQ(1, WbSimRefused());
    package(0x8209, 0x0820, 0x2082, 0x001D);   // a symbol that is neither bit
    package(0x8208, 0x0820, 0x2082, 0x001C);   // no released acknowledge slot
    control->Set(W9967_CONTROL_ID, 0xD75D, 9); // the fourth word alone
    EXPECT_EQ(4, WbSimRefused());
    EXPECT_EQ(5u, Packages().size()) << "every package logged";
    package(0xD75D, 0x5D75, 0x75D7, 0xFE1D);
    EXPECT_EQ(4, WbSimRefused()) << "the last byte of the open transfer";
    EXPECT_EQ(E_INVALIDARG, control->Set(7, 0, 6)) << "another id";
    control->Release();
}

// --- Decoder ---

struct PictureCase {
    DWORD command;
    int value;
    int reg, written, readBack;
};

// Written by packages, read back bit by bit.
TEST_F(WbBox, PictureControlsWrittenByPackagesReadBackOnTheLines)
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
        WbSimClearLog();
        EXPECT_EQ(TV_OK, Set(c.command, c.value));
        EXPECT_EQ(c.written, WbSimChip(DECODER, c.reg));
        EXPECT_EQ(3u, Packages().size());
        EXPECT_TRUE(BitBanged().empty());
        WbSimClearLog();
        EXPECT_EQ(c.readBack, Get(c.command));
        EXPECT_TRUE(Packages().empty());
        char reg[32], read[32];
        snprintf(reg, sizeof(reg), "b write %02X ack", c.reg);
        snprintf(read, sizeof(read), "b read %02X", c.written);
        EXPECT_EQ((std::vector<std::string>{"b start 4A ack", reg, "b start 4B ack", read, "b stop"}),
                  BitBanged());
    }
    EXPECT_EQ(0, WbSimRefused());
}

// --- Video and sound ---

struct SourceCase {
    int source;
    int input; // decoder register 2
    int audio; // register 1 bits 0-1
};

TEST_F(WbBox, SourcesSetTheDecoderAndTheSoundBits)
{
    const SourceCase cases[] = {
        {TV_SOURCE_COMPOSITE, 0xC0, 0}, {TV_SOURCE_SVIDEO, 0xC7, 0},      {TV_SOURCE_CAMERA, 0xC4, 0},
        {TV_SOURCE_FM, 0xC2, 2},        {TV_SOURCE_TUNER_CABLE, 0xC2, 1}, {TV_SOURCE_TUNER_ANTENNA, 0xC2, 1},
    };
    Board();
    ASSERT_EQ(TV_OK, LoadBox());
    for (const SourceCase& c : cases) {
        SCOPED_TRACE("source " + std::to_string(c.source));
        EXPECT_EQ(TV_OK, Set(TVP_SOURCE, c.source));
        EXPECT_EQ(c.input, WbSimChip(DECODER, 2));
        EXPECT_EQ(c.audio, WbSimReg(W9967_REG_LINES) & 3);
        EXPECT_EQ(W9967_FAST_MODE, WbSimReg(W9967_REG_LINES) & W9967_FAST_MODE) << "the sound keeps the mode";
        EXPECT_EQ((DWORD)c.audio, CardDword("AudioSW"));
    }
    EXPECT_EQ(TV_OK, Set(TVP_AUDIO_ENABLE, 0));
    EXPECT_EQ(3, WbSimReg(W9967_REG_LINES) & 3) << "AudioNC";
    EXPECT_EQ(0u, CardDword("AmuteStatus"));
    EXPECT_EQ(TV_OK, Set(TVP_AUDIO_ENABLE, 1));
    EXPECT_EQ(1, WbSimReg(W9967_REG_LINES) & 3);
    EXPECT_EQ(1u, CardDword("AmuteStatus"));
    EXPECT_EQ(TV_ERR_UNSUPPORTED, Set(TVP_AUDIO_MODE, 2));
    EXPECT_EQ(0, Get(TVP_AUDIO_STATUS));
    EXPECT_EQ(0, WbSimRefused());
}

// --- Tuner ---

TEST_F(WbBox, ChannelTuningAndTheStatusReadOnTheLines)
{
    Board();
    ASSERT_EQ(TV_OK, LoadBox());
    ASSERT_EQ(TV_OK, Set(TVP_SOURCE, TV_SOURCE_TUNER_CABLE));
    EXPECT_EQ(TV_OK, Set(TVP_CHANNEL, 2));
    EXPECT_EQ(0x0650, WbSimTuner() >> 16);
    WbSimClearLog();
    const int status = Get(TVP_TUNER_STATUS);
    EXPECT_EQ(0x40, status & 0x40);
    EXPECT_EQ((DWORD)status, CardDword("FmPLL"));
    const std::vector<std::string> read = BitBanged();
    ASSERT_EQ(3u, read.size());
    EXPECT_EQ("b start C1 ack", read[0]) << "a read without register";
    EXPECT_EQ(status & 7, Set(TVP_TUNER_PLL, (int)WbSimTuner()));
    EXPECT_EQ(0, WbSimRefused());
}

TEST_F(WbBox, FmTuningSwitchesTheSoundAndKeepsTheFrequency)
{
    Board();
    ASSERT_EQ(TV_OK, LoadBox());
    CountingWindow tv;
    PublishTvWindow(tv);
    Set(TVP_FM_FREQUENCY, 98100);
    EXPECT_EQ(2176, WbSimTuner() >> 16) << "(98,100 + 10,700) / 50";
    EXPECT_EQ(0x88A5, WbSimTuner() & 0xFFFF);
    EXPECT_EQ(98100u, CardDword("FmFreq"));
    EXPECT_EQ(2u, CardDword("AudioSW")) << "AudioFM";
    SetFolder("hWndVFW", "0");
}

// Without the bridge's control interface (a SunPlus driver under a Winbond name) writes do nothing and reads
// answer 0xFF.
TEST_F(WbBox, WithoutTheControlInterfaceReadsAnswerFF)
{
    WriteCard({});
    ASSERT_EQ(S_OK, SpSimReset(kBoard));
    ASSERT_EQ(S_OK, SpSimRegister(kInstance, kDevice));
    ASSERT_EQ(TV_OK, LoadBox());
    EXPECT_EQ(TV_OK, Set(TVP_BRIGHTNESS, 10));
    EXPECT_EQ(255, Get(TVP_BRIGHTNESS));
    EXPECT_EQ(255, Set(TVP_TUNER_PLL, 0x06508EA0)) << "a tuner that does not answer has not locked";
    EXPECT_EQ(0xFF, Get(TVP_TUNER_STATUS));
    EXPECT_EQ(0, SpSimRefused()) << "nothing asked of the other driver";
}

// --- Remote ---

// Every read delivers what the receiver holds (no repeat filter); 255 while it holds nothing; a code without
// a key entry comes back as read, but never with the key bit 0x40.
TEST_F(WbBox, RemoteDeliversEveryPressAndAnswersNoKey)
{
    Board({{"RemoteI2C", "0x30"}, {"RemoteKey00", "0x00120005"}, {"RemoteKey01", "0x0047001E"}});
    ASSERT_EQ(TV_OK, LoadBox());
    struct {
        int code; // -1: none pressed
        int key;
    } steps[] = {
        {-1, 255},    {0x12, 0x45}, {0x12, 0x45}, {0x47, 0x5E}, // a mapped code with 0x40 is a key
        {0x15, 0x15}, {0x55, 0x15}, {-1, 255},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE("code " + std::to_string(s.code));
        if (s.code >= 0)
            WbSimPressKey(s.code);
        EXPECT_EQ(s.key, Get(TVP_REMOTE_KEY));
    }
    EXPECT_EQ(0, WbSimRefused());
}

TEST_F(WbBox, NoRemoteWithoutItsAddress)
{
    Board();
    ASSERT_EQ(TV_OK, LoadBox());
    WbSimPressKey(0x12);
    EXPECT_EQ(255, Get(TVP_REMOTE_KEY));
    EXPECT_TRUE(BitBanged().empty());
}

} // namespace
