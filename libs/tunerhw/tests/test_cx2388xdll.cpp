// The shipped tunerhw.dll on a Conexant CX2388x card: the stand-in driver filters (cx880cap.dll,
// tests/standins) are registered in the video-input, crossbar, TV tuner and TV audio categories; the capture
// filter answers the driver's property set on a simulated board and refuses any request of another layout.
// The tests drive the library through its exports only and read the filters' call log, the GPIO lanes and
// the board's chips. The card key Software\Morvane\CXTV comes from the card configuration utility's writer.
#include "cardkey_writer.h"
#include "cx880cap_standin.h"
#include "importhook.h"
#include "tvcmd_testenv.h"

#include "tunerhw/tvparam.h"

#include <gtest/gtest.h>
#include <objbase.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

using namespace tunerhw_test;

namespace
{

const char kCardKey[] = "Software\\Morvane\\CXTV";
const char kModel[] = "CX Test Board";
// Where the library leaves AudioSW, RemoteCode and RmreadData, which the tests read through
// Echo().
const char kEchoKey[] = "Software\\Morvane\\WDMTV";

// The library's clock during a test, in milliseconds. It stands still unless a test adds to it,
// which makes the 400 ms limit of the remote exact.
DWORD g_now = 100000;

// Takes the place of timeGetTime in the library's import table, so calling convention and return
// type must match that function.
DWORD WINAPI TestTime()
{
    return g_now;
}

std::string ProductionDll()
{
    return testsupport::HostPathToWin(TUNERHW_DLL_PATH);
}

// Keeps empty lines in the middle but adds none for the closing newline, so an empty log gives an
// empty vector.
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

// Sound inputs on lines 8-9, mute on line 10; the GPIO lines 0-15 enabled.
const Card kCardDefaults = {
    {"Company", "Test Boards"}, {"Product", "CX-23880"}, {"Function", "TV+FM"}, {"AgpioStart", "8"},
    {"AgpioEnd", "9"},          {"AudioTV", "1"},        {"AudioFM", "2"},      {"AudioLine", "0"},
    {"AudioNC", "3"},           {"AmutePin", "10"},      {"AmuteOn", "1"},      {"AmuteOff", "0"},
    {"GPOE", "0xFFFF"},         {"TunerI2C", "0xC0"},    {"TunerBrand", "1"},   {"RemoteKey00", "0x00120005"},
};

struct Device {
    int kind;
    const char* name;
};
// The devices Board() registers unless told otherwise. The spelling matters for the crossbar,
// whose name is compared with regard to case, but not for the capture device.
const Device kDevices[] = {{CX880SIM_CAPTURE, "Conexant 2388x Video Capture"},
                           {CX880SIM_CROSSBAR, "Conexant 2388x Crossbar"},
                           {CX880SIM_TUNER, "Conexant 2388x TV Tuner"},
                           {CX880SIM_TVAUDIO, "Conexant 2388x TV Audio"}};

// Derives the id from the kind alone, so Unregister() can rebuild it without a record of what was
// registered.
std::string Instance(int kind)
{
    return "Cx880 " + std::to_string(kind);
}

// Fixture for a card with four driver filters. Board() writes the card key and the board's ini
// file, resets the simulation and registers the filters; Load() then opens the library, puts it on
// the test clock and sends the load command. Results are read from the call log through
// SimCalls(), from the GPIO lanes, the chips and the registry. Tests that run several cases empty
// lib_ and call Unregister() between them, so that no filter or library state carries over.
class CxBoard : public LibWorld
{
  protected:
    void SetUp() override
    {
        LibWorld::SetUp();
        com_ = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        cardFile_ = dir_ + "\\cxcard.ini";
        simFile_ = dir_ + "\\cxsim.ini";
        testsupport::RemoveFile(scenario_.path());
        // Clears registrations that an aborted run may have left behind.
        Unregister();
        g_now = 100000;
    }
    void TearDown() override
    {
        // The library is released before its filters are unregistered and before COM is closed.
        lib_.reset();
        Unregister();
        typedef HRESULT(STDAPICALLTYPE * ServerFn)();
        if (auto fn = reinterpret_cast<ServerFn>(reinterpret_cast<void*>(
                GetProcAddress(GetModuleHandleA("cx880cap.dll"), "DllUnregisterServer"))))
            fn();
        if (SUCCEEDED(com_))
            CoUninitialize();
        LibWorld::TearDown();
    }
    static void Unregister()
    {
        // Walks all kinds from the first to the bare capture filter. Kinds that are not registered
        // are tried as well, and the result is ignored for that reason.
        for (int kind = CX880SIM_CAPTURE; kind <= CX880SIM_BARE_CAPTURE; kind++)
            Cx880SimUnregister(kind, Instance(kind).c_str());
    }

    // The card key, the board, and the driver's devices (names replaced where given, "" for none).
    void Board(const Card& card = {}, const char* chips = "tuner@0xC0", const char* gpio = "",
               std::map<int, std::string> names = {})
    {
        Card values = kCardDefaults;
        for (const auto& kv : card)
            values[kv.first] = kv.second;
        ASSERT_TRUE(WriteCardKey(cardFile_, kModel, kCardKey, values));
        // The [Gpio] section comes last so that the caller's lines can simply be appended; each of
        // them has to bring its own \r\n.
        testsupport::WriteFileBytes(simFile_,
                                    std::string("[Board]\r\nChips=") + chips + "\r\n[Gpio]\r\n" + gpio);
        ASSERT_EQ(S_OK, Cx880SimReset(simFile_.c_str()));
        for (const Device& d : kDevices) {
            // An entry in names replaces the default name, and an empty one leaves the filter out.
            // That is how a test runs without a capture device.
            const std::string name = names.count(d.kind) ? names[d.kind] : d.name;
            if (!name.empty())
                ASSERT_EQ(S_OK, Cx880SimRegister(d.kind, Instance(d.kind).c_str(), name.c_str()));
        }
    }
    int Load()
    {
        lib_.reset(new DllLibrary(ProductionDll()));
        EXPECT_TRUE(lib_->set && lib_->get);
        if (!lib_->set)
            return -100;
        // The clock is replaced before the load command, so the driver code sees only test time
        // from its start.
        EXPECT_TRUE(HookImport(lib_->module, "winmm.dll", "timeGetTime", reinterpret_cast<void*>(TestTime)));
        const int result = lib_->set(TVP_LOAD_DRIVER, TV_DRV_CX2388X);
        // Drops the calls made while loading, so a test counts only its own. A test that reloads
        // through Set() has to clear the log itself.
        Cx880SimClearLog();
        return result;
    }
    int Set(DWORD command, int value) { return lib_->set(command, value); }
    int Get(DWORD command) { return lib_->get(command); }

    static std::vector<std::string> SimLog()
    {
        const int size = Cx880SimLog(nullptr, 0);
        // The size includes the terminating zero, which the resize below removes again.
        std::string text(size, '\0');
        Cx880SimLog(&text[0], size);
        text.resize(size > 0 ? size - 1 : 0);
        return SplitLines(text);
    }
    // The log lines that begin with the text.
    static std::vector<std::string> SimCalls(const std::string& begin)
    {
        std::vector<std::string> out;
        for (const std::string& line : SimLog())
            if (line.compare(0, begin.size(), begin) == 0)
                out.push_back(line);
        return out;
    }
    std::vector<std::string> LogTexts() const
    {
        std::vector<std::string> out;
        for (const std::string& line : LogLines()) {
            // Only the first '=' separates the key, so "Driver not found : cxwdmVCap == 0" comes
            // through complete.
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
    static DWORD Echo(const char* name)
    {
        // A pattern no test expects, so a missing value does not look like a real one.
        DWORD value = 0xDEADBEEF;
        RegGetDword(HKEY_LOCAL_MACHINE, kEchoKey, name, &value);
        return value;
    }
    // Only writes the setting. The tests call it before a load, and after a change they load
    // again.
    void Country(const char* country)
    {
        WritePrivateProfileStringA("Country", "Country", country, settings_.c_str());
    }

    HRESULT com_ = E_FAIL;
    std::string cardFile_, simFile_;
    std::unique_ptr<DllLibrary> lib_;
    // The scenario file is deleted in SetUp().
    testsupport::ScopedFile scenario_{testsupport::WinDirFile("QLCARD.INI")};
    RegKeySnapshot cxtv_{HKEY_LOCAL_MACHINE, kCardKey};
    RegKeySnapshot tv1Key_{HKEY_LOCAL_MACHINE, "Software\\Morvane\\TV1"};
};

// --- Load ---

TEST_F(CxBoard, LoadFindsTheCaptureDeviceWithoutRegardToCase)
{
    Board({}, "tuner@0xC0", "", {{CX880SIM_CAPTURE, "CONEXANT 2388X video capture"}});
    ASSERT_EQ(TV_OK, Load());
    EXPECT_EQ(TV_DRV_CX2388X, Get(TVP_DRIVER_TYPE));
    for (const char* text : {"CXwdmDriverInit", "CX880 Driver found", "Test Boards", "CX-23880"})
        EXPECT_TRUE(Logged(text)) << text;
    bool listed = false;
    // Only the text after the bracket is compared, as the numbers inside it depend on the capture
    // devices of the machine.
    for (const std::string& t : LogTexts())
        listed = listed || (t[0] == '[' && t.find("] CONEXANT 2388X video capture") != std::string::npos);
    EXPECT_TRUE(listed) << "the devices listed";
    EXPECT_EQ("0", IniGet("TV", "MicroTuner", settings_.path()));
    EXPECT_EQ("CX-23880", RegGetString(HKEY_LOCAL_MACHINE, "Software\\Morvane\\TV1", "Product"));
    // Zero shows that each property request had the layout the driver accepts.
    EXPECT_EQ(0, Cx880SimRefused());
}

TEST_F(CxBoard, MicroTunerBrandIsPublished)
{
    Board({{"TunerBrand", "128"}}, "microtuner@0xC0");
    ASSERT_EQ(TV_OK, Load());
    EXPECT_EQ("1", IniGet("TV", "MicroTuner", settings_.path()));
}

TEST_F(CxBoard, WithoutTheDeviceOrTheCardKeyTheGenericPathStands)
{
    Board({}, "tuner@0xC0", "", {{CX880SIM_CAPTURE, ""}});
    EXPECT_EQ(TV_ERR_BUSY, Load());
    EXPECT_EQ(TV_DRV_GENERIC, Get(TVP_DRIVER_TYPE));
    EXPECT_TRUE(Logged("Driver not found : cxwdmVCap == 0"));
    // Both the library and the filters go before the second half, which registers the same
    // instances again.
    lib_.reset();
    Unregister();

    Board();
    // Now the devices are there and only the card key is missing; the outcome has to be the same.
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, kCardKey);
    EXPECT_EQ(TV_ERR_BUSY, Load());
    EXPECT_EQ(TV_DRV_GENERIC, Get(TVP_DRIVER_TYPE));
}

// --- GPIO lanes ---

TEST_F(CxBoard, GpioLanesCarryEnableAndDataBytes)
{
    Board({{"GPOE", "0xFF"}}, "tuner@0xC0", "Inputs=0xA50000\r\n");
    ASSERT_EQ(TV_OK, Load());
    // Each lane takes one byte of the value in its low half and the enable bits in its high half:
    // 0x123456 becomes 0xFF56, 0xFF34 and 0xFF12.
    EXPECT_EQ(TV_OK, Set(TVP_GPIO_DATA, 0x123456));
    EXPECT_EQ(0xFF56, Cx880SimLane(0));
    EXPECT_EQ(0xFF34, Cx880SimLane(1));
    EXPECT_EQ(0xFF12, Cx880SimLane(2));
    EXPECT_EQ(0x123456, Get(TVP_GPIO_DATA)) << "all lines are outputs now";
    EXPECT_EQ(TV_OK, Set(TVP_GPIO_ENABLE, 0x0F));
    EXPECT_EQ(0x0F, Get(TVP_GPIO_ENABLE));
    // The get above shows the library's answer, this one the state of the board itself.
    EXPECT_EQ(0x0F, Cx880SimGpioEnable());
    EXPECT_EQ(0, Cx880SimRefused());
}

// A card's sound field with its GPOE, and the lane words expected after one source change. The
// high byte of a lane word is the enable byte, the low byte the data.
struct SelectCase {
    const char* agpioStart;
    const char* agpioEnd;
    const char* gpoe;
    int source;
    long lane0, lane1; // -1: not written
};

// The audio select writes the sound field twice; the value is not masked to its field, and the card's GPOE
// joins every lane's enable byte.
TEST_F(CxBoard, AudioSelectsOnTheLanes)
{
    const SelectCase cases[] = {
        {"8", "9", "0xFFFF", TV_SOURCE_TUNER_CABLE, -1, 0xFF01}, // AudioTV 1 on lines 8-9
        {"8", "9", "0xFFFF", TV_SOURCE_COMPOSITE, -1, 0xFF00},   // AudioLine 0
        {"8", "9", "0x0000", TV_SOURCE_FM, -1, 0x0302},          // AudioFM 2: the field's lines only
        {"0", "0", "0x0000", TV_SOURCE_TUNER_CABLE, 0x0101, -1}, // lane 0 only
        {"0", "0", "0x0000", TV_SOURCE_FM, 0x0102, -1},          // 2 on a one-line field sets line 1 too
        {"0", "0", "0x00FF", TV_SOURCE_FM, 0xFF02, -1},          // GPOE's enable byte
    };
    for (const SelectCase& c : cases) {
        SCOPED_TRACE(std::string(c.agpioStart) + ".." + c.agpioEnd + " GPOE " + c.gpoe + " source " +
                     std::to_string(c.source));
        Board({{"AgpioStart", c.agpioStart}, {"AgpioEnd", c.agpioEnd}, {"GPOE", c.gpoe}, {"AmutePin", "20"}});
        ASSERT_EQ(TV_OK, Load());
        EXPECT_EQ(TV_OK, Set(TVP_SOURCE, c.source));
        EXPECT_EQ(c.lane0, Cx880SimLane(0));
        EXPECT_EQ(c.lane1, Cx880SimLane(1));
        // Each case writes just one of the two lanes, so the sum is the number of writes to that
        // one.
        EXPECT_EQ(2u, SimCalls("reg 30000005 350010").size() + SimCalls("reg 30000005 350014").size())
            << "written twice";
        lib_.reset();
        Unregister();
    }
}

// --- Sources ---

TEST_F(CxBoard, SourcesRouteTheCrossbarOnlyWhenAsked)
{
    // The crossbar calls expected for each source, in order. The tuner sources route a second
    // pair, the camera only the first, and FM leaves the crossbar alone.
    struct {
        int source;
        std::vector<std::string> routes;
    } cases[] = {
        {TV_SOURCE_COMPOSITE, {"crossbar Route(0,2)"}},
        {TV_SOURCE_SVIDEO, {"crossbar Route(0,0)"}},
        {TV_SOURCE_TUNER_CABLE, {"crossbar Route(0,1)", "crossbar Route(1,4)"}},
        {TV_SOURCE_TUNER_ANTENNA, {"crossbar Route(0,1)", "crossbar Route(1,4)"}},
        {TV_SOURCE_CAMERA, {"crossbar Route(0,1)"}},
        {TV_SOURCE_FM, {}},
    };
    Board();
    ASSERT_EQ(TV_OK, Load());
    EXPECT_EQ(TV_OK, Set(TVP_SOURCE, TV_SOURCE_COMPOSITE));
    EXPECT_TRUE(SimCalls("crossbar").empty()) << "CX880_SetXBAR not set";
    EXPECT_EQ(1u, SimCalls("gpio 7 FFFF").size()) << "the card's GPOE sent";
    // Written while the library is already loaded, so the setting has to be read at the source
    // change and not just at load.
    WritePrivateProfileStringA("TV", "CX880_SetXBAR", "1", settings_.c_str());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        Cx880SimClearLog();
        EXPECT_EQ(TV_OK, Set(TVP_SOURCE, c.source));
        EXPECT_EQ(c.routes, SimCalls("crossbar"));
    }
    EXPECT_TRUE(Logged("dwSource == TV_SOURCE_TUNER_ANTENNA"));
    lib_.reset();
    Unregister();

    // The crossbar's name is compared with regard to case.
    Board({}, "tuner@0xC0", "", {{CX880SIM_CROSSBAR, "conexant 2388x crossbar"}});
    ASSERT_EQ(TV_OK, Load());
    EXPECT_EQ(TV_OK, Set(TVP_SOURCE, TV_SOURCE_COMPOSITE));
    // CX880_SetXBAR is still 1 from above, so the missing calls come from the name's different
    // case and not from the setting.
    EXPECT_TRUE(SimCalls("crossbar").empty());
}

// The line number is used only for the trace text; the expected lane word carries both the enable
// bit and the level of that line.
struct LinesCase {
    const char* country;
    Card card;
    int line;
    long lane; // the lane of the line as written
};

TEST_F(CxBoard, BoardLinesByTheCountrysFormat)
{
    const LinesCase cases[] = {
        {"", {{"Company", "RZV Inc"}}, 0, 0x0100},        // NTSC: line 0 low
        {"Korea", {{"Product", "JYX-88"}}, 0, 0x0100},    // format 36
        {"Germany", {{"Company", "RZV Inc"}}, 0, 0x0101}, // other formats: line 0 high
        {"", {{"Company", "Dremont"}}, 5, 0x2020},        // line 5 high either way
        {"Germany", {{"Product", "DA-RE88"}}, 5, 0x2020},
    };
    for (const LinesCase& c : cases) {
        SCOPED_TRACE(std::string(c.country) + " line " + std::to_string(c.line));
        if (*c.country)
            Country(c.country);
        else
            WritePrivateProfileStringA("Country", nullptr, nullptr, settings_.c_str());
        Card card = c.card;
        card["AgpioStart"] = "16";
        card["AgpioEnd"] = "17";
        card["GPOE"] = "0";
        Board(card);
        ASSERT_EQ(TV_OK, Load());
        EXPECT_EQ(TV_OK, Set(TVP_SOURCE, TV_SOURCE_COMPOSITE));
        EXPECT_EQ(c.lane, Cx880SimLane(0));
        lib_.reset();
        Unregister();
    }
}

// --- Sound ---

TEST_F(CxBoard, SoundModesThroughTheTvAudioFilter)
{
    // Modes 4 and 5 put mode 1 first and then their own value, and the order is compared. Company
    // RZV also switches the sound field: 0 for mode 3 and 2 for mode 2.
    struct {
        const char* company;
        int mode;
        std::vector<std::string> puts;
        long lane1; // the sound field (lines 8-9) afterwards, -1 untouched
    } cases[] = {
        {"Test Boards", 2, {"tvaudio put_TVAudioMode(2)"}, -1},
        {"Test Boards", 3, {"tvaudio put_TVAudioMode(1)"}, -1},
        {"Test Boards", 4, {"tvaudio put_TVAudioMode(1)", "tvaudio put_TVAudioMode(32)"}, -1},
        {"Test Boards", 5, {"tvaudio put_TVAudioMode(1)", "tvaudio put_TVAudioMode(16)"}, -1},
        {"RZV", 3, {"tvaudio put_TVAudioMode(1)"}, 0xFF00},
        {"RZV", 2, {"tvaudio put_TVAudioMode(2)"}, 0xFF02},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.company) + " mode " + std::to_string(c.mode));
        Board({{"Company", c.company}});
        ASSERT_EQ(TV_OK, Load());
        EXPECT_EQ(TV_OK, Set(TVP_AUDIO_MODE, c.mode));
        EXPECT_EQ(c.puts, SimCalls("tvaudio put"));
        // No source is set in this test, so -1 shows that the mode change left the field
        // untouched.
        EXPECT_EQ(c.lane1, Cx880SimLane(1));
        EXPECT_EQ(6, Get(TVP_AUDIO_STATUS));
        lib_.reset();
        Unregister();
    }
}

TEST_F(CxBoard, MuteLineAndTheAudioSwitchEcho)
{
    Board();
    ASSERT_EQ(TV_OK, Load());
    EXPECT_EQ(TV_OK, Set(TVP_SOURCE, TV_SOURCE_TUNER_CABLE));
    EXPECT_EQ(1u, Echo("AudioSW"));
    EXPECT_EQ(TV_OK, Set(TVP_AUDIO_ENABLE, 0));
    EXPECT_EQ(0xFF05, Cx880SimLane(1)) << "line 10 high: AmuteOn";
    EXPECT_EQ(TV_OK, Set(TVP_AUDIO_ENABLE, 1));
    // AmuteOff clears the mute bit again and leaves the sound input selected.
    EXPECT_EQ(0xFF01, Cx880SimLane(1));
}

// --- Tuner ---

TEST_F(CxBoard, IfDemodulatorProgrammedOncePerCountryAndTheExtraByte)
{
    Board({{"TunerBrand", "3"}}, "tuner@0xC0 IFDEMOD@0x86");
    ASSERT_EQ(TV_OK, Load());
    Set(TVP_TUNER_PLL, 0x06508EA0);
    Set(TVP_TUNER_PLL, 0x06508EA0);
    // Three writes are one programming of registers 0 to 2; the second PLL command must not add
    // any.
    EXPECT_EQ(3u, SimCalls("i2c 11000009 86").size()) << "once for the country";
    EXPECT_EQ(0x16, Cx880SimChip(0x86, 0));
    EXPECT_EQ(0x70, Cx880SimChip(0x86, 1));
    EXPECT_EQ(0x44, Cx880SimChip(0x86, 2)) << "NTSC_M";
    EXPECT_EQ(2u, SimCalls("i2c 11000008 C0 20").size()) << "the brand's extra byte after each write";
    const std::vector<std::string> tuner = SimCalls("i2c 11000009 C0");
    ASSERT_GE(tuner.size(), 2u);
    // The PLL value goes out as two transfers, the divider 0x0650 first and then the control word
    // 0x8EA0.
    EXPECT_EQ("i2c 11000009 C0 06 50 = 0", tuner[0]);
    EXPECT_EQ("i2c 11000009 C0 8E A0 = 0", tuner[1]);

    // A reload under the same country leaves it; a new country programs it again before the next write.
    ASSERT_EQ(TV_OK, Set(TVP_LOAD_DRIVER, TV_DRV_CX2388X));
    Cx880SimClearLog();
    Set(TVP_TUNER_PLL, 0x06508EA0);
    EXPECT_TRUE(SimCalls("i2c 11000009 86").empty());
    // The new country is written before the reload, and the demodulator is programmed only with
    // the next PLL command.
    Country("Germany");
    ASSERT_EQ(TV_OK, Set(TVP_LOAD_DRIVER, TV_DRV_CX2388X));
    Cx880SimClearLog();
    Set(TVP_TUNER_PLL, 0x06508EA0);
    EXPECT_EQ(3u, SimCalls("i2c 11000009 86").size());
    EXPECT_EQ(0x49, Cx880SimChip(0x86, 2)) << "PAL_BG";
    EXPECT_EQ(0, Cx880SimRefused());
}

// Channel 2 (55.25 MHz) is the scenario's station: the driver's tuner locks.
TEST_F(CxBoard, ChannelTuningAndStatus)
{
    Board();
    ASSERT_EQ(TV_OK, Load());
    ASSERT_EQ(TV_OK, Set(TVP_SOURCE, TV_SOURCE_TUNER_CABLE));
    EXPECT_EQ(TV_OK, Set(TVP_CHANNEL, 2));
    // The divider is (55.25 + 45.75) x 16 = 1616 = 0x0650.
    EXPECT_EQ(0x0650, Cx880SimTuner() >> 16);
    // Bit 0x40 of the status means locked.
    EXPECT_EQ(0x40, Get(TVP_TUNER_STATUS) & 0x40);
    EXPECT_FALSE(SimCalls("i2c 11000018 C0").empty()) << "address phase before the read";
    // C1 is the read address of the chip at C0, with the low bit set as I2C requires.
    EXPECT_FALSE(SimCalls("i2c 11000006 C1").empty());
}

// A status read that was skipped is "no answer", not the preset byte (which reads as locked and centred).
TEST_F(CxBoard, SkippedStatusReadsAnswerNoTuner)
{
    // Leaves out the normal capture filter; the bare one registered next carries the same name, so
    // detection still succeeds.
    Board({}, "tuner@0xC0", "", {{CX880SIM_CAPTURE, ""}});
    ASSERT_EQ(S_OK, Cx880SimRegister(CX880SIM_BARE_CAPTURE, Instance(CX880SIM_BARE_CAPTURE).c_str(),
                                     "Conexant 2388x Video Capture"));
    ASSERT_EQ(TV_OK, Load()) << "the driver is found; it only lacks the property set";
    EXPECT_EQ(0xFF, Get(TVP_TUNER_STATUS));
    // The tuning command passes the missing answer on as 255 and does not report success.
    EXPECT_EQ(255, Set(TVP_TUNER_PLL, 0x06508EA0));
}

// The frequency is in kHz, and the expected word is what the simulated tuner chip holds
// afterwards.
struct FmCase {
    const char* brand;
    const char* country;
    int kHz;
    long tuner; // divider << 16 | control word
};

TEST_F(CxBoard, FmTuningAndTheTunerFilterSwitchedOnce)
{
    // Brand 1 adds a carrier of 10,700 kHz: (98,100 + 10,700) / 50 = 2176 = 0x0880. In Ireland
    // brand 65 uses 32,900, which gives 2658.
    const FmCase cases[] = {
        {"65", "", 100000, (2825L << 16) | 0x8805}, // (100,000 + 41,250) / 50
        {"65", "Ireland", 100000, (2658L << 16) | 0x8805},
        {"1", "", 98100, (0x0880L << 16) | 0x88A5},
    };
    for (const FmCase& c : cases) {
        SCOPED_TRACE(std::string("brand ") + c.brand + " " + c.country);
        if (*c.country)
            Country(c.country);
        else
            WritePrivateProfileStringA("Country", nullptr, nullptr, settings_.c_str());
        Board({{"TunerBrand", c.brand}});
        ASSERT_EQ(TV_OK, Load());
        // The handle is published for this case only; it is set back to 0 below, before the window
        // object goes out of scope.
        CountingWindow tv;
        SetFolder("hWndVFW", tv.Decimal());
        Set(TVP_FM_FREQUENCY, c.kHz);
        EXPECT_EQ(c.tuner, Cx880SimTuner());
        char channel[64];
        // The tuner filter takes the frequency in Hz, so 98,100 kHz becomes 98100000.
        snprintf(channel, sizeof(channel), "tuner put_Channel(%d,-2,-1)", c.kHz * 1000);
        EXPECT_EQ((std::vector<std::string>{"tuner put_Mode(2)", "tuner put_InputType(0,1)", channel}),
                  SimCalls("tuner"));
        EXPECT_EQ(0xFF02, Cx880SimLane(1)) << "AudioFM";
        Cx880SimClearLog();
        // The same frequency again, to show that the filter's mode, input and channel are not sent
        // a second time.
        Set(TVP_FM_FREQUENCY, c.kHz);
        EXPECT_TRUE(SimCalls("tuner").empty()) << "switched once per process";
        SetFolder("hWndVFW", "0");
        // Unloading resets the "once" state; without it the next case would see no tuner calls.
        lib_.reset();
        Unregister();
    }
}

// With TunerBrand 128 the library's micro-tuner routines tune over this back-end's I2C, after the tuner
// filter's FM switch and the FM sound input.
TEST_F(CxBoard, MicroTunerFmOverThePropertySet)
{
    Board({{"TunerBrand", "128"}}, "microtuner@0xC0");
    ASSERT_EQ(TV_OK, Load());
    CountingWindow tv;
    SetFolder("hWndVFW", tv.Decimal());
    Set(TVP_FM_FREQUENCY, 98100);
    const std::vector<std::string> log = SimLog();
    // Positions of the first FM switch and of the first tuner write in the log, or -1 when there
    // is none.
    int mode = -1, firstRegister = -1;
    for (int i = 0; i < (int)log.size(); i++) {
        if (mode < 0 && log[i] == "tuner put_Mode(2)")
            mode = i;
        if (firstRegister < 0 && log[i].compare(0, 16, "i2c 11000009 C0 ") == 0)
            firstRegister = i;
    }
    // Needed beside the next check: with mode still at -1, a tuner write at any position would
    // pass as later.
    EXPECT_GE(mode, 0);
    EXPECT_GT(firstRegister, mode) << "the filter is switched before the tuner's registers";
    EXPECT_EQ(0xFF02, Cx880SimLane(1)) << "AudioFM";
    EXPECT_EQ(0, Cx880SimRefused());
    SetFolder("hWndVFW", "0");
}

// --- Remote ---

// Strobe line 20 low while a code is held, the code on lines 16..19; the same code within 400 ms of the
// last accepted one is the same press.
TEST_F(CxBoard, RemoteDeliversAndRepeatsBy400Ms)
{
    // The strobe and field lines are given twice, once for the library in the card key and once
    // for the board in its ini text, and both have to agree.
    Board({{"RemoteBitS", "20"},
           {"RemoteBitSV", "0"},
           {"RemoteStart", "16"},
           {"RemoteEnd", "19"},
           {"RemoteKey00", "0x000A0007"}},
          "tuner@0xC0", "Strobe=20,0\r\nField=16,19\r\n");
    ASSERT_EQ(TV_OK, Load());
    EXPECT_EQ(0, Get(TVP_REMOTE_KEY));
    Cx880SimPressKey(0x0A);
    // The upper half of RemoteKey00 is the code 0x000A and the lower half the key 7; the answer is
    // 0x40 + 7 = 0x47.
    EXPECT_EQ(0x47, Get(TVP_REMOTE_KEY));
    EXPECT_EQ(0x0Au, Echo("RemoteCode"));
    EXPECT_EQ(0x0Au, Echo("RmreadData"));
    g_now += 400;
    // The limit is inclusive: exactly 400 ms after the accepted poll the key is still held back.
    EXPECT_EQ(0, Get(TVP_REMOTE_KEY)) << "400 ms: still the same press";
    g_now += 1;
    // The poll refused 1 ms earlier did not restart the interval; otherwise this one would be
    // refused as well.
    EXPECT_EQ(0x47, Get(TVP_REMOTE_KEY)) << "401 ms";
    EXPECT_EQ(0, Cx880SimRefused());
}

} // namespace
