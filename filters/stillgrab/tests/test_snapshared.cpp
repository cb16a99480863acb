// The snapshot service through the shared frame, as the TV program uses it: grab, clipboard and BMP file
// requests from a second process while frames pass, the viewer the BMP request starts, the folded layout,
// a filter without the shared frame, and headers that ask for more than the frame holds.
#include "snaptest.h"

#include "standinkit.h"
#include "testsupport.h"

#include <gtest/gtest.h>
#include <olectl.h>

#include <string.h>

using testsupport::ExeDir;
using testsupport::ScopedFile;
using testsupport::WinDirFile;

namespace
{

class SnapSharedTest : public ::testing::Test
{
  protected:
    void SetUp() override { EmptyTheClipboard(); }
    // The filter's log and the viewer's, beside this program.
    void TearDown() override
    {
        testsupport::RemoveFile(ExeDir() + "\\ERRAX.INI");
        testsupport::RemoveFile(ExeDir() + "\\standin.log");
    }
    // The header fields, read as the other process sees them.
    static void ExpectHeader(const SHAREDFRAME* shm, int status, int width, int height, uint32_t size)
    {
        EXPECT_EQ(0, shm->header.command);
        EXPECT_EQ(status, shm->header.status);
        EXPECT_EQ(24, shm->header.bitsPerPixel);
        EXPECT_EQ(width, shm->header.width);
        EXPECT_EQ(height, shm->header.height);
        EXPECT_EQ(size, shm->header.imageSize);
    }
    // The first rows and pixels of the picture, rows padded to 4 bytes with zeros, as the pixel area holds
    // them.
    static ::testing::AssertionResult PixelAreaHolds(const SHAREDFRAME* shm, const TestPicture& p, int width,
                                                     int rows)
    {
        const int stride = (width * 3 + 3) & ~3;
        for (int y = 0; y < rows; y++) {
            const BYTE* row = shm->pixels + (size_t)y * stride;
            if (memcmp(row, &p.bits[(size_t)y * p.stride], width * 3) != 0)
                return ::testing::AssertionFailure() << "row " << y << " differs";
            for (int i = width * 3; i < stride; i++) {
                if (row[i] != 0)
                    return ::testing::AssertionFailure() << "padding of row " << y << " not zero";
            }
        }
        return ::testing::AssertionSuccess();
    }
    static std::string Quoted(const std::string& s) { return "\"" + s + "\""; }
    // Puts a command in the header as a requester does and lets one frame through.
    static void RequestAndStep(SnapGraph& graph, SHAREDFRAME* shm, uint8_t command, uint16_t width,
                               uint16_t height)
    {
        shm->header.status = 0;
        shm->header.width = width;
        shm->header.height = height;
        shm->header.command = command;
        ASSERT_TRUE(graph.Step());
    }

    ComScope com_{COINIT_MULTITHREADED};
    ScopedFile tvIni_{WinDirFile("MVNTV.INI")};
    ScopedFile tvFmIni_{WinDirFile("MVNTVFM.INI")};
    ScopedProfileValue snapBmp_{nullptr, "lorvik", "SnapBmp"};
    const std::string out_ = ExeDir() + "\\snap shared.bmp";
};

TEST_F(SnapSharedTest, AGrabFromASecondProcessTakesTheSizeItAsksFor)
{
    TestSharedFrame shm;
    ASSERT_NE(nullptr, shm.Frame());
    const TestPicture picture = GradientPicture(64, 48);
    SnapGraph graph;
    SnapGraph::Options options;
    options.paced = true;
    options.frames = 600;
    ASSERT_EQ(S_OK, graph.Build(picture, options));
    ASSERT_EQ(S_OK, graph.Run());

    ASSERT_EQ(0, RunRequester("grab 32 24 " + Quoted(out_)));
    ExpectHeader(shm.Frame(), SHM_STATUS_DONE, 32, 24, 24 * 96);
    EXPECT_TRUE(PixelAreaHolds(shm.Frame(), picture, 32, 24));
    EXPECT_EQ("0", testsupport::IniFileValue(WinDirFile("MVNTV.INI"), "VFW", "BmpWriting"));
    BmpImage bmp;
    std::string why;
    ASSERT_TRUE(ReadBmp(out_, &bmp, &why)) << why;
    EXPECT_EQ(32, bmp.width);
    EXPECT_EQ(24, bmp.height);

    // No size asked: the whole frame, within the largest picture (768 x 576 from the header).
    ASSERT_EQ(0, RunRequester("grab 0 0 " + Quoted(out_)));
    ExpectHeader(shm.Frame(), SHM_STATUS_DONE, 64, 48, 48 * 192);
    EXPECT_TRUE(PixelAreaHolds(shm.Frame(), picture, 64, 48));
    graph.Release();
    testsupport::RemoveFile(out_);
}

// The header's size when the filter is made is the largest picture it writes.
TEST_F(SnapSharedTest, AGrabWithoutASizeIsLimitedToTheLargestPicture)
{
    TestSharedFrame shm;
    shm.Frame()->header.width = 40;
    shm.Frame()->header.height = 30;
    shm.Frame()->header.imageSize = 30 * 120;
    const TestPicture picture = GradientPicture(64, 48);
    SnapGraph graph;
    ASSERT_EQ(S_OK, graph.Build(picture, SnapGraph::Options()));
    ASSERT_EQ(S_OK, graph.Run());
    RequestAndStep(graph, shm.Frame(), SHM_CMD_GRAB, 0, 0);
    ExpectHeader(shm.Frame(), SHM_STATUS_DONE, 40, 30, 30 * 120);
    EXPECT_TRUE(PixelAreaHolds(shm.Frame(), picture, 40, 30));
}

TEST_F(SnapSharedTest, TheClipboardFromASecondProcess)
{
    TestSharedFrame shm;
    const TestPicture picture = GradientPicture(64, 48);
    SnapGraph graph;
    SnapGraph::Options options;
    options.paced = true;
    options.frames = 600;
    ASSERT_EQ(S_OK, graph.Build(picture, options));
    ASSERT_EQ(S_OK, graph.Run());
    ASSERT_EQ(0, RunRequester("clipboard 0 0 " + Quoted(out_)));
    ExpectHeader(shm.Frame(), SHM_STATUS_DONE, 64, 48, 48 * 192);
    BmpImage bmp;
    std::string why;
    ASSERT_TRUE(ReadBmp(out_, &bmp, &why)) << why;
    ASSERT_EQ(64, bmp.width);
    ASSERT_EQ(48, bmp.height);
    EXPECT_EQ(0, memcmp(picture.bits.data(), bmp.rows.data(), picture.bits.size()));
    graph.Release();
    testsupport::RemoveFile(out_);
}

// The BMP file named by MVNTV.INI [VFW] BmpFile, recorded in WIN.INI; with MVNTVFM.INI [VFW] Bmp2Edit "9"
// the viewer window "Snap" is closed and "ShowBmp.Exe" beside the program is started, by its full path.
TEST_F(SnapSharedTest, ABmpFileFromASecondProcessAndTheViewer)
{
    WritePrivateProfileStringA("VFW", "BmpFile", out_.c_str(), "MVNTV.INI");
    WritePrivateProfileStringA("VFW", "Bmp2Edit", "9", "MVNTVFM.INI");
    const std::string log = standin::FreshLog("standin.log");
    const std::string viewer = standin::CopyAs(ExeDir(), "ShowBmp.Exe");
    ASSERT_FALSE(viewer.empty());
    standin::Standin open;
    ASSERT_TRUE(open.Start(log, "snap"));
    ASSERT_NE(nullptr, open.WaitReady());

    TestSharedFrame shm;
    const TestPicture picture = GradientPicture(21, 10); // rows of 63 bytes, padded to 64
    SnapGraph graph;
    SnapGraph::Options options;
    options.paced = true;
    options.frames = 600;
    ASSERT_EQ(S_OK, graph.Build(picture, options));
    ASSERT_EQ(S_OK, graph.Run());
    ASSERT_EQ(0, RunRequester("bmpfile 0 0"));
    ExpectHeader(shm.Frame(), SHM_STATUS_DONE, 21, 10, 640);

    const std::string bytes = testsupport::ReadFileBytes(out_);
    ASSERT_EQ(54u + 640u, bytes.size());
    const BYTE headers[54] = {'B', 'M', 0xB6, 0x02, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0,  // 694 bytes, offset 54
                              40, 0, 0, 0, 21, 0, 0, 0, 10, 0, 0, 0, 1, 0, 24, 0,  // 21 x 10, 1 plane, 24 bits
                              0, 0, 0, 0, 0x80, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, // image 640 bytes
                              0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(0, memcmp(headers, bytes.data(), 54));
    EXPECT_EQ(0, memcmp(picture.bits.data(), bytes.data() + 54, picture.bits.size()));
    EXPECT_EQ(out_, snapBmp_.Get());
    EXPECT_EQ("0", testsupport::IniFileValue(WinDirFile("MVNTV.INI"), "VFW", "BmpWriting"));

    // The open viewer was asked to close, and a new one started.
    EXPECT_TRUE(open.WaitExit());
    ASSERT_GE(standin::WaitLine(log, "exit snap"), 0);
    const std::vector<std::string> lines = standin::ReadLog(log);
    const int started = standin::FindLine(lines, "start snap pid=", standin::FindLine(lines, "start snap pid=") + 1);
    ASSERT_GE(started, 0);
    const std::string line = lines[started];
    EXPECT_NE(std::string::npos, line.find("show=1 cmdline=" + Quoted(viewer))) << line;

    // Any other value of Bmp2Edit starts nothing.
    HWND shown = testsupport::WaitForWindow("Snap", "Snap");
    ASSERT_NE(nullptr, shown);
    SendMessageA(shown, WM_CLOSE, 0, 0);
    EXPECT_TRUE(testsupport::WaitForWindowGone(shown));
    WritePrivateProfileStringA("VFW", "Bmp2Edit", "09", "MVNTVFM.INI");
    ASSERT_EQ(0, RunRequester("bmpfile 0 0"));
    graph.Release();
    int starts = 0;
    for (const std::string& l : standin::ReadLog(log))
        starts += l.compare(0, 11, "start snap ") == 0;
    EXPECT_EQ(2, starts); // the one the test started and the one the filter started

    EXPECT_TRUE(standin::RemoveWhenFree(viewer));
    testsupport::RemoveFile(out_);
}

// A BMP file that cannot be opened (its folder does not exist): nothing is written or recorded, yet the
// request completes, so the requester waiting on the status byte is not left hanging.
TEST_F(SnapSharedTest, ABmpFileThatCannotBeOpenedStillCompletesTheRequest)
{
    const std::string missing = ExeDir() + "\\no such folder\\snap.bmp";
    WritePrivateProfileStringA("VFW", "BmpFile", missing.c_str(), "MVNTV.INI");
    snapBmp_.Set("before");
    TestSharedFrame shm;
    const TestPicture picture = GradientPicture(16, 8);
    SnapGraph graph;
    ASSERT_EQ(S_OK, graph.Build(picture, SnapGraph::Options()));
    ASSERT_EQ(S_OK, graph.Run());
    RequestAndStep(graph, shm.Frame(), SHM_CMD_BMPFILE, 0, 0);
    EXPECT_EQ(0, shm.Frame()->header.command);
    EXPECT_EQ(SHM_STATUS_DONE, shm.Frame()->header.status);
    EXPECT_EQ("0", testsupport::IniFileValue(WinDirFile("MVNTV.INI"), "VFW", "BmpWriting"));
    EXPECT_EQ("before", snapBmp_.Get());
    EXPECT_FALSE(testsupport::FileExists(missing));

    // The next request is served as usual.
    RequestAndStep(graph, shm.Frame(), SHM_CMD_GRAB, 0, 0);
    ExpectHeader(shm.Frame(), SHM_STATUS_DONE, 16, 8, 8 * 48);
}

// A filter made while the TV program has no shared frame never serves grabs, even once the frame exists;
// the clipboard and the BMP file still work, with no header to fill.
TEST_F(SnapSharedTest, NoSharedFrameAtAll)
{
    WritePrivateProfileStringA("VFW", "BmpFile", out_.c_str(), "MVNTV.INI");
    const TestPicture picture = GradientPicture(16, 8);
    SnapGraph graph;
    ASSERT_EQ(S_OK, graph.Build(picture, SnapGraph::Options()));
    ASSERT_EQ(S_OK, graph.Run());
    TestSharedFrame late;
    ASSERT_NE(nullptr, late.Frame());
    RequestAndStep(graph, late.Frame(), SHM_CMD_GRAB, 0, 0);
    EXPECT_EQ(SHM_CMD_GRAB, late.Frame()->header.command);
    EXPECT_EQ(0, late.Frame()->header.status);
    late.Frame()->header.command = 0;

    // The picture query asks for the clipboard.
    ComPtr<IUnknown> query;
    EXPECT_EQ(E_NOINTERFACE, graph.Snap()->QueryInterface(IID_IPicture, query.OutVoid()));
    ASSERT_TRUE(graph.Step());
    BmpImage clip;
    ASSERT_TRUE(ClipboardImage(&clip));
    EXPECT_EQ(16, clip.width);
    EXPECT_EQ(0, memcmp(picture.bits.data(), clip.rows.data(), picture.bits.size()));
    EXPECT_EQ(0, late.Frame()->header.status);
    EXPECT_EQ(0, late.Frame()->header.width); // as the test left it
    EXPECT_EQ(0u, late.Frame()->header.imageSize - SHAREDFRAME_PIXEL_BYTES);
}

// A requester's header, or the filter's own writes of a large frame, ask for more than the pixel area holds:
// the grab stays inside the 768 x 576 area and nothing after it changes.
TEST_F(SnapSharedTest, AHostileHeaderChangesNothingOutsideThePixelArea)
{
    // A mapping larger than a shared frame, with a guard after the frame that must stay as it is.
    const DWORD guard = 3u << 20;
    const TestPicture picture = GradientPicture(1024, 800);
    {
        TestSharedFrame shm(sizeof(SHAREDFRAME) + guard);
        ASSERT_NE(nullptr, shm.Frame());
        memset(shm.View() + sizeof(SHAREDFRAME), 0xA5, guard);
        shm.Frame()->header.width = 0xFFFF;
        shm.Frame()->header.height = 0xFFFF;
        shm.Frame()->header.imageSize = 0xFFFFFFFF;
        auto guardIntact = [&] {
            const BYTE* g = shm.View() + sizeof(SHAREDFRAME);
            for (DWORD i = 0; i < guard; i++) {
                if (g[i] != 0xA5)
                    return ::testing::AssertionFailure() << "byte " << i << " after the frame written";
            }
            return ::testing::AssertionSuccess();
        };
        SnapGraph graph;
        ASSERT_EQ(S_OK, graph.Build(picture, SnapGraph::Options()));
        ASSERT_EQ(S_OK, graph.Run());
        RequestAndStep(graph, shm.Frame(), SHM_CMD_GRAB, 0xFFFF, 0xFFFF);
        ExpectHeader(shm.Frame(), SHM_STATUS_DONE, 768, 576, 1327104);
        EXPECT_TRUE(PixelAreaHolds(shm.Frame(), picture, 768, 576));
        EXPECT_TRUE(guardIntact());

        // The clipboard request writes the frame's own size into the header; a filter made next takes it as
        // its largest picture.
        RequestAndStep(graph, shm.Frame(), SHM_CMD_CLIPBOARD, 0, 0);
        ExpectHeader(shm.Frame(), SHM_STATUS_DONE, 1024, 800, 800 * 3072);
        graph.Release();
        ASSERT_EQ(S_OK, graph.Build(picture, SnapGraph::Options()));
        ASSERT_EQ(S_OK, graph.Run());
        RequestAndStep(graph, shm.Frame(), SHM_CMD_GRAB, 0, 0);
        ExpectHeader(shm.Frame(), SHM_STATUS_DONE, 768, 576, 1327104);
        EXPECT_TRUE(guardIntact());
    }
    // A mapping of that name too small for a shared frame is not used at all.
    TestSharedFrame small(4096);
    ASSERT_NE(nullptr, small.Frame());
    SnapGraph graph;
    ASSERT_EQ(S_OK, graph.Build(picture, SnapGraph::Options()));
    ASSERT_EQ(S_OK, graph.Run());
    RequestAndStep(graph, small.Frame(), SHM_CMD_GRAB, 0, 0);
    EXPECT_EQ(SHM_CMD_GRAB, small.Frame()->header.command);
    EXPECT_EQ(0, small.Frame()->header.status);
}

// Every filter of the process shares the one view: a filter that goes leaves it to the others.
TEST_F(SnapSharedTest, OneFilterGoingLeavesTheViewToTheOthers)
{
    TestSharedFrame shm;
    const TestPicture picture = GradientPicture(32, 16);
    ComPtr<IBaseFilter> first;
    ASSERT_EQ(S_OK, MakeSnapFilter(first.Out()));
    SnapGraph graph;
    ASSERT_EQ(S_OK, graph.Build(picture, SnapGraph::Options()));
    first.Reset();
    ASSERT_EQ(S_OK, graph.Run());
    RequestAndStep(graph, shm.Frame(), SHM_CMD_GRAB, 0, 0);
    ExpectHeader(shm.Frame(), SHM_STATUS_DONE, 32, 16, 16 * 96);
    EXPECT_TRUE(PixelAreaHolds(shm.Frame(), picture, 32, 16));
}

// Even rows of one colour each, odd rows a ramp: the folded layout on the NT family, which Wine reports.
Bgr FoldedColour(int x, int y)
{
    if (y % 2 == 0)
        return Bgr{y * 10, y * 10 + 1, y * 10 + 2};
    return Bgr{x % 256, y, 99};
}

// 200 x 10 unfolds into 360 x 5 (worked out in the core test): row 0 is pixels 20-199 of frame row 1, each
// twice; row 1 ends with 40 pixels of frame row 2's colour.
TEST_F(SnapSharedTest, AFoldedFrameIsUnfoldedForTheGrabAndTheBmpFile)
{
    const std::string errax = ExeDir() + "\\ERRAX.INI";
    WritePrivateProfileStringA("VFW", "BmpFile", out_.c_str(), "MVNTV.INI");
    WritePrivateProfileStringA("VFW", "Bmp2Edit", "9", "MVNTVFM.INI");
    const std::string log = standin::FreshLog("standin.log");
    const std::string viewer = standin::CopyAs(ExeDir(), "ShowBmp.Exe");
    TestSharedFrame shm;
    const TestPicture picture = MakePicture(200, 10, FoldedColour);
    SnapGraph graph;
    ASSERT_EQ(S_OK, graph.Build(picture, SnapGraph::Options()));
    ASSERT_EQ(S_OK, graph.Run());

    RequestAndStep(graph, shm.Frame(), SHM_CMD_GRAB, 0, 0);
    ExpectHeader(shm.Frame(), SHM_STATUS_DONE, 360, 5, 5400);
    const BYTE* row0 = shm.Frame()->pixels;
    const BYTE* row1 = row0 + 1080;
    EXPECT_EQ(0, memcmp(row0, "\x14\x01\x63\x14\x01\x63\x15\x01\x63", 9)); // (20,1,99) twice, then 21
    EXPECT_EQ(0, memcmp(row1 + 280 * 3, "\x14\x15\x16", 3));                // frame row 2's colour
    EXPECT_EQ(0, memcmp(row1 + 359 * 3, "\x14\x15\x16", 3));

    RequestAndStep(graph, shm.Frame(), SHM_CMD_BMPFILE, 0, 0);
    ExpectHeader(shm.Frame(), SHM_STATUS_DONE, 360, 5, 5400);
    BmpImage bmp;
    std::string why;
    ASSERT_TRUE(ReadBmp(out_, &bmp, &why)) << why;
    EXPECT_EQ(360, bmp.width);
    EXPECT_EQ(5, bmp.height);
    EXPECT_EQ(0, memcmp(bmp.rows.data(), shm.Frame()->pixels, 5400));
    EXPECT_EQ(out_, snapBmp_.Get());
    graph.Release();
    // The folded file is written without the viewer step.
    EXPECT_EQ(-1, standin::FindLine(standin::ReadLog(log), "start snap"));
    // Each test for the layout leaves its mark in the log.
    const std::vector<std::string> lines = testsupport::ReadLines(errax);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ("M0000=Snapshot: folded layout test", lines[0]);
    int marks = 0;
    for (const std::string& l : lines)
        marks += l.find("folded layout") != std::string::npos;
    EXPECT_EQ(2, marks);

    EXPECT_TRUE(standin::RemoveWhenFree(viewer));
    testsupport::RemoveFile(out_);
}

} // namespace
