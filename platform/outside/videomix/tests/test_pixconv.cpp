// The picture converter on pixels worked by hand: each layout's bytes, BT.601 studio-range YUV, 16-bit
// expansion, and the order of rows between top-down and bottom-up pictures; and the video types it refuses.
#include "videotypes.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

struct Rgb {
    int r, g, b;
};

// A 2 x 1 picture in a layout and the two pixels it holds, as red, green, blue.
struct PixelCase {
    const char* what;
    PixelFormat format;
    std::vector<BYTE> bytes;
    Rgb first, second;
};

// The RGB32 pixels of a bottom-up 2 x 1 picture.
std::vector<Rgb> ToRgb32(PixelFormat format, const std::vector<BYTE>& bytes, int width, int height)
{
    DsMediaType in = VideoType(format, width, height);
    PictureDesc s;
    EXPECT_TRUE(DescribeVideoType(&in, &s));
    PictureDesc d = RgbPicture(PixelFormat::Rgb32, width, height);
    std::vector<BYTE> out(d.imageBytes, 0xEE);
    std::vector<BYTE> src(bytes);
    src.resize(s.imageBytes);
    ConvertPicture(src.data(), s, out.data(), d);
    std::vector<Rgb> px;
    for (size_t i = 0; i + 3 < out.size(); i += 4)
        px.push_back({out[i + 2], out[i + 1], out[i]});
    return px;
}

TEST(PixelConversion, EachLayoutReadsAsWorkedByHand)
{
    const PixelCase cases[] = {
        // Y 235 is white, Y 16 black; U and V 128 carry no colour.
        {"UYVY white, black", PixelFormat::Uyvy, {128, 235, 128, 16}, {255, 255, 255}, {0, 0, 0}},
        {"YUY2 white, black", PixelFormat::Yuy2, {235, 128, 16, 128}, {255, 255, 255}, {0, 0, 0}},
        // BT.601 red is Y 81, U 90, V 240; mid grey Y 126 gives 128.
        {"UYVY red, grey", PixelFormat::Uyvy, {90, 81, 240, 81}, {255, 0, 0}, {255, 0, 0}},
        {"YUY2 grey", PixelFormat::Yuy2, {126, 128, 126, 128}, {128, 128, 128}, {128, 128, 128}},
        // Blue, green, red bytes in memory.
        {"RGB24", PixelFormat::Rgb24, {0x10, 0x20, 0x30, 0x40, 0x50, 0x60}, {0x30, 0x20, 0x10}, {0x60, 0x50, 0x40}},
        {"RGB32", PixelFormat::Rgb32, {1, 2, 3, 0, 4, 5, 6, 0}, {3, 2, 1}, {6, 5, 4}},
        // 5-6-5 and 5-5-5 words, little-endian; a full 5-bit field is 255, a full 6-bit one too.
        {"RGB565 red, green", PixelFormat::Rgb565, {0x00, 0xF8, 0xE0, 0x07}, {255, 0, 0}, {0, 255, 0}},
        {"RGB565 blue, 1/2 grey", PixelFormat::Rgb565, {0x1F, 0x00, 0x10, 0x84}, {0, 0, 255}, {132, 130, 132}},
        {"RGB555 red, blue", PixelFormat::Rgb555, {0x00, 0x7C, 0x1F, 0x00}, {255, 0, 0}, {0, 0, 255}},
        {"RGB555 green", PixelFormat::Rgb555, {0xE0, 0x03, 0x00, 0x00}, {0, 255, 0}, {0, 0, 0}},
    };
    for (const PixelCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Rgb> px = ToRgb32(c.format, c.bytes, 2, 1);
        ASSERT_EQ(2u, px.size());
        EXPECT_EQ(c.first.r, px[0].r);
        EXPECT_EQ(c.first.g, px[0].g);
        EXPECT_EQ(c.first.b, px[0].b);
        EXPECT_EQ(c.second.r, px[1].r);
        EXPECT_EQ(c.second.g, px[1].g);
        EXPECT_EQ(c.second.b, px[1].b);
    }
}

TEST(PixelConversion, RowsKeepTheirPlaceOnTheScreen)
{
    // A 1 x 3 RGB24 picture stored top-down (negative height): rows red, green, blue from the top. The
    // bottom-up RGB32 result keeps the bottom row (blue) first in memory.
    DsMediaType in = VideoType(PixelFormat::Rgb24, 1, -3);
    PictureDesc s;
    ASSERT_TRUE(DescribeVideoType(&in, &s));
    EXPECT_FALSE(s.bottomUp);
    EXPECT_EQ(4, s.stride); // rows are padded to whole 32-bit words
    const BYTE src[12] = {0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 0};
    PictureDesc d = RgbPicture(PixelFormat::Rgb32, 1, 3);
    BYTE out[12] = {};
    ConvertPicture(src, s, out, d);
    const BYTE expected[12] = {255, 0, 0, 0, 0, 255, 0, 0, 0, 0, 255, 0};
    EXPECT_EQ(0, memcmp(expected, out, sizeof(out)));

    // YUV is top-down whatever the sign of its height.
    DsMediaType yuv = VideoType(PixelFormat::Uyvy, 2, 3, true);
    ASSERT_TRUE(DescribeVideoType(&yuv, &s));
    EXPECT_FALSE(s.bottomUp);
    EXPECT_EQ(3, s.height);
    EXPECT_EQ(12u, s.imageBytes);
}

TEST(PixelConversion, TypesItCannotDescribeAreRefused)
{
    PictureDesc d;
    DsMediaType ok = VideoType(PixelFormat::Rgb24, 320, 240);
    EXPECT_TRUE(DescribeVideoType(&ok, &d));
    EXPECT_EQ(960, d.stride);
    EXPECT_EQ(230400u, d.imageBytes);

    struct Bad {
        const char* what;
        DsMediaType mt;
    };
    std::vector<Bad> bad;
    bad.push_back({"odd YUV width", VideoType(PixelFormat::Uyvy, 3, 2)});
    bad.push_back({"too wide", VideoType(PixelFormat::Rgb32, 5000, 2)});
    bad.push_back({"no height", VideoType(PixelFormat::Rgb32, 8, 0)});
    DsMediaType bits = VideoType(PixelFormat::Rgb24, 8, 8);
    reinterpret_cast<VIDEOINFOHEADER*>(bits.pbFormat)->bmiHeader.biBitCount = 32;
    bad.push_back({"bit count not the subtype's", bits});
    DsMediaType shortBlock = VideoType(PixelFormat::Rgb24, 8, 8);
    shortBlock.cbFormat = sizeof(VIDEOINFOHEADER) - 4;
    bad.push_back({"block too short", shortBlock});
    DsMediaType noMasks = VideoType(PixelFormat::Rgb565, 8, 8);
    noMasks.cbFormat = sizeof(VIDEOINFOHEADER);
    bad.push_back({"bit fields without masks", noMasks});
    DsMediaType mpeg = VideoType(PixelFormat::Rgb24, 8, 8);
    mpeg.SetSubtype(MEDIASUBTYPE_MPEG1Payload);
    bad.push_back({"compressed", mpeg});
    DsMediaType audio = VideoType(PixelFormat::Rgb24, 8, 8);
    audio.SetType(MEDIATYPE_Audio);
    bad.push_back({"not video", audio});
    for (const Bad& b : bad)
        EXPECT_FALSE(DescribeVideoType(&b.mt, &d)) << b.what;
}

} // namespace
