// The shipped tunerhw.dll on a Nogatech USB box: the library imports NUVision.ax, whose access objects reach
// the stand-in capture driver (ntcap.dll, tests/standins) through its chip property set; the driver carries
// the transfers out on a simulated board and logs them. The window remote is the stand-in NTIR.EXE. The tests
// drive the library through its exports only. The card key Software\Morvane\NTTV comes from the card
// configuration utility's writer.
#include "cardkey_writer.h"
#include "ntcap_standin.h"
#include "regsnapshot.h"
#include "tvcmd_testenv.h"

#include "tunerhw/tvparam.h"

#include <gtest/gtest.h>
#include <objbase.h>

#include <map>

using namespace tunerhw_test;

namespace
{

const char kCardKey[] = "Software\\Morvane\\NTTV";
const char kModel[] = "NT Test Box";
const char kInstance[] = "NT1004 00";
const char kDevice[] = "USB TV! NT1004 (test)";
// The first three are bus addresses in their 8-bit write form. A read uses the address with the
// lowest bit set, which is why the log shows the decoder as 48 for writes and 49 for reads.
// AUDIO_REG is a register of the chip itself, not a bus address.
enum { DECODER = 0x48, PORT = 0x30, NICAM = 0xB0, AUDIO_REG = 6 };

std::string ProductionDll()
{
    return testsupport::HostPathToWin(TUNERHW_DLL_PATH);
}

// A newline at the end of the text adds no empty last line, so "a\nb\n" gives two lines, but an
// empty line in the middle is kept. Empty text gives an empty list.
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

using Card = std::map<std::string, std::string>;

// Many expected numbers below come from here. AudioTV, AudioFM, AudioLine and AudioNC are the
// values looked for in chip register 6. A RemoteKey entry holds the received code in its high word
// and the key in its low word: 0x0006001E maps code 0x06 to key 30, which the library reports as
// 0x5E, the key plus 0x40.
const Card kCardDefaults = {
    {"Company", "Test Boards"},   {"Product", "NT-USB"},       {"Function", "TV+FM"},
    {"AgpioStart", "0x0"},        {"AudioTV", "0x1"},          {"AudioFM", "0x2"},
    {"AudioLine", "0x0"},         {"AudioNC", "0x3"},          {"TunerI2C", "0x0"},
    {"TunerBrand", "0x1"},        {"Saa711I2C", "0x0"},        {"VideoComposite", "0x1"},
    {"VideoSVideo", "0x1"},       {"VideoTuner", "0x1"},       {"VideoCamera", "0xC4"},
    {"RemoteDecoder", "0x0"},     {"RemoteI2C", "0x0"},        {"MTSioST", "0x01"},
    {"MTSioSAP", "0x02"},         {"MTSioMONO", "0x04"},
    {"PowerOnEnabit", "0x80"},    {"PowerOffValue", "0x40"},   {"RemoteKey00", "0x00050007"},
    {"RemoteKey01", "0x0006001E"}, {"RemoteKey02", "0x00090005"},
};

const char kPlainBoard[] = "tuner@0xC0 regs@0x48";
const char kPortBoard[] = "tuner@0xC0 regs@0x48 remote@0x30";
// The two remote set-ups share the port address and differ in the decoder type. The tests of port
// bytes use the 866 one, the tests that read keys from the port use the 300 one.
const Card kPortRemote = {{"RemoteDecoder", "300"}, {"RemoteI2C", "0x30"}};
const Card kPort866 = {{"RemoteDecoder", "866"}, {"RemoteI2C", "0x30"}};

// Fixture for one simulated box. A test first calls Board to set up the card key, chips and
// capture device, then Load, and then works through Set and Get while reading the simulated
// registers and the driver log to see what arrived. Korea and the receiver script have to be in
// place before Load as well.
class NtBox : public LibWorld
{
  protected:
    // The base set-up runs first because the card file is placed in dir_. The current directory is
    // saved since the receiver tests change it, and a capture device left registered by an
    // interrupted run is removed so that the no-filter test does not find it.
    void SetUp() override
    {
        LibWorld::SetUp();
        com_ = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        char cwd[MAX_PATH] = "";
        GetCurrentDirectoryA(MAX_PATH, cwd);
        savedCwd_ = cwd;
        folder_ = testsupport::ExeDir() + "\\nt1004.tmp";
        CreateDirectoryA(folder_.c_str(), nullptr);
        cardFile_ = dir_ + "\\ntcard.ini";
        testsupport::RemoveFile(scenario_.path());
        NtSimUnregister(kInstance);
    }
    // The order matters. The library is freed while the simulated board is still there, the
    // receivers are closed before NTIR.EXE is deleted because Windows keeps a running program's
    // file, and the old current directory is restored before the folder is removed because a
    // process's current directory cannot be deleted.
    void TearDown() override
    {
        lib_.reset();
        CloseReceiver();
        NtSimUnregister(kInstance);
        typedef HRESULT(STDAPICALLTYPE * ServerFn)();
        if (auto fn = reinterpret_cast<ServerFn>(
                reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntcap.dll"), "DllUnregisterServer"))))
            fn();
        SetCurrentDirectoryA(savedCwd_.c_str());
        for (const char* f : {"NTIR.EXE", "ntir.ini", "ntir.log", "tunerhw.dll", "NUVision.ax", "peer.exe",
                              "peer.txt"})
            testsupport::RemoveFile(folder_ + "\\" + f);
        RemoveDirectoryA(folder_.c_str());
        // A successful CoInitializeEx, S_FALSE included, has to be balanced by one CoUninitialize;
        // a failed one must not be.
        if (SUCCEEDED(com_))
            CoUninitialize();
        LibWorld::TearDown();
    }

    // The card key, the driver's board and the capture device (none when device is false).
    void Board(const char* chips, const Card& card = {}, bool device = true)
    {
        // The given values replace or extend the defaults, so a test names just the entries it
        // cares about.
        Card values = kCardDefaults;
        for (const auto& kv : card)
            values[kv.first] = kv.second;
        ASSERT_TRUE(WriteCardKey(cardFile_, kModel, kCardKey, values));
        ASSERT_EQ(S_OK, NtSimReset(chips));
        // Without the registered device the library finds no filter, which is what the load
        // failure test relies on.
        if (device) {
            ASSERT_EQ(S_OK, NtSimRegister(kInstance, kDevice));
        }
    }
    int Load()
    {
        lib_.reset(new DllLibrary(ProductionDll()));
        EXPECT_TRUE(lib_->set && lib_->get);
        // When an export is missing, -100 makes the caller's check against TV_OK fail instead of
        // calling through a null pointer.
        return lib_->set ? lib_->set(TVP_LOAD_DRIVER, TV_DRV_NOGATECH) : -100;
    }
    int Set(DWORD command, int value) { return lib_->set(command, value); }
    int Get(DWORD command) { return lib_->get(command); }

    static std::vector<std::string> DriverLog()
    {
        // The first call, without a buffer, asks for the size including the closing zero. The
        // second fills the text, and the resize drops that zero so that it does not end up in the
        // last line.
        const int size = NtSimLog(nullptr, 0);
        std::string text(size, '\0');
        NtSimLog(&text[0], size);
        text.resize(size > 0 ? size - 1 : 0);
        return SplitLines(text);
    }
    // Keeps the lines that begin with the prefix: "I W C0" picks bus writes to the tuner, "A W"
    // writes to the chip's own registers.
    static std::vector<std::string> DriverLog(const char* prefix)
    {
        std::vector<std::string> out;
        for (const std::string& line : DriverLog())
            if (line.compare(0, strlen(prefix), prefix) == 0)
                out.push_back(line);
        return out;
    }
    // Gives the bytes written to the remote port, oldest first, as two-digit hexadecimal numbers
    // with spaces between them, such as "80 40".
    static std::string PortHistory()
    {
        char text[256] = "";
        NtSimPortHistory(PORT, text, sizeof(text));
        return text;
    }
    static DWORD CardDword(const char* name)
    {
        // No test expects this start value, so a read that stores nothing shows up as a mismatch.
        DWORD value = 0xDEADBEEF;
        RegGetDword(HKEY_LOCAL_MACHINE, kCardKey, name, &value);
        return value;
    }
    // Cuts each log line after its first equals sign, leaving the message without its key. Later
    // equals signs stay in the text, and a line without one is kept whole.
    std::vector<std::string> LogTexts() const
    {
        std::vector<std::string> out;
        for (const std::string& line : LogLines()) {
            const size_t eq = line.find('=');
            out.push_back(eq == std::string::npos ? line : line.substr(eq + 1));
        }
        return out;
    }
    // Compares whole messages, so a message that merely contains the text does not count.
    bool Logged(const std::string& text) const
    {
        for (const std::string& t : LogTexts())
            if (t == text)
                return true;
        return false;
    }
    // The sound system follows the country at every load: BTSC for the US (the default), else the NICAM
    // decoder.
    void Korea() { WritePrivateProfileStringA("Country", "Country", "Korea", settings_.c_str()); }

    // The receiver program's window as published, null when none.
    HWND Receiver() const
    {
        // The handle is published as a decimal number in the ini file and can outlive its window,
        // so IsWindow decides whether it still means anything.
        HWND window = (HWND)(INT_PTR)GetPrivateProfileIntA("VFW", "NT1005IR", 0, folder_ini_.c_str());
        return window && IsWindow(window) ? window : nullptr;
    }
    // Every receiver window, published or not.
    static void CloseReceiver()
    {
        // FindWindow returns one window at a time. Waiting until it is gone lets the next round
        // find another one, and the limit of 16 keeps a window that will not close from holding
        // the test for ever.
        for (int i = 0; i < 16; i++) {
            HWND window = FindWindowA("NTIR", nullptr);
            if (!window)
                return;
            PostMessageA(window, WM_CLOSE, 0, 0);
            EXPECT_TRUE(testsupport::WaitForWindowGone(window, 10000));
        }
    }
    void Receiver(const char* script)
    {
        ASSERT_TRUE(CopyFileA(testsupport::HostPathToWin(NTIR_STANDIN_PATH).c_str(),
                              (folder_ + "\\NTIR.EXE").c_str(), FALSE));
        ASSERT_TRUE(testsupport::WriteFileBytes(folder_ + "\\ntir.ini", script));
        SetCurrentDirectoryA(folder_.c_str());
    }

    HRESULT com_ = E_FAIL;
    std::string savedCwd_, folder_, cardFile_;
    std::string folder_ini_ = testsupport::WinDirFile("IFOLDER.INI");
    std::unique_ptr<DllLibrary> lib_;
    testsupport::ScopedFile scenario_{testsupport::WinDirFile("QLCARD.INI")};
    // These snapshots are constructed with the fixture, before SetUp or a test writes to the keys,
    // and destroyed after TearDown has freed the library.
    RegKeySnapshot nttv_{HKEY_LOCAL_MACHINE, kCardKey};
    RegKeySnapshot tv1Key_{HKEY_LOCAL_MACHINE, "Software\\Morvane\\TV1"};
    RegKeySnapshot audio_{HKEY_LOCAL_MACHINE, "Software\\Morvane\\TVAudio"};
};

// --- Load and free ---

TEST_F(NtBox, LoadFindsTheFilterAndSetsTheChromaStandard)
{
    Board(kPortBoard, kPort866);
    // Starting from all ones shows which bits the load clears: 0xFF becomes 0x8F, so bits 4 to 6
    // go to zero and the others are kept.
    NtSimSetReg(DECODER, 14, 0xFF);
    ASSERT_EQ(TV_OK, Load());
    EXPECT_EQ(TV_DRV_NOGATECH, Get(TVP_DRIVER_TYPE));
    for (const char* line : {"Nogatech NT1003/1004 EX", "NT1004 found !", "NT FILTER is found !", "NT ASIC is OK",
                             "NT I2C is OK"})
        EXPECT_TRUE(Logged(line)) << line;
    EXPECT_EQ("NT-USB", RegGetString(HKEY_LOCAL_MACHINE, "Software\\Morvane\\TV1", "Product"));
    // Register 14 read (register byte written, one byte read), then written with the NTSC bits (none).
    const std::vector<std::string> bus = DriverLog("I ");
    ASSERT_GE(bus.size(), 4u);
    EXPECT_EQ("I W 48 0E", bus[0]);
    EXPECT_EQ("I R 49 = FF", bus[1]);
    EXPECT_EQ("I W 48 0E 8F", bus[2]);
    EXPECT_EQ("I W 30 80", bus[3]) << "the 866 port's power-on byte";
    EXPECT_EQ(0x8F, NtSimReg(DECODER, 14));

    // The free switches the sound to its no-sound input and the port to its power-off byte.
    lib_.reset();
    // 3 is the card's AudioNC value. The port history holds the power-on byte followed by
    // PowerOffValue, with nothing in between.
    EXPECT_EQ(3, NtSimAsic(AUDIO_REG));
    EXPECT_EQ("80 40", PortHistory());
}

TEST_F(NtBox, LoadFailsWithoutTheFilter)
{
    Board(kPlainBoard, {}, false);
    // An answer of TV_OK or lower passes here, so it is the driver type on the next line that
    // shows no Nogatech driver took hold.
    EXPECT_GT(TV_OK + 1, Load());
    EXPECT_NE(TV_DRV_NOGATECH, Get(TVP_DRIVER_TYPE));
    EXPECT_TRUE(Logged("Nogatech NT1003/1004 EX"));
    EXPECT_TRUE(Logged("NT FILTER not found !"));
    EXPECT_FALSE(Logged("NT ASIC is OK"));
    // Without a filter nothing may reach the simulated board.
    EXPECT_TRUE(DriverLog().empty());
}

// The library loads from a folder that holds nothing but it, NUVision.ax and the program that loads it.
TEST_F(NtBox, LibraryLoadsFromACleanFolderWithTheModule)
{
    // Takes the directory of the built library, up to the last backslash, to find the module lying
    // next to it.
    const std::string variants = ProductionDll().substr(0, ProductionDll().find_last_of('\\'));
    ASSERT_TRUE(CopyFileA(ProductionDll().c_str(), (folder_ + "\\tunerhw.dll").c_str(), FALSE));
    ASSERT_TRUE(CopyFileA((variants + "\\NUVision.ax").c_str(), (folder_ + "\\NUVision.ax").c_str(), FALSE))
        << "the build puts the module beside the library";
    ASSERT_TRUE(CopyFileA(PeerExe().c_str(), (folder_ + "\\peer.exe").c_str(), FALSE));
    // The check needs a process of its own: this one may already have the module loaded from
    // elsewhere. The peer program is copied too, because Windows looks for imported modules in the
    // folder of the running program.
    Peer peer;
    ASSERT_TRUE(peer.Start(folder_ + "\\tunerhw.dll", folder_ + "\\peer.txt",
                           "load module:NUVision.ax get:" + std::to_string(TVP_DRIVER_TYPE) + " free",
                           folder_ + "\\peer.exe"));
    ASSERT_TRUE(peer.WaitExit());
    EXPECT_EQ(0u, peer.ExitCode()) << "3: the library did not load";
    const std::vector<std::string> results = peer.Results();
    ASSERT_FALSE(results.empty());
    // Windows paths may differ in letter case, so the comparison ignores it. The full path proves
    // that the module came from this folder and not from another place on the search path.
    EXPECT_EQ(0, lstrcmpiA(("module NUVision.ax = " + folder_ + "\\NUVision.ax").c_str(), results[0].c_str()))
        << results[0];
}

// --- Video ---

struct SourceCase {
    int source;
    int input; // decoder register 2
    int audio; // chip register 6
};

TEST_F(NtBox, SourceSwitchesSoundAndDecoderInput)
{
    Board(kPlainBoard);
    ASSERT_EQ(TV_OK, Load());
    const SourceCase cases[] = {
        {TV_SOURCE_SVIDEO, 0xC7, 0},          {TV_SOURCE_COMPOSITE, 0xC0, 0},     {TV_SOURCE_CAMERA, 0xC4, 0},
        {TV_SOURCE_TUNER_CABLE, 0xC2, 1},     {TV_SOURCE_TUNER_ANTENNA, 0xC2, 1},
    };
    for (const SourceCase& c : cases) {
        SCOPED_TRACE("source " + std::to_string(c.source));
        // The register is cleared before every case. Both tuner sources expect 0xC2, and the
        // second would otherwise pass on the value left by the first.
        NtSimSetReg(DECODER, 2, 0);
        NtSimClearLog();
        EXPECT_EQ(TV_OK, Set(TVP_SOURCE, c.source));
        EXPECT_EQ(c.input, NtSimReg(DECODER, 2));
        EXPECT_EQ(c.audio, NtSimAsic(AUDIO_REG));
        EXPECT_EQ((DWORD)c.audio, CardDword("AudioSW"));
        const std::vector<std::string> log = DriverLog();
        ASSERT_FALSE(log.empty());
        // Checking the first log entry fixes the order: the sound register is written before the
        // decoder input is touched.
        EXPECT_EQ("A W 06 0" + std::to_string(c.audio), log[0]) << "the sound first";
    }
    EXPECT_EQ(TV_ERR_RANGE, Set(TVP_SOURCE, 6));
}

struct PictureCase {
    DWORD command;
    int value;
    // The register that is written, the byte expected in it, and what the library answers when
    // asked for the setting again.
    int reg, written, readBack;
};

TEST_F(NtBox, PictureControlsOnTheDecoder)
{
    Board(kPlainBoard);
    ASSERT_EQ(TV_OK, Load());
    // Contrast and saturation are halved to fit seven bits and doubled on the way back, so 255 is
    // stored as 127 and reads as 254. Hue is stored as a signed offset from 128: 0 becomes -128
    // (0x80), 128 becomes 0 and 255 becomes 127.
    const PictureCase cases[] = {
        {TVP_BRIGHTNESS, 200, 10, 200, 200}, {TVP_CONTRAST, 255, 11, 0x7F, 254},
        {TVP_SATURATION, 100, 12, 50, 100},  {TVP_HUE, 0, 13, 0x80, 0},
        {TVP_HUE, 255, 13, 0x7F, 255},       {TVP_HUE, 128, 13, 0x00, 128},
    };
    for (const PictureCase& c : cases) {
        SCOPED_TRACE("command " + std::to_string(c.command) + " value " + std::to_string(c.value));
        EXPECT_EQ(TV_OK, Set(c.command, c.value));
        EXPECT_EQ(c.written, NtSimReg(DECODER, c.reg));
        EXPECT_EQ(c.readBack, Get(c.command));
    }
    // Bit 7 of the gain registers reads as the middle value.
    NtSimSetReg(DECODER, 11, 0x80);
    // Plain doubling of 0x80 would give 256, outside the range of the setting.
    EXPECT_EQ(128, Get(TVP_CONTRAST));
}

// --- Register 6: the audio bits and the GPIO commands ---

TEST_F(NtBox, GpioCommandsUseChipRegisterSix)
{
    Board(kPlainBoard);
    ASSERT_EQ(TV_OK, Load());
    // 7 is binary 111, and the two lowest bits that remain make 3.
    EXPECT_EQ(TV_OK, Set(TVP_GPIO_DATA, 7));
    EXPECT_EQ(3, NtSimAsic(AUDIO_REG)) << "two bits";
    EXPECT_EQ(3, Get(TVP_GPIO_DATA));
    EXPECT_EQ(TV_OK, Set(TVP_GPIO_ENABLE, 2));
    EXPECT_EQ(2, Get(TVP_GPIO_ENABLE));
    // From here on the chip's own registers refuse access, so the GPIO commands report busy and
    // -1. The bus to the decoder still works, which is why the source switch below still reaches
    // register 2.
    NtSimRefuse(1, 1);
    EXPECT_EQ(TV_ERR_BUSY, Set(TVP_GPIO_DATA, 1));
    EXPECT_EQ(-1, Get(TVP_GPIO_DATA));
    EXPECT_EQ(TV_OK, Set(TVP_SOURCE, TV_SOURCE_SVIDEO)) << "a source answers 0 though its sound failed";
    EXPECT_EQ(0xC7, NtSimReg(DECODER, 2));
}

TEST_F(NtBox, SoundOnAndOff)
{
    Board(kPlainBoard);
    ASSERT_EQ(TV_OK, Load());
    EXPECT_EQ(TV_ERR_RANGE, Set(TVP_AUDIO_ENABLE, 1)) << "no source yet";
    ASSERT_EQ(TV_OK, Set(TVP_SOURCE, TV_SOURCE_TUNER_CABLE));
    // Turning the sound off selects the AudioNC input, 3. Turning it on again depends on the
    // source chosen before, which is why the very first call, with no source yet, is out of range.
    EXPECT_EQ(TV_OK, Set(TVP_AUDIO_ENABLE, 0));
    EXPECT_EQ(3, NtSimAsic(AUDIO_REG));
    EXPECT_EQ(TV_OK, Set(TVP_AUDIO_ENABLE, 1));
    EXPECT_EQ(1, NtSimAsic(AUDIO_REG)) << "back to the tuner's input";
}

// --- Tuner ---

TEST_F(NtBox, ChannelAndFmTuning)
{
    Board(kPlainBoard);
    ASSERT_EQ(TV_OK, Load());
    ASSERT_EQ(TV_OK, Set(TVP_SOURCE, TV_SOURCE_TUNER_CABLE));
    ASSERT_EQ(TV_OK, Set(TVP_CHANNEL, 2));
    // The divider is in the upper 16 bits of the simulated tuner's state; 0x0650 is 1616.
    EXPECT_EQ(0x0650, NtSimTuner() >> 16) << "(55.25 + 45.75) x 16";
    EXPECT_EQ(0x40, Get(TVP_TUNER_STATUS) & 0x40);

    CountingWindow tv; // FM plays for a TV program that shows its window
    SetFolder("hWndVFW", tv.Decimal());
    NtSimClearLog();
    // The frequency is in kHz, so the result is 108,800 / 50 = 2176, or 0x0880. Those are the
    // second and third bytes sent to the tuner below.
    Set(TVP_FM_FREQUENCY, 98100);
    EXPECT_EQ(2, NtSimAsic(AUDIO_REG)) << "switched to the FM sound first";
    EXPECT_EQ(0x0880, NtSimTuner() >> 16) << "(98,100 + 10,700) / 50";
    const std::vector<std::string> writes = DriverLog("I W C0");
    ASSERT_EQ(1u, writes.size());
    EXPECT_EQ("I W C0 08 80 88 A5", writes[0]);
    // Clearing the log limits the next check to the second FM tuning.
    NtSimClearLog();
    Set(TVP_FM_FREQUENCY, 100000);
    EXPECT_TRUE(DriverLog("A W").empty()) << "already on the FM sound";
}

// --- Sound modes and received sound ---

struct PortModeCase {
    int mode;
    const char* port;
    DWORD stored;
};

TEST_F(NtBox, BtscSoundModesGoToThePort)
{
    Board(kPortBoard, kPort866);
    ASSERT_EQ(TV_OK, Load());
    // The card files carry no second-SAP value: the SAP one stands in for it.
    const PortModeCase cases[] = {{3, "84", 4}, {4, "82", 2}, {5, "82", 2}, {2, "81", 1}};
    for (const PortModeCase& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode));
        EXPECT_EQ(TV_OK, Set(TVP_AUDIO_MODE, c.mode));
        const std::string history = PortHistory();
        // The last two characters of the history are the latest byte written.
        EXPECT_EQ(c.port, history.substr(history.size() - 2));
        EXPECT_EQ(c.stored, CardDword("MTSioSW"));
        char line[32];
        snprintf(line, sizeof(line), "NTwdmSetMTS(01, %d)", c.mode);
        EXPECT_TRUE(Logged(line)) << line;
    }
}

TEST_F(NtBox, NicamSoundModesGoToTheDecoder)
{
    // The country has to be set before Load, because the sound system is chosen there.
    Korea();
    Board("tuner@0xC0 regs@0x48 NICAM@0xB0", kPort866);
    ASSERT_EQ(TV_OK, Load());
    const std::string before = PortHistory();
    NtSimClearLog();
    EXPECT_EQ(TV_OK, Set(TVP_AUDIO_MODE, 2));
    // After the probe, registers 0..23 one by one: the register byte and its value.
    std::vector<int> regs;
    // A register write such as "I W B0 05 1A" is 12 characters long, with the register number at
    // position 7. Other lengths are transfers of another kind and are skipped.
    for (const std::string& line : DriverLog("I W B0 "))
        if (line.size() == 12)
            regs.push_back((int)strtol(line.substr(7, 2).c_str(), nullptr, 16));
    ASSERT_GE(regs.size(), 24u);
    // The probe may have written registers as well, so the last 24 writes are the ones compared.
    for (int i = 0; i < 24; i++)
        EXPECT_EQ(i, regs[regs.size() - 24 + i]);
    EXPECT_EQ(before, PortHistory()) << "no port byte";
}

TEST_F(NtBox, ReceivedSoundFromThePortByteOfTheLastPoll)
{
    Board(kPortBoard, kPortRemote);
    ASSERT_EQ(TV_OK, Load());
    Get(TVP_REMOTE_KEY); // the poll right after the decoder was written rests
    const struct {
        int code, status;
    } cases[] = {{0x05, 0x6}, {0x85, 0x2}, {0x45, 0x4}, {0xC5, 0x0}};
    // The four codes differ in their top two bits alone, so the key stays 0x47. A set bit 7 takes
    // 4 out of the status and a set bit 6 takes 2 out: 0x05 gives 6, 0x85 gives 2 and 0xC5 gives
    // 0.
    for (const auto& c : cases) {
        NtSimPressKey(c.code);
        EXPECT_EQ(0x47, Get(TVP_REMOTE_KEY));
        EXPECT_EQ(c.status, Get(TVP_AUDIO_STATUS)) << c.code;
    }
    Get(TVP_REMOTE_KEY); // nothing waiting: 0xFF
    // The idle byte 0xFF has both bits set, so no received sound is reported.
    EXPECT_EQ(0, Get(TVP_AUDIO_STATUS));
}

TEST_F(NtBox, ReceivedSoundFromTheNicamDecoder)
{
    Korea();
    // The decoder is simulated here as a plain set of registers, so the test can plant the values
    // that the library will read.
    Board("tuner@0xC0 regs@0x48 regs@0xB0");
    ASSERT_EQ(TV_OK, Load());
    const struct {
        int r0, r1, status;
    } cases[] = {{0x02, 0x03, 0x2}, {0x04, 0x00, 0x4}, {0x08, 0x01, 0x4}, {0x08, 0x02, 0x2}, {0x00, 0x03, 0x0}};
    // With 8 in register 0, register 1 decides: 1 gives status 4 and 2 gives status 2. With 0 in
    // register 0 the status is 0 whatever the 3 in register 1 says.
    for (const auto& c : cases) {
        NtSimSetReg(NICAM, 0, c.r0);
        NtSimSetReg(NICAM, 1, c.r1);
        EXPECT_EQ(c.status, Get(TVP_AUDIO_STATUS)) << c.r0 << " " << c.r1;
    }
    Board("tuner@0xC0 regs@0x48"); // no decoder: nothing claimed
    EXPECT_EQ(0, Get(TVP_AUDIO_STATUS));
}

// --- Remote control ---

TEST_F(NtBox, PortRemoteKeysAndTheRepeatCode)
{
    Board(kPortBoard, kPortRemote);
    ASSERT_EQ(TV_OK, Load());
    // The first poll after the load is used up here, so that the first pressed code is not lost to
    // it.
    Get(TVP_REMOTE_KEY);
    const struct {
        int code, key;
    } presses[] = {
        {0x06, 0x5E}, {0x3E, 0x5E}, {0xFE, 0x5E}, // key 30 repeats while held
        {0x09, 0x45}, {0x3E, 0},                  // key 5 does not
        {0x25, 0},                                // bit 5: no key
        {0x1F, 0},    {0x3E, 0},                  // no entry: the last key is none
        {0x05, 0x47},
    };
    // The presses build on each other. Code 0x3E, or 0xFE since the top two bits do not count,
    // asks for the last key again: after 0x06 it gives 0x5E, after 0x09 it gives 0, and after the
    // unknown 0x1F there is no key left to repeat.
    for (const auto& p : presses) {
        NtSimPressKey(p.code);
        EXPECT_EQ(p.key, Get(TVP_REMOTE_KEY)) << "code " << p.code;
    }
    EXPECT_EQ(0, Get(TVP_REMOTE_KEY)) << "nothing waiting";
}

TEST_F(NtBox, WindowRemoteStartsTheReceiverAndAsksIt)
{
    Board(kPlainBoard, {{"RemoteDecoder", "0x1005"}});
    // Every answered poll takes the next code from the list. 0xFF means nothing is waiting and
    // 0x77 has bit 5 set, so both come out as 0 between and after the real keys.
    Receiver("[Codes]\r\nCodes=0x05,0xFF,0x06,0x77\r\n");
    ASSERT_EQ(TV_OK, Load());
    Get(TVP_REMOTE_KEY);
    EXPECT_EQ(0, Get(TVP_REMOTE_KEY)) << "no receiver window yet: started";
    const DWORD start = GetTickCount();
    // The receiver starts in its own time, so the test waits up to ten seconds for the published
    // handle. Unsigned subtraction keeps the limit right even when the tick counter wraps.
    while (!Receiver() && GetTickCount() - start < 10000)
        Sleep(20);
    HWND window = Receiver();
    ASSERT_NE(nullptr, window);
    EXPECT_FALSE(IsWindowVisible(window));
    for (int key : {0x47, 0, 0x5E, 0})
        EXPECT_EQ(key, Get(TVP_REMOTE_KEY));
    // One "started" and one request per poll show that the running receiver was asked again and
    // not launched a second time.
    EXPECT_EQ((std::vector<std::string>{"started", "1005 = 05", "1005 = FF", "1005 = 06", "1005 = 77"}),
              testsupport::ReadLines(folder_ + "\\ntir.log"));
}

// A receiver whose window the library cannot find is started once, not at every poll.
TEST_F(NtBox, UnpublishedReceiverIsNotStartedAtEveryPoll)
{
    Board(kPlainBoard, {{"RemoteDecoder", "0x1005"}});
    Receiver("[Codes]\r\nPublish=0\r\n");
    ASSERT_EQ(TV_OK, Load());
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(0, Get(TVP_REMOTE_KEY));
    // Waiting for the window first makes sure the program has come up before its log is read; a
    // second launch would add another "started" line.
    ASSERT_NE(nullptr, testsupport::WaitForWindow("NTIR", "NTIR", 10000));
    EXPECT_EQ((std::vector<std::string>{"started"}), testsupport::ReadLines(folder_ + "\\ntir.log"));
}

TEST_F(NtBox, WindowRemoteWithoutTheProgramStaysSilent)
{
    Board(kPlainBoard, {{"RemoteDecoder", "0x1005"}});
    SetCurrentDirectoryA(folder_.c_str());
    // Publishes a handle left from an earlier run, while the folder holds no program that could be
    // started. The polls must still answer 0, and no receiver may appear.
    SetFolder("NT1005IR", "12345");
    ASSERT_EQ(TV_OK, Load());
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(0, Get(TVP_REMOTE_KEY));
    EXPECT_EQ(nullptr, Receiver());
}

} // namespace
