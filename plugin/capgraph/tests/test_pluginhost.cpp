// A test host for the capture plug-in: loads capgraph.dll as an editing host does (LoadLibrary, the export by
// name), gives it a parent window and a callback whose answers each case scripts, and drives it through the
// command protocol and whole captures from the simulated card. Expected values are written from the
// plug-in's protocol, not taken from its code. The 5-second capture is left in CAPGRAPH_PLUGIN_OUT for
// check_capgraph_plugin.py (ffprobe); the screenshot of the preview there too.
#include "capgraph/plugin.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <stddef.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

namespace
{

std::string OutDir()
{
    char dir[MAX_PATH];
    if (GetEnvironmentVariableA("CAPGRAPH_PLUGIN_OUT", dir, sizeof(dir)))
        return dir;
    return testsupport::ExeDir();
}

// What the callback answers and does; what it saw.
struct HostScript {
    int answerStart = 1;        // to codes 1 and 3
    int stopAtContinue = 0;     // the n-th code 4 is answered 0 (0: never)
    int escAtStatus = 0;        // the n-th code 2 posts Esc (after another key)
    int clickAtStatus = 0;      // the n-th code 2 posts a click into the capture window
    int shotAtStatus = 0;       // the n-th code 2 takes a screenshot of the capture window
    int standardFlipAt = 0;     // from the n-th code 2 on, VideoStandard is 1
    HWND captureWindow = nullptr;
    std::vector<int> codes;
    std::vector<CAPTURE_STATUS> statuses;
    std::vector<DWORD> standards; // VideoStandard in force for each status
    DWORD currentStandard = 0;
    DWORD startTick = 0;          // when code 1 or 3 came
    DWORD lastTick = 0;           // when the last code 4 came
    std::vector<DWORD> screenshot;
    int shotWidth = 0, shotHeight = 0;
};
HostScript g_script;

void SetVideoStandard(DWORD value)
{
    HKEY key;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Quar Lon", 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                        nullptr) == ERROR_SUCCESS) {
        RegSetValueExA(key, "VideoStandard", 0, REG_DWORD, (const BYTE*)&value, sizeof(value));
        RegCloseKey(key);
    }
    g_script.currentStandard = value;
}

void TakeShot(HWND window)
{
    RECT r;
    GetClientRect(window, &r);
    POINT origin = {0, 0};
    ClientToScreen(window, &origin);
    const int w = r.right, h = r.bottom;
    HDC screen = GetDC(nullptr);
    HDC mem = CreateCompatibleDC(screen);
    BITMAPINFO bi = {};
    bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
    bi.bmiHeader.biWidth = w;
    bi.bmiHeader.biHeight = -h;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP bmp = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(mem, bmp);
    BitBlt(mem, 0, 0, w, h, screen, origin.x, origin.y, SRCCOPY);
    SelectObject(mem, old);
    g_script.screenshot.assign((const DWORD*)bits, (const DWORD*)bits + (size_t)w * h);
    g_script.shotWidth = w;
    g_script.shotHeight = h;
    BITMAPFILEHEADER fh = {};
    fh.bfType = 0x4D42;
    fh.bfOffBits = sizeof(fh) + sizeof(bi.bmiHeader);
    fh.bfSize = fh.bfOffBits + (DWORD)w * h * 4;
    std::string out((const char*)&fh, sizeof(fh));
    out.append((const char*)&bi.bmiHeader, sizeof(bi.bmiHeader));
    out.append((const char*)bits, (size_t)w * h * 4);
    testsupport::WriteFileBytes(OutDir() + "\\capgraph_plugin_preview.bmp", out);
    DeleteObject(bmp);
    DeleteDC(mem);
    ReleaseDC(nullptr, screen);
}

// The host's callback. It does not pump messages: the plug-in must notice a graph abort on its own.
int WINAPI HostCallback(int code, void* data)
{
    g_script.codes.push_back(code);
    if (code == CAPCB_START || code == CAPCB_RANGED_START) {
        g_script.startTick = GetTickCount();
        return g_script.answerStart;
    }
    if (code == CAPCB_STATUS) {
        g_script.statuses.push_back(*(const CAPTURE_STATUS*)data);
        g_script.standards.push_back(g_script.currentStandard);
        int n = (int)g_script.statuses.size();
        if (n == g_script.standardFlipAt)
            SetVideoStandard(1);
        if (n == g_script.escAtStatus) {
            PostMessageA(g_script.captureWindow, WM_KEYDOWN, 'A', 0);
            PostMessageA(g_script.captureWindow, WM_KEYDOWN, VK_ESCAPE, 0);
        }
        if (n == g_script.clickAtStatus)
            PostMessageA(g_script.captureWindow, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 10));
        if (n == g_script.shotAtStatus)
            TakeShot(g_script.captureWindow);
        return 1;
    }
    if (code == CAPCB_CONTINUE) {
        g_script.lastTick = GetTickCount();
        int n = 0;
        for (int c : g_script.codes)
            n += c == CAPCB_CONTINUE;
        return n == g_script.stopAtContinue ? 0 : 1;
    }
    return 1;
}

LRESULT CALLBACK HostWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

HWND MakeHostWindow()
{
    static bool registered = false;
    if (!registered) {
        WNDCLASSA wc = {};
        wc.lpfnWndProc = HostWindowProc;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.hbrBackground = (HBRUSH)GetStockObject(WHITE_BRUSH);
        wc.lpszClassName = "CapgraphTestHost";
        RegisterClassA(&wc);
        registered = true;
    }
    RECT r = {0, 0, 360, 240};
    AdjustWindowRect(&r, WS_OVERLAPPEDWINDOW, FALSE);
    HWND hwnd = CreateWindowExA(WS_EX_TOPMOST, "CapgraphTestHost", "Editing host", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                                40, 40, r.right - r.left, r.bottom - r.top, nullptr, nullptr,
                                GetModuleHandleA(nullptr), nullptr);
    testsupport::PumpFor(100);
    return hwnd;
}

std::vector<std::string> LogLines()
{
    return testsupport::ReadLines(testsupport::WinDirFile("capgraph.log"));
}

bool LogHas(const std::vector<std::string>& lines, const std::string& text)
{
    for (const std::string& l : lines)
        if (l == text)
            return true;
    return false;
}

// The plug-in loaded by path, initialised in a host window.
class PluginHost : public ::testing::Test
{
  protected:
    void Load(const char* path)
    {
        module_ = LoadLibraryA(path);
        ASSERT_NE(nullptr, module_) << path;
        proc_ = (CAPTURE_PROC)(void*)GetProcAddress(module_, "uvcCaptureProc");
        ASSERT_NE(nullptr, proc_);
    }
    void SetUp() override
    {
        g_script = HostScript();
        Load(testsupport::HostPathToWin(CAPGRAPH_DLL_PATH).c_str());
        host_ = MakeHostWindow();
    }
    void TearDown() override
    {
        if (proc_)
            proc_(CAPCMD_UNINITIALISE, 0);
        if (module_)
            FreeLibrary(module_);
        if (host_)
            DestroyWindow(host_);
    }
    int Cmd(int command, LPARAM param = 0) { return proc_(command, param); }
    int Cmd(int command, void* record) { return proc_(command, (LPARAM)record); }
    DWORD LastError()
    {
        DWORD e = 0xDEAD;
        Cmd(CAPCMD_LAST_ERROR, &e);
        return e;
    }
    std::string ErrorText(int* result)
    {
        char* text = nullptr;
        *result = Cmd(CAPCMD_ERROR_TEXT, &text);
        return text ? text : "";
    }
    HWND Init()
    {
        CAPTURE_INIT init = {host_, WS_CHILD, nullptr, HostCallback};
        EXPECT_EQ(1, Cmd(CAPCMD_INITIALISE, &init));
        g_script.captureWindow = init.window;
        return init.window;
    }
    // Initialised with the card open; false (a skip) when the card is not there.
    bool OpenCard()
    {
        Init();
        LONG count = -1;
        EXPECT_EQ(1, Cmd(CAPCMD_COUNT_DEVICES, &count));
        if (count < 1)
            return false;
        return Cmd(CAPCMD_OPEN_DEVICE, (LPARAM)0) == 1;
    }
    // A capture to the file; the time it ran from the host's start answer to the command's return.
    int Capture(const std::string& file, DWORD limit, DWORD rangeStart = 0, DWORD rangeEnd = 0, bool click = false,
                DWORD* ranMs = nullptr)
    {
        CAPTURE_REQUEST req = {};
        req.fileName = file.c_str();
        req.stopOnClick = click ? 1 : 0;
        req.timeLimitMs = limit;
        req.rangeStartMs = rangeStart;
        req.rangeEndMs = rangeEnd;
        int r = Cmd(CAPCMD_CAPTURE, &req);
        if (ranMs)
            *ranMs = g_script.startTick ? GetTickCount() - g_script.startTick : 0;
        return r;
    }
    HMODULE module_ = nullptr;
    CAPTURE_PROC proc_ = nullptr;
    HWND host_ = nullptr;
};

// ---- the protocol ----

TEST(PluginRecords, LayoutsAreTheHostsOwn)
{
    EXPECT_EQ(16u, sizeof(CAPTURE_INIT));
    EXPECT_EQ(8u, offsetof(CAPTURE_INIT, window));
    EXPECT_EQ(12u, offsetof(CAPTURE_INIT, callback));
    EXPECT_EQ(384u, sizeof(CAPTURE_DESCRIPTION));
    EXPECT_EQ(128u, offsetof(CAPTURE_DESCRIPTION, description));
    EXPECT_EQ(4u, offsetof(CAPTURE_DEVICE, shortName));
    EXPECT_EQ(132u, offsetof(CAPTURE_DEVICE, longName));
    EXPECT_EQ(44u, sizeof(CAPTURE_REQUEST));
    EXPECT_EQ(28u, offsetof(CAPTURE_REQUEST, stopOnClick));
    EXPECT_EQ(32u, offsetof(CAPTURE_REQUEST, timeLimitMs));
    EXPECT_EQ(36u, offsetof(CAPTURE_REQUEST, rangeStartMs));
    EXPECT_EQ(40u, offsetof(CAPTURE_REQUEST, rangeEndMs));
    EXPECT_EQ(44u, sizeof(CAPTURE_STATUS));
    EXPECT_EQ(8u, offsetof(CAPTURE_STATUS, elapsedMs));
    EXPECT_EQ(40u, sizeof(CAPTURE_FORMAT));
}

TEST_F(PluginHost, ExportIsOrdinalOneOnly)
{
    EXPECT_EQ((void*)proc_, (void*)GetProcAddress(module_, (LPCSTR)1));
    EXPECT_EQ(nullptr, GetProcAddress(module_, (LPCSTR)2));
}

TEST_F(PluginHost, InitialiseRefusals)
{
    CAPTURE_INIT noParent = {nullptr, WS_CHILD, nullptr, HostCallback};
    EXPECT_EQ(0, Cmd(CAPCMD_INITIALISE, &noParent));
    EXPECT_EQ(nullptr, noParent.window);
    CAPTURE_INIT noCallback = {host_, WS_CHILD, nullptr, nullptr};
    EXPECT_EQ(0, Cmd(CAPCMD_INITIALISE, &noCallback));
    EXPECT_EQ(nullptr, GetWindow(host_, GW_CHILD));
    // Without a capture window: open, close and capture are refused.
    EXPECT_EQ(0, Cmd(CAPCMD_OPEN_DEVICE, (LPARAM)0));
    EXPECT_EQ(0, Cmd(CAPCMD_CLOSE_DEVICE));
    CAPTURE_REQUEST req = {};
    req.fileName = "C:\\never.mpg";
    EXPECT_EQ(0, Cmd(CAPCMD_CAPTURE, &req));

    HWND w = Init();
    ASSERT_NE(nullptr, w);
    char cls[64] = "";
    GetClassNameA(w, cls, sizeof(cls));
    EXPECT_STREQ("dswQuarlon", cls);
    EXPECT_EQ(host_, GetParent(w));
    EXPECT_TRUE(IsWindowVisible(w));
    RECT pr, wr;
    GetClientRect(host_, &pr);
    GetClientRect(w, &wr);
    EXPECT_EQ(pr.right, wr.right);
    EXPECT_EQ(pr.bottom, wr.bottom);
    CAPTURE_INIT again = {host_, WS_CHILD, nullptr, HostCallback};
    EXPECT_EQ(0, Cmd(CAPCMD_INITIALISE, &again));
    EXPECT_TRUE(IsWindow(w));
    EXPECT_EQ(1, Cmd(CAPCMD_UNINITIALISE));
    EXPECT_FALSE(IsWindow(w));
}

TEST_F(PluginHost, CommandTable)
{
    Init();
    CAPTURE_DESCRIPTION d;
    memset(&d, 0x55, sizeof(d));
    EXPECT_EQ(1, Cmd(CAPCMD_DESCRIBE, &d));
    EXPECT_STREQ("Quar Lon MPEG capture plug-in", d.name);
    EXPECT_STREQ("This plug-in supports the capturing with Quar Lon MPEG.", d.description);
    DWORD caps = 0;
    EXPECT_EQ(1, Cmd(CAPCMD_CAPABILITIES, &caps));
    EXPECT_EQ(0x44000000u, caps);
    char ext[8] = "xxxxxxx";
    EXPECT_EQ(1, Cmd(CAPCMD_FILE_EXTENSION, ext));
    EXPECT_STREQ("MPG", ext);
    EXPECT_EQ(1, Cmd(CAPCMD_FILE_EXTENSION, (LPARAM)0));
    // Commands that do nothing answer 1 and clear the last error.
    for (int c : {10, 12, 13, 15, 16, 17, 21, 22, 23, 24, 25, 26, 28, 31, 99}) {
        SCOPED_TRACE(c);
        EXPECT_EQ(1, Cmd(c, (LPARAM)0));
        EXPECT_EQ(0u, LastError());
    }
    // Status outside a capture leaves the host's record alone.
    CAPTURE_STATUS s;
    memset(&s, 0x77, sizeof(s));
    EXPECT_EQ(1, Cmd(CAPCMD_STATUS, &s));
    EXPECT_EQ(0x77777777u, s.frames);
    EXPECT_EQ(0x77777777u, s.elapsedMs);
    // Without an open device the capture properties are refused.
    EXPECT_EQ(0, Cmd(CAPCMD_CAPTURE_PROPERTIES));
    // An error without a text: command 30 gives 0 and an empty text.
    int r = -1;
    EXPECT_EQ("", ErrorText(&r));
    EXPECT_EQ(0, r);
}

TEST_F(PluginHost, DevicesAndFormat)
{
    Init();
    // Before any count an entry reads as the card.
    CAPTURE_DEVICE dev = {};
    dev.index = 1;
    EXPECT_EQ(1, Cmd(CAPCMD_DEVICE_NAME, &dev));
    EXPECT_STREQ("QL PCI", dev.shortName);
    EXPECT_STREQ("Quar Lon PCI device", dev.longName);
    dev.index = 2;
    EXPECT_EQ(0, Cmd(CAPCMD_DEVICE_NAME, &dev));
    dev.index = -1;
    EXPECT_EQ(0, Cmd(CAPCMD_DEVICE_NAME, &dev));

    LONG count = -1;
    EXPECT_EQ(1, Cmd(CAPCMD_COUNT_DEVICES, &count));
    if (count < 1)
        GTEST_SKIP() << "the simulated card is not registered";
    // The USB device's filters are not installed: the card only.
    EXPECT_EQ(1, count);
    EXPECT_TRUE(LogHas(LogLines(), "Error : Cannot create USB video source filter"));
    dev.index = 0;
    EXPECT_EQ(1, Cmd(CAPCMD_DEVICE_NAME, &dev));
    EXPECT_STREQ("QL PCI", dev.shortName);
    EXPECT_STREQ("Quar Lon PCI device", dev.longName);
    for (LPARAM bad : {(LPARAM)-1, (LPARAM)1, (LPARAM)2}) {
        SCOPED_TRACE((int)bad);
        EXPECT_EQ(0, Cmd(CAPCMD_OPEN_DEVICE, bad));
    }
    ASSERT_EQ(1, Cmd(CAPCMD_OPEN_DEVICE, (LPARAM)0));
    EXPECT_EQ(1, Cmd(CAPCMD_SET_FORMAT, (LPARAM)0));

    // The built-in scenario is a 525-line card.
    CAPTURE_FORMAT* first = nullptr;
    ASSERT_EQ(1, Cmd(CAPCMD_VIDEO_FORMAT, &first));
    ASSERT_NE(nullptr, first);
    const LONG want525[10] = {40, 720, 480, 0x00180000, 103, 1036800, 0, 29970, 0, -1};
    EXPECT_EQ(0, memcmp(want525, first, sizeof(want525)));
    CAPTURE_FORMAT* second = nullptr;
    ASSERT_EQ(1, Cmd(CAPCMD_VIDEO_FORMAT, &second));
    ASSERT_NE(nullptr, second);
    EXPECT_EQ(0, memcmp(want525, second, sizeof(want525)));

    EXPECT_EQ(1, Cmd(CAPCMD_CLOSE_DEVICE));
    EXPECT_EQ(0, Cmd(CAPCMD_CAPTURE_PROPERTIES));
}

// ---- captures ----

// The 5-second capture with the preview on: the file is left for ffprobe, the preview shows in the host's
// window during the capture and runs again after it.
TEST_F(PluginHost, CaptureFiveSecondsWithPreview)
{
    if (!OpenCard())
        GTEST_SKIP() << "the simulated card is not registered";
    ASSERT_EQ(1, Cmd(CAPCMD_PREVIEW, (LPARAM)1));
    EXPECT_NE(nullptr, GetWindow(g_script.captureWindow, GW_CHILD)); // the video window
    SetVideoStandard(0);
    g_script.shotAtStatus = 60;
    g_script.standardFlipAt = 50;
    std::string file = OutDir() + "\\capgraph_5s.mpg";
    DeleteFileA(file.c_str());
    DWORD ran = 0;
    int result = Capture(file, 5000, 0, 0, false, &ran);
    SetVideoStandard(0);
    EXPECT_EQ(1, result);
    EXPECT_EQ(0u, LastError());
    // The loop's last pass comes just before the limit; the stop then lets the graph go.
    DWORD loop = g_script.lastTick - g_script.startTick;
    EXPECT_GE(loop, 4850u);
    EXPECT_LE(loop, 5050u);
    EXPECT_LE(ran, loop + 4000);
    ASSERT_FALSE(g_script.codes.empty());
    EXPECT_EQ(CAPCB_START, g_script.codes[0]);
    // Status every 50 ms, each followed by code 4.
    EXPECT_GE(g_script.statuses.size(), 60u);
    for (size_t i = 1; i < g_script.codes.size(); i++)
        EXPECT_EQ(i % 2 ? CAPCB_STATUS : CAPCB_CONTINUE, g_script.codes[i]) << i;
    // Frames for both standards: 29.97 with VideoStandard 0, 25 with 1.
    bool saw525 = false, saw625 = false;
    for (size_t i = 0; i < g_script.statuses.size(); i++) {
        const CAPTURE_STATUS& s = g_script.statuses[i];
        double rate = g_script.standards[i] ? 25.0 : 29.97;
        EXPECT_EQ((DWORD)(s.elapsedMs * rate * 0.001), s.frames) << i;
        EXPECT_EQ(0u, s.zero);
        (g_script.standards[i] ? saw625 : saw525) = true;
    }
    EXPECT_TRUE(saw525 && saw625);
    // The screenshot shows the card's colour bars: many colours, not the black of an empty window.
    ASSERT_FALSE(g_script.screenshot.empty());
    std::vector<DWORD> colours;
    for (size_t i = 0; i < g_script.screenshot.size(); i += 97) {
        DWORD c = g_script.screenshot[i] & 0xF0F0F0;
        bool seen = false;
        for (DWORD k : colours)
            seen = seen || k == c;
        if (!seen)
            colours.push_back(c);
    }
    EXPECT_GE(colours.size(), 6u);
    // Back to previewing: a video window again, and the log says so after the stop.
    EXPECT_NE(nullptr, GetWindow(g_script.captureWindow, GW_CHILD));
    std::vector<std::string> log = LogLines();
    std::vector<std::string> want = {"Start Capture", "begin stop",    "Stop Capture",
                                     "end stop",      "PASS EVENT LOOP", "Start Preview", "AFTER PREVIEW"};
    size_t at = 0;
    for (const std::string& l : log)
        if (at < want.size() && l == want[at])
            at++;
    EXPECT_EQ(want.size(), at) << "log lines in order up to " << (at < want.size() ? want[at] : "");
    EXPECT_EQ("capgraph.DLL Initializing!", log.empty() ? "" : log[0]);
    EXPECT_EQ(1, Cmd(CAPCMD_PREVIEW, (LPARAM)CAPTURE_PREVIEW_OFF));
    EXPECT_EQ(nullptr, GetWindow(g_script.captureWindow, GW_CHILD));
}

struct StopCase {
    const char* name;
    DWORD limit, rangeStart, rangeEnd;
    bool stopOnClick;
    int answerStart, stopAtContinue, escAtStatus, clickAtStatus;
    int result;
    DWORD lastError;
    const char* text;     // command 30's text, null for none
    DWORD minMs, maxMs;   // from the start answer to the last code 4 (the loop's last pass)
    int askedWith;        // the start code
};

const StopCase kStopCases[] = {
    {"time limit", 2000, 0, 0, false, 1, 0, 0, 0, 1, 0, nullptr, 1850, 2050, CAPCB_START},
    {"range 1000-4000", 0, 1000, 4000, false, 1, 0, 0, 0, 1, 0, nullptr, 2850, 3050, CAPCB_RANGED_START},
    {"host refuses", 0, 0, 0, false, 0, 0, 0, 0, 0, 1, nullptr, 0, 0, CAPCB_START},
    {"host refuses the range", 0, 500, 900, false, 0, 0, 0, 0, 0, 1003, "Cannot create an object.", 0, 0,
     CAPCB_RANGED_START},
    {"code 4 answered 0", 0, 0, 0, false, 1, 20, 0, 0, 1, 0, nullptr, 950, 1600, CAPCB_START},
    {"Esc", 0, 0, 0, false, 1, 0, 20, 0, 1, 0, nullptr, 950, 1600, CAPCB_START},
    {"click without a limit", 0, 0, 0, true, 1, 0, 0, 20, 1, 0, nullptr, 950, 1600, CAPCB_START},
    {"click with a limit", 2000, 0, 0, true, 1, 0, 0, 5, 1, 0, nullptr, 1850, 2050, CAPCB_START},
};

TEST_F(PluginHost, StopScenarios)
{
    if (!OpenCard())
        GTEST_SKIP() << "the simulated card is not registered";
    std::string file = OutDir() + "\\capgraph_stop.mpg";
    for (const StopCase& c : kStopCases) {
        SCOPED_TRACE(c.name);
        HWND window = g_script.captureWindow;
        g_script = HostScript();
        g_script.captureWindow = window;
        g_script.answerStart = c.answerStart;
        g_script.stopAtContinue = c.stopAtContinue;
        g_script.escAtStatus = c.escAtStatus;
        g_script.clickAtStatus = c.clickAtStatus;
        DWORD ran = 0;
        EXPECT_EQ(c.result, Capture(file, c.limit, c.rangeStart, c.rangeEnd, c.stopOnClick, &ran));
        EXPECT_EQ(c.lastError, LastError());
        int r = -1;
        std::string text = ErrorText(&r);
        EXPECT_EQ(c.text ? 1 : 0, r);
        EXPECT_EQ(c.text ? c.text : "", text);
        DWORD loop = g_script.lastTick ? g_script.lastTick - g_script.startTick : 0;
        EXPECT_GE(loop, c.minMs);
        EXPECT_LE(loop, c.maxMs);
        EXPECT_LE(ran, loop + 4000) << "the stop took long";
        ASSERT_FALSE(g_script.codes.empty());
        EXPECT_EQ(c.askedWith, g_script.codes[0]);
        // No preview wanted: the capture leaves no graph (no video window) behind.
        EXPECT_EQ(nullptr, GetWindow(window, GW_CHILD));
        if (c.escAtStatus) {
            MSG msg;
            EXPECT_FALSE(PeekMessageA(&msg, nullptr, WM_KEYDOWN, WM_KEYDOWN, PM_REMOVE)) << "a key was left";
        }
        testsupport::PumpFor(50);
    }
}

// A drive with 9 MB free ends the capture with 1029 at the first free-space check.
TEST_F(PluginHost, LowSpaceEndsTheCapture)
{
    TearDown();
    module_ = nullptr;
    proc_ = nullptr;
    host_ = nullptr;
    Load(testsupport::HostPathToWin(CAPGRAPH_HOOKED_DLL_PATH).c_str());
    host_ = MakeHostWindow();
    typedef void(WINAPI * SET_FREE)(LONGLONG);
    SET_FREE setFree = (SET_FREE)(void*)GetProcAddress(module_, "capgraphTestSetFreeSpaceKb");
    ASSERT_NE(nullptr, setFree);
    if (!OpenCard())
        GTEST_SKIP() << "the simulated card is not registered";
    setFree(9 * 1024);
    DWORD ran = 0;
    EXPECT_EQ(0, Capture(OutDir() + "\\capgraph_low.mpg", 10000, 0, 0, false, &ran));
    EXPECT_EQ(1029u, LastError());
    int r = -1;
    EXPECT_EQ("Error occurred in the capture process. Maybe due to insufficient disk space.", ErrorText(&r));
    EXPECT_EQ(1, r);
    EXPECT_LE(ran, 2200u);
    // Just above the line the capture runs to its limit.
    setFree(10 * 1024);
    EXPECT_EQ(1, Capture(OutDir() + "\\capgraph_low.mpg", 1500, 0, 0, false, &ran));
    EXPECT_EQ(0u, LastError());
    setFree(-2);
}

// The free-space query of the test build over system calls this test answers: the total free bytes of the
// extended call (not the caller's available share) or the plain call's clusters, in kilobytes, right above
// 4 GB where 32 bits wrap; -1 when the call fails.
struct FakeDisk {
    BOOL ok;
    ULONGLONG available, totalFree;
    DWORD sectorsPerCluster, bytesPerSector, freeClusters;
    std::string root; // what the query asked for
};
FakeDisk g_disk;

BOOL WINAPI FakeGetFreeEx(LPCSTR root, PULARGE_INTEGER available, PULARGE_INTEGER total, PULARGE_INTEGER totalFree)
{
    g_disk.root = root ? root : "";
    available->QuadPart = g_disk.available;
    total->QuadPart = g_disk.totalFree * 3;
    totalFree->QuadPart = g_disk.totalFree;
    return g_disk.ok;
}

BOOL WINAPI FakeGetFree(LPCSTR root, LPDWORD sectorsPerCluster, LPDWORD bytesPerSector, LPDWORD freeClusters,
                        LPDWORD clusters)
{
    g_disk.root = root ? root : "";
    *sectorsPerCluster = g_disk.sectorsPerCluster;
    *bytesPerSector = g_disk.bytesPerSector;
    *freeClusters = g_disk.freeClusters;
    *clusters = g_disk.freeClusters * 2;
    return g_disk.ok;
}

TEST(PluginFreeSpace, KilobytesAboveFourGigabytes)
{
    HMODULE m = LoadLibraryA(testsupport::HostPathToWin(CAPGRAPH_HOOKED_DLL_PATH).c_str());
    ASSERT_NE(nullptr, m);
    typedef BOOL(WINAPI * GET_FREE_EX)(LPCSTR, PULARGE_INTEGER, PULARGE_INTEGER, PULARGE_INTEGER);
    typedef BOOL(WINAPI * GET_FREE)(LPCSTR, LPDWORD, LPDWORD, LPDWORD, LPDWORD);
    typedef LONGLONG(WINAPI * QUERY)(const char*, GET_FREE_EX, GET_FREE);
    QUERY query = (QUERY)(void*)GetProcAddress(m, "capgraphTestQueryFreeKb");
    ASSERT_NE(nullptr, query);
    const ULONGLONG GB = 1ULL << 30;
    const struct {
        const char* what;
        bool extended, plain;
        FakeDisk disk;
        LONGLONG kb;
    } cases[] = {
        {"5 GB and 512 KB free, 1 GB of it the caller's", true, true, {TRUE, GB, 5 * GB + 512 * 1024}, 5243392},
        {"4 GB and 1 KB free", true, true, {TRUE, 4 * GB + 1024, 4 * GB + 1024}, 4194305},
        {"4 GB less 1 KB free", true, false, {TRUE, 0, 4 * GB - 1024}, 4194303},
        {"1 TB free", true, false, {TRUE, 0, 1024 * GB}, 1073741824},
        {"the extended call fails", true, true, {FALSE, 0, 5 * GB}, -1},
        {"no extended call: 8 sectors of 512 bytes in 2,000,000 free clusters", false, true,
         {TRUE, 0, 0, 8, 512, 2000000}, 8000000},
        {"no extended call: 64 sectors of 4096 bytes in 65,536 free clusters (16 GB)", false, true,
         {TRUE, 0, 0, 64, 4096, 65536}, 16777216},
        {"no extended call, and the plain one fails", false, true, {FALSE, 0, 0, 8, 512, 2000000}, -1},
        {"no call at all", false, false, {TRUE, 0, 5 * GB}, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        g_disk = c.disk;
        EXPECT_EQ(c.kb, query("D:\\", c.extended ? FakeGetFreeEx : nullptr, c.plain ? FakeGetFree : nullptr));
        EXPECT_EQ(c.extended || c.plain ? "D:\\" : "", g_disk.root);
    }
    FreeLibrary(m);
}

// An abort of the graph (the card's capture stream fails) while the host pumps no messages: the capture ends
// soon after with 1029 or 1034. Each kind runs in a child process, since the card reads its scenario once.
struct AbortCase {
    const char* name;
    const char* code;
    DWORD lastError;
    const char* text;
};
const AbortCase kAbortCases[] = {
    {"disk full", "0x80070070", 1029, "Error occurred in the capture process. Maybe due to insufficient disk space."},
    {"access denied", "0x80070005", 1034,
     "Error occurred in the capture process.\r\nThe captured file may have exceeded the file size limitation of "
     "the Operating System."},
};

TEST_F(PluginHost, AbortChild)
{
    char expect[32] = "";
    if (!GetEnvironmentVariableA("CAPGRAPH_ABORT_EXPECT", expect, sizeof(expect)))
        GTEST_SKIP() << "run by GraphAbortEndsTheCapture";
    if (!OpenCard())
        FAIL() << "the simulated card is not there";
    std::string file = OutDir() + "\\capgraph_abort.mpg";
    DeleteFileA(file.c_str());
    DWORD ran = 0;
    DWORD started = GetTickCount();
    EXPECT_EQ(0, Capture(file, 8000, 0, 0, false, &ran));
    EXPECT_EQ(strtoul(expect, nullptr, 10), LastError());
    char want[400] = "";
    GetEnvironmentVariableA("CAPGRAPH_ABORT_TEXT", want, sizeof(want));
    int r = -1;
    EXPECT_EQ(want, ErrorText(&r));
    std::vector<std::string> log = LogLines();
    if (LastError() == 1017) {
        // The graph never ran to a file: the host is not asked, and nothing is written.
        EXPECT_TRUE(g_script.codes.empty());
        EXPECT_LE(GetTickCount() - started, 8000u);
        EXPECT_FALSE(testsupport::FileExists(file) && !testsupport::ReadFileBytes(file).empty());
        return;
    }
    // The fault comes 1000 ms into the stream's run.
    EXPECT_LE(ran, 3000u);
    EXPECT_TRUE(LogHas(log, "EC_ERRORABORT"));
    EXPECT_TRUE(LogHas(log, "ERROR during capture - disk possibly full"));
}

TEST(PluginAbort, GraphAbortEndsTheCapture)
{
    testsupport::ScopedFile scenario(testsupport::WinDirFile("QLCARD.INI"));
    char exe[MAX_PATH];
    GetModuleFileNameA(nullptr, exe, sizeof(exe));
    for (const AbortCase& c : kAbortCases) {
        SCOPED_TRACE(c.name);
        std::string ini = std::string("[Faults]\r\nStreamError=1,1000,") + c.code + "\r\n";
        ASSERT_TRUE(testsupport::WriteFileBytes(scenario.path(), ini));
        char code[16];
        snprintf(code, sizeof(code), "%lu", (unsigned long)c.lastError);
        SetEnvironmentVariableA("CAPGRAPH_ABORT_EXPECT", code);
        SetEnvironmentVariableA("CAPGRAPH_ABORT_TEXT", c.text);
        EXPECT_EQ(0, testsupport::RunProgram(exe, "--gtest_filter=PluginHost.AbortChild", 90000));
    }
    SetEnvironmentVariableA("CAPGRAPH_ABORT_EXPECT", nullptr);
    SetEnvironmentVariableA("CAPGRAPH_ABORT_TEXT", nullptr);
}

// A capture graph without its sound path (the MPEG audio encoder cannot be made) or without its multiplexer
// fails with 1017 instead of running a graph that writes no file. Each in a child process: COM keeps a
// module it has loaded.
TEST(PluginAbort, IncompleteGraphIsRefused)
{
    const struct {
        const char* what;
        const char* clsid;
    } cases[] = {
        {"no MPEG audio encoder", "{1DC68880-46F1-11D4-823F-0080C8DE2703}"},
        {"no multiplexer", "{6CEA8780-71D1-11D4-8B30-00D0B713EFB2}"},
    };
    char exe[MAX_PATH];
    GetModuleFileNameA(nullptr, exe, sizeof(exe));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string server = std::string("CLSID\\") + c.clsid + "\\InprocServer32";
        testsupport::ScopedRegTree keep(HKEY_CLASSES_ROOT, server);
        HKEY key;
        ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_CLASSES_ROOT, server.c_str(), 0, KEY_SET_VALUE, &key));
        const char missing[] = "C:\\windows\\system32\\no_such_filter.ax";
        RegSetValueExA(key, nullptr, 0, REG_SZ, (const BYTE*)missing, sizeof(missing));
        RegCloseKey(key);
        SetEnvironmentVariableA("CAPGRAPH_ABORT_EXPECT", "1017");
        SetEnvironmentVariableA("CAPGRAPH_ABORT_TEXT", "Failed to build a capture graph.");
        EXPECT_EQ(0, testsupport::RunProgram(exe, "--gtest_filter=PluginHost.AbortChild", 90000));
    }
    SetEnvironmentVariableA("CAPGRAPH_ABORT_EXPECT", nullptr);
    SetEnvironmentVariableA("CAPGRAPH_ABORT_TEXT", nullptr);
}

// The log: made empty at load with its first line, the last line at unload.
TEST(PluginLog, AttachAndDetachLines)
{
    HMODULE m = LoadLibraryA(testsupport::HostPathToWin(CAPGRAPH_DLL_PATH).c_str());
    ASSERT_NE(nullptr, m);
    std::vector<std::string> lines = LogLines();
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ("capgraph.DLL Initializing!", lines[0]);
    FreeLibrary(m);
    lines = LogLines();
    ASSERT_EQ(2u, lines.size());
    EXPECT_EQ("capgraph.DLL Terminating!", lines[1]);
    std::string bytes = testsupport::ReadFileBytes(testsupport::WinDirFile("capgraph.log"));
    EXPECT_EQ("capgraph.DLL Initializing!\r\ncapgraph.DLL Terminating!\r\n", bytes);
    EXPECT_EQ("0", testsupport::IniFileValue(testsupport::WinDirFile("capgraph.ini"), "MainSec", "AudioSource"));
}

} // namespace
