/*
 * Runs the check pass EncParamCheck over a parameter set and compares the corrected fields and the
 * logged texts. The fixture fills the set through EncParamRead without a file, a test then spoils
 * chosen fields, and Check() runs the pass and returns what it logged. The motion table is shared:
 * set_.motion_data points to motion_, so a search range that the pass cuts is seen in motion_.
 * Message lists are compared as a whole, so their order counts as much as their wording.
 */
#include "encparam/encparam.h"

#include "enctestsupport.h"

#include <gtest/gtest.h>

using namespace enctest;

namespace
{

// The set as the reader leaves it without a MasterParameters file (NTSC D1, Main profile at Main level).
class CheckPassTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        LogClear();
        // The table must be attached before the read, because the reader fills the motion values
        // through this pointer and leaves out the motion lines when it is null.
        set_.motion_data = motion_;
        EncParamRead(&set_, nullptr);
    }
    std::vector<std::string> Check()
    {
        // Clearing first limits the result to this one pass, so a test may call Check() several
        // times.
        LogClear();
        EncParamCheck(&set_);
        return LogMessages();
    }

    ENCMOTION motion_[ENC_MOTION_ENTRIES] = {};
    ENCPARAMSET set_{};
};

TEST_F(CheckPassTest, DefaultSetIsCleanAndGetsItsMacroblockSizes)
{
    EXPECT_TRUE(Check().empty());
    // 704 / 16 = 44 columns. The 480 lines are 15 units of 32, each two macroblock rows high,
    // which gives 30.
    EXPECT_EQ(44, set_.mb_columns);
    EXPECT_EQ(30, set_.mb_rows); // interlaced: rounded to 32 lines
    EXPECT_EQ(30, set_.mb_rows_per_picture);
    EXPECT_EQ(704, set_.coded_width);
    EXPECT_EQ(352, set_.chroma_width);
    EXPECT_EQ(1, set_.top_field_first);
}

TEST_F(CheckPassTest, Mpeg1FixesAndProgressiveCorrections)
{
    set_.mpeg1 = 1;
    set_.horizontal_size = set_.display_horizontal_size = 352;
    set_.vertical_size = set_.display_vertical_size = 240;
    // The MPEG-1 corrections are silent: the flags below change, yet nothing is logged.
    EXPECT_TRUE(Check().empty());
    EXPECT_EQ(1, set_.progressive_sequence);
    EXPECT_EQ(1, set_.progressive_frame);
    EXPECT_EQ(0, set_.top_field_first);
    for (int t = 0; t < ENC_PICTURE_TYPES; t++) {
        EXPECT_EQ(1, set_.frame_pred_frame_dct[t]);
        EXPECT_EQ(0, set_.q_scale_type[t]);
        EXPECT_EQ(0, set_.intra_vlc_format[t]);
        EXPECT_EQ(0, set_.alternate_scan[t]);
    }
    EXPECT_EQ(15, set_.mb_rows); // progressive: 240 / 16
    EXPECT_EQ(22, set_.mb_columns);
}

TEST_F(CheckPassTest, FlagsBecomeZeroOrOne)
{
    // Any non-zero value becomes 1, a negative one such as the -4 below included.
    set_.field_pictures = 7;
    set_.concealment_motion_vectors[1] = -4;
    set_.top_field_first = 9;
    Check();
    EXPECT_EQ(1, set_.field_pictures);
    EXPECT_EQ(1, set_.concealment_motion_vectors[1]);
    EXPECT_EQ(1, set_.top_field_first);
    EXPECT_EQ(15, set_.mb_rows_per_picture); // field pictures: half the rows
}

TEST_F(CheckPassTest, SearchRangesAreLimitedByTheirFCodes)
{
    motion_[0].forw_search_width = 100; // f_code 4 reaches 63
    motion_[1].forw_hor_f_code = 3;
    motion_[1].forw_search_width = 40; // f_code 3 reaches 31
    motion_[2].back_vert_f_code = 2;
    motion_[2].back_search_height = 20; // f_code 2 reaches 15
    Check();
    // An f_code reaches (4 << f_code) - 1: code 4 gives 64 - 1 = 63, code 3 gives 31 and code 2
    // gives 15.
    EXPECT_EQ(63, motion_[0].forw_search_width);
    EXPECT_EQ(31, motion_[1].forw_search_width);
    EXPECT_EQ(15, motion_[2].back_search_height);
    EXPECT_EQ(31, motion_[2].back_search_width);

    // Only the first M entries are walked.
    set_.M = 1;
    // 200 is far beyond the 31 of this entry's f_code 3, so it can only survive if entry 1 is not
    // visited.
    motion_[1].forw_search_width = 200;
    Check();
    EXPECT_EQ(200, motion_[1].forw_search_width);
}

TEST_F(CheckPassTest, RangeMessagesInOrder)
{
    // 8193 lies within 1 to 16383 and leaves 1 when divided by 4096, so of the size rules only the
    // even-number one fails; the level limit at the end of the list then complains as well.
    set_.horizontal_size = 4096 * 2 + 1; // multiple-of-4096 test passes, odd fails
    // Zero breaks two rules at once, the range and the multiple of 4096, hence two texts for one
    // field.
    set_.vertical_size = 0;
    set_.aspect_ratio_information = 7;
    set_.frame_rate_code = 9;
    set_.vbv_buffer_size = 0;
    set_.video_format = 6;
    set_.color_primaries = 3;
    set_.display_vertical_size = -1;
    set_.intra_dc_precision = 5;
    // 10 is reported twice, first as outside 1 to 9 and again by the level limits at the end.
    motion_[0].forw_hor_f_code = 10;
    motion_[1].back_search_height = 0;
    const std::vector<std::string> expected = {
        "horizontal_size must be a even (4:2:0 / 4:2:2)",
        "vertical_size must be between 1 and 16383",
        "vertical_size must not be a multiple of 4096",
        "aspect_ratio_information must be 1, 2, 3 or 4",
        "frame_rate code must be between 1 and 8 or true frame rate",
        "vbv_buffer_size must be in range 1..(2^18-1)",
        "video_format must be in range 0...4",
        "color_primaries must be in range 1...2 or 4...7",
        "display_vertical_size must be in range 0...16383",
        "intra_dc_precision must be in range 0...3",
        "f_code must be between 1 and 9",
        "search window must be positive",
        "invalid frame rate code 9",
        // then the level limits
        "forward horizontal f_code greater than permitted in specified Level",
        "Horizontal size is greater than permitted in specified Level",
    };
    EXPECT_EQ(expected, Check());
    // A code of 9 is not a picture rate: frame_rate stays.
    EXPECT_DOUBLE_EQ(30000.0 / 1001.0, set_.frame_rate);
}

TEST_F(CheckPassTest, Mpeg1Limits)
{
    set_.mpeg1 = 1;
    // 4098 is even, so only the MPEG-1 width limit speaks. It is also wider than Main Level
    // permits, but with mpeg1 set no level text is expected.
    set_.horizontal_size = 4098;
    set_.display_horizontal_size = 4098;
    set_.aspect_ratio_information = 15;
    set_.bit_rate = 200000000.0;
    set_.vbv_buffer_size = 2000;
    motion_[0].forw_vert_f_code = 8;
    motion_[2].back_hor_f_code = 8;
    const std::vector<std::string> expected = {
        "horizontal_size must be less than 4096 (MPEG1)",
        "pel_aspect_ratio must be between 1 and 14 (MPEG1)",
        "bit_rate must be less than 104 Mbit/s (MPEG1)",
        "vbv_buffer_size must be less than 1024 (MPEG1)",
        "f_code must be le less than 8",
        "f_code must be less than 8",
    };
    EXPECT_EQ(expected, Check());
}

TEST_F(CheckPassTest, ProfileAndLevelMessages)
{
    struct Case {
        const char* what;
        // A captureless lambda converts to this plain function pointer, so each case can change
        // several fields of the set.
        void (*change)(ENCPARAMSET*);
        std::vector<std::string> messages;
    } cases[] = {
        {"simple profile with B pictures",
         [](ENCPARAMSET* s) { s->profile = 5; },
         {"Simple Profile does not allow B pictures"}},
        {"SNR profile",
         [](ENCPARAMSET* s) { s->profile = 3; },
         {"This encoder currently generates no scalable bitstreams"}},
        {"spatial profile at main level",
         [](ENCPARAMSET* s) { s->profile = 2; },
         {"This encoder currently generates no scalable bitstreams", "undefined profile@level combination"}},
        {"undefined level", [](ENCPARAMSET* s) { s->level = 7; }, {"undefined Level"}},
        {"escape profile",
         [](ENCPARAMSET* s) {
             s->profile = 9;
             s->level = 3;
         },
         {}},
        {"profile 0", [](ENCPARAMSET* s) { s->profile = 0; }, {"undefined Profile"}},
        {"4:2:2 in main profile",
         [](ENCPARAMSET* s) { s->chroma_format = 2; },
         {"chroma format must be 4:2:0 in specified Profile"}},
        {"11-bit DC",
         [](ENCPARAMSET* s) { s->intra_dc_precision = 3; },
         {"11 bit DC precision only allowed in High Profile"}},
        {"main profile at low level",
         [](ENCPARAMSET* s) {
             s->level = 10;
             // The change goes through the set's pointer into motion_. 8 is a valid f_code, so
             // only the level limit reports it; the other four texts come from the default 704x480
             // set, which is too large for level 10.
             s->motion_data[0].forw_hor_f_code = 8;
         },
         {"forward horizontal f_code greater than permitted in specified Level",
          "Horizontal size is greater than permitted in specified Level",
          "Vertical size is greater than permitted in specified Level",
          "Sample rate is greater than permitted in specified Level",
          "vbv_buffer_size exceeds High Level limit"}},
        {"31 Mbit/s",
         [](ENCPARAMSET* s) { s->bit_rate = 31000000.0; },
         {"Bit rate is greater than permitted in specified Level"}},
        {"50 frames at main level",
         [](ENCPARAMSET* s) { s->frame_rate_code = 6; },
         {"Picture rate greater than permitted in specified Level",
          "Sample rate is greater than permitted in specified Level"}},
        {"out of range",
         [](ENCPARAMSET* s) {
             // 16 and -1 lie just outside 0 to 15. Only the two range texts follow, with no
             // undefined profile or level text after them.
             s->profile = 16;
             s->level = -1;
         },
         {"profile must be between 0 and 15", "level must be between 0 and 15"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // GoogleTest calls SetUp once per test, so it is repeated for each case; otherwise the
        // profile 5 of the first case would still be set in the second.
        SetUp();
        c.change(&set_);
        EXPECT_EQ(c.messages, Check());
    }
}

// f_codes far outside 1 to 9 are reported and never shift beyond the integer's width.
TEST_F(CheckPassTest, HostileFCodes)
{
    motion_[0].forw_hor_f_code = 40;
    motion_[0].forw_vert_f_code = -7;
    motion_[0].forw_search_width = 2000000000;
    motion_[0].forw_search_height = 50;
    auto got = Check();
    EXPECT_FALSE(got.empty());
    // The f_code of 40 counts as 12 for the reach: (4 << 12) - 1 = 16383.
    EXPECT_EQ((4 << 12) - 1, motion_[0].forw_search_width);
    // The negative f_code counts as 0: (4 << 0) - 1 = 3, so the height of 50 is cut to 3.
    EXPECT_EQ(3, motion_[0].forw_search_height);
}

} // namespace
