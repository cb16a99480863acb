// The snapshot filter's pixel work without DirectShow: the folded layout worked out by hand, the limits that
// keep every picture inside the shared frame, the BMP headers and the choice of request.
#include "stillgrab/snapcore.h"
#include "stillgrab/stillgrabuids.h"

#include <gtest/gtest.h>

#include <string.h>

#include <vector>

namespace
{

struct Bgr {
    int b, g, r;
};

// A frame of width x rows whose pixels come from colour(x, y), rows padded to 4 bytes.
template <class Fn> std::vector<BYTE> MakeFrame(int width, int rows, Fn colour)
{
    const int stride = (width * 3 + 3) & ~3;
    std::vector<BYTE> bits(stride * rows, 0xEE);
    for (int y = 0; y < rows; y++) {
        for (int x = 0; x < width; x++) {
            Bgr c = colour(x, y);
            BYTE* p = &bits[y * stride + x * 3];
            p[0] = (BYTE)c.b, p[1] = (BYTE)c.g, p[2] = (BYTE)c.r;
        }
    }
    return bits;
}

SNAPFRAME FrameOver(const std::vector<BYTE>& bits, int width, int rows)
{
    return SnapFrameOf(bits.data(), (long)bits.size(), width, rows);
}

Bgr PixelAt(const BYTE* row, int x)
{
    return Bgr{row[x * 3], row[x * 3 + 1], row[x * 3 + 2]};
}

::testing::AssertionResult PixelIs(int b, int g, int r, Bgr p)
{
    if (p.b == b && p.g == g && p.r == r)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "pixel " << p.b << "," << p.g << "," << p.r << " instead of " << b
                                         << "," << g << "," << r;
}
#define EXPECT_PIXEL(b, g, r, px) EXPECT_TRUE(PixelIs((b), (g), (r), (px)))

// Even rows one colour each (the rows the test looks at), odd rows a ramp that tells each pixel apart.
Bgr FoldTestColour(int x, int y)
{
    if (y % 2 == 0)
        return Bgr{y * 10, y * 10 + 1, y * 10 + 2};
    return Bgr{x % 256, y, 99};
}

// Width 180: a row is exactly one run, and run k is row 2k.
TEST(SnapFolded, ARowOfOneRunUnfoldsEveryOtherRowDoubled)
{
    std::vector<BYTE> bits = MakeFrame(180, 10, [](int x, int y) {
        return y == 6 ? Bgr{x, 255 - x, 7} : FoldTestColour(x, y);
    });
    SNAPFRAME f = FrameOver(bits, 180, 10);
    ASSERT_TRUE(SnapFoldedLayout(f));
    ASSERT_EQ(5, SnapFoldRows(f));
    std::vector<BYTE> row(SNAP_FOLD_STRIDE);
    SnapFoldRow(f, 3, row.data()); // frame row 6
    for (int x : {0, 1, 100, 359})
        EXPECT_PIXEL(x / 2, 255 - x / 2, 7, PixelAt(row.data(), x)) << x;
    SnapFoldRow(f, 4, row.data()); // frame row 8
    EXPECT_PIXEL(80, 81, 82, PixelAt(row.data(), 0));
    EXPECT_PIXEL(80, 81, 82, PixelAt(row.data(), 359));
}

// Width 200 (stride 600), 10 rows: m = 1140 + 1080k. Run 0 is row 1 from byte 60 (pixels 20-199); run 1
// starts at byte 180 of row 3 (pixels 60-199) and goes on with 40 pixels from the start of row 2; run 4
// takes pixels 180-199 of row 9, then 160 pixels of row 8.
TEST(SnapFolded, RunsThatCrossARowGoOnInTheRowBefore)
{
    std::vector<BYTE> bits = MakeFrame(200, 10, FoldTestColour);
    SNAPFRAME f = FrameOver(bits, 200, 10);
    ASSERT_TRUE(SnapFoldedLayout(f));
    std::vector<BYTE> row(SNAP_FOLD_STRIDE);

    SnapFoldRow(f, 0, row.data());
    EXPECT_PIXEL(20, 1, 99, PixelAt(row.data(), 0));
    EXPECT_PIXEL(20, 1, 99, PixelAt(row.data(), 1));
    EXPECT_PIXEL(199, 1, 99, PixelAt(row.data(), 359));

    SnapFoldRow(f, 1, row.data());
    EXPECT_PIXEL(60, 3, 99, PixelAt(row.data(), 0));
    EXPECT_PIXEL(199, 3, 99, PixelAt(row.data(), 279));
    EXPECT_PIXEL(20, 21, 22, PixelAt(row.data(), 280));
    EXPECT_PIXEL(20, 21, 22, PixelAt(row.data(), 359));

    SnapFoldRow(f, 4, row.data());
    EXPECT_PIXEL(180, 9, 99, PixelAt(row.data(), 0));
    EXPECT_PIXEL(199, 9, 99, PixelAt(row.data(), 39));
    EXPECT_PIXEL(80, 81, 82, PixelAt(row.data(), 40));

    // As a grab: 360 wide, 5 rows of 1080 bytes.
    SNAPGRAB g = SnapPlanFoldedGrab(f);
    EXPECT_EQ(360, g.width);
    EXPECT_EQ(5, g.rows);
    EXPECT_EQ(1080, g.stride);
    EXPECT_EQ(5400u, g.size);
}

// The test looks at rows 0, 2, 4 and 8, and the runs must lie in the frame: a frame narrower than a run
// would have them start before the frame, a frame of fewer than 9 rows has no row 8.
TEST(SnapFolded, OnlyFramesTheUnfoldingFitsTakeThePath)
{
    struct Case {
        int width, rows;
        bool uniformEvenRows;
        bool folded;
    } cases[] = {
        {180, 10, true, true},  {200, 10, true, true},  {720, 480, true, true},
        {178, 10, true, false}, {100, 20, true, false}, {8, 40, true, false},
        {180, 9, true, true},   {180, 8, true, false},  {720, 480, false, false},
    };
    for (const Case& c : cases) {
        std::vector<BYTE> bits = MakeFrame(c.width, c.rows, [&](int x, int y) {
            if (!c.uniformEvenRows && y == 4)
                return Bgr{x % 2 * 200, 0, 0}; // bars: a row that is not one colour
            return FoldTestColour(x, y);
        });
        SNAPFRAME f = FrameOver(bits, c.width, c.rows);
        EXPECT_EQ(c.folded, SnapFoldedLayout(f)) << c.width << " x " << c.rows;
    }
    // A frame of colour bars, whatever its size, keeps the ordinary path.
    std::vector<BYTE> bars = MakeFrame(320, 240, [](int x, int) { return Bgr{x * 7 / 320 * 30, 0, 0}; });
    EXPECT_FALSE(SnapFoldedLayout(FrameOver(bars, 320, 240)));
}

TEST(SnapLimit, HeaderValuesAreCutToThePixelArea)
{
    struct Case {
        uint16_t width, height;
        uint32_t size;
        int expectWidth, expectHeight;
        uint32_t expectSize;
    } cases[] = {
        {768, 576, 1327104, 768, 576, 1327104},   {320, 240, 230400, 320, 240, 230400},
        {0, 0, 0, 768, 576, 1327104},             {1024, 800, 2457600, 768, 576, 1327104},
        {0xFFFF, 0xFFFF, 0xFFFFFFFF, 768, 576, 1327104},
    };
    for (const Case& c : cases) {
        SNAPLIMIT l = SnapLimitFromHeader(c.width, c.height, c.size);
        EXPECT_EQ(c.expectWidth, l.width) << c.width;
        EXPECT_EQ(c.expectHeight, l.height) << c.height;
        EXPECT_EQ(c.expectSize, l.size) << c.size;
    }
    SNAPLIMIT d = SnapDefaultLimit();
    EXPECT_EQ(640, d.width);
    EXPECT_EQ(480, d.height);
    EXPECT_EQ(921600u, d.size);
}

TEST(SnapGrab, TheFrameIsCutToTheRequestAndTheLimit)
{
    const SNAPLIMIT whole = SnapLimitFromHeader(0, 0, 0);
    // A limit that bypassed the header's cut still never lets a grab out of the area.
    const SNAPLIMIT wild = {100000, 100000, 0xFFFFFFFF};
    struct Case {
        int frameWidth, frameRows;
        uint16_t askedWidth, askedHeight;
        SNAPLIMIT limit;
        int width, rows, stride;
        uint32_t size;
    } cases[] = {
        {720, 480, 0, 0, SnapDefaultLimit(), 640, 480, 1920, 921600}, // no request: the largest picture
        {720, 480, 320, 240, whole, 320, 240, 960, 230400},
        {320, 240, 640, 480, whole, 320, 240, 960, 230400},           // never more than the frame
        {161, 10, 0, 0, whole, 161, 10, 484, 4840},                   // rows padded to 4 bytes
        {720, 480, 0, 5, whole, 720, 5, 2160, 10800},
        {1024, 800, 0xFFFF, 0xFFFF, SnapLimitFromHeader(0xFFFF, 0xFFFF, 0xFFFFFFFF), 768, 576, 2304, 1327104},
        {1024, 800, 0xFFFF, 0xFFFF, wild, 768, 576, 2304, 1327104},
    };
    for (const Case& c : cases) {
        std::vector<BYTE> bits((size_t)SnapStride(c.frameWidth) * c.frameRows);
        SNAPGRAB g = SnapPlanGrab(FrameOver(bits, c.frameWidth, c.frameRows), c.askedWidth, c.askedHeight, c.limit);
        EXPECT_EQ(c.width, g.width) << c.frameWidth << " x " << c.frameRows;
        EXPECT_EQ(c.rows, g.rows);
        EXPECT_EQ(c.stride, g.stride);
        EXPECT_EQ(c.size, g.size);
        EXPECT_LE(g.size, (uint32_t)SHAREDFRAME_PIXEL_BYTES);
    }
}

TEST(SnapGrab, RowsAreCopiedPaddedWithZeros)
{
    std::vector<BYTE> bits = MakeFrame(5, 3, [](int x, int y) { return Bgr{x, y, 50 + x}; });
    SNAPFRAME f = FrameOver(bits, 5, 3);
    SNAPGRAB g = SnapPlanGrab(f, 2, 0, SnapLimitFromHeader(0, 0, 0));
    ASSERT_EQ(2, g.width);
    ASSERT_EQ(8, g.stride);
    std::vector<BYTE> out(g.size + 4, 0xAA);
    SnapCopyGrab(f, g, out.data());
    const BYTE expected[] = {0, 0, 50, 1, 0, 51, 0, 0, 0, 1, 50, 1, 1, 51, 0, 0, 0, 2, 50, 1, 2, 51, 0, 0};
    ASSERT_EQ(sizeof(expected), g.size);
    EXPECT_EQ(0, memcmp(expected, out.data(), sizeof(expected)));
    EXPECT_EQ(0xAA, out[g.size]); // nothing past the grab
}

// A frame of fewer bytes than its rows says has only its whole rows.
TEST(SnapGrab, AShortSampleHasOnlyItsWholeRows)
{
    std::vector<BYTE> bits(2160 * 10 + 100);
    SNAPFRAME f = SnapFrameOf(bits.data(), (long)bits.size(), 720, 480);
    EXPECT_EQ(10, f.rows);
    EXPECT_EQ(2160, f.stride);
    EXPECT_EQ(0, SnapFrameOf(bits.data(), 0, 720, 480).rows);
    EXPECT_EQ(0, SnapFrameOf(bits.data(), (long)bits.size(), 0, 480).rows);
}

TEST(SnapBmp, HeadersOfA720x480Picture)
{
    BYTE h[SNAP_BMP_HEADERS];
    SnapBmpHeaders(720, 480, h);
    auto u32 = [&](int at) { return (uint32_t)(h[at] | h[at + 1] << 8 | h[at + 2] << 16 | (uint32_t)h[at + 3] << 24); };
    auto u16 = [&](int at) { return h[at] | h[at + 1] << 8; };
    EXPECT_EQ('B', h[0]);
    EXPECT_EQ('M', h[1]);
    EXPECT_EQ(1036854u, u32(2)); // 54 + 480 x 2160
    EXPECT_EQ(0u, u32(6));
    EXPECT_EQ(54u, u32(10));
    EXPECT_EQ(40u, u32(14));
    EXPECT_EQ(720u, u32(18));
    EXPECT_EQ(480u, u32(22));
    EXPECT_EQ(1, u16(26));
    EXPECT_EQ(24, u16(28));
    EXPECT_EQ(0u, u32(30));
    EXPECT_EQ(1036800u, u32(34));
    for (int at = 38; at < 54; at += 4)
        EXPECT_EQ(0u, u32(at)) << at;
    SnapBmpHeaders(161, -10, h);
    EXPECT_EQ(54u + 4840u, u32(2));
    EXPECT_EQ(0xFFFFFFF6u, u32(22)); // a top-down picture keeps its sign
}

TEST(SnapRequest, TheCommandByteAndThePendingRequestDecide)
{
    struct Case {
        bool open;
        uint8_t command;
        long pending;
        SNAP_REQUEST expected;
    } cases[] = {
        {true, SHM_CMD_GRAB, SNAP_PENDING_IDLE, SNAP_REQUEST_GRAB},
        {true, SHM_CMD_GRAB, SNAP_PENDING_BMPFILE, SNAP_REQUEST_GRAB},
        {false, SHM_CMD_GRAB, SNAP_PENDING_IDLE, SNAP_REQUEST_NONE}, // no shared frame: no grab
        {true, SHM_CMD_CLIPBOARD, SNAP_PENDING_IDLE, SNAP_REQUEST_CLIPBOARD},
        {false, 0, SNAP_PENDING_CLIPBOARD, SNAP_REQUEST_CLIPBOARD},
        {true, SHM_CMD_BMPFILE, SNAP_PENDING_CLIPBOARD, SNAP_REQUEST_CLIPBOARD},
        {true, SHM_CMD_BMPFILE, SNAP_PENDING_IDLE, SNAP_REQUEST_BMPFILE},
        {false, 0, SNAP_PENDING_BMPFILE, SNAP_REQUEST_BMPFILE},
        {true, 0, SNAP_PENDING_IDLE, SNAP_REQUEST_NONE},
        {true, 0, SNAP_PENDING_SERVING, SNAP_REQUEST_NONE},
        {true, 4, SNAP_PENDING_IDLE, SNAP_REQUEST_NONE},
        {true, 0xFF, SNAP_PENDING_IDLE, SNAP_REQUEST_NONE},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, SnapChooseRequest(c.open, c.command, c.pending))
            << c.open << " " << (int)c.command << " " << c.pending;
}

// Rows whose length is no multiple of 4: the effects touch the pixels, never the padding.
TEST(SnapEffects, PaddingOfRowsIsLeftAlone)
{
    std::vector<BYTE> bits = MakeFrame(3, 2, [](int x, int y) { return Bgr{x, y, 9}; });
    SnapApplyEffect(SNAP_EFFECT_XOR, bits.data(), 3, 2, 12);
    const BYTE expected[] = {255, 255, 246, 254, 255, 246, 253, 255, 246, 0xEE, 0xEE, 0xEE,
                             255, 254, 246, 254, 254, 246, 253, 254, 246, 0xEE, 0xEE, 0xEE};
    EXPECT_EQ(0, memcmp(expected, bits.data(), sizeof(expected)));
}

} // namespace
