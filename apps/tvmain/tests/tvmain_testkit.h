// Runs the TV program from a scratch program folder and drives it from this process: its settings files in
// the Windows folder are emptied for each test and put back afterwards.
#pragma once

#include "testsupport.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

namespace tvtest
{

// One running copy of tvmain.exe (or of the remote panel, by its file and class), ended in its destructor
// when still alive. Started into the group when one is given, so that the programs it starts end with the
// group.
class TvProgram
{
  public:
    explicit TvProgram(std::string folder, testsupport::ProcessGroup* group = nullptr,
                       std::string exeName = "tvmain.exe", std::string cls = "tvmainCLASS")
        : folder_(std::move(folder)), group_(group), exeName_(std::move(exeName)), cls_(std::move(cls))
    {
    }
    ~TvProgram();
    // Without arguments the program starts without its logo (NOLOGO), as every test but the logo's wants.
    bool Start(const std::string& args = "NOLOGO");
    // The panel once the start-up sequence is through (MVNTV.INI [DATA] hWnd names it), or null.
    HWND WaitReady(DWORD timeoutMs = 20000);
    // The exit code, or -1 when the program did not end in time.
    int WaitExit(DWORD timeoutMs = 20000);
    bool Running() const;
    // Power Off through the suite's command channel; the exit code.
    int PowerOff();
    HWND panel() const { return panel_; }
    const std::string& folder() const { return folder_; }

  private:
    std::string folder_;
    testsupport::ProcessGroup* group_;
    std::string exeName_, cls_;
    PROCESS_INFORMATION pi_ = {};
    HWND panel_ = nullptr;
};

class TvmainTest : public ::testing::Test
{
  protected:
    void SetUp() override;
    void TearDown() override;

    // A scratch program folder holding a copy of tvmain.exe (and, when asked, the seed MVNTVFM.INI).
    std::string MakeFolder(const char* name, bool withSeed);
    // The same with a copy of another program file under the name.
    std::string MakeFolderWith(const char* name, bool withSeed, const std::string& exePath, const char* exeName);
    std::unique_ptr<TvProgram> Launch(const std::string& folder, const std::string& args = "NOLOGO");
    // A program of the folder other than tvmain.exe, found by its panel's class.
    std::unique_ptr<TvProgram> LaunchProgram(const std::string& folder, const char* exeName, const char* cls,
                                             const std::string& args = "NOLOGO");

    // Where every program this test starts writes the system calls it would have made (shutting the PC down,
    // switching the display mode) instead of making them: no test may end the Wine session.
    static std::string SystemCallsLog();

    static std::string TvmainExe();
    static std::string SeedIni();
    static std::string Win(const char* name) { return testsupport::WinDirFile(name); }

    std::vector<std::string> folders_;
    std::vector<std::unique_ptr<testsupport::ScopedFile>> files_;
    // Every TV program a test launches, and every program those start (stand-ins of the programs started at
    // exit, the scheduler): all ended before the test's folders and files are put back.
    testsupport::ProcessGroup programs_;
    // The keys the program and its TV hardware library write (card, encoder paths, standard and source, the
    // encoder's audio settings), as they were before the test.
    std::vector<std::unique_ptr<testsupport::ScopedRegTree>> keys_;
    // The part of the system-restore switch's key path that the program creates at start-up, removed again.
    std::unique_ptr<testsupport::KeyPathGuard> restoreKey_;
};

// The first part of an HKLM key path that does not exist, or "" when the whole path exists.
std::string FirstMissingKey(const std::string& subkey);

using testsupport::IniFileValue;

// The encoder card's preview picture in the frame's video area hidden (waiting for it to be placed there first),
// for the tests that look at what the frame shows without it. False when it never came.
bool HidePreviewPicture(HWND frame, DWORD timeoutMs = 20000);

// Windows of a class, top-level, in any process.
int CountWindows(const char* cls);

// The texts of a log of "M0001=text" lines (the program's ERRMSG.INI).
std::vector<std::string> LogTexts(const std::string& path);
// The simulated card's bus log (QLCARD.INI [Card] BusLog) as its transfers without their card times
// ("42 W 0A A0 ok").
std::vector<std::string> BusLines(const std::string& path);
// The lines of the panel trace (SUITE_PANEL_TRACE) that begin with the prefix, without it.
std::vector<std::string> TraceLines(const std::string& path, const std::string& prefix);
// True when the texts hold the expected ones in this order (others may lie between).
::testing::AssertionResult InOrder(const std::vector<std::string>& texts, const std::vector<std::string>& expected);

} // namespace tvtest
