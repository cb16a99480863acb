// editlaunch.exe itself under Xvfb: its dialog over prepared App Paths entries and prepared settings files,
// seen on the screen (the pictures are also saved beside the test for a look), driven from this process by
// mouse messages and clicks, with stand-ins of the editors and of the remote panel that log their starts.
#include "standinkit.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <stdio.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace testsupport;
using namespace standin;

namespace
{

const char kAppPaths[] = "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\";
const char kWindowsKey[] = "Software\\Microsoft\\Windows\\CurrentVersion";
const char kVendorKey[] = "Software\\editlaunch Systems";
const char kVideoStudio5[] = "Software\\editlaunch Systems\\editlaunch VideoStudio\\5.0";
const char* const kEntries[] = {"Halvern.EXE", "Vstudio.EXE", "Veditor.EXE", "DVDWizd.EXE", "DVDWS.EXE"};
const int kButtons[] = {1000, 1001, 1002, 1003};
const char kEditors[] = "C:\\editlaunch_editors";
const char kAllUsers[] = "\\All Users\\Application Data\\editlaunch Systems\\";

// The copies each prepared file gets, by the folders the test gives the editors.
struct PREPARED {
    const char* file;
    std::vector<std::string> targets;
};

void SetString(const std::string& subkey, const char* name, const std::string& text)
{
    HKEY key;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_LOCAL_MACHINE, subkey.c_str(), 0, nullptr, 0,
                                             KEY_ALL_ACCESS, nullptr, &key, nullptr));
    if (name)
        RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                       (DWORD)text.size() + 1);
    RegCloseKey(key);
}

void DeleteTree(const std::string& subkey)
{
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, subkey.c_str(), 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS)
        return;
    char child[256];
    for (;;) {
        DWORD n = sizeof(child);
        if (RegEnumKeyExA(key, 0, child, &n, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        DeleteTree(subkey + "\\" + child);
    }
    RegCloseKey(key);
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, subkey.c_str());
}

// A picture of a screen area, as 0x00RRGGBB pixels.
struct Shot {
    int width = 0, height = 0;
    std::vector<DWORD> bits;
    DWORD at(int x, int y) const { return bits[(size_t)y * width + x]; }
};

Shot Capture(const RECT& r)
{
    Shot shot;
    shot.width = r.right - r.left;
    shot.height = r.bottom - r.top;
    HDC screen = GetDC(nullptr);
    HDC mem = CreateCompatibleDC(screen);
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = shot.width;
    info.bmiHeader.biHeight = -shot.height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(mem, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(mem, dib);
    BitBlt(mem, 0, 0, shot.width, shot.height, screen, r.left, r.top, SRCCOPY);
    GdiFlush();
    const DWORD* p = static_cast<const DWORD*>(bits);
    shot.bits.assign(p, p + (size_t)shot.width * shot.height);
    for (DWORD& px : shot.bits)
        px &= 0xFFFFFF;
    SelectObject(mem, old);
    DeleteObject(dib);
    DeleteDC(mem);
    ReleaseDC(nullptr, screen);
    return shot;
}

// Saved as a 32-bit BMP beside the test program, to look at.
void SaveShot(const Shot& shot, const std::string& name)
{
    BITMAPFILEHEADER file = {};
    BITMAPINFOHEADER info = {};
    info.biSize = sizeof(info);
    info.biWidth = shot.width;
    info.biHeight = -shot.height;
    info.biPlanes = 1;
    info.biBitCount = 32;
    const DWORD bytes = (DWORD)shot.bits.size() * 4;
    file.bfType = 0x4D42;
    file.bfOffBits = sizeof(file) + sizeof(info);
    file.bfSize = file.bfOffBits + bytes;
    std::string data(reinterpret_cast<const char*>(&file), sizeof(file));
    data.append(reinterpret_cast<const char*>(&info), sizeof(info));
    data.append(reinterpret_cast<const char*>(shot.bits.data()), bytes);
    WriteFileBytes(ExeDir() + "\\" + name, data);
}

DWORD Rgb(int index)
{
    const COLORREF c = GetSysColor(index);
    return (DWORD)GetRValue(c) << 16 | (DWORD)GetGValue(c) << 8 | GetBValue(c);
}

struct FindDialog {
    DWORD pid;
    HWND found;
};
BOOL CALLBACK FindDialogProc(HWND window, LPARAM param)
{
    FindDialog* f = reinterpret_cast<FindDialog*>(param);
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    char cls[32] = "", title[64] = "";
    GetClassNameA(window, cls, sizeof(cls));
    GetWindowTextA(window, title, sizeof(title));
    if (pid == f->pid && strcmp(cls, "#32770") == 0 && strcmp(title, "editlaunch") == 0 &&
        IsWindowVisible(window)) {
        f->found = window;
        return FALSE;
    }
    return TRUE;
}

class EditLaunch : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ClearRegistry();
        CreateDirectoryA(runFolder_.c_str(), nullptr);
        ASSERT_TRUE(CopyFileA(HostPathToWin(EDITLAUNCH_EXE_PATH).c_str(), exe_.c_str(), FALSE));
        ASSERT_NE("", CopyAs(runFolder_, "tvremote.exe"));
        DeleteFileA(runLog_.c_str());
        MakeFolder(kEditors);
        for (auto& p : prepared_)
            WriteFileBytes(p.path(), "[Capture]\r\nSource=" + p.path() + "\r\n");
    }
    void TearDown() override
    {
        if (pi_.hProcess) {
            if (WaitForSingleObject(pi_.hProcess, 0) == WAIT_TIMEOUT)
                TerminateProcess(pi_.hProcess, 99);
            WaitForSingleObject(pi_.hProcess, 5000);
            CloseHandle(pi_.hThread);
            CloseHandle(pi_.hProcess);
        }
        ClearRegistry();
        for (const std::string& f : madeFiles_)
            RemoveWhenFree(f);
        for (auto it = madeFolders_.rbegin(); it != madeFolders_.rend(); ++it)
            RemoveDirectoryA(it->c_str());
        RemoveWhenFree(exe_);
        RemoveWhenFree(runFolder_ + "\\tvremote.exe");
        DeleteFileA(runLog_.c_str());
        RemoveDirectoryA(runFolder_.c_str());
    }
    void ClearRegistry()
    {
        for (const char* entry : kEntries)
            DeleteTree(std::string(kAppPaths) + entry);
        DeleteTree(kVendorKey);
        HKEY key;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kWindowsKey, 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
            RegDeleteValueA(key, "SystemRoot");
            RegCloseKey(key);
        }
    }
    // A folder and its missing parents, removed at the end when the test made them.
    void MakeFolder(const std::string& path)
    {
        for (size_t at = path.find('\\', 3);; at = path.find('\\', at + 1)) {
            const std::string part = path.substr(0, at);
            if (GetFileAttributesA(part.c_str()) == INVALID_FILE_ATTRIBUTES &&
                CreateDirectoryA(part.c_str(), nullptr))
                madeFolders_.push_back(part);
            if (at == std::string::npos)
                break;
        }
    }
    // An editor installed in the folder: its App Paths entry, and its settings folders made.
    void Install(const char* entry, const std::string& folder)
    {
        SetString(std::string(kAppPaths) + entry, "Path", folder);
        MakeFolder(folder);
    }
    void InstallSuite()
    {
        SetString(std::string(kAppPaths) + "Halvern.EXE", "Path", "C:\\Program Files\\TV");
    }
    // Expects each target to hold the prepared file's bytes (or to be missing), and removes it afterwards.
    void ExpectCopies(const char* prepared, const std::vector<std::string>& targets, bool made)
    {
        const std::string bytes = ReadFileBytes(prepared);
        for (const std::string& t : targets) {
            size_t slash = t.rfind('\\');
            if (made) {
                EXPECT_EQ(bytes, ReadFileBytes(t)) << t;
            } else {
                EXPECT_FALSE(FileExists(t)) << t;
            }
            madeFiles_.push_back(t);
            (void)slash;
        }
    }
    // The target folders of the absolute copies, as a user's system has them.
    void MakeAllUsersFolders()
    {
        for (const char* root : {"C:\\Documents and Settings", "C:\\Windows"}) {
            for (const char* product : {"editlaunch VideoStudio\\6.0", "editlaunch Video ToolBox\\1",
                                        "editlaunch DVD Workshop\\1.0"})
                MakeFolder(std::string(root) + kAllUsers + product);
        }
    }
    static std::string AllUsers(const char* root, const char* tail)
    {
        return std::string(root) + kAllUsers + tail;
    }

    HWND StartDialog()
    {
        if (!StartProgram(exe_, "", &pi_))
            return nullptr;
        FindDialog f = {pi_.dwProcessId, nullptr};
        for (int i = 0; i < 500 && !f.found; i++) {
            EnumWindows(FindDialogProc, reinterpret_cast<LPARAM>(&f));
            if (!f.found)
                PumpFor(20);
        }
        if (f.found)
            PumpFor(200); // the first paint
        return f.found;
    }
    std::vector<bool> Enabled(HWND dialog)
    {
        std::vector<bool> states;
        for (int id : kButtons)
            states.push_back(IsWindowEnabled(GetDlgItem(dialog, id)) != FALSE);
        return states;
    }
    bool WaitExit(DWORD timeoutMs = 15000)
    {
        const DWORD start = GetTickCount();
        while (WaitForSingleObject(pi_.hProcess, 0) == WAIT_TIMEOUT) {
            if (GetTickCount() - start > timeoutMs)
                return false;
            PumpFor(20);
        }
        return true;
    }
    // The button's corner pixels once they show the colours, or what they show after the time-out.
    bool WaitCorners(HWND button, DWORD topLeft, DWORD bottomRight)
    {
        RECT r;
        GetWindowRect(button, &r);
        for (int i = 0; i < 100; i++) {
            const Shot s = Capture(r);
            if (s.at(0, 0) == topLeft && s.at(s.width - 1, s.height - 1) == bottomRight &&
                s.at(s.width - 1, 0) == bottomRight)
                return true;
            PumpFor(20);
        }
        return false;
    }
    // A start line of a stand-in log whose command line names the program.
    static int StartOf(const std::vector<std::string>& lines, const std::string& program)
    {
        for (size_t i = 0; i < lines.size(); i++) {
            if (lines[i].rfind("start ", 0) == 0 && lines[i].find(program) != std::string::npos)
                return (int)i;
        }
        return -1;
    }

    const std::string runFolder_ = ExeDir() + "\\editlaunch_run";
    const std::string exe_ = runFolder_ + "\\editlaunch.exe";
    const std::string runLog_ = runFolder_ + "\\standin.log";
    ScopedFile prepared_[4] = {ScopedFile("C:\\HerCap.ini"), ScopedFile("C:\\editlaunch32.ini"),
                               ScopedFile("C:\\ezStudioCap.ini"), ScopedFile("C:\\DVDWSCap.ini")};
    std::vector<std::string> madeFolders_, madeFiles_;
    PROCESS_INFORMATION pi_ = {};
};

// Only DVD WorkShop installed beside the suite: its button alone is enabled, its prepared file is copied to
// its three places, the flat button lights up under the mouse and goes flat again when the mouse leaves, and
// a click starts the editor, then the remote panel, and closes the launcher.
TEST_F(EditLaunch, OneInstalledEditorLightsUpAndStartsWithTheRemotePanel)
{
    InstallSuite();
    // The editor lives in the launcher's folder, so both stand-ins log to one file in the order they start.
    Install("DVDWS.EXE", runFolder_);
    ASSERT_NE("", CopyAs(runFolder_, "DVDWS.exe"));
    madeFiles_.push_back(runFolder_ + "\\DVDWS.exe");
    MakeFolder(runFolder_ + "\\editlaunch.dat");
    madeFolders_.push_back(runFolder_ + "\\editlaunch.dat");
    MakeAllUsersFolders();

    HWND dialog = StartDialog();
    ASSERT_NE(nullptr, dialog);
    EXPECT_EQ((std::vector<bool>{false, false, false, true}), Enabled(dialog));
    ExpectCopies("C:\\DVDWSCap.ini",
                 {runFolder_ + "\\editlaunch.dat\\DVDWSCap.ini",
                  AllUsers("C:\\Documents and Settings", "editlaunch DVD Workshop\\1.0\\DVDWSCap.ini"),
                  AllUsers("C:\\Windows", "editlaunch DVD Workshop\\1.0\\DVDWSCap.ini")},
                 true);
    ExpectCopies("C:\\HerCap.ini", {AllUsers("C:\\Windows", "editlaunch VideoStudio\\6.0\\HerCap.ini")},
                 false);
    ExpectCopies("C:\\ezStudioCap.ini",
                 {AllUsers("C:\\Windows", "editlaunch Video ToolBox\\1\\ezStudioCap.ini")}, false);

    SetForegroundWindow(dialog);
    HWND button = GetDlgItem(dialog, 1003);
    RECT dialogRect, r;
    GetWindowRect(dialog, &dialogRect);
    GetWindowRect(button, &r);
    const DWORD face = Rgb(COLOR_BTNFACE), shadow = Rgb(COLOR_BTNSHADOW), light = Rgb(COLOR_BTNHIGHLIGHT);
    ASSERT_NE(face, light);
    // Flat and not hovered: no edge at all.
    EXPECT_TRUE(WaitCorners(button, face, face));
    SaveShot(Capture(dialogRect), "editlaunch_normal.bmp");

    // The mouse over the button: a raised one-pixel edge, highlight at the top left, shadow at the bottom
    // right.
    SetCursorPos((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    PostMessageA(button, WM_MOUSEMOVE, 0, MAKELPARAM(5, 5));
    EXPECT_TRUE(WaitCorners(button, light, shadow));
    SaveShot(Capture(dialogRect), "editlaunch_hover.bmp");
    // Held down: sunken, shadow at the top left.
    PostMessageA(button, BM_SETSTATE, TRUE, 0);
    EXPECT_TRUE(WaitCorners(button, shadow, light));
    PostMessageA(button, BM_SETSTATE, FALSE, 0);
    // The mouse leaves: flat again.
    SetCursorPos(dialogRect.right + 40, dialogRect.bottom + 40);
    PostMessageA(button, WM_MOUSEMOVE, 0, MAKELPARAM(-30, -30));
    EXPECT_TRUE(WaitCorners(button, face, face));
    // A disabled editor's button is not lit by the mouse.
    HWND disabled = GetDlgItem(dialog, 1000);
    PostMessageA(disabled, WM_MOUSEMOVE, 0, MAKELPARAM(5, 5));
    PumpFor(200);
    EXPECT_TRUE(WaitCorners(disabled, face, face));

    PostMessageA(button, BM_CLICK, 0, 0);
    ASSERT_TRUE(WaitExit());
    const std::vector<std::string> lines = ReadLog(runLog_);
    const int editor = StartOf(lines, "DVDWS.exe"), remote = StartOf(lines, "tvremote.exe");
    ASSERT_GE(editor, 0);
    ASSERT_GE(remote, 0);
    EXPECT_LT(editor, remote) << "the editor first, then the remote panel";
    EXPECT_NE(std::string::npos, lines[editor].find(" show=5 ")) << lines[editor];
    EXPECT_NE(std::string::npos, lines[remote].find(" show=5 ")) << lines[remote];
    // The editor as one quoted program path.
    EXPECT_NE(std::string::npos, lines[editor].find("cmdline=\"" + runFolder_ + "\\DVDWS.exe\""))
        << lines[editor];
}

// Without the suite's own entry no editor is offered and nothing is copied, however many are installed.
TEST_F(EditLaunch, WithoutTheSuitesEntryEveryButtonIsDisabled)
{
    for (const char* entry : {"Vstudio.EXE", "Veditor.EXE", "DVDWizd.EXE", "DVDWS.EXE"})
        Install(entry, std::string(kEditors) + "\\" + entry);
    MakeFolder(std::string(kEditors) + "\\DVDWS.EXE\\editlaunch.dat");
    MakeAllUsersFolders();

    HWND dialog = StartDialog();
    ASSERT_NE(nullptr, dialog);
    EXPECT_EQ((std::vector<bool>{false, false, false, false}), Enabled(dialog));
    ExpectCopies("C:\\DVDWSCap.ini",
                 {std::string(kEditors) + "\\DVDWS.EXE\\editlaunch.dat\\DVDWSCap.ini",
                  AllUsers("C:\\Windows", "editlaunch DVD Workshop\\1.0\\DVDWSCap.ini")},
                 false);
    PostMessageA(dialog, WM_CLOSE, 0, 0);
    ASSERT_TRUE(WaitExit());
    EXPECT_EQ(-1, StartOf(ReadLog(runLog_), "tvremote.exe"));
}

// All four installed, the first in a short folder and the third in a long one (read whole after the short
// one): every button is enabled, every copy is made (VideoStudio's only while its 5.0 key is absent), and a
// double click on a button starts its editor from the folder with blanks in its path.
TEST_F(EditLaunch, AllFourEditorsGetTheirCopiesAndADoubleClickStartsOne)
{
    const std::string shortFolder = std::string(kEditors) + "\\V";
    const std::string longFolder = std::string(kEditors) + "\\" + std::string(150, 'L');
    const std::string mediaFolder = std::string(kEditors) + "\\MS";
    const std::string wsFolder = std::string(kEditors) + "\\WS";
    const std::string systemRoot = std::string(kEditors) + "\\SYSROOT";
    const struct {
        const char* name;
        bool videoStudio5;
    } cases[] = {{"VideoStudio 5.0 absent", false}, {"VideoStudio 5.0 installed", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ClearRegistry();
        InstallSuite();
        Install("Vstudio.EXE", shortFolder);
        Install("Veditor.EXE", mediaFolder);
        Install("DVDWizd.EXE", longFolder);
        Install("DVDWS.EXE", wsFolder);
        if (c.videoStudio5)
            SetString(kVideoStudio5, nullptr, "");
        SetString(kWindowsKey, "SystemRoot", systemRoot);
        for (const std::string& f :
             {shortFolder + "\\editlaunch.dat", longFolder + "\\Video ToolBox\\editlaunch.dat",
              wsFolder + "\\editlaunch.dat", systemRoot, std::string("C:\\WINNT")})
            MakeFolder(f);
        MakeAllUsersFolders();
        const std::string editor = longFolder + "\\Video ToolBox\\ezStudio.exe";
        ASSERT_NE("", CopyAs(longFolder + "\\Video ToolBox", "ezStudio.exe"));
        madeFiles_.push_back(editor);
        madeFiles_.push_back(longFolder + "\\Video ToolBox\\standin.log");
        DeleteFileA((longFolder + "\\Video ToolBox\\standin.log").c_str());
        DeleteFileA(runLog_.c_str());

        HWND dialog = StartDialog();
        ASSERT_NE(nullptr, dialog);
        EXPECT_EQ((std::vector<bool>{true, true, true, true}), Enabled(dialog));
        ExpectCopies("C:\\HerCap.ini",
                     {shortFolder + "\\editlaunch.dat\\HerCap.ini",
                      AllUsers("C:\\Documents and Settings", "editlaunch VideoStudio\\6.0\\HerCap.ini"),
                      AllUsers("C:\\Windows", "editlaunch VideoStudio\\6.0\\HerCap.ini")},
                     !c.videoStudio5);
        ExpectCopies("C:\\editlaunch32.ini",
                     {systemRoot + "\\editlaunch32.ini", "C:\\WINNT\\editlaunch32.ini"}, true);
        ExpectCopies("C:\\ezStudioCap.ini",
                     {longFolder + "\\Video ToolBox\\editlaunch.dat\\ezStudioCap.ini",
                      AllUsers("C:\\Documents and Settings", "editlaunch Video ToolBox\\1\\ezStudioCap.ini"),
                      AllUsers("C:\\Windows", "editlaunch Video ToolBox\\1\\ezStudioCap.ini")},
                     true);
        ExpectCopies("C:\\DVDWSCap.ini",
                     {wsFolder + "\\editlaunch.dat\\DVDWSCap.ini",
                      AllUsers("C:\\Documents and Settings", "editlaunch DVD Workshop\\1.0\\DVDWSCap.ini"),
                      AllUsers("C:\\Windows", "editlaunch DVD Workshop\\1.0\\DVDWSCap.ini")},
                     true);

        HWND button = GetDlgItem(dialog, 1002);
        PostMessageA(button, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(4, 4));
        PostMessageA(button, WM_LBUTTONUP, 0, MAKELPARAM(4, 4));
        ASSERT_TRUE(WaitExit());
        const std::vector<std::string> lines = ReadLog(longFolder + "\\Video ToolBox\\standin.log");
        const int start = StartOf(lines, "ezStudio.exe");
        ASSERT_GE(start, 0);
        EXPECT_NE(std::string::npos, lines[start].find("cmdline=\"" + editor + "\"")) << lines[start];
        EXPECT_GE(StartOf(ReadLog(runLog_), "tvremote.exe"), 0);
        CloseHandle(pi_.hThread);
        CloseHandle(pi_.hProcess);
        pi_ = PROCESS_INFORMATION();
        // The next case's copies must come from that run.
        for (const std::string& f : madeFiles_)
            if (f.find(".ini") != std::string::npos)
                DeleteFileA(f.c_str());
    }
}

} // namespace
