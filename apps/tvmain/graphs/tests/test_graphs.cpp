// The preview graph in this process, on the simulated card through its DirectShow face and the outside
// filters installed in the prefix: the two shapes, the video window's two places, the rules of a second start,
// a failed build, the teardown's references, and the property pages before a preview. The card module's live
// objects tell what the graph left behind.
#include "graphs/mpgen.h"

#include "graphhelp/graphhelp.h"
#include "settings/appstate.h"
#include "stillgrab/stillgrabuids.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <dshow.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using namespace testsupport;

namespace
{

const char kStdKey[] = "Software\\Quar Lon";

// {860BB310-5D01-11D0-BD3B-00A0C911CE86}
const GUID kVideoInputCategory = {0x860bb310, 0x5d01, 0x11d0, {0xbd, 0x3b, 0x00, 0xa0, 0xc9, 0x11, 0xce, 0x86}};

std::vector<std::string> Split(const std::string& text)
{
    std::vector<std::string> out;
    size_t start = 0;
    while (!text.empty()) {
        const size_t bar = text.find('|', start);
        out.push_back(text.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
        if (bar == std::string::npos)
            break;
        start = bar + 1;
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<std::string> PreviewFilters()
{
    char names[1024];
    MPGenGraphFilterNames(mpgen.mpgenBuilderPreview, names, sizeof(names));
    return Split(names);
}

// The card module's live objects (filters, enumerators, pages), or -1 before it is loaded.
LONG CardLive()
{
    HMODULE card = GetModuleHandleA("qlksproxy.dll");
    typedef LONG(WINAPI * LiveFn)();
    LiveFn live = card ? (LiveFn)(void*)GetProcAddress(card, "KsProxyLiveObjects") : nullptr;
    return live ? live() : -1;
}

std::string WindowText(HWND window)
{
    char text[128] = "";
    GetWindowTextA(window, text, sizeof(text));
    return text;
}

// A class factory whose objects can never be made: the filter counts as not installed in this process.
class DeadFactory : public IClassFactory
{
  public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override
    {
        if (riid == IID_IUnknown || riid == IID_IClassFactory) {
            *out = this;
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown*, REFIID, void** out) override
    {
        *out = nullptr;
        return REGDB_E_CLASSNOTREG;
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }
};

class GraphsTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        CoInitialize(nullptr);
        std_ = std::make_unique<ScopedRegTree>(HKEY_LOCAL_MACHINE, kStdKey);
        fm_ = std::make_unique<ScopedFile>(WinDirFile("MVNTVFM.INI"));
        tv_ = std::make_unique<ScopedFile>(WinDirFile("MVNTV.INI"));
        videoState = VIDEO_STATE();
        // The card module loaded once, so that its live objects can be counted from the start.
        IBaseFilter* device = AMwdmGetDevice(kVideoInputCategory, "Quarlon 5840 PCI Capture");
        ASSERT_NE(nullptr, device);
        device->Release();
        baseline_ = CardLive();
        ASSERT_GE(baseline_, 0);
    }
    void TearDown() override
    {
        MPGenCloseAll();
        EXPECT_EQ(nullptr, mpgen.mpgenBuilderPreview);
        EXPECT_EQ(baseline_, CardLive()) << "the graphs left objects of the card behind";
        mpgen.mpgenPreviewReady = 0;
        if (frame_)
            DestroyWindow(frame_);
        videoState = VIDEO_STATE();
        tv_.reset();
        fm_.reset();
        std_.reset();
        CoUninitialize();
    }
    void SetStandard(DWORD value)
    {
        HKEY key = nullptr;
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_LOCAL_MACHINE, kStdKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                                 &key, nullptr));
        RegSetValueExA(key, "VideoStandard", 0, REG_DWORD, (const BYTE*)&value, sizeof(value));
        RegCloseKey(key);
    }
    static void DeleteStandard()
    {
        HKEY key = nullptr;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kStdKey, 0, KEY_ALL_ACCESS, &key) == ERROR_SUCCESS) {
            RegDeleteValueA(key, "VideoStandard");
            RegCloseKey(key);
        }
    }
    // A frame as the video half makes it: "IvCap" with its video-area child "IvCapWin" (id 1).
    void MakeFrame()
    {
        WNDCLASSA wc = {};
        wc.lpfnWndProc = DefWindowProcA;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.hbrBackground = (HBRUSH)GetStockObject(BLACK_BRUSH);
        wc.lpszClassName = "IvCap";
        RegisterClassA(&wc);
        wc.lpszClassName = "IvCapWin";
        RegisterClassA(&wc);
        frame_ = CreateWindowExA(0, "IvCap", "IvCap", WS_POPUP | WS_VISIBLE, 40, 40, 360, 280, nullptr, nullptr,
                                 GetModuleHandleA(nullptr), nullptr);
        area_ = CreateWindowExA(0, "IvCapWin", "", WS_CHILD | WS_VISIBLE, 8, 8, 344, 264, frame_, (HMENU)1,
                                GetModuleHandleA(nullptr), nullptr);
        videoState.hWndFrame = frame_;
    }

    std::unique_ptr<ScopedRegTree> std_;
    std::unique_ptr<ScopedFile> fm_, tv_;
    LONG baseline_ = -1;
    HWND frame_ = nullptr, area_ = nullptr;
};

// Which shape the display mode and the registry's video standard give, with the snapshot flag and the
// standard created as 0 when it was missing.
TEST_F(GraphsTest, TheShapeFollowsTheDisplayModeAndTheStandard)
{
    const std::vector<std::string> snapshot = {"Color Space Converter", "Morvane Snapshot", "Quarlon 5840 PCI Capture",
                                               "Video Renderer"};
    const std::vector<std::string> overlay = {"Overlay Mixer2", "Quarlon 5840 PCI Capture", "Video Renderer"};
    const struct {
        int displayMode;
        int standard; // -1: no value
        const std::vector<std::string>* filters;
        int snapshotInGraph;
    } cases[] = {
        {0, -1, &snapshot, 1}, {0, 0, &snapshot, 1}, {1, 1, &snapshot, 1},
        {1, 0, &overlay, 0},   {2, 0, &overlay, 0},  {1, -1, &overlay, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("display mode " + std::to_string(c.displayMode) + ", standard " + std::to_string(c.standard));
        if (c.standard < 0)
            DeleteStandard();
        else
            SetStandard((DWORD)c.standard);
        videoState.vfwPictureMode = c.displayMode;
        BoxWatch boxes;
        MPGenOnPreviewInit();
        EXPECT_EQ("", boxes.Seen());
        ASSERT_NE(nullptr, mpgen.mpgenBuilderPreview);
        EXPECT_EQ(1, mpgen.mpgenPreviewReady);
        EXPECT_EQ(*c.filters, PreviewFilters());
        EXPECT_EQ(c.snapshotInGraph, mpgen.mpgenSnapshotInGraph);
        EXPECT_NE(nullptr, mpgen.mpgenControlPreview) << "the preview runs";
        EXPECT_NE(nullptr, mpgen.mpgenPreviewCapture);
        EXPECT_NE(nullptr, mpgen.mpgenPreviewRenderer);
        EXPECT_NE(nullptr, mpgen.mpgenPreviewPin);
        if (c.standard < 0) {
            DWORD value = 99, type = 0, size = sizeof(value);
            EXPECT_EQ(ERROR_SUCCESS, RegGetValueA(HKEY_LOCAL_MACHINE, kStdKey, "VideoStandard", RRF_RT_ANY, &type,
                                                  &value, &size));
            EXPECT_EQ((DWORD)REG_DWORD, type);
            EXPECT_EQ(0u, value);
        }
        MPGenOnPreviewExit();
        EXPECT_EQ(nullptr, mpgen.mpgenBuilderPreview);
        EXPECT_EQ(nullptr, mpgen.mpgenControlPreview);
        EXPECT_EQ(nullptr, mpgen.mpgenPreviewCapture);
        EXPECT_EQ(nullptr, mpgen.mpgenPreviewRenderer);
        EXPECT_EQ(nullptr, mpgen.mpgenPreviewPin);
        EXPECT_EQ(baseline_, CardLive());
    }
}

// The start reads the encoder section: the recording file gets its default beside the current folder and the
// extension MPG, and is written back.
TEST_F(GraphsTest, TheStartReadsTheEncoderSection)
{
    const std::string fm = WinDirFile("MVNTVFM.INI");
    WritePrivateProfileStringA("QL5840", "HWPlayThumb", "3", fm.c_str());
    WritePrivateProfileStringA("QL5840", "AutoInc", "1", fm.c_str());
    WritePrivateProfileStringA("QL5840", "File", nullptr, fm.c_str());
    MPGenOnPreviewInit();
    EXPECT_EQ(3, mpgen.mpgenHWPlayThumb);
    EXPECT_EQ(1, mpgen.mpgenAutoInc);
    char dir[MAX_PATH] = "";
    GetCurrentDirectoryA(sizeof(dir), dir);
    EXPECT_EQ(std::string(dir) + "\\ZU2000.MPG", mpgen.mpgenRecordFile);
    EXPECT_EQ(std::string(dir) + "\\ZU2000.MPG", IniFileValue(fm, "QL5840", "File"));

    MPGenOnPreviewExit();
    WritePrivateProfileStringA("QL5840", "File", "C:\\REC\\NIGHT.AVI", fm.c_str());
    MPGenOnPreviewInit();
    EXPECT_EQ("C:\\REC\\NIGHT.MPG", std::string(mpgen.mpgenRecordFile));
    EXPECT_EQ("C:\\REC\\NIGHT.MPG", IniFileValue(fm, "QL5840", "File"));
}

// Without a frame the picture is a top-level window at the saved rectangle; with one it is a child of the
// frame's video area, fitted to it, and the frame's current video window.
TEST_F(GraphsTest, TheVideoWindowGoesIntoTheFrameOrStandsAlone)
{
    const std::string tv = WinDirFile("MVNTV.INI");
    WritePrivateProfileStringA("VFW", "PosX", "50", tv.c_str());
    WritePrivateProfileStringA("VFW", "PosY", "60", tv.c_str());
    WritePrivateProfileStringA("VFW", "Width", "300", tv.c_str());
    WritePrivateProfileStringA("VFW", "Height", "200", tv.c_str());
    MPGenOnPreviewInit();
    HWND alone = FindWindowA(nullptr, "MPEG-II Encoder");
    ASSERT_NE(nullptr, alone);
    RECT r = {};
    GetWindowRect(alone, &r);
    EXPECT_EQ(50, r.left);
    EXPECT_EQ(60, r.top);
    EXPECT_EQ(300, r.right - r.left);
    EXPECT_EQ(200, r.bottom - r.top);
    EXPECT_TRUE(IsWindowVisible(alone));
    MPGenOnPreviewExit();

    MakeFrame();
    MPGenOnPreviewInit();
    ASSERT_NE(nullptr, videoState.hWndCapture);
    EXPECT_EQ("MorvaneQL5840", WindowText(videoState.hWndCapture));
    EXPECT_EQ(area_, GetParent(videoState.hWndCapture));
    EXPECT_TRUE(GetWindowLongA(videoState.hWndCapture, GWL_STYLE) & WS_CHILD);
    EXPECT_TRUE(IsWindowVisible(videoState.hWndCapture));
    RECT area = {}, video = {};
    GetClientRect(area_, &area);
    GetWindowRect(videoState.hWndCapture, &video);
    EXPECT_EQ(area.right, video.right - video.left);
    EXPECT_EQ(area.bottom, video.bottom - video.top);
    MPGenOnPreviewExit();
    EXPECT_EQ(nullptr, videoState.hWndCapture) << "the frame forgets the closed preview's window";
}

// A second start uses the graph that exists: no new graph, no box, the same filters, nothing left over.
TEST_F(GraphsTest, ASecondStartDoesNotRebuild)
{
    BoxWatch boxes;
    MPGenOnPreviewInit();
    IGraphBuilder* first = mpgen.mpgenBuilderPreview;
    ASSERT_NE(nullptr, first);
    const LONG live = CardLive();
    MPGenOnPreviewInit();
    EXPECT_EQ(first, mpgen.mpgenBuilderPreview);
    EXPECT_EQ(1, mpgen.mpgenPreviewReady);
    EXPECT_EQ(4u, PreviewFilters().size());
    EXPECT_EQ(live, CardLive()) << "the second start took no further objects";
    EXPECT_EQ("", boxes.Seen());
}

// A filter that cannot be made fails the build with the helper's box and the preview's own; the partial
// graph is closed at once, and the next start builds a whole one.
TEST_F(GraphsTest, AFailedBuildLeavesNoGraph)
{
    DeadFactory dead;
    DWORD cookie = 0;
    ASSERT_EQ(S_OK, CoRegisterClassObject(CLSID_SnapFilter, &dead, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie));
    {
        BoxWatch boxes;
        MPGenOnPreviewInit();
        // The helper's box first (its text is not always in yet when the watcher reads it), then the preview's.
        const std::string seen = boxes.Seen();
        EXPECT_EQ(2, std::count(seen.begin(), seen.end(), '\n')) << seen;
        const std::string last = ": Cannot build QL5840 PCI preview graph!\n";
        EXPECT_TRUE(seen.size() > last.size() && seen.compare(seen.size() - last.size(), last.size(), last) == 0)
            << seen;
    }
    CoRevokeClassObject(cookie);
    EXPECT_EQ(nullptr, mpgen.mpgenBuilderPreview);
    EXPECT_EQ(0, mpgen.mpgenPreviewReady);
    EXPECT_EQ(nullptr, mpgen.mpgenPreviewCapture);
    EXPECT_EQ(baseline_, CardLive()) << "the partial graph's capture filter was let go";

    BoxWatch boxes;
    MPGenOnPreviewInit();
    EXPECT_EQ("", boxes.Seen());
    EXPECT_EQ(1, mpgen.mpgenPreviewReady);
    EXPECT_EQ(4u, PreviewFilters().size());
}

// The teardown gives back only the references it took: a reference someone else holds on the capture filter
// (as the card's streaming does) outlives the close, and is the last one.
TEST_F(GraphsTest, TheTeardownReleasesOnlyItsOwnReferences)
{
    MPGenOnPreviewInit();
    ASSERT_NE(nullptr, mpgen.mpgenPreviewCapture);
    IBaseFilter* held = mpgen.mpgenPreviewCapture;
    IBaseFilter* renderer = mpgen.mpgenPreviewRenderer;
    held->AddRef();
    renderer->AddRef();
    MPGenOnPreviewExit();
    EXPECT_EQ(nullptr, mpgen.mpgenBuilderPreview);
    EXPECT_EQ(baseline_ + 1, CardLive()) << "the held capture filter is still alive";
    FILTER_INFO info = {};
    EXPECT_EQ(S_OK, held->QueryFilterInfo(&info));
    EXPECT_EQ(nullptr, info.pGraph) << "it is out of the graph";
    EXPECT_EQ(0u, held->Release());
    EXPECT_EQ(0u, renderer->Release());
    EXPECT_EQ(baseline_, CardLive());
}

// A chain broken before the teardown (the renderer taken off by someone else) is walked as far as it goes.
TEST_F(GraphsTest, TheTeardownWalksABrokenChain)
{
    MPGenOnPreviewInit();
    ASSERT_NE(nullptr, mpgen.mpgenPreviewRenderer);
    MPGenControlStop(&mpgen.mpgenControlPreview);
    IPin* in = AMwdmGetPin(mpgen.mpgenPreviewRenderer, "Input", AMWDM_PIN_INPUT);
    ASSERT_NE(nullptr, in);
    IPin* peer = nullptr;
    ASSERT_EQ(S_OK, in->ConnectedTo(&peer));
    mpgen.mpgenBuilderPreview->Disconnect(peer);
    mpgen.mpgenBuilderPreview->Disconnect(in);
    peer->Release();
    in->Release();
    // The capture filter's preview pin itself off too: the walk starts from nothing.
    mpgen.mpgenBuilderPreview->Disconnect(mpgen.mpgenPreviewPin);
    MPGenOnPreviewExit();
    EXPECT_EQ(nullptr, mpgen.mpgenBuilderPreview);
}

// The property pages need a preview: before one, each does nothing and builds nothing.
TEST_F(GraphsTest, ThePropertyPagesDoNothingBeforeAPreview)
{
    BoxWatch boxes;
    for (void (*page)() : {MPGenPageCrossbar, MPGenPageTvAudio, MPGenPageTvTuner, MPGenPageCapture})
        page();
    EXPECT_EQ(nullptr, mpgen.mpgenBuilderCapture);
    EXPECT_EQ("", boxes.Seen());
    EXPECT_EQ(baseline_, CardLive());
}

// Power Off closes every graph that exists; the routines that stop and detach need no graph.
TEST_F(GraphsTest, CloseAllClosesEveryGraph)
{
    MPGenOnPreviewInit();
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                     (void**)&mpgen.mpgenBuilderSWPlay));
    EXPECT_EQ(1, MPGenPlayGraphExists());
    MPGenOnPreviewExit();
    EXPECT_NE(nullptr, mpgen.mpgenBuilderSWPlay) << "the preview's exit leaves the other graphs allocated";
    MPGenCloseAll();
    EXPECT_EQ(nullptr, mpgen.mpgenBuilderSWPlay);
    EXPECT_EQ(0, MPGenPlayGraphExists());
    IMediaControl* none = nullptr;
    MPGenControlStop(&none);
    MPGenControlStop(nullptr);
    MPGenWindowDetach(nullptr);
    MPGenWindowRectIni(nullptr, 1);
    FitFrame();
}

} // namespace
