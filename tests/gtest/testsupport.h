// Fixtures shared by the test programs: files in the Windows folder, scratch registry keys, other processes and
// their windows, and message boxes read and dismissed from outside.
#pragma once

#include <windows.h>

#include <string>
#include <utility>
#include <vector>

namespace testsupport {

// The prefix's Windows folder ("C:\windows"), and a file in it.
std::string WinDir();
std::string WinDirFile(const char* name);
// The folder of the running test program.
std::string ExeDir();
// A host path (from the environment the test runner sets) seen through Wine's Z: drive.
std::string HostPathToWin(const std::string& hostPath);
// The source tree's data/ folder, seen from Windows.
std::string DataDir();

bool FileExists(const std::string& path);
std::string ReadFileBytes(const std::string& path);
bool WriteFileBytes(const std::string& path, const std::string& bytes);
void RemoveFile(const std::string& path);
// The lines of a text file, without their line ends.
std::vector<std::string> ReadLines(const std::string& path);
// A key of an INI file as the file holds it now (read straight from disk, not through this process's profile
// cache, which may not see another process's write yet), or "<none>".
std::string IniFileValue(const std::string& path, const char* section, const char* key);

// Removes the file for the test and puts back what was there (or nothing) when the test ends.
class ScopedFile {
public:
    explicit ScopedFile(std::string path);
    ~ScopedFile();
    const std::string& path() const { return path_; }
    const char* c_str() const { return path_.c_str(); }

private:
    std::string path_;
    bool had_;
    std::string saved_;
};

// A registry key that exists only for the test: created empty, deleted with its subtree at the end.
class ScratchRegKey {
public:
    ScratchRegKey(HKEY root, std::string subkey);
    ~ScratchRegKey();
    HKEY root() const { return root_; }
    const char* subkey() const { return subkey_.c_str(); }

private:
    HKEY root_;
    std::string subkey_;
};

// The first part of a key path that does not exist, or "" when the whole path exists.
std::string FirstMissingKey(HKEY root, const std::string& subkey);

// A key path that the programs a test runs may create: the part of it missing at the start is deleted, with
// everything below it, at the end.
class KeyPathGuard
{
  public:
    KeyPathGuard(HKEY root, const std::string& subkey);
    ~KeyPathGuard();
    KeyPathGuard(const KeyPathGuard&) = delete;
    KeyPathGuard& operator=(const KeyPathGuard&) = delete;

  private:
    HKEY root_;
    std::string missing_;
};

// A registry key with its subtree as it was before the test (or its absence), put back when the test ends:
// for tests whose programs write keys that other tests read.
class ScopedRegTree {
public:
    ScopedRegTree(HKEY root, std::string subkey);
    ~ScopedRegTree();
    ScopedRegTree(const ScopedRegTree&) = delete;
    ScopedRegTree& operator=(const ScopedRegTree&) = delete;

    struct Value {
        std::string name;
        DWORD type;
        std::string data;
    };
    struct Node {
        std::vector<Value> values;
        std::vector<std::pair<std::string, Node>> subkeys;
    };

private:
    HKEY root_;
    std::string subkey_;
    bool had_;
    Node saved_;
};

// Starts a program (a path that may need quoting, and an argument tail), without waiting.
bool StartProgram(const std::string& exe, const std::string& args, PROCESS_INFORMATION* pi);
// Runs a program to its end and returns its exit code, or -1 when it could not start or timed out.
int RunProgram(const std::string& exe, const std::string& args, DWORD timeoutMs = 60000);

// Programs started into one group (a job object), with every program they start in turn: EndAll, or the
// destructor, ends whichever still run, so a failed assertion leaves nothing behind for the next test.
class ProcessGroup
{
  public:
    ProcessGroup();
    ~ProcessGroup();
    ProcessGroup(const ProcessGroup&) = delete;
    ProcessGroup& operator=(const ProcessGroup&) = delete;
    // As StartProgram, the program joining the group before it runs.
    bool Start(const std::string& exe, const std::string& args, PROCESS_INFORMATION* pi);
    // Ends every program of the group and waits until none is left; false when some did not end in time.
    bool EndAll(DWORD timeoutMs = 10000);
    // The programs of the group that still run.
    int Running() const;

  private:
    HANDLE job_;
};

// Waits for a top-level window of the class (and title, when given) to appear.
HWND WaitForWindow(const char* cls, const char* title, DWORD timeoutMs = 10000);
// Waits until the window is gone.
bool WaitForWindowGone(HWND hwnd, DWORD timeoutMs = 10000);

// A message box shown by any process: its text, closed by pressing its first button.
struct SeenBox {
    std::string caption;
    std::string text;
};
// Waits for a dialog-class (#32770) top-level window, reads its caption and static texts, presses the button
// with the given id (IDOK by default; falls back to closing it). Returns false on time-out.
bool DismissMessageBox(SeenBox* seen, DWORD timeoutMs = 10000, int buttonId = IDOK);

// The icons in the notification area as Wine's X11 driver shows them: one child window each of its stand-alone
// tray window (empty when there is none). A mouse message posted to one reaches the icon's owner as its
// notification message.
std::vector<HWND> TrayIconWindows();
// A shown pop-up menu window ("#32768") of the process (any process for 0), or null after the time-out.
HWND WaitPopupMenu(DWORD pid, DWORD timeoutMs = 10000);

// Pumps this thread's messages for the given time.
void PumpFor(DWORD ms);

// Asks the test program to end as soon as its tests have run and its result is printed, without the
// process's exit-time clean-up (static destructors, the DLLs' detach): for programs whose platform DLLs have
// been seen to hold the process at exit after every test had passed.
void EndRightAfterTheTests();
// Whether a test asked for it.
bool EndingRightAfterTheTests();

// A shown, top-most plain window at the screen position for tests that paint and read their pixels back. It
// never takes the focus: an activated window joins the window manager's protocol, which makes its destruction
// wait up to two seconds for a withdrawal no window manager confirms under Xvfb, and activation reaches the
// windows of other programs.
HWND ShowPixelWindow(int x, int y, int width, int height);

// Watches, from a thread of its own, for message boxes (dialog windows) of this process while it lives: each
// is read and dismissed, so that an unexpected box ends as a test failure with its text instead of a test
// that waits for its time-out.
class BoxWatch
{
  public:
    BoxWatch();
    ~BoxWatch();
    BoxWatch(const BoxWatch&) = delete;
    BoxWatch& operator=(const BoxWatch&) = delete;
    // The boxes seen so far, as "caption: text" lines (empty when none).
    std::string Seen();

  private:
    static DWORD WINAPI Watch(void* self);
    HANDLE thread_;
    HANDLE stop_;
    CRITICAL_SECTION lock_;
    std::string seen_;
};

} // namespace testsupport
