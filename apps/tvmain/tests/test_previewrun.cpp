// The running program's preview graph on the simulated card: the picture in the video frame (looked at on the
// screen, and left as previewrun_*.bmp beside the test program), the graph's filters as the program traces
// them (SUITE_GRAPH_TRACE) in both shapes, and Power Off from this process closing every graph so that the
// card's module holds no live object.
#include "screenpixels.h"
#include "tvmain_testkit.h"

#include <set>

using namespace testsupport;
using namespace tvtest;

namespace
{

const char kStdKey[] = "Software\\Quar Lon";

class PreviewRun : public TvmainTest
{
  protected:
    void SetUp() override
    {
        TvmainTest::SetUp();
        std_ = std::make_unique<ScopedRegTree>(HKEY_LOCAL_MACHINE, kStdKey);
        trace_ = ExeDir() + "\\previewrun_trace.log";
        RemoveFile(trace_);
        SetEnvironmentVariableA("SUITE_GRAPH_TRACE", trace_.c_str());
    }
    void TearDown() override
    {
        SetEnvironmentVariableA("SUITE_GRAPH_TRACE", nullptr);
        TvmainTest::TearDown();
        std_.reset();
    }
    void SetStandard(DWORD value)
    {
        HKEY key = nullptr;
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_LOCAL_MACHINE, kStdKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                                 &key, nullptr));
        RegSetValueExA(key, "VideoStandard", 0, REG_DWORD, (const BYTE*)&value, sizeof(value));
        RegCloseKey(key);
    }
    // A program folder whose seed is also the Windows folder's shared settings, with a key changed.
    std::string Folder(const char* name, const char* section = nullptr, const char* key = nullptr,
                       const char* value = nullptr)
    {
        const std::string dir = MakeFolder(name, true);
        const std::string fm = Win("MVNTVFM.INI");
        CopyFileA((dir + "\\MVNTVFM.INI").c_str(), fm.c_str(), FALSE);
        if (section)
            WritePrivateProfileStringA(section, key, value, fm.c_str());
        // The antenna on channel 2 (the band's second entry): the built-in scenario's station "QL-2 Bars".
        WriteFileBytes(Win("MVNTV.INI"), "[VFW]\r\nSource=5\r\n[TV]\r\nAirChannel=1\r\n");
        return dir;
    }
    // The trace's lines that begin with the prefix, without it; waits until one is there.
    std::vector<std::string> Trace(const std::string& prefix, DWORD timeoutMs = 20000)
    {
        const DWORD start = GetTickCount();
        for (;;) {
            std::vector<std::string> found;
            for (const std::string& line : ReadLines(trace_))
                if (line.rfind(prefix, 0) == 0)
                    found.push_back(line.substr(prefix.size()));
            if (!found.empty() || GetTickCount() - start > timeoutMs)
                return found;
            Sleep(50);
        }
    }

    std::unique_ptr<ScopedRegTree> std_;
    std::string trace_;
};

// The sorted filter names of a "built" trace line's list.
std::set<std::string> Names(const std::string& list)
{
    std::set<std::string> names;
    size_t start = 0;
    for (;;) {
        const size_t bar = list.find('|', start);
        names.insert(list.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
        if (bar == std::string::npos)
            return names;
        start = bar + 1;
    }
}

// The preview's video window inside the frame's video area.
HWND VideoWindow()
{
    HWND frame = FindWindowA("IvCap", "IvCap");
    HWND area = frame ? GetDlgItem(frame, 1) : nullptr;
    return area ? FindWindowExA(area, nullptr, nullptr, "MorvaneQL5840") : nullptr;
}

screentest::Pixels WindowPixels(HWND window)
{
    RECT r = {};
    GetWindowRect(window, &r);
    HDC screen = GetDC(nullptr);
    screentest::Pixels p = screentest::Capture(screen, r.left, r.top, r.right - r.left, r.bottom - r.top);
    ReleaseDC(nullptr, screen);
    return p;
}

// Colour bars: across the upper half at least five clearly different, strongly coloured columns.
bool ShowsBars(const screentest::Pixels& p)
{
    if (p.width < 64 || p.height < 48)
        return false;
    std::set<uint32_t> colours;
    for (int i = 0; i < 7; i++) {
        const uint32_t c = p.at(p.width * (2 * i + 1) / 14, p.height / 2);
        // Quantised, so that scaling's blends between two bars do not count twice.
        colours.insert(c & 0xC0C0C0);
    }
    return colours.size() >= 5;
}

// The frame marker moves along the bottom eighth: two pictures differ there.
bool BottomDiffers(const screentest::Pixels& a, const screentest::Pixels& b)
{
    if (a.width != b.width || a.height != b.height)
        return false;
    for (int y = a.height - a.height / 10; y < a.height; y++)
        for (int x = 0; x < a.width; x++)
            if (a.at(x, y) != b.at(x, y))
                return true;
    return false;
}

TEST_F(PreviewRun, TheFrameShowsTheStationThroughTheSnapshotGraph)
{
    SetStandard(0);
    auto tv = Launch(Folder("previewrun_a.tmp"));
    ASSERT_NE(nullptr, tv->WaitReady(40000));
    const std::vector<std::string> built = Trace("preview built ");
    ASSERT_EQ(1u, built.size()) << ReadFileBytes(trace_);
    ASSERT_EQ(0u, built[0].rfind("snapshot ", 0)) << built[0];
    EXPECT_EQ((std::set<std::string>{"Quarlon 5840 PCI Capture", "Morvane Snapshot", "Color Space Converter",
                                     "Video Renderer"}),
              Names(built[0].substr(9)));
    EXPECT_EQ((std::vector<std::string>{"child"}), Trace("preview window "));

    HWND video = VideoWindow();
    ASSERT_NE(nullptr, video);
    EXPECT_TRUE(IsWindowVisible(video));
    // The picture: colour bars, moving on from one look to the next.
    screentest::Pixels first, second;
    bool bars = false, moving = false;
    const DWORD start = GetTickCount();
    while (!(bars && moving) && GetTickCount() - start < 15000) {
        first = WindowPixels(video);
        Sleep(300);
        second = WindowPixels(video);
        bars = ShowsBars(second);
        moving = BottomDiffers(first, second);
    }
    screentest::SaveBmp(second, ExeDir() + "\\previewrun_snapshot.bmp");
    screentest::SaveBmp(WindowPixels(FindWindowA("IvCap", "IvCap")), ExeDir() + "\\previewrun_frame.bmp");
    EXPECT_TRUE(bars) << "previewrun_snapshot.bmp shows no colour bars";
    EXPECT_TRUE(moving) << "the picture does not move";

    EXPECT_EQ(0, tv->PowerOff());
    EXPECT_EQ((std::vector<std::string>{""}), Trace("preview closed"));
    EXPECT_EQ((std::vector<std::string>{"0"}), Trace("exit live="));
}

TEST_F(PreviewRun, ABetterDisplayModeOnA525LineCardUsesTheOverlayMixer)
{
    SetStandard(0);
    auto tv = Launch(Folder("previewrun_b.tmp", "VFW", "BetterQuality", "1"));
    ASSERT_NE(nullptr, tv->WaitReady(40000));
    const std::vector<std::string> built = Trace("preview built ");
    ASSERT_EQ(1u, built.size()) << ReadFileBytes(trace_);
    ASSERT_EQ(0u, built[0].rfind("overlay ", 0)) << built[0];
    EXPECT_EQ((std::set<std::string>{"Quarlon 5840 PCI Capture", "Overlay Mixer2", "Video Renderer"}),
              Names(built[0].substr(8)));
    HWND video = VideoWindow();
    ASSERT_NE(nullptr, video);
    screentest::Pixels shown;
    const DWORD start = GetTickCount();
    do {
        Sleep(200);
        shown = WindowPixels(video);
    } while (!ShowsBars(shown) && GetTickCount() - start < 15000);
    screentest::SaveBmp(shown, ExeDir() + "\\previewrun_overlay.bmp");
    EXPECT_TRUE(ShowsBars(shown)) << "previewrun_overlay.bmp shows no colour bars";
    EXPECT_EQ(0, tv->PowerOff());
    EXPECT_EQ((std::vector<std::string>{"0"}), Trace("exit live="));
}

} // namespace
