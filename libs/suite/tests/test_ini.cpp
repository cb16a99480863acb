/*
 * Tests integer settings in an INI file, character and substring search, and the fixing of capture
 * file names. The INI tests pass a bare file name and reach the same file through its Windows
 * folder path to plant or check raw text. The string tests need no files.
 */
#include "suite/ini.h"
#include "testsupport.h"

#include <gtest/gtest.h>
#include <string.h>

using namespace testsupport;

TEST(IniInt, WriteThenReadThroughTheWindowsFolder)
{
    ScopedFile file(WinDirFile("SUITETST.INI"));
    IniWriteInt("VFW", "Source", -7, "SUITETST.INI");
    IniWriteInt("VFW", "Big", 2147483647, "SUITETST.INI");
    EXPECT_EQ(-7, IniReadInt("VFW", "Source", 5, "SUITETST.INI"));
    EXPECT_EQ(2147483647, IniReadInt("VFW", "Big", 0, "SUITETST.INI"));
    // The bare name lands in the Windows folder, as the other programs expect.
    EXPECT_NE(std::string::npos, ReadFileBytes(file.path()).find("Source=-7"));
}

TEST(IniInt, ReadConvertsLeadingDecimalOrGivesDefault)
{
    ScopedFile file(WinDirFile("SUITETST.INI"));
    // Written as raw text, to give the reader values that writing an int would not produce.
    WriteFileBytes(file.path(), "[TV]\r\nBlankMinus= -42\r\nEmpty=\r\nTrail=12abc\r\nWord=abc\r\n"
                                "Plus=+9\r\nHuge=99999999999\r\nHugeNeg=-99999999999\r\n");
    // An empty value gives the default, but a word without digits gives 0, not its default 7.
    // Numbers out of range stop at the limits of int.
    struct {
        const char* key;
        int def;
        int expected;
    } cases[] = {
        {"BlankMinus", 1, -42},   {"Empty", 33, 33},        {"Missing", -5, -5},
        {"Trail", 0, 12},         {"Word", 7, 0},           {"Plus", 0, 9},
        {"Huge", 0, 2147483647},  {"HugeNeg", 0, (-2147483647 - 1)},
    };
    for (auto& c : cases)
        EXPECT_EQ(c.expected, IniReadInt("TV", c.key, c.def, "SUITETST.INI")) << c.key;
}

TEST(StrCharPos, FirstOccurrenceIsOneBased)
{
    // Counting from 1 leaves 0 free to mean "not found".
    EXPECT_EQ(2, StrCharPos('.', "a.b.c"));
    EXPECT_EQ(0, StrCharPos('.', ""));
    EXPECT_EQ(0, StrCharPos('x', "abc"));
    EXPECT_EQ(1, StrCharPos('a', "abc"));
}

TEST(StrFindNoCase, Cases)
{
    const char* trident = "Trident Video";
    EXPECT_EQ(trident, StrFindNoCase(trident, "TRIDENT"));
    const char* aaab = "aaab";
    // The try at offset 0 matches "aa" and fails on the third letter; the search must go on from
    // offset 1, not behind the matched part.
    EXPECT_EQ(aaab + 1, StrFindNoCase(aaab, "aab"));
    EXPECT_EQ(nullptr, StrFindNoCase("Capture", "pin"));
    EXPECT_EQ(nullptr, StrFindNoCase("ab", "abc"));
    const char* preview = "Quarlon Preview";
    EXPECT_EQ(preview + 8, StrFindNoCase(preview, "pReViEw"));
    // An empty pattern points at the terminating zero: callers treat it as found.
    const char* text = "abc";
    EXPECT_EQ(text + 3, StrFindNoCase(text, ""));
    // Only ASCII letters fold; other bytes compare as they are.
    EXPECT_EQ(nullptr, StrFindNoCase("\xE4x", "\xC4X"));
}

TEST(CapFileNameFix, Cases)
{
    // The result tells whether the name changed: "..MPG" loses its dots and still gives 0. A dot
    // in a folder name starts no extension, and neither does one before seven letters, so both
    // names get the new one appended. For an empty name the case of the extension matters: "AVI"
    // and "avi" give different defaults.
    struct {
        const char* name;
        const char* ext;
        int result;
        const char* newName;
        const char* newExt;
    } cases[] = {
        {"REC.mpg", "MPG", 0, "REC.mpg", "MPG"},
        {"REC.MPEG", "MPG", 1, "REC.MPG", "MPG"},
        {"REC", "MPG", 1, "REC.MPG", "MPG"},
        {"REC.bmp", ".JPG", 1, "REC.JPG", "JPG"},
        {"", "AVI", 1, "C:\\CAPTURE.AVI", "AVI"},
        {"", "avi", 1, "KS001.avi", "avi"},
        {".hidden", "BMP", 1, "KS001.BMP", "BMP"},
        {"MPG", "MPG", 0, "MPG", "MPG"},
        {"REC.mpg", "..MPG", 0, "REC.mpg", "MPG"},
        {"C:\\DIR.X\\CLIP", "MPG", 1, "C:\\DIR.X\\CLIP.MPG", "MPG"},
        {"XMPG", "MPG", 0, "XMPG", "MPG"},
        {"ABCMPG", "MPG", 1, "ABCMPG.MPG", "MPG"},
        {"A.TOOLONG", "MPG", 1, "A.TOOLONG.MPG", "MPG"},
    };
    for (auto& c : cases) {
        // Both buffers are rewritten in place and the name can grow: an empty one becomes 14
        // characters and a zero.
        char name[64], ext[16];
        strcpy(name, c.name);
        strcpy(ext, c.ext);
        EXPECT_EQ(c.result, CapFileNameFix(name, ext)) << c.name;
        EXPECT_STREQ(c.newName, name) << c.name;
        EXPECT_STREQ(c.newExt, ext) << c.name;
    }
}
