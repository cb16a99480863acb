/*
 * Starts the built program as its own process and judges it from outside, by its panel window, its
 * exit code and the INI files it leaves. A test first writes the settings it needs, then makes a
 * program folder, launches from it and waits for the panel or for an early exit. Most runs end
 * with Power Off, and only then are the saved values read, because the shutdown is what writes
 * them. The INI files are shared by all launches within a test, so a second start sees what the
 * first one left.
 */
#include "tvmain_testkit.h"

#include <gtest/gtest.h>

using namespace testsupport;
using namespace tvtest;

namespace
{

// The class used to count the program's panels, and also the text the program writes under ClassTV
// for the suite's other programs.
const char kPanelClass[] = "tvmainCLASS";

// The program's own settings: the DATA section is published at the start, the rest is checked
// after the shutdown has saved it.
std::string TvIni()
{
    return WinDirFile("MVNTV.INI");
}
// Settings shared with other programs, such as the country, the available sources and the remote.
// The program creates the file from the seed in its folder only when it is absent.
std::string FmIni()
{
    return WinDirFile("MVNTVFM.INI");
}
// The file through which the suite's TV programs find each other: ClassTV names the panel class of
// the one that runs.
std::string IfolderIni()
{
    return WinDirFile("IFOLDER.INI");
}

RECT WindowRect(HWND h)
{
    // Zeroed first, so that a window that has already gone gives an empty rectangle and not stray
    // stack values.
    RECT r = {};
    GetWindowRect(h, &r);
    return r;
}

// Reads the style from the live window, which works across processes, so it shows what the system
// applied and not what the settings file says.
bool TopMost(HWND h)
{
    return (GetWindowLongA(h, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
}

using TvmainProgram = TvmainTest;

TEST_F(TvmainProgram, StartsItsPanelAndPowerOffSavesTheSettings)
{
    const std::string dir = MakeFolder("tvprog_a.tmp", true);
    auto tv = Launch(dir);
    HWND panel = tv->WaitReady();
    ASSERT_NE(nullptr, panel);

    char title[128] = "";
    GetWindowTextA(panel, title, sizeof(title));
    EXPECT_STREQ("Cable TV", title); // the source's name replaces the start-up titles
    // The mask holds both styles, so equality proves two things: the popup bit is set and no
    // caption bit is.
    EXPECT_EQ(WS_POPUP, GetWindowLongA(panel, GWL_STYLE) & (WS_POPUP | WS_CAPTION));
    const RECT r = WindowRect(panel);
    EXPECT_EQ(566, r.right - r.left);
    EXPECT_EQ(120, r.bottom - r.top);
    // At home: centred across the screen, standing on the bottom of the work area.
    RECT work = {};
    ASSERT_TRUE(SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0));
    // On a screen 1024 pixels wide the left edge is (1024 - 566) / 2 = 229.
    EXPECT_EQ((GetSystemMetrics(SM_CXSCREEN) - 566) / 2, r.left);
    EXPECT_EQ(work.bottom - 120, r.top);
    EXPECT_TRUE(TopMost(panel)); // the top-most setting starts on

    // What the pre-initialisation and the entry publish.
    EXPECT_EQ("tvmainCLASS", IniFileValue(IfolderIni(), "VFW", "ClassTV"));
    EXPECT_EQ("TV", IniFileValue(IfolderIni(), "VFW", "ExecType"));
    EXPECT_EQ("tvmain.EXE", IniFileValue(TvIni(), "DATA", "Exec"));
    EXPECT_EQ("tvmain.EXE", IniFileValue(FmIni(), "QL5840", "Exec"));
    // Compared without regard to case, since Windows may report the same path in another case.
    EXPECT_EQ(0, _stricmp((dir + "\\tvmain.exe").c_str(), IniFileValue(TvIni(), "DATA", "ExecTV").c_str()));
    // PATH takes at most 63 characters. Where the tests run from a deeper folder the program
    // publishes an empty text, so the expectation follows the folder's length.
    EXPECT_EQ(dir.size() <= 63 ? dir : "", IniFileValue(TvIni(), "DATA", "PATH"));
    EXPECT_EQ("0", IniFileValue(TvIni(), "DATA", "hPreInst"));
    EXPECT_NE("0", IniFileValue(TvIni(), "DATA", "wClass"));
    EXPECT_NE("<none>", IniFileValue(TvIni(), "DATA", "wClass"));
    EXPECT_NE("<none>", IniFileValue(TvIni(), "DATA", "hMenu"));
    EXPECT_EQ("200", IniFileValue(TvIni(), "DATA", "Timer"));
    // The shared settings came from the seed beside the program.
    EXPECT_EQ("United States", IniFileValue(FmIni(), "Country", "Country"));
    EXPECT_FALSE(FileExists(dir + "\\tvmain.GID"));

    EXPECT_EQ(0, tv->PowerOff());
    // The rectangle was taken before Power Off and nothing moved the panel since, so the saved
    // position must equal it.
    EXPECT_EQ(std::to_string(r.left), IniFileValue(TvIni(), "Remote", "PosX"));
    EXPECT_EQ(std::to_string(r.top), IniFileValue(TvIni(), "Remote", "PosY"));
    EXPECT_EQ("112", IniFileValue(TvIni(), "AV", "Volume"));
    EXPECT_EQ("4", IniFileValue(TvIni(), "VFW", "Source"));
    EXPECT_EQ("1", IniFileValue(TvIni(), "TV", "OnTop"));
    EXPECT_EQ("C:\\ZI2000.AVI", IniFileValue(TvIni(), "VFW", "AVIfile"));
    // The default picture file is built from the program folder, so it differs from one test
    // folder to the next.
    EXPECT_EQ(dir + "\\KS001.BMP", IniFileValue(TvIni(), "VFW", "BMPfile"));
}

TEST_F(TvmainProgram, ClosingThePanelIsPowerOffAndKeepsItsPosition)
{
    auto tv = Launch(MakeFolder("tvprog_a.tmp", true));
    HWND panel = tv->WaitReady();
    ASSERT_NE(nullptr, panel);
    // Moves the panel without changing its size or order. The values 40 and 50 differ from each
    // other, so swapped coordinates would show.
    SetWindowPos(panel, nullptr, 40, 50, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    // Posted, not sent: the panel answers a close by posting itself a Power Off command, and the
    // test must be free to wait for the process to end.
    PostMessageA(panel, WM_CLOSE, 0, 0);
    EXPECT_EQ(0, tv->WaitExit());
    EXPECT_EQ("40", IniFileValue(TvIni(), "Remote", "PosX"));
    EXPECT_EQ("50", IniFileValue(TvIni(), "Remote", "PosY"));
    EXPECT_EQ("9", IniFileValue(TvIni(), "TV", "CableChannel"));
}

// However the end is asked for - Power Off and a close request back to back, two Power Offs, a close request
// that arrives while the program waits inside the scheduler command - the program ends within seconds, and
// the next start finds nothing left of it.
TEST_F(TvmainProgram, EndRequestsInARowEndTheProgramOnce)
{
    // The commands are 4080 for Power Off, 4030 for Exit and 4148 for the scheduler. WM_CLOSE
    // carries no parameter, hence its 0.
    const struct {
        const char* name;
        UINT first, second;
        WPARAM firstParam, secondParam;
    } cases[] = {
        {"Power Off, close", WM_COMMAND, WM_CLOSE, 4080, 0},
        {"Power Off twice", WM_COMMAND, WM_COMMAND, 4080, 4080},
        {"Exit, Power Off", WM_COMMAND, WM_COMMAND, 4030, 4080},
        {"close during the scheduler command", WM_COMMAND, WM_CLOSE, 4148, 0},
    };
    const std::string dir = MakeFolder("tvprog_a.tmp", true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto tv = Launch(dir);
        HWND panel = tv->WaitReady();
        ASSERT_NE(nullptr, panel);
        // Posted messages from one thread keep their order, so the second request is queued behind
        // the first and is met while the first is handled or after it.
        PostMessageA(panel, c.first, c.firstParam, 0);
        PostMessageA(panel, c.second, c.secondParam, 0);
        EXPECT_EQ(0, tv->WaitExit(10000));
        EXPECT_EQ(0, CountWindows(kPanelClass));
        EXPECT_EQ("0", IniFileValue(IfolderIni(), "VFW", "nCopyVFW")); // the shutdown ran
    }
    auto again = Launch(dir);
    ASSERT_NE(nullptr, again->WaitReady());
    EXPECT_EQ(0, again->PowerOff());
}

// Copies started at the same instant all pass the window test before any panel exists; only one may take
// the card.
TEST_F(TvmainProgram, CopiesStartedTogetherGiveOnePanel)
{
    const std::string dir = MakeFolder("tvprog_a.tmp", true);
    std::vector<std::unique_ptr<TvProgram>> copies;
    // All objects are built before any is started, which keeps the starts as close together as
    // possible.
    for (int i = 0; i < 3; i++)
        copies.push_back(std::make_unique<TvProgram>(dir));
    for (auto& c : copies)
        ASSERT_TRUE(c->Start());
    int ended = 0;
    // Waits up to 1500 x 20 ms, about 30 seconds. The count begins at zero in each pass because it
    // is the number of copies stopped now, not a running total.
    for (int i = 0; i < 1500 && ended < 2; i++) {
        PumpFor(20);
        ended = 0;
        for (auto& c : copies)
            ended += !c->Running();
    }
    // Fails if all three gave up as well as if two stayed alive.
    ASSERT_EQ(2, ended);
    for (auto& c : copies) {
        if (!c->Running()) {
            // The copy has already ended, so no waiting time is needed. Being refused is a normal
            // end with code 0, not an error.
            EXPECT_EQ(0, c->WaitExit(0));
            continue;
        }
        ASSERT_NE(nullptr, c->WaitReady());
        EXPECT_EQ(1, CountWindows(kPanelClass));
        EXPECT_EQ(0, c->PowerOff());
    }
}

// A stored channel outside its band (a damaged or hand-edited file) is loaded as the band's nearest channel
// and saved back so.
TEST_F(TvmainProgram, StoredChannelsOutsideTheirBandAreLimitedToIt)
{
    // Channels are stored as positions from 0, so the air band runs to 68 and the cable band to
    // 124. The values lie just outside (69, 125, -1) and far outside (500 and the smallest 32-bit
    // integer, which must end at 0 and not wrap round).
    WriteFileBytes(TvIni(), "[TV]\r\nAirChannel=-2147483648\r\nAirChannelPrev=69\r\nCableChannel=500\r\n"
                            "CableChannelPrev=-1\r\nCableLogical=125\r\n[VFW]\r\nSource=4\r\n");
    auto tv = Launch(MakeFolder("tvprog_a.tmp", true));
    ASSERT_NE(nullptr, tv->WaitReady());
    EXPECT_EQ(0, tv->PowerOff());
    EXPECT_EQ("0", IniFileValue(TvIni(), "TV", "AirChannel"));
    EXPECT_EQ("68", IniFileValue(TvIni(), "TV", "AirChannelPrev"));
    EXPECT_EQ("124", IniFileValue(TvIni(), "TV", "CableChannel"));
    EXPECT_EQ("0", IniFileValue(TvIni(), "TV", "CableChannelPrev"));
    EXPECT_EQ("124", IniFileValue(TvIni(), "TV", "CableLogical"));
    // Channel follows the source in use. Source 4 is cable, so it repeats the limited
    // CableChannel.
    EXPECT_EQ("124", IniFileValue(TvIni(), "TV", "Channel"));
}

TEST_F(TvmainProgram, SecondInstanceEndsAtOnce)
{
    auto first = Launch(MakeFolder("tvprog_a.tmp", true));
    ASSERT_NE(nullptr, first->WaitReady());
    // The refused copy writes none of the settings the running one owns, nor its own seed.
    const std::string secondDir = MakeFolder("tvprog_b.tmp", true);
    const std::string files[] = {TvIni(), FmIni(), IfolderIni(), WinDirFile("MVNFM.INI"),
                                 secondDir + "\\MVNTVFM.INI"};
    std::vector<std::string> before;
    for (const std::string& f : files)
        before.push_back(FileExists(f) ? ReadFileBytes(f) : "<none>");
    auto second = Launch(secondDir, "NOLOGO");
    EXPECT_EQ(0, second->WaitExit());
    EXPECT_EQ(1, CountWindows(kPanelClass));
    EXPECT_TRUE(first->Running());
    // Compared before the first copy is powered off, because its own shutdown saves would change
    // the same files.
    for (size_t i = 0; i < before.size(); i++)
        EXPECT_EQ(before[i], FileExists(files[i]) ? ReadFileBytes(files[i]) : "<none>") << files[i];
    EXPECT_EQ(0, first->PowerOff());
}

// Another TV program of the suite, whose panel class IFOLDER.INI names.
class OtherTvWindow
{
  public:
    // The window is never shown: its existence under the named class is enough to block a start.
    // The class stays registered afterwards, so a second object could still create its window.
    OtherTvWindow()
    {
        WNDCLASSA wc = {};
        wc.lpfnWndProc = DefWindowProcA;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = "OtherTvCLASS";
        RegisterClassA(&wc);
        window_ = CreateWindowExA(0, "OtherTvCLASS", "other", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                  wc.hInstance, nullptr);
    }
    // Destroying the window is what turns the ClassTV entry into a stale one.
    ~OtherTvWindow() { DestroyWindow(window_); }

  private:
    HWND window_;
};

TEST_F(TvmainProgram, TvProgramNamedByTheWindowDirectoryBlocksTheStart)
{
    // A bare file name makes Windows use its own directory, so this is the same file that
    // IfolderIni names.
    WritePrivateProfileStringA("VFW", "ClassTV", "OtherTvCLASS", "IFOLDER.INI");
    const std::string dir = MakeFolder("tvprog_a.tmp", true);
    {
        OtherTvWindow other;
        auto tv = Launch(dir);
        EXPECT_EQ(0, tv->WaitExit());
        EXPECT_EQ(0, CountWindows(kPanelClass));
        // The refused copy must leave the entry to the program that owns it.
        EXPECT_EQ("OtherTvCLASS", IniFileValue(IfolderIni(), "VFW", "ClassTV"));
    }
    // Once that program has gone, its stale entry no longer blocks.
    auto tv = Launch(dir);
    ASSERT_NE(nullptr, tv->WaitReady());
    EXPECT_EQ("tvmainCLASS", IniFileValue(IfolderIni(), "VFW", "ClassTV"));
    EXPECT_EQ(0, tv->PowerOff());
}

TEST_F(TvmainProgram, SeedNeverReplacesTheInstalledSharedSettings)
{
    WriteFileBytes(FmIni(), "[Country]\r\nCountry=Germany\r\nCode=5\r\n[Mine]\r\nKeep=1\r\n");
    auto tv = Launch(MakeFolder("tvprog_a.tmp", true));
    ASSERT_NE(nullptr, tv->WaitReady());
    EXPECT_EQ(0, tv->PowerOff());
    EXPECT_EQ("Germany", IniFileValue(FmIni(), "Country", "Country"));
    EXPECT_EQ("1", IniFileValue(FmIni(), "Mine", "Keep"));
    // The file written above has no such key, so finding none afterwards shows that nothing was
    // merged into it.
    EXPECT_EQ("<none>", IniFileValue(FmIni(), "Remote", "GpioTimer"));
}

TEST_F(TvmainProgram, ReadOnlySettingsFilesAreUnlockedAndWritten)
{
    WriteFileBytes(TvIni(), "[TV]\r\nAirChannel=33\r\n[VFW]\r\nBrightness=201\r\n");
    WriteFileBytes(IfolderIni(), "[VFW]\r\nhWndVFW=0\r\n");
    // Locked only after both files are written, since a read-only file would refuse the test's own
    // writes.
    for (const std::string& f : {TvIni(), IfolderIni()})
        SetFileAttributesA(f.c_str(), FILE_ATTRIBUTE_READONLY);
    auto tv = Launch(MakeFolder("tvprog_a.tmp", true));
    ASSERT_NE(nullptr, tv->WaitReady());
    EXPECT_EQ(0, tv->PowerOff());
    // A missing file fails here as well: its attributes read as all ones, which includes the
    // read-only bit. The shared file is checked although the test never locked it, because the
    // program creates it during this run.
    for (const std::string& f : {TvIni(), IfolderIni(), FmIni()})
        EXPECT_EQ(0u, GetFileAttributesA(f.c_str()) & FILE_ATTRIBUTE_READONLY) << f;
    EXPECT_EQ("33", IniFileValue(TvIni(), "TV", "AirChannel"));
    EXPECT_EQ("201", IniFileValue(TvIni(), "VFW", "Brightness"));
    EXPECT_EQ("112", IniFileValue(TvIni(), "AV", "Volume"));
    EXPECT_EQ("tvmainCLASS", IniFileValue(IfolderIni(), "VFW", "ClassTV"));
}

TEST_F(TvmainProgram, DamagedSettingsFileGivesDefaultsAndKeepsReadableValues)
{
    std::string junk;
    // Gives bytes from 1 to 250 in a scattered order (1, 54, 107, ...), line breaks and brackets
    // among them. Zero never occurs, so the text is not cut short.
    for (int i = 0; i < 400; i++)
        junk += (char)(1 + (i * 53) % 250);
    // Readable sections follow the junk and surround a second damaged line. The last value has no
    // line end and must still be read.
    WriteFileBytes(TvIni(), junk + "\r\n[VFW]\r\nBrightness=77\r\n\x01\x02\x03\r\n[TV]\r\nAirChannel=4");
    auto tv = Launch(MakeFolder("tvprog_a.tmp", true));
    ASSERT_NE(nullptr, tv->WaitReady());
    EXPECT_EQ(0, tv->PowerOff());
    EXPECT_EQ("77", IniFileValue(TvIni(), "VFW", "Brightness"));
    EXPECT_EQ("4", IniFileValue(TvIni(), "TV", "AirChannel"));
    // Contrast and Volume are not in the file, so these are the defaults.
    EXPECT_EQ("160", IniFileValue(TvIni(), "VFW", "Contrast"));
    EXPECT_EQ("112", IniFileValue(TvIni(), "AV", "Volume"));
}

TEST_F(TvmainProgram, FirstRunHandsOverToTheCountrySetUp)
{
    const std::string dir = MakeFolder("tvprog_a.tmp", false);
    // The substitute takes the name the program starts and leaves TVCFG.RAN behind as proof that
    // it ran, and where.
    ASSERT_TRUE(CopyFileA((ExeDir() + "\\tvcfg_standin.exe").c_str(), (dir + "\\TVCFG.EXE").c_str(), FALSE));
    WriteFileBytes(FmIni(), "[Country]\r\nCountry=\r\nCode=1\r\n");
    // A left-over handle and, below, Logical=1 are planted so that the program's resetting both to
    // 0 can be seen.
    WriteFileBytes(IfolderIni(), "[VFW]\r\nhWndVFW=1234\r\n");
    WriteFileBytes(TvIni(), "[TV]\r\nLogical=1\r\n");
    auto tv = Launch(dir);
    EXPECT_EQ(0, tv->WaitExit());
    EXPECT_EQ(0, CountWindows(kPanelClass));
    const std::string ran = dir + "\\TVCFG.RAN";
    // The set-up is a process of its own and may write its file after the program has ended, so
    // the test waits up to about 20 seconds.
    for (int i = 0; i < 1000 && !FileExists(ran); i++)
        PumpFor(20);
    const std::vector<std::string> lines = ReadLines(ran);
    ASSERT_EQ(2u, lines.size());
    EXPECT_EQ("TVCFG", lines[0]);
    EXPECT_EQ(0, _stricmp(dir.c_str(), lines[1].c_str()));
    EXPECT_EQ("0", IniFileValue(IfolderIni(), "VFW", "hWndVFW"));
    EXPECT_EQ("0", IniFileValue(TvIni(), "TV", "Logical"));
    // The entry's values are published even though no panel ever appeared.
    EXPECT_EQ("tvmain.EXE", IniFileValue(TvIni(), "DATA", "Exec"));
}

TEST_F(TvmainProgram, CountryWithoutCodeRunsTheCountrySetUp)
{
    // The hand-over needs both a missing or zero Code and a set-up program in the folder. A
    // country name alone is not enough, and without the program the start goes on normally.
    struct {
        const char* fm;
        bool setupProgram;
        bool handsOver;
    } cases[] = {
        {"[Country]\r\nCountry=Germany\r\nCode=0\r\n", true, true},
        {"[Country]\r\nCountry=Germany\r\n", true, true},
        {"[Country]\r\nCountry=Germany\r\nCode=49\r\n", true, false},
        {"[Country]\r\nCode=0\r\n", false, false}, // no set-up program: nothing to hand over to
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.fm);
        // Each case needs a fresh folder: a TVCFG.EXE or TVCFG.RAN left from the case before would
        // give a false result.
        const std::string dir = MakeFolder("tvprog_a.tmp", false);
        if (c.setupProgram) {
            ASSERT_TRUE(
                CopyFileA((ExeDir() + "\\tvcfg_standin.exe").c_str(), (dir + "\\TVCFG.EXE").c_str(), FALSE));
        }
        WriteFileBytes(FmIni(), c.fm);
        WriteFileBytes(TvIni(), "[TV]\r\nLogical=1\r\n");
        auto tv = Launch(dir);
        if (c.handsOver) {
            EXPECT_EQ(0, tv->WaitExit());
            for (int i = 0; i < 1000 && !FileExists(dir + "\\TVCFG.RAN"); i++)
                PumpFor(20);
            EXPECT_TRUE(FileExists(dir + "\\TVCFG.RAN"));
            EXPECT_EQ("0", IniFileValue(TvIni(), "TV", "Logical"));
        } else {
            ASSERT_NE(nullptr, tv->WaitReady());
            EXPECT_EQ(0, tv->PowerOff());
            EXPECT_FALSE(FileExists(dir + "\\TVCFG.RAN"));
        }
    }
}

TEST_F(TvmainProgram, RemotePollPeriodIsPublished)
{
    // A period of 10 is raised to 20 and -1 becomes 500. Without a remote the period is 200 and
    // GpioTimer is not used.
    struct {
        const char* remote;
        const char* period;
    } cases[] = {
        {"Remote=1\r\nGpioTimer=10\r\n", "20"},
        {"Remote=1\r\nGpioTimer=-1\r\n", "500"},
        {"Remote=0\r\nGpioTimer=50\r\n", "200"},
        {"GpioTimer=50\r\n", "200"}, // a missing Remote key counts as no remote here
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.remote);
        WriteFileBytes(FmIni(),
                       std::string("[Country]\r\nCountry=Canada\r\nCode=1\r\n[Remote]\r\n") + c.remote);
        auto tv = Launch(MakeFolder("tvprog_a.tmp", false));
        ASSERT_NE(nullptr, tv->WaitReady());
        // Read while the program runs, because the period is published at the start.
        EXPECT_EQ(c.period, IniFileValue(TvIni(), "DATA", "Timer"));
        EXPECT_EQ(0, tv->PowerOff());
    }
}

TEST_F(TvmainProgram, LongProgramFolderIsPublishedAsAnEmptyPath)
{
    // The name alone has 68 characters, so the whole path exceeds the 63 that PATH takes wherever
    // the tests run.
    const std::string name = std::string(64, 'L') + ".tmp";
    const std::string dir = MakeFolder(name.c_str(), true);
    auto tv = Launch(dir);
    ASSERT_NE(nullptr, tv->WaitReady());
    EXPECT_EQ("", IniFileValue(TvIni(), "DATA", "PATH")); // never a cut, wrong folder
    EXPECT_EQ(0, tv->PowerOff());
    // This path is longer still but is stored whole: the limit applies to PATH only.
    EXPECT_EQ(dir + "\\KS001.BMP", IniFileValue(TvIni(), "VFW", "BMPfile"));
}

TEST_F(TvmainProgram, SettingsSurviveARestart)
{
    // Volume stands only in the shared file, yet it is saved in the program's own file, limited
    // from 300 to 255. SlideMode 5000 comes back as 4064 in the same way, while channel 41 is
    // within its band and stays.
    WriteFileBytes(FmIni(), "[Country]\r\nCountry=Canada\r\nCode=1\r\n[AV]\r\nVolume=300\r\n");
    WriteFileBytes(TvIni(), "[TV]\r\nSlideMode=5000\r\nCableChannel=41\r\n");
    const std::string dir = MakeFolder("tvprog_a.tmp", false);
    {
        auto tv = Launch(dir);
        HWND panel = tv->WaitReady();
        ASSERT_NE(nullptr, panel);
        EXPECT_TRUE(TopMost(panel));
        // Sent, so the call returns only when the command has been carried out and the style can
        // be checked at once.
        SendMessageA(panel, WM_COMMAND, 4082, 0); // Top Most off
        EXPECT_FALSE(TopMost(panel));
        EXPECT_EQ(0, tv->PowerOff());
    }
    EXPECT_EQ("0", IniFileValue(TvIni(), "TV", "OnTop"));
    EXPECT_EQ("255", IniFileValue(TvIni(), "AV", "Volume"));
    EXPECT_EQ("4064", IniFileValue(TvIni(), "TV", "SlideMode"));
    EXPECT_EQ("41", IniFileValue(TvIni(), "TV", "CableChannel"));
    EXPECT_EQ("41", IniFileValue(TvIni(), "TV", "Channel"));
    {
        auto tv = Launch(dir);
        HWND panel = tv->WaitReady();
        ASSERT_NE(nullptr, panel);
        // The second start takes Top Most from the saved 0 instead of the default, which is on.
        EXPECT_FALSE(TopMost(panel));
        EXPECT_EQ(0, tv->PowerOff());
    }
    EXPECT_EQ("0", IniFileValue(TvIni(), "TV", "OnTop"));
    EXPECT_EQ("41", IniFileValue(TvIni(), "TV", "CableChannel"));
}

TEST_F(TvmainProgram, PanelWidthFollowsTheStoredSource)
{
    // Tuner sources give the wide panel and others the narrow one. When cable (4) is stored but
    // marked absent, the program falls back to air (5), or to source 0 if air is absent too, and
    // logs one line. So Cable=0 with Air=1 turns 4 into 5 and keeps 566 pixels.
    struct {
        const char* fm;
        const char* source;
        int width;
        const char* savedSource;
        int cableLines;
    } cases[] = {
        {"", "1", 450, "1", 0},
        {"", "5", 566, "5", 0},
        {"[Source]\r\nCable=0\r\nAir=1\r\n", "4", 566, "5", 1},
        {"[Source]\r\nCable=0\r\nAir=0\r\n", "4", 450, "0", 1},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(std::string(c.fm) + " source " + c.source);
        WriteFileBytes(FmIni(), std::string("[Country]\r\nCountry=Canada\r\nCode=1\r\n") + c.fm);
        WriteFileBytes(TvIni(), std::string("[VFW]\r\nSource=") + c.source + "\r\n");
        const std::string dir = MakeFolder("tvprog_a.tmp", false);
        auto tv = Launch(dir);
        HWND panel = tv->WaitReady();
        ASSERT_NE(nullptr, panel);
        const RECT r = WindowRect(panel);
        EXPECT_EQ(c.width, r.right - r.left);
        EXPECT_EQ(120, r.bottom - r.top);
        // The corrected source is already in the file while the program runs; the check after
        // Power Off shows that the shutdown does not bring the old one back.
        EXPECT_EQ(c.savedSource, IniFileValue(TvIni(), "VFW", "Source"));
        int lines = 0;
        // Each matching line adds one, so a repeated report would fail the test as surely as a
        // missing one.
        for (const std::string& l : ReadLines(dir + "\\ERRMSG.INI"))
            lines += l.find("=vfwSource == TV_SOURCE_TUNER_CABLE && vfwCable == 0") != std::string::npos;
        EXPECT_EQ(c.cableLines, lines);
        EXPECT_EQ(0, tv->PowerOff());
        EXPECT_EQ(c.savedSource, IniFileValue(TvIni(), "VFW", "Source"));
    }
}

TEST_F(TvmainProgram, MinimizeAndRestoreThroughTheCommandChannel)
{
    auto tv = Launch(MakeFolder("tvprog_a.tmp", true));
    HWND panel = tv->WaitReady();
    ASSERT_NE(nullptr, panel);
    // The same command minimizes and restores. Sending it makes the test wait until the panel has
    // handled it, so no pause is needed before IsIconic.
    SendMessageA(panel, WM_COMMAND, 4083, 0);
    EXPECT_TRUE(IsIconic(panel));
    SendMessageA(panel, WM_COMMAND, 4083, 0);
    EXPECT_FALSE(IsIconic(panel));
    EXPECT_EQ(0, tv->PowerOff());
}

} // namespace
