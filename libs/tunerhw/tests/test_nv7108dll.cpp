// The shipped tunerhw.dll on an nVidia video-in board: the stand-in NVGPIO.DLL drives a simulated board
// assembled from a description, and the tests look at that board's chips through the stand-in's own test
// exports. The library is driven only through its exports; the card key Software\Morvane\NVTV comes from the
// card configuration utility's writer. The remote control's time rules run on a test clock: the library's
// import of timeGetTime is pointed at the test's clock.
#include "cardkey_writer.h"
#include "regsnapshot.h"
#include "tvcmd_testenv.h"

#include "tunerhw/tvparam.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>

using namespace tunerhw_test;

namespace
{

const char kCardKey[] = "Software\\Morvane\\NVTV";
const char kModel[] = "NV Test Board";

std::string ProductionDll()
{
    return testsupport::HostPathToWin(TUNERHW_DLL_PATH);
}

std::string StandinDll()
{
    return testsupport::HostPathToWin(NVGPIO_STANDIN_PATH);
}

std::string NoEntryDll()
{
    return testsupport::HostPathToWin(NVGPIO_NOENTRY_PATH);
}

// --- The test clock behind the library's timeGetTime ---

DWORD g_now = 100000;

DWORD WINAPI TestTime()
{
    return g_now;
}

// Points the module's import of dll!function at the replacement; false when the module does not import it.
bool HookImport(HMODULE module, const char* dll, const char* function, void* replacement)
{
    BYTE* base = reinterpret_cast<BYTE*>(module);
    const IMAGE_DOS_HEADER* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const IMAGE_NT_HEADERS* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (!dir.VirtualAddress)
        return false;
    for (auto* imp = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress); imp->Name; imp++) {
        if (_stricmp(reinterpret_cast<const char*>(base + imp->Name), dll) != 0)
            continue;
        auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(
            base + (imp->OriginalFirstThunk ? imp->OriginalFirstThunk : imp->FirstThunk));
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + imp->FirstThunk);
        for (; names->u1.AddressOfData; names++, slots++) {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal))
                continue;
            auto* byName = reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            if (strcmp(reinterpret_cast<const char*>(byName->Name), function) != 0)
                continue;
            DWORD old = 0;
            VirtualProtect(&slots->u1.Function, sizeof(slots->u1.Function), PAGE_READWRITE, &old);
            slots->u1.Function = reinterpret_cast<DWORD_PTR>(replacement);
            VirtualProtect(&slots->u1.Function, sizeof(slots->u1.Function), old, &old);
            return true;
        }
    }
    return false;
}

// --- The stand-in's test exports ---

struct Sim {
    HMODULE module = nullptr;
    void (*reset)() = nullptr;
    int (*peek)(int, int) = nullptr;
    int (*history)(int, char*, int) = nullptr;
    void (*clearHistory)() = nullptr;
    long (*counter)(const char*) = nullptr;
    void (*refuse)(int, int) = nullptr;
    void (*pressKey)(int) = nullptr;

    template <class T> void Take(T& fn, const char* name)
    {
        fn = reinterpret_cast<T>(reinterpret_cast<void*>(GetProcAddress(module, name)));
    }
    bool Load(const std::string& path)
    {
        module = LoadLibraryA(path.c_str());
        if (!module)
            return false;
        Take(reset, "NvSimReset");
        Take(peek, "NvSimPeek");
        Take(history, "NvSimHistory");
        Take(clearHistory, "NvSimClearHistory");
        Take(counter, "NvSimCounter");
        Take(refuse, "NvSimRefuse");
        Take(pressKey, "NvSimPressKey");
        return reset && peek && history && clearHistory && counter && refuse && pressKey;
    }
    void Free()
    {
        if (module)
            FreeLibrary(module);
        module = nullptr;
    }
    // The chip's history, one entry a line.
    std::vector<std::string> History(int address) const
    {
        std::vector<char> text(65536);
        std::vector<std::string> lines;
        if (history(address, text.data(), (int)text.size()) < 0)
            return {"<no chip>"};
        std::istringstream in(text.data());
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
    // The register writes of a register chip to one register, oldest first.
    std::vector<int> Writes(int address, int reg) const
    {
        std::vector<int> values;
        for (const std::string& line : History(address)) {
            unsigned r = 0, v = 0;
            if (sscanf(line.c_str(), "%02X=%02X", &r, &v) == 2 && (int)r == reg)
                values.push_back((int)v);
        }
        return values;
    }
};

// A board: its description for the stand-in and its card key values (over the defaults below).
struct BoardSpec {
    std::string chips;
    std::map<std::string, std::string> card;
    std::string keys; // extra [Board] lines
};

const std::map<std::string, std::string> kCardDefaults = {
    {"Company", "Test Boards"},  {"Product", "NV28 TV"},      {"Function", "TV+FM"},    {"AgpioStart", "0x8425"},
    {"AudioTV", "0x1"},          {"AudioFM", "0x2"},          {"AudioLine", "0x0"},     {"AudioNC", "0x3"},
    {"MTSioStart", "0x0"},       {"MTSioEnd", "0x0"},         {"RemoteDecoder", "0x0"}, {"RemoteI2C", "0x0"},
    {"Saa711I2C", "0x42"},       {"TunerI2C", "0xC0"},        {"TunerBrand", "0x1"},    {"VideoComposite", "0xC0"},
    {"VideoSVideo", "0xC7"},     {"VideoTuner", "0xC5"},      {"RemoteKey00", "0x00120005"},
    {"RemoteKey01", "0x00140006"},
};

const char kTdaBoard[] = "SAA7108@0x42 tuner@0xC0 TDA8425@0x82";

class NvBoard : public LibWorld
{
  protected:
    void SetUp() override
    {
        LibWorld::SetUp();
        folder_ = testsupport::ExeDir() + "\\nvgpio.tmp";
        CreateDirectoryA(folder_.c_str(), nullptr);
        script_ = folder_ + "\\nvgpio.ini";
        cardFile_ = dir_ + "\\nvcard.ini";
        SetTvIni("DATA", "Debug", "1");
        testsupport::RemoveFile(scenario_.path());
        g_now = 100000;
    }
    void TearDown() override
    {
        lib_.reset();
        sim_.Free();
        SetDllDirectoryA(nullptr);
        testsupport::RemoveFile(folder_ + "\\NVGPIO.DLL");
        testsupport::RemoveFile(script_);
        RemoveDirectoryA(folder_.c_str());
        LibWorld::TearDown();
    }

    // The board's description beside the stand-in, its card key, and the stand-in (copied into the folder
    // the library's search finds first) held by this process so that its board outlives the library's
    // loads.
    void Board(const BoardSpec& spec, const char* dll = nullptr, bool hold = true)
    {
        std::string script = "[Board]\r\nChips=" + spec.chips + "\r\n" + spec.keys;
        testsupport::WriteFileBytes(script_, script);
        std::map<std::string, std::string> card = kCardDefaults;
        for (const auto& kv : spec.card)
            card[kv.first] = kv.second;
        std::string text = std::string("[") + kModel + "]\r\nHKey=" + kCardKey + "\r\n";
        for (const auto& kv : card)
            text += kv.first + "=" + kv.second + "\r\n";
        testsupport::WriteFileBytes(cardFile_, text);
        ASSERT_TRUE(CardKeyWrite(cardFile_, kModel));
        if (dll) {
            ASSERT_TRUE(CopyFileA(dll, (folder_ + "\\NVGPIO.DLL").c_str(), FALSE));
        }
        SetDllDirectoryA(folder_.c_str());
        if (dll && hold) {
            ASSERT_TRUE(sim_.Load(folder_ + "\\NVGPIO.DLL"));
            sim_.reset();
        }
    }
    void Steps(const char* key, const char* value)
    {
        WritePrivateProfileStringA("Steps", key, value, script_.c_str());
    }

    // The library loaded with its clock on the test's; then the driver load of the board.
    int Load(int type = TV_DRV_NVIDIA)
    {
        lib_.reset(new DllLibrary(ProductionDll()));
        EXPECT_TRUE(lib_->set && lib_->get);
        if (!lib_->set)
            return -100;
        EXPECT_TRUE(HookImport(lib_->module, "winmm.dll", "timeGetTime", reinterpret_cast<void*>(TestTime)));
        return lib_->set(TVP_LOAD_DRIVER, type);
    }
    int Set(DWORD command, int value) { return lib_->set(command, value); }
    int Get(DWORD command) { return lib_->get(command); }
    int Reg(int address, int reg) { return sim_.peek(address, reg); }

    bool LogHas(const std::string& text) const
    {
        for (const std::string& line : LogLines()) {
            if (line.find(text) != std::string::npos)
                return true;
        }
        return false;
    }
    // The log lines' texts after their "Mnnnn=" prefix.
    std::vector<std::string> LogTexts() const
    {
        std::vector<std::string> out;
        for (const std::string& line : LogLines()) {
            const size_t eq = line.find('=');
            if (eq != std::string::npos && line[0] == 'M')
                out.push_back(line.substr(eq + 1));
        }
        return out;
    }
    // The sound system follows the country at every load: 1 for the US (the default), 36 for Korea (a
    // NICAM/A2 system on the NTSC channel plans).
    void SetAudioMode(DWORD mode)
    {
        if (mode == 36)
            SetSettings("Country", "Country", "Korea");
    }
    void SetSettings(const char* section, const char* key, const char* value)
    {
        WritePrivateProfileStringA(section, key, value, settings_.c_str());
    }

    std::string folder_, script_, cardFile_;
    Sim sim_;
    std::unique_ptr<DllLibrary> lib_;
    testsupport::ScopedFile scenario_{testsupport::WinDirFile("QLCARD.INI")};
    RegKeySnapshot nvtv_{HKEY_LOCAL_MACHINE, kCardKey};
    RegKeySnapshot tv1Key_{HKEY_LOCAL_MACHINE, "Software\\Morvane\\TV1"};
    RegKeySnapshot audio_{HKEY_LOCAL_MACHINE, "Software\\Morvane\\TVAudio"};
};

// --- Driver load ---

TEST_F(NvBoard, LoadsWithItsLogLinesAndWellFormedTransfers)
{
    Board({kTdaBoard, {}, ""}, StandinDll().c_str());
    ASSERT_EQ(TV_OK, Load());
    EXPECT_EQ(TV_DRV_NVIDIA, Get(TVP_DRIVER_TYPE));
    const std::vector<std::string> log = LogTexts();
    const char* const expected[] = {"NVwdm nVidia + SAA7108", "LoadLibrary NVGPIO.DLL OK",
                                    "LoadLibrary NVGPIO.DLL Init OK", "tunerhw.DLL Load OK !"};
    auto at = log.begin();
    for (const char* line : expected) {
        at = std::find(at, log.end(), line);
        EXPECT_NE(log.end(), at) << "missing or out of order: " << line;
    }
    EXPECT_EQ("0", IniGet("TV", "MicroTuner", settings_.path()));
    // The decoder's registers 9, 3 and 2 were read for the unload and the remote poll, and the chroma
    // standard of NTSC-M written (bits 0 in 14, 15 without bit 7).
    EXPECT_EQ((std::vector<int>{0x00}), sim_.Writes(0x42, 0x0E));
    EXPECT_EQ(0, sim_.counter("malformed"));
    EXPECT_EQ(0, sim_.counter("portMismatch"));
    EXPECT_EQ(0x40, sim_.counter("lastOpenFlags") & 0xF0) << "an NV28 board's port flags";
    EXPECT_EQ("0", Flag("i2cAccessing"));
    EXPECT_EQ("0", Flag("rmDisable"));
}

struct PortFlagCase {
    const char* company;
    const char* product;
    int flags;
};

class PortFlags : public NvBoard, public ::testing::WithParamInterface<PortFlagCase>
{
};

// The port flags come from the maker and the graphics chip: NV17/18/25/28 and RZV boards 0x40, NV11 and
// CORVID boards 0, and a board of none of these keeps what the previous load chose.
TEST_P(PortFlags, FollowTheBoard)
{
    const PortFlagCase& c = GetParam();
    Board({kTdaBoard, {{"Company", "Test Boards"}, {"Product", "NV28"}}, ""}, StandinDll().c_str());
    ASSERT_EQ(TV_OK, Load());
    Board({kTdaBoard, {{"Company", c.company}, {"Product", c.product}}, ""}, nullptr);
    ASSERT_EQ(TV_OK, lib_->set(TVP_LOAD_DRIVER, TV_DRV_NVIDIA));
    EXPECT_EQ(c.flags, sim_.counter("lastOpenFlags") & 0xF0);
    EXPECT_EQ(0, sim_.counter("portMismatch"));
}

INSTANTIATE_TEST_SUITE_P(Table, PortFlags,
                         ::testing::Values(PortFlagCase{"Test Boards", "GeForce NV11 VIVO", 0},
                                           PortFlagCase{"CORVID", "NV28", 0},
                                           PortFlagCase{"RZV Vision", "NV11", 0x40},
                                           PortFlagCase{"Test Boards", "GeForce VIVO", 0x40}));

struct FallbackCase {
    const char* what;
    int dll; // 0 none, 1 the stand-in, 2 the one without nvuGPIOAccess32
    const char* init;
    bool initLogged;
};

class Fallback : public NvBoard, public ::testing::WithParamInterface<FallbackCase>
{
};

// Without a usable access library the load fails, the generic path takes over, and the board's bus sees
// nothing.
TEST_P(Fallback, ToTheGenericBackEnd)
{
    const FallbackCase& c = GetParam();
    const std::string dll = c.dll == 1 ? StandinDll() : NoEntryDll();
    Board({kTdaBoard, {}, ""}, c.dll ? dll.c_str() : nullptr, c.dll != 0);
    Steps("Init", c.init);
    if (c.dll)
        sim_.reset();
    EXPECT_EQ(TV_ERR_BUSY, Load());
    EXPECT_EQ(TV_DRV_GENERIC, Get(TVP_DRIVER_TYPE));
    EXPECT_TRUE(LogHas("=MVNNVWDM.DLL Load Fail !"));
    EXPECT_EQ(c.initLogged, LogHas("=LoadLibrary NVGPIO.DLL OK"));
    EXPECT_FALSE(LogHas("=LoadLibrary NVGPIO.DLL Init OK"));
    EXPECT_FALSE(LogHas("=tunerhw.DLL Load OK !"));
    if (c.dll) {
        EXPECT_EQ(0, sim_.counter("opens")) << "the board's bus was used";
    }
}

INSTANTIATE_TEST_SUITE_P(Table, Fallback,
                         ::testing::Values(FallbackCase{"no library", 0, "1", false},
                                           FallbackCase{"no nvuGPIOAccess32", 2, "1", false},
                                           FallbackCase{"bus not ready", 1, "0", true}));

// --- Tuning ---

// Channel 2 of the cable plan is the scenario's stereo station at 55.25 MHz: (55.25 + 45.75) x 16 = 0x0650.
// The decoder's input goes to the tuner first.
TEST_F(NvBoard, ChannelTunesTheBoardsTunerOntoTheStation)
{
    Board({kTdaBoard, {}, ""}, StandinDll().c_str());
    ASSERT_EQ(TV_OK, Load());
    ASSERT_EQ(TV_OK, Set(TVP_SOURCE, TV_SOURCE_TUNER_CABLE));
    sim_.clearHistory();
    EXPECT_EQ(TV_OK, Set(TVP_CHANNEL, 2));
    const std::vector<std::string> tuner = sim_.History(0xC0);
    ASSERT_EQ(1u, tuner.size());
    EXPECT_EQ(0u, tuner[0].find("divider=0650")) << tuner[0];
    EXPECT_EQ((std::vector<int>{0xC5}), sim_.Writes(0x42, 0x02)) << "the tuner input before tuning";
    EXPECT_EQ(0, sim_.counter("malformed"));
    EXPECT_EQ(TV_ERR_NO_CARRIER, Set(TVP_CHANNEL, 4)) << "no station on channel 4";
}

// A tuner that tunes itself: the library's own routines program it register by register through this
// back-end, and the FM command goes the same way.
TEST_F(NvBoard, MicroTunerIsProgrammedRegisterByRegister)
{
    Board({"SAA7108@0x42 microtuner@0xC0 TDA8425@0x82", {{"TunerBrand", "0x80"}}, ""}, StandinDll().c_str());
    ASSERT_EQ(TV_OK, Load());
    EXPECT_EQ("1", IniGet("TV", "MicroTuner", settings_.path()));
    ASSERT_EQ(TV_OK, Set(TVP_SOURCE, TV_SOURCE_TUNER_CABLE));
    sim_.clearHistory();
    EXPECT_EQ(TV_OK, Set(TVP_CHANNEL, 2));
    // Set-up, tuning and "done" in the control register, programmed twice on this board.
    EXPECT_EQ((std::vector<int>{0xFF, 0x86, 0x20, 0xFF, 0x86, 0x20}), sim_.Writes(0xC0, 0x02));

    CountingWindow tv;
    SetFolder("hWndVFW", tv.Decimal());
    sim_.clearHistory();
    Set(TVP_FM_FREQUENCY, 98100);
    EXPECT_EQ((std::vector<int>{0xFF, 0x86, 0x20, 0xFF, 0x86, 0x20}), sim_.Writes(0xC0, 0x02));
}

// A load of a board without the micro tuner after one with it tunes FM through the PLL again:
// (98,100 + 10,700) / 50 = 2176 = 0x0880, control 0x88A5.
TEST_F(NvBoard, LaterLoadWithoutTheMicroTunerTunesFmByDivider)
{
    Board({"SAA7108@0x42 microtuner@0xC0 TDA8425@0x82", {{"TunerBrand", "0x80"}}, ""}, StandinDll().c_str());
    ASSERT_EQ(TV_OK, Load());
    Board({kTdaBoard, {{"TunerBrand", "0x1"}}, ""}, nullptr);
    sim_.reset();
    ASSERT_EQ(TV_OK, lib_->set(TVP_LOAD_DRIVER, TV_DRV_NVIDIA));
    EXPECT_EQ("0", IniGet("TV", "MicroTuner", settings_.path()));
    CountingWindow tv;
    SetFolder("hWndVFW", tv.Decimal());
    Set(TVP_FM_FREQUENCY, 98100);
    const std::vector<std::string> tuner = sim_.History(0xC0);
    ASSERT_EQ(1u, tuner.size());
    EXPECT_EQ("divider=0880 control=88 band=A5", tuner[0]);
}

// --- Video ---

struct PictureCase {
    DWORD command;
    int value;
    int reg;
    int written;
};

class Picture : public NvBoard, public ::testing::WithParamInterface<PictureCase>
{
};

TEST_P(Picture, WritesTheDecoderRegister)
{
    const PictureCase& c = GetParam();
    Board({kTdaBoard, {}, ""}, StandinDll().c_str());
    ASSERT_EQ(TV_OK, Load());
    EXPECT_EQ(128, Get(c.command)) << "initial value";
    EXPECT_EQ(TV_OK, Set(c.command, c.value));
    EXPECT_EQ(c.written, Reg(0x42, c.reg));
    EXPECT_EQ(c.value, Get(c.command));
}

INSTANTIATE_TEST_SUITE_P(Table, Picture,
                         ::testing::Values(PictureCase{TVP_BRIGHTNESS, 200, 0x0A, 200},
                                           PictureCase{TVP_CONTRAST, 255, 0x0B, 127},
                                           PictureCase{TVP_SATURATION, 101, 0x0C, 50},
                                           PictureCase{TVP_HUE, 127, 0x0D, 255},
                                           PictureCase{TVP_HUE, 128, 0x0D, 0},
                                           PictureCase{TVP_HUE, 0, 0x0D, 128}));

struct SourceCase {
    const char* what;
    bool expander;
    int source;
    int result;
    int reg2;     // -1: not written
    int expanderPort; // -1: no expander
    int tdaSwitch;    // -1: not written
};

void PrintTo(const SourceCase& c, std::ostream* os)
{
    *os << c.what;
}

class Source : public NvBoard, public ::testing::WithParamInterface<SourceCase>
{
};

// Sources route the decoder input and the sound; expander boards switch the video on the expander instead.
TEST_P(Source, RoutesDecoderInputSoundAndExpander)
{
    const SourceCase& c = GetParam();
    BoardSpec spec{kTdaBoard, {}, ""};
    if (c.expander) {
        spec.chips += " PCF8574@0x40";
        spec.card = {{"RemoteDecoder", "0x8574"}, {"RemoteI2C", "0x40"}, {"VideoComposite", "0xC5"}};
    }
    Board(spec, StandinDll().c_str());
    ASSERT_EQ(TV_OK, Load());
    sim_.clearHistory();
    EXPECT_EQ(c.result, Set(TVP_SOURCE, c.source));
    const std::vector<int> reg2 = sim_.Writes(0x42, 0x02);
    EXPECT_EQ(c.reg2 < 0 ? std::vector<int>{} : std::vector<int>{c.reg2}, reg2);
    if (c.expanderPort >= 0) {
        EXPECT_EQ(c.expanderPort, Reg(0x40, 0));
    }
    const std::vector<int> tda = sim_.Writes(0x82, 0x08);
    if (c.tdaSwitch < 0) {
        EXPECT_TRUE(tda.empty());
    } else {
        EXPECT_EQ(std::vector<int>{c.tdaSwitch}, tda);
    }
    // The chroma standard is written whatever the source.
    EXPECT_EQ(1u, sim_.Writes(0x42, 0x0E).size());
}

INSTANTIATE_TEST_SUITE_P(
    Table, Source,
    ::testing::Values(SourceCase{"composite", false, 0, TV_OK, 0xC0, -1, 0xCE},
                      SourceCase{"S-Video", false, 1, TV_OK, 0xC7, -1, 0xCE},
                      SourceCase{"cable tuner", false, 4, TV_OK, 0xC5, -1, 0xCF},
                      SourceCase{"FM", false, 3, TV_OK, 0xC5, -1, 0xCF},
                      SourceCase{"camera refused", false, 2, TV_ERR_RANGE, -1, -1, -1},
                      SourceCase{"expander composite", true, 0, TV_OK, 0xC5, 0xFF, -1},
                      SourceCase{"expander S-Video", true, 1, TV_OK, 0xC7, 0xBF, -1},
                      SourceCase{"expander tuner", true, 5, TV_OK, 0xC5, 0x7F, -1},
                      SourceCase{"expander camera", true, 2, TV_OK, 0xC5, 0x3F, -1}));

// The luminance registers are written only when the source changes: the first composite leaves them alone
// (the remembered source starts as composite), S-Video writes 0xC0 and 0x23, composite again 0x40 and 0x23.
TEST_F(NvBoard, LuminanceRegistersFollowSourceChangesOnly)
{
    Board({kTdaBoard, {}, ""}, StandinDll().c_str());
    ASSERT_EQ(TV_OK, Load());
    sim_.clearHistory();
    Set(TVP_SOURCE, TV_SOURCE_COMPOSITE);
    EXPECT_TRUE(sim_.Writes(0x42, 0x09).empty());
    Set(TVP_SOURCE, TV_SOURCE_SVIDEO);
    Set(TVP_DECODER_REFRESH, 0);
    Set(TVP_SOURCE, TV_SOURCE_COMPOSITE);
    EXPECT_EQ((std::vector<int>{0xC0, 0x40}), sim_.Writes(0x42, 0x09));
    EXPECT_EQ((std::vector<int>{0x23, 0x23}), sim_.Writes(0x42, 0x03));
}

class PortBits : public NvBoard, public ::testing::WithParamInterface<int>
{
};

// The decoder's port bits 3-4 carry the value crosswise (1 -> 0x10, 2 -> 0x08) and read back the same.
TEST_P(PortBits, SetAndReadBack)
{
    const int value = GetParam();
    Board({kTdaBoard, {}, ""}, StandinDll().c_str());
    ASSERT_EQ(TV_OK, Load());
    const int bits[4] = {0x00, 0x10, 0x08, 0x18};
    for (DWORD command : {TVP_GPIO_ENABLE, TVP_GPIO_DATA}) {
        sim_.clearHistory();
        EXPECT_EQ(TV_OK, Set(command, value));
        EXPECT_EQ(0x00, Reg(0x42, 0x84));
        EXPECT_EQ(0xF0, Reg(0x42, 0x86));
        EXPECT_EQ(bits[value], Reg(0x42, 0x85) & 0x18);
        EXPECT_EQ(2u, sim_.Writes(0x42, 0x85).size());
        EXPECT_EQ(value, Get(TVP_GPIO_ENABLE));
        EXPECT_EQ(value, Get(TVP_GPIO_DATA));
    }
}

INSTANTIATE_TEST_SUITE_P(Table, PortBits, ::testing::Values(0, 1, 2, 3));

// --- Sound ---

// The MSP3410's BTSC sequence for stereo in the US sound system (AudioMode 1): control reset, demodulator,
// sound processing; the stereo demodulator value from [MSP] Stereo (default 0x21 here, written back).
TEST_F(NvBoard, MspBtscSequence)
{
    SetAudioMode(1);
    Board({"SAA7108@0x42 tuner@0xC0 MSP3410@0x80 TDA9850@0xB4 TDA9850@0xB6",
           {{"MTSioStart", "0x3410"}, {"AgpioStart", "0x0"}},
           ""},
          StandinDll().c_str());
    ASSERT_EQ(TV_OK, Load());
    EXPECT_EQ(TV_OK, Set(TVP_AUDIO_MODE, 2));
    EXPECT_EQ((std::vector<std::string>{"00 0000=8000", "00 0000=0000", "10 0030=2000", "12 0008=0120",
                                        "10 0020=0021", "12 000E=2400", "12 0010=5A00", "12 0000=7300"}),
              sim_.History(0x80));
    EXPECT_EQ("33", IniGet("MSP", "Stereo", settings_.path()));
    EXPECT_EQ(0x40, Reg(0xB4, 6));
    EXPECT_EQ(0x40, Reg(0xB6, 6));
    EXPECT_EQ(6, Get(TVP_AUDIO_STATUS)) << "an MSP board reports both";
    EXPECT_TRUE(LogHas("=Set MSP (BTSC)"));
}

struct MspCase {
    int mode;
    DWORD audioMode;
    const char* sound; // the sound-processing 0x0008 value
    const char* demod; // the demodulator 0x0020 value
};

class MspModes : public NvBoard, public ::testing::WithParamInterface<MspCase>
{
};

TEST_P(MspModes, SoundAndDemodulatorValues)
{
    const MspCase& c = GetParam();
    SetAudioMode(c.audioMode);
    Board({"SAA7108@0x42 tuner@0xC0 MSP3410@0x80 NICAM@0xB0", {{"MTSioStart", "0x3410"}, {"AgpioStart", "0x0"}}, ""},
          StandinDll().c_str());
    ASSERT_EQ(TV_OK, Load());
    Set(TVP_AUDIO_MODE, c.mode);
    const std::vector<std::string> msp = sim_.History(0x80);
    ASSERT_EQ(8u, msp.size());
    EXPECT_EQ(std::string("12 0008=") + c.sound, msp[3]);
    EXPECT_EQ(std::string("10 0020=") + c.demod, msp[4]);
}

INSTANTIATE_TEST_SUITE_P(Table, MspModes,
                         ::testing::Values(MspCase{3, 1, "0130", "0002"}, MspCase{4, 1, "0410", "0021"},
                                           MspCase{5, 1, "0300", "0021"}, MspCase{9, 1, "0130", "0002"},
                                           MspCase{2, 36, "0120", "0008"}, MspCase{3, 36, "0030", "0008"},
                                           MspCase{4, 36, "0320", "0008"}, MspCase{5, 36, "0420", "0008"}));

struct Tda9850Case {
    int mode;
    int reg6;
};

class Tda9850Modes : public NvBoard, public ::testing::WithParamInterface<Tda9850Case>
{
};

TEST_P(Tda9850Modes, ModeRegisterOfBothAddresses)
{
    const Tda9850Case& c = GetParam();
    SetAudioMode(1);
    Board({"SAA7108@0x42 tuner@0xC0 TDA8425@0x82 TDA9850@0xB4 TDA9850@0xB6", {{"MTSioStart", "0x9850"}}, ""},
          StandinDll().c_str());
    ASSERT_EQ(TV_OK, Load());
    EXPECT_EQ(TV_OK, Set(TVP_AUDIO_MODE, c.mode));
    EXPECT_EQ((std::vector<int>{c.reg6}), sim_.Writes(0xB4, 6));
    EXPECT_EQ((std::vector<int>{c.reg6}), sim_.Writes(0xB6, 6));
}

INSTANTIATE_TEST_SUITE_P(Table, Tda9850Modes,
                         ::testing::Values(Tda9850Case{2, 0x40}, Tda9850Case{3, 0x00}, Tda9850Case{4, 0xC0},
                                           Tda9850Case{5, 0xC0}, Tda9850Case{10, 0x00}));

struct PortModeCase {
    const char* what;
    const char* chips;
    const char* decoder;
    int address; // where the byte goes
    int reg;     // -1: a byte without register
    int mode;
    int value;
};

void PrintTo(const PortModeCase& c, std::ostream* os)
{
    *os << c.what;
}

class SoundPortModes : public NvBoard, public ::testing::WithParamInterface<PortModeCase>
{
};

// The sound port's byte by mode, kept in the card key as MTSioSW.
TEST_P(SoundPortModes, ByteAndCardKey)
{
    const PortModeCase& c = GetParam();
    SetAudioMode(1);
    Board({c.chips, {{"RemoteDecoder", c.decoder}, {"RemoteI2C", "0x30"}, {"AgpioStart", "0x0"}}, ""},
          StandinDll().c_str());
    ASSERT_EQ(TV_OK, Load());
    sim_.clearHistory();
    EXPECT_EQ(TV_OK, Set(TVP_AUDIO_MODE, c.mode));
    if (c.reg >= 0) {
        EXPECT_EQ(std::vector<int>{c.value}, sim_.Writes(c.address, c.reg));
    } else {
        EXPECT_EQ(c.value, Reg(c.address, 0));
    }
    DWORD stored = 0;
    ASSERT_TRUE(RegGetDword(HKEY_LOCAL_MACHINE, kCardKey, "MTSioSW", &stored));
    EXPECT_EQ((DWORD)c.value, stored);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SoundPortModes,
    ::testing::Values(PortModeCase{"868 mono", "SAA7108@0x42 tuner@0xC0 port868@0x30", "0x364", 0x30, 1, 3, 0x0C},
                      PortModeCase{"868 SAP", "SAA7108@0x42 tuner@0xC0 port868@0x30", "0x364", 0x30, 1, 4, 0x13},
                      PortModeCase{"868 stereo", "SAA7108@0x42 tuner@0xC0 port868@0x30", "0x364", 0x30, 1, 2, 0x0B},
                      PortModeCase{"872 mono", "SAA7108@0x42 tuner@0xC0 remote@0x30 port872@0x32", "0x368", 0x32,
                                   -1, 3, 0x0C},
                      PortModeCase{"872 SAP2", "SAA7108@0x42 tuner@0xC0 remote@0x30 port872@0x32", "0x368", 0x32,
                                   -1, 5, 0x13}));

// Outside the BTSC countries the NICAM decoder is looked for (register 1 := 200, register 0, then its
// identity register) and loaded with the sound system's block: for Korea's system 36 in stereo, register
// 11 is 0x06, 20 is 0, 22 is 1, 9 is 0xC8, 14 is 0 and 19 is 0x81.
TEST_F(NvBoard, NicamDecoderProbedAndLoaded)
{
    SetAudioMode(36);
    Board({"SAA7108@0x42 tuner@0xC0 TDA8425@0x82 NICAM@0xB0", {}, ""}, StandinDll().c_str());
    ASSERT_EQ(TV_OK, Load());
    EXPECT_EQ(TV_OK, Set(TVP_AUDIO_MODE, 2));
    const std::vector<std::string> writes = sim_.History(0xB0);
    ASSERT_EQ(25u, writes.size());
    EXPECT_EQ("01=C8", writes[0]);
    for (int i = 0; i < 24; i++)
        EXPECT_EQ(0, writes[i + 1].compare(0, 3, (i < 16 ? "0" : "1") + std::string(1, "0123456789ABCDEF"[i & 15]) + "="));
    EXPECT_EQ(0x06, Reg(0xB0, 11));
    EXPECT_EQ(0x00, Reg(0xB0, 20));
    EXPECT_EQ(0x01, Reg(0xB0, 22));
    EXPECT_EQ(0xC8, Reg(0xB0, 9));
    EXPECT_EQ(0x00, Reg(0xB0, 14));
    EXPECT_EQ(0x81, Reg(0xB0, 19));
    // Found once: the next mode goes straight to the block.
    sim_.clearHistory();
    Set(TVP_AUDIO_MODE, 3);
    EXPECT_EQ(24u, sim_.History(0xB0).size());
    EXPECT_TRUE(LogHas("=Set NICAM"));
}

// A decoder that neither reports sound nor identifies itself is not there: nothing is loaded, and it is
// looked for again at the next sound mode. One that does not answer at all is not taken for one either.
TEST_F(NvBoard, NicamDecoderNotFoundIsLookedForAgain)
{
    SetAudioMode(36);
    Board({"SAA7108@0x42 tuner@0xC0 TDA8425@0x82 NICAM@0xB0:0", {}, ""}, StandinDll().c_str());
    ASSERT_EQ(TV_OK, Load());
    Set(TVP_AUDIO_MODE, 2);
    Set(TVP_AUDIO_MODE, 3);
    EXPECT_EQ((std::vector<std::string>{"01=C8", "01=C8"}), sim_.History(0xB0));

    testsupport::WriteFileBytes(scenario_.path(), "[Faults]\r\nNoAck=0xB0\r\n");
    sim_.reset();
    Set(TVP_AUDIO_MODE, 2);
    Set(TVP_AUDIO_MODE, 3);
    EXPECT_EQ(0u, sim_.History(0xB0).size()) << "no block for a silent address";
}

struct StatusCase {
    const char* what;
    const char* chips;
    std::map<std::string, std::string> card;
    DWORD audioMode;
    int channel;
    int status;
};

void PrintTo(const StatusCase& c, std::ostream* os)
{
    *os << c.what;
}

class ReceivedSound : public NvBoard, public ::testing::WithParamInterface<StatusCase>
{
};

// The received sound of the scenario's stations: channel 2 stereo, channel 7 a second language, channel 3
// mono.
TEST_P(ReceivedSound, StatusOfTheTunedStation)
{
    const StatusCase& c = GetParam();
    SetAudioMode(c.audioMode);
    Board({c.chips, c.card, ""}, StandinDll().c_str());
    ASSERT_EQ(TV_OK, Load());
    ASSERT_EQ(TV_OK, Set(TVP_SOURCE, TV_SOURCE_TUNER_CABLE));
    ASSERT_EQ(TV_OK, Set(TVP_CHANNEL, c.channel));
    EXPECT_EQ(c.status, Get(TVP_AUDIO_STATUS));
}

const char kTda9850Board[] = "SAA7108@0x42 tuner@0xC0 TDA8425@0x82 TDA9850@0xB6";
const char kPort868Board[] = "SAA7108@0x42 tuner@0xC0 TDA8425@0x82 port868@0x30";
const char kNicamBoard[] = "SAA7108@0x42 tuner@0xC0 TDA8425@0x82 NICAM@0xB0";

INSTANTIATE_TEST_SUITE_P(
    Table, ReceivedSound,
    ::testing::Values(StatusCase{"TDA9850 stereo", kTda9850Board, {{"MTSioStart", "0x9850"}}, 1, 2, 2},
                      StatusCase{"TDA9850 second language", kTda9850Board, {{"MTSioStart", "0x9850"}}, 1, 7, 4},
                      StatusCase{"TDA9850 mono", kTda9850Board, {{"MTSioStart", "0x9850"}}, 1, 3, 0},
                      StatusCase{"868 port stereo", kPort868Board,
                                 {{"RemoteDecoder", "0x364"}, {"RemoteI2C", "0x30"}}, 1, 2, 2},
                      StatusCase{"868 port second language", kPort868Board,
                                 {{"RemoteDecoder", "0x364"}, {"RemoteI2C", "0x30"}}, 1, 7, 4},
                      StatusCase{"NICAM stereo", kNicamBoard, {}, 36, 2, 2},
                      StatusCase{"NICAM second language", kNicamBoard, {}, 36, 7, 4},
                      StatusCase{"nothing to ask", kTdaBoard, {}, 1, 2, 0}));

// The TDA8425 board: sound off mutes, on unmutes; the level is written with each input switch.
TEST_F(NvBoard, Tda8425MuteAndInput)
{
    Board({kTdaBoard, {}, ""}, StandinDll().c_str());
    ASSERT_EQ(TV_OK, Load());
    ASSERT_EQ(TV_OK, Set(TVP_SOURCE, TV_SOURCE_TUNER_CABLE));
    EXPECT_EQ(0xCF, Reg(0x82, 8));
    EXPECT_EQ(0xFF, Reg(0x82, 0)) << "level 240: 0x30 + 15, with 0xC0";
    EXPECT_EQ(0xFF, Reg(0x82, 1));
    EXPECT_EQ(TV_OK, Set(TVP_AUDIO_ENABLE, 0));
    EXPECT_EQ(0xEF, Reg(0x82, 8));
    EXPECT_EQ(TV_OK, Set(TVP_AUDIO_ENABLE, 1));
    EXPECT_EQ(0xCF, Reg(0x82, 8));
    EXPECT_TRUE(LogHas("=TDA8425SetInputSwitch(1, CF, F0)"));
    EXPECT_TRUE(LogHas("=TDA8425SetVolume(F0, 3F)"));
    EXPECT_TRUE(LogHas("=TDA8425SetMute(01, EF)"));
}

// Sound on before any audio source was chosen has nothing to switch to (a board without the TDA8425).
TEST_F(NvBoard, SoundOnBeforeAnySourceIsRefused)
{
    Board({"SAA7108@0x42 tuner@0xC0", {{"AgpioStart", "0x0"}}, ""}, StandinDll().c_str());
    ASSERT_EQ(TV_OK, Load());
    EXPECT_EQ(TV_ERR_RANGE, Set(TVP_AUDIO_ENABLE, 1));
}

// --- Remote control ---

// Keys on the expander board: delivered as 0x40 | key from the card key's table, one bus read per 120 ms,
// the same code again within 250 ms of its acceptance dropped, codes of 0x20 and up and codes no entry
// carries give nothing.
TEST_F(NvBoard, RemoteDeliversFiltersAndRateLimits)
{
    Board({kTdaBoard + std::string(" PCF8574@0x40"), {{"RemoteDecoder", "0x8574"}, {"RemoteI2C", "0x40"}},
           "Key=0,0x12\r\n"},
          StandinDll().c_str());
    ASSERT_EQ(TV_OK, Load());
    Get(TVP_REMOTE_KEY); // the load's decoder writes make the first poll skip its turn
    g_now += 1000;
    EXPECT_EQ(0x45, Get(TVP_REMOTE_KEY)) << "the description's key";

    sim_.pressKey(0x14);
    g_now += 50;
    EXPECT_EQ(0, Get(TVP_REMOTE_KEY)) << "within 120 ms of the last poll";
    g_now += 80;
    EXPECT_EQ(0x46, Get(TVP_REMOTE_KEY)) << "the key waited for the next poll";

    sim_.pressKey(0x14);
    g_now += 130;
    EXPECT_EQ(0, Get(TVP_REMOTE_KEY)) << "the same code within 250 ms";
    sim_.pressKey(0x14);
    g_now += 130;
    EXPECT_EQ(0x46, Get(TVP_REMOTE_KEY)) << "260 ms after its acceptance";

    sim_.pressKey(0x25);
    g_now += 300;
    EXPECT_EQ(0, Get(TVP_REMOTE_KEY)) << "code 0x25";
    sim_.pressKey(0x13);
    g_now += 300;
    EXPECT_EQ(0, Get(TVP_REMOTE_KEY)) << "a code no entry carries";
    g_now += 300;
    EXPECT_EQ(0, Get(TVP_REMOTE_KEY)) << "no key";
    // The expander was read with its port value as the register byte (0x3F before any source).
    EXPECT_EQ(0, sim_.counter("malformed"));
}

// The 868 port: the code at register 0, dropped when the decoder's input changed since the load.
TEST_F(NvBoard, RemoteOfThe868PortChecksTheDecoderInput)
{
    Board({"SAA7108@0x42 tuner@0xC0 port868@0x30",
           {{"RemoteDecoder", "0x364"}, {"RemoteI2C", "0x30"}, {"AgpioStart", "0x0"}},
           ""},
          StandinDll().c_str());
    ASSERT_EQ(TV_OK, Load());
    Get(TVP_REMOTE_KEY);
    sim_.pressKey(0x12);
    g_now += 1000;
    EXPECT_EQ(0x45, Get(TVP_REMOTE_KEY));
    ASSERT_EQ(TV_OK, Set(TVP_SOURCE, TV_SOURCE_TUNER_CABLE)); // register 2 := 0xC5, was 0 at the load
    Get(TVP_REMOTE_KEY);
    sim_.pressKey(0x14);
    g_now += 1000;
    EXPECT_EQ(0, Get(TVP_REMOTE_KEY));
}

// --- Between processes ---

// A transfer of another process holds i2cAccessing: this process's transfers fail at once and are retried
// (three times, then given up); once the other process's transfer ended, the same command gets through.
TEST_F(NvBoard, TransferOfAnotherProcessMakesThisOneFailAndRetry)
{
    Board({kTdaBoard, {}, ""}, StandinDll().c_str());
    ASSERT_EQ(TV_OK, Load());
    Steps("StallExe", "tunerhw_peer.exe");
    Steps("StallMs", "4000");
    Steps("StallOpens", "1");
    char path[4096] = "";
    GetEnvironmentVariableA("PATH", path, sizeof(path));
    SetEnvironmentVariableA("PATH", (folder_ + ";" + path).c_str());
    Peer peer;
    const bool started = peer.Start(ProductionDll(), Local("PEER.TXT"), "load set:32:7108 free");
    SetEnvironmentVariableA("PATH", path);
    ASSERT_TRUE(started);
    // The peer's first transfer stalls inside the bus.
    const DWORD start = GetTickCount();
    while (Flag("i2cAccessing") != "1" && GetTickCount() - start < 10000)
        Sleep(10);
    ASSERT_EQ("1", Flag("i2cAccessing"));
    const long opens = sim_.counter("opens");
    EXPECT_EQ(TV_OK, Set(TVP_BRIGHTNESS, 77));
    EXPECT_EQ(opens, sim_.counter("opens")) << "no bus step while the other transfer runs";
    EXPECT_NE(77, Reg(0x42, 0x0A));
    ASSERT_TRUE(peer.WaitExit(60000));
    EXPECT_EQ("0", Flag("i2cAccessing"));
    EXPECT_EQ(TV_OK, Set(TVP_BRIGHTNESS, 77));
    EXPECT_EQ(77, Reg(0x42, 0x0A));
}

// Refused steps: a write whose open is refused is tried again (three attempts in all).
TEST_F(NvBoard, RefusedOpensAreRetried)
{
    Board({kTdaBoard, {}, ""}, StandinDll().c_str());
    ASSERT_EQ(TV_OK, Load());
    sim_.refuse(1, 2);
    EXPECT_EQ(TV_OK, Set(TVP_BRIGHTNESS, 90));
    EXPECT_EQ(90, Reg(0x42, 0x0A));
    EXPECT_EQ(2, sim_.counter("refused"));
    sim_.refuse(1, 3);
    EXPECT_EQ(TV_OK, Set(TVP_BRIGHTNESS, 91));
    EXPECT_EQ(90, Reg(0x42, 0x0A)) << "given up after three";
    EXPECT_EQ(0, sim_.counter("malformed"));
}

} // namespace
