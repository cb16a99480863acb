/*
 * Tests loading, repairing and saving of the channel table through the real TVCFG.BIN. The usual
 * path is to build a byte block, change a few bytes at known offsets, store it with WriteTable,
 * load it with TVconfigureRead, and compare what SaveAndRead gets back with an expected block; an
 * empty FirstDifference means equal. Since a repeated read reuses the block in memory, tests that
 * need fresh defaults call TVconfigureFree first. Later tests cover failed saves, failed
 * allocation and the log line.
 */
#include "tvcfg_testkit.h"

#include "suite/log.h"

#include <process.h>
#include <stdlib.h>
#include <string.h>

using namespace testsupport;
using namespace tvtest;

namespace
{

class TableFileTest : public TvcfgTest
{
};

TEST_F(TableFileTest, FirstStartWithoutFileStoresTheDefaults)
{
    // 0 reports that no file was read; the table exists all the same, filled with defaults.
    EXPECT_EQ(0, TVconfigureRead());
    ASSERT_NE(nullptr, tvCfg);
    std::string saved = SaveAndRead();
    EXPECT_EQ("", FirstDifference(FreshBlock().bytes, saved));
    // The save goes through this temporary file, which must not remain afterwards.
    EXPECT_FALSE(FileExists(Path("TVCFG.TMP")));
    EXPECT_TRUE(hookCalls.empty());
}

TEST_F(TableFileTest, ViewFollowsTheTunerType)
{
    const char* base = (const char*)nullptr;
    // Only 5 selects the air band. A leading blank is skipped, and a missing key or text that is
    // no number ends at cable.
    struct {
        const char* tvType; // null: key absent
        bool air;
    } cases[] = {{nullptr, false}, {"4", false}, {"5", true}, {"0", false},
                 {"3", false},     {" 5", true}, {"x", false}};
    for (auto& c : cases) {
        SetIni("VFW", "TVtype", c.tvType);
        TVconfigureRead();
        // Taken again after each load, so the view pointers are compared as offsets into the block
        // now in use.
        base = (const char*)tvCfg;
        const char* what = c.tvType ? c.tvType : "(absent)";
        EXPECT_EQ(c.air ? 69 : 125, tvChannelCount) << what;
        EXPECT_EQ(base + (c.air ? kAirRecords : kCableRecords), (const char*)tvCHinfo) << what;
        EXPECT_EQ(base + (c.air ? kAirMap : kCableMap), (const char*)tvLogMap) << what;
        EXPECT_EQ(base + (c.air ? kAirList : kCableList), (const char*)tvChList) << what;
        EXPECT_EQ(base + (c.air ? kAirPreview : kCablePreview), (const char*)tvPreviewList) << what;
    }

    // The source selection re-points the view; the block stays the same.
    TVconfigureSelectBand(5);
    EXPECT_EQ(base + kAirRecords, (const char*)tvCHinfo);
    EXPECT_EQ(69, tvChannelCount);
    TVconfigureSelectBand(0);
    EXPECT_EQ(base + kCableMap, (const char*)tvLogMap);
    EXPECT_EQ(125, tvChannelCount);
}

TEST_F(TableFileTest, RoundTripKeepsEveryByte)
{
    Block stored = ConsistentBlock();
    WriteTable(stored.bytes);
    EXPECT_EQ(1, TVconfigureRead());
    EXPECT_EQ("", FirstDifference(stored.bytes, SaveAndRead()));

    // A second start reads the file it wrote.
    TVconfigureFree();
    EXPECT_EQ(1, TVconfigureRead());
    EXPECT_EQ("", FirstDifference(stored.bytes, SaveAndRead()));
}

TEST_F(TableFileTest, ChannelListsAreClearedBeforeTheFileIsRead)
{
    // Allocates the block; with no free before the second read, the values planted below are still
    // in it then.
    TVconfigureRead();
    tvCfg->airList[3] = 7;
    tvCfg->cableList[9] = 8;
    tvCfg->cablePreview[5] = 9;
    tvCfg->airLogMap[1] = 10;
    // A second read keeps the preview lists and maps of the block when there is no file.
    EXPECT_EQ(0, TVconfigureRead());
    EXPECT_EQ(0u, tvCfg->airList[3]);
    EXPECT_EQ(0u, tvCfg->cableList[9]);
    EXPECT_EQ(9u, tvCfg->cablePreview[5]);
    EXPECT_EQ(10u, tvCfg->airLogMap[1]);
}

// Damaged numbering is repaired band by band.
TEST_F(TableFileTest, AirBandWithEqualFirstNumbersGetsItsMapFromTheListedFlags)
{
    Block stored = ConsistentBlock();
    // Equal numbers in the first two records mark the band's numbering as damaged, which makes the
    // load rebuild the map.
    stored.set8(RecOff(true, 0) + kPhysical, 7);
    stored.set8(RecOff(true, 1) + kPhysical, 7);
    WriteTable(stored.bytes);
    EXPECT_EQ(1, TVconfigureRead());
    Block saved;
    saved.bytes = SaveAndRead();

    Block expected = stored;
    expected.set8(RecOff(true, 0) + kPhysical, 1);
    expected.set8(RecOff(true, 1) + kPhysical, 2);
    int position = 0;
    for (int i = 0; i < 69; i++) {
        // Records 1, 2, 4, 5 and so on are listed: 69 less the 23 multiples of 3 gives 46
        // positions.
        if (i % 3 != 0) // the listed channels of the stored table, in record order
            expected.set32(MapOff(true, position++), (uint32_t)i);
    }
    // Entries after the last listed channel keep their values.
    ASSERT_EQ(46, position);
    expected.positionsFromMap(true);
    EXPECT_EQ("", FirstDifference(expected.bytes, saved.bytes));
    EXPECT_EQ(2u, saved.u32(MapOff(true, 1)));
    EXPECT_EQ(1, saved.u8(RecOff(true, 2) + kLogical));
    // Record 0 is not listed, so no position names it and it gets the none value.
    EXPECT_EQ(69, saved.u8(RecOff(true, 0) + kLogical));
}

TEST_F(TableFileTest, CableBandWithoutFirstNumberIsRebuiltAndAirKept)
{
    Block stored = ConsistentBlock();
    // A first physical number of 0 triggers the same rebuild, here for the cable band alone.
    stored.set8(RecOff(false, 0) + kPhysical, 0);
    WriteTable(stored.bytes);
    EXPECT_EQ(1, TVconfigureRead());
    Block saved;
    saved.bytes = SaveAndRead();
    for (int k = 0; k < 83; k++) // 83 listed cable channels
        EXPECT_EQ((uint32_t)(k / 2 * 3 + 1 + k % 2), saved.u32(MapOff(false, k))) << k;
    EXPECT_EQ(stored.u32(MapOff(false, 83)), saved.u32(MapOff(false, 83)));
    for (int k = 0; k < 70; k++)
        EXPECT_EQ(stored.u32(MapOff(true, k)), saved.u32(MapOff(true, k))) << k;
}

TEST_F(TableFileTest, MapEntriesOutOfRangeBecomeNone)
{
    Block stored = ConsistentBlock();
    struct {
        bool air;
        int position;
        uint32_t value;
    } cases[] = {
        {false, 3, 200}, {false, 120, 126}, {false, 50, 0xFFFFFFFF}, {true, 2, 70}, {true, 60, 0x80000000}};
    for (auto& c : cases)
        stored.set32(MapOff(c.air, c.position), c.value);
    WriteTable(stored.bytes);
    EXPECT_EQ(1, TVconfigureRead());
    Block saved;
    saved.bytes = SaveAndRead();

    Block expected = stored;
    for (auto& c : cases)
        expected.set32(MapOff(c.air, c.position), c.air ? 69 : 125);
    // The records' positions are derived from the map, so the expected block needs them recomputed
    // after its map was changed.
    expected.positionsFromMap(true);
    expected.positionsFromMap(false);
    EXPECT_EQ("", FirstDifference(expected.bytes, saved.bytes));
    // The record the cable map named at position 3 has no position now.
    EXPECT_EQ(125, saved.u8(RecOff(false, 33) + kLogical));
}

TEST_F(TableFileTest, LaterMapEntryWinsForARecordNamedTwice)
{
    Block stored = ConsistentBlock();
    // Positions 4 and 110 now name the same record, which has room for only one position.
    stored.set32(MapOff(false, 110), stored.u32(MapOff(false, 4)));
    WriteTable(stored.bytes);
    TVconfigureRead();
    const uint32_t record = stored.u32(MapOff(false, 4));
    EXPECT_EQ(110, tvCfg->cable[record].logical);
}

TEST_F(TableFileTest, NameFillingItsFieldIsCut)
{
    Block stored = ConsistentBlock();
    // All 60 bytes are filled, leaving no terminator; the load must give up the last character for
    // one.
    for (int i = 0; i < 60; i++)
        stored.set8(RecOff(false, 9) + kName + i, 'N');
    WriteTable(stored.bytes);
    TVconfigureRead();
    char name[60];
    EXPECT_STREQ(std::string(59, 'N').c_str(), TVchannelName(0, 9, name));
    Block saved;
    saved.bytes = SaveAndRead();
    EXPECT_EQ(0, saved.u8(RecOff(false, 9) + kName + 59));
}

// A shorter file replaces the beginning of the defaults, a longer one gives its first 16,608 bytes; either is
// reported as read. The positions are checked apart: they always follow the maps.
TEST_F(TableFileTest, ShortAndLongFilesReplaceTheBeginning)
{
    const Block stored = ConsistentBlock();
    // The sizes cut inside the first record, at and inside the later sections (4480 is where cable
    // begins, 15824 the air map), and one byte to either side of the full block.
    const size_t sizes[] = {0, 1, 3, 100, 4480, 4500, 12544, 12600, 15824, 16000, 16607, 16608, 16609, 20000};
    for (size_t size : sizes) {
        std::string file = stored.bytes;
        // Cuts the block for the smaller sizes and pads it with a filler byte for the larger ones.
        file.resize(size, '\x5A');
        WriteTable(file);
        TVconfigureFree();
        EXPECT_EQ(1, TVconfigureRead()) << size;
        Block saved;
        saved.bytes = SaveAndRead();
        ASSERT_EQ(kBlockSize, saved.bytes.size()) << size;

        Block expected = FreshBlock();
        // Takes at most one block from the file, so for 20000 bytes the surplus is left out of the
        // comparison.
        expected.bytes.replace(0, size < kBlockSize ? size : kBlockSize, file, 0, kBlockSize);
        for (bool air : {true, false}) {
            const int n = air ? 69 : 125;
            for (int i = 0; i < n; i++) {
                // Records cut short by the file keep their default numbers.
                expected.set8(RecOff(air, i) + kPhysical, (uint8_t)(i + 1));
                expected.set8(RecOff(air, i) + kName + 59, 0);
            }
            expected.positionsFromMap(air);
        }
        EXPECT_EQ("", FirstDifference(expected.bytes, saved.bytes)) << size;
    }
}

TEST_F(TableFileTest, UnreadableFileLeavesTheDefaults)
{
    // A folder in the file's place exists but cannot be read as a file.
    CreateDirectoryA(Path("TVCFG.BIN").c_str(), nullptr);
    EXPECT_EQ(0, TVconfigureRead());
    ASSERT_NE(nullptr, tvCfg);
    EXPECT_EQ(128, tvCfg->cable[10].fineTune);
    EXPECT_EQ(11, tvCfg->cable[10].physical);
}

// Random bytes of many sizes: loading repairs what the other parts of the program rely on, and no operation
// reads or writes outside the block.
TEST_F(TableFileTest, RandomContentIsMadeSafe)
{
    // With the dump on, each save below also walks the random table to print it.
    SetIni("DATA", "Debug", "1");
    // A fixed seed gives the same tables on each run, so a failing round can be repeated.
    srand(1234);
    for (int round = 0; round < 24; round++) {
        std::string file((size_t)(rand() % 20000), '\0');
        for (char& c : file)
            c = (char)(rand() % 4 == 0 ? rand() % 140 : rand());
        WriteTable(file);
        TVconfigureFree();
        SetIni("VFW", "TVtype", round % 2 ? "5" : "4");
        EXPECT_EQ(1, TVconfigureRead());
        for (bool air : {true, false}) {
            const int n = air ? 69 : 125;
            TVCHINFO* rec = air ? tvCfg->air : tvCfg->cable;
            uint32_t* map = air ? tvCfg->airLogMap : tvCfg->cableLogMap;
            for (int k = 0; k < n; k++) {
                ASSERT_LE(map[k], (uint32_t)n) << round;
                if (map[k] < (uint32_t)n) {
                    // A record named twice points at its later position.
                    EXPECT_LE(k, rec[map[k]].logical) << round;
                    EXPECT_EQ(map[rec[map[k]].logical], map[k]) << round;
                }
            }
            // Includes the spare record: its name must be terminated too, but its physical number
            // is not checked.
            for (int i = 0; i <= n; i++) {
                EXPECT_EQ(0, rec[i].name[59]);
                if (i < n) {
                    EXPECT_EQ(i + 1, rec[i].physical);
                }
            }
        }
        // From -50 to 149, so the current channel is often outside the band when the numbering is
        // switched.
        tvChannel = rand() % 200 - 50;
        char name[60];
        for (int logical : {0, 1}) {
            tvLogical = logical;
            // Reaches below zero and past the count of both bands.
            for (int i = -2; i < 130; i++) {
                TVchannelName(0, i, name);
                TVchannelName(1, i, name);
                TVchannelL2P(i);
                TVchannelP2L(i);
            }
            TVlogicalSwitch();
        }
        EXPECT_EQ(1, TVconfigureWrite());
        EXPECT_EQ(kBlockSize, ReadFileBytes(Path("TVCFG.BIN")).size());
    }
}

TEST_F(TableFileTest, SaveFailureKeepsThePreviousFile)
{
    const std::string old = ConsistentBlock().bytes;
    WriteTable(old);
    TVconfigureRead();
    // Makes the table in memory differ from the file, so that a partly done save would be noticed.
    tvCfg->cable[0].fineTune = 99;

    // The new table cannot be written beside the old one.
    ASSERT_TRUE(CreateDirectoryA(Path("TVCFG.TMP").c_str(), nullptr));
    EXPECT_EQ(0, TVconfigureWrite());
    EXPECT_EQ("", FirstDifference(old, ReadFileBytes(Path("TVCFG.BIN"))));
    // Removed so that the next attempt gets past writing the temporary file and fails only at the
    // replacement.
    RemoveDirectoryA(Path("TVCFG.TMP").c_str());

    // The old file cannot be replaced.
    SetFileAttributesA(Path("TVCFG.BIN").c_str(), FILE_ATTRIBUTE_READONLY);
    EXPECT_EQ(0, TVconfigureWrite());
    SetFileAttributesA(Path("TVCFG.BIN").c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ("", FirstDifference(old, ReadFileBytes(Path("TVCFG.BIN"))));
    // A failed replacement must also clear away the temporary file.
    EXPECT_FALSE(FileExists(Path("TVCFG.TMP")));

    // Once it can be written, the whole new table is there.
    EXPECT_EQ(1, TVconfigureWrite());
    std::string saved = ReadFileBytes(Path("TVCFG.BIN"));
    ASSERT_EQ(kBlockSize, saved.size());
    EXPECT_EQ(99, (uint8_t)saved[RecOff(false, 0) + kFineTune]);
}

TEST_F(TableFileTest, WithoutATableNothingIsWritten)
{
    EXPECT_EQ(0, TVconfigureWrite());
    EXPECT_FALSE(FileExists(Path("TVCFG.BIN")));
}

TEST_F(TableFileTest, AllocationFailureLeavesNoTable)
{
    // Makes the fixture's allocation hook return null; its message hook collects the text in
    // boxTexts.
    allocFails = true;
    EXPECT_EQ(0, TVconfigureRead());
    EXPECT_EQ(nullptr, tvCfg);
    EXPECT_EQ(nullptr, tvCHinfo);
    EXPECT_EQ(nullptr, tvLogMap);
    ASSERT_EQ(1u, boxTexts.size());
    EXPECT_EQ("Cannot allocate space for TVCFG structure (1)", boxTexts[0]);

    // Every user does nothing for lack of it.
    char name[60] = "x";
    EXPECT_EQ(nullptr, TVchannelName(1, 3, name));
    EXPECT_STREQ("", name);
    // The band count is the answer for none, whatever count is in force without a table.
    EXPECT_EQ(tvChannelCount, TVchannelL2P(2));
    EXPECT_EQ(tvChannelCount, TVchannelP2L(2));
    TVlogicalSwitch();
    EXPECT_EQ(0, tvLogical);
    EXPECT_TRUE(hookCalls.empty());
    TVconfigureRenumber();
    EXPECT_EQ(0, TVconfigureWrite());
    EXPECT_FALSE(FileExists(Path("TVCFG.BIN")));

    // A later read that gets its memory works.
    allocFails = false;
    // Still 0, because there is no file to read, but the table now exists.
    EXPECT_EQ(0, TVconfigureRead());
    EXPECT_NE(nullptr, tvCHinfo);
}

// Closes the message box from a second thread, since the box blocks the thread that shows it;
// gives up after 10 seconds.
unsigned __stdcall DismissThread(void* arg)
{
    DismissMessageBox((SeenBox*)arg, 10000);
    return 0;
}

TEST_F(TableFileTest, AllocationFailureShowsAPlainMessageBox)
{
    // The messageBox member stays null, which selects the real message box in place of the
    // fixture's recorder.
    TVCFG_HOOKS hooks = {};
    hooks.alloc = [](size_t) -> void* { return nullptr; };
    TVconfigureSetHooks(&hooks);
    SeenBox seen;
    // Started before the read, which does not return until the box is closed.
    HANDLE thread = (HANDLE)_beginthreadex(nullptr, 0, DismissThread, &seen, 0, nullptr);
    ASSERT_NE(nullptr, thread);
    EXPECT_EQ(0, TVconfigureRead());
    // Longer than the thread's own 10 seconds, so it has finished with seen before the texts are
    // compared and seen goes out of scope.
    WaitForSingleObject(thread, 15000);
    CloseHandle(thread);
    EXPECT_EQ("Cannot allocate space for TVCFG structure (1)", seen.text);
    EXPECT_EQ("Error", seen.caption); // the system's caption when none is given
}

TEST_F(TableFileTest, ReadWritesItsLogLine)
{
    char log[MAX_PATH];
    ASSERT_TRUE(LogPathBesideExe("ERRMSG.INI", log, sizeof(log)));
    // Uses up the clearing first call, which would otherwise fall to the read being tested.
    LogWrite("first call of the process only clears the log");
    TVconfigureRead();
    std::vector<std::string> lines = ReadLines(log);
    ASSERT_FALSE(lines.empty());
    // Compares only the text after the first equals sign; a line without one would be compared
    // whole, as npos + 1 wraps to 0.
    EXPECT_EQ("TVconfigureRead", lines.back().substr(lines.back().find('=') + 1));
}

} // namespace
