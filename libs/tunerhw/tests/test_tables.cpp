/*
 * Holds the library's country, audio-mode, driver-data, tuner-record and channel tables against
 * expected values. Some expectations are lists written in the tests; the rest are parsed at run
 * time from printed text tables such as kRecordList and kChannelPlans. Rows cuts such a text into
 * trimmed cells, and the smaller helpers turn a cell into names, integers or frequencies. The
 * tests then ask the library for each format, brand or channel and compare doubles exactly, so
 * frequencies must be read from their decimal text without added rounding.
 */
#include "core/tvcountry.h"
#include "core/tvtuner.h"

#include "printed_tables.h"
#include "tunerhw_testenv.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using namespace tunerhw_test;

namespace {

// Keeps empty parts, so an empty text gives one empty string and the result is never empty. The
// separator must not be empty, because the search position moves on by its length.
std::vector<std::string> Split(const std::string& text, const std::string& sep)
{
    std::vector<std::string> parts;
    size_t pos = 0;
    for (;;) {
        size_t next = text.find(sep, pos);
        // For the last part next is npos; the huge count is clamped by substr to the end of the
        // text.
        parts.push_back(text.substr(pos, next - pos));
        if (next == std::string::npos)
            return parts;
        pos = next + sep.size();
    }
}

std::string Trim(const std::string& s)
{
    size_t a = s.find_first_not_of(' ');
    size_t b = s.find_last_not_of(' ');
    // A text of spaces alone has no first non-space, and b is then npos too, so it is answered
    // before the subtraction.
    return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

// The cells of each "| a | b | ... |" line of a printed table.
std::vector<std::vector<std::string>> Rows(const char* table)
{
    std::vector<std::vector<std::string>> rows;
    std::istringstream in(table);
    std::string line;
    while (std::getline(in, line)) {
        // Drops prose, blank lines and the rule under the heading. A heading line itself is kept
        // as a row, which the record choice test relies on for its brand numbers.
        if (line.size() < 2 || line[0] != '|' || line.compare(0, 4, "|---") == 0)
            continue;
        // Cuts off the first and last character, so the line has to end exactly in its closing
        // bar: "| a | b |" becomes " a | b " and gives two cells.
        std::vector<std::string> cells = Split(line.substr(1, line.size() - 2), "|");
        for (std::string& c : cells)
            c = Trim(c);
        rows.push_back(cells);
    }
    return rows;
}

// The quoted names of a cell.
std::vector<std::string> QuotedNames(const std::string& cell)
{
    std::vector<std::string> names;
    size_t pos = 0;
    // Each round consumes an opening and a closing quote, so the quotes of a cell must come in
    // pairs.
    while ((pos = cell.find('"', pos)) != std::string::npos) {
        size_t end = cell.find('"', pos + 1);
        names.push_back(cell.substr(pos + 1, end - pos - 1));
        pos = end + 1;
    }
    return names;
}

// Every integer and range ("36-39") of a text, expanded.
std::vector<int> Numbers(const std::string& text)
{
    std::vector<int> out;
    const char* p = text.c_str();
    while (*p) {
        if (*p >= '0' && *p <= '9') {
            char* end;
            long a = strtol(p, &end, 10);
            long b = a;
            // A dash counts only directly between digits: "36-39" gives 36, 37, 38, 39, while a
            // minus sign before a number is skipped and the number read as positive. Testing the
            // dash first keeps end[1] within the text, at worst on its terminator.
            if (*end == '-' && end[1] >= '0' && end[1] <= '9')
                b = strtol(end + 1, &end, 10);
            for (long i = a; i <= b; i++)
                out.push_back((int)i);
            p = end;
        } else {
            p++;
        }
    }
    return out;
}

// A decimal text in hundredths ("323.5" is 32350).
long Hundredths(const std::string& text)
{
    size_t dot = text.find('.');
    long whole = atol(text.substr(0, dot).c_str());
    std::string frac = dot == std::string::npos ? "" : text.substr(dot + 1);
    // Padding before cutting makes one digit count as tenths: "5" becomes "500", then "50". Digits
    // after the second are dropped.
    frac = (frac + "00").substr(0, 2);
    return whole * 100 + atol(frac.c_str());
}

// The double the decimal text of a number of hundredths reads as.
double FromHundredths(long h)
{
    char text[32];
    // The two-digit padding keeps the zero of 5505, which must read as 55.05 and not 55.5.
    snprintf(text, sizeof(text), "%ld.%02ld", h / 100, h % 100);
    return strtod(text, nullptr);
}

// "1: 73.25; 2-4: 55.25 step 6; 63-69: 0" expanded to MHz by channel (size 126, index 0 unused).
std::vector<double> ExpandPlan(const std::string& entries)
{
    // Channels that no entry names stay at 0.
    std::vector<double> mhz(TV_CABLE_CHANNELS + 1, 0.0);
    for (const std::string& item : Split(entries, "; ")) {
        size_t colon = item.find(':');
        std::vector<int> chans = Numbers(item.substr(0, colon));
        std::string rest = Trim(item.substr(colon + 1));
        std::vector<std::string> words = Split(rest, " step ");
        // Start and step are added as whole hundredths, so no rounding error builds up along a
        // run. For "2-4: 55.25 step 6" the sums are 5525, 6125 and 6725, giving 55.25, 61.25 and
        // 67.25.
        long start = Hundredths(words[0]);
        long step = words.size() > 1 ? Hundredths(words[1]) : 0;
        int first = chans.front();
        // Fills everything from the first to the last number, so one entry must describe one
        // unbroken run of channels; without a step all of them get the start value.
        for (int ch = first; ch <= chans.back(); ch++)
            mhz[ch] = FromHundredths(start + (ch - first) * step);
    }
    return mhz;
}

} // namespace

TEST(CountryTable, EveryPrintedNameGivesItsFormatAlsoWithMoreTextAfterIt)
{
    int names = 0;
    for (const auto& row : Rows(kCountryList)) {
        const int format = atoi(row[0].c_str());
        for (const std::string& name : QuotedNames(row[1])) {
            EXPECT_EQ(format, TVCFG_FormatFromText(name.c_str())) << name;
            EXPECT_EQ(format, TVCFG_FormatFromText((name + " (cable)").c_str())) << name;
            names++;
        }
    }
    // Guards the loop above: if the parser found no names, or too few, the checks inside it would
    // pass without testing anything.
    EXPECT_EQ(141, names);
    for (const auto& row : Rows(kStandardList)) {
        const int format = atoi(row[0].c_str());
        for (const std::string& name : QuotedNames(row[2]))
            EXPECT_EQ(format, TVCFG_FormatFromText(name.c_str())) << name;
    }
}

// Longer names must win over their own prefixes: "India-1" gives 32, while "India-3" falls back to
// "India" and 49. Matching is case-sensitive and country names count only at the start, yet
// "xUSA", "my IRC" and "Cable HRC plan" show markers that are found further in, with HRC ahead of
// IRC.
TEST(CountryTable, PrefixMatchOrderAndFallbacks)
{
    struct {
        const char* text;
        int format;
    } cases[] = {
        {"Korea,North", 33},
        {"Korea,South", 1},
        {"Korea", 1},
        {"India-1", 32},
        {"India-2", 32},
        {"India", 49},
        {"India-3", 49},
        {"Russia(1)", 33},
        {"Russia-DK", 33},
        {"Russia", 18},
        {"Russian Fed.", 18},
        {"China GuangZhou", 48},
        {"China Beijing", 42},
        {"China", 42},
        {"Chinese", -1},
        {"France and more", 16},
        {"Germany", 32},
        {"Netherlands", 46},
        {"(PAL-NC)", 41},
        {"(PAL-N)", 37},
        {"(SECAM-L')", 16},
        {"Cable HRC plan", 3},
        {"my IRC", 4},
        {"xUSA", 1},
        {"HRC and IRC", 3},
        {"japan", -1},
        {"germany", -1},
        {"Atlantis", -1},
        {"", -1},
        {" France", -1},
        {"(NTSC-M", -1},
        {"USA-HRC", 3},
    };
    for (auto& c : cases)
        EXPECT_EQ(c.format, TVCFG_FormatFromText(c.text)) << c.text;
    EXPECT_EQ(-1, TVCFG_FormatFromText(nullptr));
}

// Pairs each text with a format to show which of the two decides. Format 32 gives 38 for "Austria"
// but 33 for "Belgium", so the name comes first there; "x" with 47 gives 33 by format alone, and
// "Japan" with -1 gives 2 by name alone.
TEST(AudioModeRules, FirstRuleThatAppliesGivesTheCode)
{
    struct {
        const char* text;
        int format;
        DWORD mode;
    } cases[] = {
        {"", 1, 0},         // empty text
        {"(NTSC-M)", 1, 1}, // what an empty country becomes
        {"Japan", 2, 2},
        {"(NTSC-J)", 2, 2},
        {"Australia", 40, 38},
        {"Austria", 32, 38},
        {"Germany", 32, 38},
        {"Italy", 32, 38},
        {"Holland", 32, 38},
        {"Switzerland", 32, 38},
        {"Netherlands", 46, 38},
        {"anything", 40, 38},
        {"anything", 46, 38},
        {"Belgium", 32, 33},
        {"Sweden", 32, 33},
        {"New Zealand", 32, 33},
        {"Greece", 17, 33},
        {"(PAL-BG)", 32, 33},
        {"Israel", 45, 33},
        {"India", 49, 33},
        {"x", 47, 33},
        {"Russia", 18, 34},
        {"Romania", 33, 34},
        {"Porland", -1, 34},
        {"U.S.S.R.", 18, 34},
        {"Hungary", 33, 34},
        {"Poland", 43, 34},
        {"Czech", 44, 34},
        {"Korea,North", 33, 34},
        {"China Beijing", 42, 0},
        {"China NorthEast", 42, 0},
        {"East China", 33, 34}, // not D/K by name, but format 33 still gives 34
        {"China GuangZhou", 48, 35},
        {"Hong Kong", 35, 35},
        {"HongKong", -1, 35},
        {"U.K.", 35, 35},
        {"Ireland", 35, 35},
        {"Macao", 35, 35},
        {"France", 16, 37},
        {"Monaco", 16, 37},
        {"(SECAM-L)", 16, 37},
        {"Korea,South", 1, 36},
        {"Korea", 1, 36},
        {"Japan", -1, 2},
        {"Canada", 1, 1},
        {"Brazil", 36, 1},
        {"Paraguay", 37, 1},
        {"Argentina", 41, 1},
        {"USA-HRC", 3, 0},
        {"USA-IRC", 4, 0},
        {"Atlantis", -1, 0},
        {"x", 5, 0},
    };
    for (auto& c : cases)
        EXPECT_EQ(c.mode, TVCFG_AudioModeFor(c.text, c.format)) << c.text << " / " << c.format;
}

TEST(DriverDataTable, AudioCountryCodesRowsAndTunerTypes)
{
    struct Expect {
        DWORD code;
        DWORD standard;
        DWORD cx88;
    };
    std::map<int, Expect> expect;
    // Every code starts with the default values, so codes in no group below, including -1 and
    // those past the known formats, are checked for the fallback.
    for (int f = -1; f <= 160; f++)
        expect[f] = {1, 1, 6};
    for (int f : {2})
        expect[f] = {81, 2, 1};
    for (int f : {16, 19})
        expect[f] = {33, 16384, 7};
    for (int f : {17, 32, 34, 40, 45, 46, 47, 49})
        expect[f] = {49, 16, 2};
    // Single-field exceptions must follow their group's assignment, which replaces the whole
    // entry. Format 17 first gets {49, 16, 2} and ends as {49, 4096, 7}.
    expect[17].standard = 4096;
    expect[40].cx88 = 6;
    expect[17].cx88 = 7;
    for (int f : {18, 33, 42, 43, 44})
        expect[f] = {86, 32, 6};
    expect[18].standard = 8192;
    expect[18].cx88 = 7;
    for (int f : {35, 48})
        expect[f] = {44, 256, 3};
    for (int f : {37, 39, 41})
        expect[f] = {54, 1024, 6};
    expect[37].cx88 = 1;
    expect[41].cx88 = 1;
    // Changes the tuner type alone; code and standard keep the default 1 and 1.
    for (int f : {1, 3, 4})
        expect[f].cx88 = 1;
    expect[36] = {1, 512, 1};

    for (auto& e : expect) {
        const int f = e.first;
        EXPECT_EQ(e.second.code, TVCFG_AudioCountryCode(f)) << f;
        EXPECT_EQ(e.second.cx88, TVCFG_Cx88TunerType(f)) << f;
        const TvDriverData* v = TVCFG_DriverDataFor(f);
        // Has to stop the test on null, since the lines below read through the pointer.
        ASSERT_NE(nullptr, v) << f;
        EXPECT_EQ(e.second.code, v->audioCountryCode) << f;
        EXPECT_EQ(e.second.standard, v->videoStandard) << f;
        EXPECT_EQ(0u, v->pll27);
        // Picture geometry follows from the audio country code: 1 and 81 expect a delay of 28 and
        // 480 active lines, the others 38 and 576. Format 36 has code 1 and so falls in the first
        // group despite its own standard, 512.
        const bool lines525 = e.second.code == 1 || e.second.code == 81;
        EXPECT_EQ(e.second.code == 81 ? 0u : 1u, v->colorKillEnable) << f;
        EXPECT_EQ(lines525 ? 28u : 38u, v->oddDelay) << f;
        EXPECT_EQ(lines525 ? 28u : 38u, v->evenDelay) << f;
        EXPECT_EQ(lines525 ? 480u : 576u, v->oddActive) << f;
        EXPECT_EQ(lines525 ? 480u : 576u, v->evenActive) << f;
    }
}

namespace {

// The five values stand in printed column order: intermediate frequency, lowest, low/mid split,
// mid/high split, highest.
struct PrintedRecord {
    double v[5];
    uint16_t words[3];
    uint16_t alt[3];
};

std::map<int, PrintedRecord> PrintedRecords()
{
    std::map<int, PrintedRecord> recs;
    for (const auto& row : Rows(kRecordList)) {
        PrintedRecord r = {};
        for (int i = 0; i < 5; i++)
            r.v[i] = strtod(row[1 + i].c_str(), nullptr);
        std::vector<std::string> w = Split(row[6], ", ");
        for (int i = 0; i < 3; i++)
            r.words[i] = (uint16_t)strtoul(w[i].c_str(), nullptr, 16);
        // A cell without a comma means no alternate words; alt then stays zero from the
        // initializer, and the test requires zeros in the library's record too.
        if (row[7].find(',') != std::string::npos) {
            std::vector<std::string> a = Split(row[7], ", ");
            for (int i = 0; i < 3; i++)
                r.alt[i] = (uint16_t)strtoul(a[i].c_str(), nullptr, 16);
        }
        // A repeated record number would overwrite the earlier one and show up in the caller's
        // check for 48 records.
        recs[atoi(row[0].c_str())] = r;
    }
    return recs;
}

} // namespace

TEST(TunerRecords, EveryFormatGroupAndBrandGetsItsPrintedRecord)
{
    std::map<int, PrintedRecord> recs = PrintedRecords();
    ASSERT_EQ(48u, recs.size());
    std::vector<std::vector<std::string>> choice = Rows(kRecordChoice);
    std::vector<int> brands;
    // Row 0 is the heading: from column 2 on its cells are brand numbers, while column 1 holds the
    // record for brands without a column.
    for (size_t c = 2; c < choice[0].size(); c++)
        brands.push_back(atoi(choice[0][c].c_str()));
    std::set<int> used;
    for (size_t r = 1; r < choice.size(); r++) {
        std::vector<int> formats = Numbers(choice[r][0]);
        // This row lists no codes to expand, so a fixed sample stands for it, including -1, 0 and
        // 255.
        const bool other = choice[r][0].compare(0, 9, "any other") == 0;
        if (other)
            formats = {1, 2, 3, 4, 5, 34, 36, 37, 38, 39, 41, 144, -1, 0, 20, 50, 255};
        for (int f : formats) {
            auto check = [&](int brand, int row) {
                used.insert(row);
                // A failed assertion leaves only this lambda, so the remaining brands are still
                // checked. It also keeps recs[row] from inserting a blank record for an unknown
                // number.
                ASSERT_TRUE(recs.count(row)) << row;
                const PrintedRecord& p = recs[row];
                const TVIF* t = TunerGetTVIF(f, brand);
                const std::string where = std::to_string(f) + "/" + std::to_string(brand);
                EXPECT_EQ(p.v[0], t->ifMHz) << where;
                EXPECT_EQ(p.v[1], t->lowestMHz) << where;
                EXPECT_EQ(p.v[2], t->splitLowMidMHz) << where;
                EXPECT_EQ(p.v[3], t->splitMidHighMHz) << where;
                EXPECT_EQ(p.v[4], t->highestMHz) << where;
                for (int i = 0; i < 3; i++) {
                    EXPECT_EQ(p.words[i], t->bandWord[i]) << where;
                    EXPECT_EQ(p.alt[i], t->altBandWord[i]) << where;
                }
                EXPECT_EQ(0, t->reserved[0]) << where;
                EXPECT_EQ(0, t->reserved[1]) << where;
            };
            // Brands without a column of their own take the first one.
            for (int b : {1, 0, 5, 64, 68, 128, -3})
                check(b, atoi(choice[r][1].c_str()));
            // brands[c] was read from heading column 2 + c, so the same shift finds its record in
            // this row.
            for (size_t c = 0; c < brands.size(); c++)
                check(brands[c], atoi(choice[r][2 + c].c_str()));
        }
    }
    // Every printed record is reachable by some format and brand.
    for (auto& r : recs)
        EXPECT_TRUE(used.count(r.first)) << r.first;
}

TEST(ChannelTables, EveryPlanValueForValue)
{
    // Collected over all rows before any plan is checked, because the catch-all row needs to know
    // the codes of rows printed after it as well.
    std::set<int> listed;
    std::vector<std::vector<std::string>> plans = Rows(kChannelPlans);
    ASSERT_EQ(32u, plans.size());
    for (const auto& row : plans) {
        for (int f : Numbers(row[0]))
            listed.insert(f);
    }
    for (const auto& row : plans) {
        const int cable = row[0].compare(0, 5, "cable") == 0;
        // Takes every number in the cell as a format code, so the label may contain no other
        // digits.
        std::vector<int> formats = Numbers(row[0]);
        if (row[0].find("every code not listed") != std::string::npos) {
            // Unlisted codes of either band take these plans.
            for (int f : {-1, 0, 6, 20, 31, 50, 100, 255})
                formats.push_back(f);
            for (int f = 2; f <= 49; f++) {
                // Also sees the codes just appended, so an unlisted 6, 20 or 31 is not tested
                // twice.
                const bool listedHere = std::find(formats.begin(), formats.end(), f) != formats.end();
                if (!listed.count(f) && !listedHere)
                    formats.push_back(f);
            }
        }
        std::vector<double> expect = ExpandPlan(row[1]);
        for (int f : formats) {
            int count = 0;
            const double* table = TunerGetChTable(f, cable, &count);
            ASSERT_NE(nullptr, table);
            EXPECT_EQ(cable ? 125 : 69, count);
            for (int ch = 1; ch <= count; ch++)
                EXPECT_EQ(expect[ch], table[ch]) << row[0] << ": format " << f << " channel " << ch;
            // For the 69-channel band this covers the indexes from 70 up, catching a printed entry
            // that the comparison above would never reach.
            for (int ch = count + 1; ch <= TV_CABLE_CHANNELS; ch++)
                EXPECT_EQ(0.0, expect[ch]) << row[0] << ": printed beyond the band";
        }
    }
}
