// cardconfig.exe as the user and the installer run it, from a scratch program folder that holds a copy of it
// and the description file: configured by number without a window, its dialog driven by messages from this
// process, its rewritten files, and the programs it closes first (stand-ins that log what they receive).
#include "cardtest.h"
#include "standinkit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

using namespace cardtest;
using namespace testsupport;

namespace
{

const char kDialogClass[] = "cardconfigCLASS";
const int kModelCombo = 8448;
const int kValueList = 8449;
const int kRenew = 8194;
const char kKeyA[] = "Software\\Morvane\\CardCfgTestA";
const char kKeyB[] = "Software\\Morvane\\CardCfgTestB";
const char kKeyC[] = "Software\\Morvane\\CardCfgTestC";

// An item of a list in another process. Asked for in wide characters, which the system carries across
// processes whole.
std::string ItemText(HWND control, UINT lenMessage, UINT textMessage, int i)
{
    const LRESULT n = SendMessageW(control, lenMessage, (WPARAM)i, 0);
    if (n < 0)
        return "<error>";
    std::wstring wide((size_t)n + 16, L'\0');
    SendMessageW(control, textMessage, (WPARAM)i, (LPARAM)&wide[0]);
    wide.resize(wcslen(wide.c_str()));
    std::string text(wide.size() * 2 + 1, '\0');
    WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, &text[0], (int)text.size(), nullptr, nullptr);
    text.resize(strlen(text.c_str()));
    return text;
}

std::vector<std::string> ComboItems(HWND combo)
{
    std::vector<std::string> items;
    const int n = (int)SendMessageA(combo, CB_GETCOUNT, 0, 0);
    for (int i = 0; i < n; i++)
        items.push_back(ItemText(combo, CB_GETLBTEXTLEN, CB_GETLBTEXT, i));
    return items;
}

std::vector<std::string> ListItems(HWND list)
{
    std::vector<std::string> items;
    const int n = (int)SendMessageA(list, LB_GETCOUNT, 0, 0);
    for (int i = 0; i < n; i++)
        items.push_back(ItemText(list, LB_GETTEXTLEN, LB_GETTEXT, i));
    return items;
}

// A window's text, asked of the window in wide characters.
std::string WindowText(HWND window)
{
    wchar_t wide[256] = L"";
    SendMessageW(window, WM_GETTEXT, 256, (LPARAM)wide);
    char text[512] = "";
    WideCharToMultiByte(CP_ACP, 0, wide, -1, text, sizeof(text), nullptr, nullptr);
    return text;
}

int CountDialogs()
{
    int n = 0;
    for (HWND w = FindWindowExA(nullptr, nullptr, kDialogClass, nullptr); w;
         w = FindWindowExA(nullptr, w, kDialogClass, nullptr))
        n++;
    return n;
}

class CardProgram : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        exe_ = folder_.File("cardconfig.exe");
        ASSERT_TRUE(CopyFileA(HostPathToWin(CARDCONFIG_EXE_PATH).c_str(), exe_.c_str(), FALSE));
        ASSERT_TRUE(CopyFileA(Fixture("models.INI").c_str(), Ini().c_str(), FALSE));
    }
    void TearDown() override
    {
        if (running_.hProcess) {
            if (WaitForSingleObject(running_.hProcess, 0) == WAIT_TIMEOUT)
                TerminateProcess(running_.hProcess, 1);
            WaitForSingleObject(running_.hProcess, 10000);
            CloseHandle(running_.hProcess);
            CloseHandle(running_.hThread);
        }
        standins_.clear();
    }
    static void TearDownTestSuite() { standin::RemovePrograms(ExeDir() + "\\cardcfg_programs"); }

    std::string Ini() const { return folder_.File("cardconfig.INI"); }
    std::string Directory(const char* key) const { return IniFileValue(directory_.path(), "VFW", key); }

    void Start(const std::string& args)
    {
        ASSERT_TRUE(StartProgram(exe_, args, &running_));
    }
    bool WaitEnd(DWORD ms = 20000) { return WaitForSingleObject(running_.hProcess, ms) == WAIT_OBJECT_0; }
    HWND WaitDialog()
    {
        HWND dialog = WaitForWindow(kDialogClass, nullptr, 15000);
        // Shown once its initialisation is through.
        const DWORD start = GetTickCount();
        while (dialog && !IsWindowVisible(dialog) && GetTickCount() - start < 10000)
            PumpFor(20);
        return dialog;
    }

    standin::Standin& Run(const char* role, const char* options = "")
    {
        standins_.push_back(std::make_unique<standin::Standin>());
        standin::Standin& s = *standins_.back();
        EXPECT_TRUE(s.Start(log_, role, options, standin::ProgramOf(role, ExeDir() + "\\cardcfg_programs")));
        EXPECT_NE(nullptr, s.WaitReady()) << role;
        return s;
    }

    ScratchFolder folder_{"cardcfg.prog"};
    ScopedFile settings_{WinDirFile("MVNTVFM.INI")};
    ScopedFile directory_{WinDirFile("IFOLDER.INI")};
    GoneKey a_{kKeyA}, b_{kKeyB}, c_{kKeyC};
    std::string exe_;
    PROCESS_INFORMATION running_ = {};
    std::string log_ = standin::FreshLog("cardconfig.log");
    std::vector<std::unique_ptr<standin::Standin>> standins_;
};

// A model number on the command line is configured without the dialog; the log starts afresh with the
// program folder.
TEST_F(CardProgram, NumberConfiguresWithoutTheDialog)
{
    WriteFileBytes(folder_.File("ERRMSG.INI"), "M0001=from an earlier run\r\n");
    Start("1");
    ASSERT_TRUE(WaitEnd());
    EXPECT_EQ("Board A", IniFileValue(Ini(), "TV Card", "Default"));
    EXPECT_EQ("Board A", KeyValue(kKeyA, "Product"));
    EXPECT_EQ("8788", KeyValue(kKeyA, "AudioProcessor"));
    EXPECT_EQ("16", IniFileValue(settings_.path(), "AV", "Processor"));
    EXPECT_EQ("<none>", IniFileValue(settings_.path(), "TV Card", "Default")) << "only the dialog's OK writes it";
    EXPECT_FALSE(KeyExists(kKeyB));
    EXPECT_EQ("0", Directory("hWndCARD"));
    const std::vector<std::string> log = ReadLines(folder_.File("ERRMSG.INI"));
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(0, _stricmp(("M0001=" + folder_.path()).c_str(), log[0].c_str())) << log[0];
    EXPECT_EQ(0, _stricmp(("M0002=" + folder_.path()).c_str(), log[1].c_str())) << log[1];
}

// Without a number the file's DefExec is configured: model 5 has no card key, so only the file's Default
// changes.
TEST_F(CardProgram, DefExecConfiguresWithoutTheDialog)
{
    Start("");
    ASSERT_TRUE(WaitEnd());
    EXPECT_EQ("Board Keyless", IniFileValue(Ini(), "TV Card", "Default"));
    EXPECT_FALSE(KeyExists(kKeyA));
    EXPECT_FALSE(KeyExists(kKeyB));
    EXPECT_EQ("<none>", IniFileValue(settings_.path(), "AV", "Processor"));
}

// A number the list does not have shows the dialog as without one: the offered models sorted, the file's
// Default selected and listed; another model chosen and OK writes that model everywhere.
TEST_F(CardProgram, DialogChosenModelAndOk)
{
    // The labels come from the message-text file (the one beside the program is read first).
    WriteFileBytes(folder_.File("MVNTVMSG.INI"), "[Dlg.Common]\r\nOK=Fine\r\n[cardconfig.Message]\r\n"
                                                 "TV Card Model Configuration=Board models\r\nFunction=Values\r\n");
    Start("9");
    HWND dialog = WaitDialog();
    ASSERT_NE(nullptr, dialog);
    EXPECT_TRUE(IsWindowVisible(dialog));
    EXPECT_EQ("Board models", WindowText(dialog));
    EXPECT_EQ("Fine", WindowText(GetDlgItem(dialog, IDOK)));
    EXPECT_EQ("Cancel", WindowText(GetDlgItem(dialog, IDCANCEL)));
    EXPECT_EQ("Model", WindowText(GetDlgItem(dialog, 8192)));
    EXPECT_EQ("Values", WindowText(GetDlgItem(dialog, 8193)));
    // The icon the dialog's class takes (a class's icon is not readable from another process here).
    HMODULE image = LoadLibraryExA(exe_.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(nullptr, image);
    EXPECT_NE(nullptr, FindResourceA(image, "ICON_MAIN", (LPCSTR)RT_GROUP_ICON));
    FreeLibrary(image);
    EXPECT_EQ(std::to_string((INT_PTR)dialog), Directory("hWndCARD"));
    EXPECT_TRUE(GetWindowLongA(dialog, GWL_EXSTYLE) & WS_EX_TOPMOST);
    HWND combo = GetDlgItem(dialog, kModelCombo);
    HWND list = GetDlgItem(dialog, kValueList);
    EXPECT_EQ((std::vector<std::string>{"Board A", "Board B", "Board Keyless"}), ComboItems(combo));
    EXPECT_EQ(1, (int)SendMessageA(combo, CB_GETCURSEL, 0, 0));
    std::vector<std::string> values = ListItems(list);
    ASSERT_EQ(5u + 1 + 38 + 1 + 20 + 1 + 40 - 1, values.size()) << "no company";
    EXPECT_EQ("HKey            \t: CardCfgTestB", values[0]);
    EXPECT_EQ("AudioProcessor  \t: 0000 8415", values[5]);

    SendMessageA(combo, CB_SETCURSEL, 0, 0);
    SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(kModelCombo, CBN_SELCHANGE), (LPARAM)combo);
    values = ListItems(list);
    ASSERT_EQ(5u + 1 + 38 + 1 + 20 + 1 + 40, values.size());
    EXPECT_EQ("Company         \t: Maker Corp", values[1]);
    EXPECT_EQ("RemoteKey39     \t: 0000 001F", values.back());

    PostMessageA(dialog, WM_COMMAND, IDOK, 0);
    ASSERT_TRUE(WaitEnd());
    EXPECT_EQ("Board A", IniFileValue(Ini(), "TV Card", "Default"));
    EXPECT_EQ("Board A", IniFileValue(settings_.path(), "TV Card", "Default"));
    EXPECT_EQ("Board A", KeyValue(kKeyA, "Product"));
    EXPECT_EQ("1", IniFileValue(settings_.path(), "FM", "Disable"));
    EXPECT_EQ("<none>", IniFileValue(settings_.path(), "VFW", "DefaultVideo")) << "\"Nothing here\"";
    EXPECT_FALSE(KeyExists(kKeyB));
    EXPECT_EQ("0", Directory("hWndCARD"));
}

// Cancel writes nothing; the country set-up program is put in front when the utility ends. A second start
// while the dialog is open ends at once.
TEST_F(CardProgram, DialogCancelWritesNothing)
{
    standin::Standin& setup = Run("tvcfg");
    WritePrivateProfileStringA("TV Card", "DefExec", "0", Ini().c_str());
    WritePrivateProfileStringA(nullptr, nullptr, nullptr, Ini().c_str());
    const std::string unchanged = ReadFileBytes(Ini());
    Start("");
    HWND dialog = WaitDialog();
    ASSERT_NE(nullptr, dialog);
    EXPECT_EQ(0, RunProgram(exe_, "", 15000)) << "a second start ends at once";
    EXPECT_EQ(1, CountDialogs());
    EXPECT_TRUE(IsWindow(dialog));

    PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
    ASSERT_TRUE(WaitEnd());
    EXPECT_EQ(unchanged, ReadFileBytes(Ini()));
    EXPECT_FALSE(FileExists(settings_.path()));
    EXPECT_FALSE(KeyExists(kKeyA));
    EXPECT_FALSE(KeyExists(kKeyB));
    EXPECT_EQ("0", Directory("hWndCARD"));
    EXPECT_TRUE(GetWindowLongA(setup.window(), GWL_EXSTYLE) & WS_EX_TOPMOST);
}

// "&ReNew" writes the rewritten file and the registry script beside the program, line for line as worked
// out by hand; the rewritten file replaces the description file when the utility ends.
TEST_F(CardProgram, RenewReplacesTheFileAtExit)
{
    Start("9");
    HWND dialog = WaitDialog();
    ASSERT_NE(nullptr, dialog);
    DWORD_PTR result = 0;
    ASSERT_TRUE(SendMessageTimeoutA(dialog, WM_COMMAND, kRenew, 0, SMTO_NORMAL, 15000, &result));
    EXPECT_EQ(ReadLines(Fixture("models.INN")), ReadLines(folder_.File("cardconfig.INN")));
    EXPECT_EQ(ReadLines(Fixture("models.IZN")), ReadLines(folder_.File("cardconfig.IZN")));
    EXPECT_EQ("TV Card Configuration", WindowText(dialog));
    EXPECT_TRUE(IsWindow(dialog)) << "the dialog stays";
    const std::string renewed = ReadFileBytes(folder_.File("cardconfig.INN"));

    PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
    ASSERT_TRUE(WaitEnd());
    EXPECT_EQ(renewed, ReadFileBytes(Ini()));
    EXPECT_FALSE(FileExists(folder_.File("cardconfig.INN")));
    EXPECT_TRUE(FileExists(folder_.File("cardconfig.IZN")));
}

class CardProgramNoFile : public CardProgram
{
  protected:
    void SetUp() override
    {
        CardProgram::SetUp();
        RemoveFile(Ini());
    }
    // No description file anywhere the utility looks.
    ScopedFile windows_{WinDirFile("cardconfig.INI")};
    ScopedFile system_{WinDir() + "\\system32\\cardconfig.INI"};
    ScopedFile system16_{WinDir() + "\\system\\cardconfig.INI"};
};

TEST_F(CardProgramNoFile, MessageBoxAndNothingWritten)
{
    Start("");
    SeenBox box;
    ASSERT_TRUE(DismissMessageBox(&box, 20000));
    EXPECT_EQ("cardconfig", box.caption);
    EXPECT_EQ("File not found : cardconfig.INI", box.text);
    ASSERT_TRUE(WaitEnd());
    EXPECT_FALSE(FileExists(settings_.path()));
}

// The programs that hold the card are asked to close in their order, each in the way it understands, and
// every key of the window directory is 0 afterwards.
TEST_F(CardProgramNoFile, ClosesTheCardHoldersInOrder)
{
    Run("audiograb");
    Run("tv");
    Run("rmt");
    Run("nogatech");
    Start("");
    SeenBox box;
    ASSERT_TRUE(DismissMessageBox(&box, 30000));
    ASSERT_TRUE(WaitEnd());
    for (auto& s : standins_)
        EXPECT_TRUE(s->WaitExit()) << "a holder still runs";

    auto first = [&](const char* role, UINT message, unsigned long wParam) {
        for (const standin::LogMsg& m : standin::Messages(log_, role, message)) {
            if (m.origin == "sent" && m.wParam == wParam)
                return m.line;
        }
        return -1;
    };
    const int nogatech = first("nogatech", WM_DESTROY, 0);
    const int rmt = first("rmt", WM_DESTROY, 0);
    const int tv = first("tv", WM_COMMAND, 4080);
    const int audiograb = first("audiograb", WM_DESTROY, 0);
    ASSERT_GE(nogatech, 0);
    EXPECT_LT(nogatech, rmt);
    EXPECT_LT(rmt, tv);
    EXPECT_LT(tv, audiograb);
    for (const char* key : {"hWndNogatech", "hWndRMT", "hWndVFW"})
        EXPECT_EQ("0", Directory(key)) << key;
    EXPECT_EQ("0", IniFileValue(directory_.path(), "audiograb", "hWnd"));
}

// A handle left behind that now names a window of another program gets no closing request, and does not
// stop the utility.
TEST_F(CardProgramNoFile, StaleHandlesCloseNothing)
{
    standin::Standin& foreign = Run("foreign");
    const std::string handle = std::to_string((INT_PTR)foreign.window());
    for (const char* key : {"hWndNogatech", "hWndRMT", "hWndVFW"})
        WritePrivateProfileStringA("VFW", key, handle.c_str(), directory_.c_str());
    WritePrivateProfileStringA("audiograb", "hWnd", handle.c_str(), directory_.c_str());
    // Nor is it taken for a running card configuration: the utility goes on to look for its file.
    WritePrivateProfileStringA("VFW", "hWndCARD", handle.c_str(), directory_.c_str());
    Start("");
    SeenBox box;
    ASSERT_TRUE(DismissMessageBox(&box, 20000));
    ASSERT_TRUE(WaitEnd());
    EXPECT_TRUE(foreign.Running());
    for (UINT m : {WM_DESTROY, WM_CLOSE, WM_COMMAND})
        EXPECT_TRUE(standin::Messages(log_, "foreign", m).empty()) << m;
    EXPECT_EQ("0", Directory("hWndVFW"));
}

// A TV program that records ignores Power Off: the utility waits a while, logs it and goes on.
TEST_F(CardProgramNoFile, ATvProgramThatStaysIsLeftAfterAWhile)
{
    standin::Standin& tv = Run("tv", "stay");
    const DWORD start = GetTickCount();
    Start("");
    SeenBox box;
    ASSERT_TRUE(DismissMessageBox(&box, 30000));
    const DWORD waited = GetTickCount() - start;
    ASSERT_TRUE(WaitEnd());
    EXPECT_GE(waited, 4500u);
    EXPECT_LT(waited, 20000u);
    EXPECT_TRUE(tv.Running());
    const std::vector<std::string> log = ReadLines(folder_.File("ERRMSG.INI"));
    EXPECT_NE(log.end(), std::find(log.begin(), log.end(), "M0003=VFW hWndVFW did not close"));
    EXPECT_EQ("0", Directory("hWndVFW"));
}

} // namespace
