// The frame and the capture window's requests in this process: the real frame, and the capture-window
// stand-in's window made in its capture host here (its library loaded as the TV program loads it). What
// reaches the capture window is read back from the stand-in's request log.
#include "program/program.h"
#include "settings/appstate.h"
#include "suite/ini.h"
#include "testsupport.h"
#include "video/capture.h"
#include "video/frame.h"
#include "video/videoparts.h"

#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

using namespace testsupport;

namespace
{

typedef HWND(__cdecl* CREATE_IN)(HWND host);

class CapWindow : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        for (const char* name : {"MVNTV.INI", "MVNTVFM.INI", "IFOLDER.INI", "CAPWIN.INI"})
            files_.push_back(std::make_unique<ScopedFile>(WinDirFile(name)));
        log_ = ExeDir() + "\\capwin_inproc.log";
        RemoveFile(log_);
        WritePrivateProfileStringA("Capture", "Log", log_.c_str(), WinDirFile("CAPWIN.INI").c_str());
        folder_ = ExeDir() + "\\capwin_inproc.tmp";
        CreateDirectoryA(folder_.c_str(), nullptr);
        GetCurrentDirectoryA(sizeof(savedDir_), savedDir_);
        SetCurrentDirectoryA(folder_.c_str());
        RemoveFile(folder_ + "\\" + CAP_PARAMS_FILE);
        AppStateReset();
        appState.hInstApp = GetModuleHandleA(nullptr);
        dll_ = LoadLibraryA(HostPathToWin(CAPWIN_DLL_PATH).c_str());
        ASSERT_NE(nullptr, dll_);
        createIn_ = (CREATE_IN)(void*)GetProcAddress(dll_, "CapWinCreateIn");
        ASSERT_NE(nullptr, createIn_);
    }
    void TearDown() override
    {
        if (videoState.hWndFrame)
            DestroyWindow(videoState.hWndFrame);
        AppStateReset();
        SetCurrentDirectoryA(savedDir_);
        RemoveFile(folder_ + "\\" + CAP_PARAMS_FILE);
        RemoveDirectoryA(folder_.c_str());
        RemoveFile(log_);
        files_.clear();
    }

    // The frame, and the capture window in its host, registered the way the outside program registers it.
    void MakeFrameAndWindow()
    {
        ASSERT_EQ(1, FrameCreateWindow());
        capture_ = createIn_(frameState.hWndCapHost);
        ASSERT_NE(nullptr, capture_);
        PumpFor(50);
        ASSERT_EQ(capture_, videoState.hWndCapture);
    }

    // The log lines written since the last call.
    std::vector<std::string> NewLines()
    {
        std::vector<std::string> all = ReadLines(log_);
        std::vector<std::string> fresh(all.begin() + (long)std::min(seen_, all.size()), all.end());
        seen_ = all.size();
        return fresh;
    }
    static bool Has(const std::vector<std::string>& lines, const std::string& prefix)
    {
        for (const std::string& l : lines) {
            if (l.compare(0, prefix.size(), prefix) == 0)
                return true;
        }
        return false;
    }
    static std::string Joined(const std::vector<std::string>& lines)
    {
        std::string s;
        for (const std::string& l : lines)
            s += l + "\n";
        return s;
    }

    std::vector<std::unique_ptr<ScopedFile>> files_;
    std::string log_, folder_;
    char savedDir_[MAX_PATH] = "";
    HMODULE dll_ = nullptr;
    CREATE_IN createIn_ = nullptr;
    HWND capture_ = nullptr;
    size_t seen_ = 0;
};

std::string ParamsFile()
{
    return ReadFileBytes(CAP_PARAMS_FILE);
}

TEST_F(CapWindow, FramePublishesItsWindowsAndTakesTheCaptureWindow)
{
    MakeFrameAndWindow();
    char text[48];
    FrameHandleText(frameState.hWndCapHost, text, sizeof(text));
    EXPECT_EQ(text, IniFileValue(WinDirFile("MVNTV.INI"), "VFW", "hWndTest"));
    FrameHandleText(videoState.hWndFrame, text, sizeof(text));
    EXPECT_EQ(text, IniFileValue(WinDirFile("MVNTV.INI"), "VFW", "hWndFrame"));
    EXPECT_EQ("0", IniFileValue(WinDirFile("MVNTV.INI"), "VFW", "hWndCap"));
    EXPECT_EQ(std::to_string((int)(INT_PTR)frameState.hWndOsd),
              IniFileValue(WinDirFile("IFOLDER.INI"), "VFW", "hWndOSD"));
    EXPECT_EQ("4101", IniFileValue(WinDirFile("IFOLDER.INI"), "VFW", "nCopyVFW"));
    char title[32] = "";
    GetWindowTextA(frameState.hWndOsd, title, sizeof(title));
    EXPECT_STREQ("IvOsdWin", title);
    EXPECT_EQ(1, GetDlgCtrlID(frameState.hWndCapHost));
    EXPECT_EQ(frameState.hWndCapHost, GetParent(capture_));
    EXPECT_STREQ("Brooktree", frameState.capDriverName);
    EXPECT_TRUE(Has(NewLines(), "registered "));

    FrameCloseWindow();
    EXPECT_TRUE(Has(NewLines(), "WM_CAP_DRIVER_DISCONNECT 0 -> 1"));
    EXPECT_FALSE(IsWindow(capture_));
    EXPECT_EQ("0", IniFileValue(WinDirFile("MVNTV.INI"), "VFW", "hWndTest"));
    EXPECT_EQ("0", IniFileValue(WinDirFile("MVNTV.INI"), "VFW", "hWndFrame"));
    EXPECT_EQ("0", IniFileValue(WinDirFile("IFOLDER.INI"), "VFW", "hWndVFW"));
    EXPECT_EQ((size_t)sizeof(CAPTUREPARMS), ParamsFile().size());
}

// The stored parameters are read on the first load only, within their limits; later loads take what the
// capture window holds, and a save writes the 96 bytes back.
TEST_F(CapWindow, StoredParametersLoadOnceWithinLimits)
{
    CAPTUREPARMS stored = {};
    stored.dwRequestMicroSecPerFrame = 20000;
    stored.vKeyAbort = 13;
    stored.fLimitEnabled = TRUE;
    stored.wTimeLimit = 95;
    ASSERT_TRUE(WriteFileBytes(CAP_PARAMS_FILE, std::string((const char*)&stored, sizeof(stored))));
    MakeFrameAndWindow(); // the frame's creation loads them, before any capture window exists
    EXPECT_EQ(33333u, capParams.dwRequestMicroSecPerFrame);
    EXPECT_EQ((UINT)VK_ESCAPE, capParams.vKeyAbort);
    EXPECT_EQ("1", IniFileValue(WinDirFile("MVNTVFM.INI"), "VFW", "CapLimitEnabled"));
    EXPECT_EQ("95", IniFileValue(WinDirFile("MVNTVFM.INI"), "VFW", "CapTimeLimit"));
    ASSERT_EQ(1, CapParamsFile(2));
    CAPTUREPARMS saved = {};
    const std::string bytes = ParamsFile();
    ASSERT_EQ(sizeof(saved), bytes.size());
    memcpy(&saved, bytes.data(), sizeof(saved));
    EXPECT_EQ(33333u, saved.dwRequestMicroSecPerFrame);
    EXPECT_EQ(27u, saved.vKeyAbort);
    EXPECT_EQ(1, saved.fAbortRightMouse);

    NewLines();
    ASSERT_EQ(1, CapParamsFile(1));
    const auto lines = NewLines();
    ASSERT_EQ(2u, lines.size()) << Joined(lines);
    EXPECT_EQ("WM_CAP_GET_SEQUENCE_SETUP 96 -> 1", lines[0]);
    // The capture window's own parameters (15 frames a second, no limit), not the file's again.
    EXPECT_EQ(0u, lines[1].find("WM_CAP_SET_SEQUENCE_SETUP 96 usec=66667 ")) << lines[1];
    EXPECT_NE(std::string::npos, lines[1].find("limit=0,30")) << lines[1];
    EXPECT_EQ("0", IniFileValue(WinDirFile("MVNTVFM.INI"), "VFW", "CapLimitEnabled"));
}

TEST_F(CapWindow, ShortParameterFileLeavesTheWindowsParameters)
{
    ASSERT_TRUE(WriteFileBytes(CAP_PARAMS_FILE, std::string(95, '\x01')));
    MakeFrameAndWindow();
    CapParamsReset(); // a process whose first load finds the capture window
    NewLines();
    ASSERT_EQ(1, CapParamsFile(1));
    const auto lines = NewLines();
    ASSERT_EQ(2u, lines.size()) << Joined(lines);
    EXPECT_EQ(0u, lines[1].find("WM_CAP_SET_SEQUENCE_SETUP 96 usec=66667 ok=0 drop=10")) << lines[1];
}

TEST_F(CapWindow, AudioFormatFromTheSettings)
{
    MakeFrameAndWindow();
    const std::string tv = WinDirFile("MVNTV.INI");
    for (const auto& kv : std::vector<std::pair<const char*, const char*>>{{"nChannels", "2"},
                                                                          {"wBitsPerSample", "16"},
                                                                          {"nBlockAlign", "4"},
                                                                          {"nSamplesPerSec", "22050"},
                                                                          {"nAvgBytesPerSec", "88200"}})
        WritePrivateProfileStringA("VfwVoice", kv.first, kv.second, tv.c_str());
    NewLines();
    VfwVoiceIni(1);
    std::vector<std::string> lines = NewLines();
    EXPECT_TRUE(Has(lines, "WM_CAP_SET_AUDIOFORMAT ")) << Joined(lines);
    EXPECT_TRUE(Has(lines, "WM_CAP_GET_AUDIOFORMAT 0 -> 18")) << Joined(lines); // the size asked first
    bool found = false;
    for (const std::string& l : lines)
        found |= l.find("tag=1 channels=2 rate=22050 bytes=88200 align=4 bits=16") != std::string::npos;
    EXPECT_TRUE(found) << Joined(lines);

    // A zero among the five values keeps the format unsent.
    WritePrivateProfileStringA("VfwVoice", "nChannels", "0", tv.c_str());
    VfwVoiceIni(1);
    EXPECT_FALSE(Has(NewLines(), "WM_CAP_SET_AUDIOFORMAT"));
}

TEST_F(CapWindow, PictureSizesAndDepths)
{
    MakeFrameAndWindow();
    NewLines();
    EXPECT_EQ(0, VfwSetVideoSize(640, 480)); // only 160 and 320 pixels wide pictures are set
    EXPECT_EQ(0, VfwSetVideoSize(320, 240)); // already so
    EXPECT_FALSE(Has(NewLines(), "WM_CAP_SET_VIDEOFORMAT"));
    EXPECT_EQ(1, VfwSetVideoSize(160, 120));
    EXPECT_TRUE(Has(NewLines(), "WM_CAP_SET_VIDEOFORMAT 40 160x120x24 size=57600 -> 1"));
    EXPECT_EQ(1, VfwSetVideoFormat(320, 240, 16));
    EXPECT_TRUE(Has(NewLines(), "WM_CAP_SET_VIDEOFORMAT 40 320x240x16 size=153600 -> 1"));
    EXPECT_EQ(0, VfwSetVideoFormat(320, 240, 16));
    EXPECT_FALSE(Has(NewLines(), "WM_CAP_SET_VIDEOFORMAT"));

    // With Bmp2Jpeg on, leaving the format dialog with a 16-bit format ends with a 24-bit one.
    captureFiles.vfwBmp2Jpeg = 1;
    EXPECT_EQ(1, VfwBitCountSave());
    EXPECT_EQ("16", IniFileValue(WinDirFile("MVNTV.INI"), "VFW", "BitCount"));
    EXPECT_TRUE(Has(NewLines(), "WM_CAP_SET_VIDEOFORMAT 40 320x240x24 size=230400 -> 1"));
    // A stored depth of 13 means 24, which the picture already has.
    WritePrivateProfileStringA("VFW", "BitCount", "13", WinDirFile("MVNTV.INI").c_str());
    EXPECT_EQ(1, VfwBitCountApply());
    EXPECT_FALSE(Has(NewLines(), "WM_CAP_SET_VIDEOFORMAT"));

    // SetVideoFormat 0 keeps the sizes unsent.
    frameState.setVideoFormat = 0;
    EXPECT_EQ(0, VfwSetVideoSize(160, 120));
    EXPECT_FALSE(Has(NewLines(), "WM_CAP_SET_VIDEOFORMAT"));
}

// The freeze of a small picture stops it and grabs one frame; the second toggle resumes it. A driver of
// the 7146 class never gets a preview switch, and the overlay is switched only when the driver has one.
TEST_F(CapWindow, FreezeAndResume)
{
    MakeFrameAndWindow();
    RECT r;
    GetClientRect(capture_, &r);
    ASSERT_LE(r.right, 320);
    ASSERT_LE(r.bottom, 240);
    struct Case {
        int previewMode;
        const char* driver;
        BOOL overlay;
        int copyPreview;
        std::vector<std::string> freeze, resume;
    };
    const std::vector<Case> cases = {
        {1, "Brooktree", FALSE, 0, {"WM_CAP_SET_PREVIEW 0", "WM_CAP_GRAB_FRAME_NOSTOP 0"}, {"WM_CAP_SET_PREVIEW 1"}},
        {1, "Philips 7146", FALSE, 0, {"WM_CAP_GRAB_FRAME_NOSTOP 0"}, {}},
        {0, "Brooktree", FALSE, 0, {"WM_CAP_GRAB_FRAME_NOSTOP 0"}, {}},
        {0, "Brooktree", TRUE, 0, {"WM_CAP_SET_OVERLAY 0", "WM_CAP_GRAB_FRAME_NOSTOP 0"}, {"WM_CAP_SET_OVERLAY 1"}},
        // A picture grabbed from a preview started for the grab.
        {0, "Brooktree", TRUE, 1,
         {"WM_CAP_SET_PREVIEW 1", "WM_CAP_GRAB_FRAME_NOSTOP 0", "WM_CAP_SET_PREVIEW 0"},
         {"WM_CAP_SET_OVERLAY 1"}},
        {0, "Philips 7146", TRUE, 1, {"WM_CAP_GRAB_FRAME_NOSTOP 0"}, {"WM_CAP_SET_OVERLAY 1"}},
    };
    auto requests = [](const std::vector<std::string>& lines) {
        std::vector<std::string> out;
        for (const std::string& l : lines)
            out.push_back(l.substr(0, l.find(" ->")));
        return out;
    };
    for (const Case& c : cases) {
        videoState.previewMode = c.previewMode;
        strcpy(frameState.capDriverName, c.driver);
        frameState.capDriverCaps.fHasOverlay = c.overlay;
        videoState.vfwCopyPreview = c.copyPreview;
        NewLines();
        FrameFreezeToggle();
        EXPECT_EQ(1, frameState.frozen);
        EXPECT_EQ(c.freeze, requests(NewLines())) << c.previewMode << " " << c.driver << " " << c.copyPreview;
        FrameFreezeToggle();
        EXPECT_EQ(0, frameState.frozen);
        EXPECT_EQ(c.resume, requests(NewLines())) << c.previewMode << " " << c.driver << " " << c.copyPreview;
    }
}

// A window's client area goes onto the clipboard as a bitmap of its size, with what the window shows.
TEST(CaptureClipboard, WindowAreaOnTheClipboard)
{
    HWND window = ShowPixelWindow(100, 100, 64, 48);
    ASSERT_NE(nullptr, window);
    HDC dc = GetDC(window);
    HBRUSH green = CreateSolidBrush(RGB(10, 200, 30));
    RECT r = {0, 0, 64, 48};
    FillRect(dc, &r, green);
    DeleteObject(green);
    ReleaseDC(window, dc);
    GdiFlush();
    AppStateReset();
    CopyWindowToClipboard(window);
    ASSERT_TRUE(OpenClipboard(nullptr));
    HBITMAP bitmap = (HBITMAP)GetClipboardData(CF_BITMAP);
    BITMAP info = {};
    if (bitmap)
        GetObjectA(bitmap, sizeof(info), &info);
    EXPECT_EQ(64, info.bmWidth);
    EXPECT_EQ(48, info.bmHeight);
    BITMAPINFO bi = {};
    bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
    bi.bmiHeader.biWidth = 64;
    bi.bmiHeader.biHeight = -48;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    std::vector<uint32_t> pixels(64 * 48);
    HDC screen = GetDC(nullptr);
    const int rows = bitmap ? GetDIBits(screen, bitmap, 0, 48, pixels.data(), &bi, DIB_RGB_COLORS) : 0;
    ReleaseDC(nullptr, screen);
    CloseClipboard();
    DestroyWindow(window);
    ASSERT_EQ(48, rows);
    EXPECT_EQ(0x0AC81Eu, pixels[5 * 64 + 5] & 0xFFFFFF);
    EXPECT_EQ(0x0AC81Eu, pixels[47 * 64 + 63] & 0xFFFFFF);
}

} // namespace
