/*
 * Checks the text dump CHINFO.TXT that TVconfigureWrite makes beside TVCFG.BIN when debugging is
 * on. The main test plants known inconsistencies in the table, rebuilds the whole expected text
 * from memory with Row, and then compares a few rows written out by hand, so that a mistake Row
 * shares with the module still shows. The other tests cover what turns the dump on and that a
 * failing dump does not cost the table.
 */
#include "tvcfg_testkit.h"

#include <stdio.h>
#include <string.h>

using namespace testsupport;
using namespace tvtest;

namespace
{

const char kCableHead[] = "CAB A Phy Log Channel Name   No. Log Channel Name  [LP] MFT";
const char kAirHead[] = "AIR A Phy Log Channel Name   No. Log Channel Name  [LP] MFT";
const char kRule[] = "--- - --- --- ------------   --- --- ------------   --  ---";

class ChannelDumpTest : public TvcfgTest
{
  protected:
    // Cable positions 0-2 hold records 5, 2 and 40; position 3 names record 7, which does not point back, and
    // record 9 claims position 1, which names record 2. The air band is as a first start leaves it.
    void Prepare()
    {
        TVconfigureRead();
        ASSERT_EQ(125, tvChannelCount);
        // 126 entries: the spare one after the 125 channels is emptied too.
        for (int k = 0; k < 126; k++)
            tvLogMap[k] = 125;
        tvLogMap[0] = 5;
        tvLogMap[1] = 2;
        tvLogMap[2] = 40;
        TVconfigureRenumber();
        // Planted after the renumbering, which recomputes positions from the map and would remove
        // the mismatch of record 9.
        tvLogMap[3] = 7;
        tvCHinfo[9].logical = 1;
        strcpy(tvCHinfo[5].name, "ZDF");
        tvCHinfo[5].fineTune = 131;
        strcpy(tvCHinfo[2].name, "A long channel name here");
        tvCHinfo[0].fineTune = 125;
        tvCHinfo[3].listed = 0;
    }

    // Builds one dump line: the left half describes record i, the right half the record that map
    // position i names.
    static std::string Row(const TVCHINFO* rec, const uint32_t* map, int n, int i)
    {
        char line[200];
        // An entry equal to n still has a record to take a name from, the spare one; a larger
        // entry gets an empty name.
        uint32_t m = map[i];
        const char* mapName = m <= (uint32_t)n ? rec[m].name : "";
        char l = (m != (uint32_t)n && rec[m].logical != i) ? 'L' : '-';
        int p = rec[i].logical;
        char pm = (p != n && map[p] != (uint32_t)i) ? 'P' : '-';
        // The width 14 pads but does not cut, so the 24-character name pushes the rest of its row
        // 10 columns to the right.
        sprintf(line, "%3d %1c %3d %3d %-14s %3d %3d %-14s[%c%c] %3d", i, rec[i].listed ? '*' : ' ',
                rec[i].physical, rec[i].logical, rec[i].name, i, (int)m, mapName, l, pm,
                128 - rec[i].fineTune);
        return line;
    }
};

TEST_F(ChannelDumpTest, DumpHoldsBothBandsCableFirst)
{
    SetIni("DATA", "Debug", "1");
    Prepare();
    EXPECT_EQ(1, TVconfigureWrite());
    std::string text = ReadFileBytes(Path("CHINFO.TXT"));

    // Text mode: every line ends in CR LF.
    std::string expected = std::string(kCableHead) + "\r\n" + kRule + "\r\n";
    for (int i = 0; i < 125; i++)
        expected += Row(tvCfg->cable, tvCfg->cableLogMap, 125, i) + "\r\n";
    expected += "\r\n\r\n";
    expected += std::string(kAirHead) + "\r\n" + kRule + "\r\n";
    for (int i = 0; i < 69; i++)
        expected += Row(tvCfg->air, tvCfg->airLogMap, 69, i) + "\r\n";
    expected += "\r\n\r\n";
    EXPECT_EQ(expected, text);

    // Rows written out by hand: names, marks and the fine-tune column.
    std::vector<std::string> lines = ReadLines(Path("CHINFO.TXT"));
    ASSERT_EQ(2u + 125 + 2 + 2 + 69 + 2, lines.size());
    struct {
        size_t line;
        const char* text;
    } rows[] = {
        {2 + 0, "  0 *   1 125                  0   5 ZDF           [--]   3"},
        {2 + 2, "  2 *   3   1 A long channel name here   2  40               [--]   0"},
        {2 + 3, "  3     4 125                  3   7               [L-]   0"},
        {2 + 5, "  5 *   6   0 ZDF              5 125               [--]  -3"},
        {2 + 9, "  9 *  10   1                  9 125               [-P]   0"},
        {127, ""},
        {128, ""},
        {129, kAirHead},
        {131 + 0, "  0 *   1  68                  0   0               [L-]   0"},
        {131 + 68, " 68 *  69  69                 68   0               [--]   0"},
    };
    for (auto& r : rows)
        EXPECT_EQ(r.text, lines[r.line]) << r.line;
}

TEST_F(ChannelDumpTest, DebugSwitchDecides)
{
    struct {
        const char* iniDebug;
        int hook; // -1: no hook, the INI value decides
        bool dump;
    } cases[] = {
        {nullptr, -1, false}, {"0", -1, false}, {"1", -1, true},
        {"2", -1, true},      {"1", 0, false},  {"0", 1, true},
    };
    // Static, because a lambda that becomes a plain function pointer cannot capture a local.
    static int hookValue;
    for (auto& c : cases) {
        SetIni("DATA", "Debug", c.iniDebug);
        TVCFG_HOOKS hooks = {};
        if (c.hook >= 0) {
            hookValue = c.hook;
            hooks.debugOn = [] { return hookValue; };
        }
        TVconfigureSetHooks(&hooks);
        TVconfigureRead();
        // A dump left by the previous case would otherwise pass for one of this case.
        RemoveFile(Path("CHINFO.TXT"));
        EXPECT_EQ(1, TVconfigureWrite());
        EXPECT_EQ(c.dump, FileExists(Path("CHINFO.TXT"))) << (c.iniDebug ? c.iniDebug : "(absent)") << c.hook;
        EXPECT_TRUE(FileExists(Path("TVCFG.BIN")));
    }
}

// The table is still saved when the dump cannot be written.
TEST_F(ChannelDumpTest, DumpFailureDoesNotStopTheSave)
{
    SetIni("DATA", "Debug", "1");
    // A folder of that name keeps the dump file from being opened.
    CreateDirectoryA(Path("CHINFO.TXT").c_str(), nullptr);
    TVconfigureRead();
    EXPECT_EQ(1, TVconfigureWrite());
    EXPECT_EQ(kBlockSize, ReadFileBytes(Path("TVCFG.BIN")).size());
}

} // namespace
