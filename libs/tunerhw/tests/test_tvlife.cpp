// Channel changes and remote reads with their interlocks and re-entry guards, driver loading, the attach
// and detach steps, the interlock holder bookkeeping, the picture-control scaling and the library's waits.
#include "cmd_testkit.h"

#include "tunerhw/tvdelay.h"
#include "cmd/tvdevice.h"
#include "core/tvtuner.h"

#include <gtest/gtest.h>

#include <uuids.h>

using namespace tunerhw_test;

namespace
{

// Drives the library through its get and set commands over a back-end that records its operations
// together with the interlock flags in force at that moment, so the tests can check the order of
// operations and which flag was held during each. The flags are published to other programs by
// name and also kept in variables of the process. A channel change leaves a mark behind that
// swallows the next remote poll, so a test that reads the remote after tuning has to consume it
// first. Later tests call attach, detach and the holder functions directly, and fake COM objects
// and counting windows take the place of the capture filter and other programs.
class Channel : public CmdWorld
{
  protected:
    void SetUp() override
    {
        CmdWorld::SetUp();
        Load(TV_DRV_QL5840);
        ASSERT_EQ(0, SetTVParam(TVP_SOURCE, TV_SOURCE_TUNER_CABLE));
        // Cleared last, so that the records of the source selection are gone and the tests can
        // count recorded lines from 0.
        ClearRecLog();
    }
};

TEST_F(Channel, TunesTheTableDividerAndMarksTheChangeForTheOtherPrograms)
{
    uint16_t divider = 0, band = 0;
    // The expected divider comes from the library's own table function, so this test checks that
    // the command uses the entry for cable channel 5, not that the table's numbers are right.
    ASSERT_EQ(1, TunerDiv(tvFormat, tvSettings.brand, 5, 1, &divider, &band));
    EXPECT_EQ(TV_OK, SetTVParam(TVP_CHANNEL, 5));

    const std::vector<std::string> lines = RecLogLines(Me());
    ASSERT_EQ(5u, lines.size());
    EXPECT_EQ(0u, lines[0].find("audioEnable(0)")) << "sound off around the tuner change";
    const std::string pll = "pllWrite(" + std::to_string(divider) + "," + std::to_string(band) + ")";
    EXPECT_EQ(0u, lines[1].find(pll)) << lines[1];
    // The flag is 2 while the tuner is being written and already 1 when sound comes back. 1 is the
    // mark of a finished change, which other programs can still see after the command has
    // returned.
    EXPECT_EQ(2, FlagAt(lines[1], WDM_CH_CHANGING));
    EXPECT_EQ(0u, lines[2].find("audioEnable(1)"));
    EXPECT_EQ(1, FlagAt(lines[2], WDM_CH_CHANGING));
    EXPECT_EQ(0u, lines[3].find("tunerStatus()"));
    EXPECT_EQ(0u, lines[4].find("decoderRefresh()"));
    EXPECT_EQ(5, GetTVParam(TVP_CHANNEL));
    EXPECT_EQ("1", Flag("chChanging"));
    EXPECT_EQ(1, wdmChChanging);

    // The next remote poll is skipped once and clears the mark; the one after reads the receiver.
    Answer("remoteKey", 0x45);
    // A key is scripted, yet the poll returns 0 and the back-end is not asked: the mark alone ends
    // this read. The second poll finds the flag at 0 and gets 0x45.
    EXPECT_EQ(0, GetTVParam(TVP_REMOTE_KEY));
    EXPECT_EQ("0", Flag("chChanging"));
    EXPECT_TRUE(Calls("remoteKey").empty());
    EXPECT_EQ(0x45, GetTVParam(TVP_REMOTE_KEY));
}

TEST_F(Channel, SoundStaysOffWhenItWasOff)
{
    // Sound is switched off before the log is cleared, so an audioEnable record found later could
    // come from the channel change alone. Switching sound on afterwards without looking at its
    // earlier state would fail here.
    ASSERT_EQ(0, SetTVParam(TVP_AUDIO_ENABLE, 0));
    ClearRecLog();
    EXPECT_EQ(TV_OK, SetTVParam(TVP_CHANNEL, 5));
    EXPECT_TRUE(Calls("audioEnable").empty());
}

TEST_F(Channel, NoTableEntryOrNoTunerAnswerIsNoCarrier)
{
    // Neither number has a table entry, and both are refused before the tuner is written. The last
    // case does reach the tuner, whose 255 stands for no answer, and ends in the same result.
    EXPECT_EQ(TV_ERR_NO_CARRIER, SetTVParam(TVP_CHANNEL, 0));
    EXPECT_EQ(TV_ERR_NO_CARRIER, SetTVParam(TVP_CHANNEL, 126));
    EXPECT_TRUE(Calls("pllWrite").empty());
    Answer("pllWrite", 255);
    EXPECT_EQ(TV_ERR_NO_CARRIER, SetTVParam(TVP_CHANNEL, 5));
}

// A flag that another program published refuses the channel change before anything is written.
TEST_F(Channel, HeldInterlocksMakeTheChangeBusy)
{
    const struct {
        const char* flag;
        const char* value;
    } cases[] = {{"chChanging", "2"}, {"rmAccessing", "1"}, {"drvInitial", "1"}};
    for (const auto& c : cases) {
        SetFlag(c.flag, c.value);
        EXPECT_EQ(TV_ERR_BUSY, SetTVParam(TVP_CHANNEL, 5)) << c.flag;
        // Put back to 0 before the next case, so that each refusal is due to a single flag.
        SetFlag(c.flag, "0");
    }
    EXPECT_TRUE(RecLogLines(Me()).empty());
    // The same command succeeds once the flags are 0, which shows that the refusals came from the
    // flags and not from the channel.
    EXPECT_EQ(TV_OK, SetTVParam(TVP_CHANNEL, 5));
}

TEST_F(Channel, GenericPathTunesThroughTheDriversTuner)
{
    Load(TV_DRV_GENERIC);
    // The generic path takes the source from the stored setting at the time of the call, not from
    // the cable source selected in SetUp: 5 tunes through the air table, and 1 further down makes
    // the same command busy.
    SetTvIni("VFW", "Source", "5");
    EXPECT_EQ(TV_OK, SetTVParam(TVP_CHANNEL, 7));
    std::vector<std::string> calls = Calls("tune");
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ(0u, calls[0].find("tune(1,7)")) << "air table";
    Answer("tune", 0);
    EXPECT_EQ(TV_ERR_NO_CARRIER, SetTVParam(TVP_CHANNEL, 7));
    SetTvIni("VFW", "Source", "1");
    EXPECT_EQ(TV_ERR_BUSY, SetTVParam(TVP_CHANNEL, 7)) << "stored source is no tuner";
    EXPECT_TRUE(Calls("pllWrite").empty());
}

TEST_F(Channel, NvidiaBoardSwitchesItsDecoderBeforeTuning)
{
    Load(TV_DRV_NVIDIA);
    EXPECT_EQ(TV_OK, SetTVParam(TVP_CHANNEL, 5));
    const std::vector<std::string> lines = RecLogLines(Me());
    ASSERT_GE(lines.size(), 2u);
    // The decoder switch is the very first record, ahead of even the muting, and the PLL is still
    // written just once.
    EXPECT_EQ(0u, lines[0].find("preTune(5)"));
    EXPECT_EQ(1u, Calls("pllWrite").size());
}

TEST_F(Channel, FineTuneOffsetsTheChannelsDivider)
{
    ASSERT_EQ(TV_OK, SetTVParam(TVP_CHANNEL, 5));
    // Kept before fine tuning, because the offset is measured from the divider of the channel set
    // last.
    const int divider = wdmDivider;
    ClearRecLog();
    // 128 is the centre, so 130 moves the divider by 130 - 128 = 2 steps. The 2 returned is the
    // tuner's reading and matches the offset by chance; a value of 126 can return 2 as well.
    EXPECT_EQ(2, SetTVParam(TVP_FINE_TUNE, 130));
    const std::vector<std::string> calls = Calls("pllWrite");
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ(0u, calls[0].find("pllWrite(" + std::to_string(divider + 2) + ","));
    // With a source that is no tuner even the centre value 128, which would move nothing, is
    // refused.
    SetTvIni("VFW", "Source", "0");
    EXPECT_EQ(TV_ERR_NOT_TUNER, SetTVParam(TVP_FINE_TUNE, 128));
}

class Remote : public CmdWorld
{
};

TEST_F(Remote, ReadIsSkippedWhileTheBusIsInUseElsewhere)
{
    Load(TV_DRV_QL5840);
    // The key stays scripted through all the cases, so a result of 0 can only mean that the read
    // was skipped.
    Answer("remoteKey", 0x47);
    const struct {
        const char* flag;
        const char* value;
    } cases[] = {{"rmAccessing", "1"}, {"rmDisable", "1"},  {"drvInitial", "1"},
                 {"mtsSetting", "1"},  {"srcSetting", "1"}, {"chChanging", "2"}};
    for (const auto& c : cases) {
        SetFlag(c.flag, c.value);
        EXPECT_EQ(0, GetTVParam(TVP_REMOTE_KEY)) << c.flag;
        // This holds for chChanging at 2, which belongs to a running change. At 1 the poll would
        // take the flag for the mark and clear it.
        EXPECT_EQ(c.value, Flag(c.flag)) << "a skipped read changes no flag";
        SetFlag(c.flag, "0");
    }
    EXPECT_TRUE(Calls("remoteKey").empty());
    EXPECT_EQ(0x47, GetTVParam(TVP_REMOTE_KEY));
}

TEST_F(Remote, ReadHoldsRmAccessingAndAFailedReadIsNoKey)
{
    Load(TV_DRV_QL5840);
    Answer("remoteKey", 0x52);
    EXPECT_EQ(0x52, GetTVParam(TVP_REMOTE_KEY));
    std::vector<std::string> calls = Calls("remoteKey");
    ASSERT_EQ(1u, calls.size());
    // The record shows the flag as it was during the read; the two checks below show it released
    // afterwards, both in the published copy and in the process's own variable.
    EXPECT_EQ(1, FlagAt(calls[0], WDM_RM_ACCESSING));
    EXPECT_EQ("0", Flag("rmAccessing"));
    EXPECT_EQ(0, wdmRmAccessing);
    // Two different negative answers are tried, because a failed read must come back as 0, no key,
    // and not as a key code.
    Answer("remoteKey", -1);
    EXPECT_EQ(0, GetTVParam(TVP_REMOTE_KEY));
    Answer("remoteKey", -7);
    EXPECT_EQ(0, GetTVParam(TVP_REMOTE_KEY));
}

// Handlers that wait dispatch messages, so the same thread can send a command again before the first
// ends; the second call gets a result at once.
struct Nested {
    const char* op; // the back-end operation during which the command is sent again
    // Chooses between SetTVParam and GetTVParam; for a get the value field is not used.
    bool set;
    DWORD command;
    int value;
    // What the inner call must return. The outer call's own result is not checked.
    int result;
};
// The hook is a plain function that receives just the operation's name, so the case and its
// outcome travel through these globals. The test resets them before it installs the hook.
Nested g_nested;
int g_nestedResult;
int g_nestedCount;

void NestedHook(const char* op)
{
    // The name is compared first, so other operations leave the count alone. The first match sees
    // 0 and goes on, leaving 1; a further match would see 1, return at once and leave 2. This
    // keeps the hook from nesting without end, and a final count of 1 proves that the inner
    // command never got as far as the operation.
    if (strcmp(op, g_nested.op) != 0 || g_nestedCount++)
        return;
    g_nestedResult =
        g_nested.set ? SetTVParam(g_nested.command, g_nested.value) : GetTVParam(g_nested.command);
}

// GoogleTest finds this through the argument's namespace and uses it to name the case in failure
// messages instead of dumping the bytes of the struct.
void PrintTo(const Nested& c, std::ostream* os)
{
    *os << (c.set ? "set " : "get ") << c.command << " inside " << c.op;
}

class Reentry : public CmdWorld, public ::testing::WithParamInterface<Nested>
{
};

TEST_P(Reentry, SecondCallOfTheSameCommandEndsAtOnce)
{
    Load(TV_DRV_QL5840);
    ASSERT_EQ(0, SetTVParam(TVP_SOURCE, TV_SOURCE_TUNER_CABLE));
    ASSERT_EQ(0, SetTVParam(TVP_CHANNEL, 5));
    ASSERT_EQ(0, GetTVParam(TVP_REMOTE_KEY)); // consumes the channel change's mark
    g_nested = GetParam();
    // A value that no row expects, so a hook that never ran cannot pass for a correct result.
    g_nestedResult = 12345;
    g_nestedCount = 0;
    Answer("remoteKey", 0x41);
    RecBackendSetHook(NestedHook);
    if (g_nested.set)
        SetTVParam(g_nested.command, g_nested.value);
    else
        GetTVParam(g_nested.command);
    // Removed before the command is repeated below, so that the repeat runs without a nested call.
    RecBackendSetHook(nullptr);
    EXPECT_EQ(1, g_nestedCount);
    EXPECT_EQ(g_nested.result, g_nestedResult);
    // Every flag was cleared on the way out: the command works again.
    const int again =
        g_nested.set ? SetTVParam(g_nested.command, g_nested.value) : GetTVParam(g_nested.command);
    // Not equal is enough: a guard left set would give the inner call's result again. For the
    // remote row the repeat has to return the scripted 0x41 instead of 0.
    EXPECT_NE(g_nested.result, again);
}

// Each row names an operation that its command performs while its guard is set. The refusal
// differs by command: busy for source and channel, no function for the audio mode, no carrier for
// fine tuning, and 0, meaning no key, for the remote.
const Nested kNested[] = {
    {"sourceSelect", true, TVP_SOURCE, TV_SOURCE_TUNER_CABLE, TV_ERR_BUSY},
    {"pllWrite", true, TVP_CHANNEL, 6, TV_ERR_BUSY},
    {"audioMode", true, TVP_AUDIO_MODE, 3, TV_ERR_NO_FUNCTION},
    {"pllWrite", true, TVP_FINE_TUNE, 140, TV_ERR_NO_CARRIER},
    {"remoteKey", false, TVP_REMOTE_KEY, 0, 0},
};
INSTANTIATE_TEST_SUITE_P(Table, Reentry, ::testing::ValuesIn(kNested));

class LoadDriver : public CmdWorld
{
};

TEST_F(LoadDriver, LogsTheRequestAndHoldsDrvInitialWhileTheBackEndStarts)
{
    // The high word carries the video device and the low word the driver type: 2 x 65536 + 5840 =
    // 136912, or 000216D0 in hex. The settings file and the log below show the same number in
    // these two forms.
    EXPECT_EQ(TV_OK, SetTVParam(TVP_LOAD_DRIVER, 2 << 16 | TV_DRV_QL5840));
    EXPECT_EQ(TV_DRV_QL5840, GetTVParam(TVP_DRIVER_TYPE));
    EXPECT_EQ(2u, VdoDev);
    EXPECT_EQ("136912", TvIni("tunerhw", "LoadDriver"));
    const std::vector<std::string> log = LogLines();
    ASSERT_EQ(2u, log.size());
    EXPECT_EQ("M0001=ICastSetWdmDrv 000216D0, VdoDev 2, DevID 5840", log[0]);
    EXPECT_EQ("M0002=TVwdmInitFilters X", log[1]);
    const std::vector<std::string> init = Calls("init5840");
    ASSERT_EQ(1u, init.size());
    // The flag is 1 while the back-end starts and 0 once the command has returned, so other
    // programs keep off the card just for that time.
    EXPECT_EQ(1, FlagAt(init[0], WDM_DRV_INITIAL));
    EXPECT_EQ("0", Flag("drvInitial"));
}

TEST_F(LoadDriver, FailedChipsetFallsBackToTheGenericPathButReportsTheFailure)
{
    Answer("init880", 0);
    // The command reports the failure although a working generic back-end is in place afterwards.
    // A caller that needs to know what is running has to ask for the driver type.
    EXPECT_EQ(TV_ERR_BUSY, SetTVParam(TVP_LOAD_DRIVER, TV_DRV_CX2388X));
    EXPECT_EQ(TV_DRV_GENERIC, GetTVParam(TVP_DRIVER_TYPE));
    // The first load frees what an unknown type (none loaded yet) would have: the generic back-end.
    const std::vector<std::string> lines = RecLogLines(Me());
    ASSERT_EQ(3u, lines.size());
    EXPECT_EQ(0u, lines[0].find("exit()"));
    EXPECT_EQ(0u, lines[1].find("init880()"));
    EXPECT_EQ(0u, lines[2].find("init2098()"));
    EXPECT_EQ("M0002=CXwdmDriverInit", LogLines().at(1));
    EXPECT_EQ("0", Flag("drvInitial"));
}

TEST_F(LoadDriver, EncoderCardHasNoFallback)
{
    Answer("init5840", 0);
    EXPECT_EQ(TV_ERR_BUSY, SetTVParam(TVP_LOAD_DRIVER, TV_DRV_QL5840));
    // The type stays that of the encoder card although its start failed, so the driver type alone
    // does not tell that a load succeeded.
    EXPECT_EQ(TV_DRV_QL5840, GetTVParam(TVP_DRIVER_TYPE));
    EXPECT_TRUE(Calls("init2098").empty());
}

TEST_F(LoadDriver, EachLoadFreesThePreviousBackEndFirst)
{
    ASSERT_EQ(TV_OK, SetTVParam(TVP_LOAD_DRIVER, TV_DRV_BT4NT));
    EXPECT_EQ("M0002=TVwdmInitFilters BT4NT", LogLines().at(1));
    ASSERT_EQ(TV_OK, SetTVParam(TVP_LOAD_DRIVER, TV_DRV_SAA7134));
    const std::vector<std::string> lines = RecLogLines(Me());
    // Two loads give four records, an exit and an init for each. The first exit belongs to the
    // load before any driver was there.
    ASSERT_EQ(4u, lines.size());
    EXPECT_EQ(0u, lines[1].find("init879()"));
    EXPECT_EQ(0u, lines[2].find("exit()"));
    EXPECT_EQ(0u, lines[3].find("init7134()"));
    // A type of no known chipset runs on the generic back-end under its own number.
    ASSERT_EQ(TV_OK, SetTVParam(TVP_LOAD_DRIVER, 1234));
    EXPECT_EQ(1234, GetTVParam(TVP_DRIVER_TYPE));
    // Both earlier loads succeeded without the fallback, so the single generic start belongs to
    // type 1234.
    EXPECT_EQ(1u, Calls("init2098").size());
}

// --- Attach and detach ---

class Lifetime : public CmdWorld
{
  protected:
    void TearDown() override
    {
        // Some of these tests end with this file still in place, as they expect the detach to
        // spare it. Left behind, it could be found by a later test.
        DeleteFileA(Local("MVTVINFO.INI").c_str());
        CmdWorld::TearDown();
    }
};

TEST_F(Lifetime, LibraryAttachClearsTheLogPublishesTheFormatAndHoldsDrvInitial)
{
    // Stale values are planted in the keys so that their removal shows, even where the attach
    // creates a key again afterwards.
    RegSetDword(HKEY_LOCAL_MACHINE, "Software\\Morvane\\TV1", "stale", 1);
    RegSetDword(HKEY_LOCAL_MACHINE, "Software\\Morvane\\ERR", "stale", 1);
    RegSetDword(HKEY_LOCAL_MACHINE, "Software\\Morvane\\VFW", "stale", 1);
    TVwdmLogWrite("old line");
    SetFlag("srcSetting", "1"); // left by a program that ended without releasing it

    EXPECT_EQ(1, TVwdmProcessAttach(nullptr, TV_ATTACH_LIBRARY));
    // The active-card key goes; the settings load then writes the format there again.
    DWORD stale = 0;
    EXPECT_FALSE(RegGetDword(HKEY_LOCAL_MACHINE, "Software\\Morvane\\TV1", "stale", &stale));
    EXPECT_FALSE(RegKeyExists(HKEY_LOCAL_MACHINE, "Software\\Morvane\\ERR"));
    EXPECT_FALSE(RegKeyExists(HKEY_LOCAL_MACHINE, "Software\\Morvane\\VFW"));
    EXPECT_EQ("N", RegGetString(HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\Services\\VxD\\VxDMon",
                                "SystemRestore"));
    DWORD format = 0;
    EXPECT_TRUE(RegGetDword(HKEY_LOCAL_MACHINE, "Software\\Morvane\\WDMTV", "TVformat", &format));
    EXPECT_EQ((DWORD)tvFormat, format);
    EXPECT_EQ("Init", TvIni("tunerhw", "LoadLibrary"));
    const std::vector<std::string> expected = {"M0001=DllMain(dwReason == DLL_PROCESS_ATTACH)",
                                               "M0002=nLoad = 0"};
    EXPECT_EQ(expected, LogLines());
    // Attaching leaves the flag held after it returns. It stays so until this process loads its
    // driver, as the end of the test shows.
    EXPECT_EQ("1", Flag("drvInitial"));
    for (const char* f :
         {"chChanging", "i2cAccessing", "rmAccessing", "rmDisable", "srcSetting", "mtsSetting"})
        EXPECT_EQ("0", Flag(f)) << f;

    // A second attach in the same process clears the log again and counts on.
    TVwdmLogWrite("between");
    // nLoad gives the number of attaches before this one, 0 and then 1, while the numbering of the
    // log lines starts again at M0001.
    TVwdmProcessAttach(nullptr, TV_ATTACH_LIBRARY);
    const std::vector<std::string> second = {"M0001=DllMain(dwReason == DLL_PROCESS_ATTACH)",
                                             "M0002=nLoad = 1"};
    EXPECT_EQ(second, LogLines());

    // The own driver load ends the process's hold.
    ASSERT_EQ(TV_OK, SetTVParam(TVP_LOAD_DRIVER, TV_DRV_QL5840));
    EXPECT_EQ("0", Flag("drvInitial"));
}

TEST_F(Lifetime, LibraryDetachFreesTheBackEndAndRemovesTheFilesOfNoTvProgram)
{
    // With Debug on, the detach keeps the log, so all eight lines can be read below. With it off,
    // as in the next test, just the last one would remain.
    SetTvIni("DATA", "Debug", "1");
    TVwdmProcessAttach(nullptr, TV_ATTACH_LIBRARY);
    ASSERT_EQ(TV_OK, SetTVParam(TVP_LOAD_DRIVER, TV_DRV_QL5840));
    ClearRecLog();
    testsupport::WriteFileBytes(Local("MVTVINFO.INI"), "[x]\n");
    testsupport::WriteFileBytes(Local("MVTVFREQ.INI"), "[x]\n");
    CountingWindow receiver;
    // The folder entry holds a window handle as decimal text; this window plays the outside
    // receiver program's.
    SetFolder("NT1005IR", receiver.Decimal());

    TVwdmProcessDetach(TV_ATTACH_LIBRARY, TV_DETACH_RELEASE);
    EXPECT_EQ(1u, Calls("exit").size());
    EXPECT_EQ(0, DevID);
    EXPECT_EQ("Exit", TvIni("tunerhw", "LoadLibrary"));
    EXPECT_FALSE(testsupport::FileExists(Local("MVTVINFO.INI")));
    EXPECT_FALSE(testsupport::FileExists(Local("MVTVFREQ.INI")));
    // The window belongs to this thread, so a message posted to it is counted only when this
    // thread dispatches messages.
    testsupport::PumpFor(50);
    EXPECT_EQ(1, receiver.Count(WM_DESTROY)) << "the outside receiver program is told to end";
    const std::vector<std::string> log = LogLines();
    // Two lines come from the attach and two from the driver load, so the detach begins at M0005.
    ASSERT_EQ(8u, log.size());
    EXPECT_EQ("M0005=DllMain(dwReason == DLL_PROCESS_DETACH)", log[4]);
    EXPECT_EQ("M0006=ICastFreeWdmDrv released.", log[5]);
    EXPECT_EQ("M0007=LoadLibrary = Exit", log[6]);
    EXPECT_EQ("M0008=nLoad = 0", log[7]);
    for (const char* f : {"drvInitial", "chChanging", "rmAccessing", "srcSetting", "mtsSetting"})
        EXPECT_EQ("0", Flag(f)) << f;
}

TEST_F(Lifetime, WithoutDebugTheLogIsDeletedBeforeItsLastCountLine)
{
    TVwdmProcessAttach(nullptr, TV_ATTACH_LIBRARY);
    CountingWindow tv;
    // A live window under this entry counts as a TV program still running, and that keeps the
    // detach from deleting the file.
    SetFolder("hWndVFW", tv.Decimal());
    testsupport::WriteFileBytes(Local("MVTVINFO.INI"), "[x]\n");
    TVwdmProcessDetach(TV_ATTACH_LIBRARY, TV_DETACH_RELEASE);
    EXPECT_TRUE(testsupport::FileExists(Local("MVTVINFO.INI"))) << "a TV program still shows video";
    // The line number runs on although the file was deleted: the attach wrote M0001 and M0002, the
    // detach M0003 to M0005, and then the count line starts a new file as M0006.
    const std::vector<std::string> expected = {"M0006=nLoad = 0"};
    EXPECT_EQ(expected, LogLines());
}

TEST_F(Lifetime, TvmainAttachKeepsNoCountAndLeavesDrvInitialAlone)
{
    SetFlag("drvInitial", "0");
    EXPECT_EQ(1, TVwdmAttach("tunerhw.DLL"));
    const std::vector<std::string> expected = {"M0001=DllMain(dwReason == DLL_PROCESS_ATTACH)"};
    EXPECT_EQ(expected, LogLines());
    EXPECT_EQ("0", Flag("drvInitial"));
    // This attach leaves the system restore value alone, which the library attach sets to N.
    EXPECT_EQ("<no value>",
              RegGetString(HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\Services\\VxD\\VxDMon",
                           "SystemRestore"));
    ASSERT_EQ(TV_OK, SetTVParam(TVP_LOAD_DRIVER, TV_DRV_QL5840));

    CountingWindow receiver;
    SetFolder("NT1005IR", receiver.Decimal());
    testsupport::WriteFileBytes(Local("MVTVINFO.INI"), "[x]\n");
    SetFlag("mtsSetting", "1");
    TVwdmDetach();
    // Pumped before a count of 0 is expected, so that a message posted by the detach would have
    // had its chance to arrive.
    testsupport::PumpFor(50);
    EXPECT_EQ(0, receiver.Count(WM_DESTROY));
    EXPECT_TRUE(testsupport::FileExists(Local("MVTVINFO.INI")));
    // The flag was set with no holder behind it, and the detach clears it in tvmain's build as
    // well.
    EXPECT_EQ("0", Flag("mtsSetting"));
    EXPECT_FALSE(testsupport::FileExists(Local("ERRWDM.INI"))) << "no count line follows in tvmain";
}

// --- Interlock holders ---

class HolderList : public CmdWorld
{
};

TEST_F(HolderList, AFlagReadsZeroOnlyWhenNoRunningProcessHoldsIt)
{
    WdmFlagHold(WDM_SRC_SETTING, 1);
    EXPECT_EQ("1", Flag("srcSetting"));
    // A holder entry begins with the process id in decimal and a colon; the start time of the
    // process follows.
    EXPECT_EQ(0u, Holders("srcSetting").find(std::to_string(Me()) + ":"));
    WdmFlagRelease(WDM_SRC_SETTING);
    EXPECT_EQ("0", Flag("srcSetting"));
    EXPECT_EQ("<missing>", Holders("srcSetting"));

    // A process that ended while holding the flag: its hold is dropped at the next reset.
    PROCESS_INFORMATION pi;
    ASSERT_TRUE(testsupport::StartProgram(PeerExe(), "x PEER.TXT", &pi));
    WaitForSingleObject(pi.hProcess, 30000);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    // The id is that of a process that has ended. Should the system give the id to a new process
    // meanwhile, the start time of all zeros still would not match it.
    const std::string ended = std::to_string(pi.dwProcessId) + ":0000000000000000";
    WritePrivateProfileStringA("NVWDM.Holders", "srcSetting", ended.c_str(), interlock_.c_str());
    SetFlag("srcSetting", "1");
    // The dead process's hold still shows here; it takes the reset below to compare the holders
    // with the running processes.
    EXPECT_EQ("1", Flag("srcSetting"));
    WdmFlagsReset();
    EXPECT_EQ("0", Flag("srcSetting"));
}

TEST_F(HolderList, UnreadableHolderTextsCountAsNoHolder)
{
    for (const char* text : {"garbage", ",,,", ":", "-5:zz", "12:123", "4294967295:FFFFFFFFFFFFFFFFF",
                             "0:0000000000000000", "   7   "}) {
        WritePrivateProfileStringA("NVWDM.Holders", "chChanging", text, interlock_.c_str());
        SetFlag("chChanging", "2");
        // The flag reads 2, which would be a refusal if a running process held it. None of these
        // texts names one, so the hold is granted.
        EXPECT_EQ(1, WdmFlagTryHold(WDM_CH_CHANGING, 2)) << text;
        // For this flag a release goes to 1 and not to 0 as with srcSetting; only consuming the
        // mark brings it to 0.
        WdmFlagRelease(WDM_CH_CHANGING);
        EXPECT_EQ("1", Flag("chChanging")) << "a finished tuning leaves its mark";
        WdmChChangingConsume();
        EXPECT_EQ("0", Flag("chChanging"));
    }
}

TEST_F(HolderList, TryHoldRefusesAFlagOfAnotherRunningProcess)
{
    // Created before the peer starts, so that the event exists when the peer waits for it. The
    // peer must stay alive through the checks below, or its hold would count as ended.
    TestEvent go("PEER.GO");
    PROCESS_INFORMATION pi;
    ASSERT_TRUE(testsupport::StartProgram(PeerExe(), "x PEER.TXT wait:PEER.GO", &pi));
    FILETIME created, exited, kernel, user;
    ASSERT_TRUE(GetProcessTimes(pi.hProcess, &created, &exited, &kernel, &user));
    char holder[64];
    // The holder text by hand: the id in decimal, then the creation time as sixteen hex digits,
    // high half first and padded with zeros.
    wsprintfA(holder, "%lu:%08lX%08lX", pi.dwProcessId, created.dwHighDateTime, created.dwLowDateTime);
    WritePrivateProfileStringA("NVWDM.Holders", "chChanging", holder, interlock_.c_str());
    SetFlag("chChanging", "2");

    EXPECT_EQ(0, WdmFlagTryHold(WDM_CH_CHANGING, 2));
    WdmFlagsReset();
    EXPECT_EQ("2", Flag("chChanging")) << "a reset keeps a running process's hold";
    // Consuming removes the mark of a finished change; a change that another process still has
    // under way stays at 2.
    WdmChChangingConsume();
    EXPECT_EQ("2", Flag("chChanging"));

    // The same process id with another start time is some other process: not a holder.
    wsprintfA(holder, "%lu:%08lX%08lX", pi.dwProcessId, created.dwHighDateTime, created.dwLowDateTime + 1);
    WritePrivateProfileStringA("NVWDM.Holders", "chChanging", holder, interlock_.c_str());
    EXPECT_EQ(1, WdmFlagTryHold(WDM_CH_CHANGING, 2));
    WdmFlagRelease(WDM_CH_CHANGING);

    go.Set();
    WaitForSingleObject(pi.hProcess, 30000);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
}

// --- Picture-control scaling ---

TEST(ProcAmpScale, MapsBetween0To255AndTheFiltersRange)
{
    // The numbers fit 256 equal steps over the 20001 values of the range: 255 x 20001 / 256 =
    // 19922.9, cut to 19922, gives 9922 and not the maximum 10000. Likewise 128 gives 10000.5, cut
    // to 10000, which is 0. On the way back 9922 lies at 254.99 and has to come out as 255, so
    // that direction must not cut.
    EXPECT_EQ(9922, ProcAmpToDevice(255, -10000, 10000));
    EXPECT_EQ(0, ProcAmpToDevice(128, -10000, 10000));
    EXPECT_EQ(-10000, ProcAmpToDevice(0, -10000, 10000));
    EXPECT_EQ(255, ProcAmpFromDevice(9922, -10000, 10000));
    EXPECT_EQ(128, ProcAmpFromDevice(0, -10000, 10000));
    // With a range of exactly 256 values each step is one device value, so both directions have to
    // return the number unchanged.
    for (int v = 0; v <= 255; v++) {
        EXPECT_EQ(v, ProcAmpToDevice(v, 0, 255));
        EXPECT_EQ(v, ProcAmpFromDevice(v, 0, 255));
    }
}

// A capture filter's picture controls found through the capture graph builder, with a call log.
class FakeProcAmp : public IAMVideoProcAmp
{
  public:
    // In DirectShow a flags value of 2 means manual control and 1 automatic; the Set calls
    // expected below carry the 2.
    long min = -10000, max = 10000, current = 0, flags = 2;
    std::vector<std::string> log;
    ULONG refs = 1;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    // Counts but does not delete, since the object lives on the test's stack. It starts at 1 for
    // the test itself, so 1 at the end means that each reference handed out was given back.
    ULONG STDMETHODCALLTYPE Release() override { return --refs; }
    HRESULT STDMETHODCALLTYPE GetRange(LONG p, LONG* mn, LONG* mx, LONG* step, LONG* def, LONG* caps) override
    {
        *mn = min;
        *mx = max;
        *step = 1;
        *def = 0;
        *caps = 3;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Set(LONG p, LONG value, LONG f) override
    {
        log.push_back("Set " + std::to_string(p) + " " + std::to_string(value) + " " + std::to_string(f));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Get(LONG p, LONG* value, LONG* f) override
    {
        *value = current;
        *f = flags;
        return S_OK;
    }
};

class FakeBuilder : public ICaptureGraphBuilder
{
  public:
    FakeProcAmp* amp = nullptr;
    int finds = 0;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE SetFiltergraph(IGraphBuilder*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetFiltergraph(IGraphBuilder**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetOutputFileName(const GUID*, LPCOLESTR, IBaseFilter**,
                                                IFileSinkFilter**) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE FindInterface(const GUID* category, IBaseFilter* filter, REFIID riid,
                                            void** out) override
    {
        // Counted before the request is checked, so that refused requests count too and 0 really
        // means that the library did not ask.
        finds++;
        // Answers just for the capture pin category and the picture-control interface, so a
        // library that asked for another pin or interface would get nothing. A null category is
        // turned away before it is dereferenced.
        if (!amp || !category || *category != PIN_CATEGORY_CAPTURE || riid != IID_IAMVideoProcAmp)
            return E_NOINTERFACE;
        // By COM's rules the reference belongs to the caller, who has to release it; the count at
        // the end of the test checks this.
        amp->AddRef();
        *out = amp;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE RenderStream(const GUID*, IUnknown*, IBaseFilter*, IBaseFilter*) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE ControlStream(const GUID*, IBaseFilter*, REFERENCE_TIME*, REFERENCE_TIME*, WORD,
                                            WORD) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE AllocCapFile(LPCOLESTR, DWORDLONG) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CopyCaptureFile(LPOLESTR, LPOLESTR, int, IAMCopyCaptureFileProgress*) override
    {
        return E_NOTIMPL;
    }
};

TEST(ProcAmp, SetAndGetGoThroughTheCaptureFiltersPictureControls)
{
    FakeProcAmp amp;
    FakeBuilder builder;
    builder.amp = &amp;
    // Only the pointer's presence matters to the library; the fake builder answers for it.
    IBaseFilter* capture = reinterpret_cast<IBaseFilter*>(&amp);
    // wdmDevice is global to the process. It is put back at the end because its pointers would
    // otherwise lead to stack objects that are gone.
    const TvWdmDevice saved = wdmDevice;

    TVwdmProcAmpSet(3, 255);
    EXPECT_EQ(0, builder.finds) << "no capture filter: nothing is asked";

    wdmDevice.builder = &builder;
    wdmDevice.capture = capture;
    TVwdmProcAmpSet(3, 255);
    TVwdmProcAmpSet(6, 128);
    // Control 7 is not one the library knows, so it must leave no Set in the log; 3 and 6 reach
    // brightness and saturation.
    TVwdmProcAmpSet(7, 10);
    const std::vector<std::string> expected = {"Set " + std::to_string(VideoProcAmp_Brightness) + " 9922 2",
                                               "Set " + std::to_string(VideoProcAmp_Saturation) + " 0 2"};
    EXPECT_EQ(expected, amp.log);
    amp.current = 9922;
    int value = -1;
    TVwdmProcAmpGet(4, &value);
    EXPECT_EQ(255, value);
    // Minimum equal to maximum leaves nothing to scale over, so the caller's -1 has to survive.
    amp.min = amp.max = 5; // no usable range: the value stays untouched
    value = -1;
    TVwdmProcAmpGet(5, &value);
    EXPECT_EQ(-1, value);
    EXPECT_EQ(1u, amp.refs) << "every interface found is released";
    wdmDevice = saved;
}

// --- Waits ---

TEST(Delay, PumpElapsedDispatchesUntilMoreThanTheTimeHasPassed)
{
    CountingWindow w;
    PostMessageA(w.hwnd(), WM_USER + 7, 0, 0);
    EXPECT_EQ(0u, DelayPumpElapsed(0));
    EXPECT_EQ(0, w.Count(WM_USER + 7)) << "a zero wait dispatches nothing";
    const DWORD elapsed = DelayPumpElapsed(5);
    // The wait ends once more than the given time has passed, so the elapsed time returned is
    // above 5 and not equal to it.
    EXPECT_GT(elapsed, 5u);
    EXPECT_EQ(1, w.Count(WM_USER + 7));
    EXPECT_EQ(0, SleepMs(1));
}

// The tuner's settle time is the library's own unless the environment names a shorter one (tests on the
// simulated card, whose tuner settles at once).
TEST(TunerSettle, OnlyAShorterTimeFromTheEnvironmentReplacesTheLibrarysOwn)
{
    const struct {
        const char* value; // null: the variable is not set
        DWORD expected;
    } cases[] = {
        {nullptr, 30}, {"0", 0}, {"7", 7}, {"30", 30}, {"45", 30}, {"-1", 30}, {"", 30}, {"5ms", 30}, {"x", 30},
    };
    for (const auto& c : cases) {
        // A null value removes the variable, so the first case tests the absence of a setting and
        // not an empty one.
        SetEnvironmentVariableA(TUNER_SETTLE_ENV, c.value);
        // A whole number from 0 to 30 is taken, so 7 gives 7. 45 would lengthen the wait, and -1
        // or 5ms is no usable number, so the library's 30 stays.
        EXPECT_EQ(c.expected, TunerSettleMs(30)) << (c.value ? c.value : "(not set)");
    }
    // Removed at the end, because the last case would otherwise stay in the environment for later
    // tests of this process.
    SetEnvironmentVariableA(TUNER_SETTLE_ENV, nullptr);
}

} // namespace
