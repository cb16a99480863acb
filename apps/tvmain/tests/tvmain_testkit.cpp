#include "tvmain_testkit.h"

#include "suite/syscalls.h"
#include "suite/syssettings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <shlwapi.h>
#include <string.h>

using namespace testsupport;

namespace tvtest
{

TvProgram::~TvProgram()
{
    if (pi_.hProcess) {
        if (WaitForSingleObject(pi_.hProcess, 0) == WAIT_TIMEOUT) {
            TerminateProcess(pi_.hProcess, 99);
            WaitForSingleObject(pi_.hProcess, 5000);
        }
        CloseHandle(pi_.hThread);
        CloseHandle(pi_.hProcess);
    }
}

// The first start on a tuner band asks whether to scan, in a message box that holds the start-up: a test
// that does not answer it starts with both questions asked already, unless it set the keys itself.
// (Without shared settings in the Windows folder the program takes its folder's seed, which then gets them.)
static void ScanQuestionsAsked(const std::string& folder)
{
    std::string fm = WinDirFile("MVNTVFM.INI");
    if (!FileExists(fm))
        fm = folder + "\\MVNTVFM.INI";
    if (!FileExists(fm))
        return;
    for (const char* key : {"Scan Air", "Scan Cable"}) {
        if (IniFileValue(fm, "TV", key) == "<none>")
            WritePrivateProfileStringA("TV", key, "1", fm.c_str());
    }
}

bool TvProgram::Start(const std::string& args)
{
    ScanQuestionsAsked(folder_);
    const std::string exe = folder_ + "\\" + exeName_;
    return group_ ? group_->Start(exe, args, &pi_) : StartProgram(exe, args, &pi_);
}

bool TvProgram::Running() const
{
    return pi_.hProcess && WaitForSingleObject(pi_.hProcess, 0) == WAIT_TIMEOUT;
}

HWND TvProgram::WaitReady(DWORD timeoutMs)
{
    const DWORD start = GetTickCount();
    while (GetTickCount() - start < timeoutMs) {
        HWND h = FindWindowA(cls_.c_str(), nullptr);
        DWORD pid = 0;
        if (h)
            GetWindowThreadProcessId(h, &pid);
        if (h && pid == pi_.dwProcessId &&
            IniFileValue(WinDirFile("MVNTV.INI"), "DATA", "hWnd") == std::to_string((int)(INT_PTR)h)) {
            panel_ = h;
            return h;
        }
        if (!Running())
            return nullptr;
        PumpFor(20);
    }
    return nullptr;
}

int TvProgram::WaitExit(DWORD timeoutMs)
{
    if (!pi_.hProcess || WaitForSingleObject(pi_.hProcess, timeoutMs) != WAIT_OBJECT_0)
        return -1;
    DWORD code = 0;
    GetExitCodeProcess(pi_.hProcess, &code);
    return (int)code;
}

int TvProgram::PowerOff()
{
    if (panel_)
        PostMessageA(panel_, WM_COMMAND, 4080, 0);
    return WaitExit();
}

bool HidePreviewPicture(HWND frame, DWORD timeoutMs)
{
    const DWORD start = GetTickCount();
    while (GetTickCount() - start < timeoutMs) {
        HWND area = frame ? GetDlgItem(frame, 1) : nullptr;
        HWND picture = area ? FindWindowExA(area, nullptr, nullptr, "MorvaneQL5840") : nullptr;
        if (picture) {
            ShowWindow(picture, SW_HIDE);
            return true;
        }
        Sleep(50);
    }
    return false;
}

std::string FirstMissingKey(const std::string& subkey)
{
    return testsupport::FirstMissingKey(HKEY_LOCAL_MACHINE, subkey);
}

std::string TvmainTest::SystemCallsLog()
{
    return ExeDir() + "\\tvmain_syscalls.log";
}

void TvmainTest::SetUp()
{
    RemoveFile(SystemCallsLog());
    SetEnvironmentVariableA(SYSTEM_CALLS_ENV, SystemCallsLog().c_str());
    restoreKey_ = std::make_unique<KeyPathGuard>(HKEY_LOCAL_MACHINE, SYSTEM_RESTORE_KEY);
    // The simulated card starts from its built-in scenario. A scenario file that an interrupted test left in the
    // Windows folder would act on this test's program: its remote presses, polled by the panel timer, would
    // issue channel changes and the like, and a command arriving during one (Power Off included) is dropped.
    // A test that wants a scenario writes its own after this.
    RemoveFile(WinDirFile("QLCARD.INI"));
    for (const char* name :
         {"MVNTV.INI", "MVNTVFM.INI", "IFOLDER.INI", "MVNFM.INI", "MVNTNDBG.INI", "MVNTNERR.INI"})
        files_.push_back(std::make_unique<ScopedFile>(WinDirFile(name)));
    for (const char* key : {"Software\\Morvane", "Software\\Quar Lon", "Software\\Quarlon", "Software\\KESTRAL"})
        keys_.push_back(std::make_unique<ScopedRegTree>(HKEY_LOCAL_MACHINE, key));
    // The audio settings of the next recording, which every re-apply of the encoder parameters writes.
    keys_.push_back(std::make_unique<ScopedRegTree>(HKEY_CURRENT_USER, "Software\\Quarlon"));
}

static void RemoveFolder(const std::string& dir)
{
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA((dir + "\\*").c_str(), &fd);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                continue;
            // A program the last test started from the folder may still be ending, its file in use.
            const std::string file = dir + "\\" + fd.cFileName;
            for (int tries = 0; tries < 250 && FileExists(file); tries++) {
                if (tries)
                    PumpFor(20);
                RemoveFile(file);
            }
        } while (FindNextFileA(h, &fd));
        FindClose(h);
    }
    RemoveDirectoryA(dir.c_str());
}

void TvmainTest::TearDown()
{
    // The test's TvProgram objects are gone; whatever they started that still runs ends now.
    EXPECT_TRUE(programs_.EndAll());
    for (const std::string& dir : folders_)
        RemoveFolder(dir);
    files_.clear();
    keys_.clear();
    restoreKey_.reset();
    RemoveFile(SystemCallsLog());
}

std::string TvmainTest::TvmainExe()
{
    return ExeDir() + "\\..\\tvmain.exe";
}

std::string TvmainTest::SeedIni()
{
    return DataDir() + "\\MVNTVFM.INI";
}

std::string TvmainTest::MakeFolder(const char* name, bool withSeed)
{
    return MakeFolderWith(name, withSeed, TvmainExe(), "tvmain.exe");
}

std::string TvmainTest::MakeFolderWith(const char* name, bool withSeed, const std::string& exePath,
                                       const char* exeName)
{
    const std::string dir = ExeDir() + "\\" + name;
    RemoveFolder(dir);
    CreateDirectoryA(dir.c_str(), nullptr);
    folders_.push_back(dir);
    EXPECT_TRUE(CopyFileA(exePath.c_str(), (dir + "\\" + exeName).c_str(), FALSE)) << exePath;
    if (withSeed) {
        EXPECT_TRUE(CopyFileA(SeedIni().c_str(), (dir + "\\MVNTVFM.INI").c_str(), FALSE)) << SeedIni();
    }
    return dir;
}

std::unique_ptr<TvProgram> TvmainTest::Launch(const std::string& folder, const std::string& args)
{
    return LaunchProgram(folder, "tvmain.exe", "tvmainCLASS", args);
}

std::unique_ptr<TvProgram> TvmainTest::LaunchProgram(const std::string& folder, const char* exeName,
                                                     const char* cls, const std::string& args)
{
    auto p = std::make_unique<TvProgram>(folder, &programs_, exeName, cls);
    EXPECT_TRUE(p->Start(args));
    return p;
}

namespace
{
struct ClassCount {
    const char* cls;
    int n;
};
BOOL CALLBACK CountOne(HWND h, LPARAM lp)
{
    auto* c = reinterpret_cast<ClassCount*>(lp);
    char name[128] = "";
    GetClassNameA(h, name, sizeof(name));
    if (_stricmp(name, c->cls) == 0)
        c->n++;
    return TRUE;
}
} // namespace

int CountWindows(const char* cls)
{
    ClassCount c{cls, 0};
    EnumWindows(CountOne, (LPARAM)&c);
    return c.n;
}

std::vector<std::string> LogTexts(const std::string& path)
{
    std::vector<std::string> texts;
    for (const std::string& line : ReadLines(path)) {
        const size_t eq = line.find('=');
        if (eq != std::string::npos)
            texts.push_back(line.substr(eq + 1));
    }
    return texts;
}

std::vector<std::string> BusLines(const std::string& path)
{
    std::vector<std::string> lines;
    for (const std::string& line : ReadLines(path)) {
        const size_t pos = line.find(" ms ");
        lines.push_back(pos == std::string::npos ? line : line.substr(pos + 4));
    }
    return lines;
}

std::vector<std::string> TraceLines(const std::string& path, const std::string& prefix)
{
    std::vector<std::string> out;
    for (const std::string& line : ReadLines(path)) {
        if (line.compare(0, prefix.size(), prefix) == 0)
            out.push_back(line.substr(prefix.size()));
    }
    return out;
}

::testing::AssertionResult InOrder(const std::vector<std::string>& texts, const std::vector<std::string>& expected)
{
    size_t at = 0;
    for (const std::string& e : expected) {
        const auto it = std::find(texts.begin() + at, texts.end(), e);
        if (it == texts.end())
            return ::testing::AssertionFailure() << "\"" << e << "\" missing or out of order";
        at = (size_t)(it - texts.begin()) + 1;
    }
    return ::testing::AssertionSuccess();
}

} // namespace tvtest
