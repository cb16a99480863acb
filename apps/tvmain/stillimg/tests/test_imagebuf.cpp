/*
 * Tests the picture buffer that is filled from the clipboard, together with the DIB accessors and
 * a few GDI drawing helpers. MakeDib builds a packed DIB, PutDib places it on the clipboard,
 * ImagePasteClipboard takes it into the buffer, and Draw renders the held picture into a memory
 * bitmap whose pixels can be compared. The buffer is shared state behind plain functions: the
 * clipboard fixture allocates it before each test and frees it afterwards. The clipboard belongs
 * to the whole desktop, so another program using it during a run can disturb these tests.
 */
#include "bmptestutil.h"
#include "stillimg/bmpfile.h"
#include "stillimg/imagebuf.h"
#include "testsupport.h"

#include <gtest/gtest.h>

using namespace bmptest;
using namespace testsupport;

namespace
{

// A packed DIB of the given depth whose pixel (x, y) (y from the top) has the colour colour(x, y).
template <typename Fn> std::string MakeDib(int bits, int width, int height, Fn colour)
{
    // biSizeImage stays 0, which is allowed for uncompressed rows, so readers must work out the
    // row bytes from width and depth.
    BITMAPINFOHEADER bi = {};
    bi.biSize = sizeof(bi);
    bi.biWidth = width;
    bi.biHeight = height;
    bi.biPlanes = 1;
    bi.biBitCount = (WORD)bits;
    std::string d((const char*)&bi, sizeof(bi));
    int stride = DibRowStride(bits, width);
    for (int row = 0; row < height; row++) {
        std::string r((size_t)stride, '\0');
        // The first stored row is the bottom one: with height 240, row 0 asks for the colours of y
        // = 239.
        int y = height - 1 - row;
        for (int x = 0; x < width; x++) {
            COLORREF c = colour(x, y);
            int R = GetRValue(c), G = GetGValue(c), B = GetBValue(c);
            if (bits == 16) {
                // Packs 5-6-5, low byte first. RGB(248, 252, 248) becomes 31, 63, 31, which is
                // 0xFFFF.
                unsigned p = ((R >> 3) << 11) | ((G >> 2) << 5) | (B >> 3);
                r[2 * x] = (char)p;
                r[2 * x + 1] = (char)(p >> 8);
            } else {
                int bpp = bits / 8;
                r[bpp * x] = (char)B;
                r[bpp * x + 1] = (char)G;
                r[bpp * x + 2] = (char)R;
                // The unused fourth byte gets a nonzero value, so a reader that mixed it into a
                // colour would be noticed.
                if (bpp == 4)
                    r[bpp * x + 3] = (char)0x5A;
            }
        }
        d += r;
    }
    return d;
}

class ClipboardTest : public ::testing::Test
{
  protected:
    // The clipboard needs a real owner window: after OpenClipboard(nullptr) and EmptyClipboard,
    // SetClipboardData fails. The 1024 x 768 buffer also sets the size limit that the refusal test
    // exceeds.
    void SetUp() override
    {
        owner_ = CreateWindowA("STATIC", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(nullptr, owner_);
        ASSERT_EQ(1, ImageBufferAlloc(1024, 768, 24));
    }
    // The clipboard is emptied while its owner window still exists, and skipped if another program
    // holds it open.
    void TearDown() override
    {
        ImageBufferFree();
        if (OpenClipboard(owner_)) {
            EmptyClipboard();
            CloseClipboard();
        }
        DestroyWindow(owner_);
    }
    // Puts a packed DIB on the clipboard; a block size below the DIB's own makes a damaged one.
    void PutDib(const std::string& dib, size_t blockSize = 0)
    {
        if (!blockSize)
            blockSize = dib.size();
        // The clipboard requires movable memory. When the block is larger than the DIB, the bytes
        // after the copy are left uninitialised.
        HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, blockSize);
        memcpy(GlobalLock(h), dib.data(), blockSize < dib.size() ? blockSize : dib.size());
        GlobalUnlock(h);
        ASSERT_TRUE(OpenClipboard(owner_));
        EmptyClipboard();
        // After success the system owns the handle, so it must not be freed here.
        ASSERT_NE(nullptr, SetClipboardData(CF_DIB, h));
        CloseClipboard();
    }
    void ClearClipboard()
    {
        ASSERT_TRUE(OpenClipboard(owner_));
        EmptyClipboard();
        CloseClipboard();
    }
    // Draws the held picture into a width x height 24-bit memory bitmap and returns the bitmap's pixels.
    std::vector<COLORREF> Draw(int width, int height, int sx, int sy, int sw, int sh)
    {
        BITMAPINFO bmi = {};
        bmi.bmiHeader.biSize = sizeof(bmi.bmiHeader);
        bmi.bmiHeader.biWidth = width;
        // A negative height makes the bitmap top-down, so pixel (x, y) is px[width * y + x] with y
        // from the top. At 32 bits per pixel the rows have no padding.
        bmi.bmiHeader.biHeight = -height;
        bmi.bmiHeader.biPlanes = 1;
        bmi.bmiHeader.biBitCount = 32;
        void* bits = nullptr;
        HDC dc = CreateCompatibleDC(nullptr);
        HBITMAP bmp = CreateDIBSection(dc, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
        HGDIOBJ old = SelectObject(dc, bmp);
        // Gives undrawn pixels a known colour, RGB(0x33, 0x33, 0x33), instead of leaving them to
        // look like black picture content.
        memset(bits, 0x33, (size_t)width * height * 4);
        ImageDraw(dc, 0, 0, width, height, sx, sy, sw, sh);
        // GDI may batch its drawing, so it must be flushed before the bitmap memory is read
        // directly.
        GdiFlush();
        std::vector<COLORREF> px((size_t)width * height);
        for (int i = 0; i < width * height; i++) {
            const BYTE* p = (const BYTE*)bits + 4 * i;
            px[i] = RGB(p[2], p[1], p[0]);
        }
        // A bitmap cannot be deleted while it is selected into a DC, so the old one goes back
        // first.
        SelectObject(dc, old);
        DeleteObject(bmp);
        DeleteDC(dc);
        return px;
    }
    HWND owner_ = nullptr;
};

// The channel values are 0, 248 = 31 x 8 and 252 = 63 x 4, which survive 5-6-5 packing exactly, so
// one expected picture serves the 16, 24 and 32-bit cases.
COLORREF Quarters(int x, int y, int w, int h)
{
    if (y < h / 2)
        return x < w / 2 ? RGB(248, 0, 0) : RGB(0, 252, 0);
    return x < w / 2 ? RGB(0, 0, 248) : RGB(248, 252, 248);
}

TEST(DibAccessors, ColourCountPaletteAndBits)
{
    alignas(4) BYTE block[40 + 1024] = {};
    BITMAPINFOHEADER& bi = *(BITMAPINFOHEADER*)block;
    bi.biSize = 40;
    bi.biBitCount = 8;
    // A nonzero biClrUsed overrides the depth: 16 entries x 4 bytes = 64, and the pixels start at
    // 40 + 64 = 104. When it is 0 the depth decides, giving 256 for 8 bits.
    bi.biClrUsed = 16;
    EXPECT_EQ(16, DibNumColors(&bi));
    EXPECT_EQ(64, DibPaletteSize(&bi));
    EXPECT_EQ(block + 40 + 64, DibBits(&bi));
    bi.biClrUsed = 0;
    EXPECT_EQ(256, DibNumColors(&bi));
    bi.biBitCount = 24;
    EXPECT_EQ(0, DibNumColors(&bi));
    bi.biBitCount = 1;
    EXPECT_EQ(2, DibNumColors(&bi));
    // The older core header is recognised by its size of 12. Its colours take three bytes each, so
    // 16 entries are 48 bytes.
    alignas(4) BYTE coreBlock[12 + 768] = {};
    BITMAPCOREHEADER& core = *(BITMAPCOREHEADER*)coreBlock;
    core.bcSize = 12;
    core.bcBitCount = 4;
    EXPECT_EQ(16, DibNumColors(&core));
    EXPECT_EQ(48, DibPaletteSize(&core));
    EXPECT_EQ(coreBlock + 12 + 48, DibBits(&core));
}

TEST_F(ClipboardTest, SixteenAndThirtyTwoBitPicturesAreHeldAsTwentyFour)
{
    for (int bits : {16, 32, 24}) {
        PutDib(MakeDib(bits, 320, 240, [](int x, int y) { return Quarters(x, y, 320, 240); }));
        ASSERT_EQ(1, ImagePasteClipboard()) << bits;
        int w, h;
        ImageBufferPictureSize(&w, &h);
        EXPECT_EQ(320, w);
        EXPECT_EQ(240, h);
        // Drawn at its own size, so no scaling can blur the comparison. The steps of 17 and 13
        // sample all four quarters.
        std::vector<COLORREF> px = Draw(320, 240, 0, 0, 320, 240);
        for (int y = 0; y < 240; y += 17)
            for (int x = 0; x < 320; x += 13)
                ASSERT_EQ(Quarters(x, y, 320, 240), px[(size_t)320 * y + x])
                    << bits << " bits at " << x << "," << y;
    }
}

TEST_F(ClipboardTest, SourceWiderThanThePictureDrawsOnlyThePicture)
{
    PutDib(MakeDib(24, 8, 4, [](int x, int y) { return x < 4 ? RGB(255, 0, 0) : RGB(0, 0, 255); }));
    ASSERT_EQ(1, ImagePasteClipboard());
    // The source rectangle is cut to the 8 x 4 picture, which then fills the 16 pixels at double
    // width, red up to x = 7. Uncut, the 8 columns would shrink to less than one pixel.
    std::vector<COLORREF> px = Draw(16, 4, 0, 0, 1000, 1000);
    for (int x = 0; x < 16; x++)
        EXPECT_EQ(x < 8 ? RGB(255, 0, 0) : RGB(0, 0, 255), px[(size_t)16 + x]) << x;
}

TEST_F(ClipboardTest, RefusedPastesKeepTheHeldPicture)
{
    // This picture is the one that must outlive each refused paste below.
    PutDib(MakeDib(24, 40, 30, [](int, int) { return RGB(10, 20, 30); }));
    ASSERT_EQ(1, ImagePasteClipboard());
    std::string big = MakeDib(24, 1100, 800, [](int, int) { return RGB(1, 2, 3); });
    std::string eight = MakeDib(24, 4, 4, [](int, int) { return RGB(1, 2, 3); });
    // Offsets count from the info header, as a clipboard DIB has no file header: 14 is the bit
    // count and 8 the height.
    Put16(eight, 14, 8); // an 8-bit picture
    std::string topDown = MakeDib(24, 4, 4, [](int, int) { return RGB(1, 2, 3); });
    Put32(topDown, 8, (uint32_t)-4);
    struct {
        const char* what;
        std::string dib;
        // The block size to allocate, where 0 means the whole DIB. The last case needs 192 x 64 =
        // 12288 pixel bytes but gets 1000.
        size_t block;
    } cases[] = {
        {"larger than the buffer", big, 0},
        {"eight bits", eight, 0},
        {"top-down", topDown, 0},
        {"rows missing from the block", MakeDib(24, 64, 64, [](int, int) { return RGB(1, 2, 3); }),
         40 + 1000},
    };
    for (auto& c : cases) {
        PutDib(c.dib, c.block);
        EXPECT_EQ(0, ImagePasteClipboard()) << c.what;
        int w, h;
        ImageBufferPictureSize(&w, &h);
        EXPECT_EQ(40, w) << c.what;
        EXPECT_EQ(30, h) << c.what;
        // Index 5 is column 1 of row 1 in the 4 x 4 result. The old colour there shows that the
        // pixels were kept, not just the size.
        EXPECT_EQ(RGB(10, 20, 30), Draw(4, 4, 0, 0, 40, 30)[5]) << c.what;
    }
    ClearClipboard();
    EXPECT_EQ(0, ImagePasteClipboard());
}

TEST_F(ClipboardTest, SaveWritesTheNamedFileAndEmptiesTheClipboard)
{
    std::string dir = ExeDir() + "\\imgbuf.tmp";
    CreateDirectoryA(dir.c_str(), nullptr);
    std::string name = dir + "\\snap0001.bmp";
    RemoveFile(name);
    // Five 24-bit pixels pad to 16 bytes, so the file is 54 + 48 = 102 bytes. Each pixel has its
    // own colour, so swapped rows or columns would show.
    std::string dib = MakeDib(24, 5, 3, [](int x, int y) { return RGB(x * 40, y * 80, 7); });
    PutDib(dib);
    EXPECT_EQ(1, ClipboardSaveBMP(name.c_str()));
    std::string b = ReadFileBytes(name);
    ASSERT_EQ((size_t)54 + 16 * 3, b.size());
    EXPECT_EQ("BM", b.substr(0, 2));
    EXPECT_EQ(b.size(), Get32(b, 2));
    EXPECT_EQ(54u, Get32(b, 10));
    EXPECT_EQ(40u, Get32(b, 14));
    EXPECT_EQ(5u, Get32(b, 18));
    EXPECT_EQ(3u, Get32(b, 22));
    EXPECT_EQ(24u, Get16(b, 28));
    // The DIB carried 0 here, so the saver has to compute the image size.
    EXPECT_EQ(48u, Get32(b, 34));
    EXPECT_EQ(dib.substr(40), b.substr(54));
    EXPECT_FALSE(IsClipboardFormatAvailable(CF_DIB));
    EXPECT_EQ(0, ClipboardSaveBMP(name.c_str())); // nothing there any more

    // A file that cannot be written is a failure, and the picture stays on the clipboard.
    PutDib(dib);
    // The clipboard may be emptied only after the file is written, otherwise a failed save would
    // lose the picture.
    EXPECT_EQ(0, ClipboardSaveBMP((dir + "\\no folder\\x.bmp").c_str()));
    EXPECT_TRUE(IsClipboardFormatAvailable(CF_DIB));
    RemoveFile(name);
}

TEST_F(ClipboardTest, DamagedClipboardPicturesAreNeverReadPastTheirBlock)
{
    std::string dir = ExeDir() + "\\imgbuf.tmp";
    CreateDirectoryA(dir.c_str(), nullptr);
    std::string name = dir + "\\FUZZ.BMP";
    // Offsets of info header fields: size, width, height, planes, bit count, compression, image
    // size and colours used.
    static const size_t kFields[] = {0, 4, 8, 12, 14, 16, 20, 32};
    static const int kDepths[] = {16, 24, 32, 8};
    // The fixed seed repeats the same sequence, so a failing round can be reproduced.
    Lcg r(77);
    for (int n = 0; n < 300; n++) {
        int bits = kDepths[n % 4];
        std::string dib =
            MakeDib(bits == 8 ? 24 : bits, 23, 11, [](int x, int y) { return RGB(x, y, x + y); });
        if (bits == 8)
            Put16(dib, 14, 8);
        // The limit is drawn again at each check, but it is 1 or 2, so one or two fields are
        // patched.
        for (int k = 0; k < 1 + (int)(r.Next() % 2); k++) {
            size_t at = kFields[r.Next() % 8];
            // Either a small value from 0 to 299 or one from the top of the range, which reads as
            // -1 down to -40000 when signed.
            uint32_t v = (r.Next() & 1) ? r.Next() % 300 : 0xFFFFFFFFu - r.Next() % 40000;
            if (at == 12 || at == 14)
                Put16(dib, at, v);
            else
                Put32(dib, at, v);
        }
        // From 16 bytes, less than the 40-byte header, up to 79 more than the DIB, so the block
        // may end inside the header, inside the rows or after them.
        PutDib(dib, 16 + r.Next() % (dib.size() + 64));
        // The paste comes first because a successful save empties the clipboard. Both results are
        // acceptable: the test is that neither call faults.
        int p = ImagePasteClipboard();
        EXPECT_TRUE(p == 0 || p == 1);
        int s = ClipboardSaveBMP(name.c_str());
        EXPECT_TRUE(s == 0 || s == 1);
    }
    RemoveFile(name);
}

TEST(ImageBuffer, AllocationFailureHoldsNothingAndFreeIsSafe)
{
    // About 2^62 pixels of three bytes, far more than can be allocated, and a product that
    // overflows 32-bit arithmetic.
    EXPECT_EQ(0, ImageBufferAlloc(0x7FFF0000, 0x7FFF0000, 24));
    ImageBufferFree();
    ImageBufferFree();
    // Starting from -1 shows that the zeros are really written when there is no buffer.
    int w = -1, h = -1;
    ImageBufferPictureSize(&w, &h);
    EXPECT_EQ(0, w);
    EXPECT_EQ(0, h);
    HDC dc = CreateCompatibleDC(nullptr);
    ImageDraw(dc, 0, 0, 10, 10, 0, 0, 10, 10); // no buffer: nothing happens
    DeleteDC(dc);
}

TEST(GdiHelpers, BevelEdges)
{
    // State 1 is light at the top left and dark at the bottom right, 0 is the reverse, and 2 is
    // black on all sides.
    struct {
        int state;
        COLORREF topLeft, bottomRight;
    } cases[] = {{1, RGB(255, 255, 255), RGB(0, 0, 0)},
                 {0, RGB(0, 0, 0), RGB(255, 255, 255)},
                 {2, RGB(0, 0, 0), RGB(0, 0, 0)}};
    for (auto& c : cases) {
        HDC dc = CreateCompatibleDC(nullptr);
        BITMAPINFO bmi = {};
        bmi.bmiHeader = {sizeof(BITMAPINFOHEADER), 20, 20, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        void* bits;
        HBITMAP bmp = CreateDIBSection(dc, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
        HGDIOBJ old = SelectObject(dc, bmp);
        RECT all = {0, 0, 20, 20};
        HBRUSH grey = CreateSolidBrush(RGB(128, 128, 128));
        FillRect(dc, &all, grey);
        DeleteObject(grey);
        // The right and bottom coordinates are inclusive: the edges lie on x = 15 and y = 12. The
        // samples are taken away from the corners, where two colours meet.
        DrawBevel(dc, 2, 3, 15, 12, c.state);
        EXPECT_EQ(c.topLeft, GetPixel(dc, 2, 7)) << c.state;          // left edge
        EXPECT_EQ(c.topLeft, GetPixel(dc, 8, 3)) << c.state;          // top edge
        EXPECT_EQ(c.bottomRight, GetPixel(dc, 8, 12)) << c.state;     // bottom edge
        EXPECT_EQ(c.bottomRight, GetPixel(dc, 15, 7)) << c.state;     // right edge
        EXPECT_EQ(RGB(128, 128, 128), GetPixel(dc, 8, 7)) << c.state; // hollow
        SelectObject(dc, old);
        DeleteObject(bmp);
        DeleteDC(dc);
    }
}

TEST(GdiHelpers, PaintWindowBlackAndDragOutline)
{
    HWND w = ShowPixelWindow(40, 40, 120, 80);
    ASSERT_NE(nullptr, w);
    HDC dc = GetDC(w);
    RECT r = {0, 0, 120, 80};
    HBRUSH white = (HBRUSH)GetStockObject(WHITE_BRUSH);
    FillRect(dc, &r, white);
    PaintWindowBlack(w);
    EXPECT_EQ(RGB(0, 0, 0), GetPixel(dc, 0, 0));
    EXPECT_EQ(RGB(0, 0, 0), GetPixel(dc, 119, 79));
    EXPECT_EQ(RGB(0, 0, 0), GetPixel(dc, 60, 40));

    // The outline of the window moved by (10, 10) runs down x = 50 inside it; drawn twice, it is gone.
    FillRect(dc, &r, white);
    ReleaseDC(w, dc);
    // Reads the screen, not the window's DC. The window's left edge at 40 moves to 50, and its
    // moved outline spans y = 50 to 129, so y = 60 to 99 stays clear of the corners.
    auto column = [] {
        HDC screen = GetDC(nullptr);
        std::vector<COLORREF> c;
        for (int y = 60; y < 100; y++)
            c.push_back(GetPixel(screen, 50, y));
        ReleaseDC(nullptr, screen);
        return c;
    };
    std::vector<COLORREF> before = column();
    DrawDragRect(w, 10, 10);
    std::vector<COLORREF> once = column();
    DrawDragRect(w, 10, 10);
    std::vector<COLORREF> twice = column();
    int inverted = 0;
    // The outline inverts what is beneath it: white 0xFFFFFF becomes 0. The mask drops the top
    // byte, which a COLORREF leaves zero.
    for (size_t i = 0; i < before.size(); i++)
        inverted += once[i] == (~before[i] & 0xFFFFFF);
    EXPECT_GE(inverted, 10); // a dotted line
    // Inverting twice restores the pixels, so a caller erases the outline by drawing it again with
    // the same offsets.
    EXPECT_TRUE(before == twice);
    DestroyWindow(w);
}

} // namespace
