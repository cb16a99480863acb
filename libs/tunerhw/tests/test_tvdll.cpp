// tunerhw.dll as tvremote and trayagent use it: loaded at run time, exports taken by name, and the
// interlocks between two and three processes that hold the library at once (the test program and the peer
// program), on a copy of the DLL built with the recording back-end.
#include "tvcmd_testenv.h"

#include "tunerhw/tvparam.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace tunerhw_test;

namespace
{

std::string ProductionDll()
{
    return testsupport::HostPathToWin(TUNERHW_DLL_PATH);
}

std::string RecordingDll()
{
    return testsupport::HostPathToWin(TUNERHW_REC_DLL_PATH);
}

DWORD Me()
{
    return GetCurrentProcessId();
}


bool Has(const std::vector<std::string>& lines, const std::string& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

class DllWorld : public LibWorld
{
  protected:
    void TearDown() override
    {
        // A peer still waiting for the test ends its wait; the Peer objects have ended it by now anyway.
        release_.Set();
        go_.Set();
        LibWorld::TearDown();
    }
    // This process holds the recording library with the encoder card loaded and the cable tuner chosen.
    void HoldLibrary(DllLibrary& lib)
    {
        ASSERT_TRUE(lib.module && lib.set && lib.get);
        ASSERT_EQ(TV_OK, lib.set(TVP_LOAD_DRIVER, TV_DRV_QL5840));
        ASSERT_EQ(TV_OK, lib.set(TVP_SOURCE, TV_SOURCE_TUNER_CABLE));
        testsupport::RemoveFile(Local(RecLogPath(Me()).c_str() + 2));
    }
    TestEvent entered_{"TVREC.ENTERED"};
    TestEvent release_{"TVREC.RELEASE"};
    TestEvent ready_{"PEER.READY"};
    TestEvent go_{"PEER.GO"};
};

TEST_F(DllWorld, ExportsAreTakenByNameAndByOrdinal)
{
    DllLibrary lib(ProductionDll());
    ASSERT_TRUE(lib.module) << ProductionDll();
    const struct {
        const char* name;
        int ordinal;
    } exports[] = {{"GetTVParam", 1}, {"SetTVParam", 2}, {"TVCFG_SetCountry", 3}};
    for (const auto& e : exports) {
        FARPROC byName = GetProcAddress(lib.module, e.name);
        EXPECT_TRUE(byName) << e.name;
        EXPECT_EQ(byName, GetProcAddress(lib.module, MAKEINTRESOURCEA(e.ordinal))) << e.name;
    }
    EXPECT_FALSE(GetProcAddress(lib.module, "TVwdmAttach")) << "nothing else is exported";
    EXPECT_FALSE(GetProcAddress(lib.module, MAKEINTRESOURCEA(4)));
}

TEST_F(DllWorld, LibraryWithoutBackEndsAnswersEveryCommandWithoutTuning)
{
    DllLibrary lib(ProductionDll());
    ASSERT_TRUE(lib.set && lib.get);
    EXPECT_EQ(TV_ERR_UNSUPPORTED, lib.set(TVP_CHANNEL, 5));
    EXPECT_EQ(TV_ERR_UNSUPPORTED, lib.get(TVP_DRIVER_TYPE));
    EXPECT_EQ(TV_ERR_UNSUPPORTED, lib.set(35, 0));
    EXPECT_EQ(TV_ERR_UNSUPPORTED, lib.get(33));
    EXPECT_EQ(TV_ERR_UNSUPPORTED, lib.set(8, 0));

    // The encoder card cannot start, and has no fallback; another chipset falls back to the generic path.
    EXPECT_EQ(TV_ERR_BUSY, lib.set(TVP_LOAD_DRIVER, TV_DRV_QL5840));
    EXPECT_EQ(TV_DRV_QL5840, lib.get(TVP_DRIVER_TYPE));
    EXPECT_EQ(TV_ERR_NO_CARRIER, lib.set(TVP_CHANNEL, 5)) << "no tuner answered: not reported as tuned";
    EXPECT_EQ(TV_ERR_BUSY, lib.set(TVP_LOAD_DRIVER, TV_DRV_CX2388X));
    EXPECT_EQ(TV_DRV_GENERIC, lib.get(TVP_DRIVER_TYPE));
    EXPECT_EQ(TV_OK, lib.set(TVP_NOP_21, 3));
    EXPECT_EQ(TV_OK, lib.set(TVP_NOP_34, 3));
    EXPECT_EQ(TV_ERR_NO_FUNCTION, lib.set(TVP_AUDIO_ENABLE, 1));
    EXPECT_EQ(255, lib.set(TVP_TUNER_PLL, 0x12348EA0));
    EXPECT_EQ(TV_ERR_UNSUPPORTED, lib.set(TVP_GPIO_ENABLE, 1));
    EXPECT_EQ(0, lib.get(TVP_REMOTE_KEY));
    EXPECT_EQ("0", Flag("drvInitial"));
}

TEST_F(DllWorld, SystemLoaderRunsTheAttachAndDetachSteps)
{
    SetTvIni("DATA", "Debug", "1");
    {
        DllLibrary lib(ProductionDll());
        ASSERT_TRUE(lib.module);
        const std::vector<std::string> attach = {"M0001=DllMain(dwReason == DLL_PROCESS_ATTACH)",
                                                 "M0002=nLoad = 0"};
        EXPECT_EQ(attach, LogLines());
        EXPECT_EQ("Init", TvIni("tunerhw", "LoadLibrary"));
        EXPECT_EQ("1", Flag("drvInitial")) << "until this process has loaded its driver";
        EXPECT_EQ(0u, Holders("drvInitial").find(std::to_string(Me()) + ":"));
        EXPECT_EQ("0", Flag("chChanging"));
        EXPECT_EQ("0", Flag("mtsSetting"));
    }
    EXPECT_EQ("Exit", TvIni("tunerhw", "LoadLibrary"));
    const std::vector<std::string> log = LogLines();
    ASSERT_EQ(6u, log.size());
    EXPECT_EQ("M0003=DllMain(dwReason == DLL_PROCESS_DETACH)", log[2]);
    EXPECT_EQ("M0004=ICastFreeWdmDrv released.", log[3]);
    EXPECT_EQ("M0005=LoadLibrary = Exit", log[4]);
    EXPECT_EQ("M0006=nLoad = 0", log[5]);
    EXPECT_EQ("0", Flag("drvInitial")) << "a process that never loaded a driver gives its hold back";
    EXPECT_EQ("<missing>", Holders("drvInitial"));
}

TEST_F(DllWorld, PeerProgramDrivesTheLibraryThroughItsExports)
{
    Peer peer;
    ASSERT_TRUE(peer.Start(ProductionDll(), "PEER.TXT", "load set:32:5840 get:32 set:2:5 get:17 free"));
    ASSERT_TRUE(peer.WaitExit());
    EXPECT_EQ(0u, peer.ExitCode());
    const std::vector<std::string> expected = {"set 32 5840 = -7", "get 32 = 5840", "set 2 5 = -4",
                                               "get 17 = 0"};
    EXPECT_EQ(expected, peer.Results());
    EXPECT_EQ("0", Flag("drvInitial"));
    EXPECT_EQ("0", Flag("chChanging"));
}

// Another process tunes: this one's channel change is busy and its remote poll reads nothing until the
// tuner has settled; then one poll is skipped and the next reads the receiver.
TEST_F(DllWorld, ChannelChangeOfAnotherProcessKeepsThisOneOffTheBus)
{
    DllLibrary lib(RecordingDll());
    HoldLibrary(lib);
    Answer("remoteKey", 0x45);
    Peer peer;
    ASSERT_TRUE(peer.Start(RecordingDll(), "PEER.TXT",
                           "env:TVREC_BLOCK=pllWrite load set:32:5840 set:1:4 set:2:5 signal:PEER.READY "
                           "wait:PEER.GO free"));
    ASSERT_TRUE(entered_.Wait());
    EXPECT_EQ("2", Flag("chChanging"));
    EXPECT_EQ(TV_ERR_BUSY, lib.set(TVP_CHANNEL, 6));
    EXPECT_EQ(0, lib.get(TVP_REMOTE_KEY));
    EXPECT_TRUE(RecLogLines(Me()).empty()) << "nothing reached this process's back-end";

    release_.Set();
    ASSERT_TRUE(ready_.Wait());
    EXPECT_TRUE(Has(peer.Results(), "set 2 5 = 0"));
    EXPECT_EQ("1", Flag("chChanging"));
    EXPECT_EQ(0, lib.get(TVP_REMOTE_KEY));
    EXPECT_EQ("0", Flag("chChanging"));
    EXPECT_EQ(0x45, lib.get(TVP_REMOTE_KEY));
    EXPECT_EQ(TV_OK, lib.set(TVP_CHANNEL, 6));
    go_.Set();
    ASSERT_TRUE(peer.WaitExit());
    EXPECT_EQ(0u, peer.ExitCode());
}

// A flag that one process holds stays held while a third program starts and ends (each attach and detach
// used to write every flag 0, so the remote read of another program could run into the held operation).
struct HeldCase {
    const char* op;
    const char* command;
    const char* flag;
};

void PrintTo(const HeldCase& c, std::ostream* os)
{
    *os << c.flag << " held in " << c.op;
}

class HeldFlag : public DllWorld, public ::testing::WithParamInterface<HeldCase>
{
};

TEST_P(HeldFlag, SurvivesTheAttachAndDetachOfAnotherProgram)
{
    const HeldCase& c = GetParam();
    DllLibrary lib(RecordingDll());
    HoldLibrary(lib);
    Answer("remoteKey", 0x46);
    Peer holder;
    ASSERT_TRUE(
        holder.Start(RecordingDll(), "HOLDER.TXT",
                     std::string("env:TVREC_BLOCK=") + c.op + " load set:32:5840 " + c.command + " free"));
    ASSERT_TRUE(entered_.Wait());
    EXPECT_EQ("1", Flag(c.flag));

    Peer passer;
    ASSERT_TRUE(passer.Start(RecordingDll(), "PASSER.TXT", "load free"));
    ASSERT_TRUE(passer.WaitExit());
    EXPECT_EQ("1", Flag(c.flag)) << "another program's attach and detach leave the hold alone";
    EXPECT_EQ(0, lib.get(TVP_REMOTE_KEY));
    if (std::string(c.flag) == "rmAccessing") {
        EXPECT_EQ(TV_ERR_BUSY, lib.set(TVP_CHANNEL, 5)) << "a running remote read of another program";
    }
    EXPECT_TRUE(RecLogLines(Me()).empty());

    release_.Set();
    ASSERT_TRUE(holder.WaitExit());
    EXPECT_EQ("0", Flag(c.flag));
    EXPECT_EQ(0x46, lib.get(TVP_REMOTE_KEY));
}

const HeldCase kHeld[] = {
    {"sourceSelect", "set:1:0", "srcSetting"},
    {"audioMode", "set:18:3", "mtsSetting"},
    {"remoteKey", "get:17", "rmAccessing"},
};
INSTANTIATE_TEST_SUITE_P(Table, HeldFlag, ::testing::ValuesIn(kHeld));

// A program that died in the middle of an operation holds nothing any more: its flag reads idle at once
// (it used to stay set until some program attached or detached), and the first look clears it in the file.
TEST_F(DllWorld, HoldOfAProgramThatDiedReadsIdleAtOnce)
{
    DllLibrary lib(RecordingDll());
    HoldLibrary(lib);
    Answer("remoteKey", 0x46);
    Peer holder;
    ASSERT_TRUE(
        holder.Start(RecordingDll(), "HOLDER.TXT", "env:TVREC_BLOCK=sourceSelect load set:32:5840 set:1:0"));
    ASSERT_TRUE(entered_.Wait());
    holder.Kill();
    EXPECT_EQ("1", Flag("srcSetting")) << "as the program left it";
    EXPECT_EQ(0x46, lib.get(TVP_REMOTE_KEY));
    EXPECT_EQ("0", Flag("srcSetting"));
    EXPECT_EQ("<missing>", Holders("srcSetting"));
}

// A program that loaded the library but no driver (a country set-up program calling TVCFG_SetCountry, or a
// remote panel still starting) keeps the tuner for itself: channel changes elsewhere are told they are busy
// instead of being told they tuned, and once it ends they tune again.
TEST_F(DllWorld, ProgramWithoutADriverMakesChannelChangesBusyUntilItEnds)
{
    DllLibrary lib(RecordingDll());
    HoldLibrary(lib);
    Peer peer;
    ASSERT_TRUE(peer.Start(RecordingDll(), "PEER.TXT", "load signal:PEER.READY wait:PEER.GO free"));
    ASSERT_TRUE(ready_.Wait());
    EXPECT_EQ("1", Flag("drvInitial"));
    EXPECT_EQ(TV_ERR_BUSY, lib.set(TVP_CHANNEL, 5));
    EXPECT_EQ(0, lib.get(TVP_REMOTE_KEY));
    EXPECT_TRUE(RecCalls(Me(), "pllWrite").empty()) << "nothing was tuned";

    go_.Set();
    ASSERT_TRUE(peer.WaitExit());
    EXPECT_EQ("0", Flag("drvInitial"));
    EXPECT_EQ(TV_OK, lib.set(TVP_CHANNEL, 5));
    EXPECT_EQ(1u, RecCalls(Me(), "pllWrite").size());
}

// Two programs load drivers at once: the one that finishes first does not end the other's load for
// everybody.
TEST_F(DllWorld, DriverLoadOfAnotherProcessOutlastsThisOnesReload)
{
    DllLibrary lib(RecordingDll());
    HoldLibrary(lib);
    Peer peer;
    ASSERT_TRUE(peer.Start(RecordingDll(), "PEER.TXT", "env:TVREC_BLOCK=init5840 load set:32:5840 free"));
    ASSERT_TRUE(entered_.Wait());
    EXPECT_EQ("1", Flag("drvInitial"));
    EXPECT_EQ(TV_OK, lib.set(TVP_LOAD_DRIVER, TV_DRV_QL5840));
    EXPECT_EQ("1", Flag("drvInitial"));
    EXPECT_EQ(TV_ERR_BUSY, lib.set(TVP_CHANNEL, 5));

    release_.Set();
    ASSERT_TRUE(peer.WaitExit());
    EXPECT_TRUE(Has(peer.Results(), "set 32 5840 = 0"));
    EXPECT_EQ("0", Flag("drvInitial"));
    EXPECT_EQ(TV_OK, lib.set(TVP_CHANNEL, 5));
}

} // namespace
