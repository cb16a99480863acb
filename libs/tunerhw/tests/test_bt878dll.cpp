// The shipped tunerhw.dll on a Bt878 board whose WDM capture driver takes registry commands: the stand-in
// driver (bt878cap.dll, tests/standins) is a capture device of the video-input category whose Brightness
// request of 4987 carries out the command left under HKLM SOFTWARE\Morvane\WDMTV on a simulated board. The
// tests drive the library through its exports only and read the command values, the driver's log and its
// board. The card key Software\Morvane\BTTV comes from the card configuration utility's writer.
#include "bt878cap_standin.h"
#include "cardkey_writer.h"
#include "tvcmd_testenv.h"

#include "tunerhw/tvparam.h"

#include <gtest/gtest.h>
#include <objbase.h>

#include <map>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

using namespace tunerhw_test;

namespace
{

// Both paths are opened under HKEY_LOCAL_MACHINE. Board() fills the first before a load; Channel()
// reads TVcmd, TVparam and TVstatus from the second after a command.
const char kCardKey[] = "Software\\Morvane\\BTTV";
const char kChannelKey[] = "SOFTWARE\\Morvane\\WDMTV";
const char kModel[] = "BT878 Test Board";
const char kInstance[] = "Bt878 00";
const char kDevice[] = "Conexant Capture (Bt878 test)";
// Levels of the board's input lines, handed to Bt878SimReset. They reappear in a GPIO data read
// wherever a line is not an output, so changing them changes the 0xF53 expected further down.
const DWORD kInputs = 0x000F03;

std::string ProductionDll()
{
    return testsupport::HostPathToWin(TUNERHW_DLL_PATH);
}

// A closing newline yields no extra empty entry: "a\nb\n" gives "a" and "b", and empty text gives
// an empty vector. Tests rely on that when they check the log with empty() or count rings with
// size().
std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}


// Fixture that gives each test a fresh board. A test calls Board() to write the card key, reset
// the simulated board and register the capture device, then Load() to open the library and send
// the load command. After that Set() and Get() drive the exports, while DriverLog(), Channel() and
// Logged() show what reached the driver, the registry and the library's log. Board() must come
// before Load(), because detection runs inside the load command.
class Bt878Board : public LibWorld
{
  protected:
    // Removes the scenario file and any device registration left by an aborted run, so that a test
    // which wants no device really starts without one.
    void SetUp() override
    {
        LibWorld::SetUp();
        com_ = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        cardFile_ = dir_ + "\\bt878card.ini";
        testsupport::RemoveFile(scenario_.path());
        Bt878SimUnregister(kInstance);
    }
    // The library goes first, while COM is still initialized and the device still registered; the
    // base class is torn down last.
    void TearDown() override
    {
        lib_.reset();
        Bt878SimUnregister(kInstance);
        typedef HRESULT(STDAPICALLTYPE * ServerFn)();
        if (auto fn = reinterpret_cast<ServerFn>(reinterpret_cast<void*>(
                GetProcAddress(GetModuleHandleA("bt878cap.dll"), "DllUnregisterServer"))))
            fn();
        // Only a successful CoInitializeEx may be balanced. S_FALSE, which means already
        // initialized on this thread, counts as success too.
        if (SUCCEEDED(com_))
            CoUninitialize();
        LibWorld::TearDown();
    }

    // The card key, the driver's board, and the capture device (none when device is false).
    void Board(const Card& card = {}, bool device = true, int procAmp = 1)
    {
        // A working card, over which the caller's entries are laid key by key: {{"TunerBrand",
        // "65"}} replaces the brand and keeps the other five values.
        Card values = {{"Company", "Test Boards"}, {"Product", "BT-878R"}, {"Function", "TV+FM"},
                       {"AgpioStart", "0"},        {"TunerI2C", "0xC0"},   {"TunerBrand", "1"}};
        for (const auto& kv : card)
            values[kv.first] = kv.second;
        // An ASSERT in a void helper leaves only the helper, so after a failure here the test body
        // still goes on to Load().
        ASSERT_TRUE(WriteCardKey(cardFile_, kModel, kCardKey, values));
        ASSERT_EQ(S_OK, Bt878SimReset("tuner@0xC0", kInputs, procAmp));
        if (device) {
            ASSERT_EQ(S_OK, Bt878SimRegister(kInstance, kDevice));
        }
    }
    int Load(int type = TV_DRV_BT878)
    {
        // The new object is built before reset() destroys the old one, so the two would overlap.
        // Tests that need a freshly loaded library empty lib_ themselves first.
        lib_.reset(new DllLibrary(ProductionDll()));
        EXPECT_TRUE(lib_->set && lib_->get);
        // -100 marks a missing export and lets the caller's comparison with TV_OK fail instead of
        // calling through a null pointer.
        return lib_->set ? lib_->set(TVP_LOAD_DRIVER, type) : -100;
    }
    int Set(DWORD command, int value) { return lib_->set(command, value); }
    int Get(DWORD command) { return lib_->get(command); }

    // The first call asks for the size, which counts the terminating zero; the last resize drops
    // it so that it does not end up in a line.
    static std::vector<std::string> DriverLog()
    {
        const int size = Bt878SimLog(nullptr, 0);
        std::string text(size, '\0');
        Bt878SimLog(&text[0], size);
        text.resize(size > 0 ? size - 1 : 0);
        return SplitLines(text);
    }
    static DWORD Channel(const char* name)
    {
        // Preset to a pattern that no test expects, so a value that was not delivered cannot pass
        // for a valid 0.
        DWORD value = 0xDEADBEEF;
        RegGetDword(HKEY_LOCAL_MACHINE, kChannelKey, name, &value);
        return value;
    }
    // Cuts each log line after its first '=' only, so a text that contains '=' itself stays whole.
    std::vector<std::string> LogTexts() const
    {
        std::vector<std::string> out;
        for (const std::string& line : LogLines()) {
            const size_t eq = line.find('=');
            out.push_back(eq == std::string::npos ? line : line.substr(eq + 1));
        }
        return out;
    }
    bool Logged(const std::string& text) const
    {
        for (const std::string& t : LogTexts())
            if (t == text)
                return true;
        return false;
    }

    // Starts as a failure so that TearDown() does not uninitialize COM if SetUp() stopped before
    // reaching it.
    HRESULT com_ = E_FAIL;
    std::string cardFile_;
    std::unique_ptr<DllLibrary> lib_;
    testsupport::ScopedFile scenario_{testsupport::WinDirFile("QLCARD.INI")};
    // As members, the snapshots are taken before SetUp() runs and destroyed after TearDown(), so
    // they enclose all that Board() and the library write to these two keys.
    RegKeySnapshot bttv_{HKEY_LOCAL_MACHINE, kCardKey};
    RegKeySnapshot tv1Key_{HKEY_LOCAL_MACHINE, "Software\\Morvane\\TV1"};
};

TEST_F(Bt878Board, LoadsThroughDetectionAndRingsTheDriver)
{
    Board();
    ASSERT_EQ(TV_OK, Load());
    EXPECT_EQ(TV_DRV_BT878, Get(TVP_DRIVER_TYPE));
    EXPECT_TRUE(Logged(std::string("[0/0] ") + kDevice));
    EXPECT_TRUE(Logged("OK, Set known video decoder to 0878"));
    EXPECT_TRUE(Logged("WDM Video Capture Filter found"));
    const std::vector<std::string> log = DriverLog();
    ASSERT_FALSE(log.empty());
    // A log entry reads "code parameter = answer", with code and parameter in hex.
    EXPECT_EQ("20 0 = 1", log[0]) << "the load command";
    EXPECT_EQ("BT-878R", RegGetString(HKEY_LOCAL_MACHINE, "Software\\Morvane\\TV1", "Product"));
}

// One library call and the pair it must leave. In the table a get uses the code of its set plus
// 0x800, as with 0x13 and 0x813 for the GPIO enable, and its parameter is 0.
struct CommandCase {
    bool get;
    DWORD command;
    int value;
    DWORD code, param;
};

// Every command leaves its code and parameter for the driver; a get answers what the driver put in TVstatus.
TEST_F(Bt878Board, EveryCommandWritesItsPairAndGetsAnswerTheDriversStatus)
{
    Board();
    ASSERT_EQ(TV_OK, Load());
    ASSERT_EQ(TV_OK, Set(TVP_SOURCE, TV_SOURCE_TUNER_CABLE));
    ASSERT_EQ(TV_OK, Set(TVP_CHANNEL, 2)); // the scenario's stereo station
    Get(TVP_REMOTE_KEY);                   // the poll right after a channel change is skipped
    EXPECT_EQ(0x2, Get(TVP_AUDIO_STATUS)) << "the driver's answer: stereo";
    // Gives the remote poll in the table a held key to report.
    Bt878SimPressKey(0x12);
    // The order matters: the sets run before the gets, and the states checked after the loop are
    // those of the last set of each kind, such as audio 1 after 0 and then 1.
    const CommandCase cases[] = {
        {false, TVP_SOURCE, TV_SOURCE_TUNER_ANTENNA, 0x01, 5},
        {false, TVP_AUDIO_ENABLE, 0, 0x10, 0},
        {false, TVP_AUDIO_ENABLE, 1, 0x10, 1},
        {false, TVP_AUDIO_MODE, 4, 0x12, 4},
        {false, TVP_GPIO_ENABLE, 0xF0, 0x13, 0xF0},
        {false, TVP_GPIO_DATA, 0x5A, 0x14, 0x5A},
        {false, TVP_TUNER_PLL, 0x12348E01, 0x18, 0x12348E01},
        {true, TVP_GPIO_ENABLE, 0, 0x813, 0},
        {true, TVP_GPIO_DATA, 0, 0x814, 0},
        {true, TVP_AUDIO_STATUS, 0, 0x812, 0},
        {true, TVP_REMOTE_KEY, 0, 0x811, 0},
        {true, TVP_TUNER_STATUS, 0, 0x816, 0},
    };
    for (const CommandCase& c : cases) {
        SCOPED_TRACE("command " + std::to_string(c.command) + (c.get ? " get" : " set"));
        // Cleared for each case, so that log[0] is the first ring of this command and size()
        // counts its rings alone.
        Bt878SimClearLog();
        const int result = c.get ? Get(c.command) : Set(c.command, c.value);
        std::vector<std::string> log = DriverLog();
        ASSERT_FALSE(log.empty());
        char head[32];
        snprintf(head, sizeof(head), "%X %X = ", (unsigned)c.code, (unsigned)c.param);
        EXPECT_EQ(head, log[0].substr(0, strlen(head)));
        // The PLL command is exempt from the single ring, the registry pair and the TV_OK result;
        // only its first log entry is checked.
        if (c.command != TVP_TUNER_PLL) {
            EXPECT_EQ(1u, log.size()) << "one ring";
            EXPECT_EQ(c.code, Channel("TVcmd"));
            EXPECT_EQ(c.param, Channel("TVparam"));
        }
        if (c.get) {
            EXPECT_EQ((int)Channel("TVstatus"), result);
        } else if (c.command != TVP_TUNER_PLL) {
            EXPECT_EQ(TV_OK, result);
        }
    }
    EXPECT_EQ(5, Bt878SimState("source"));
    EXPECT_EQ(1, Bt878SimState("audio"));
    EXPECT_EQ(4, Bt878SimState("mode"));
    // The driver's answers as the library passed them on.
    EXPECT_EQ(0xF0, Get(TVP_GPIO_ENABLE));
    // Enable 0xF0 lets 0x5A & 0xF0 = 0x50 through, and the other lines show the inputs 0xF03,
    // which together make 0xF53.
    EXPECT_EQ(0xF53, Get(TVP_GPIO_DATA)) << "outputs 0x50 and the inputs elsewhere";
}

// The PLL command packs the divider into the upper and the control word into the lower 16 bits; the driver
// then reports the tuner locked.
TEST_F(Bt878Board, ChannelTuningPacksDividerAndControlWord)
{
    Board();
    ASSERT_EQ(TV_OK, Load());
    ASSERT_EQ(TV_OK, Set(TVP_SOURCE, TV_SOURCE_TUNER_CABLE));
    Bt878SimClearLog();
    ASSERT_EQ(TV_OK, Set(TVP_CHANNEL, 2));
    unsigned long param = 0;
    // Keeps the parameter of the last PLL entry; strtoul stops at the blank before the '='.
    for (const std::string& line : DriverLog())
        if (line.compare(0, 3, "18 ") == 0)
            param = strtoul(line.c_str() + 3, nullptr, 16);
    // 101.00 MHz x 16 = 1616 = 0x0650.
    EXPECT_EQ(0x0650u, param >> 16) << "(55.25 + 45.75) x 16";
    const long tuner = Bt878SimTuner();
    EXPECT_EQ(0x0650, tuner >> 16);
    EXPECT_EQ(param & 0xFFFF, (unsigned long)(tuner & 0xFFFF)) << "control and band byte";
    EXPECT_EQ(0x40, Get(TVP_TUNER_STATUS) & 0x40);
}

struct FmCase {
    const char* country; // empty: the default, the US
    const char* brand;
    DWORD carrier;
};

// The first FM command of a process sends the carrier first; later ones only the frequency.
TEST_F(Bt878Board, FirstFmCommandSendsTheCarrier)
{
    // The carrier, in kHz, depends on brand and country: brand 65 uses 32,900 in Ireland and
    // 41,250 by default, brand 1 uses 10,700.
    const FmCase cases[] = {{"Ireland", "65", 32900}, {"", "65", 41250}, {"", "1", 10700}};
    for (const FmCase& c : cases) {
        SCOPED_TRACE(std::string(c.country) + " brand " + c.brand);
        if (*c.country)
            WritePrivateProfileStringA("Country", "Country", c.country, settings_.c_str());
        else
            WritePrivateProfileStringA("Country", nullptr, nullptr, settings_.c_str());
        Board({{"TunerBrand", c.brand}});
        ASSERT_EQ(TV_OK, Load());
        CountingWindow tv;
        SetFolder("hWndVFW", tv.Decimal());
        Bt878SimClearLog();
        Set(TVP_FM_FREQUENCY, 98100);
        Set(TVP_FM_FREQUENCY, 100000);
        std::vector<std::string> log = DriverLog();
        // Two frequencies give the carrier, the first frequency, a status read, the second
        // frequency and at least one more entry.
        ASSERT_GE(log.size(), 5u);
        char carrier[32];
        snprintf(carrier, sizeof(carrier), "16 %X = ", (unsigned)c.carrier);
        EXPECT_EQ(carrier, log[0].substr(0, strlen(carrier)));
        EXPECT_EQ("16 17F34 = ", log[1].substr(0, 11)) << "98,100 kHz";
        EXPECT_EQ("816 0 = ", log[2].substr(0, 8));
        EXPECT_EQ("16 186A0 = ", log[3].substr(0, 11)) << "no carrier again";
        EXPECT_TRUE(Logged("SetFM Carrier " + std::to_string(c.carrier)));
        // For brand 65 in the US, (100,000 + 41,250) / 50 = 2825.
        EXPECT_EQ((long)((100000 + c.carrier) / 50), Bt878SimTuner() >> 16)
            << "the driver tunes with the carrier";
        SetFolder("hWndVFW", "0");
        // Unloading makes the next case's first FM command a first one again; otherwise its
        // carrier would not be sent.
        lib_.reset();
    }
}

// Without a ring the answer left from an earlier command is not this one's.
TEST_F(Bt878Board, GetsWithoutARingAnswerNothingInsteadOfAStaleStatus)
{
    struct {
        const char* name;
        bool device;
    } worlds[] = {{"no picture controls", true}, {"no capture device", false}};
    for (const auto& w : worlds) {
        SCOPED_TRACE(w.name);
        Board({}, w.device, 0);
        ASSERT_EQ(TV_OK, Load());
        // Planted after the load. 0x45 contains the lock bit 0x40, so an answer taken from this
        // leftover would read as a locked tuner.
        RegSetDword(HKEY_LOCAL_MACHINE, kChannelKey, "TVstatus", 0x45);
        EXPECT_EQ(0, Get(TVP_REMOTE_KEY));
        EXPECT_EQ(0xFF, Get(TVP_TUNER_STATUS));
        EXPECT_EQ(0, Get(TVP_AUDIO_STATUS));
        EXPECT_EQ(0, Get(TVP_GPIO_ENABLE));
        EXPECT_EQ(0, Get(TVP_GPIO_DATA));
        EXPECT_EQ(0x814u, Channel("TVcmd")) << "the command is still left";
        EXPECT_EQ(255, Set(TVP_TUNER_PLL, 0x06508EA0)) << "no answer is never taken for locked";
        // The log is not cleared after Load(), so the load command is covered as well.
        EXPECT_TRUE(DriverLog().empty());
        lib_.reset();
        // Without it the second world would still find the device registered by the first.
        Bt878SimUnregister(kInstance);
    }
}

TEST_F(Bt878Board, OtherBrightnessValuesAreOrdinaryPictureControls)
{
    Board();
    ASSERT_EQ(TV_OK, Load());
    Bt878SimClearLog();
    EXPECT_EQ(TV_OK, Set(TVP_BRIGHTNESS, 200));
    EXPECT_EQ(200, Bt878SimState("brightness"));
    EXPECT_TRUE(DriverLog().empty()) << "no ring";
    // A ring travels through the same Brightness control, so the 200 read next shows that the
    // ring's own value does not stick.
    Get(TVP_REMOTE_KEY);
    EXPECT_EQ(200, Get(TVP_BRIGHTNESS)) << "the ring leaves the picture alone";
}

} // namespace
