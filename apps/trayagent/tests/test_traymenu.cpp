// The tray menu in this process: opened by the icon's notification, read through the menu window as a second
// thread sees it, and dismissed or chosen from the keyboard.
#include "trayagent.h"
#include "traytest.h"

#include "trayicon/trayicon.h"

#include <gtest/gtest.h>

#include <thread>

using namespace testsupport;
using namespace traytest;

namespace
{

// What the second thread saw of the menu, and the key it then pressed.
struct Seen {
    bool found = false;
    std::vector<MenuItem> items;
    RECT rect = {};
};

// Waits for this process's pop-up menu, reads it and presses the keys (posted to the menu window).
void ReadMenu(Seen* seen, std::vector<WPARAM> keys)
{
    HWND menuWindow = WaitPopupMenu(GetCurrentProcessId(), 10000);
    if (!menuWindow)
        return;
    seen->found = true;
    GetWindowRect(menuWindow, &seen->rect);
    HMENU menu = reinterpret_cast<HMENU>(SendMessageA(menuWindow, MN_GETHMENU, 0, 0));
    seen->items = MenuItems(menu);
    for (WPARAM key : keys)
        PostMessageA(menuWindow, WM_KEYDOWN, key, 0);
}

class TrayMenu : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        GetCurrentDirectoryA(sizeof(cwd_), cwd_);
        SetCurrentDirectoryA(folder_.path().c_str());
        TrayStateReset(GetModuleHandleA(nullptr));
        WritePrivateProfileStringA("Remote", "GpioTimer", "0", "MVNTVFM.INI");
        TrayRegisterClasses(GetModuleHandleA(nullptr));
        window_ = TrayCreateMainWindow(GetModuleHandleA(nullptr));
        ASSERT_TRUE(window_);
        tray.mainWindow = window_;
    }
    void TearDown() override
    {
        DestroyWindow(window_);
        SetCurrentDirectoryA(cwd_);
        TrayStateReset(GetModuleHandleA(nullptr));
    }
    // Sends the icon's notification with the mouse message; the menu runs inside the call.
    Seen Open(UINT mouse, std::vector<WPARAM> keys)
    {
        Seen seen;
        std::thread reader(ReadMenu, &seen, keys);
        SendMessageA(window_, TRAY_NOTIFY_MESSAGE, TRAY_ICON_ID, mouse);
        reader.join();
        return seen;
    }
    // The command the menu sent, when one was chosen.
    UINT TakeCommand()
    {
        MSG msg;
        UINT id = 0;
        // Wine hands out a waiting WM_QUIT whatever the filter asks for.
        while (PeekMessageA(&msg, window_, WM_COMMAND, WM_COMMAND, PM_REMOVE)) {
            if (msg.message == WM_COMMAND)
                id = LOWORD(msg.wParam);
        }
        return id;
    }

    SettingsFiles files_;
    Folder folder_{"traymenu"};
    char cwd_[MAX_PATH] = "";
    HWND window_ = nullptr;
};

} // namespace

TEST_F(TrayMenu, TwoItemsAndASeparatorWithTheMessageFilesTexts)
{
    struct {
        const char* file; // MVNTVMSG.INI in the program's folder, null for none
        const char* application;
        const char* exitText;
    } cases[] = {
        {nullptr, "tvmain MPEG-II Encoder", "Exit"},
        {"[QL5840]\r\nApplication=Quarlon TV\r\nExit=Quit\r\n", "Quarlon TV", "Quit"},
        {"[QL5840]\r\nExit=\r\n", "tvmain MPEG-II Encoder", "E&xit"},
        {"[Other]\r\nApplication=elsewhere\r\n", "tvmain MPEG-II Encoder", "Exit"},
    };
    for (auto& c : cases) {
        const std::string msgFile = folder_.File("MVNTVMSG.INI");
        RemoveFile(msgFile);
        if (c.file)
            WriteFileBytes(msgFile, c.file);
        const Seen seen = Open(WM_RBUTTONDOWN, {VK_ESCAPE});
        ASSERT_TRUE(seen.found) << (c.file ? c.file : "(no file)");
        const std::vector<MenuItem> expected = {
            {IDM_TRAY_APPLICATION, c.application}, {0, "-"}, {IDM_TRAY_EXIT, c.exitText}};
        EXPECT_EQ(expected, seen.items) << (c.file ? c.file : "(no file)");
        EXPECT_EQ(0u, TakeCommand()) << "dismissed without a choice";
        EXPECT_EQ(nullptr, WaitPopupMenu(GetCurrentProcessId(), 0)) << "the menu is gone";
    }
}

TEST_F(TrayMenu, OpensOnEitherButtonPressAndSendsTheChosenCommand)
{
    // The left button opens it too; the first item chosen from the keyboard.
    Seen seen = Open(WM_LBUTTONDOWN, {VK_DOWN, VK_RETURN});
    ASSERT_TRUE(seen.found);
    EXPECT_EQ(IDM_TRAY_APPLICATION, TakeCommand());
    // The right button; the last item.
    seen = Open(WM_RBUTTONDOWN, {VK_UP, VK_RETURN});
    ASSERT_TRUE(seen.found);
    EXPECT_EQ(IDM_TRAY_EXIT, TakeCommand());
    // The menu hangs from the taskbar's bottom edge less 30, kept on the screen.
    EXPECT_LE(seen.rect.bottom, GetSystemMetrics(SM_CYSCREEN));
}

TEST_F(TrayMenu, OtherMouseMessagesOpenNothing)
{
    for (UINT mouse : {WM_MOUSEMOVE, WM_RBUTTONUP, WM_LBUTTONUP, WM_LBUTTONDBLCLK})
        SendMessageA(window_, TRAY_NOTIFY_MESSAGE, TRAY_ICON_ID, mouse);
    EXPECT_EQ(nullptr, WaitPopupMenu(GetCurrentProcessId(), 0));
}

// The menu's commands: the application item ends the program with the restart asked for, Exit without it,
// and 8193 switches the remote's polling off and on.
TEST_F(TrayMenu, CommandsOfTheMainWindow)
{
    struct {
        UINT id;
        bool destroys, restart, paused;
    } cases[] = {
        {IDM_TRAY_PAUSE, false, false, true},
        {IDM_TRAY_PAUSE, false, false, false},
        {IDM_TRAY_EXIT, true, false, false},
        {IDM_TRAY_APPLICATION, true, true, false},
    };
    for (auto& c : cases) {
        SendMessageA(window_, WM_COMMAND, c.id, 0);
        MSG msg;
        bool destroy = false;
        while (PeekMessageA(&msg, window_, WM_DESTROY, WM_DESTROY, PM_REMOVE))
            destroy |= msg.message == WM_DESTROY;
        EXPECT_EQ(c.destroys, destroy) << c.id;
        EXPECT_EQ(c.restart, tray.restartWanted) << c.id;
        EXPECT_EQ(c.paused, tray.paused) << c.id;
    }
    // Closing the window only hides it.
    SendMessageA(window_, WM_CLOSE, 0, 0);
    EXPECT_TRUE(IsWindow(window_));
}
