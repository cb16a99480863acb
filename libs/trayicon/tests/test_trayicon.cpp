/*
 * Checks the tray icon at three levels: the bytes of the record, the order and content of the
 * calls meant for the shell, and a real tray where one can be found. For the middle level the
 * fixture swaps in a recorder that appends to a shared list, cleared before each test. The library
 * keeps its owner and image between tests, so a test that adds an icon also deletes it. The menu
 * position is checked as plain arithmetic.
 */
#include "trayicon/trayicon.h"

#include "testsupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

struct Recorded {
    DWORD action;
    TRAYICONRECORD record;
};
// Global because the replaceable shell call is a plain function pointer with no room for a
// context.
std::vector<Recorded> calls;

BOOL Record(DWORD action, TRAYICONRECORD* record)
{
    // The record is copied: the original is a local of TrayIconNotify and is gone after the call.
    calls.push_back(Recorded{action, *record});
    return TRUE;
}

// The recorder in place of the shell for one test; the shell's own call afterwards.
class TrayRecorded : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        calls.clear();
        TrayIconSetShellCall(Record);
        owner_ = CreateWindowA("STATIC", "tray owner", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                               nullptr);
        TrayIconSetOwner(owner_);
    }
    void TearDown() override
    {
        // Null brings back the shell's own call, so a later test can reach the real tray.
        TrayIconSetShellCall(nullptr);
        // Cleared before the window goes, so the library does not keep a dead handle.
        TrayIconSetOwner(nullptr);
        DestroyWindow(owner_);
    }
    HWND owner_ = nullptr;
};

bool IconIs16x16(HICON icon)
{
    // GetIconInfo hands out new bitmaps that the caller must delete, hence the deletions before
    // the return.
    ICONINFO info = {};
    if (!GetIconInfo(icon, &info))
        return false;
    BITMAP bm = {};
    // An icon without a colour bitmap has only a mask, which holds its two masks one above the
    // other: 16 x 16 then measures 16 x 32.
    GetObjectA(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof(bm), &bm);
    if (info.hbmColor)
        DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    // The colour handle is already deleted here and is only tested for null.
    return bm.bmWidth == 16 && bm.bmHeight == (info.hbmColor ? 16 : 32);
}

} // namespace

TEST(TrayIconRecord, FirstLayoutWithTheTipCutAt63Characters)
{
    const std::string tip63(63, 'x');
    // 63 characters that fit and 7 that must be cut; digits left in the result would show a wrong
    // cut.
    const std::string tip70 = std::string(63, 'y') + "1234567";
    struct {
        const char* tip;
        std::string expected;
    } cases[] = {
        {"Morvane Remote", "Morvane Remote"},
        {tip63.c_str(), tip63},
        {tip70.c_str(), std::string(63, 'y')},
        {"", ""},
        {nullptr, ""},
    };
    // Invented handles will do, since filling the record only stores them.
    HWND owner = reinterpret_cast<HWND>(0x1234);
    HICON icon = reinterpret_cast<HICON>(0x5678);
    for (auto& c : cases) {
        TRAYICONRECORD record;
        // Starts from non-zero bytes, so a byte the fill leaves out shows up below.
        memset(&record, 0xCC, sizeof(record));
        TrayIconRecordFill(&record, owner, 4352, icon, c.tip);
        const BYTE* bytes = reinterpret_cast<const BYTE*>(&record);
        // The bytes as the shell reads them: size, window, identifier, flags, message, icon, tip.
        const DWORD words[6] = {88, 0x1234, 4352, 7, 0x8064, 0x5678};
        // The first 24 of the 88 bytes are compared at once. The flags value 7 is NIF_MESSAGE 1,
        // NIF_ICON 2 and NIF_TIP 4 together.
        EXPECT_EQ(0, memcmp(bytes, words, sizeof(words))) << c.expected;
        EXPECT_EQ(c.expected, std::string(record.szTip)) << c.expected;
        // Begins at the terminator: for a tip of 63 characters only byte 63 is left to check, for
        // an empty one all 64.
        for (size_t i = c.expected.size(); i < sizeof(record.szTip); i++)
            ASSERT_EQ(0, record.szTip[i]) << "the tip buffer is zero after the text, byte " << i;
    }
}

TEST_F(TrayRecorded, AddSetTipAndDeleteGiveTheOneIconOfTheOwner)
{
    TrayIconAdd("Morvane Remote", "TESTTRAY");
    TrayIconSetTip("Morvane Remote Access for QL5840");
    ASSERT_EQ(2u, calls.size());
    const HICON icon = calls[0].record.hIcon;
    ASSERT_TRUE(icon) << "the program's icon resource";
    // Has to come before the delete, which destroys the image.
    EXPECT_TRUE(IconIs16x16(icon));
    TrayIconDelete();
    ASSERT_EQ(3u, calls.size());

    const DWORD actions[] = {NIM_ADD, NIM_MODIFY, NIM_DELETE};
    // The delete passes a null tip, which arrives as an empty one.
    const char* tips[] = {"Morvane Remote", "Morvane Remote Access for QL5840", ""};
    for (size_t i = 0; i < 3; i++) {
        EXPECT_EQ(actions[i], calls[i].action) << i;
        EXPECT_EQ(owner_, calls[i].record.hWnd) << i;
        EXPECT_EQ((UINT)TRAY_ICON_ID, calls[i].record.uID) << i;
        EXPECT_EQ((UINT)(NIF_MESSAGE | NIF_ICON | NIF_TIP), calls[i].record.uFlags) << i;
        EXPECT_EQ((UINT)TRAY_NOTIFY_MESSAGE, calls[i].record.uCallbackMessage) << i;
        EXPECT_EQ(icon, calls[i].record.hIcon) << i;
        EXPECT_STREQ(tips[i], calls[i].record.szTip) << i;
    }
    // DestroyIcon fails on a handle that has already been destroyed.
    EXPECT_FALSE(DestroyIcon(icon)) << "the delete destroyed the kept icon";

    // A delete with nothing added asks the shell all the same, with no icon to destroy.
    TrayIconDelete();
    ASSERT_EQ(4u, calls.size());
    EXPECT_EQ((DWORD)NIM_DELETE, calls[3].action);
    // The first delete cleared the kept handle, so the second does not name a destroyed image.
    EXPECT_EQ(nullptr, calls[3].record.hIcon);
}

TEST_F(TrayRecorded, ASecondAddLetsTheFirstImageGo)
{
    TrayIconAdd("first", "TESTTRAY");
    TrayIconAdd("second", "TESTTRAY");
    TrayIconDelete();
    ASSERT_EQ(3u, calls.size());
    const HICON first = calls[0].record.hIcon, second = calls[1].record.hIcon;
    ASSERT_TRUE(first && second);
    // LoadImage without LR_SHARED makes a new image each time, so each one needs its own destroy.
    EXPECT_NE(first, second);
    EXPECT_EQ(second, calls[2].record.hIcon) << "the delete names the image the shell shows";
    EXPECT_FALSE(DestroyIcon(first)) << "destroyed by the second add";
    EXPECT_FALSE(DestroyIcon(second)) << "destroyed by the delete";
}

TEST_F(TrayRecorded, AMissingIconResourceAddsTheIconWithoutAnImage)
{
    // LoadImage returns null for an unknown name, and the add still goes out with its tip.
    TrayIconAdd("no picture", "NOSUCHICON");
    TrayIconDelete();
    ASSERT_EQ(2u, calls.size());
    EXPECT_EQ((DWORD)NIM_ADD, calls[0].action);
    EXPECT_EQ(nullptr, calls[0].record.hIcon);
    EXPECT_STREQ("no picture", calls[0].record.szTip);
    EXPECT_EQ((DWORD)NIM_DELETE, calls[1].action);
}

namespace
{

struct Notified {
    WPARAM id;
    LPARAM mouse;
};
// Filled by the window procedure while the test pumps messages.
std::vector<Notified> notified;

LRESULT CALLBACK OwnerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == TRAY_NOTIFY_MESSAGE)
        notified.push_back(Notified{wParam, lParam});
    return DefWindowProcA(window, message, wParam, lParam);
}

} // namespace

// The record as the shell takes it: an icon appears, a right click on it reaches the owner as the
// notification message with the identifier, and the delete takes the icon away.
TEST(TrayIconShell, TheShellShowsTheIconAndNotifiesItsOwner)
{
    WNDCLASSA wc = {};
    wc.lpfnWndProc = OwnerProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "TrayIconTestOwner";
    RegisterClassA(&wc);
    HWND owner = CreateWindowA("TrayIconTestOwner", "owner", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr,
                               wc.hInstance, nullptr);
    ASSERT_TRUE(owner);
    // Taken before the add, so that the new icon's window can be told from those already there.
    const std::vector<HWND> before = testsupport::TrayIconWindows();
    TrayIconSetOwner(owner);
    TrayIconAdd("tray test", "TESTTRAY");

    HWND mine = nullptr;
    // Up to 250 looks with a pause after each miss, since the tray window may appear some time
    // after the add.
    for (int i = 0; i < 250 && !mine; i++) {
        for (HWND h : testsupport::TrayIconWindows()) {
            if (std::find(before.begin(), before.end(), h) == before.end())
                mine = h;
        }
        if (!mine)
            testsupport::PumpFor(20);
    }
    // Skipping leaves the test at once, so the icon and its owner are removed first.
    if (!mine) {
        TrayIconDelete();
        DestroyWindow(owner);
        GTEST_SKIP() << "no stand-alone tray of Wine's X11 driver to look at";
    }
    // Drops notifications that came before the click, so the count of 2 below is the press and the
    // release alone.
    notified.clear();
    // The click goes to the icon's own window, not to the owner: the owner hears of it only if the
    // tray passes it on.
    PostMessageA(mine, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(4, 4));
    PostMessageA(mine, WM_RBUTTONUP, 0, MAKELPARAM(4, 4));
    for (int i = 0; i < 250 && notified.size() < 2; i++)
        testsupport::PumpFor(20);
    ASSERT_EQ(2u, notified.size());
    EXPECT_EQ((WPARAM)TRAY_ICON_ID, notified[0].id);
    // The mouse message is in the low word of lParam.
    EXPECT_EQ(WM_RBUTTONDOWN, LOWORD(notified[0].mouse));
    EXPECT_EQ(WM_RBUTTONUP, LOWORD(notified[1].mouse));

    TrayIconDelete();
    bool gone = false;
    for (int i = 0; i < 250 && !gone; i++) {
        const std::vector<HWND> now = testsupport::TrayIconWindows();
        // The icon's window may go later than the delete returns, so its absence is polled for
        // like its arrival.
        gone = std::find(now.begin(), now.end(), mine) == now.end();
        if (!gone)
            testsupport::PumpFor(20);
    }
    EXPECT_TRUE(gone);
    TrayIconSetOwner(nullptr);
    DestroyWindow(owner);
}

TEST(TrayMenu, TopIs30AboveTheTaskbarsBottomEdge)
{
    struct {
        LONG bottom;
        // Around the limit: 31 gives 1, while 30 and 29 both give 0, the first by subtraction and
        // the second by the cut-off. A negative edge gives 0 too.
        int top;
    } cases[] = {{1024, 994}, {768, 738}, {31, 1}, {30, 0}, {29, 0}, {0, 0}, {-40, 0}};
    for (auto& c : cases) {
        // Only the bottom edge enters the result; the other three just complete a bar 30 pixels
        // high.
        RECT bar = {0, c.bottom - 30, 1280, c.bottom};
        EXPECT_EQ(c.top, TrayMenuTopFor(bar)) << c.bottom;
    }
}
