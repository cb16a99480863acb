// The card description record: read from a card key written the way the card configuration utility writes
// it, the start of that utility when the card is not configured, the copy to the active-card key, the
// mirror into MVNTVFM.INI, the FM values by tuner brand, and the record's part in a driver load.
#include "cardkey_writer.h"
#include "cmd_testkit.h"
#include "regsnapshot.h"

#include "core/tvcardio.h"
#include "core/tvcountry.h"

#include <gtest/gtest.h>

#include <ctype.h>
#include <string.h>

using namespace tunerhw_test;

namespace
{

const char kQltv[] = "Software\\Morvane\\QLTV";
const char kPhtv[] = "Software\\Morvane\\PHTV";

// Looks a field up by its registry value name in the library's own field table, so the tests
// follow the table's offsets. An unknown name gives null.
const TVWDM_EXT_FIELD* Field(const char* name)
{
    int count = 0;
    const TVWDM_EXT_FIELD* fields = TVwdmExtFields(&count);
    for (int i = 0; i < count; i++) {
        if (strcmp(fields[i].name, name) == 0)
            return &fields[i];
    }
    return nullptr;
}

uint32_t Number(const MVNWDMEXT& rec, const char* name)
{
    const TVWDM_EXT_FIELD* f = Field(name);
    // A non-zero textSize marks a text field. An unknown name or a text field yields 0xDEADBEEF,
    // which matches no number expected in these tests, so a misspelt name fails visibly.
    if (!f || f->textSize)
        return 0xDEADBEEF;
    return *reinterpret_cast<const uint32_t*>(reinterpret_cast<const char*>(&rec) + f->offset);
}

void SetValue(const char* subkey, const char* name, DWORD type, const void* data, DWORD size)
{
    HKEY key;
    // RegCreateKeyExA opens a key that already exists, so repeated calls collect their values in
    // one key. A failed ASSERT leaves this helper but not the calling test.
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_LOCAL_MACHINE, subkey, 0, nullptr, 0, KEY_SET_VALUE,
                                             nullptr, &key, nullptr));
    RegSetValueExA(key, name, 0, type, static_cast<const BYTE*>(data), size);
    RegCloseKey(key);
}

void SetDword(const char* subkey, const char* name, DWORD value)
{
    SetValue(subkey, name, REG_DWORD, &value, sizeof(value));
}

void SetText(const char* subkey, const char* name, const char* text)
{
    // The stored size includes the terminating zero, as REG_SZ data should.
    SetValue(subkey, name, REG_SZ, text, (DWORD)strlen(text) + 1);
}

// Counts the values of a key, its default value included once that is set. A missing key and an
// empty one both give 0.
DWORD ValueCount(const char* subkey)
{
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, subkey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return 0;
    DWORD values = 0;
    RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr, nullptr,
                     nullptr, nullptr);
    RegCloseKey(key);
    return values;
}

// A model of the suite's own card with the audio processor, as a card description file section.
const char kModelFile[] = "[TV Card]\r\n"
                          "Model0=QL5840 AP\r\n"
                          "[QL5840 AP]\r\n"
                          "HKey=Software\\Morvane\\QLTV\r\n"
                          "Copyright=(c) Hal Vern 2001\r\n"
                          "Company=Hal Vern\r\n"
                          "Product=HV-5840 MPEG TV\r\n"
                          "Function=TV+FM\r\n"
                          "AgpioStart=2313\r\n"
                          "AudioTV=0\r\n"
                          "AudioFM=1\r\n"
                          "AudioLine=2\r\n"
                          "AudioNC=3\r\n"
                          "AudioMTS=7\r\n"
                          "MTSioSAP=14\r\n"
                          "MTSioST=13\r\n"
                          "TVfreq=55\r\n"
                          "RemoteDecoder=64\r\n"
                          "RemoteI2C=30\r\n"
                          "RemoteKey00=100001\r\n"
                          "RemoteKey31=1F0020\r\n"
                          "RemoteKey39=3F0027\r\n"
                          "TunerI2C=C2\r\n"
                          "TunerBrand=41\r\n"
                          "VideoComposite=2\r\n"
                          "VideoSVideo=0\r\n"
                          "VideoCamera=1\r\n"
                          "PowerOffValue=ffffffff\r\n"
                          "[No Key]\r\n"
                          "Company=Nobody\r\n";

class CardWorld : public CmdWorld
{
  protected:
    void SetUp() override
    {
        CmdWorld::SetUp();
        // The results are ignored because a missing key is the normal case. Every test thus starts
        // with no card configured and no active card.
        RegDeleteKeyA(HKEY_LOCAL_MACHINE, kQltv);
        RegDeleteKeyA(HKEY_LOCAL_MACHINE, kPhtv);
        RegDeleteKeyA(HKEY_LOCAL_MACHINE, TV_CARD_KEY_ACTIVE);
    }
    void TearDown() override
    {
        // Must come before the base class tears down: Windows does not delete the file of a
        // program that is still running.
        EndStandIn();
        CmdWorld::TearDown();
    }

    std::string ModelFile()
    {
        const std::string path = Local("cardconfig.INI");
        testsupport::WriteFileBytes(path, kModelFile);
        return path;
    }

    // The stand-in utility where the installation puts "cardconfig.EXE": beside the program that holds the
    // library (this test program, and the peer program beside it). Removed again at the end of the test.
    void PutStandIn()
    {
        const std::string exe = testsupport::HostPathToWin(CARDCONFIG_STANDIN_PATH);
        ASSERT_TRUE(CopyFileA(exe.c_str(), SuiteCopy().c_str(), FALSE)) << exe;
        // Reached only when the copy succeeded, so EndStandIn does not remove a file that this
        // test never placed.
        placed_ = true;
    }
    static std::string SuiteCopy() { return testsupport::ExeDir() + "\\cardconfig.EXE"; }
    // Another program of that name in the caller's current folder, which must never be the one started.
    void PutCurrentFolderCopy()
    {
        const std::string exe = testsupport::HostPathToWin(CARDCONFIG_STANDIN_PATH);
        ASSERT_TRUE(CopyFileA(exe.c_str(), Local("cardconfig.EXE").c_str(), FALSE)) << exe;
    }

    struct StandInRun {
        std::string cmdline;
        int show = -1;
        DWORD flags = 0;
        DWORD pid = 0;
        std::string module;
    };

    // Waits for the stand-in's record of its start and opens its process; false when it never started.
    bool StandInStarted(StandInRun* run, DWORD timeoutMs = 20000)
    {
        // The start is detected by the appearance of this file, polled every 50 ms. With the
        // default limit that makes 400 waits before the start counts as failed.
        const std::string path = Local("CARDCONFIG.RUN");
        for (DWORD waited = 0; !testsupport::FileExists(path); waited += 50) {
            if (waited >= timeoutMs)
                return false;
            Sleep(50);
        }
        for (const std::string& line : testsupport::ReadLines(path)) {
            if (line.compare(0, 8, "cmdline=") == 0)
                run->cmdline = line.substr(8);
            else if (line.compare(0, 5, "show=") == 0)
                run->show = atoi(line.c_str() + 5);
            else if (line.compare(0, 6, "flags=") == 0)
                run->flags = strtoul(line.c_str() + 6, nullptr, 10);
            else if (line.compare(0, 4, "pid=") == 0)
                run->pid = strtoul(line.c_str() + 4, nullptr, 10);
            else if (line.compare(0, 7, "module=") == 0)
                run->module = line.substr(7);
        }
        // SYNCHRONIZE is all that waiting needs. The open handle also keeps the process object
        // valid after the process ends. EndStandIn has to run before a second call, since standIn_
        // holds one handle.
        standIn_ = OpenProcess(SYNCHRONIZE, FALSE, run->pid);
        return standIn_ != nullptr;
    }
    // A wait of zero length is a poll: WAIT_TIMEOUT means that the process has not ended yet.
    bool StandInRunning() const { return standIn_ && WaitForSingleObject(standIn_, 0) == WAIT_TIMEOUT; }
    // Lets the stand-in end and waits for it, so that the scratch folder can be emptied.
    void EndStandIn()
    {
        release_.Set();
        if (standIn_) {
            EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(standIn_, 20000));
            CloseHandle(standIn_);
            standIn_ = nullptr;
        }
        // A record left behind would make the next StandInStarted report an old start as a new
        // one.
        testsupport::RemoveFile(Local("CARDCONFIG.RUN"));
        if (placed_)
            testsupport::RemoveFile(SuiteCopy());
        placed_ = false;
        release_.Reset();
    }

    std::string SettingsIni(const char* section, const char* key) const
    {
        return IniGet(section, key, settings_.path());
    }

    // The prefix carries the installed card's key: it is put back after the test.
    RegKeySnapshot qltv_{HKEY_LOCAL_MACHINE, kQltv};
    ScratchRegPath phtv_{HKEY_LOCAL_MACHINE, kPhtv};
    TestEvent release_{"CARDCONFIG.RELEASE"};
    HANDLE standIn_ = nullptr;
    bool placed_ = false;
};

// How the library starts the utility: its full path, quoted, and no arguments.
std::string SuiteCommandLine()
{
    return "\"" + testsupport::ExeDir() + "\\cardconfig.EXE\"";
}

class CardRecord : public CardWorld
{
};

TEST_F(CardRecord, ConfiguredCardIsReadWhole)
{
    ASSERT_TRUE(CardKeyWrite(ModelFile(), "QL5840 AP"));
    ASSERT_EQ(1, TVwdmExtRead(kQltv));
    const MVNWDMEXT& r = mvnWdmExt;
    EXPECT_STREQ("", r.DefaultText);
    EXPECT_STREQ("(c) Hal Vern 2001", r.Copyright);
    EXPECT_STREQ("Hal Vern", r.Company);
    EXPECT_STREQ("HV-5840 MPEG TV", r.Product);
    EXPECT_STREQ("TV+FM", r.Function);
    // Every number that the utility stored reads as stored.
    int count = 0;
    const TVWDM_EXT_FIELD* fields = TVwdmExtFields(&count);
    ASSERT_EQ(5 + TV_CARD_NUMBERS, count);
    // The table lists the five text fields first, so the numbers begin at index 5. Numbers that
    // the utility did not store are skipped here and checked one by one below.
    for (int i = 5; i < count; i++) {
        DWORD stored = 0;
        if (RegGetDword(HKEY_LOCAL_MACHINE, kQltv, fields[i].name, &stored)) {
            EXPECT_EQ(stored, Number(r, fields[i].name)) << fields[i].name;
        }
    }
    // The description file gives its numbers in hexadecimal: AgpioStart=2313 is 8979, and
    // TunerBrand=41 is 65 below.
    EXPECT_EQ(8979u, r.AgpioStart);
    EXPECT_EQ(8979u, r.AudioProcessor) << "taken from AgpioStart by the utility";
    EXPECT_EQ(0x14u, r.MTSioSAP);
    EXPECT_EQ(0x14u, r.MTSioSAP2) << "one second-program mode";
    EXPECT_EQ(0u, r.AudioMTS) << "the utility does not store it";
    EXPECT_EQ(0u, r.TVfreq);
    EXPECT_EQ(0x100001u, r.RemoteKey[0]);
    EXPECT_EQ(0x1F0020u, r.RemoteKey[31]);
    EXPECT_EQ(0u, r.RemoteKey[32]);
    EXPECT_EQ(0x3F0027u, r.RemoteKey[39]);
    // The array is larger than the set of values that have a registry name; the slots beyond the
    // named ones must stay zero.
    for (int i = TV_CARD_KEYS_NAMED; i < TV_CARD_KEYS; i++)
        EXPECT_EQ(0u, r.RemoteKey[i]) << i;
    EXPECT_EQ(0xC2u, r.TunerI2C);
    EXPECT_EQ(65u, r.TunerBrand);
    EXPECT_EQ(2u, r.VideoComposite);
    EXPECT_EQ(0u, r.VideoSVideo);
    EXPECT_EQ(1u, r.VideoTuner) << "present unless the model says otherwise";
    EXPECT_EQ(0xFFFFFFFFu, r.PowerOffValue);
    const std::vector<std::string> log = LogLines();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ("M0001=TVwdmExtRead(Software\\Morvane\\QLTV) : Hal Vern, HV-5840 MPEG TV", log.back());
}

TEST_F(CardRecord, ModelWithoutACardKeyWritesNothing)
{
    EXPECT_FALSE(CardKeyWrite(ModelFile(), "No Key"));
    EXPECT_FALSE(RegKeyExists(HKEY_LOCAL_MACHINE, kQltv));
}

TEST_F(CardRecord, KeyWithOnlyAgpioStartReadsEmptyExceptTheThreeInputs)
{
    // The pattern makes any byte that the read fails to clear visible to the comparison of the
    // whole record.
    memset(&mvnWdmExt, 0x5A, sizeof(mvnWdmExt));
    // Zero is enough for a configured card: what counts is that AgpioStart is present as a
    // REG_DWORD, not its value.
    SetDword(kQltv, "AgpioStart", 0);
    ASSERT_EQ(1, TVwdmExtRead(kQltv));
    MVNWDMEXT expected;
    memset(&expected, 0, sizeof(expected));
    // These three inputs read 1 when their values are missing, while every other number reads 0.
    expected.VideoComposite = expected.VideoSVideo = expected.VideoTuner = 1;
    EXPECT_EQ(0, memcmp(&expected, &mvnWdmExt, sizeof(expected))) << "the whole record is cleared first";
}

// One value stored beside AgpioStart, and what its field reads.
struct ValueCase {
    const char* name;
    DWORD type;
    const char* bytes; // the value's data
    // Given explicitly because the data can contain zero bytes, where strlen would stop too early.
    DWORD size;
    uint32_t expected;
};

// Binary data is taken in little-endian order: the bytes 04 03 02 01 read as 0x01020304, and the
// two bytes 34 12 as 0x1234. The Video entries show that the default of 1 applies to a missing
// value and not to one that is there but unusable.
const ValueCase kValues[] = {
    {"AudioTV", REG_DWORD, "\x04\x03\x02\x01", 4, 0x01020304},
    {"AudioTV", REG_BINARY, "\x04\x03\x02\x01", 4, 0x01020304},
    {"AudioTV", REG_BINARY, "\x34\x12", 2, 0x1234},                      // shorter: zero-padded
    {"AudioTV", REG_SZ, "123", 4, 123},                                  // decimal text
    {"AudioTV", REG_SZ, "12abc", 6, 12},                                 // its leading number
    {"AudioTV", REG_SZ, "0x40", 5, 0},                                   // not hexadecimal
    {"AudioTV", REG_MULTI_SZ, "5\0\0", 3, 0},                            // another type
    {"AudioTV", REG_BINARY, "0123456789abcdef0123456789abcdef0", 33, 0}, // longer than a number
    {"VideoComposite", REG_MULTI_SZ, "5\0\0", 3, 0}, // present but unusable: not taken as present
    {"VideoSVideo", REG_DWORD, "\0\0\0\0", 4, 0},
    {"VideoTuner", REG_SZ, "", 1, 0},
    {"MTSioSAP", REG_DWORD, "\x05\0\0\0", 4, 5},
    {"MTSioSAP2", REG_DWORD, "\x07\0\0\0", 4, 7},
    {"RemoteKey32", REG_DWORD, "\x21\0\x20\0", 4, 0x200021},
};

TEST_F(CardRecord, NumbersReadAsTheLibraryReadsRegistryNumbers)
{
    for (const ValueCase& c : kValues) {
        // Starting from an empty key keeps the value of one case from reaching the next.
        RegDeleteKeyA(HKEY_LOCAL_MACHINE, kQltv);
        SetDword(kQltv, "AgpioStart", 8981);
        SetValue(kQltv, c.name, c.type, c.bytes, c.size);
        ASSERT_EQ(1, TVwdmExtRead(kQltv)) << c.name;
        EXPECT_EQ(c.expected, Number(mvnWdmExt, c.name)) << c.name << " type " << c.type << " " << c.bytes;
        // An odd value beside it must not disturb AgpioStart or make the card count as
        // unconfigured.
        EXPECT_EQ(8981u, mvnWdmExt.AgpioStart);
    }
}

TEST_F(CardRecord, SecondProgramModeStoredOnceServesBoth)
{
    SetDword(kQltv, "AgpioStart", 0);
    SetDword(kQltv, "MTSioSAP", 5);
    ASSERT_EQ(1, TVwdmExtRead(kQltv));
    // With no value of its own, MTSioSAP2 takes over the 5 of MTSioSAP. Once it is stored, its own
    // value wins, as the second read shows with 6.
    EXPECT_EQ(5u, mvnWdmExt.MTSioSAP2);
    SetDword(kQltv, "MTSioSAP2", 6);
    ASSERT_EQ(1, TVwdmExtRead(kQltv));
    EXPECT_EQ(6u, mvnWdmExt.MTSioSAP2);
}

TEST_F(CardRecord, KeyTableEntryMissingBetweenItsNeighboursIsZero)
{
    SetDword(kQltv, "AgpioStart", 0);
    SetDword(kQltv, "RemoteKey31", 0x1F0011);
    SetDword(kQltv, "RemoteKey33", 0x210013);
    SetDword(kQltv, "RemoteKey40", 0x280014); // not a value of the record
    ASSERT_EQ(1, TVwdmExtRead(kQltv));
    EXPECT_EQ(0x1F0011u, mvnWdmExt.RemoteKey[31]);
    EXPECT_EQ(0u, mvnWdmExt.RemoteKey[32]);
    // The gap at 32 must not end the reading of the table: the entry after it still arrives in its
    // own slot.
    EXPECT_EQ(0x210013u, mvnWdmExt.RemoteKey[33]);
    EXPECT_EQ(0u, mvnWdmExt.RemoteKey[40]);
}

TEST_F(CardRecord, TextsLongerThanTheirFieldKeepTheirBeginning)
{
    SetDword(kQltv, "AgpioStart", 0);
    const std::string longCompany = "PENTRIX Multimedia Corporation of the Far East";
    const std::string longDefault(100, 'd');
    SetText(kQltv, "Company", longCompany.c_str());
    SetText(kQltv, "", longDefault.c_str());
    // Exactly 31 characters still fit, so this text must come back uncut, while the longer Company
    // is cut to the same 31. The default text has room for 63.
    SetText(kQltv, "Product", std::string(31, 'p').c_str());
    ASSERT_EQ(1, TVwdmExtRead(kQltv));
    EXPECT_EQ(longCompany.substr(0, 31), mvnWdmExt.Company);
    EXPECT_EQ(longDefault.substr(0, 63), mvnWdmExt.DefaultText);
    EXPECT_EQ(std::string(31, 'p'), mvnWdmExt.Product);
    EXPECT_STREQ("", mvnWdmExt.Function);
}

// A card key that does not describe a configured card.
struct UnconfiguredCase {
    const char* what;
    // Two kinds of absence are kept apart: REG_NONE leaves a key with other values in it, while
    // 0xFFFFFFFF leaves the key out altogether.
    DWORD type; // of AgpioStart; REG_NONE: no AgpioStart; 0xFFFFFFFF: no key at all
    const char* bytes;
    DWORD size;
};

// The text and binary entries both hold the valid number 8979 (0x2313) in the wrong type.
// AgpioStart must be a REG_DWORD, although the other numbers are also accepted as text or binary.
const UnconfiguredCase kUnconfigured[] = {
    {"no card key", 0xFFFFFFFF, "", 0},
    {"no AgpioStart", REG_NONE, "", 0},
    {"AgpioStart as text", REG_SZ, "8979", 5},
    {"AgpioStart as binary", REG_BINARY, "\x13\x23\0\0", 4},
};

class Unconfigured : public CardWorld, public ::testing::WithParamInterface<UnconfiguredCase>
{
};

TEST_P(Unconfigured, StartsTheConfigurationUtilityWithoutWaitingAndKeepsTheRecord)
{
    const UnconfiguredCase& c = GetParam();
    if (c.type != 0xFFFFFFFF) {
        // Other card values are present on purpose: they must not make up for an unusable
        // AgpioStart.
        SetDword(kQltv, "AudioTV", 4);
        SetText(kQltv, "Company", "Hal Vern");
        if (c.type != REG_NONE)
            SetValue(kQltv, "AgpioStart", c.type, c.bytes, c.size);
    }
    PutStandIn();
    PutCurrentFolderCopy();
    MVNWDMEXT before;
    memset(&mvnWdmExt, 0, sizeof(mvnWdmExt));
    // A recognisable earlier record, so that a read which clears or partly fills the record before
    // it gives up is caught by the comparison.
    lstrcpyA(mvnWdmExt.Company, "earlier card");
    mvnWdmExt.TunerBrand = 112;
    before = mvnWdmExt;

    EXPECT_EQ(0, TVwdmExtRead(kQltv));
    EXPECT_EQ(0, memcmp(&before, &mvnWdmExt, sizeof(before))) << "the record is left as it was";
    StandInRun run;
    ASSERT_TRUE(StandInStarted(&run)) << "cardconfig.EXE was not started";
    EXPECT_TRUE(StandInRunning()) << "the library waited for the utility to end";
    EXPECT_EQ(SuiteCommandLine(), run.cmdline) << "the program folder's copy, no arguments";
    EXPECT_EQ(SuiteCopy(), run.module) << "not the copy in the current folder";
    // The window mode in the start-up information has a meaning only when this flag is set, so it
    // is checked ahead of the mode.
    EXPECT_TRUE(run.flags & STARTF_USESHOWWINDOW);
    EXPECT_EQ(SW_SHOWNORMAL, run.show);
    const std::vector<std::string> log = LogLines();
    ASSERT_EQ(2u, log.size());
    EXPECT_EQ("M0001=TVwdmExtRead(Software\\Morvane\\QLTV) : not configured", log[0]);
    // A find result of 0 means that the line starts with this text. The number after it is the
    // result of the start and is left open.
    EXPECT_EQ(0u, log[1].find("M0002=WinExec(" + SuiteCopy() + ") = ")) << log[1];
}

INSTANTIATE_TEST_SUITE_P(Keys, Unconfigured, ::testing::ValuesIn(kUnconfigured),
                         [](const ::testing::TestParamInfo<UnconfiguredCase>& info) {
                             std::string name = info.param.what;
                             for (char& ch : name)
                                 if (!isalnum((unsigned char)ch))
                                     ch = '_';
                             return name;
                         });

// Without the suite's copy the load fails at once, and a program of that name in the current folder is not
// run in its place (the name used to be searched for, current folder included).
TEST_F(CardRecord, WithoutTheUtilityAnUnconfiguredCardStillFailsAtOnce)
{
    PutCurrentFolderCopy();
    EXPECT_EQ(0, TVwdmExtRead(kQltv));
    const std::vector<std::string> log = LogLines();
    ASSERT_EQ(2u, log.size());
    const std::string prefix = "M0002=WinExec(" + SuiteCopy() + ") = ";
    ASSERT_EQ(0u, log[1].find(prefix)) << log[1];
    // WinExec reports success with a value above 31; smaller ones are error codes. The number is
    // read from the text that follows the prefix.
    EXPECT_LT(atoi(log[1].c_str() + prefix.size()), 32) << "the start failed: " << log[1];
    EXPECT_FALSE(testsupport::FileExists(Local("CARDCONFIG.RUN")));
}

TEST_F(CardRecord, SaveWritesEveryStoredValueUnderItsName)
{
    int count = 0;
    const TVWDM_EXT_FIELD* fields = TVwdmExtFields(&count);
    memset(&mvnWdmExt, 0, sizeof(mvnWdmExt));
    // Each field gets a different number, so two fields stored under each other's names would be
    // noticed.
    for (int i = 5; i < count; i++)
        *reinterpret_cast<uint32_t*>(reinterpret_cast<char*>(&mvnWdmExt) + fields[i].offset) = 1000 + i;
    lstrcpyA(mvnWdmExt.DefaultText, "QL5840 board");
    lstrcpyA(mvnWdmExt.Copyright, "(c)");
    lstrcpyA(mvnWdmExt.Company, "BREVANT");
    lstrcpyA(mvnWdmExt.Product, "BV-1");
    lstrcpyA(mvnWdmExt.Function, "TV");
    const MVNWDMEXT saved = mvnWdmExt;
    // A stale value of an earlier card is replaced, others of the key are left alone.
    SetText(TV_CARD_KEY_ACTIVE, "AudioTV", "stale");
    SetDword(TV_CARD_KEY_ACTIVE, "tvFormat", 32);

    TVwdmExtSave(TV_CARD_KEY_ACTIVE);

    // The five texts, all the numbers, and the tvFormat value that was there before. AudioTV adds
    // nothing to the count because it is replaced, and the loop below checks that it has become a
    // REG_DWORD.
    EXPECT_EQ(5u + TV_CARD_NUMBERS + 1, ValueCount(TV_CARD_KEY_ACTIVE));
    EXPECT_EQ("QL5840 board", RegGetString(HKEY_LOCAL_MACHINE, TV_CARD_KEY_ACTIVE, ""));
    EXPECT_EQ("BREVANT", RegGetString(HKEY_LOCAL_MACHINE, TV_CARD_KEY_ACTIVE, "Company"));
    for (int i = 5; i < count; i++) {
        DWORD value = 0;
        EXPECT_TRUE(RegGetDword(HKEY_LOCAL_MACHINE, TV_CARD_KEY_ACTIVE, fields[i].name, &value))
            << fields[i].name << " as a REG_DWORD";
        EXPECT_EQ((DWORD)(1000 + i), value) << fields[i].name;
    }
    // Cleared first, so that the match can come only from what was read back from the key.
    memset(&mvnWdmExt, 0, sizeof(mvnWdmExt));
    ASSERT_EQ(1, TVwdmExtRead(TV_CARD_KEY_ACTIVE));
    EXPECT_EQ(0, memcmp(&saved, &mvnWdmExt, sizeof(saved))) << "the copy reads back as the record";
}

struct MirrorCase {
    DWORD composite, svideo, tuner, camera, lcCamera, tunerI2C, tunerBrand;
    const char* product;
    // [Source] Composite, SVHS, Air, Cable, Camera, Lumicam, PhilipsCCD
    const char* sources[7];
};

// Any non-zero number becomes "1", as composite 7 and tuner 2 show, and the tuner decides both Air
// and Cable. PhilipsCCD is "1" for a camera without lcCamera (second row), and "0" when both are
// set (third row).
const MirrorCase kMirror[] = {
    {1, 1, 1, 0, 0, 0, 0, "", {"1", "1", "1", "1", "0", "0", "0"}},
    {7, 0, 2, 1, 0, 0xC2, 65, "HV-5840", {"1", "0", "1", "1", "1", "0", "1"}},
    {0, 3, 0, 1, 1, 0xC6, 112, "Lumicam TV", {"0", "1", "0", "0", "1", "1", "0"}},
    {0, 0, 0, 0, 9, 0xC0, 2, "LC only", {"0", "0", "0", "0", "0", "1", "0"}},
};

TEST_F(CardRecord, MirrorTellsTheTvProgramsTheInputsAndTheTuner)
{
    const char* const sourceKeys[7] = {"Composite", "SVHS",    "Air",       "Cable",
                                       "Camera",    "Lumicam", "PhilipsCCD"};
    for (const MirrorCase& c : kMirror) {
        // Each round needs a fresh active key, so that nothing from the row before can satisfy a
        // check.
        RegDeleteKeyA(HKEY_LOCAL_MACHINE, TV_CARD_KEY_ACTIVE);
        SetDword(TV_CARD_KEY_ACTIVE, "VideoComposite", c.composite);
        SetDword(TV_CARD_KEY_ACTIVE, "VideoSVideo", c.svideo);
        SetDword(TV_CARD_KEY_ACTIVE, "VideoTuner", c.tuner);
        SetDword(TV_CARD_KEY_ACTIVE, "VideoCamera", c.camera);
        SetDword(TV_CARD_KEY_ACTIVE, "VideoLCCamera", c.lcCamera);
        SetDword(TV_CARD_KEY_ACTIVE, "TunerI2C", c.tunerI2C);
        SetDword(TV_CARD_KEY_ACTIVE, "TunerBrand", c.tunerBrand);
        SetText(TV_CARD_KEY_ACTIVE, "Product", c.product);
        SetDword(TV_CARD_KEY_ACTIVE, "TVout", 3);
        TVwdmExtMirror(TV_CARD_KEY_ACTIVE);
        for (int i = 0; i < 7; i++)
            EXPECT_EQ(c.sources[i], SettingsIni("Source", sourceKeys[i]))
                << c.product << " " << sourceKeys[i];
        EXPECT_EQ(std::to_string(c.tunerI2C), SettingsIni("TV", "I2C")) << c.product;
        EXPECT_EQ(std::to_string(c.tunerBrand), SettingsIni("TV", "Brand")) << c.product;
        // "Product=" is eight characters long, so the rest is the value as it stands in the file;
        // it is empty in the first row.
        EXPECT_EQ(c.product, IniRawLine(settings_.path(), "Brooktree", "Product").substr(8)) << c.product;
        EXPECT_EQ((int)c.tunerBrand, tvSettings.brand) << "the tuning settings took up the new tuner";
        EXPECT_EQ(c.tunerBrand, mvnWdmExt.TunerBrand);
        EXPECT_EQ(c.camera, mvnWdmExt.VideoCamera);
        EXPECT_EQ(3u, mvnWdmExt.TVout);
        EXPECT_STREQ(c.product, mvnWdmExt.Product);
    }
}

TEST_F(CardRecord, MirrorReadsTheKeyNotTheRecord)
{
    memset(&mvnWdmExt, 0, sizeof(mvnWdmExt));
    mvnWdmExt.VideoTuner = 1;
    mvnWdmExt.AudioTV = 9;
    lstrcpyA(mvnWdmExt.Function, "TV+FM");
    SetDword(TV_CARD_KEY_ACTIVE, "TunerBrand", 65);
    TVwdmExtMirror(TV_CARD_KEY_ACTIVE);
    EXPECT_EQ("0", SettingsIni("Source", "Air")) << "missing numbers read 0";
    // Unlike TVwdmExtRead, the mirror gives a missing VideoTuner 0 and not 1, even though the
    // record held 1 before the call.
    EXPECT_EQ(0u, mvnWdmExt.VideoTuner);
    EXPECT_STREQ("", mvnWdmExt.Function);
    EXPECT_EQ(65u, mvnWdmExt.TunerBrand);
    EXPECT_EQ(9u, mvnWdmExt.AudioTV) << "only the mirrored values are re-read";
}

TEST(FmTunerIF, TunerBrandAndFormatGiveTheFmValues)
{
    const struct {
        uint32_t brand;
        int format;
        int ifKHz;
        WORD control;
    } cases[] = {
        {112, 1, 41250, 0x8805},  {112, 4, 41250, 0x8805},  {112, 36, 41250, 0x8805},
        {112, 32, 10700, 0x88A4}, {112, 35, 10700, 0x88A4}, {65, 2, 41250, 0x8805},
        {65, 36, 41250, 0x8805},  {65, 35, 32900, 0x8805},  {65, 33, 32400, 0x8805},
        {65, 18, 32400, 0x8805},  {65, 42, 32400, 0x8805},  {65, 48, 32400, 0x8805},
        {65, 32, 33400, 0x8805},  {65, 16, 33400, 0x8805},  {65, 37, 33400, 0x8805},
        {0, 1, 10700, 0x88A5},    {2, 35, 10700, 0x88A5},   {128, 32, 10700, 0x88A5},
    };
    for (const auto& c : cases) {
        // Brand and format are globals, so every case starts from reset tuner state before it sets
        // its own pair.
        TunerStateReset();
        mvnWdmExt.TunerBrand = c.brand;
        tvFormat = c.format;
        // Both arguments are passed in with values already in them. For brands 0, 2 and 128 they
        // come back unchanged, while brand 112 with format 32 keeps 10700 but changes the control
        // word to 0x88A4.
        int ifKHz = 10700;
        WORD control = 0x88A5;
        TVwdmFmTunerIF(&ifKHz, &control);
        EXPECT_EQ(c.ifKHz, ifKHz) << c.brand << "/" << c.format;
        EXPECT_EQ(c.control, control) << c.brand << "/" << c.format;
    }
    TunerStateReset();
}

TEST(CardKeys, EachDriverTypeReadsItsFamilysKey)
{
    const struct {
        int devId;
        const char* key;
        int mirror;
    } cases[] = {
        {TV_DRV_BT878, "Software\\Morvane\\BTTV", 1},
        {TV_DRV_BT4NT, "Software\\Morvane\\BTTV", 1},
        {TV_DRV_CX2388X, "Software\\Morvane\\CXTV", 1},
        {TV_DRV_SUNPLUS, "Software\\Morvane\\SPTV", 1},
        {TV_DRV_WINBOND, "Software\\Morvane\\WBTV", 1},
        {TV_DRV_NOGATECH, "Software\\Morvane\\NTTV", 1},
        {TV_DRV_NVIDIA, "Software\\Morvane\\NVTV", 1},
        {TV_DRV_SAA7134, "Software\\Morvane\\PHTV", 0},
        {TV_DRV_QL5840, "Software\\Morvane\\QLTV", 1},
        {TV_DRV_GENERIC, nullptr, 0},
        {TV_DRV_NONE, nullptr, 0},
        {1234, nullptr, 0},
    };
    for (const auto& c : cases) {
        // Neither 0 nor 1, so the check fails unless the function writes the flag, also for types
        // that have no key.
        int mirror = 7;
        const char* key = TVwdmCardKey(c.devId, &mirror);
        // EXPECT_STREQ accepts null pointers: two nulls are equal, and null against a text is a
        // failure. The types without a key rely on this.
        EXPECT_STREQ(c.key, key) << c.devId;
        EXPECT_EQ(c.mirror, mirror) << c.devId;
    }
}

// The record in a driver load, through the command interface.
class CardLoad : public CardWorld
{
  protected:
    void SetUp() override
    {
        CardWorld::SetUp();
        // Written during set-up, so the setting is in place before the first driver load of a
        // test.
        WritePrivateProfileStringA("Card", "Read", "1", Local("TVREC.INI").c_str());
    }
};

TEST_F(CardLoad, UnconfiguredEncoderCardFailsTheLoadAndStartsTheUtility)
{
    PutStandIn();
    EXPECT_EQ(TV_ERR_BUSY, SetTVParam(TVP_LOAD_DRIVER, TV_DRV_QL5840));
    StandInRun run;
    ASSERT_TRUE(StandInStarted(&run));
    EXPECT_EQ(SuiteCommandLine(), run.cmdline);
    // A missing key also counts as 0, so this holds whether or not the active key was created.
    EXPECT_EQ(0u, ValueCount(TV_CARD_KEY_ACTIVE)) << "nothing copied";
    EXPECT_EQ("<missing>", SettingsIni("Brooktree", "Product"));
    EXPECT_EQ("0", Flag("drvInitial")) << "the load ended";
}

TEST_F(CardLoad, ConfiguredCardIsCopiedToTheActiveKeyAndMirrored)
{
    ASSERT_TRUE(CardKeyWrite(ModelFile(), "QL5840 AP"));
    ASSERT_EQ(TV_OK, SetTVParam(TVP_LOAD_DRIVER, TV_DRV_QL5840));
    // The record's values, and the TV format that the settings load of the mirror publishes there.
    EXPECT_EQ(5u + TV_CARD_NUMBERS + 1, ValueCount(TV_CARD_KEY_ACTIVE));
    EXPECT_EQ("Hal Vern", RegGetString(HKEY_LOCAL_MACHINE, TV_CARD_KEY_ACTIVE, "Company"));
    DWORD value = 0;
    EXPECT_TRUE(RegGetDword(HKEY_LOCAL_MACHINE, TV_CARD_KEY_ACTIVE, "MTSioSAP2", &value));
    // The description file names just MTSioSAP. The second mode was filled in while reading, so
    // finding it here shows that the record was saved and not the card's key copied.
    EXPECT_EQ(0x14u, value) << "the active key holds the record as read";
    EXPECT_TRUE(RegGetDword(HKEY_LOCAL_MACHINE, TV_CARD_KEY_ACTIVE, "RemoteKey39", &value));
    EXPECT_EQ(0x3F0027u, value);
    EXPECT_EQ("HV-5840 MPEG TV", SettingsIni("Brooktree", "Product"));
    // 194 is 0xC2 and 65 is 0x41: the settings file holds in decimal what the card description
    // gives in hexadecimal.
    EXPECT_EQ("194", SettingsIni("TV", "I2C"));
    EXPECT_EQ("65", SettingsIni("TV", "Brand"));
    EXPECT_EQ("0", SettingsIni("Source", "SVHS"));
    EXPECT_EQ("1", SettingsIni("Source", "PhilipsCCD"));
    EXPECT_FALSE(testsupport::FileExists(Local("CARDCONFIG.RUN")));
    // Read, copied, then mirrored from the copy.
    std::vector<std::string> steps;
    for (const std::string& line : LogLines()) {
        // Keeps just the trace lines of the card record functions and drops their six-character
        // number prefix, so the order is checked without depending on what else the load logs.
        if (line.find("=TVwdmExt") != std::string::npos)
            steps.push_back(line.substr(6));
    }
    const std::vector<std::string> expected = {
        "TVwdmExtRead(Software\\Morvane\\QLTV) : Hal Vern, HV-5840 MPEG TV",
        "TVwdmExtSave(Software\\Morvane\\TV1)", "TVwdmExtMirror(Software\\Morvane\\TV1)"};
    EXPECT_EQ(expected, steps);

    // A later load that finds no card keeps the record of the last card read, as does the generic path.
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, kQltv);
    // The failed load must leave the record alone. The generic load after it reads no card, so
    // AudioProcessor is still 8979 from the first load.
    EXPECT_EQ(TV_ERR_BUSY, SetTVParam(TVP_LOAD_DRIVER, TV_DRV_QL5840));
    EXPECT_STREQ("Hal Vern", mvnWdmExt.Company);
    EXPECT_EQ(TV_OK, SetTVParam(TVP_LOAD_DRIVER, TV_DRV_GENERIC));
    EXPECT_EQ(8979u, mvnWdmExt.AudioProcessor);
}

TEST_F(CardLoad, SaaBoardIsCopiedButNotMirrored)
{
    // AgpioStart and a product name are enough here: a REG_DWORD AgpioStart makes the card
    // configured, and the rest reads as defaults.
    SetDword(kPhtv, "AgpioStart", 8981);
    SetText(kPhtv, "Product", "PH-7134");
    ASSERT_EQ(TV_OK, SetTVParam(TVP_LOAD_DRIVER, TV_DRV_SAA7134));
    EXPECT_EQ(TV_DRV_SAA7134, GetTVParam(TVP_DRIVER_TYPE));
    EXPECT_EQ("PH-7134", RegGetString(HKEY_LOCAL_MACHINE, TV_CARD_KEY_ACTIVE, "Product"));
    EXPECT_EQ("<missing>", SettingsIni("Brooktree", "Product"));
    EXPECT_EQ("<missing>", SettingsIni("Source", "Air"));
}

// The same in a program that loads tunerhw.dll at run time, as the remote panel and the tray helper do.
TEST_F(CardLoad, LibraryLoadedByAnotherProgramReadsTheCardAndRoutesTheLevel)
{
    const std::string dll = testsupport::HostPathToWin(TUNERHW_REC_DLL_PATH);
    PutStandIn();
    {
        Peer peer;
        ASSERT_TRUE(peer.Start(dll, "PEER.TXT", "load set:32:5840 free"));
        ASSERT_TRUE(peer.WaitExit());
        // The failed load reaches the other program as a plain return value, and its following
        // free still lets it end normally.
        EXPECT_EQ(std::vector<std::string>{"set 32 5840 = -7"}, peer.Results());
        StandInRun run;
        ASSERT_TRUE(StandInStarted(&run)) << "started by the other program";
        EXPECT_EQ(SuiteCommandLine(), run.cmdline) << "the peer program lies beside this one";
        // Needed before the second half: it removes the run record, so the last check of this test
        // speaks for the second peer alone.
        EndStandIn();
    }

    ASSERT_TRUE(CardKeyWrite(ModelFile(), "QL5840 AP"));
    Peer peer;
    // 0x02000009 is bass 9 and 0x01000000 is volume 0; the peer reports them in decimal, as
    // 33554441 and 16777216.
    ASSERT_TRUE(peer.Start(dll, "PEER.TXT", "load set:32:5840 set:23:0x02000009 set:23:0x01000000 free"));
    ASSERT_TRUE(peer.WaitExit());
    const std::vector<std::string> results = {"set 32 5840 = 0", "set 23 33554441 = 0",
                                              "set 23 16777216 = 0"};
    EXPECT_EQ(results, peer.Results());
    std::vector<std::string> sent;
    // The calls are picked by the peer's process id, and the text from the first space on is cut
    // off, leaving the call with its arguments.
    for (const std::string& line : RecCalls(peer.pi.dwProcessId, "audioProcWrite"))
        sent.push_back(line.substr(0, line.find(' ')));
    // In decimal: 136 is chip address 0x88, and 110 is 0x6E, the bass code 14. Volume 0 then sends
    // 0, 191 (0xBF) and 159 (0x9F), the full attenuation on both speakers.
    const std::vector<std::string> expected = {"audioProcWrite(136,110)", "audioProcWrite(136,0)",
                                               "audioProcWrite(136,191)", "audioProcWrite(136,159)"};
    EXPECT_EQ(expected, sent);
    EXPECT_FALSE(testsupport::FileExists(Local("CARDCONFIG.RUN")));
}

} // namespace
