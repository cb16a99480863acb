/*
 * Tests loading and saving the binary schedule, a headerless run of 256-byte SCHEDREC records
 * capped at 400 entries. The load tests put raw bytes at BinPath(), call SchedFileLoad and compare
 * a copy of the entries with what went in; the save tests call SchedFileWriteRecs and look at the
 * bytes on disk. The path and the loaded entries are state shared behind the SchedFile functions,
 * so a test must load before it looks at entries and finish with BinPath() before it sets another
 * path. The last test also sends entries through their text lines.
 */
#include "schedtest.h"

#include <string.h>

#include <random>
#include <string>
#include <vector>

using namespace schedtest;
using namespace testsupport;

namespace
{

class FileTest : public SchedTest
{
  protected:
    // Has to name the file the module already points at, because the tests load and save here
    // without setting the path first.
    std::string BinPath() const { return Path("timerrec.BIN"); }
    // The records' memory is taken as the file image, which holds only while SCHEDREC is exactly
    // 256 bytes with its fields at their file offsets.
    std::string Bytes(const std::vector<SCHEDREC>& recs)
    {
        return std::string(reinterpret_cast<const char*>(recs.data()), recs.size() * sizeof(SCHEDREC));
    }
    // Returns a copy, so the result stays valid after the next load or SchedFileFree; an empty
    // schedule, given as a null pointer, becomes an empty vector.
    std::vector<SCHEDREC> Loaded()
    {
        int count = -1;
        const SCHEDREC* recs = SchedFileEntries(&count);
        return recs ? std::vector<SCHEDREC>(recs, recs + count) : std::vector<SCHEDREC>();
    }
};

// Two bytes of every record position, so a record read from the wrong place shows.
std::vector<SCHEDREC> Numbered(int count)
{
    std::vector<SCHEDREC> recs;
    for (int i = 0; i < count; i++) {
        char notes[32];
        snprintf(notes, sizeof(notes), "C:\\rec%03d.MPG", i);
        // Entry 130, for example, runs at 02:10 on channel 5 with rec130 in its notes. No field
        // needs normalising, so tests can compare these records byte for byte with the file.
        recs.push_back(Rec("", SCHED_REPEAT_DAILY, i / 60 % 24, i % 60, 1, SCHED_FN_CABLE, i % 125,
                           SCHED_FMT_VCD, "ER", notes));
    }
    return recs;
}

TEST_F(FileTest, EntryCountFollowsTheFileSize)
{
    // Sizes in bytes and the entries they hold: whole records only, 400 at most.
    const struct {
        size_t size;
        int count;
    } cases[] = {{0, 0},        {1, 0},        {255, 0},      {256, 1},
                 {300, 1},      {511, 1},      {512, 2},      {102399, 399},
                 {102400, 400}, {102500, 400}, {102656, 400}, {256 * 1000 + 17, 400}};
    // 1001 records are 256256 bytes, enough for the largest case of 256017; with fewer, substr
    // would quietly write a shorter file.
    const std::vector<SCHEDREC> all = Numbered(1001);
    const std::string bytes = Bytes(all);
    for (const auto& c : cases) {
        ASSERT_TRUE(WriteFileBytes(BinPath(), bytes.substr(0, c.size)));
        EXPECT_EQ(c.count, SchedFileLoad()) << c.size;
        const std::vector<SCHEDREC> got = Loaded();
        ASSERT_EQ((size_t)c.count, got.size()) << c.size;
        for (int i = 0; i < c.count; i++)
            ASSERT_EQ(Fields(all[i]), Fields(got[i])) << c.size << " entry " << i;
    }

    // A missing file is an empty schedule, and so is a loaded one after it has been freed.
    RemoveFile(BinPath());
    EXPECT_EQ(0, SchedFileLoad());
    // Starts at -1 so that the 0 below must have been written by SchedFileEntries along with the
    // null result.
    int count = -1;
    EXPECT_EQ(nullptr, SchedFileEntries(&count));
    EXPECT_EQ(0, count);
    ASSERT_TRUE(WriteFileBytes(BinPath(), bytes.substr(0, 512)));
    EXPECT_EQ(2, SchedFileLoad());
    SchedFileFree();
    EXPECT_EQ(nullptr, SchedFileEntries(&count));
    EXPECT_EQ(0, count);
}

TEST_F(FileTest, RandomBytesOfEveryOddSizeLoadSafely)
{
    // A fixed seed gives the same bytes on every run, so a failing size can be repeated.
    std::mt19937 random(20030105);
    std::vector<size_t> sizes;
    for (size_t s = 0; s <= 1300; s++)
        sizes.push_back(s);
    // From just under 399 records to just over 401, to cross the cap of 400 with every possible
    // remainder.
    for (size_t s = 256 * 399 - 3; s <= 256 * 401 + 3; s++)
        sizes.push_back(s);
    sizes.push_back(1 << 20);
    for (size_t size : sizes) {
        std::string bytes(size, '\0');
        for (char& b : bytes)
            b = (char)random();
        ASSERT_TRUE(WriteFileBytes(BinPath(), bytes));
        const int expected = (int)std::min<size_t>(size / 256, 400);
        ASSERT_EQ(expected, SchedFileLoad()) << size;
        std::vector<SCHEDREC> got = Loaded();
        for (int i = 0; i < expected; i++) {
            // The texts end inside their fields; the rest of each record is the file's bytes.
            SCHEDREC raw;
            memcpy(&raw, bytes.data() + 256 * i, sizeof(raw));
            // The terminator takes the last byte of each text, so only the 15 and 203 bytes before
            // it can match the file.
            ASSERT_EQ(0, got[i].date[15]);
            ASSERT_EQ(0, got[i].notes[203]);
            ASSERT_EQ(0, memcmp(raw.date, got[i].date, 15));
            ASSERT_EQ(0, memcmp(raw.notes, got[i].notes, 203));
            ASSERT_EQ(raw.function == SCHED_FN_ALARM ? SCHED_FMT_NONE : raw.format, got[i].format);
            ASSERT_EQ(0, memcmp(&raw.repeat, &got[i].repeat, 28)); // repeat .. function
            ASSERT_EQ(raw.channel, got[i].channel);
            // Each one shows as a line, and the line parses.
            char line[SCHED_LINE_SIZE];
            // This comes after the comparisons because SchedRecToLine may change the format in the
            // record it is given.
            const int len = SchedRecToLine(&got[i], line, sizeof(line));
            ASSERT_EQ((int)strlen(line), len);
            SCHEDREC back;
            SchedLineToRec(&back, line);
            ASSERT_EQ(0, back.notes[203]);
        }
    }
}

TEST_F(FileTest, LoadNormalisesAlarmEntries)
{
    // Both entries carry VCD, so the second shows that the format is cleared for the alarm and not
    // for a recording.
    std::vector<SCHEDREC> recs = {Rec("", 0, 7, 0, 5, SCHED_FN_ALARM, 0, SCHED_FMT_VCD, "E", "a.wav"),
                                  Rec("", 0, 8, 0, 5, SCHED_FN_AIR, 2, SCHED_FMT_VCD, "E", "b.MPG")};
    ASSERT_TRUE(WriteFileBytes(BinPath(), Bytes(recs)));
    ASSERT_EQ(2, SchedFileLoad());
    EXPECT_EQ(SCHED_FMT_NONE, Loaded()[0].format);
    EXPECT_EQ(SCHED_FMT_VCD, Loaded()[1].format);
}

TEST_F(FileTest, WriteStoresTheRecordsWithNormalisedFlags)
{
    std::vector<SCHEDREC> recs = Numbered(3);
    recs[0].reserved = 77;
    recs[0].enabled = 5;
    // A negative length is moved into the day: 1440 - 30 = 1410, which is 0x582 and is stored low
    // byte first as 82 05 00 00.
    recs[1].minutes = -30;
    recs[2].shutdown = 0xFF;
    ASSERT_TRUE(SchedFileWriteRecs(recs.data(), 3));
    const std::string bytes = ReadFileBytes(BinPath());
    ASSERT_EQ(3u * 256, bytes.size());
    EXPECT_EQ(std::string(4, '\0'), bytes.substr(0, 4));                  // reserved
    EXPECT_EQ(1, bytes[39]);                                              // enabled
    // The explicit length of 4 is needed because the expected bytes contain zeros, at which a
    // plain C string would end.
    EXPECT_EQ(std::string("\x82\x05\0\0", 4), bytes.substr(256 + 32, 4)); // 1410 minutes
    EXPECT_EQ(1, bytes[512 + 37]);                                        // shutdown
    EXPECT_FALSE(FileExists(Path("timerrec.TMP")));

    // An empty schedule is an empty file; more than 400 entries keep the first 400.
    ASSERT_TRUE(SchedFileWriteRecs(nullptr, 0));
    EXPECT_EQ("", ReadFileBytes(BinPath()));
    const std::vector<SCHEDREC> many = Numbered(405);
    ASSERT_TRUE(SchedFileWriteRecs(many.data(), 405));
    EXPECT_EQ(Bytes(std::vector<SCHEDREC>(many.begin(), many.begin() + 400)), ReadFileBytes(BinPath()));
    EXPECT_EQ(400, SchedFileLoad());
}

TEST_F(FileTest, FailedWriteKeepsTheScheduleThatWasThere)
{
    const std::vector<SCHEDREC> old = Numbered(4);
    ASSERT_TRUE(SchedFileWriteRecs(old.data(), 4));
    // The temporary file cannot be made.
    ASSERT_TRUE(CreateDirectoryA(Path("timerrec.TMP").c_str(), nullptr));
    const std::vector<SCHEDREC> next = Numbered(9);
    EXPECT_FALSE(SchedFileWriteRecs(next.data(), 9));
    // The obstacle has to go before the next step, or that save would fail for this reason instead
    // of its own.
    RemoveDirectoryA(Path("timerrec.TMP").c_str());
    EXPECT_TRUE(Bytes(old) == ReadFileBytes(BinPath()));

    // A read-only schedule stays as it is.
    SetFileAttributesA(BinPath().c_str(), FILE_ATTRIBUTE_READONLY);
    EXPECT_FALSE(SchedFileWriteRecs(next.data(), 9));
    SetFileAttributesA(BinPath().c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_TRUE(Bytes(old) == ReadFileBytes(BinPath()));

    // The file cannot be replaced: the new schedule is not left behind half-way.
    ASSERT_TRUE(SchedFileSetPath(Path("folder.BIN").c_str()));
    // A folder with the target's name lets the temporary file be written but not moved into place,
    // so the save itself must delete folder.TMP.
    ASSERT_TRUE(CreateDirectoryA(Path("folder.BIN").c_str(), nullptr));
    EXPECT_FALSE(SchedFileWriteRecs(next.data(), 9));
    RemoveDirectoryA(Path("folder.BIN").c_str());
    EXPECT_FALSE(FileExists(Path("folder.TMP")));

    // No folder to write into.
    ASSERT_TRUE(SchedFileSetPath(Path("missing\\timerrec.BIN").c_str()));
    EXPECT_FALSE(SchedFileWriteRecs(next.data(), 9));
    // MAX_PATH characters leave no room for the terminator in a MAX_PATH buffer, so such a path is
    // refused.
    EXPECT_FALSE(SchedFileSetPath(std::string(MAX_PATH, 'x').c_str()));
}

// The dialog keeps the schedule as lines and saves the records parsed from them: every entry the scheduler
// runs must come back from that with what it acts on.
TEST_F(FileTest, EntriesSurviveTheDialogsSaveThroughTheirLines)
{
    // Each entry is already in the form a line can carry: channels only with Air, Cable and FM,
    // and no format on the alarm. That is why the result must equal the original in full.
    std::vector<SCHEDREC> recs = {
        Rec("2003-03-31", 0, 23, 30, 60, SCHED_FN_AIR, 68, SCHED_FMT_DVD, "ERC", "C:\\a.MPG"),
        Rec("", SCHED_REPEAT_SUNDAY + 2, 6, 45, 120, SCHED_FN_CABLE, 99, SCHED_FMT_MPEG2, "ERS", "Auto"),
        Rec("", SCHED_REPEAT_MONTHDAY + 8, 12, 0, 5, SCHED_FN_ALARM, 0, SCHED_FMT_NONE, "E",
            "C:\\My Sounds\\x.wav"),
        Rec("2011-11-11", 0, 11, 11, 11, SCHED_FN_CAMERA, 0, SCHED_FMT_HALFD1, "ER", "D:\\cam.MPG"),
        Rec("", SCHED_REPEAT_DAILY, 18, 0, 30, SCHED_FN_FM, 12, SCHED_FMT_NONE, "E", ""),
        Rec("", SCHED_REPEAT_DAILY, 19, 0, 30, SCHED_FN_SVHS, 0, SCHED_FMT_MPEG1, "", "E:\\s.MPG"),
    };
    ASSERT_TRUE(WriteFileBytes(BinPath(), Bytes(recs)));
    ASSERT_EQ(6, SchedFileLoad());
    std::vector<SCHEDREC> saved;
    for (SCHEDREC rec : Loaded()) {
        SCHEDREC back;
        SchedLineToRec(&back, Line(rec).c_str());
        saved.push_back(back);
    }
    ASSERT_TRUE(SchedFileWriteRecs(saved.data(), (int)saved.size()));
    // Loading again makes the comparison use what reached the disk, not the parsed records still
    // in memory.
    ASSERT_EQ(6, SchedFileLoad());
    const std::vector<SCHEDREC> got = Loaded();
    for (size_t i = 0; i < recs.size(); i++)
        EXPECT_EQ(Fields(recs[i]), Fields(got[i])) << i;
}

} // namespace
