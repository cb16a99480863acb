// What the tray program's tests share: the settings files of the Windows folder put back after each test, a
// stand-in taskbar of the test's own, scratch program folders and the logs of the stand-ins.
#pragma once

#include "suite/syssettings.h"
#include "testsupport.h"

#include <windows.h>

#include <string>
#include <vector>

namespace traytest
{

// The suite's settings files in the Windows folder, emptied for the test and put back afterwards.
struct SettingsFiles {
    testsupport::ScopedFile fm{testsupport::WinDirFile("MVNTVFM.INI")};
    testsupport::ScopedFile tv{testsupport::WinDirFile("MVNTV.INI")};
    testsupport::ScopedFile folder{testsupport::WinDirFile("IFOLDER.INI")};
    testsupport::ScopedFile card{testsupport::WinDirFile("QLCARD.INI")};
    testsupport::ScopedFile busLog{testsupport::WinDirFile("TRAYBUS.LOG")};
    // The real library switches the system restore monitor off when it loads the driver, creating its key.
    testsupport::KeyPathGuard restoreKey{HKEY_LOCAL_MACHINE, SYSTEM_RESTORE_KEY};
};

// A notification-icon request as the shell hands it to the taskbar (WM_COPYDATA, the action in dwData).
struct ShellNote {
    DWORD action; // NIM_ADD, NIM_MODIFY, NIM_DELETE
    HWND owner;
    UINT id, flags, message;
    std::string tip;
    UINT iconWidth, iconHeight; // of the image that came along, 0 for none
};

// A taskbar of the test's own ("Shell_TrayWnd", hidden, on this thread), found before the system's one, so
// the program under test moves this one, and the shell hands it the programs' notification icons (this
// thread must take its messages meanwhile). The system's taskbar windows are checked to stay as they were.
class Taskbar
{
  public:
    Taskbar();
    ~Taskbar();
    HWND window() const { return window_; }
    // The icon requests received so far.
    std::vector<ShellNote> Notes() const;
    // Waits until at least count requests have come.
    bool WaitNotes(size_t count, DWORD timeoutMs = 15000) const;
    // Whether the program moved it to the left edge (-2, -2, 62 x 770) and showed it.
    bool Placed() const;
    // Whether every other taskbar window is where and as it was when this one was made.
    bool OthersUntouched() const;

  private:
    HWND window_ = nullptr;
    struct Other {
        HWND window;
        RECT rect;
        BOOL visible;
    };
    std::vector<Other> others_;
};

// A new empty folder beside the test program, removed with what it holds in the destructor.
class Folder
{
  public:
    explicit Folder(const std::string& name);
    ~Folder();
    const std::string& path() const { return path_; }
    std::string File(const char* name) const { return path_ + "\\" + name; }

  private:
    void RemoveAll();
    std::string path_;
};

// The build's files that the tests copy into program folders.
std::string TrayagentExe();
std::string StandinLibrary(); // the logging tunerhw.dll
std::string CardLibrary();    // the real tunerhw.dll

// The lines of a log that begin with the text.
std::vector<std::string> LinesStarting(const std::vector<std::string>& lines, const std::string& prefix);
// Waits until the log holds at least count lines beginning with the text.
bool WaitLines(const std::string& path, const std::string& prefix, size_t count, DWORD timeoutMs = 15000);
// Waits until the INI key holds the value on disk.
bool WaitIniValue(const std::string& path, const char* section, const char* key, const std::string& value,
                  DWORD timeoutMs = 15000);

// The texts and command ids of a menu's items (a separator is "-" with id 0).
struct MenuItem {
    UINT id;
    std::string text;
    bool operator==(const MenuItem& o) const { return id == o.id && text == o.text; }
};
std::vector<MenuItem> MenuItems(HMENU menu);

} // namespace traytest
