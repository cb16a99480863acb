#include "encparam/encparam.h"

#include "enctestsupport.h"
#include "testsupport.h"

#include <gtest/gtest.h>
#include <math.h>

using namespace testsupport;
using namespace enctest;

namespace
{

class MasterParametersTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        dir_ = ExeDir() + "\\encparam_set.tmp";
        CreateDirectoryA(dir_.c_str(), nullptr);
        path_ = dir_ + "\\MasterParameters";
        // A fatal failure here makes GoogleTest skip the test body, which could not work without
        // the template's lines.
        ASSERT_TRUE(EncParamWriteTemplate(path_.c_str()));
        lines_ = ReadLines(path_);
        LogClear();
        set_ = ENCPARAMSET{};
        // This must follow the reset above, which clears the pointer too.
        set_.motion_data = motion_;
    }
    void TearDown() override
    {
        // The file goes first, because RemoveDirectoryA removes only an empty folder.
        RemoveFile(path_);
        RemoveDirectoryA(dir_.c_str());
    }
    // The template with line n (1-based) replaced; an empty list of lines writes an empty file.
    void WriteWithLine(int n, const std::string& text)
    {
        // Working on a copy keeps lines_ as the unchanged template, so changes do not add up from
        // one case to the next. n must be between 1 and the number of lines.
        auto lines = lines_;
        lines[n - 1] = text;
        WriteLines(lines);
    }
    void WriteLines(const std::vector<std::string>& lines)
    {
        std::string body;
        for (const auto& l : lines)
            body += l + "\r\n";
        // ASSERT_TRUE leaves only this helper. The calling test runs on with the failure recorded,
        // so look at the first failure when several appear.
        ASSERT_TRUE(WriteFileBytes(path_, body));
    }
    void Read() { EncParamRead(&set_, path_.c_str()); }

    std::string dir_, path_;
    std::vector<std::string> lines_;
    ENCMOTION motion_[ENC_MOTION_ENTRIES] = {};
    ENCPARAMSET set_{};
};

void ExpectBuiltInMotion(const ENCMOTION* m)
{
    EXPECT_EQ(4, m[0].forw_hor_f_code);
    EXPECT_EQ(4, m[0].forw_vert_f_code);
    EXPECT_EQ(63, m[0].forw_search_width);
    EXPECT_EQ(63, m[0].forw_search_height);
    for (int e = 1; e < ENC_MOTION_ENTRIES; e++) {
        // The entry is walked as eight int32_t in a row: forward f_codes, forward ranges, then the
        // same four backward. The check therefore depends on the field order of ENCMOTION.
        const int32_t* v = &m[e].forw_hor_f_code;
        const int32_t expected[8] = {3, 3, 31, 31, 3, 3, 31, 31};
        for (int i = 0; i < 8; i++)
            EXPECT_EQ(expected[i], v[i]) << "entry " << e << " field " << i;
    }
}

TEST_F(MasterParametersTest, TemplateIsByteForByteTheGoldenFile)
{
    EXPECT_EQ(ReadFileBytes(GoldenPath("MasterParameters")), ReadFileBytes(path_));
    // Other tests address lines by fixed number up to 27, so a template that grows or shrinks
    // needs those numbers looked at too.
    ASSERT_EQ(27u, lines_.size());
    for (const auto& l : lines_)
        EXPECT_EQ(101u, l.size());
}

// Without a file every field takes its default; the template reads back the same values.
TEST_F(MasterParametersTest, MissingFileAndTemplateGiveTheDefaults)
{
    for (int withFile = 0; withFile < 2; withFile++) {
        set_ = ENCPARAMSET{};
        set_.motion_data = motion_;
        // The first round names a file that does not exist, the second the template. Both must
        // lead to the same values below.
        EncParamRead(&set_, withFile ? path_.c_str() : (dir_ + "\\absent").c_str());
        SCOPED_TRACE(withFile ? "template" : "no file");
        EXPECT_EQ(9000000, set_.frame_count);
        EXPECT_EQ(15, set_.N);
        EXPECT_EQ(3, set_.M);
        EXPECT_EQ(2, set_.video_format);
        EXPECT_EQ(0, set_.pic_size);
        EXPECT_EQ(704, set_.horizontal_size);
        EXPECT_EQ(480, set_.vertical_size);
        EXPECT_EQ(704, set_.display_horizontal_size);
        EXPECT_EQ(480, set_.display_vertical_size);
        EXPECT_EQ(4, set_.frame_rate_code);
        EXPECT_DOUBLE_EQ(30000.0 / 1001.0, set_.frame_rate);
        // The default 4000000 is cut down to a multiple of 1888: 2118 x 1888 = 3998784.
        EXPECT_EQ(3998784.0, set_.bit_rate); // a multiple of 32 x 59
        EXPECT_EQ(1, set_.top_field_first);
        EXPECT_EQ(2, set_.field1_line_offset);
        EXPECT_EQ(2, set_.field2_line_offset);
        const int32_t zeros[] = {set_.ppu_filter,       set_.hhr_filter,   set_.pel_offset,
                                 set_.input_ccir,       set_.demodulator,  set_.yc_offset,
                                 set_.sdram_size,       set_.sdram_config, set_.sdram_refresh,
                                 set_.rate_control_vbr, set_.verbose_mode};
        for (int32_t z : zeros)
            EXPECT_EQ(0, z);
        EXPECT_EQ(112, set_.vbv_buffer_size);
        EXPECT_EQ(4, set_.profile);
        EXPECT_EQ(8, set_.level);
        EXPECT_EQ(2, set_.aspect_ratio_information);
        // Index 63 is the last element of the 8x8 matrix. The set was zeroed before the read, so a
        // table filled only in part would show here.
        EXPECT_EQ(16, set_.non_intra_quantiser_matrix[63]);
        EXPECT_EQ(83, set_.intra_quantiser_matrix[63]);
        ExpectBuiltInMotion(motion_);
    }
    // The log was last cleared in SetUp, so this covers both rounds.
    EXPECT_TRUE(LogTexts().empty());
}

// One line changed at a time: what the field then holds, and whether a log line tells of a replacement.
TEST_F(MasterParametersTest, LineRulesAndClamps)
{
    struct Case {
        int line;
        const char* text;
        // The pointer to member lets one loop check any int32_t field. Rates are doubles and have
        // a test of their own.
        int32_t ENCPARAMSET::*field;
        int32_t expected;
        bool logged;
        const char* why;
    } cases[] = {
        {17, "x", &ENCPARAMSET::field1_line_offset, 0, false, "not a digit: 0, not the default"},
        {17, "40", &ENCPARAMSET::field1_line_offset, 2, true, "above 31: 2"},
        {18, "31", &ENCPARAMSET::field2_line_offset, 31, false, "in range"},
        {19, "40", &ENCPARAMSET::pel_offset, 0, true, "above 31: 0"},
        {15, "9", &ENCPARAMSET::ppu_filter, 0, true, "above 7: 0"},
        {15, "7", &ENCPARAMSET::ppu_filter, 7, false, "in range"},
        {15, "-3", &ENCPARAMSET::ppu_filter, 0, false, "a sign is not a digit"},
        {22, "4", &ENCPARAMSET::yc_offset, 0, true, "above 3: 0"},
        {21, "5", &ENCPARAMSET::demodulator, 0, true, "only two demodulators"},
        {23, "1", &ENCPARAMSET::sdram_size, 1, false, "4 MB part"},
        {26, "1", &ENCPARAMSET::rate_control_vbr, 1, false, "VBR"},
        {26, "cbr", &ENCPARAMSET::rate_control_vbr, 0, false, "no number leaves 0"},
        {27, "2", &ENCPARAMSET::verbose_mode, 2, false, "kept"},
        {2, "abc", &ENCPARAMSET::N, 15, false, "no number keeps the default"},
        {1, "  -12 frames", &ENCPARAMSET::frame_count, -12, false, "a %d scan takes blanks and a sign"},
        {1, "99999999999999", &ENCPARAMSET::frame_count, 2147483647, false, "saturated, never wrapped"},
        {5, "2", &ENCPARAMSET::horizontal_size, 480, false, "two-thirds D1"},
        {5, "3", &ENCPARAMSET::vertical_size, 240, false, "SIF at NTSC"},
        {5, "7", &ENCPARAMSET::pic_size, 0, false, "unknown size code stored as 0"},
        {9, "0", &ENCPARAMSET::top_field_first, 0, false, "bottom field first"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        WriteWithLine(c.line, c.text);
        LogClear();
        // Without the reset, a value left by the case before could pass for one that this read
        // should have stored.
        set_ = ENCPARAMSET{};
        set_.motion_data = motion_;
        Read();
        // c.field binds before .*, so this reads the member of set_ that the case names.
        EXPECT_EQ(c.expected, set_.*c.field) << "line " << c.line << " \"" << c.text << "\"";
        EXPECT_EQ(c.logged, !LogTexts().empty());
    }
}

TEST_F(MasterParametersTest, GopRules)
{
    // N and M are judged as a pair: 16 with 3 falls back to 15 and 3 although M alone is valid.
    // The fallback is logged only when M is more than the motion table can hold.
    struct Case {
        const char* n;
        const char* m;
        int32_t expectN, expectM;
        bool logged;
    } cases[] = {
        {"16", "3", 15, 3, false}, // 16 is not a multiple of 3
        {"7", "1", 7, 1, false},   // M 1 with any N of 1 or more is kept
        {"12", "2", 12, 2, false},
        {"0", "1", 15, 3, false},
        {"15", "0", 15, 3, false},
        {"8", "4", 15, 3, true}, // the motion table has three entries: M 4 cannot be coded
        {"2147483647", "2147483647", 15, 3, true},
    };
    for (const auto& c : cases) {
        auto lines = lines_;
        lines[1] = c.n;
        lines[2] = c.m;
        WriteLines(lines);
        LogClear();
        Read();
        EXPECT_EQ(c.expectN, set_.N) << c.n << "/" << c.m;
        EXPECT_EQ(c.expectM, set_.M) << c.n << "/" << c.m;
        EXPECT_EQ(c.logged, !LogTexts().empty()) << c.n << "/" << c.m;
    }
}

TEST_F(MasterParametersTest, FrameRateCodesAndBitRateRounding)
{
    // Codes 9, 0 and -2 fall back to 4, while 12 is kept and means 12 frames per second. The bit
    // rate is then cut to a multiple of a step that depends on the code: with code 4, 6000000 /
    // 1888 is 3177.9, and 3177 x 1888 = 5998176.
    struct Case {
        const char* code;
        const char* bitRate;
        int expectCode;
        double expectRate;
        double expectBitRate;
    } cases[] = {
        {"9", "4000000.0", 4, 30000.0 / 1001.0, 3998784.0},
        {"0", "4000000.0", 4, 30000.0 / 1001.0, 3998784.0},
        {"-2", "4000000.0", 4, 30000.0 / 1001.0, 3998784.0},
        {"12", "4000000.0", 12, 12.0, 3999360.0},           // step 32 x 60 = 1920
        {"3", "4000000.0", 3, 25.0, 4000000.0},             // a multiple of 1600
        {"1", "4000000.0", 1, 24000.0 / 1001.0, 3999136.0}, // 32 x 47
        {"5", "4000000.0", 5, 30.0, 3999360.0},
        {"4", "6000000", 4, 30000.0 / 1001.0, 5998176.0},
        {"4", "4e6", 4, 30000.0 / 1001.0, 3998784.0},
        {"4", "nan", 4, 30000.0 / 1001.0, 3998784.0}, // not a number: the default stays
        {"4", "-1888", 4, 30000.0 / 1001.0, -1888.0}, // kept, and reported by the check pass
    };
    for (const auto& c : cases) {
        auto lines = lines_;
        lines[5] = c.code;
        lines[7] = c.bitRate;
        WriteLines(lines);
        Read();
        EXPECT_EQ(c.expectCode, set_.frame_rate_code) << c.code;
        EXPECT_DOUBLE_EQ(c.expectRate, set_.frame_rate) << c.code;
        // An exact comparison is sound here, since the expected rates are whole numbers that a
        // double holds exactly.
        EXPECT_EQ(c.expectBitRate, set_.bit_rate) << c.code << " " << c.bitRate;
    }
}

TEST_F(MasterParametersTest, AbsurdBitRateIsReplacedWithALogLine)
{
    WriteWithLine(8, "1e400");
    LogClear();
    Read();
    // The replacement passes through the same rounding as a value from the file, so the log names
    // 4000000 while the field holds 3998784.
    EXPECT_EQ(3998784.0, set_.bit_rate);
    // The assertion also guards the index 0 in the next line.
    ASSERT_EQ(1u, LogTexts().size());
    EXPECT_EQ("MasterParameters line 8: bit_rate out of range, 4000000 used", LogTexts()[0]);
}

TEST_F(MasterParametersTest, MotionLines)
{
    auto lines = lines_;
    lines[9] = "5 4 100 90 // P";
    lines[10] = "2 2 15 15";
    lines[11] = "1 2"; // fewer than four numbers: the built-in values stay
    lines[12] = "6 6 7 8";
    lines[13] = "9 8 7 6";
    WriteLines(lines);
    Read();
    const int32_t expected[3][8] = {
        {5, 4, 100, 90, 3, 3, 31, 31},
        {2, 2, 15, 15, 3, 3, 31, 31},
        {6, 6, 7, 8, 9, 8, 7, 6},
    };
    for (int e = 0; e < 3; e++) {
        const int32_t* v = &motion_[e].forw_hor_f_code;
        for (int i = 0; i < 8; i++)
            EXPECT_EQ(expected[e][i], v[i]) << e << "," << i;
    }
    // Without a motion table the motion lines are not read, and the lines after them still are.
    set_.motion_data = nullptr;
    WriteWithLine(17, "9");
    Read();
    EXPECT_EQ(9, set_.field1_line_offset);
}

// A file that ends early: the lines that exist are read, lines 15 to 25 that are missing become 0, and the
// motion values of missing lines are the built-in ones.
TEST_F(MasterParametersTest, TruncatedFile)
{
    WriteLines({"100", "12", "3", "1", "0"});
    Read();
    EXPECT_EQ(100, set_.frame_count);
    EXPECT_EQ(12, set_.N);
    EXPECT_EQ(1, set_.video_format);
    // Size code 0 with video format 1 means 576 lines; with the template's format 2 it is 480.
    EXPECT_EQ(576, set_.vertical_size);
    EXPECT_EQ(4, set_.frame_rate_code);
    EXPECT_EQ(1, set_.top_field_first);
    EXPECT_EQ(0, set_.field1_line_offset);
    EXPECT_EQ(0, set_.field2_line_offset);
    ExpectBuiltInMotion(motion_);

    // An empty file is not the same as an absent one: N takes its default of 15, but the line
    // offset becomes 0.
    WriteLines({});
    Read();
    EXPECT_EQ(15, set_.N);
    EXPECT_EQ(0, set_.field1_line_offset);
    ExpectBuiltInMotion(motion_);
}

// A line longer than the reader's 253 characters does not shift the following lines.
TEST_F(MasterParametersTest, OverlongLineDoesNotShiftTheRest)
{
    // The line is 5008 characters long, many times what one read takes. Its number stands at the
    // start and so is still found, and 30 is a multiple of M 3, so the GOP rule leaves it alone.
    WriteWithLine(2, "30" + std::string(5000, ' ') + "tail 7");
    Read();
    EXPECT_EQ(30, set_.N);
    EXPECT_EQ(3, set_.M);
    EXPECT_EQ(2, set_.video_format);
    EXPECT_EQ(2, set_.field1_line_offset);
}

TEST(EncParseDecimal, Texts)
{
    // The number at the start counts and the rest is ignored: 0x10 stops after its 0, and 12e is
    // 12 because no digits follow the e. The words nan and inf give 0, while a number too large
    // for a double is capped at 1e15.
    struct Case {
        const char* text;
        double value;
    } cases[] = {
        {"4.00", 4.0},   {" 2.6 Mbit", 2.6}, {"48.0K Hz", 48.0}, {"22.05K Hz", 22.05}, {"-5", -5.0},
        {"abc", 0.0},    {"", 0.0},          {"nan", 0.0},       {"inf", 0.0},         {"0x10", 0.0},
        {"1e3", 1000.0}, {"1e999", 1e15},    {".5", 0.5},        {"12e", 12.0},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(c.value, EncParseDecimal(c.text)) << c.text;
    EXPECT_EQ(0.0, EncParseDecimal(nullptr));
    // 400 nines exceed the largest double, about 1.8e308, without any exponent in the text, and
    // meet the same cap.
    EXPECT_EQ(1e15, EncParseDecimal(std::string(400, '9').c_str()));
}

} // namespace
