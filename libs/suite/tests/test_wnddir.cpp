#include "suite/wnddir.h"
#include "testsupport.h"

#include <gtest/gtest.h>

using namespace testsupport;

namespace
{

TEST(WndDirParse, DecimalHandlesOnly)
{
    const struct {
        const char* text;
        UINT_PTR handle; // 0: no handle
    } cases[] = {
        {"65570", 65570},
        {" 65570 ", 65570},
        {"0", 0},
        {"", 0},
        {"-1", 0xFFFFFFFF},         // written with "%d", a handle above 2^31 comes back negative
        {"4294967295", 0xFFFFFFFF}, // the same handle written unsigned
        {"4294967296", 0},          // beyond 32 bits: no handle of ours
        {"-2147483649", 0},
        {"12abc", 0}, // damaged or hostile text is no handle, not the number in front of it
        {"0x1234", 0},
        {"abc", 0},
        {"+", 0},
        {"99999999999999999999999", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.handle, (UINT_PTR)WndDirParse(c.text));
    }
    EXPECT_EQ(nullptr, WndDirParse(nullptr));
}

class WndDirTest : public ::testing::Test
{
  protected:
    ScopedFile file_{WinDirFile("IFOLDER.INI")};
};

TEST_F(WndDirTest, HandlesAreWrittenAsDecimalTextAndZeroForNone)
{
    HWND window =
        CreateWindowA("STATIC", "directory test", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, window);
    ASSERT_TRUE(WndDirWrite(WNDDIR_TRAYAGENT, WNDDIR_HWND, window));
    ASSERT_TRUE(WndDirWrite(WNDDIR_VFW, WNDDIR_HWND_RMT, nullptr));

    char text[32] = "";
    GetPrivateProfileStringA("trayagent", "hWnd", "", text, sizeof(text), file_.c_str());
    EXPECT_EQ(std::to_string((int)(INT_PTR)window), text);
    GetPrivateProfileStringA("VFW", "hWndRMT", "", text, sizeof(text), file_.c_str());
    EXPECT_STREQ("0", text);

    EXPECT_EQ(window, WndDirRead(WNDDIR_TRAYAGENT, WNDDIR_HWND));
    EXPECT_EQ(window, WndDirFind(WNDDIR_TRAYAGENT, WNDDIR_HWND));
    EXPECT_EQ(nullptr, WndDirRead(WNDDIR_VFW, WNDDIR_HWND_RMT));
    EXPECT_EQ(nullptr, WndDirFind(WNDDIR_VFW, WNDDIR_HWND_RMT));
    EXPECT_EQ(nullptr, WndDirFind(WNDDIR_AUDIOGRAB, WNDDIR_HWND)); // never published

    // A program that ended without clearing its key leaves a handle that is no window any more.
    DestroyWindow(window);
    EXPECT_EQ(window, WndDirRead(WNDDIR_TRAYAGENT, WNDDIR_HWND));
    EXPECT_EQ(nullptr, WndDirFind(WNDDIR_TRAYAGENT, WNDDIR_HWND));
}

TEST_F(WndDirTest, DamagedEntriesAreNoWindow)
{
    HWND window =
        CreateWindowA("STATIC", "directory test", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, window);
    const std::string number = std::to_string((int)(INT_PTR)window);
    WriteFileBytes(file_.path(), "[VFW]\r\nhWndVFW=" + number + "junk\r\nhWndRMT=" + number +
                                     "\r\n[audiograb]\r\nhWnd=\r\n");
    EXPECT_EQ(nullptr, WndDirFind(WNDDIR_VFW, WNDDIR_HWND_VFW));
    EXPECT_EQ(window, WndDirFind(WNDDIR_VFW, WNDDIR_HWND_RMT));
    EXPECT_EQ(nullptr, WndDirFind(WNDDIR_AUDIOGRAB, WNDDIR_HWND));
    DestroyWindow(window);
}

// Each key names its owner: the suite's class, or the program file of an outside program whose class is not
// known. Anything else is a stale number that now belongs to someone else.
TEST(WndDirOwner, EachKeyNamesItsProgram)
{
    const struct {
        const char* section;
        const char* key;
        const char* cls;
        const char* program;
        BOOL owner;
    } cases[] = {
        {"VFW", "hWndVFW", "tvmainCLASS", "anything.exe", TRUE},
        {"VFW", "hWndVFW", "StandinFmProgram", "FMMAIN.EXE", TRUE}, // the outside FM program takes the key
        {"VFW", "hWndVFW", "tvremoteCLASS", "tvremote.exe", FALSE},
        {"VFW", "hWndVFW", "Notepad", "notepad.exe", FALSE},
        {"VFW", "hWndVFW", "TVMAINCLASS", nullptr, FALSE},
        {"VFW", "hWndRMT", "tvremoteCLASS", nullptr, TRUE},
        {"VFW", "hWndRMT", "tvmainCLASS", nullptr, TRUE}, // the TV program without video
        {"VFW", "hWndRMT", "Notepad", "fmmain.EXE", FALSE},
        {"trayagent", "hWnd", "trayagent", nullptr, TRUE},
        {"trayagent", "hWnd", "tvmainCLASS", "trayagent.EXE", FALSE},
        {"audiograb", "hWnd", "AnyClass", "audiograb.exe", TRUE},
        {"audiograb", "hWnd", "AnyClass", "audiograbber.exe", FALSE},
        {"audiograb", "hWnd", "AnyClass", nullptr, FALSE},
        {"VFW", "hWndFrame", "IvCap", "tvmain.exe", FALSE}, // no closing request goes there
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.section) + " " + c.key + " " + c.cls);
        EXPECT_EQ(c.owner, WndDirOwnerMatches(c.section, c.key, c.cls, c.program));
    }
}

TEST_F(WndDirTest, OwnerFindSkipsAWindowOfAnotherProgram)
{
    WNDCLASSA wc = {};
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = SUITE_CLASS_TRAYAGENT;
    RegisterClassA(&wc);
    HWND tray = CreateWindowA(SUITE_CLASS_TRAYAGENT, "trayagent", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                              wc.hInstance, nullptr);
    HWND other = CreateWindowA("STATIC", "other", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(tray && other);
    for (const char* key : {WNDDIR_HWND_VFW, WNDDIR_HWND_RMT})
        WndDirWrite(WNDDIR_VFW, key, other);
    WndDirWrite(WNDDIR_AUDIOGRAB, WNDDIR_HWND, other);
    WndDirWrite(WNDDIR_TRAYAGENT, WNDDIR_HWND, tray);
    EXPECT_EQ(tray, WndDirFindOwner(WNDDIR_TRAYAGENT, WNDDIR_HWND));
    EXPECT_EQ(nullptr, WndDirFindOwner(WNDDIR_VFW, WNDDIR_HWND_VFW));
    EXPECT_EQ(nullptr, WndDirFindOwner(WNDDIR_VFW, WNDDIR_HWND_RMT));
    EXPECT_EQ(nullptr, WndDirFindOwner(WNDDIR_AUDIOGRAB, WNDDIR_HWND)); // this test program is no audio grabber
    EXPECT_EQ(other, WndDirFind(WNDDIR_AUDIOGRAB, WNDDIR_HWND));
    DestroyWindow(tray);
    DestroyWindow(other);
    UnregisterClassA(SUITE_CLASS_TRAYAGENT, wc.hInstance);
}

} // namespace
