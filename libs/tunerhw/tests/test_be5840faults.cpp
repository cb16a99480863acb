// tunerhw.dll on the simulated card when things go wrong: a chip that stays silent (the scenario's [Faults]),
// a program that dies or stalls while it holds the interlock, the two ways a program ends with the library
// loaded, and hand-edited or hostile input (a user channel table, a driver type of 0, a program in the current
// folder named like the card configuration utility). The peer programs read their own scenario file, so the
// faults are theirs; this process keeps the card it made at the start.
#include "cardkey_writer.h"
#include "regsnapshot.h"
#include "tvcmd_testenv.h"

#include "backends/be5840/tvbe5840.h"
#include "encdriver/capperiph.h"
#include "graphhelp/graphhelp.h"
#include "tunerhw/tvparam.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace tunerhw_test;

namespace
{

const char kCardKey[] = "Software\\Morvane\\QLTV";
const char kModel[] = "QL5840 PCI MPEG TV";
const char kOwnBus[] = "QLFAULTS.LOG";
const char kPeerBus[] = "QLPEER.LOG";
// The named lock around the interlock flags, which every holder of the library opens.
const char kInterlockMutex[] = "MVNV_I2C.NVWDM";
const char* const kFlags[] = {"drvInitial", "chChanging", "i2cAccessing", "rmAccessing",
                              "rmDisable",  "srcSetting", "mtsSetting"};

std::string ProductionDll()
{
    return testsupport::HostPathToWin(TUNERHW_DLL_PATH);
}

std::string ShippedCardFile()
{
    return testsupport::DataDir() + "\\cardconfig.INI";
}

bool Has(const std::vector<std::string>& lines, const std::string& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

int CountStarting(const std::vector<std::string>& lines, const std::string& prefix)
{
    return (int)std::count_if(lines.begin(), lines.end(),
                              [&](const std::string& l) { return l.compare(0, prefix.size(), prefix) == 0; });
}

// The tuner's divider write as the bus log shows it.
std::string DividerLine(int divider)
{
    char text[32];
    snprintf(text, sizeof(text), "C0 W %02X %02X ok", (divider >> 8) & 0xFF, divider & 0xFF);
    return text;
}

// A thread of this process that takes the interlock's lock and keeps it: a program stalled inside it.
class StalledHolder
{
  public:
    StalledHolder()
    {
        thread_ = CreateThread(nullptr, 0, Run, this, 0, nullptr);
        WaitForSingleObject(held_, 10000);
    }
    ~StalledHolder()
    {
        SetEvent(release_);
        WaitForSingleObject(thread_, 10000);
        CloseHandle(thread_);
        CloseHandle(held_);
        CloseHandle(release_);
    }

  private:
    static DWORD WINAPI Run(void* self)
    {
        StalledHolder& h = *static_cast<StalledHolder*>(self);
        HANDLE mutex = CreateMutexA(nullptr, FALSE, kInterlockMutex);
        WaitForSingleObject(mutex, INFINITE);
        SetEvent(h.held_);
        WaitForSingleObject(h.release_, 30000);
        ReleaseMutex(mutex);
        CloseHandle(mutex);
        return 0;
    }
    HANDLE held_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE release_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE thread_ = nullptr;
};

class FaultCard : public LibWorld
{
  protected:
    // This process's card is made now, from its own scenario, and kept for the process: the tests rewrite
    // the scenario file for the peer programs afterwards.
    static void SetUpTestSuite()
    {
        scenario_ = new testsupport::ScopedFile(testsupport::WinDirFile("QLCARD.INI"));
        ownBus_ = new testsupport::ScopedFile(testsupport::WinDirFile(kOwnBus));
        peerBus_ = new testsupport::ScopedFile(testsupport::WinDirFile(kPeerBus));
        testsupport::WriteFileBytes(scenario_->path(), std::string("[Card]\r\nBusLog=") + kOwnBus + "\r\n");
        com_ = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        IBaseFilter* capture = AMwdmFindDevice(CLSID_VideoInputDeviceCategory, QLWDM_CAPTURE_NAME);
        if (capture)
            capture->Release();
    }
    static void TearDownTestSuite()
    {
        if (SUCCEEDED(com_))
            CoUninitialize();
        delete peerBus_;
        delete ownBus_;
        delete scenario_;
    }
    void SetUp() override
    {
        LibWorld::SetUp();
        ASSERT_TRUE(CardKeyWrite(ShippedCardFile(), kModel));
        // The library's log outlives each detach, for the tests to read.
        SetTvIni("DATA", "Debug", "1");
    }
    void TearDown() override
    {
        release_.Set();
        go_.Set();
        LibWorld::TearDown();
    }

    // The scenario the next peer programs read: their own bus log and the faults given ("NoAck=0xB0\r\n").
    void PeerScenario(const std::string& faults)
    {
        std::string text = std::string("[Card]\r\nBusLog=") + kPeerBus + "\r\n";
        if (!faults.empty())
            text += "[Faults]\r\n" + faults;
        testsupport::WriteFileBytes(scenario_->path(), text);
        testsupport::RemoveFile(peerBus_->path());
    }
    void SetSettings(const char* section, const char* key, const char* value)
    {
        WritePrivateProfileStringA(section, key, value, settings_.c_str());
    }
    size_t OwnMark() const { return testsupport::ReadFileBytes(ownBus_->path()).size(); }
    std::vector<std::string> OwnBus(size_t mark) const { return BusLogSince(ownBus_->path(), mark); }
    std::vector<std::string> PeerBus() const { return BusLogSince(peerBus_->path(), 0); }
    void ExpectFlagsIdle()
    {
        for (const char* flag : kFlags) {
            EXPECT_EQ("0", Flag(flag)) << flag;
            EXPECT_EQ("<missing>", Holders(flag)) << flag;
        }
    }
    bool LogHas(const std::string& text) const
    {
        for (const std::string& line : LogLines()) {
            if (line.find(text) != std::string::npos)
                return true;
        }
        return false;
    }
    // This process holds the library with the card loaded and the cable tuner chosen.
    void HoldCard(DllLibrary& lib)
    {
        ASSERT_TRUE(lib.set && lib.get);
        ASSERT_EQ(TV_OK, lib.set(TVP_LOAD_DRIVER, TV_DRV_QL5840));
        ASSERT_EQ(TV_OK, lib.set(TVP_SOURCE, TV_SOURCE_TUNER_CABLE));
    }

    static testsupport::ScopedFile* scenario_;
    static testsupport::ScopedFile* ownBus_;
    static testsupport::ScopedFile* peerBus_;
    static HRESULT com_;
    RegKeySnapshot qltv_{HKEY_LOCAL_MACHINE, kCardKey};
    RegKeySnapshot tv1_{HKEY_LOCAL_MACHINE, "Software\\Morvane\\TV1"};
    RegKeySnapshot kestral_{HKEY_LOCAL_MACHINE, "Software\\KESTRAL"};
    RegKeySnapshot quarLon_{HKEY_LOCAL_MACHINE, "Software\\Quar Lon"};
    RegKeySnapshot quarlon_{HKEY_LOCAL_MACHINE, "Software\\Quarlon"};
    TestEvent ready_{"PEER.READY"};
    TestEvent go_{"PEER.GO"};
    TestEvent release_{"CARDCONFIG.RELEASE"};
};
testsupport::ScopedFile* FaultCard::scenario_;
testsupport::ScopedFile* FaultCard::ownBus_;
testsupport::ScopedFile* FaultCard::peerBus_;
HRESULT FaultCard::com_ = E_FAIL;

// --- Received sound ---

// Before anything was received the status is mono (it used to be 255, every bit set): here the NTSC sound
// path, whose receiver answers 0xFF while it has nothing new.
TEST_F(FaultCard, SoundStatusBeforeAnythingWasReceivedIsMono)
{
    DllLibrary lib(ProductionDll());
    ASSERT_TRUE(lib.set && lib.get);
    ASSERT_EQ(TV_OK, lib.set(TVP_LOAD_DRIVER, TV_DRV_QL5840));
    const size_t mark = OwnMark();
    EXPECT_EQ(0, lib.get(TVP_AUDIO_STATUS));
    EXPECT_EQ((std::vector<std::string>{"30 W 06 R FF ok"}), OwnBus(mark));
}

struct DecoderCase {
    const char* what;
    const char* faults;
    const char* status;
};

void PrintTo(const DecoderCase& c, std::ostream* os)
{
    *os << c.what;
}

class SoundDecoder : public FaultCard, public ::testing::WithParamInterface<DecoderCase>
{
};

// Outside the NTSC countries the sound decoder at 0xB0 tells stereo and the second language. One that does
// not answer claims nothing (its failed read used to report both).
TEST_P(SoundDecoder, StatusOfTheStereoStation)
{
    const DecoderCase& c = GetParam();
    SetSettings("Country", "Country", "Germany");
    PeerScenario(c.faults);
    Peer peer;
    // The tuner straight onto the built-in stereo station at 55.25 MHz: (55.25 + 45.75) x 16 = 0x0650.
    ASSERT_TRUE(peer.Start(ProductionDll(), "PEER.TXT", "com load set:32:5840 set:24:0x06508EA0 get:18 free uncom"));
    ASSERT_TRUE(peer.WaitExit());
    EXPECT_EQ(0u, peer.ExitCode());
    const std::vector<std::string> results = peer.Results();
    ASSERT_EQ(3u, results.size());
    EXPECT_EQ(0u, results[1].find("set 24 105942688 = ")) << results[1];
    EXPECT_EQ(c.status, results[2]);
}

INSTANTIATE_TEST_SUITE_P(Table, SoundDecoder,
                         ::testing::Values(DecoderCase{"answering", "", "get 18 = 2"},
                                           DecoderCase{"silent", "NoAck=0xB0\r\n", "get 18 = 0"}));

// --- FreeScan with a tuner that never answers ---

// Every reading is 255, which the search takes for "no carrier near": it used to walk the band for minutes
// and then mark every channel from this one on empty. It stops after 15 readings in a row, as the AFC does.
TEST_F(FaultCard, FreeScanWithASilentTunerStopsAndKeepsTheStationList)
{
    SetSettings("TV", "EnableFreeScan", "1");
    SetSettings("TV", "FreeScan", "1");
    SetSettings("TV", "Debug", "1");
    SetSettings("CableFreq", "001", " 55.25 ; 0650 8EA0");
    SetSettings("CableFreq", "002", "0");
    SetSettings("CableFreq", "003", " 77.25 ; 07B0 8EA0");
    SetSettings("CableFreq", "004", "175.25 ; 0DD0 8E90");
    PeerScenario("NoAck=0xC0\r\n");
    Peer peer;
    ASSERT_TRUE(peer.Start(ProductionDll(), "PEER.TXT",
                           "com load set:32:5840 set:1:4 signal:PEER.READY wait:PEER.GO set:2:2 free uncom"));
    ASSERT_TRUE(ready_.Wait());
    const std::string before = testsupport::ReadFileBytes(settings_.path());
    const DWORD start = GetTickCount();
    go_.Set();
    ASSERT_TRUE(peer.WaitExit(60000)) << "the search walked on";
    EXPECT_LT(GetTickCount() - start, 15000u);
    EXPECT_EQ("set 2 2 = -4", peer.Results().back());
    EXPECT_EQ(before, testsupport::ReadFileBytes(settings_.path())) << "the station list changed";
    EXPECT_TRUE(LogHas("=FreeScan 002: no answer from the tuner in 15 readings, stopped"));
    // The readings' trace: one frequency each, from the previous station + 5 MHz in quarters.
    char keys[2048] = "";
    std::vector<std::string> readings;
    GetPrivateProfileStringA("TunerFRT", nullptr, "", keys, sizeof(keys), tunerDbg_.c_str());
    for (const char* k = keys; *k; k += strlen(k) + 1)
        readings.push_back(k);
    ASSERT_EQ(15u, readings.size());
    EXPECT_EQ("002  60.25   0", readings.front());
    EXPECT_EQ("002  63.75   0", readings.back());
}

// --- The two ways a program ends with the library loaded ---

struct ExitCase {
    const char* what;
    const char* ending;
    bool released;      // the back-end's last bus writes (sound input 3, then mute) were made
    const char* logged; // the detach's line about the back-end
};

void PrintTo(const ExitCase& c, std::ostream* os)
{
    *os << c.what;
}

class ProgramEnd : public FaultCard, public ::testing::WithParamInterface<ExitCase>
{
};

// FreeLibrary releases the back-end; at process exit (the loader lock held, COM possibly gone) only the INI,
// log and flag steps run. Either way the program ends at once and leaves every flag idle.
TEST_P(ProgramEnd, EndsWithoutHangingAndLeavesTheFlagsIdle)
{
    const ExitCase& c = GetParam();
    PeerScenario("");
    Peer peer;
    ASSERT_TRUE(
        peer.Start(ProductionDll(), "PEER.TXT", std::string("com load set:32:5840 set:1:4 set:2:2 ") + c.ending));
    ASSERT_TRUE(peer.WaitExit(20000)) << "the program hung at its end";
    EXPECT_EQ(0u, peer.ExitCode());
    EXPECT_EQ((std::vector<std::string>{"set 32 5840 = 0", "set 1 4 = 0", "set 2 2 = 0"}), peer.Results());
    ExpectFlagsIdle();
    EXPECT_EQ("Exit", TvIni("tunerhw", "LoadLibrary"));
    EXPECT_TRUE(LogHas(std::string("=") + c.logged));
    EXPECT_TRUE(LogHas("=LoadLibrary = Exit"));
    EXPECT_EQ(c.released, Has(PeerBus(), "88 W FF 5B ok")) << "the sound input switched off at the release";
}

INSTANTIATE_TEST_SUITE_P(
    Table, ProgramEnd,
    ::testing::Values(ExitCase{"FreeLibrary then CoUninitialize", "free uncom", true, "ICastFreeWdmDrv released."},
                      ExitCase{"CoUninitialize then process exit", "uncom exit", false,
                               "ICastFreeWdmDrv skipped at process exit."}));

// --- The interlock ---

// Another program is killed in the middle of a channel change (its silent tuner makes the change last):
// its chChanging 2 stays in the file, but nothing runs any more, so this program tunes at once.
TEST_F(FaultCard, ChannelChangeOfAProgramKilledWhileTuningDoesNotHoldThisOneUp)
{
    DllLibrary lib(ProductionDll());
    HoldCard(lib);
    PeerScenario("NoAck=0xC0\r\n");
    Peer peer;
    ASSERT_TRUE(peer.Start(ProductionDll(), "PEER.TXT", "com load set:32:5840 set:1:4 set:2:3"));
    const std::string holder = std::to_string(peer.pi.dwProcessId) + ":";
    bool tuning = false;
    for (DWORD waited = 0; !tuning && waited < 20000; waited += 2) {
        tuning = Flag("chChanging") == "2" && Holders("chChanging").compare(0, holder.size(), holder) == 0;
        if (!tuning)
            Sleep(2);
    }
    ASSERT_TRUE(tuning) << "the other program's channel change was not seen";
    peer.Kill();
    EXPECT_EQ("2", Flag("chChanging")) << "as the killed program left it";

    const size_t mark = OwnMark();
    const DWORD start = GetTickCount();
    EXPECT_EQ(TV_OK, lib.set(TVP_CHANNEL, 2));
    EXPECT_LT(GetTickCount() - start, 1500u);
    EXPECT_TRUE(Has(OwnBus(mark), DividerLine(1616)));
    EXPECT_EQ("1", Flag("chChanging")) << "this program's change, just ended";
}

// A program stalled inside the interlock's lock: a channel change and a remote poll each give up after the
// lock's two seconds (they used to wait two seconds for every single flag read, the channel change up to a
// hundred times), and run normally once the lock is free again.
TEST_F(FaultCard, ProgramStalledInsideTheInterlockDelaysCommandsTwoSecondsAtMost)
{
    DllLibrary lib(ProductionDll());
    HoldCard(lib);
    {
        StalledHolder stalled;
        SetFlag("rmAccessing", "1"); // it stalled in a remote read
        DWORD start = GetTickCount();
        EXPECT_EQ(TV_ERR_BUSY, lib.set(TVP_CHANNEL, 2));
        EXPECT_LT(GetTickCount() - start, 4000u);
        start = GetTickCount();
        EXPECT_EQ(0, lib.get(TVP_REMOTE_KEY));
        EXPECT_LT(GetTickCount() - start, 4000u);
    }
    SetFlag("rmAccessing", "0");
    EXPECT_EQ(TV_OK, lib.set(TVP_CHANNEL, 2));
}

// The lock's handle is closed when the library is freed: with no other holder the named lock is gone.
TEST_F(FaultCard, FreeLibraryClosesTheInterlocksLock)
{
    DllLibrary lib(ProductionDll());
    HoldCard(lib);
    HANDLE open = OpenMutexA(SYNCHRONIZE, FALSE, kInterlockMutex);
    EXPECT_TRUE(open) << "the library holds the lock while loaded";
    if (open)
        CloseHandle(open);
    lib.Free();
    open = OpenMutexA(SYNCHRONIZE, FALSE, kInterlockMutex);
    EXPECT_FALSE(open);
    if (open)
        CloseHandle(open);
}

// --- Requests that used to be taken on trust ---

// Driver type 0 names no back-end: the load is refused (it used to answer 0 with nothing loaded, and every
// later command answered "unsupported"), and a loaded card stays loaded.
TEST_F(FaultCard, LoadOfDriverTypeZeroIsRefusedAndKeepsTheLoadedCard)
{
    DllLibrary lib(ProductionDll());
    ASSERT_TRUE(lib.set && lib.get);
    EXPECT_EQ(TV_ERR_BUSY, lib.set(TVP_LOAD_DRIVER, 0));
    EXPECT_EQ(TV_ERR_UNSUPPORTED, lib.get(TVP_DRIVER_TYPE)) << "still nothing loaded";
    EXPECT_EQ(TV_ERR_UNSUPPORTED, lib.set(TVP_SOURCE, TV_SOURCE_TUNER_CABLE));
    HoldCard(lib);
    for (int value : {0, 3 << 16}) {
        EXPECT_EQ(TV_ERR_BUSY, lib.set(TVP_LOAD_DRIVER, value)) << value;
        EXPECT_EQ(TV_DRV_QL5840, lib.get(TVP_DRIVER_TYPE)) << value;
    }
    EXPECT_EQ(TV_OK, lib.set(TVP_CHANNEL, 2)) << "the card is still driven";
}

struct UserCase {
    int channel;
    const char* line; // MVNTVDIV.INI [CableFreq]
    int result;
    int divider; // written to the tuner; 0: nothing written to it
};

// The user channel table is edited by hand: only decimal frequencies the tuner's band record covers (and not
// below 40 MHz) are channels. "0x37.4" is 55.25 to the C library's conversion.
TEST_F(FaultCard, UserTableTakesOnlyDecimalFrequenciesTheTunerCovers)
{
    const UserCase cases[] = {
        {1, "0x37.4", TV_ERR_NO_CARRIER, 0},        {2, "38", TV_ERR_NO_CARRIER, 0},
        {3, "820.25", TV_ERR_NO_CARRIER, 0},        {4, "61.25", TV_OK, 1712},
        {5, " 55.25 ; QL-2", TV_OK, 1616},          {6, "1e2", TV_ERR_NO_CARRIER, 0},
    };
    SetSettings("Pixel", "Video System", "NTSC");
    WritePrivateProfileStringA("User Table", "Enable", "1", userDiv_.c_str());
    for (const UserCase& c : cases) {
        char key[8];
        snprintf(key, sizeof(key), "%03d", c.channel);
        WritePrivateProfileStringA("CableFreq", key, c.line, userDiv_.c_str());
    }
    DllLibrary lib(ProductionDll());
    HoldCard(lib);
    for (const UserCase& c : cases) {
        const size_t mark = OwnMark();
        EXPECT_EQ(c.result, lib.set(TVP_CHANNEL, c.channel)) << c.line;
        const std::vector<std::string> bus = OwnBus(mark);
        if (c.divider) {
            EXPECT_TRUE(Has(bus, DividerLine(c.divider))) << c.line;
        } else {
            EXPECT_EQ(0, CountStarting(bus, "C0 ")) << c.line << ": the tuner was written";
        }
    }
}

// A card that is not configured makes the library start the card configuration utility: the suite's copy
// beside the program that holds the library, by its full path. A program of that name in the current folder
// is never run in its place (the bare name used to be searched for, and found there when the program folder
// had none).
TEST_F(FaultCard, UnconfiguredCardStartsTheUtilityBesideTheProgram)
{
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, kCardKey);
    const std::string program = Local("program");
    CreateDirectoryA(program.c_str(), nullptr);
    const std::string peerCopy = program + "\\tvremote.exe";
    const std::string suiteCopy = program + "\\cardconfig.EXE";
    const std::string standIn = testsupport::HostPathToWin(CARDCONFIG_STANDIN_PATH);
    const std::string run = Local("CARDCONFIG.RUN");
    ASSERT_TRUE(CopyFileA(PeerExe().c_str(), peerCopy.c_str(), FALSE));
    ASSERT_TRUE(CopyFileA(standIn.c_str(), Local("cardconfig.EXE").c_str(), FALSE));

    for (const bool installed : {false, true}) {
        if (installed) {
            ASSERT_TRUE(CopyFileA(standIn.c_str(), suiteCopy.c_str(), FALSE));
        }
        Peer peer;
        ASSERT_TRUE(peer.Start(ProductionDll(), "PEER.TXT", "com load set:32:5840 free uncom", peerCopy));
        ASSERT_TRUE(peer.WaitExit());
        EXPECT_EQ((std::vector<std::string>{"set 32 5840 = -7"}), peer.Results());
        if (!installed) {
            // The start failed before the library went on: nothing ran.
            EXPECT_TRUE(LogHas("=WinExec(" + suiteCopy + ") = 2"));
            EXPECT_FALSE(testsupport::FileExists(run)) << "the current folder's program was run";
            continue;
        }
        for (DWORD waited = 0; !testsupport::FileExists(run) && waited < 20000; waited += 50)
            Sleep(50);
        std::string module, pid;
        for (const std::string& line : testsupport::ReadLines(run)) {
            if (line.compare(0, 7, "module=") == 0)
                module = line.substr(7);
            else if (line.compare(0, 4, "pid=") == 0)
                pid = line.substr(4);
        }
        EXPECT_EQ(suiteCopy, module);
        release_.Set();
        HANDLE started =
            pid.empty() ? nullptr : OpenProcess(SYNCHRONIZE, FALSE, strtoul(pid.c_str(), nullptr, 10));
        if (started) {
            WaitForSingleObject(started, 20000);
            CloseHandle(started);
        }
    }
    testsupport::RemoveFile(peerCopy);
    testsupport::RemoveFile(suiteCopy);
    RemoveDirectoryA(program.c_str());
}

// --- Fine tuning ---

struct FineCase {
    const char* enableFreeScan;
    int divider;
};

// Free scan is on only for EnableFreeScan 1: then the channel's stored station moves; with 0 and with -1
// the divider of the tuned channel moves, whatever the stored list says.
TEST_F(FaultCard, FineTuneMovesTheStoredStationOnlyWithFreeScanOn)
{
    DllLibrary lib(ProductionDll());
    HoldCard(lib);
    ASSERT_EQ(TV_OK, lib.set(TVP_CHANNEL, 2)); // 55.25 MHz: divider 1616
    SetSettings("CableFreq", "002", " 61.25 ; 06B0 8EA0");
    const FineCase cases[] = {
        {"-1", 1616 + 2},
        {"0", 1616 + 2},
        // (61.25 + 2 x 0.0625 + 45.75) x 16
        {"1", 1714},
    };
    for (const FineCase& c : cases) {
        SetSettings("TV", "EnableFreeScan", c.enableFreeScan);
        const size_t mark = OwnMark();
        lib.set(TVP_FINE_TUNE, 130);
        EXPECT_TRUE(Has(OwnBus(mark), DividerLine(c.divider))) << "EnableFreeScan " << c.enableFreeScan;
    }
}

} // namespace
