/*
 * Checks the BMP rules, the 24-bit converter, the file writer and the painter by building pictures
 * in memory, writing them to a scratch folder beside the test program and inspecting the bytes or
 * window pixels that result. Conversion tests go through Convert, which checks the output header,
 * and then PixelAt, which reads single colours from the returned bytes. Painting tests share a
 * window that is filled with grey first, so a pixel still grey was never painted. Refusal tests
 * damage one good picture in a single way per case and look at the return value.
 */
#include "bmptestutil.h"
#include "stillimg/bmpfile.h"
#include "testsupport.h"

#include <gtest/gtest.h>

using namespace bmptest;
using namespace testsupport;

namespace
{

// The result of CreateDirectoryA is ignored because the call fails when the folder already exists,
// so tests can call this in any order.
std::string Dir()
{
    std::string d = ExeDir() + "\\bmptest.tmp";
    CreateDirectoryA(d.c_str(), nullptr);
    return d;
}

TEST(BmpRules, RowStride)
{
    // Rows are padded to whole 32-bit words: 24 bits x 5 pixels = 120 bits, which takes 4 words or
    // 16 bytes, and 2 bits x 17 = 34 bits takes 2 words or 8 bytes. Width 0 gives 0.
    struct {
        int bits, width, stride;
    } cases[] = {{32, 3, 12}, {24, 1, 4}, {24, 5, 16}, {24, 768, 2304}, {16, 3, 8}, {8, 5, 8}, {4, 9, 8},
                 {4, 8, 4},   {2, 13, 4}, {2, 17, 8},  {1, 33, 8},      {1, 32, 4}, {24, 0, 0}};
    for (auto& c : cases) {
        EXPECT_EQ(c.stride, DibRowStride(c.bits, c.width)) << c.bits << " bits, width " << c.width;
        EXPECT_EQ(c.stride, DibRowBytes(c.bits, c.width));
    }
}

TEST(BmpRules, RatioName)
{
    // The ratio replaces the last character of the upper-cased name. Ratio 1 gives P, 2 to 9 their
    // digit, and from 10 on letters starting at A. Ratio 24 is O, but 25 is Q, because P already
    // means ratio 1. Z is reached at 34, and 35 moves on to the byte 0x80.
    struct {
        const char* name;
        int ratio;
        const char* out;
    } cases[] = {
        {"c:\\snap\\tv0001.bmp", 1, "C:\\SNAP\\TV0001.BMP"},
        {"c:\\snap\\tv0001.bmp", 2, "C:\\SNAP\\TV0001.BM2"},
        {"c:\\snap\\tv0001.bmp", 9, "C:\\SNAP\\TV0001.BM9"},
        {"c:\\snap\\tv0001.bmp", 10, "C:\\SNAP\\TV0001.BMA"},
        {"c:\\snap\\tv0001.bmp", 12, "C:\\SNAP\\TV0001.BMC"},
        {"c:\\snap\\tv0001.bmp", 24, "C:\\SNAP\\TV0001.BMO"},
        {"c:\\snap\\tv0001.bmp", 25, "C:\\SNAP\\TV0001.BMQ"},
        {"c:\\snap\\tv0001.bmp", 34, "C:\\SNAP\\TV0001.BMZ"},
        {"c:\\snap\\tv0001.bmp", 35, "C:\\SNAP\\TV0001.BM\x80"},
        {"x", 1, "P"},
    };
    for (auto& c : cases) {
        char out[MAX_PATH];
        EXPECT_STREQ(c.out, BmpRatioName(c.name, out, sizeof(out), c.ratio)) << c.ratio;
    }
    // The name "longname.bmp" needs 13 bytes with its terminator and the buffer has 8, so the
    // result must be null rather than a shortened name.
    char out[8];
    EXPECT_EQ(nullptr, BmpRatioName("", out, sizeof(out), 1));
    EXPECT_EQ(nullptr, BmpRatioName("a.bmp", out, sizeof(out), 0));
    EXPECT_EQ(nullptr, BmpRatioName("longname.bmp", out, sizeof(out), 1)); // does not fit
}

TEST(BmpRules, MadeHeaderBytes)
{
    BmpHeader h;
    BmpMakeHeader(8, 10, 3, &h);
    // The struct is compared as raw bytes, so it must be packed: padding after the 14-byte file
    // header would shift each later offset. For 8 bits, width 10 gives rows of 12 bytes, and the
    // size is 36 + 54 + 1024 = 1114.
    std::string b((const char*)&h, sizeof(h));
    EXPECT_EQ("BM", b.substr(0, 2));
    EXPECT_EQ(12u * 3 + 54 + 1024, Get32(b, 2)); // file size
    EXPECT_EQ(0u, Get32(b, 6));                  // reserved words
    EXPECT_EQ(54u + 1024, Get32(b, 10));         // pixel-data offset
    EXPECT_EQ(40u, Get32(b, 14));
    EXPECT_EQ(10u, Get32(b, 18));
    EXPECT_EQ(3u, Get32(b, 22));
    EXPECT_EQ(1u, Get16(b, 26));
    EXPECT_EQ(8u, Get16(b, 28));
    EXPECT_EQ(0u, Get32(b, 30));
    EXPECT_EQ(36u, Get32(b, 34));
    for (size_t at = 38; at < 54; at += 4)
        EXPECT_EQ(0u, Get32(b, at)) << at;
    // No colour table at 24 bits, so the pixels start right at 54. Width 5 gives 16-byte rows, two
    // of them 32 bytes.
    BmpMakeHeader(24, 5, 2, &h);
    EXPECT_EQ(54u, h.file.bfOffBits);
    EXPECT_EQ(54u + 32, h.file.bfSize);
}

// Converts the file and returns the target's bytes; checks the 24-bit header at its offsets.
std::string Convert(const std::string& bmp, int width, int height)
{
    std::string dir = Dir();
    std::string src = dir + "\\src.bmp", dst = dir + "\\dst.bmp";
    // EXPECT is used throughout because gtest's ASSERT macros need a function returning void, and
    // this one returns the bytes.
    EXPECT_TRUE(WriteFileBytes(src, bmp));
    EXPECT_EQ(1, BmpTo24Bit(src.c_str(), dst.c_str()));
    std::string out = ReadFileBytes(dst);
    int stride = DibRowStride(24, width);
    EXPECT_EQ((size_t)54 + stride * height, out.size());
    // Guards the header reads below, which would run past the end of a shorter result.
    if (out.size() >= 54) {
        EXPECT_EQ("BM", out.substr(0, 2));
        EXPECT_EQ(out.size(), Get32(out, 2));
        EXPECT_EQ(54u, Get32(out, 10));
        EXPECT_EQ(40u, Get32(out, 14));
        EXPECT_EQ((uint32_t)width, Get32(out, 18));
        EXPECT_EQ((uint32_t)height, Get32(out, 22));
        EXPECT_EQ(24u, Get16(out, 28));
        EXPECT_EQ(0u, Get32(out, 30));
        EXPECT_EQ((uint32_t)(stride * height), Get32(out, 34));
    }
    RemoveFile(src);
    RemoveFile(dst);
    return out;
}

// Pixel x of the bottom row of a converted file, as "b,g,r".
std::string PixelAt(const std::string& out, int x, int row = 0, int width = 0)
{
    // Rows count from the bottom, as stored. The width matters only when row is not 0, so its
    // default of 0 is enough for the bottom row. For x = 1, row = 1, width = 2 the offset is 54 +
    // 8 + 3 = 65.
    size_t at = 54 + (size_t)row * DibRowStride(24, width) + 3 * x;
    char s[32];
    sprintf(s, "%d,%d,%d", (uint8_t)out[at], (uint8_t)out[at + 1], (uint8_t)out[at + 2]);
    return s;
}

TEST(BmpTo24Bit, EveryDepth)
{
    // RGBQUAD lists blue, green, red, so entry 2 reads back as "10,20,30" and entry 5 is red.
    std::vector<RGBQUAD> pal = {{0, 0, 0, 0}, {255, 255, 255, 0}, {10, 20, 30, 0},
                                {0, 0, 0, 0}, {0, 0, 0, 0},       {0, 0, 255, 0}};
    // 1 bit: alternating black and white, leftmost pixel in the top bit.
    std::string o = Convert(MakeBmp(1, 10, 1, pal, {0x55, 0x40, 0, 0}), 10, 1);
    // 0x55 is 01010101 and 0x40 starts with 01, so odd pixels take entry 1, white. Ten pixels make
    // the reader cross into a second byte.
    for (int x = 0; x < 10; x++)
        EXPECT_EQ(x % 2 ? "255,255,255" : "0,0,0", PixelAt(o, x)) << x;
    // 4 bits: 0x12 gives entry 1 then entry 2.
    o = Convert(MakeBmp(4, 2, 1, pal, {0x12, 0, 0, 0}), 2, 1);
    EXPECT_EQ("255,255,255", PixelAt(o, 0));
    EXPECT_EQ("10,20,30", PixelAt(o, 1));
    // 8 bits: entry 5 is pure red, stored blue, green, red.
    o = Convert(MakeBmp(8, 3, 1, pal, {5, 2, 5, 0}), 3, 1);
    EXPECT_EQ("0,0,255", PixelAt(o, 0));
    EXPECT_EQ("10,20,30", PixelAt(o, 1));
    // 16 bits, 5-6-5.
    o = Convert(MakeBmp(16, 3, 1, {}, {0x00, 0xF8, 0xE0, 0x07, 0x1F, 0x00, 0, 0}), 3, 1);
    // The 5-6-5 fields are shifted up with their low bits left zero: red 31 x 8 = 248 and green 63
    // x 4 = 252, not 255.
    EXPECT_EQ("0,0,248", PixelAt(o, 0));
    EXPECT_EQ("0,252,0", PixelAt(o, 1));
    EXPECT_EQ("248,0,0", PixelAt(o, 2));
    // 24 bits copied; two rows keep their order.
    o = Convert(MakeBmp(24, 2, 2, {}, {1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0}), 2, 2);
    EXPECT_EQ("7,8,9", PixelAt(o, 0, 0, 2)); // the bottom row is stored first
    EXPECT_EQ("4,5,6", PixelAt(o, 1, 1, 2));
    // 32 bits: the fourth byte dropped.
    o = Convert(MakeBmp(32, 2, 1, {}, {1, 2, 3, 99, 4, 5, 6, 98}), 2, 1);
    EXPECT_EQ("1,2,3", PixelAt(o, 0));
    EXPECT_EQ("4,5,6", PixelAt(o, 1));
}

TEST(BmpTo24Bit, RefusesWhatItCannotReadSafely)
{
    std::string dir = Dir();
    std::string src = dir + "\\bad.bmp", dst = dir + "\\bad24.bmp";
    // Width 6 gives 8-byte rows, so four rows need exactly the 32 bytes given here.
    std::string good = MakeBmp(8, 6, 4, {}, std::vector<uint8_t>(32, 1));
    struct {
        const char* what;
        size_t at;
        uint32_t value;
        bool word;
    } cases[] = {
        {"not BM", 0, 0x5A4D, true},
        {"file size disagrees", 2, 9999, false},
        {"zero height", 22, 0, false},
        {"oversized height", 22, 0x10000000, false},
        {"top-down", 22, (uint32_t)-4, false},
        {"zero width", 18, 0, false},
        {"2 bits per pixel", 28, 2, true},
        {"12 bits per pixel", 28, 12, true},
        {"image size too small for the rows", 34, 8, false},
    };
    for (auto& c : cases) {
        std::string b = good;
        // Two-byte fields are patched as words. A 32-bit write at 28 would also overwrite the
        // compression field at 30, and the case would no longer test the depth alone.
        if (c.word)
            Put16(b, c.at, c.value);
        else
            Put32(b, c.at, c.value);
        if (c.at == 34)
            Put32(b, 2, 54 + 1024 + 8); // consistent sizes, but too few pixel bytes
        ASSERT_TRUE(WriteFileBytes(src, b));
        EXPECT_EQ(0, BmpTo24Bit(src.c_str(), dst.c_str())) << c.what;
    }
    // The header is intact and still promises the full size, but the last pixel byte is gone.
    ASSERT_TRUE(WriteFileBytes(src, good.substr(0, good.size() - 1)));
    EXPECT_EQ(0, BmpTo24Bit(src.c_str(), dst.c_str())) << "truncated";
    RemoveFile(src);
    EXPECT_EQ(0, BmpTo24Bit(src.c_str(), dst.c_str())) << "missing";
    RemoveFile(dst);
}

TEST(BmpWriteFile, WritesOverALargerFileAndAReadOnlyOne)
{
    std::string dir = Dir();
    std::string name = dir + "\\snap.bmp";
    // The old file is far longer than the 70 bytes written below, so a writer that did not
    // truncate it would leave a tail and fail the size check.
    ASSERT_TRUE(WriteFileBytes(name, std::string(5000, 'x')));
    SetFileAttributesA(name.c_str(), FILE_ATTRIBUTE_READONLY);

    // The palette must directly follow the header, because BmpWriteFile receives only the header
    // pointer and the pixels, yet the file has to contain these colours.
    struct {
        BITMAPINFOHEADER bi;
        RGBQUAD pal[2];
    } dib = {};
    dib.bi.biSize = 40;
    dib.bi.biWidth = 9;
    dib.bi.biHeight = 2;
    dib.bi.biPlanes = 1;
    dib.bi.biBitCount = 1;
    dib.pal[1] = {255, 255, 255, 0};
    // Nine 1-bit pixels take two bytes, padded to four per row, so two rows are 8 bytes.
    uint8_t rows[8] = {0xAA, 0x80, 0, 0, 0x55, 0, 0, 0};
    EXPECT_NE(-1, BmpWriteFile(&dib.bi, rows, name.c_str(), 1));
    // The field was zero on entry: the writer fills it in the caller's own header.
    EXPECT_EQ(8u, dib.bi.biSizeImage);
    std::string b = ReadFileBytes(name);
    ASSERT_EQ((size_t)54 + 8 + 8, b.size());
    EXPECT_EQ(b.size(), Get32(b, 2));
    EXPECT_EQ(62u, Get32(b, 10));
    EXPECT_EQ(1u, Get16(b, 28));
    EXPECT_EQ(8u, Get32(b, 34));
    // Byte 58 is the blue of palette entry 1, showing that the colours came from behind the
    // header.
    EXPECT_EQ(0xFFu, (uint8_t)b[54 + 4]);
    EXPECT_EQ(std::string((const char*)rows, 8), b.substr(62));
    EXPECT_EQ(0u, GetFileAttributesA(name.c_str()) & FILE_ATTRIBUTE_READONLY);

    // A reduced copy is named with the ratio's digit.
    EXPECT_NE(-1, BmpWriteFile(&dib.bi, rows, name.c_str(), 2));
    EXPECT_TRUE(FileExists(dir + "\\SNAP.BM2"));
    RemoveFile(dir + "\\SNAP.BM2");
    RemoveFile(name);
    EXPECT_EQ(-1, BmpWriteFile(&dib.bi, rows, (dir + "\\missing\\x.bmp").c_str(), 1));
    // A zero height is refused even though the path itself is writable.
    dib.bi.biHeight = 0;
    EXPECT_EQ(-1, BmpWriteFile(&dib.bi, rows, name.c_str(), 1));
}

// ---- Painting
// ----------------------------------------------------------------------------------------------

class PaintTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        wnd_ = ShowPixelWindow(0, 0, 300, 200);
        ASSERT_NE(nullptr, wnd_);
        Clear();
    }
    // Neither the test pictures nor the black margin contain this grey, so it marks untouched
    // pixels.
    void Clear()
    {
        HDC dc = GetDC(wnd_);
        RECT r = {0, 0, 300, 200};
        HBRUSH grey = CreateSolidBrush(RGB(128, 128, 128));
        FillRect(dc, &r, grey);
        DeleteObject(grey);
        ReleaseDC(wnd_, dc);
    }
    void TearDown() override { DestroyWindow(wnd_); }
    COLORREF At(int x, int y)
    {
        HDC dc = GetDC(wnd_);
        COLORREF c = GetPixel(dc, x, y);
        ReleaseDC(wnd_, dc);
        return c;
    }
    HWND wnd_ = nullptr;
};

// A 100 x 80 picture: red, with a green top-left and a blue bottom-right pixel.
std::string Picture100x80(int bits)
{
    const int w = 100, h = 80;
    if (bits == 8) {
        // Entry 0 is red, so the zero-filled rows are red already and just the two corner pixels
        // need an index.
        std::vector<RGBQUAD> pal = {{0, 0, 255, 0}, {0, 255, 0, 0}, {255, 0, 0, 0}};
        int stride = DibRowStride(8, w);
        std::vector<uint8_t> rows((size_t)stride * h, 0);
        rows[0] = 1;
        rows[(size_t)stride * (h - 1) + w - 1] = 2;
        return MakeBmp(8, w, h, pal, rows);
    }
    std::vector<uint8_t> bgr((size_t)3 * w * h);
    for (int i = 0; i < w * h; i++) {
        bgr[3 * i] = 0;
        bgr[3 * i + 1] = 0;
        bgr[3 * i + 2] = 255;
    }
    // Pixel 0 turns from red to green. The last pixel, 7999, starts at byte 23997 and turns blue.
    bgr[1] = 255, bgr[2] = 0;
    bgr[(size_t)3 * (w * h - 1)] = 255, bgr[(size_t)3 * (w * h - 1) + 2] = 0;
    return MakeBmp(24, w, h, {}, Rows24(bgr, w, h));
}

TEST_F(PaintTest, CentredOnBlackWithoutStretching)
{
    std::string file = Dir() + "\\paint.bmp";
    for (int bits : {24, 8}) {
        // Without this the 8-bit pass could succeed on pixels left by the 24-bit one.
        Clear();
        ASSERT_TRUE(WriteFileBytes(file, Picture100x80(bits)));
        SetFileAttributesA(file.c_str(), FILE_ATTRIBUTE_READONLY);
        // The margins are (200 - 100) / 2 = 50 and (100 - 80) / 2 = 10, so the picture covers (50,
        // 10) to (149, 89).
        EXPECT_EQ(1, BmpPaintFile(wnd_, file.c_str(), 0, 0, 200, 100, 0));
        EXPECT_EQ(RGB(0, 255, 0), At(50, 10)) << bits;  // the picture's top-left
        EXPECT_EQ(RGB(0, 0, 255), At(149, 89)) << bits; // its bottom-right
        EXPECT_EQ(RGB(255, 0, 0), At(100, 50)) << bits;
        EXPECT_EQ(RGB(0, 0, 0), At(49, 10)) << bits; // the black margin
        EXPECT_EQ(RGB(0, 0, 0), At(150, 95)) << bits;
        EXPECT_EQ(RGB(128, 128, 128), At(250, 150)) << bits; // outside the target
        EXPECT_EQ(0u, GetFileAttributesA(file.c_str()) & FILE_ATTRIBUTE_READONLY);
    }
    RemoveFile(file);
}

TEST_F(PaintTest, CutWhenSmallerAndStretchedOnRequest)
{
    std::string file = Dir() + "\\paint2.bmp";
    ASSERT_TRUE(WriteFileBytes(file, Picture100x80(24)));
    EXPECT_EQ(1, BmpPaintFile(wnd_, file.c_str(), 10, 10, 50, 40, 0));
    EXPECT_EQ(RGB(0, 255, 0), At(10, 10));
    // Without stretching, window pixel (59, 49) shows picture pixel (49, 39), which is red. The
    // blue corner is cut off.
    EXPECT_EQ(RGB(255, 0, 0), At(59, 49));
    EXPECT_EQ(RGB(128, 128, 128), At(60, 50));
    // The target is exactly twice the picture, so each corner pixel becomes a 2 x 2 square.
    EXPECT_EQ(1, BmpPaintFile(wnd_, file.c_str(), 0, 0, 200, 160, 1));
    EXPECT_EQ(RGB(0, 255, 0), At(0, 0));
    EXPECT_EQ(RGB(0, 0, 255), At(199, 159));
    RemoveFile(file);
}

TEST_F(PaintTest, NothingPaintedForEmptyMissingForeignOrDamagedFiles)
{
    std::string file = Dir() + "\\paint3.bmp";
    // Only the empty name returns 0. The missing and damaged files below return 1 although nothing
    // is painted, so the result does not tell whether a picture appeared.
    EXPECT_EQ(0, BmpPaintFile(wnd_, "", 0, 0, 200, 100, 0));
    RemoveFile(file);
    EXPECT_EQ(1, BmpPaintFile(wnd_, file.c_str(), 0, 0, 200, 100, 0));
    std::string good = Picture100x80(24);
    // In turn: a foreign signature, pixel rows cut short, and a file that ends inside its 54
    // header bytes.
    std::string bad[] = {"MZ" + good.substr(2), good.substr(0, good.size() - 100), good.substr(0, 30)};
    for (auto& b : bad) {
        ASSERT_TRUE(WriteFileBytes(file, b));
        EXPECT_EQ(1, BmpPaintFile(wnd_, file.c_str(), 0, 0, 200, 100, 0));
    }
    std::string zeroHeight = good;
    Put32(zeroHeight, 22, 0);
    ASSERT_TRUE(WriteFileBytes(file, zeroHeight));
    EXPECT_EQ(1, BmpPaintFile(wnd_, file.c_str(), 0, 0, 200, 100, 0));
    // The window is not cleared between the calls, so one grey check covers them all: (100, 50)
    // would lie in the picture and (10, 10) in the black margin.
    EXPECT_EQ(RGB(128, 128, 128), At(100, 50));
    EXPECT_EQ(RGB(128, 128, 128), At(10, 10));
    RemoveFile(file);
}

} // namespace
