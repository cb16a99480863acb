/*
 * Gives the tray tests a taskbar window that records icon requests, scratch folders, and waits on
 * logs and INI files. Icon requests reach TaskbarProc as WM_COPYDATA and are kept in one list for
 * the whole file, which Taskbar clears when made and reads through Notes and WaitNotes. The waits
 * share one pattern: test the condition, give up at the timeout, otherwise pump messages for 20 ms
 * and test again. The pumping matters because the taskbar window lives on the test's thread and
 * receives nothing while that thread sleeps.
 */
#include "traytest.h"

#include <gtest/gtest.h>

#include <shellapi.h>
#include <stdlib.h>
#include <string.h>

using namespace testsupport;

namespace traytest
{

namespace
{

const char kTaskbarClass[] = "Shell_TrayWnd";

// Shared by all Taskbar objects, because the window procedure is not given one; a test should have
// one Taskbar at a time. The procedure runs on the thread that made the window, the same one that
// reads the list, so there is no lock.
std::vector<ShellNote> notes;

// The head of the shell's request record as Wine's shell sends it to the taskbar (a 32-bit window, the
// identifier, flags, message and a 128-character tip), and after its fixed part the image's size.
struct WINE_NOTIFY_HEAD {
    LONG hWnd;
    UINT uID;
    UINT uFlags;
    UINT uCallbackMessage;
    WCHAR szTip[128];
};
enum { WINE_NOTIFY_IMAGE_SIZE_OFFSET = 944, WINE_NOTIFY_FIXED_SIZE = 960 };

LRESULT CALLBACK TaskbarProc(HWND h, UINT m, WPARAM w, LPARAM l)
{
    if (m == WM_COPYDATA) {
        const COPYDATASTRUCT* copy = reinterpret_cast<const COPYDATASTRUCT*>(l);
        // The head takes 4 * 4 + 128 * 2 = 272 bytes; a shorter block is refused before any field
        // is read.
        if (copy->cbData < sizeof(WINE_NOTIFY_HEAD))
            return FALSE;
        const BYTE* data = static_cast<const BYTE*>(copy->lpData);
        const WINE_NOTIFY_HEAD* head = reinterpret_cast<const WINE_NOTIFY_HEAD*>(data);
        ShellNote note = {(DWORD)copy->dwData, (HWND)(LONG_PTR)head->hWnd, head->uID, head->uFlags,
                          head->uCallbackMessage, "", 0, 0};
        char tip[256] = "";
        WideCharToMultiByte(CP_ACP, 0, head->szTip, -1, tip, sizeof(tip), nullptr, nullptr);
        note.tip = tip;
        // The two sizes lie at 944 and 948, inside the fixed 960 bytes. A block of exactly 960
        // bytes carries no image, so the sizes stay 0.
        if (copy->cbData > WINE_NOTIFY_FIXED_SIZE) {
            memcpy(&note.iconWidth, data + WINE_NOTIFY_IMAGE_SIZE_OFFSET, 4);
            memcpy(&note.iconHeight, data + WINE_NOTIFY_IMAGE_SIZE_OFFSET + 4, 4);
        }
        // The sender's data is valid only while the message is handled, so the note holds copies
        // and no pointer into it.
        notes.push_back(note);
        return TRUE;
    }
    return DefWindowProcA(h, m, w, l);
}

struct Collect {
    std::vector<HWND>* out;
};
BOOL CALLBACK CollectTaskbars(HWND window, LPARAM param)
{
    char cls[64] = "";
    GetClassNameA(window, cls, sizeof(cls));
    if (strcmp(cls, kTaskbarClass) == 0)
        reinterpret_cast<Collect*>(param)->out->push_back(window);
    // TRUE keeps the enumeration going, so every taskbar window is collected and not just the
    // first.
    return TRUE;
}

// EnumWindows goes through the top-level windows from the top of the z-order down, so front() is
// the topmost taskbar.
std::vector<HWND> Taskbars()
{
    std::vector<HWND> all;
    Collect c = {&all};
    EnumWindows(CollectTaskbars, reinterpret_cast<LPARAM>(&c));
    return all;
}

} // namespace

Taskbar::Taskbar()
{
    notes.clear();
    // Recorded before the test's own window is made, so that window is not among the others that
    // must stay put.
    for (HWND h : Taskbars()) {
        Other o = {h, {}, IsWindowVisible(h)};
        GetWindowRect(h, &o.rect);
        others_.push_back(o);
    }
    WNDCLASSA wc = {};
    wc.lpfnWndProc = TaskbarProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = kTaskbarClass;
    // The class stays registered, so for a later Taskbar in the same process this call fails and
    // the window is made from the class already there.
    RegisterClassA(&wc);
    // Starts hidden and at another place and size, so Placed becomes true only after the window
    // has been both moved and shown.
    window_ = CreateWindowExA(WS_EX_TOOLWINDOW, kTaskbarClass, "", WS_POPUP, 0, 900, 300, 30, nullptr, nullptr,
                              wc.hInstance, nullptr);
    // First of its class in z-order, where the program looks.
    SetWindowPos(window_, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    EXPECT_TRUE(window_ && Taskbars().front() == window_) << "the stand-in taskbar comes first";
}

Taskbar::~Taskbar()
{
    // DestroyWindow works only on the thread that made the window, so a Taskbar must be destroyed
    // where it was built.
    if (window_)
        DestroyWindow(window_);
}

std::vector<ShellNote> Taskbar::Notes() const
{
    return notes;
}

bool Taskbar::WaitNotes(size_t count, DWORD timeoutMs) const
{
    const DWORD start = GetTickCount();
    while (notes.size() < count) {
        if (GetTickCount() - start >= timeoutMs)
            return false;
        PumpFor(20);
    }
    return true;
}

bool Taskbar::Placed() const
{
    RECT r = {};
    GetWindowRect(window_, &r);
    return IsWindowVisible(window_) && r.left == -2 && r.top == -2 && r.right - r.left == 62 &&
           r.bottom - r.top == 770;
}

bool Taskbar::OthersUntouched() const
{
    for (const Other& o : others_) {
        RECT r = {};
        // A window that has closed since then is passed over and does not count as changed.
        if (!IsWindow(o.window))
            continue;
        GetWindowRect(o.window, &r);
        if (!EqualRect(&r, &o.rect) || IsWindowVisible(o.window) != o.visible)
            return false;
    }
    return true;
}

Folder::Folder(const std::string& name) : path_(ExeDir() + "\\" + name)
{
    // Clears what an interrupted earlier run may have left, so the folder starts empty.
    RemoveAll();
    CreateDirectoryA(path_.c_str(), nullptr);
}

Folder::~Folder()
{
    RemoveAll();
}

void Folder::RemoveAll()
{
    // The double zero ends the list of files to remove.
    std::string from = path_ + '\0';
    SHFILEOPSTRUCTA op = {};
    op.wFunc = FO_DELETE;
    op.pFrom = from.c_str();
    // No dialog may appear, since it would wait for an answer in an unattended test.
    op.fFlags = FOF_NOCONFIRMATION | FOF_NOERRORUI | FOF_SILENT;
    if (GetFileAttributesA(path_.c_str()) != INVALID_FILE_ATTRIBUTES)
        SHFileOperationA(&op);
}

std::string TrayagentExe()
{
    return HostPathToWin(TRAYAGENT_EXE_PATH);
}

std::string StandinLibrary()
{
    return HostPathToWin(TUNERHW_STANDIN_PATH);
}

std::string CardLibrary()
{
    return HostPathToWin(TUNERHW_DLL_PATH);
}

std::vector<std::string> LinesStarting(const std::vector<std::string>& lines, const std::string& prefix)
{
    std::vector<std::string> out;
    for (const std::string& l : lines) {
        // A line shorter than the prefix does not match, and an empty prefix matches every line.
        if (l.compare(0, prefix.size(), prefix) == 0)
            out.push_back(l);
    }
    return out;
}

bool WaitLines(const std::string& path, const std::string& prefix, size_t count, DWORD timeoutMs)
{
    const DWORD start = GetTickCount();
    // Reads the whole log anew each round, since another thread or program is still adding to it.
    while (LinesStarting(ReadLines(path), prefix).size() < count) {
        if (GetTickCount() - start >= timeoutMs)
            return false;
        PumpFor(20);
    }
    return true;
}

bool WaitIniValue(const std::string& path, const char* section, const char* key, const std::string& value,
                  DWORD timeoutMs)
{
    const DWORD start = GetTickCount();
    while (IniFileValue(path, section, key) != value) {
        if (GetTickCount() - start >= timeoutMs)
            return false;
        PumpFor(20);
    }
    return true;
}

std::vector<MenuItem> MenuItems(HMENU menu)
{
    std::vector<MenuItem> items;
    // Gives -1 for an invalid menu, so the loop is skipped and the list is empty.
    const int count = GetMenuItemCount(menu);
    for (int i = 0; i < count; i++) {
        char text[256] = "";
        MENUITEMINFOA info = {};
        info.cbSize = sizeof(info);
        info.fMask = MIIM_ID | MIIM_FTYPE | MIIM_STRING;
        info.dwTypeData = text;
        // The call overwrites cch with the text's length, so the record is set up afresh for each
        // item.
        info.cch = sizeof(text);
        // An item that cannot be read still gets an entry, so the positions in the list match
        // those in the menu. The type is looked at only after the call has succeeded and filled it
        // in.
        if (!GetMenuItemInfoA(menu, (UINT)i, TRUE, &info))
            items.push_back(MenuItem{0, "<unreadable>"});
        else if (info.fType & MFT_SEPARATOR)
            items.push_back(MenuItem{0, "-"});
        else
            items.push_back(MenuItem{info.wID, text});
    }
    return items;
}

} // namespace traytest
