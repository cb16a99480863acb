// The running program's video frame on the simulated card, with the capture-window stand-in started beside
// it, driven from this process by window messages: what reaches the capture window (the stand-in's request
// log), the files and INI keys the frame writes, its dialogs and boxes, and the screen.
#include "screenpixels.h"
#include "tvmain_testkit.h"

#include <gtest/gtest.h>

#include <vfw.h>

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

using namespace testsupport;
using namespace tvtest;
using namespace screentest;

namespace
{

const int kDriverFirst = 150;

bool WaitFor(const std::function<bool()>& done, DWORD timeoutMs)
{
    const DWORD start = GetTickCount();
    while (!done()) {
        if (GetTickCount() - start >= timeoutMs)
            return false;
        PumpFor(20);
    }
    return true;
}

HWND LeadingHandle(const std::string& text)
{
    return (HWND)(UINT_PTR)strtoul(text.c_str(), nullptr, 10);
}

std::string HandleText(HWND h)
{
    char text[48];
    snprintf(text, sizeof(text), "%d, (%X)", (int)(INT_PTR)h, (unsigned)(UINT_PTR)h);
    return text;
}

// A box or dialog ("#32770") of the program with this caption, once shown: a dialog is made hidden and shown
// only when its initialisation is through.
HWND FindDialog(const char* caption, DWORD timeoutMs = 10000)
{
    HWND dialog = WaitForWindow("#32770", caption, timeoutMs);
    if (dialog && !WaitFor([&] { return IsWindowVisible(dialog) != FALSE; }, timeoutMs))
        return nullptr;
    return dialog;
}

// The capture parameters a program folder holds; false unless the file is the whole record.
bool StoredParams(const std::string& folder, CAPTUREPARMS* p)
{
    const std::string stored = ReadFileBytes(folder + "\\IVCAPARM.BIN");
    if (stored.size() != sizeof(*p))
        return false;
    memcpy(p, stored.data(), sizeof(*p));
    return true;
}

std::string StaticTexts(HWND box)
{
    std::string text;
    for (HWND c = GetWindow(box, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        char cls[32] = "", t[256] = "";
        GetClassNameA(c, cls, sizeof(cls));
        if (_stricmp(cls, "Static") == 0 && GetWindowTextA(c, t, sizeof(t)) && t[0])
            text += t;
    }
    return text;
}

class TvFrame : public TvmainTest
{
  protected:
    void SetUp() override
    {
        TvmainTest::SetUp();
        script_ = std::make_unique<ScopedFile>(Win("CAPWIN.INI"));
        log_ = ExeDir() + "\\capwin_frame.log";
        RemoveFile(log_);
        Script("Log", log_.c_str());
    }
    void TearDown() override
    {
        if (capwin_.hProcess) {
            CloseHandle(capwin_.hThread);
            CloseHandle(capwin_.hProcess);
        }
        TvmainTest::TearDown();
        script_.reset();
        RemoveFile(log_);
    }
    void Script(const char* key, const char* value)
    {
        WritePrivateProfileStringA("Capture", key, value, script_->c_str());
        WritePrivateProfileStringA(nullptr, nullptr, nullptr, script_->c_str());
    }

    // The program on the simulated card with the capture window registered in its frame.
    // prepare runs on the program folder before the program starts.
    void StartWithCapture(const char* folderName, bool withCapture = true,
                          const std::function<void(const std::string&)>& prepare = nullptr)
    {
        folder_ = MakeFolder(folderName, true);
        CopyFileA((folder_ + "\\MVNTVFM.INI").c_str(), Win("MVNTVFM.INI").c_str(), FALSE);
        if (prepare)
            prepare(folder_);
        tv_ = Launch(folder_);
        if (withCapture) {
            ASSERT_TRUE(programs_.Start(HostPathToWin(CAPWIN_EXE_PATH), "30000", &capwin_));
        }
        panel_ = tv_->WaitReady();
        ASSERT_NE(nullptr, panel_);
        frame_ = LeadingHandle(IniFileValue(Win("MVNTV.INI"), "VFW", "hWndFrame"));
        ASSERT_TRUE(IsWindow(frame_));
        // These tests look at the capture window's picture, not the encoder card's preview.
        ASSERT_TRUE(HidePreviewPicture(frame_));
        if (!withCapture)
            return;
        ASSERT_TRUE(WaitFor([&] { return Line("registered ") >= 0; }, 20000));
        ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(capwin_.hProcess, 10000));
        DWORD code = 99;
        GetExitCodeProcess(capwin_.hProcess, &code);
        ASSERT_EQ(0u, code);
        capture_ = LeadingHandle(Lines()[Line("registered ")].substr(11));
        // The frame has taken it (the registration is posted to the frame).
        ASSERT_TRUE(WaitFor([&] { return IsWindowVisible(capture_) != FALSE; }, 5000));
        PumpFor(200);
    }

    std::vector<std::string> Lines() { return ReadLines(log_); }
    int Line(const std::string& prefix, int from = 0)
    {
        const std::vector<std::string> lines = Lines();
        for (int i = from; i < (int)lines.size(); i++) {
            if (lines[i].compare(0, prefix.size(), prefix) == 0)
                return i;
        }
        return -1;
    }
    // The capture requests logged from line `from` on, without their results (palette messages, which
    // follow the activation of the windows, left out).
    std::vector<std::string> Requests(int from)
    {
        std::vector<std::string> out;
        const std::vector<std::string> lines = Lines();
        for (int i = from; i < (int)lines.size(); i++) {
            if (lines[i].compare(0, 7, "WM_CAP_") == 0)
                out.push_back(lines[i].substr(0, lines[i].find(" ->")));
        }
        return out;
    }
    int Count() { return (int)Lines().size(); }
    LRESULT Command(int id) { return SendMessageA(frame_, WM_COMMAND, (WPARAM)id, 0); }

    std::unique_ptr<ScopedFile> script_;
    std::string log_, folder_;
    std::unique_ptr<TvProgram> tv_;
    PROCESS_INFORMATION capwin_ = {};
    HWND panel_ = nullptr, frame_ = nullptr, capture_ = nullptr;
};

// The frame with its skinned border around the capture window's picture; its windows published while it
// runs and cleared when the program ends, which lets the capture driver go.
TEST_F(TvFrame, ShowsItsBorderAroundTheRegisteredPicture)
{
    StartWithCapture("tvframe_a.tmp");
    HWND host = LeadingHandle(IniFileValue(Win("MVNTV.INI"), "VFW", "hWndTest"));
    EXPECT_EQ(HandleText(frame_), IniFileValue(Win("MVNTV.INI"), "VFW", "hWndFrame"));
    EXPECT_EQ(HandleText(host), IniFileValue(Win("MVNTV.INI"), "VFW", "hWndTest"));
    EXPECT_EQ("0", IniFileValue(Win("MVNTV.INI"), "VFW", "hWndCap"));
    EXPECT_EQ(std::to_string((int)(INT_PTR)panel_), IniFileValue(Win("IFOLDER.INI"), "VFW", "hWndVFW"));
    EXPECT_EQ("4101", IniFileValue(Win("IFOLDER.INI"), "VFW", "nCopyVFW"));
    HWND osd = LeadingHandle(IniFileValue(Win("IFOLDER.INI"), "VFW", "hWndOSD"));
    EXPECT_EQ(frame_, GetParent(osd));
    EXPECT_EQ(frame_, GetParent(host));
    EXPECT_EQ(host, GetParent(capture_));
    char cls[32] = "";
    GetClassNameA(frame_, cls, sizeof(cls));
    EXPECT_STREQ("IvCap", cls);
    EXPECT_EQ(1, SendMessageA(frame_, WM_QUERYENDSESSION, 0, 0));

    // Driver 1 connected: its picture comes on, then the overlay mode the frame was in.
    const int before = Count();
    Command(kDriverFirst + 1);
    const std::vector<std::string> set = Requests(before);
    const std::vector<std::string> expected = {
        "WM_CAP_GET_STATUS 76",      "WM_CAP_DRIVER_CONNECT 1", "WM_CAP_DRIVER_GET_CAPS 44 overlay=1",
        "WM_CAP_GET_STATUS 76",      "WM_CAP_SET_PREVIEWRATE 66", "WM_CAP_SET_PREVIEW 1",
        "WM_CAP_SET_OVERLAY 1"};
    EXPECT_EQ(expected, set);

    PumpFor(500);
    const Pixels screen = Screen(frame_);
    if (getenv("SUITE_KEEP_SCREENSHOTS"))
        SaveBmp(screen, ExeDir() + "\\tvmain_frame.bmp");
    const std::string exe = TvmainExe();
    RECT client;
    GetClientRect(frame_, &client);
    EXPECT_TRUE(Shows(screen, 0, 0, Resource(exe, "TVTOPL")));
    EXPECT_TRUE(Shows(screen, 10, 0, Resource(exe, "TVTOPM"), 0, 0, 10, 10));
    EXPECT_TRUE(Shows(screen, client.right - 10, 0, Resource(exe, "TVTOPR")));
    EXPECT_TRUE(Shows(screen, 0, 10, Resource(exe, "TVSIDEL")));
    EXPECT_TRUE(Shows(screen, 0, client.bottom - 28, Resource(exe, "TVBTML")));
    EXPECT_TRUE(Shows(screen, client.right - 10, client.bottom - 28, Resource(exe, "TVBTMR")));
    // Inside the border the capture window's colour bars: grey first, black last.
    EXPECT_TRUE(AllOf(screen, 12, 12, 8, 8, 0xC0C0C0));
    EXPECT_TRUE(AllOf(screen, client.right - 18, client.bottom - 36, 6, 6, 0x000000));

    EXPECT_EQ(0, tv_->PowerOff());
    EXPECT_GE(Line("WM_CAP_DRIVER_DISCONNECT 0 -> 1"), 0);
    EXPECT_GE(Line("destroyed"), 0);
    EXPECT_EQ("0", IniFileValue(Win("MVNTV.INI"), "VFW", "hWndTest"));
    EXPECT_EQ("0", IniFileValue(Win("MVNTV.INI"), "VFW", "hWndFrame"));
    EXPECT_EQ("0", IniFileValue(Win("IFOLDER.INI"), "VFW", "hWndVFW"));
}

// A driver that refuses the connect gives way to the previous one; when that refuses too, the error box.
TEST_F(TvFrame, DriverSwitchFallsBackToThePreviousDriver)
{
    StartWithCapture("tvframe_b.tmp");
    Script("Refuse", "2");
    Command(kDriverFirst + 1);
    ASSERT_GE(Line("WM_CAP_DRIVER_CONNECT 1 -> 1"), 0);

    int from = Count();
    Command(kDriverFirst + 1); // already connected: nothing beyond the status refresh
    EXPECT_EQ(std::vector<std::string>{"WM_CAP_GET_STATUS 76"}, Requests(from));

    from = Count();
    Command(kDriverFirst + 2);
    std::vector<std::string> r = Requests(from);
    const std::vector<std::string> fallBack = {"WM_CAP_GET_STATUS 76",       "WM_CAP_SET_OVERLAY 0",
                                               "WM_CAP_DRIVER_CONNECT 2",    "WM_CAP_DRIVER_CONNECT 1",
                                               "WM_CAP_DRIVER_GET_CAPS 44 overlay=1", "WM_CAP_GET_STATUS 76",
                                               "WM_CAP_SET_PREVIEWRATE 66",  "WM_CAP_SET_PREVIEW 1"};
    // Connected back, the previous driver's picture stays in the preview its set-up started.
    EXPECT_EQ(fallBack, r);
    EXPECT_GE(Line("WM_CAP_DRIVER_CONNECT 2 -> 0", from), 0);
    EXPECT_GE(Line("WM_CAP_DRIVER_CONNECT 1 -> 1", from), 0);

    Script("Refuse", "2,1");
    from = Count();
    PostMessageA(frame_, WM_COMMAND, kDriverFirst + 2, 0);
    HWND box = FindDialog("Error");
    ASSERT_NE(nullptr, box);
    EXPECT_EQ("Now can't connect back to previous driver !!", StaticTexts(box));
    PostMessageA(box, WM_COMMAND, IDOK, 0);
    EXPECT_TRUE(WaitForWindowGone(box));
    r = Requests(from);
    EXPECT_EQ((std::vector<std::string>{"WM_CAP_GET_STATUS 76", "WM_CAP_SET_OVERLAY 0", "WM_CAP_DRIVER_CONNECT 2",
                                        "WM_CAP_DRIVER_CONNECT 1"}),
              r);
    EXPECT_EQ(0, tv_->PowerOff());
}

// The Recording Parameters dialog: a Windows log-off is refused while it is open; a zero time limit is
// refused; OK sets the capture window's parameters and stores them.
TEST_F(TvFrame, RecordingParametersDialogToOk)
{
    StartWithCapture("tvframe_c.tmp");
    PostMessageA(frame_, WM_COMMAND, 124, 0);
    HWND dialog = FindDialog("Recording Parameters");
    ASSERT_NE(nullptr, dialog);
    char text[64] = "";
    GetDlgItemTextA(dialog, 730, text, sizeof(text));
    EXPECT_STREQ("Timer on Recording", text);
    // The capture window's limit (30 s, off) in the read-only twins.
    EXPECT_EQ(30u, GetDlgItemInt(dialog, 5348, nullptr, FALSE));
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(dialog, 5332)));
    EXPECT_TRUE(IsWindowVisible(GetDlgItem(dialog, 5348)));
    EXPECT_EQ(BST_CHECKED, IsDlgButtonChecked(dialog, 482));
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, 481)));
    EXPECT_EQ(BST_CHECKED, IsDlgButtonChecked(dialog, 471)); // Escape

    // Windows asks to log off: refused with a box while the dialog is open.
    LRESULT answer = -1;
    std::thread ask([&] { answer = SendMessageA(frame_, WM_QUERYENDSESSION, 0, 0); });
    HWND box = FindDialog("IvCap");
    ASSERT_NE(nullptr, box);
    EXPECT_EQ("Close dialogs before exiting Windows.", StaticTexts(box));
    PostMessageA(box, WM_COMMAND, IDOK, 0);
    ask.join();
    EXPECT_EQ(0, answer);

    // The limit switched on with zero time: the dialog stays.
    SendDlgItemMessageA(dialog, 411, BM_SETCHECK, BST_CHECKED, 0);
    SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(411, BN_CLICKED), (LPARAM)GetDlgItem(dialog, 411));
    EXPECT_TRUE(IsWindowVisible(GetDlgItem(dialog, 5332)));
    for (int id : {5330, 5331, 5332})
        SetDlgItemTextA(dialog, id, "0");
    SendMessageA(dialog, WM_COMMAND, IDOK, 0);
    PumpFor(200);
    ASSERT_TRUE(IsWindow(dialog));

    // 0 hours, 75 minutes, 90 seconds: 1:16:30; Space aborts; the remote works during recordings.
    SetDlgItemTextA(dialog, 5331, "75");
    SetDlgItemTextA(dialog, 5332, "90");
    CheckRadioButton(dialog, 471, 473, 472);
    SendDlgItemMessageA(dialog, 731, BM_SETCHECK, BST_CHECKED, 0);
    const int from = Count();
    SendMessageA(dialog, WM_COMMAND, IDOK, 0);
    EXPECT_TRUE(WaitForWindowGone(dialog));
    ASSERT_TRUE(WaitFor([&] { return Line("WM_CAP_SET_SEQUENCE_SETUP", from) >= 0; }, 5000));
    EXPECT_EQ("WM_CAP_SET_SEQUENCE_SETUP 96 usec=66667 ok=0 drop=10 yield=0 dos=0 video=1000 audio=0 key=32 "
              "left=0 right=1 limit=1,4590 mci=0,0 -> 1",
              Lines()[Line("WM_CAP_SET_SEQUENCE_SETUP", from)]);
    EXPECT_EQ("1", IniFileValue(Win("MVNTVFM.INI"), "VFW", "CapLimitEnabled"));
    EXPECT_EQ("4590", IniFileValue(Win("MVNTVFM.INI"), "VFW", "CapTimeLimit"));
    CAPTUREPARMS p;
    ASSERT_TRUE(StoredParams(folder_, &p));
    EXPECT_EQ(66667u, p.dwRequestMicroSecPerFrame);
    EXPECT_EQ(4590u, p.wTimeLimit);
    EXPECT_EQ(32u, p.vKeyAbort);
    EXPECT_EQ(1, SendMessageA(frame_, WM_QUERYENDSESSION, 0, 0));
    EXPECT_EQ(0, tv_->PowerOff());
    EXPECT_EQ("1", IniFileValue(Win("MVNTV.INI"), "VFW", "RecordingRemote"));
}

// What an outside reader (the system's AVI file library) finds in a capture file.
struct AviSeen {
    DWORD streams = 0, width = 0, height = 0, frames = 0;
    uint32_t firstPixel = 0, lastPixelOfRow = 0;
};
bool ReadAvi(const std::string& path, AviSeen* seen)
{
    AVIFileInit();
    PAVIFILE file = nullptr;
    bool ok = AVIFileOpenA(&file, path.c_str(), OF_READ, nullptr) == 0;
    if (ok) {
        AVIFILEINFOA info = {};
        AVIFileInfoA(file, &info, sizeof(info));
        seen->streams = info.dwStreams;
        seen->width = info.dwWidth;
        seen->height = info.dwHeight;
        PAVISTREAM stream = nullptr;
        ok = AVIFileGetStream(file, &stream, streamtypeVIDEO, 0) == 0;
        if (ok) {
            seen->frames = (DWORD)AVIStreamLength(stream);
            std::vector<unsigned char> frame((size_t)((seen->width * 3 + 3) & ~3u) * seen->height);
            LONG bytes = 0;
            ok = AVIStreamRead(stream, 0, 1, frame.data(), (LONG)frame.size(), &bytes, nullptr) == 0;
            const size_t last = (size_t)(seen->width - 1) * 3;
            seen->firstPixel = frame[0] | frame[1] << 8 | frame[2] << 16;
            seen->lastPixelOfRow = frame[last] | frame[last + 1] << 8 | frame[last + 2] << 16;
            AVIStreamRelease(stream);
        }
        AVIFileRelease(file);
    }
    AVIFileExit();
    return ok;
}

// An AVI capture into the numbered capture file: while it runs the frame takes no command and refuses a
// log-off; a second capture within a second of its end is ignored, a later one runs into the next number.
TEST_F(TvFrame, AviCaptureClosesTheGatesAndPausesBeforeTheNext)
{
    Script("SequenceMs", "2000");
    StartWithCapture("tvframe_d.tmp", true, [](const std::string& folder) {
        WriteFileBytes(folder + "\\KS099.AVI", "old");
        const std::string tv = WinDirFile("MVNTV.INI");
        WritePrivateProfileStringA("VFW", "AVIinc", "1", tv.c_str());
        WritePrivateProfileStringA("VFW", "AVIfile", (folder + "\\KS099.AVI").c_str(), tv.c_str());
    });
    PostMessageA(frame_, WM_COMMAND, 122, 0);
    ASSERT_TRUE(WaitFor([&] { return Line("sequence started") >= 0; }, 10000));
    const int started = Line("sequence started");
    EXPECT_EQ("WM_CAP_FILE_SET_CAPTURE_FILE 0 " + folder_ + "\\KS100.AVI -> 1", Lines()[started - 1]);

    EXPECT_EQ(0, SendMessageA(frame_, WM_QUERYENDSESSION, 0, 0));
    ASSERT_NE(0, GetWindowLongA(frame_, GWL_EXSTYLE) & WS_EX_TOPMOST); // the start-up's Top Most
    Command(114); // Top Most off: refused
    EXPECT_NE(0, GetWindowLongA(frame_, GWL_EXSTYLE) & WS_EX_TOPMOST);
    EXPECT_EQ(1, SendMessageA(frame_, WM_KEYDOWN, VK_SHIFT, 0)); // keys still go on to the panel
    EXPECT_EQ(0, SendMessageA(frame_, WM_SYSKEYDOWN, VK_MENU, 0));

    ASSERT_TRUE(WaitFor([&] { return Line("WM_CAP_SEQUENCE 0 frames=") >= 0; }, 10000));
    const DWORD ended = GetTickCount();
    const int done = Line("WM_CAP_SEQUENCE 0 frames=");
    // Nothing reached the capture window while it captured: the frame refused the commands unasked.
    EXPECT_EQ(started + 1, done);
    const std::string line = Lines()[done];
    EXPECT_NE(std::string::npos, line.find("ended=time file=" + folder_ + "\\KS100.AVI written=1")) << line;
    const int frames = atoi(line.c_str() + strlen("WM_CAP_SEQUENCE 0 frames="));
    EXPECT_GE(frames, 25);
    EXPECT_LE(frames, 45);

    PostMessageA(frame_, WM_COMMAND, 122, 0);
    Command(131); // answered after the capture command, which ran first
    if (GetTickCount() - ended < 900) {
        EXPECT_EQ(-1, Line("sequence started", done)) << "a capture within a second of the last one";
        EXPECT_EQ(-1, Line("WM_CAP_FILE_SET_CAPTURE_FILE", done));
    } else {
        ADD_FAILURE() << "the machine took too long to tell the pause: " << GetTickCount() - ended << " ms";
    }
    ASSERT_TRUE(WaitFor([&] { return GetTickCount() - ended > 1100; }, 5000));
    PostMessageA(frame_, WM_COMMAND, 122, 0);
    ASSERT_TRUE(WaitFor([&] { return Line("WM_CAP_SEQUENCE 0 frames=", done + 1) >= 0; }, 10000));
    EXPECT_GE(Line("WM_CAP_FILE_SET_CAPTURE_FILE 0 " + folder_ + "\\KS101.AVI -> 1", done), 0);
    EXPECT_EQ(1, SendMessageA(frame_, WM_QUERYENDSESSION, 0, 0));

    AviSeen avi;
    ASSERT_TRUE(ReadAvi(folder_ + "\\KS100.AVI", &avi));
    EXPECT_EQ(1u, avi.streams);
    EXPECT_EQ(320u, avi.width);
    EXPECT_EQ(240u, avi.height);
    EXPECT_EQ((DWORD)frames, avi.frames);
    EXPECT_EQ(0xC0C0C0u, avi.firstPixel); // the first bar grey, the last black
    EXPECT_EQ(0u, avi.lastPixelOfRow);
    EXPECT_EQ(0, tv_->PowerOff());
}

// Stored capture parameters outside their limits come back within them when the program writes them at
// its end; the time limit is published at the load.
TEST_F(TvFrame, StoredParametersWrittenBackWithinLimits)
{
    StartWithCapture("tvframe_e.tmp", false, [](const std::string& folder) {
        CAPTUREPARMS p = {};
        p.dwRequestMicroSecPerFrame = 20000;
        p.vKeyAbort = 13;
        p.fCaptureAudio = 7;
        p.fLimitEnabled = TRUE;
        p.wTimeLimit = 600;
        WriteFileBytes(folder + "\\IVCAPARM.BIN", std::string((const char*)&p, sizeof(p)));
    });
    EXPECT_EQ("1", IniFileValue(Win("MVNTVFM.INI"), "VFW", "CapLimitEnabled"));
    EXPECT_EQ("600", IniFileValue(Win("MVNTVFM.INI"), "VFW", "CapTimeLimit"));
    EXPECT_EQ(0, tv_->PowerOff());
    CAPTUREPARMS p;
    ASSERT_TRUE(StoredParams(folder_, &p));
    EXPECT_EQ(33333u, p.dwRequestMicroSecPerFrame);
    EXPECT_EQ(27u, p.vKeyAbort);
    EXPECT_EQ(1, p.fCaptureAudio);
    EXPECT_EQ(600u, p.wTimeLimit);
    EXPECT_EQ(0, p.fAbortLeftMouse);
    EXPECT_EQ(1, p.fAbortRightMouse);
    EXPECT_EQ("15", IniFileValue(Win("MVNTV.INI"), "VfwSize", "CapFileSize"));
}

} // namespace
