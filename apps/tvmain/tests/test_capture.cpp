// The video frame's capture logic in this process: the file names of captures and snapshots, the stored
// capture parameters and their limits, the dialog's time arithmetic, the drive root and free space, the
// border's pieces; and the requests the capture window receives, through the capture-window stand-in made
// in this process (its library loaded here, as the TV program loads it).
#include "panel/skinbuttons.h"
#include "program/program.h"
#include "settings/appstate.h"
#include "testsupport.h"
#include "video/capture.h"
#include "video/frame.h"
#include "video/videoparts.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <climits>
#include <string>
#include <vector>

using namespace testsupport;

namespace
{

TEST(CaptureNames, AviNumbering)
{
    struct Case {
        const char* name;
        const char* numbered;
    };
    const Case cases[] = {
        {"C:\\ZI2000.AVI", "C:\\ZI2001.AVI"},
        {"KS099.AVI", "KS100.AVI"},
        {"MOVIE.AVI", "MOVIE001.AVI"},
        {"C:\\CAP\\clip7.avi", "C:\\CAP\\clip008.AVI"}, // any letter case of the extension
        {"999.AVI", "1000.AVI"},                       // digits up to the first character
        {"A", "A001.AVI"},                             // shorter than the extension
        {"", "001.AVI"},
        {"MOVIE", "MOVIE001.AVI"},          // no extension: numbered at the end
        {"TAKE1.5.AVI", "TAKE002.AVI"},     // dots among the digits go with them
        {"C:\\V2.1\\A.AVI", "C:\\V2.1\\A001.AVI"},
    };
    for (const Case& c : cases) {
        char name[64];
        strcpy(name, c.name);
        EXPECT_EQ(1, CapAviNumber(name, sizeof(name))) << c.name;
        EXPECT_STREQ(c.numbered, name) << c.name;
    }
}

TEST(CaptureNames, AviNumberingNeverWritesPastTheBuffer)
{
    // "KS9.AVI" needs 10 characters numbered ("KS010.AVI" and its end).
    char name[16] = "KS9.AVI";
    memset(name + 8, 'X', sizeof(name) - 8);
    EXPECT_EQ(0, CapAviNumber(name, 9));
    EXPECT_STREQ("KS9.AVI", name);
    EXPECT_EQ('X', name[8]);
    EXPECT_EQ(1, CapAviNumber(name, 10));
    EXPECT_STREQ("KS010.AVI", name);

    // A name that fills the program's 260-character field keeps its name rather than overrun it.
    char field[MAX_PATH];
    memset(field, 'N', sizeof(field));
    strcpy(field + sizeof(field) - 9, "KS9.AVI");
    EXPECT_EQ(0, CapAviNumber(field, sizeof(field)));
    EXPECT_STREQ("KS9.AVI", field + sizeof(field) - 9);
}

TEST(CaptureNames, SnapshotExtensions)
{
    char out[16];
    EXPECT_TRUE(CapNameSwapExt("PIC.BMP", ".JPG", out, sizeof(out)));
    EXPECT_STREQ("PIC.JPG", out);
    EXPECT_TRUE(CapNameSwapExt("C:\\A\\KS001.JPG", ".BMP", out, sizeof(out)));
    EXPECT_STREQ("C:\\A\\KS001.BMP", out);
    // Shorter than four characters: the extension goes after the name.
    EXPECT_TRUE(CapNameSwapExt("AB", ".JPG", out, sizeof(out)));
    EXPECT_STREQ("AB.JPG", out);
    EXPECT_TRUE(CapNameSwapExt("", ".JPG", out, sizeof(out)));
    EXPECT_STREQ(".JPG", out);
    EXPECT_FALSE(CapNameSwapExt("ABCDEFGHIJKLMNOP.BMP", ".JPG", out, sizeof(out)));

    char name[12] = "PIC";
    EXPECT_TRUE(CapNameEnsureExt(name, sizeof(name), ".BMP"));
    EXPECT_STREQ("PIC.BMP", name);
    char lower[12] = "pic.bmp";
    EXPECT_TRUE(CapNameEnsureExt(lower, sizeof(lower), ".BMP"));
    EXPECT_STREQ("pic.bmp", lower);
    char full[8] = "PICTURE";
    EXPECT_FALSE(CapNameEnsureExt(full, sizeof(full), ".BMP"));
    EXPECT_STREQ("PICTURE", full);
}

CAPTUREPARMS Filled(unsigned char byte)
{
    CAPTUREPARMS p;
    memset(&p, byte, sizeof(p));
    return p;
}

TEST(CaptureParams, StoredRecordTakesItsFieldsWithinLimits)
{
    CAPTUREPARMS stored = {};
    stored.dwRequestMicroSecPerFrame = 20000;
    stored.vKeyAbort = 13;
    stored.fUsingDOSMemory = 5;
    stored.fCaptureAudio = 7;
    stored.fMakeUserHitOKToCapture = 3;
    stored.wPercentDropForError = 12;
    stored.wNumVideoRequested = 400;
    stored.fLimitEnabled = TRUE;
    stored.wTimeLimit = 4590;
    stored.fAbortLeftMouse = TRUE;
    stored.fAbortRightMouse = FALSE;
    stored.fMCIControl = TRUE;
    stored.wChunkGranularity = 77; // not one of the stored fields
    CAPTUREPARMS p = Filled(0x11);
    CapParamsTakeStored(&p, stored);
    EXPECT_EQ(33333u, p.dwRequestMicroSecPerFrame);
    EXPECT_EQ((UINT)VK_ESCAPE, p.vKeyAbort);
    EXPECT_EQ(0, p.fUsingDOSMemory);
    EXPECT_EQ(1, p.fCaptureAudio);
    EXPECT_EQ(0, p.fMakeUserHitOKToCapture);
    EXPECT_EQ(12u, p.wPercentDropForError);
    EXPECT_EQ(400u, p.wNumVideoRequested);
    EXPECT_EQ(TRUE, p.fLimitEnabled);
    EXPECT_EQ(4590u, p.wTimeLimit);
    EXPECT_EQ(0, p.fAbortLeftMouse);
    EXPECT_EQ(1, p.fAbortRightMouse);
    EXPECT_EQ(0, p.fMCIControl);
    EXPECT_EQ(0, p.fStepMCIDevice);
    EXPECT_EQ(0x11111111u, p.wChunkGranularity);

    struct Key {
        UINT stored, used;
    };
    for (const Key& k : {Key{32, 32}, Key{119, 119}, Key{27, 27}, Key{0, 27}, Key{120, 27}}) {
        stored.vKeyAbort = k.stored;
        CapParamsTakeStored(&p, stored);
        EXPECT_EQ(k.used, p.vKeyAbort) << k.stored;
    }
    stored.dwRequestMicroSecPerFrame = 33333;
    stored.fUsingDOSMemory = 1;
    stored.fCaptureAudio = 0;
    stored.fMakeUserHitOKToCapture = 1;
    CapParamsTakeStored(&p, stored);
    EXPECT_EQ(33333u, p.dwRequestMicroSecPerFrame);
    EXPECT_EQ(1, p.fUsingDOSMemory);
    EXPECT_EQ(0, p.fCaptureAudio);
    EXPECT_EQ(1, p.fMakeUserHitOKToCapture);
}

TEST(CaptureParams, DialogTimeLimit)
{
    struct Case {
        unsigned h, m, s, limit;
    };
    const Case cases[] = {
        {0, 75, 90, 4590},              // 1:16:30
        {5, 0, 0, 7200},                // at most 2 hours
        {0, 0, 0, 0},                   //
        {1, 59, 59, 7199},              //
        {2, 59, 59, 10799},             // the largest limit
        {0, 0, 3600, 3600},             // seconds carry into hours through the minutes
        {0, 4000000000u, 0, 9600},   // 66666666 hours held to 2, and 40 minutes
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.limit, RecLimitSeconds(c.h, c.m, c.s)) << c.h << ":" << c.m << ":" << c.s;
}

TEST(CaptureDisk, RootOfAPath)
{
    struct Case {
        const char* path;
        const char* root;
    };
    const Case cases[] = {
        {"\\\\server\\share\\dir\\file.avi", "\\\\server\\share\\"},
        {"\\\\server\\share", "\\\\server\\share\\"},
        {"C:\\dir\\file.avi", "C:\\"},
        {"D:\\", "D:\\"},
    };
    for (const Case& c : cases) {
        char root[64];
        ASSERT_TRUE(DiskRootOf(c.path, root, sizeof(root))) << c.path;
        EXPECT_STREQ(c.root, root) << c.path;
    }
    char small[4];
    EXPECT_FALSE(DiskRootOf("\\\\server\\share\\x", small, sizeof(small)));
}

TEST(CaptureDisk, FreeSpaceInKilobytesNeverNegative)
{
    EXPECT_EQ(1, DiskKBFromBytes(1024));
    EXPECT_EQ(0, DiskKBFromBytes(1023));
    EXPECT_EQ(2097151, DiskKBFromBytes(2147483647ull));
    // 4 TB free: 2^32 kilobytes would wrap to 0, and 3 TB to a negative value.
    EXPECT_EQ(INT_MAX, DiskKBFromBytes(4ull << 40));
    EXPECT_EQ(INT_MAX, DiskKBFromBytes(3ull << 40));
    EXPECT_GT(DiskFreeKB("C:\\ZI2000.AVI"), 0);
    EXPECT_GT(DiskFreeKB("ZI2000.AVI"), 0); // the current drive
    EXPECT_EQ(-1, DiskFreeKB("Q:\\nothing\\ZI2000.AVI"));
}

TEST(CaptureFormat, DepthsAndImageSize)
{
    for (int bits : {12, 15, 16, 32, 24})
        EXPECT_EQ(bits, VfwBitCountValid(bits));
    for (int bits : {0, 8, 17, 48, -1})
        EXPECT_EQ(24, VfwBitCountValid(bits));
    BITMAPINFOHEADER f;
    memset(&f, 0x55, sizeof(f));
    VfwFormatMake(&f, 161, 120, 24);
    EXPECT_EQ(40u, f.biSize);
    EXPECT_EQ(1, f.biPlanes);
    EXPECT_EQ((DWORD)BI_RGB, f.biCompression);
    EXPECT_EQ(484u * 120u, f.biSizeImage); // 483 bytes a row, to a multiple of 4
    EXPECT_EQ(0, f.biXPelsPerMeter);
    EXPECT_EQ(0u, f.biClrImportant);
    VfwFormatMake(&f, 320, 240, 16);
    EXPECT_EQ(640u * 240u, f.biSizeImage);
}

TEST(FrameRules, DriverNames)
{
    struct Case {
        const char* stored;
        const char* used;
    };
    for (const Case& c : {Case{"", "Brooktree"}, Case{"conexant 2388x", "Brooktree"},
                          Case{"My CONEXANT card", "Brooktree"}, Case{"Quarlon 5840", "Quarlon 5840"}}) {
        char name[CAP_DRIVER_NAME_SIZE];
        strcpy(name, c.stored);
        CapDriverNameFix(name, sizeof(name));
        EXPECT_STREQ(c.used, name) << c.stored;
    }
    EXPECT_EQ(1, CapDriverNameIs7146("Philips SAA7146"));
    EXPECT_EQ(1, CapDriverNameIs7146("Kavelin TV"));
    EXPECT_EQ(0, CapDriverNameIs7146("kavelin TV")); // the test is case-sensitive
    EXPECT_EQ(0, CapDriverNameIs7146("Brooktree"));
    for (const char* bt : {"Brooktree", "Fusion 878A", "Conexant", "Bt848", "Bt878"})
        EXPECT_EQ(1, CapDriverNameIsBt8xx(bt)) << bt;
    EXPECT_EQ(0, CapDriverNameIsBt8xx("Quarlon 5840"));
    char text[32];
    FrameHandleText((HWND)(UINT_PTR)0x2004A, text, sizeof(text));
    EXPECT_STREQ("131146, (2004A)", text);
}

// The pieces of the border for a client area of 100 x 130, worked by hand: a top row of 10 pieces, sides
// at y = 10 and 60 (110 is not below 130 - 28), a bottom row at y = 102.
TEST(FrameRules, BorderPieces)
{
    FRAME_PIECE pieces[64];
    const int n = FrameBorderLayout(100, 130, pieces, 64);
    ASSERT_EQ(10 + 4 + 10, n);
    std::vector<std::string> seen;
    for (int i = 0; i < n; i++) {
        char line[48];
        snprintf(line, sizeof(line), "%d %d,%d %dx%d", pieces[i].skinId, pieces[i].x, pieces[i].y, pieces[i].width,
                 pieces[i].height);
        seen.push_back(line);
    }
    auto piece = [](int id, int x, int y, int w, int h) {
        char line[48];
        snprintf(line, sizeof(line), "%d %d,%d %dx%d", id, x, y, w, h);
        return std::string(line);
    };
    EXPECT_EQ(piece(SKIN_TVTOPL, 0, 0, 10, 10), seen[0]);
    EXPECT_EQ(piece(SKIN_TVTOPM, 10, 0, 10, 10), seen[1]);
    EXPECT_EQ(piece(SKIN_TVTOPM, 80, 0, 10, 10), seen[8]);
    EXPECT_EQ(piece(SKIN_TVTOPR, 90, 0, 10, 10), seen[9]);
    EXPECT_EQ(piece(SKIN_TVSIDEL, 0, 10, 10, 50), seen[10]);
    EXPECT_EQ(piece(SKIN_TVSIDER, 90, 10, 10, 50), seen[11]);
    EXPECT_EQ(piece(SKIN_TVSIDEL, 0, 60, 10, 50), seen[12]);
    EXPECT_EQ(piece(SKIN_TVSIDER, 90, 60, 10, 50), seen[13]);
    EXPECT_EQ(piece(SKIN_TVBTML, 0, 102, 10, 28), seen[14]);
    EXPECT_EQ(piece(SKIN_TVBTMM, 10, 102, 10, 28), seen[15]);
    EXPECT_EQ(piece(SKIN_TVBTMR, 90, 102, 10, 28), seen[23]);
    // The count is known before the pieces: a short list is filled only as far as it goes.
    EXPECT_EQ(n, FrameBorderLayout(100, 130, pieces, 3));
}

} // namespace
