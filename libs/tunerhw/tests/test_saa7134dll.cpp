// The shipped tunerhw.dll on an SAA7134 card: every hardware request goes to the stand-in chip utility
// TV7134.EXE, which decodes it onto a simulated board assembled from a description and logs it. The tests
// drive the library through its exports only, read the utility's request log and ask the utility for the
// board's registers. The card key Software\Morvane\PHTV comes from the card configuration utility's writer.
#include "cardkey_writer.h"
#include "importhook.h"
#include "regsnapshot.h"
#include "tvcmd_testenv.h"

#include "tunerhw/tvparam.h"

#include <gtest/gtest.h>

#include <map>

using namespace tunerhw_test;

namespace
{

const char kCardKey[] = "Software\\Morvane\\PHTV";
const char kModel[] = "PH Test Board";
const char kUtility[] = "MVN SAA7134 Utility";
// Messages the tests send straight to the utility's window, past the library. MSG_PEEK carries a
// chip address and register packed in wParam, MSG_KEY a remote code.
enum { MSG_PEEK = WM_APP + 0x66, MSG_KEY = WM_APP + 0x67 };

std::string ProductionDll()
{
    return testsupport::HostPathToWin(TUNERHW_DLL_PATH);
}

// --- The test clock behind the library's timeGetTime ---

DWORD g_now = 100000;

// It takes the place of timeGetTime in the library's import table, so the signature has to stay
// that of the winmm function. Time stands still unless a test adds to g_now, which makes the key
// repeat times exact.
DWORD WINAPI TestTime()
{
    return g_now;
}

using Card = std::map<std::string, std::string>;

// Base card values that Board writes unless a test overrides them by name. A RemoteKey entry holds
// the remote's code in the upper word and the key number in the lower: 0x00120005 maps code 0x12
// to 5, which the library reports as 0x45, that is 0x40 | 5.
const Card kCardDefaults = {
    {"Company", "Test Boards"},
    {"Product", "PH-7134"},
    {"Function", "TV+FM"},
    {"AgpioStart", "0x0"},
    {"AudioTV", "0x1"},
    {"AudioFM", "0x2"},
    {"AudioLine", "0x0"},
    {"AudioNC", "0x3"},
    {"MTSioStart", "0x0"},
    {"MTSioEnd", "0x0"},
    {"RemoteDecoder", "0x0"},
    {"RemoteI2C", "0x0"},
    {"Saa711I2C", "0x0"},
    {"TunerI2C", "0xC0"},
    {"TunerBrand", "0x1"},
    {"VideoComposite", "0x1"},
    {"VideoSVideo", "0x1"},
    {"VideoTuner", "0x1"},
    {"RemoteKey00", "0x00120005"},
    {"RemoteKey01", "0x00140006"},
};

const char kPlainBoard[] = "tuner@0xC0";

// Fixture for one simulated card. A test calls Board first and Load second, because the load
// already needs the card key, the board description and the current folder that Board sets up.
// After that it drives the library with Set and Get and checks the result through Requests, Peek
// and CardDword.
class PhBoard : public LibWorld
{
  protected:
    void SetUp() override
    {
        LibWorld::SetUp();
        char cwd[MAX_PATH] = "";
        GetCurrentDirectoryA(MAX_PATH, cwd);
        // Board changes the current folder of the whole test process, so the old one is kept for
        // TearDown.
        savedCwd_ = cwd;
        folder_ = testsupport::ExeDir() + "\\tv7134.tmp";
        empty_ = testsupport::ExeDir() + "\\tv7134.none";
        CreateDirectoryA(folder_.c_str(), nullptr);
        CreateDirectoryA(empty_.c_str(), nullptr);
        script_ = folder_ + "\\tv7134.ini";
        log_ = folder_ + "\\tv7134.log";
        program_ = folder_ + "\\TV7134.EXE";
        cardFile_ = dir_ + "\\phcard.ini";
        // Each test starts without a QLCARD.INI in the Windows folder, so no scenario carries over
        // from outside.
        testsupport::RemoveFile(scenario_.path());
        g_now = 100000;
        // The utility is looked up by window name, so one left running from earlier would be taken
        // for this test's own and answer for the wrong board.
        CloseUtility();
    }
    void TearDown() override
    {
        // The library goes first, since its unload normally closes the utility. CloseUtility then
        // catches one that is still there, and its program file can be deleted only after the
        // process has let go of it.
        lib_.reset();
        CloseUtility();
        // Windows does not remove a folder that is a process's current one, so the test steps out
        // before the removals below.
        SetCurrentDirectoryA(savedCwd_.c_str());
        for (const std::string& f : {script_, log_, program_})
            testsupport::RemoveFile(f);
        // RemoveDirectory takes only empty folders, hence the deletion of the three files before
        // it.
        RemoveDirectoryA(folder_.c_str());
        RemoveDirectoryA(empty_.c_str());
        LibWorld::TearDown();
    }

    // The board's description and answers beside the utility, its card key, and the current folder: the one
    // holding the utility, or an empty one.
    void Board(const char* chips, const Card& card = {}, bool program = true, const char* answers = "")
    {
        // chips is a blank-separated list of kind@address, such as "tuner@0xC0 regs@0x88". answers
        // holds whole "Name=value" lines, each with its own line end, which set what the utility
        // returns for a request.
        testsupport::WriteFileBytes(script_,
                                    std::string("[Board]\r\nChips=") + chips + "\r\n[Answers]\r\n" + answers);
        // A test's entries replace defaults of the same name and add new ones; a default can be
        // changed this way but not left out.
        Card values = kCardDefaults;
        for (const auto& kv : card)
            values[kv.first] = kv.second;
        // The section name has to be the model passed to CardKeyWrite below, and HKey names the
        // registry key that the values go to.
        std::string text = std::string("[") + kModel + "]\r\nHKey=" + kCardKey + "\r\n";
        for (const auto& kv : values)
            text += kv.first + "=" + kv.second + "\r\n";
        testsupport::WriteFileBytes(cardFile_, text);
        ASSERT_TRUE(CardKeyWrite(cardFile_, kModel));
        if (program) {
            ASSERT_TRUE(
                CopyFileA(testsupport::HostPathToWin(TV7134_STANDIN_PATH).c_str(), program_.c_str(), FALSE));
        }
        // The current folder decides whether the library can start the utility: with the empty
        // folder there is no TV7134.EXE for it to find.
        SetCurrentDirectoryA(program ? folder_.c_str() : empty_.c_str());
    }

    int Load()
    {
        // Loads the DLL, puts the test clock in place and only then asks for the SAA7134 driver,
        // so the driver never runs on real time. The result is the library's answer to the load
        // command, or -100 when the set export is missing and there is nothing to call.
        lib_.reset(new DllLibrary(ProductionDll()));
        EXPECT_TRUE(lib_->set && lib_->get);
        if (!lib_->set)
            return -100;
        EXPECT_TRUE(HookImport(lib_->module, "winmm.dll", "timeGetTime", reinterpret_cast<void*>(TestTime)));
        return lib_->set(TVP_LOAD_DRIVER, TV_DRV_SAA7134);
    }
    int Set(DWORD command, int value) { return lib_->set(command, value); }
    int Get(DWORD command) { return lib_->get(command); }

    // Looks the window up afresh on each call, because a second load or a restart gives the
    // utility a new handle. The window's class and title are the same string; the result is null
    // when no utility runs.
    static HWND Utility() { return FindWindowA(kUtility, kUtility); }
    static void CloseUtility()
    {
        HWND window = Utility();
        if (window) {
            // WM_CLOSE is only posted, so the wait is needed before a caller may rely on the
            // utility being gone. With no window the function does nothing.
            PostMessageA(window, WM_CLOSE, 0, 0);
            EXPECT_TRUE(testsupport::WaitForWindowGone(window, 10000));
        }
    }
    // What the utility's board holds in a chip register (the port byte of a port chip), -1 for no chip.
    int Peek(int address, int reg)
    {
        // The start value -2 differs from the -1 for a missing chip and from any register byte.
        // The address sits above the low eight bits of wParam, so register 8 of chip 0x82 is asked
        // for as 0x8208.
        DWORD_PTR result = (DWORD_PTR)-2;
        SendMessageTimeoutA(Utility(), MSG_PEEK, (WPARAM)(address << 8 | reg), 0, SMTO_BLOCK, 5000, &result);
        return (int)result;
    }
    void PressKey(int code)
    {
        // The message is sent, not posted, so the utility has handled the key press before the
        // test's next Get.
        DWORD_PTR result = 0;
        SendMessageTimeoutA(Utility(), MSG_KEY, (WPARAM)code, 0, SMTO_BLOCK, 5000, &result);
    }
    // The requests logged since the last ClearRequests, as "op wParam lParam" (the answer left out).
    std::vector<std::string> Requests() const
    {
        std::vector<std::string> out;
        // Twenty characters cover two digits of operation, eight of wParam, eight of lParam and
        // the two blanks between them, as in "15 15000000 000000C8".
        for (const std::string& line : testsupport::ReadLines(log_))
            out.push_back(line.substr(0, 20));
        return out;
    }
    // Only the requests of one operation.
    std::vector<std::string> Requests(const char* op) const
    {
        std::vector<std::string> out;
        for (const std::string& line : Requests())
            if (line.compare(0, 2, op) == 0)
                out.push_back(line);
        return out;
    }
    // Called after Load or a preparing step, so that the requests of those do not count in the
    // comparison that follows.
    void ClearRequests() { testsupport::RemoveFile(log_); }
    static DWORD CardDword(const char* name)
    {
        // The start value is one that no test expects, so a value that could not be read does not
        // pass for a right one.
        DWORD value = 0xDEADBEEF;
        RegGetDword(HKEY_LOCAL_MACHINE, kCardKey, name, &value);
        return value;
    }
    // The sound system follows the country at every load: 1 for the US (the default), 36 for Korea.
    void Korea() { WritePrivateProfileStringA("Country", "Country", "Korea", settings_.c_str()); }

    std::string savedCwd_, folder_, empty_, script_, log_, program_, cardFile_;
    std::unique_ptr<DllLibrary> lib_;
    testsupport::ScopedFile scenario_{testsupport::WinDirFile("QLCARD.INI")};
    // Members are destroyed in reverse order, so these snapshots go before lib_. TearDown
    // therefore unloads the library explicitly, while the snapshots still exist.
    RegKeySnapshot phtv_{HKEY_LOCAL_MACHINE, kCardKey};
    RegKeySnapshot tv1Key_{HKEY_LOCAL_MACHINE, "Software\\Morvane\\TV1"};
    RegKeySnapshot audio_{HKEY_LOCAL_MACHINE, "Software\\Morvane\\TVAudio"};
};

// --- The utility's lifetime ---

TEST_F(PhBoard, LoadStartsTheUtilityHiddenAndUnloadClosesIt)
{
    Board(kPlainBoard, {}, true);
    // Without this check a window found after the load would not prove that the load started it.
    ASSERT_EQ(nullptr, Utility());
    ASSERT_EQ(TV_OK, Load());
    EXPECT_EQ(TV_DRV_SAA7134, Get(TVP_DRIVER_TYPE));
    HWND window = Utility();
    ASSERT_NE(nullptr, window);
    EXPECT_FALSE(IsWindowVisible(window));
    EXPECT_EQ("PH-7134", RegGetString(HKEY_LOCAL_MACHINE, "Software\\Morvane\\TV1", "Product"));

    // A second load closes the utility first and starts it again.
    ASSERT_EQ(TV_OK, Set(TVP_LOAD_DRIVER, TV_DRV_SAA7134));
    // The old handle must be dead, which shows a restart and not a reuse of the running utility.
    EXPECT_FALSE(IsWindow(window));
    window = Utility();
    ASSERT_NE(nullptr, window);
    lib_.reset();
    EXPECT_FALSE(IsWindow(window)) << "the unload closes the utility";
}

TEST_F(PhBoard, LoadFailsWithNeitherWindowNorProgram)
{
    Board(kPlainBoard, {}, false);
    EXPECT_EQ(TV_ERR_BUSY, Load());
    // The failed load leaves the generic driver in place, not a half-loaded SAA7134 one.
    EXPECT_EQ(TV_DRV_GENERIC, Get(TVP_DRIVER_TYPE));
    EXPECT_EQ(nullptr, Utility());
}

TEST_F(PhBoard, KilledUtilityIsRestartedByTheNextRequest)
{
    Board(kPlainBoard, {}, true);
    ASSERT_EQ(TV_OK, Load());
    HWND window = Utility();
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    // SYNCHRONIZE is needed besides PROCESS_TERMINATE, because the test waits on the handle for
    // the process to end.
    HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid);
    ASSERT_NE(nullptr, process);
    TerminateProcess(process, 9);
    WaitForSingleObject(process, 10000);
    CloseHandle(process);
    // The next request must not find the window of the killed process, or it would have no reason
    // to start the program again.
    ASSERT_TRUE(testsupport::WaitForWindowGone(window, 10000));
    ClearRequests();

    EXPECT_EQ(0, Set(TVP_BRIGHTNESS, 200));
    ASSERT_NE(nullptr, Utility());
    EXPECT_FALSE(IsWindowVisible(Utility()));
    // Exactly one entry: the brightness request that found no utility is delivered after the
    // restart, once, with 200 as 0xC8.
    EXPECT_EQ((std::vector<std::string>{"15 15000000 000000C8"}), Requests());
}

// With the utility gone and no program to start, every request answers its "missing" value.
TEST_F(PhBoard, RequestsWithoutUtilityAnswerTheirMissingValues)
{
    Board(kPlainBoard, {}, true);
    ASSERT_EQ(TV_OK, Load());
    // Both steps are needed: the empty folder keeps the library from starting the program again,
    // and closing the window takes away the running one.
    SetCurrentDirectoryA(empty_.c_str());
    CloseUtility();
    // The missing value depends on the operation: busy for a picture control, a range error for
    // source and GPIO writes, 0 for a GPIO read or a remote key, and 0xFF for the tuner status.
    EXPECT_EQ(TV_ERR_BUSY, Set(TVP_BRIGHTNESS, 10));
    EXPECT_EQ(10, Get(TVP_BRIGHTNESS)) << "the value is kept";
    EXPECT_EQ(TV_ERR_RANGE, Set(TVP_SOURCE, TV_SOURCE_COMPOSITE));
    EXPECT_EQ(TV_ERR_RANGE, Set(TVP_GPIO_DATA, 1));
    EXPECT_EQ(0, Get(TVP_GPIO_DATA));
    EXPECT_EQ(0xFF, Get(TVP_TUNER_STATUS));
    EXPECT_EQ(0, Get(TVP_REMOTE_KEY));
    EXPECT_EQ(nullptr, Utility());
}

// --- Requests on the wire ---

struct WireCase {
    DWORD command;
    int value;
    const char* request;
};

TEST_F(PhBoard, PictureAndGpioRequests)
{
    Board(kPlainBoard, {}, true, "GpioWrite=0x2A\r\n");
    ASSERT_EQ(TV_OK, Load());
    // A picture request packs the control into the upper word of lParam and the value into the
    // lower: brightness 0, contrast 1, saturation 2, hue 3, so hue 10 becomes 0x0003000A. Both
    // GPIO commands go out as operation 23 with the bare value.
    const WireCase cases[] = {
        {TVP_BRIGHTNESS, 200, "15 15000000 000000C8"}, {TVP_HUE, 10, "15 15000000 0003000A"},
        {TVP_CONTRAST, 7, "15 15000000 00010007"},     {TVP_SATURATION, 9, "15 15000000 00020009"},
        {TVP_GPIO_DATA, 0x55, "23 23000000 00000055"}, {TVP_GPIO_ENABLE, 0x66, "23 23000000 00000066"},
    };
    for (const WireCase& c : cases) {
        ClearRequests();
        const int result = Set(c.command, c.value);
        EXPECT_EQ((std::vector<std::string>{c.request}), Requests()) << c.request;
        // GPIO commands return the utility's answer, set to 0x2A above, while picture commands
        // return 0. The comparison relies on both GPIO commands being numbered from
        // TVP_GPIO_ENABLE up and the picture commands below it.
        EXPECT_EQ(c.command >= TVP_GPIO_ENABLE ? 0x2A : 0, result) << c.request;
    }
    EXPECT_EQ(200, Get(TVP_BRIGHTNESS));
    EXPECT_EQ(10, Get(TVP_HUE));
    ClearRequests();
    // The last case wrote 0x66 through the same operation as the 0x55 before it, so the read
    // returns 0x66. The 0x2A is merely the answer to a write and not what the lines hold.
    EXPECT_EQ(0x66, Get(TVP_GPIO_DATA));
    EXPECT_EQ((std::vector<std::string>{"22 22000000 00000000"}), Requests());
}

TEST_F(PhBoard, SourceSendsStandardThenSoundThenSource)
{
    // The two answers differ, so a result of 7 shows that Set returns the answer to the source
    // request and not to the sound request sent before it.
    Board(kPlainBoard, {}, true, "Source=7\r\nAudio=3\r\n");
    ASSERT_EQ(TV_OK, Load());
    ClearRequests();
    EXPECT_EQ(7, Set(TVP_SOURCE, TV_SOURCE_TUNER_CABLE)) << "the utility's answer";
    const std::vector<std::string> requests = Requests();
    ASSERT_EQ(3u, requests.size());
    // Only operation and wParam are compared here; the standard's lParam is left open.
    EXPECT_EQ("13 13000000", requests[0].substr(0, 11));
    // The request carries the selection of the source, 4 for cable, whereas AudioSW below stores
    // the card's own AudioTV value, 1.
    EXPECT_EQ("10 10000000 00000004", requests[1]);
    EXPECT_EQ("12 12000000 00000004", requests[2]);
    EXPECT_EQ(1u, CardDword("AudioSW")) << "AudioTV & 3";

    ClearRequests();
    EXPECT_EQ(TV_ERR_RANGE, Set(TVP_SOURCE, TV_SOURCE_CAMERA));
    EXPECT_TRUE(Requests("12").empty()) << "the camera is no source of this card";
}

// Channel 2 of the cable plan is the scenario's stereo station at 55.25 MHz: (55.25 + 45.75) x 16 = 0x0650;
// its status byte comes back over a one-byte read without register (low byte 0xF1).
TEST_F(PhBoard, ChannelGoesOutAsTunerWriteAndStatusRead)
{
    Board(kPlainBoard, {}, true);
    ASSERT_EQ(TV_OK, Load());
    ASSERT_EQ(1, Set(TVP_SOURCE, TV_SOURCE_TUNER_CABLE)) << "the utility's answer";
    ClearRequests();
    EXPECT_EQ(TV_OK, Set(TVP_CHANNEL, 2));
    const std::vector<std::string> tuner = Requests("03");
    ASSERT_FALSE(tuner.empty());
    // Sixteen characters take in the two divider bytes 0x0650 and leave out the two control bytes
    // after them. The C0 in wParam is the tuner's address.
    EXPECT_EQ("03 03C00000 0650", tuner.back().substr(0, 16));
    const std::vector<std::string> reads = Requests("01");
    ASSERT_FALSE(reads.empty());
    // Address 0xC0, then 0xFF where a register would stand, then 0xF1 for one byte.
    EXPECT_EQ("01 01C0FFF1 00000000", reads.back());
    EXPECT_EQ(0x40, Get(TVP_TUNER_STATUS) & 0x40) << "locked";
}

// FM 98.1 MHz: (98,100 + 10,700) / 50 = 2176 = 0x0880 with control word 0x88A5, after the sound is switched
// to the FM input (selection 3).
TEST_F(PhBoard, FmTuningSwitchesToFmThenWritesTheTuner)
{
    Board(kPlainBoard, {}, true);
    ASSERT_EQ(TV_OK, Load());
    CountingWindow tv;
    SetFolder("hWndVFW", tv.Decimal());
    ClearRequests();
    // The frequency is given in kHz.
    Set(TVP_FM_FREQUENCY, 98100);
    const std::vector<std::string> requests = Requests();
    // Other requests may follow, but the sound switch has to be the very first, ahead of the tuner
    // write.
    ASSERT_GE(requests.size(), 2u);
    EXPECT_EQ("10 10000000 00000003", requests[0]);
    EXPECT_EQ((std::vector<std::string>{"03 03C00000 088088A5"}), Requests("03"));
}

// --- Sound ---

TEST_F(PhBoard, SoundOnAndOffThroughTheUtility)
{
    // The answer 9 is none of the selections sent below, so getting it back shows that the
    // utility's answer is passed through.
    Board(kPlainBoard, {}, true, "Audio=9\r\n");
    ASSERT_EQ(TV_OK, Load());
    ClearRequests();
    EXPECT_EQ(TV_ERR_RANGE, Set(TVP_AUDIO_ENABLE, 1)) << "no audio source selected yet";
    EXPECT_TRUE(Requests("10").empty());
    Set(TVP_SOURCE, TV_SOURCE_SVIDEO);
    ClearRequests();
    EXPECT_EQ(9, Set(TVP_AUDIO_ENABLE, 0));
    EXPECT_EQ(9, Set(TVP_AUDIO_ENABLE, 1));
    // Switching off sends 0xFF in place of a selection. Switching on sends the S-Video selection 1
    // again, so the library has kept it while the sound was off.
    EXPECT_EQ((std::vector<std::string>{"10 10000000 000000FF", "10 10000000 00000001"}), Requests("10"));
}

struct SwitchCase {
    const char* what;
    const char* chips;
    Card card;
    int address, reg; // where the selection lands (-1: a utility request)
    int value;
};

class AudioSwitch : public PhBoard, public ::testing::WithParamInterface<SwitchCase>
{
};

// Composite with AudioLine 2: the TDA8425 takes input 1 (0xCF), the audio processor input 2 (0x58 | 2), the
// 866 port 2, the 868 port (2 << 6) | 0x3F, and any other card asks the utility.
TEST_P(AudioSwitch, ByAgpioStart)
{
    const SwitchCase& c = GetParam();
    Card card = c.card;
    // Set for each row on top of its own card values, so the rows differ in the switching hardware
    // alone.
    card["AudioLine"] = "0x2";
    Board(c.chips, card, true);
    ASSERT_EQ(TV_OK, Load());
    ClearRequests();
    Set(TVP_SOURCE, TV_SOURCE_COMPOSITE);
    if (c.address < 0) {
        EXPECT_EQ((std::vector<std::string>{"10 10000000 00000000"}), Requests("10"));
    } else {
        // A card with its own switch must not also ask the utility; the selection shows up in the
        // chip's register instead.
        EXPECT_TRUE(Requests("10").empty());
        EXPECT_EQ(c.value, Peek(c.address, c.reg));
    }
    // The card's value 2 is stored whichever hardware did the switching.
    EXPECT_EQ(2u, CardDword("AudioSW"));
}

// The two port rows have the same chip at the same address, which comes from RemoteI2C, and differ
// in AgpioStart alone: 0x362 puts the 2 in the low bits, 0x364 in the top two with the rest set.
// The what strings become test names, so they must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, AudioSwitch,
    ::testing::Values(
        SwitchCase{"tda8425", "tuner@0xC0 TDA8425@0x82", {{"AgpioStart", "0x8425"}}, 0x82, 8, 0xCF},
        SwitchCase{"processor", "tuner@0xC0 regs@0x88", {{"AgpioStart", "0x2313"}}, 0x88, 0xFF, 0x5A},
        SwitchCase{"port866",
                   "tuner@0xC0 remote@0x30",
                   {{"AgpioStart", "0x362"}, {"RemoteI2C", "0x30"}},
                   0x30,
                   0,
                   0x02},
        SwitchCase{"port868",
                   "tuner@0xC0 remote@0x30",
                   {{"AgpioStart", "0x364"}, {"RemoteI2C", "0x30"}},
                   0x30,
                   0,
                   0xBF},
        SwitchCase{"utility", kPlainBoard, {}, -1, 0, 0}),
    [](const ::testing::TestParamInfo<SwitchCase>& info) { return std::string(info.param.what); });

// The audio processor's bytes go out as writes of its register 255 (register field 0xFF, bits 4-7 clear); a
// source change sends only the input select, never a volume.
TEST_F(PhBoard, AudioProcessorBytesAreRegister255Writes)
{
    Board("tuner@0xC0 regs@0x88", {{"AgpioStart", "0x2313"}, {"AudioProcessor", "0x2313"}}, true);
    ASSERT_EQ(TV_OK, Load());
    ClearRequests();
    // The upper byte, 2, picks which level is set and the low part, 9, is its value; together they
    // leave as the single byte 0x6E.
    Set(TVP_AUDIO_LEVEL, 2 << 24 | 9);
    EXPECT_EQ((std::vector<std::string>{"02 0288FF01 0000006E"}), Requests("02"));
    EXPECT_EQ(0x6E, Peek(0x88, 0xFF));
    ClearRequests();
    Set(TVP_SOURCE, TV_SOURCE_TUNER_CABLE);
    // 0x59 is 0x58 | 1, with the 1 taken from the default AudioTV. The list has one entry, so no
    // level byte goes along.
    EXPECT_EQ((std::vector<std::string>{"02 0288FF01 00000059"}), Requests("02"));
}

struct ModeCase {
    const char* what;
    const char* chips;
    Card card;
    bool korea;
    int mode;
    int address, reg, value; // the register the mode lands in
    int address2;            // a second chip with the same register and value, 0 none
};

class SoundMode : public PhBoard, public ::testing::WithParamInterface<ModeCase>
{
};

TEST_P(SoundMode, LandsInTheCardsChip)
{
    const ModeCase& c = GetParam();
    // The country has to be written before Load, since the sound system is taken from it during
    // the load.
    if (c.korea)
        Korea();
    Board(c.chips, c.card, true);
    ASSERT_EQ(TV_OK, Load());
    EXPECT_EQ(0, Set(TVP_AUDIO_MODE, c.mode));
    EXPECT_EQ(c.value, Peek(c.address, c.reg));
    // Cards with two sound chips must get the same mode in both, so the second is checked against
    // the same register and value.
    if (c.address2) {
        EXPECT_EQ(c.value, Peek(c.address2, c.reg));
    }
}

const Card kTda9850Card = {{"MTSioStart", "0x9850"}};
// MTSioST 0 and MTSioSAP 0xFF both count as not set: the rows below expect 0x12 for mode 2 and
// 0x14 for mode 4 in their place. MTSioMONO 0x21 is a real value and is written as it stands.
const Card kCtl100Card = {{"RemoteDecoder", "0x64"},
                          {"RemoteI2C", "0x30"},
                          {"MTSioST", "0x0"},
                          {"MTSioMONO", "0x21"},
                          {"MTSioSAP", "0xFF"}};
const Card kPort866Card = {{"RemoteDecoder", "0x362"}, {"RemoteI2C", "0x30"}, {"MTSioST", "0x0B"}};
const Card kPort868Card = {{"RemoteDecoder", "0x364"}, {"RemoteI2C", "0x30"}, {"MTSioSAP", "0x13"}};

INSTANTIATE_TEST_SUITE_P(
    Table, SoundMode,
    ::testing::Values(
        ModeCase{"tda9850mono", "tuner@0xC0 TDA9850@0xB4 TDA9850@0xB6", kTda9850Card, false, 3, 0xB4, 6, 0x00,
                 0xB6},
        ModeCase{"tda9850sap", "tuner@0xC0 TDA9850@0xB4 TDA9850@0xB6", kTda9850Card, false, 4, 0xB4, 6, 0xC0,
                 0xB6},
        ModeCase{"tda9850stereo", "tuner@0xC0 TDA9850@0xB4 TDA9850@0xB6", kTda9850Card, false, 5, 0xB4, 6,
                 0x40, 0xB6},
        ModeCase{"ctl100stereoUnset", "tuner@0xC0 regs@0x30", kCtl100Card, false, 2, 0x30, 0x40, 0x12, 0},
        ModeCase{"ctl100sapUnset", "tuner@0xC0 regs@0x30", kCtl100Card, false, 4, 0x30, 0x40, 0x14, 0},
        ModeCase{"ctl100mono", "tuner@0xC0 regs@0x30", kCtl100Card, false, 3, 0x30, 0x40, 0x21, 0},
        ModeCase{"port866", "tuner@0xC0 regs@0x30", kPort866Card, false, 2, 0x30, 0xFF, 0x0B, 0},
        ModeCase{"port868", "tuner@0xC0 port868@0x30", kPort868Card, false, 4, 0x30, 1, 0x13, 0},
        // Korea's A2 block: register 19 is 0x81 for every system but the last.
        ModeCase{"nicam", "tuner@0xC0 NICAM@0xB0", {}, true, 2, 0xB0, 19, 0x81, 0}),
    [](const ::testing::TestParamInfo<ModeCase>& info) { return std::string(info.param.what); });

TEST_F(PhBoard, SoundPortModeIsStoredInTheCardKey)
{
    Board("tuner@0xC0 port868@0x30", kPort868Card, true);
    ASSERT_EQ(TV_OK, Load());
    Set(TVP_AUDIO_MODE, 4);
    // Mode 4 uses the card's MTSioSAP value, 0x13, and it is this byte that is stored, not the
    // mode number.
    EXPECT_EQ(0x13u, CardDword("MTSioSW"));
}

// On the stereo station the TDA9850s report stereo; the status is read as two bytes without register
// (wParam 0x01B4FFF2).
TEST_F(PhBoard, ReceivedSoundOfTheTda9850s)
{
    Board("tuner@0xC0 TDA9850@0xB4 TDA9850@0xB6", kTda9850Card, true);
    ASSERT_EQ(TV_OK, Load());
    ASSERT_EQ(1, Set(TVP_SOURCE, TV_SOURCE_TUNER_CABLE));
    ASSERT_EQ(TV_OK, Set(TVP_CHANNEL, 2));
    ClearRequests();
    EXPECT_EQ(0x2, Get(TVP_AUDIO_STATUS));
    const std::vector<std::string> reads = Requests("01");
    // Both chips are read for one status query, 0xB4 before 0xB6. The low byte 0xF2 stands for two
    // bytes, as 0xF1 does for one in the tuner read.
    ASSERT_EQ(2u, reads.size());
    EXPECT_EQ("01 01B4FFF2 00000000", reads[0]);
    EXPECT_EQ("01 01B6FFF2 00000000", reads[1]);
}

// --- Remote control ---

TEST_F(PhBoard, RemoteKeysOfThe868Port)
{
    Card card = {{"RemoteDecoder", "0x364"}, {"RemoteI2C", "0x30"}, {"RemoteKey33", "0x001F0009"}};
    Board("tuner@0xC0 port868@0x30", card, true);
    ASSERT_EQ(TV_OK, Load());
    EXPECT_EQ(0, Get(TVP_REMOTE_KEY)) << "no key";
    PressKey(0x12);
    // Code 0x12 matches the default RemoteKey00, whose key number 5 is returned as 0x45. The clock
    // is still at 100000, the time the repeat check below counts from.
    EXPECT_EQ(0x45, Get(TVP_REMOTE_KEY));
    PressKey(0x12);
    g_now += 100;
    EXPECT_EQ(0, Get(TVP_REMOTE_KEY)) << "the same code within 250 ms";
    PressKey(0x12);
    // The clock now stands at 100360. The code was accepted at 100000 and refused at 100100.
    g_now += 260;
    EXPECT_EQ(0x45, Get(TVP_REMOTE_KEY)) << "360 ms after its acceptance";
    PressKey(0x14);
    // The clock has not moved since the last accepted key, so the repeat limit holds for the same
    // code only.
    EXPECT_EQ(0x46, Get(TVP_REMOTE_KEY)) << "another code at once";
    PressKey(0x1F);
    EXPECT_EQ(0, Get(TVP_REMOTE_KEY)) << "0x1F is only in entry 33, past the 32 searched";
    PressKey(0x25);
    EXPECT_EQ(0, Get(TVP_REMOTE_KEY)) << "bit 0x20";
}

// The code on the chip's GPIO lines: strobe line 8, field 0..4.
TEST_F(PhBoard, RemoteKeysOnTheGpioLines)
{
    Board(kPlainBoard,
          {{"RemoteDecoder", "0x357"}, {"RemoteBitS", "0x8"}, {"RemoteStart", "0x0"}, {"RemoteEnd", "0x4"}},
          true);
    ASSERT_EQ(TV_OK, Load());
    Set(TVP_GPIO_DATA, 0x112);
    EXPECT_EQ(0, Get(TVP_REMOTE_KEY)) << "strobe set";
    Set(TVP_GPIO_DATA, 0x0F2);
    ClearRequests();
    EXPECT_EQ(0x45, Get(TVP_REMOTE_KEY)) << "field 0x12";
    EXPECT_EQ((std::vector<std::string>{"24 24000000 00000808", "24 24000000 00000004"}), Requests());
}

} // namespace
