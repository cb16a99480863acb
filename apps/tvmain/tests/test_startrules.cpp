// The start-up's rules that need no window: the TV format of a capture driver's "Video System" text, the
// standard name of a format, the frame's first rectangle, the sound modes the start-up keeps.
#include "program/startrules.h"

#include <gtest/gtest.h>

namespace
{

TEST(StartRules, VideoSystemTextGivesTheFormatOnlyWhenExact)
{
    const struct {
        const char* text;
        int format;
    } cases[] = {
        {"PAL", 32},     {"PAL-B", 32},     {"PAL-G", 32},   {"PAL-D", 33},     {"PAL-H", 34},
        {"PAL-I", 35},   {"PAL-M", 36},     {"PAL-N", 37},   {"SECAM", 16},     {"SECAM-L", 16},
        {"SECAM-B", 17}, {"SECAM-G", 17},   {"SECAM-D", 18}, {"SECAM-K", 18},   {"SECAM-K1", 18},
        {"NTSC", 1},     {"NTSC-M", 1},     {"NTSC-J", 2},   {"NTSC-woPedestal", 1},
        // Letter case, blanks and other names leave the code that asked for the text.
        {"PAL-i", 144},  {"pal", 144},      {"PAL ", 144},   {"SECAM-K2", 144}, {"", 144},
        {"NTSC-443", 144},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.format, TVformatOfVideoSystem(c.text)) << "[" << c.text << "]";
    EXPECT_EQ(144, TVformatOfVideoSystem(nullptr));
    // Only the code 144 asks for the text; any other code stays as stored.
    EXPECT_EQ(35, TVformatResolve(144, "PAL-I"));
    EXPECT_EQ(144, TVformatResolve(144, "PAL-i"));
    EXPECT_EQ(33, TVformatResolve(33, "PAL-I"));
    EXPECT_EQ(1, TVformatResolve(1, "SECAM"));
}

TEST(StartRules, StandardNamesOfTheFormats)
{
    const struct {
        int format;
        const char* name; // null: the key is left as it stands
    } cases[] = {
        {1, "NTSC_M"}, {2, "NTSC_J"}, {3, "NTSC_M"},  {4, "NTSC_M"}, {5, nullptr},    {15, nullptr},
        {16, "SECAM"}, {18, "SECAM"}, {19, nullptr}, {31, nullptr}, {32, "PAL"},     {35, "PAL"},
        {36, "PAL_M"}, {37, "PAL_N"}, {38, nullptr},  {39, nullptr}, {40, "PAL"},     {41, "PAL_NC"},
        {42, "PAL"},   {49, "PAL"},   {50, nullptr},  {0, nullptr},  {144, nullptr},  {-1, nullptr},
    };
    for (const auto& c : cases) {
        const char* name = TVformatStandardSet(c.format);
        if (c.name)
            EXPECT_STREQ(c.name, name) << c.format;
        else
            EXPECT_EQ(nullptr, name) << c.format;
    }
}

TEST(StartRules, FrameRectangleWithinTheScreen)
{
    // A 1280 x 1024 screen with a 4-pixel sizing frame: full screen from a width of 1272.
    const struct {
        FRAMEPOS stored;
        int fullScreenOnly;
        FRAMEPOS expected;
        int fullScreen;
    } cases[] = {
        {{160, 120, 320, 240}, 0, {160, 120, 320, 240}, 0},
        {{10, 20, 100, 50}, 0, {10, 20, 160, 120}, 0},      // too small: the least frame
        {{0, 0, 1271, 900}, 0, {0, 0, 1271, 900}, 0},       // just short of full screen
        {{0, 0, 1272, 900}, 0, {0, 0, 1272, 900}, 1},       // screen less both frames: full screen
        {{-5, -5, 3000, 2000}, 0, {-5, -5, 1280, 1024}, 1}, // wider than the screen: the screen
        {{0, 0, -40, -40}, 0, {0, 0, 160, 120}, 0},
        // The fixed rectangle of full-screen-only mode is taken as it is.
        {{80, 64, 100, 50}, 1, {80, 64, 100, 50}, 0},
        {{0, 0, 1280, 1024}, 1, {0, 0, 1280, 1024}, 1},
    };
    for (const auto& c : cases) {
        int fullScreen = -1;
        const FRAMEPOS r = StartFramePos(c.stored, c.fullScreenOnly, 1280, 1024, 4, &fullScreen);
        SCOPED_TRACE(std::to_string(c.stored.width) + "x" + std::to_string(c.stored.height));
        EXPECT_EQ(c.expected.x, r.x);
        EXPECT_EQ(c.expected.y, r.y);
        EXPECT_EQ(c.expected.width, r.width);
        EXPECT_EQ(c.expected.height, r.height);
        EXPECT_EQ(c.fullScreen, fullScreen);
    }
}

TEST(StartRules, SoundModesKeptAfterTheSourceCommand)
{
    for (int mode : {0, 2, 3, 4, 8, 9, 10})
        EXPECT_EQ(mode, StartMtsKeep(mode));
    for (int mode : {1, 5, 6, 7, 11, -1, 255})
        EXPECT_EQ(2, StartMtsKeep(mode)) << mode;
}

} // namespace
