// The rules of the channel routines as functions of their inputs: the tuner module's identification by its
// status bytes, the AFC and FreeScan divider moves, the false-carrier check, the stored station frequency and
// the micro tuner's register values (worked by hand from the module's oscillator plan).
#include "core/tvtunerules.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

struct IdCase {
    int m2, m1, s0, p1, p2;
    const char* label;
    int identified;
};

const IdCase kIdCases[] = {
    {4, 0, 0, 0, 0, "NC 0", 0},
    {0, 4, 4, 4, 4, "NC 4", 0},
    {0, 3, 1, 4, 0, "Philips LL+BG", 1},
    {3, 2, 1, 0, 0, "Philips LL-BG", 1},
    {3, 3, 1, 2, 2, "Philips LL-BG", 1},
    {4, 3, 2, 1, 0, "Philips LL-BG", 1}, // before "Philips MK2", which the same bytes satisfy
    {0, 4, 2, 2, 4, "Philips or Temic", 1},
    {0, 2, 4, 2, 0, "Philips or Temic", 1}, // p1 alone says 2
    {0, 4, 2, 1, 0, "Philips or Temic", 1}, // s0 2: before "LG TV"
    {0, 3, 1, 0, 0, "Philips", 1},
    {4, 4, 3, 1, 1, "Philips or TemicMK2", 1},
    {0, 3, 3, 1, 0, "Philips MK2", 1},
    {0, 4, 3, 1, 0, "LG TV", 1},
    {2, 2, 1, 1, 0, "LG TAPC", 1},
    {0, 0, 3, 0, 0, "LG TV+FM", 1},
    {0, 255, 2, 1, 0, "ALPS TV+FM", 1},
    {0, 2, 4, 1, 0, "", 0},
    {255, 255, 255, 255, 255, "", 0},      // a tuner that never answers
    {0x84, 0x84, 0x84, 0x84, 0x84, "", 0}, // unlocked bytes are not AFC values
};

TEST(TunerIdClassify, FirstRowThatHoldsNamesTheModule)
{
    for (const IdCase& c : kIdCases) {
        int identified = -1;
        const std::string label = TunerIdClassify(c.m2, c.m1, c.s0, c.p1, c.p2, &identified);
        EXPECT_EQ(c.label, label) << c.m2 << " " << c.m1 << " " << c.s0 << " " << c.p1 << " " << c.p2;
        EXPECT_EQ(c.identified, identified) << c.label;
    }
}

TEST(TunerAfc, OffsetsWidenAlternatelyBelowAndAbove)
{
    const int expected[TUNER_AFC_STEPS] = {-4,  4,  -8,  8,  -12, 12, -16, 16, -20, 20,
                                           -24, 24, -28, 28, -32, 32, -36, 36, -40, 40};
    for (int k = 0; k < TUNER_AFC_STEPS; k++)
        EXPECT_EQ(expected[k], TunerAfcOffset(k)) << k;
}

struct AfcCase {
    int brand32, a, r, step;
    int found;
    int divider; // from 1000, table divider 1000
};

const AfcCase kAfcCases[] = {
    {0, 0, 0, 0, 0, 998},  {0, 1, 0, 0, 0, 999},  {0, 1, 3, 0, 1, 1000}, {0, 2, 4, 0, 1, 1000},
    {0, 3, 1, 0, 1, 1000}, {0, 3, 2, 0, 0, 1001}, {0, 4, 0, 0, 0, 996},  {0, 4, 0, 1, 0, 1004},
    {0, 4, 0, 5, 0, 1012}, {0, 5, 0, 0, 0, 1000}, {0, 7, 0, 0, 0, 1000}, {1, 0, 0, 0, 0, 998},
    {1, 1, 3, 0, 0, 999},  {1, 2, 0, 0, 1, 1000}, {1, 3, 0, 0, 1, 1000}, {1, 4, 0, 0, 0, 1001},
    {1, 5, 0, 2, 0, 992},  {1, 6, 0, 0, 0, 1000},
};

TEST(TunerAfc, StepMovesTheDividerByTheAfcBits)
{
    for (const AfcCase& c : kAfcCases) {
        int divider = 1000;
        EXPECT_EQ(c.found, TunerAfcStep(c.brand32, c.a, c.r, 1000, c.step, &divider))
            << c.brand32 << " a=" << c.a << " r=" << c.r;
        EXPECT_EQ(c.divider, divider) << c.brand32 << " a=" << c.a << " r=" << c.r << " step " << c.step;
    }
}

// Readings 1, 1, 3 walk d, d - 1, d - 2 and find the carrier at d - 2.
TEST(TunerAfc, ReadingsOneOneThreeFindTheCarrierTwoBelow)
{
    const int d = 0x07B0;
    int c = d, r = 0;
    const int readings[] = {1, 1, 3};
    int found = 0;
    for (int step = 0; step < 3 && !found; step++) {
        found = TunerAfcStep(0, readings[step], r, d, step, &c);
        r = readings[step];
    }
    EXPECT_EQ(1, found);
    EXPECT_EQ(d - 2, c);
}

TEST(TunerScan, StepEndsTheFrequencyWhenNoCarrierIsNear)
{
    const struct {
        int a, r;
        TunerScanMove move;
        int divider;
    } cases[] = {
        {0, 4, TUNER_SCAN_MOVED, 998},  {1, 3, TUNER_SCAN_FOUND, 1000}, {1, 7, TUNER_SCAN_MOVED, 999},
        {2, 7, TUNER_SCAN_FOUND, 1000}, {3, 1, TUNER_SCAN_FOUND, 1000}, {3, 4, TUNER_SCAN_MOVED, 1001},
        {4, 0, TUNER_SCAN_END, 1000},   {5, 0, TUNER_SCAN_END, 1000},   {7, 3, TUNER_SCAN_END, 1000},
    };
    for (const auto& c : cases) {
        int divider = 1000;
        EXPECT_EQ(c.move, TunerScanStep(c.a, c.r, &divider)) << c.a << " after " << c.r;
        EXPECT_EQ(c.divider, divider) << c.a << " after " << c.r;
    }
}

TEST(TunerScan, FalseCarrierNeedsAFlatPatternAndASumOutsideARealStations)
{
    const struct {
        int kept[5];
        int sum;
        int isFalse;
    } cases[] = {
        {{0, 4, 2, 4, 0}, 60, 1}, {{0, 4, 2, 4, 0}, 30, 0}, {{3, 0, 0, 0, 3}, 6, 1},
        {{3, 0, 0, 0, 3}, 8, 0},  {{1, 1, 1, 1, 1}, 5, 1},  {{1, 1, 1, 1, 1}, 57, 1},
        {{1, 1, 1, 1, 1}, 56, 0}, {{0, 1, 2, 3, 4}, 0, 0},  {{0, 1, 2, 3, 4}, 100, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.isFalse, TunerScanFalseCarrier(c.kept, c.sum))
            << c.kept[1] << c.kept[2] << c.kept[3] << " sum " << c.sum;
}

TEST(TunerScan, StoredFrequencyGoesUpToTheNextQuarter)
{
    const struct {
        double f;
        int offset;
        double stored;
    } cases[] = {
        {55.25, -2, 55.25}, // truncate((55.25 - 0.125 + 0.24) x 4) / 4
        {55.25, 0, 55.25},  {77.25, 1, 77.5},   {61.25, 1, 61.5},  {67.25, -2, 67.25},
        {55.25, -5, 55.0},  {100.0, 3, 100.25}, {48.23, 0, 48.25}, {471.25, 0, 471.25},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.stored, TunerScanStoredMHz(c.f, c.offset)) << c.f << " " << c.offset;
}

struct PlanCase {
    int channel;
    double mhz;
    int format;
    int m, band, n, num;
    int reg0, reg1, reg5, reg6, reg11, reg12;
};

// Worked by hand: m = truncate((f + IF1) / 5.25 + 0.5), moved off the spur; N and num from
// (m x 5.25 - IF2 - f) / 5.25.
const PlanCase kPlans[] = {
    // FM 98.1 MHz: IF1 1085, IF2 10.7; m = truncate(1183.1 / 5.25 + 0.5) = 225.
    {0, 98.1, 1, 225, 4, 204, 1044, 0x1B, 0x41, 0x98, 0xE4, 0x14, 0x84},
    // NTSC channel 2, 55.25 MHz: IF2 45.75.
    {2, 55.25, 1, 218, 4, 198, 2880, 0x1A, 0x42, 0xD7, 0xE4, 0x40, 0x8B},
    // PAL 175.25 MHz: IF2 38.9; the first oscillator lands exactly on step 241.
    {5, 175.25, 32, 241, 4, 200, 792, 0x1D, 0x41, 0x18, 0xE4, 0x18, 0x83},
    // 471.25 MHz: the third band and the high RF register value.
    {14, 471.25, 1, 297, 2, 198, 1980, 0x24, 0x21, 0xD7, 0xF4, 0xBC, 0x87},
    // 1000 MHz: step 398 mixes into the channel, so does 399; the plan moves to 397.
    {1, 1000.0, 1, 397, 0, 197, 3060, 0x30, 0x05, 0xB7, 0xF4, 0xF4, 0x8B},
};

TEST(MicroTunePlan, RegistersOfTheWorkedFrequencies)
{
    for (const PlanCase& c : kPlans) {
        MICRO_TUNE_PLAN p;
        ASSERT_EQ(1, MicroTunePlanFor(c.channel, c.mhz, c.format, &p)) << c.mhz;
        EXPECT_EQ(c.m, p.m) << c.mhz;
        EXPECT_EQ(c.band, p.bandSelect) << c.mhz;
        EXPECT_EQ(c.n, p.n) << c.mhz;
        EXPECT_EQ(c.num, p.num) << c.mhz;
        EXPECT_EQ(c.reg0, p.reg0) << c.mhz;
        EXPECT_EQ(c.reg1, p.reg1) << c.mhz;
        EXPECT_EQ(c.reg5, p.reg5) << c.mhz;
        EXPECT_EQ(c.reg6, p.reg6) << c.mhz;
        EXPECT_EQ(c.reg11, p.reg11) << c.mhz;
        EXPECT_EQ(c.reg12, p.reg12) << c.mhz;
    }
}

TEST(MicroTunePlan, IntermediateFrequenciesByChannelAndFormat)
{
    MICRO_TUNE_PLAN p;
    ASSERT_EQ(1, MicroTunePlanFor(0, 98.1, 32, &p));
    EXPECT_EQ(1085.0, p.if1MHz);
    EXPECT_EQ(10.7, p.if2MHz) << "FM whatever the TV format";
    EXPECT_EQ(0.2, p.widthMHz);
    for (int format : {1, 2, 3, 4, 5, 36}) {
        ASSERT_EQ(1, MicroTunePlanFor(3, 61.25, format, &p));
        EXPECT_EQ(1090.0, p.if1MHz);
        EXPECT_EQ(45.75, p.if2MHz) << format;
        EXPECT_EQ(6.0, p.widthMHz) << format;
    }
    for (int format : {16, 32, 37, 144}) {
        ASSERT_EQ(1, MicroTunePlanFor(3, 61.25, format, &p));
        EXPECT_EQ(38.9, p.if2MHz) << format;
        EXPECT_EQ(7.0, p.widthMHz) << format;
    }
}

TEST(MicroTunePlan, FrequencyTheModuleCannotTakeHasNoPlan)
{
    MICRO_TUNE_PLAN p = {};
    p.m = 77;
    for (double f : {0.0, -98.1, 2000.0, 1e300})
        EXPECT_EQ(0, MicroTunePlanFor(1, f, 1, &p)) << f;
    EXPECT_EQ(77, p.m);
}

} // namespace
