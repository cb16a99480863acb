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

} // namespace
