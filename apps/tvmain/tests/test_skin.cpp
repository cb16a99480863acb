// The skin machinery and the panel's pure rules, in this process: skin files applied over bitmaps, the button
// painter and hit tests, the encoder text, the sound dots, the capture menu's language, the play bar's
// arithmetic, the labels and the logo window.
#include "bmpmaker.h"
#include "panel/panel.h"
#include "panel/panelmouse.h"
#include "panel/playbar.h"
#include "panel/skinbuttons.h"
#include "program/program.h"
#include "settings/appstate.h"
#include "skin/logo.h"
#include "skin/skinbmp.h"
#include "skin/skinbutton.h"
#include "suite/tvcommands.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <string>

using namespace testsupport;
using namespace bmptest;

namespace
{

// Tests here fill a bitmap with a known colour, let the skin code work on it and read single
// pixels back. Green is the "before" colour: a skin file that is refused must leave it, and no
// test picture is drawn in it. The tables, button states and source setting are globals shared by
// the tests in this process, so tests that need their starting values call AppStateReset first.
const COLORREF kGreen = RGB(0, 255, 0);

// A bitmap of the screen's format filled with one colour, as the program's loaded skin bitmaps are.
HBITMAP SolidBitmap(int w, int h, COLORREF colour)
{
    // The bitmap is made from the screen's DC, not from the memory DC: a new memory DC holds a 1 x
    // 1 monochrome bitmap, so a bitmap compatible with it would have no colours.
    HDC screen = GetDC(nullptr);
    HBITMAP b = CreateCompatibleBitmap(screen, w, h);
    HDC mem = CreateCompatibleDC(screen);
    HGDIOBJ old = SelectObject(mem, b);
    HBRUSH brush = CreateSolidBrush(colour);
    RECT r = {0, 0, w, h};
    FillRect(mem, &r, brush);
    DeleteObject(brush);
    // The bitmap has to leave the memory DC before it is returned, because a bitmap can be
    // selected into only one DC at a time and PixelOf selects it again.
    SelectObject(mem, old);
    DeleteDC(mem);
    ReleaseDC(nullptr, screen);
    // The caller owns the bitmap and frees it with DeleteObject.
    return b;
}

// Reads one pixel through a temporary DC. The bitmap must not be selected into another DC at that
// moment, or SelectObject fails. A point outside the bitmap gives CLR_INVALID, which equals none
// of the colours the tests expect.
COLORREF PixelOf(HBITMAP b, int x, int y)
{
    HDC screen = GetDC(nullptr);
    HDC mem = CreateCompatibleDC(screen);
    HGDIOBJ old = SelectObject(mem, b);
    const COLORREF c = GetPixel(mem, x, y);
    SelectObject(mem, old);
    DeleteDC(mem);
    ReleaseDC(nullptr, screen);
    return c;
}

// Gives each test a file path beside the test program. TearDown also runs after a failed ASSERT,
// so a picture left by one test can't reach the next.
class SkinFileTest : public ::testing::Test
{
  protected:
    void SetUp() override { path_ = ExeDir() + "\\skinfile_test.bmp"; }
    void TearDown() override { RemoveFile(path_); }
    std::string path_;
};

// A skin file replaces the bitmap only when it is the record's picture: its size, uncompressed rows that lie
// in the file, an image size that agrees with the file. Palette files come in their own colours.
TEST_F(SkinFileTest, OnlyAFileThatFitsReplacesThePixels)
{
    // Magenta is what a default BmpSpec shows. Blue is used by the palette case alone, so that its
    // pixels can only have come from the file's own palette.
    const COLORREF kMagenta = RGB(255, 0, 255), kBlue = RGB(0, 128, 255);
    struct Case {
        const char* name;
        BmpSpec spec;
        bool applied;
        COLORREF shows;
    };
    // Starts from the default spec, a 24-bit 31 x 17 picture, and applies one row's change. Each
    // case below therefore lists just what sets it apart from a file that fits.
    auto spec = [](auto change) {
        BmpSpec s;
        change(s);
        return s;
    };
    const Case cases[] = {
        {"24 bits", spec([](BmpSpec&) {}), true, kMagenta},
        {"32 bits", spec([](BmpSpec& s) { s.bits = 32; }), true, kMagenta},
        {"16 bits", spec([](BmpSpec& s) { s.bits = 16; }), true, kMagenta},
        {"palette, own colours", spec([&](BmpSpec& s) {
             s.bits = 8;
             s.colour = kBlue;
         }),
         true, kBlue},
        {"image size 0", spec([](BmpSpec& s) { s.zeroImageSize = true; }), true, kMagenta},
        {"30 x 17", spec([](BmpSpec& s) { s.width = 30; }), false, kGreen},
        {"31 x 18", spec([](BmpSpec& s) { s.height = 18; }), false, kGreen},
        {"rows missing", spec([](BmpSpec& s) {
             // The image size is set to 0 as well, so the header makes no claim that could give
             // the file away. The refusal has to come from comparing the rows needed with the
             // bytes present.
             s.cutRows = 3;
             s.zeroImageSize = true;
         }),
         false, kGreen},
        {"claims more than it holds", spec([](BmpSpec& s) { s.imageSizeExtra = 4096; }), false, kGreen},
        {"compressed", spec([](BmpSpec& s) {
             s.bits = 8;
             s.compression = BI_RLE8;
         }),
         false, kGreen},
        {"top-down", spec([](BmpSpec& s) { s.topDown = true; }), false, kGreen},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(WriteFileBytes(path_, MakeBmp(c.spec)));
        HBITMAP b = SolidBitmap(31, 17, kGreen);
        // The return value is 0 for applied and refused files alike, so only the pixels tell the
        // two apart.
        EXPECT_EQ(0, SkinBmpFileApply(b, 31, 17, path_.c_str()));
        EXPECT_EQ(c.shows, PixelOf(b, 0, 0));
        // (30, 16) is the last pixel of a 31 x 17 bitmap. With (0, 0) it covers opposite corners,
        // so a picture copied only in part would show.
        EXPECT_EQ(c.shows, PixelOf(b, 30, 16));
        DeleteObject(b);
    }
    // Not a BMP at all, an empty file, no file.
    for (const std::string& bytes :
         {std::string("GIF89a and more bytes than a header has, to be sure......."), std::string()}) {
        WriteFileBytes(path_, bytes);
        HBITMAP b = SolidBitmap(31, 17, kGreen);
        EXPECT_EQ(0, SkinBmpFileApply(b, 31, 17, path_.c_str()));
        EXPECT_EQ(kGreen, PixelOf(b, 0, 0));
        DeleteObject(b);
    }
    // With the file gone, the call still has to return 0, as it does for a file it refuses.
    RemoveFile(path_);
    HBITMAP b = SolidBitmap(31, 17, kGreen);
    EXPECT_EQ(0, SkinBmpFileApply(b, 31, 17, path_.c_str()));
    DeleteObject(b);
}

TEST_F(SkinFileTest, NamesAndSettingsKeys)
{
    char path[MAX_PATH];
    // The name is put in upper case, and the folder and extension are added.
    ASSERT_TRUE(SkinFilePath("power", path, sizeof(path)));
    EXPECT_STREQ("SKIN\\POWER.BMP", path);
    ASSERT_TRUE(SkinFilePath("Logo.bmp", path, sizeof(path)));
    EXPECT_STREQ("SKIN\\LOGO.BMP", path); // no second extension
    // "SKIN\POWER.BMP" has 14 characters and needs 15 bytes with its terminating null, so a
    // 14-byte buffer is one too small and the call fails rather than cutting the path short.
    EXPECT_FALSE(SkinFilePath("POWER", path, 14));

    // A settings value is the file name up to ";", without the blanks and tabs before it.
    ScopedFile ini(ExeDir() + "\\skinfile_test.ini");
    ASSERT_TRUE(WriteFileBytes(path_, MakeBmp(BmpSpec())));
    // The value holds a blank, a tab and another blank before the ";". If they stayed on the path,
    // the file would not be found under its name.
    WritePrivateProfileStringA("AP", "Brand", (path_ + " \t ; the shop's picture").c_str(), ini.c_str());
    HBITMAP b = SolidBitmap(31, 17, kGreen);
    // Unlike SkinBmpFileApply, this call returns 1 when the picture named by the key is applied.
    EXPECT_EQ(1, SkinBmpFileIni("AP", "Brand", 31, 17, b, ini.c_str()));
    EXPECT_EQ(RGB(255, 0, 255), PixelOf(b, 5, 5));
    DeleteObject(b);
    // A call with every string null writes nothing; it makes Windows flush its cached copy of the
    // settings file.
    WritePrivateProfileStringA(nullptr, nullptr, nullptr, ini.c_str());
}

TEST(SkinButton, HitTestsIncludeTheEdges)
{
    // The rectangle starts at (188, 66) and is 26 x 17. The right and bottom edges count as
    // inside: 188 + 26 = 214 and 66 + 17 = 83 hit, while 215 and 84 miss.
    SKINBUTTON b = {4082, 0x1, 188, 66, 26, 17, 0, nullptr, nullptr, 0};
    const struct {
        int x, y;
        int inside;
    } points[] = {{188, 66, 1}, {214, 83, 1}, {200, 70, 1}, {187, 70, 0},
                  {215, 70, 0}, {200, 84, 0}, {200, 65, 0}};
    for (const auto& p : points)
        EXPECT_EQ(p.inside, SkinButtonContains(&b, p.x, p.y)) << p.x << "," << p.y;

    // The last hit is state kept between calls. It is cleared first, so that the miss below can be
    // seen to leave it null, and cleared again afterwards, because it would otherwise point to
    // this test's local button.
    SkinButtonLastHitSet(nullptr);
    EXPECT_EQ(0, SkinButtonHit(&b, 10, 10));
    EXPECT_EQ(nullptr, SkinButtonLastHit());
    EXPECT_EQ(1, SkinButtonHit(&b, 214, 83));
    EXPECT_EQ(&b, SkinButtonLastHit());
    SkinButtonLastHitSet(nullptr);

    // The first rectangle shares just the corner point (214, 83) with the button, and that counts
    // as an overlap. The second begins one pixel right of the button's edge and ends one pixel
    // above its top.
    const RECT touching = {214, 83, 300, 100}, apart = {215, 0, 300, 65};
    EXPECT_EQ(1, SkinButtonInRect(&b, &touching));
    EXPECT_EQ(0, SkinButtonInRect(&b, &apart));
}

// A button wider than its picture: a light-grey face framed by a bevel, the picture centred.
TEST(SkinButton, LargerRectangleGetsABevelledFaceAroundThePicture)
{
    // The same picture serves for on and off, so a difference between the two passes can only come
    // from the bevel.
    SKINBMP pic = {SolidBitmap(10, 5, RGB(255, 0, 0)), 10, 5, 0, "PICTEST"};
    SKINBUTTON b = {1, 0, 0, 0, 20, 11, 0, &pic, &pic, 0};
    HDC screen = GetDC(nullptr);
    HBITMAP target = CreateCompatibleBitmap(screen, 20, 11);
    HDC dc = CreateCompatibleDC(screen);
    HDC mem = CreateCompatibleDC(screen);
    HGDIOBJ old = SelectObject(dc, target);
    for (int state : {0, 1}) {
        SCOPED_TRACE(state);
        b.state = state;
        SkinButtonPaint(dc, mem, &b);
        // The picture is centred: (20 - 10) / 2 = 5 across and (11 - 5) / 2 = 3 down. It therefore
        // fills (5, 3) to (14, 7), the two corners checked here.
        EXPECT_EQ(RGB(255, 0, 0), GetPixel(dc, 5, 3)); // picture from (5, 3)
        EXPECT_EQ(RGB(255, 0, 0), GetPixel(dc, 14, 7));
        EXPECT_EQ(RGB(192, 192, 192), GetPixel(dc, 2, 2));                         // the face
        // The bevel turns round with the state. Off has a black left edge and a white right one,
        // on has the reverse.
        EXPECT_EQ(state ? RGB(255, 255, 255) : RGB(0, 0, 0), GetPixel(dc, 0, 5));  // left edge
        EXPECT_EQ(state ? RGB(0, 0, 0) : RGB(255, 255, 255), GetPixel(dc, 19, 5)); // right edge
    }
    // The target is taken out of the DC before either is deleted, since DeleteObject fails on a
    // bitmap that is still selected.
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteDC(mem);
    DeleteObject(target);
    ReleaseDC(nullptr, screen);
    DeleteObject(pic.bitmap);
}

TEST(PanelTables, EveryButtonShowsARecordOfTheSkin)
{
    AppStateReset();
    EXPECT_STREQ("POWER", skinBitmaps[SKIN_POWER].name);
    EXPECT_EQ(566, skinBitmaps[SKIN_DESKTOP].width);
    EXPECT_EQ(120, skinBitmaps[SKIN_DESKTOP].height);
    // Checking the last record as well as the first catches an enum and a table that have drifted
    // apart somewhere between.
    EXPECT_STREQ("TVTOPR", skinBitmaps[SKIN_COUNT - 1].name);
    for (const SKINBUTTON& b : skinButtons) {
        ASSERT_NE(nullptr, b.onPicture);
        ASSERT_NE(nullptr, b.offPicture);
        // Each button's pictures fit its rectangle, so the skin is drawn without the bevelled face.
        EXPECT_EQ(b.width, b.offPicture->width) << b.command;
        EXPECT_EQ(b.height, b.onPicture->height) << b.command;
    }
    EXPECT_EQ(&skinBitmaps[SKIN_CAPSTOP0], SkinButtonFind(IDM_PLAY)->onPicture);
    // The table's last entry carries the end mark.
    EXPECT_EQ(1, skinButtons[SKIN_BUTTON_COUNT - 1].last);
    EXPECT_STREQ("Top Most", SkinButtonLabel(SkinButtonIndex(SkinButtonFind(IDM_TOPMOST))));
    // A button without a label gives null, which callers have to expect.
    EXPECT_EQ(nullptr, SkinButtonLabel(SkinButtonIndex(SkinButtonFind(IDM_DIGIT_0))));
}

// The program carries every skin bitmap under its record's name, at the record's size, and the logo.
TEST(PanelTables, TheProgramCarriesEverySkinBitmapAtItsSize)
{
    AppStateReset();
    const std::string exe = ExeDir() + "\\..\\tvmain.exe";
    // Loaded as a data file, the program's resources can be read without running its code.
    HMODULE module = LoadLibraryExA(exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(nullptr, module) << exe;
    DesktopLoadSkinBitmaps(module);
    for (const SKINBMP& b : skinBitmaps) {
        SCOPED_TRACE(b.name);
        ASSERT_NE(nullptr, b.bitmap);
        BITMAP info;
        ASSERT_TRUE(GetObjectA(b.bitmap, sizeof(info), &info));
        EXPECT_EQ(b.width, info.bmWidth);
        EXPECT_EQ(b.height, info.bmHeight);
    }
    // Freeing also clears the handles in the table, so no record keeps a deleted bitmap.
    DesktopFreeSkin();
    EXPECT_EQ(nullptr, skinBitmaps[SKIN_POWER].bitmap);
    HBITMAP logo = LoadBitmapA(module, "LOGO");
    ASSERT_NE(nullptr, logo);
    BITMAP info;
    GetObjectA(logo, sizeof(info), &info);
    EXPECT_EQ(500, info.bmWidth);
    EXPECT_EQ(316, info.bmHeight);
    DeleteObject(logo);
    for (const char* menu : {"POPUP", "WDM_MENU"}) {
        HMENU m = LoadMenuA(module, menu);
        EXPECT_NE(nullptr, m) << menu;
        // GetMenuItemCount counts top-level items only, not those inside submenus.
        EXPECT_EQ(2, GetMenuItemCount(m)) << menu;
        DestroyMenu(m);
    }
    char text[64] = "";
    // The command number is also the number of its string resource.
    EXPECT_GT(LoadStringA(module, IDM_CHANNEL_RETURN, text, sizeof(text)), 0);
    EXPECT_STREQ("Channel Return", text);
    FreeLibrary(module);
}

TEST(PanelText, EncoderTextFromTheFormatKeys)
{
    // The format reads "size/size name". PAL and SECAM take the size after the "/", NTSC and PAL_M
    // the one before it. The first row with PAL gives "DVD", then "704x576", then "4.00" with
    // "MB". When the chosen size is empty, as in "704x480/ DVD", it is left out together with its
    // blank; an empty format gives an empty text.
    const struct {
        const char* format;
        const char* standard;
        const char* bitrate;
        const char* text;
    } cases[] = {
        {"704x480/704x576 DVD", "PAL", "4.00", "DVD 704x576 4.00MB"},
        {"704x480/704x576 DVD", "NTSC", "6.00", "DVD 704x480 6.00MB"},
        {"704x480/704x576 DVD", "PAL_M", "4.00", "DVD 704x480 4.00MB"},
        {"352x240/352x288 VCD", "SECAM", "1.15", "VCD 352x288 1.15MB"},
        {"352x240 VCD", "PAL", "1.15", "VCD 352x240 1.15MB"}, // no "/": the one size for both
        {"DVD", "PAL", "4.00", "DVD 4.00MB"},                 // no blank: the name alone
        {"704x480/ DVD", "PAL", "4.00", "DVD 4.00MB"},
        {"", "NTSC", "4.00", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        char text[81];
        DesktopEncoderText(c.format, c.standard, c.bitrate, text, sizeof(text));
        EXPECT_STREQ(c.text, text);
    }
    // A 64-character format never overruns the field's 80 characters.
    const std::string longFormat = std::string(30, 'A') + "/" + std::string(30, 'B') + " XYZ";
    char text[81];
    DesktopEncoderText(longFormat.c_str(), "PAL", "15.00", text, sizeof(text));
    EXPECT_EQ("XYZ " + std::string(30, 'B') + " 15.00MB", text);
    // Six bytes hold five characters and the terminating null, so the text is cut to "DVD 7".
    char tiny[6];
    DesktopEncoderText("704x480/704x576 DVD", "PAL", "4.00", tiny, sizeof(tiny));
    EXPECT_STREQ("DVD 7", tiny);
}

TEST(PanelText, SoundStatusValuesLightTheDots)
{
    // Two bits work independently: 0x2 turns the stereo dot green and 0x4 the second dot red, so
    // 0x6 lights both. The other bits tried here light neither.
    const struct {
        int status;
        int stereo, second;
    } cases[] = {
        {0, SKIN_DOTBLACK, SKIN_DOTBLACK},    {0x2, SKIN_DOTGREEN, SKIN_DOTBLACK},
        {0x4, SKIN_DOTBLACK, SKIN_DOTRED},    {0x6, SKIN_DOTGREEN, SKIN_DOTRED},
        {0x10, SKIN_DOTBLACK, SKIN_DOTBLACK}, // bit 4: no second language
        {0x1, SKIN_DOTBLACK, SKIN_DOTBLACK},
    };
    for (const auto& c : cases) {
        // -1 is meant to be overwritten: a dot the function failed to set would fail the
        // comparison.
        int stereo = -1, second = -1;
        DesktopStatusDots(c.status, &stereo, &second);
        EXPECT_EQ(c.stereo, stereo) << c.status;
        EXPECT_EQ(c.second, second) << c.status;
    }
}

TEST(PanelText, CaptureMenuLanguage)
{
    const LANGID english = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);
    // A known name in the setting wins over the system's language: "Spanish" on a German system
    // gives Spanish. An unknown or empty name falls back to the system's language. There the
    // sublanguage tells the two Chinese menus apart, while Mexican Spanish still counts as
    // Spanish.
    const struct {
        const char* lang;
        LANGID system;
        CAPMENU_LANG code;
    } cases[] = {
        {"German", english, CAPLANG_GM},
        {"Chinese Simplified", english, CAPLANG_CH},
        {"Chinese Traditional", english, CAPLANG_TW},
        {"Spanish", MAKELANGID(LANG_GERMAN, SUBLANG_GERMAN), CAPLANG_SP},
        {"Japanese", english, CAPLANG_JP},
        {"german", english, CAPLANG_EN}, // the names are exact
        {"Klingon", MAKELANGID(LANG_GERMAN, SUBLANG_GERMAN), CAPLANG_GM},
        {"", MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED), CAPLANG_CH},
        {"", MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_TRADITIONAL), CAPLANG_TW},
        {"", MAKELANGID(LANG_JAPANESE, SUBLANG_DEFAULT), CAPLANG_JP},
        {"", MAKELANGID(LANG_SPANISH, SUBLANG_SPANISH_MEXICAN), CAPLANG_SP},
        {"", english, CAPLANG_EN},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.code, CaptureMenuLanguage(c.lang, c.system)) << c.lang << " " << c.system;
}

TEST(PlayBar, PositionsSeeksAndTimeText)
{
    // 13900 / 279 is 49.8, and the fraction is dropped.
    EXPECT_EQ(49, PlayBarPercentAt(281)); // (281 - 142) x 100 / 279
    EXPECT_EQ(0, PlayBarPercentAt(142));
    EXPECT_EQ(100, PlayBarPercentAt(421));

    // Both targets are whole seconds and never below 0 in these cases. The audio target lies two
    // seconds before the video one in the middle of a file: 50 and 48. At the very end of 60.7 s
    // both are 58, two below the whole 60.
    const struct {
        const char* name;
        int percent;
        double duration;
        double video, audio;
    } seeks[] = {
        {"100 s at 50 %", 50, 100.0, 50.0, 48.0},
        {"60.7 s at 100 %", 100, 60.7, 58.0, 58.0},
        {"1.5 s at 50 %", 50, 1.5, 0.0, 0.0},
        {"below the start", -10, 100.0, 0.0, 0.0},
    };
    for (const auto& s : seeks) {
        SCOPED_TRACE(s.name);
        EXPECT_DOUBLE_EQ(s.video, PlayBarVideoTarget(s.percent, s.duration));
        EXPECT_DOUBLE_EQ(s.audio, PlayBarAudioTarget(s.percent, s.duration));
    }
    // A drag preview 30 % beyond the end of a 100 s file at 90 s: the end, thumb at 279.
    const double preview = PlayBarPreview(90.0, 30, 100.0);
    EXPECT_DOUBLE_EQ(100.0, preview);
    EXPECT_EQ(279, PlayBarPositionOf(preview, 100.0));
    // A file of length 0 puts the thumb at the start, with no division by the length.
    EXPECT_EQ(0, PlayBarPositionOf(5.0, 0.0));

    char text[16];
    // 3725.9 s is 1 hour, 2 minutes and 5.9 seconds; the fraction is dropped, not rounded up.
    PlayBarTimeText(3725.9, text, sizeof(text));
    EXPECT_STREQ("01:02:05", text);
    PlayBarTimeText(0, text, sizeof(text));
    EXPECT_STREQ("00:00:00", text);

    // Tracks of different widths share one centre: 287 is 8 wider than 279, so it starts 4 further
    // left, at 138 instead of 142.
    EXPECT_EQ(138, PlayBarTrackX(287)); // the default track
    EXPECT_EQ(142, PlayBarTrackX(279));
    // The thumb is centred on its position by taking off half its width, rounded down: 142 + 0 - 9
    // / 2 = 138.
    EXPECT_EQ(138, PlayBarThumbX(0, 9));
    // Position 400 is first held to the track's end at 279, then half of 7, which is 3, is taken
    // off.
    EXPECT_EQ(142 + 279 - 3, PlayBarThumbX(400, 7));
}

TEST(PanelText, ButtonLabels)
{
    AppStateReset();
    char text[64];
    ASSERT_TRUE(DesktopLabelText("Save AVI", text, sizeof(text)));
    EXPECT_STREQ("Save AVI", text);
    // Recording changes the label of "Save AVI" alone; "Play AVI" keeps its text until its own
    // button is on.
    SkinButtonFind(IDM_RECORD)->state = 1;
    ASSERT_TRUE(DesktopLabelText("Save AVI", text, sizeof(text)));
    EXPECT_STREQ("Stop", text);
    ASSERT_TRUE(DesktopLabelText("Play AVI", text, sizeof(text)));
    EXPECT_STREQ("Play AVI", text);
    SkinButtonFind(IDM_PLAY)->state = 1;
    ASSERT_TRUE(DesktopLabelText("Play AVI", text, sizeof(text)));
    EXPECT_STREQ("Stop", text);

    // On the antenna the label reads 10 instead of 100, with a second blank that keeps the text
    // the same length.
    sourceState.tvSource = TV_SOURCE_TUNER_ANTENNA;
    ASSERT_TRUE(DesktopLabelText("+ 100", text, sizeof(text)));
    EXPECT_STREQ("+  10", text);
    sourceState.tvSource = TV_SOURCE_TUNER_CABLE;
    ASSERT_TRUE(DesktopLabelText("+ 100", text, sizeof(text)));
    EXPECT_STREQ("+ 100", text);
    EXPECT_FALSE(DesktopLabelText("FM Radio", text, sizeof(text))); // no FM program beside this one
    // The test has changed button states and the source, both shared, so they are put back for the
    // tests that follow.
    AppStateReset();
}

// The logo goes after its time, or at once on a click, which goes no further; a quit message that arrives
// meanwhile stays for the program's loop.
TEST(Logo, EndsAfterItsTimeOrOnAClick)
{
    HBITMAP picture = SolidBitmap(50, 30, RGB(0, 0, 128));
    // The picture still belongs to this test. It is taken back with a null at the end, before it
    // is deleted, so that the logo code never holds a dead handle.
    LogoSetPicture(picture);
    DWORD t0 = GetTickCount();
    // LogoShow returns only when the logo has ended, so the time around the call is the time it
    // was up.
    LogoShow(50, 30, "LOGO", 300);
    DWORD took = GetTickCount() - t0;
    EXPECT_GE(took, 300u);
    EXPECT_LT(took, 3000u);
    EXPECT_EQ(nullptr, FindWindowA("MVN_Logo", nullptr));

    // (Taking a shown window off the X display takes a second or two of its own.)
    PostThreadMessageA(GetCurrentThreadId(), WM_LBUTTONDOWN, MK_LBUTTON, 0);
    // The click is already in the thread's queue before the logo opens. The display time is 20 s
    // and the limit below 10 s, so a pass means that the click ended it, not the time.
    t0 = GetTickCount();
    LogoShow(50, 30, "LOGO", 20000);
    EXPECT_LT(GetTickCount() - t0, 10000u);
    MSG msg;
    // The click must be used up; left in the queue, it would reach the program as a click of its
    // own.
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, WM_LBUTTONDOWN, WM_LBUTTONDOWN, PM_REMOVE));

    PostQuitMessage(5);
    t0 = GetTickCount();
    LogoShow(50, 30, "LOGO", 20000);
    EXPECT_LT(GetTickCount() - t0, 10000u);
    // The message has to come back with its exit code 5. PM_REMOVE also takes it out of the queue,
    // where it would otherwise end the message loop of a later test.
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(5u, msg.wParam);
    LogoSetPicture(nullptr);
    DeleteObject(picture);
}

} // namespace
