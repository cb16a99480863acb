// The running program's whole start-up and shutdown on the simulated card, driven from this process: the
// titles it goes through, what reaches the card's bus, the windows it publishes, the files and keys it
// leaves at exit and the system calls it would make.
#include "standinkit.h"
#include "suite/tvcommands.h"
#include "tvmain_testkit.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace testsupport;
using namespace tvtest;

namespace
{

const char kBusLog[] = "TVSTART.LOG";

// The card's bus log without the reads of the remote receiver, which the panel timer's poll makes between the
// transfers these tests look at.
std::vector<std::string> BusWithoutPolls()
{
    std::vector<std::string> out;
    for (const std::string& line : BusLines(WinDirFile(kBusLog))) {
        if (line.rfind("30 W 40 R ", 0) != 0)
            out.push_back(line);
    }
    return out;
}

std::string TvIni()
{
    return WinDirFile("MVNTV.INI");
}
std::string FmIni()
{
    return WinDirFile("MVNTVFM.INI");
}
std::string IfolderIni()
{
    return WinDirFile("IFOLDER.INI");
}

std::string Handle(HWND h)
{
    return std::to_string((int)(INT_PTR)h);
}

class TvmainStartup : public TvmainTest
{
  protected:
    void SetUp() override
    {
        TvmainTest::SetUp();
        card_ = std::make_unique<ScopedFile>(WinDirFile("QLCARD.INI"));
        bus_ = std::make_unique<ScopedFile>(WinDirFile(kBusLog));
        WriteFileBytes(card_->path(), std::string("[Card]\r\nBusLog=") + kBusLog + "\r\n");
        trace_ = ExeDir() + "\\tvstart_trace.log";
        RemoveFile(trace_);
        SetEnvironmentVariableA("SUITE_PANEL_TRACE", trace_.c_str());
    }
    void TearDown() override
    {
        SetEnvironmentVariableA("SUITE_PANEL_TRACE", nullptr);
        RemoveFile(trace_);
        TvmainTest::TearDown();
        bus_.reset();
        card_.reset();
    }
    // The seed's shared settings in the Windows folder with one more key.
    static void FmKey(const char* section, const char* key, const char* value)
    {
        WritePrivateProfileStringA(section, key, value, FmIni().c_str());
    }
    // A program folder whose seed is already the Windows folder's shared settings.
    std::string Folder(const char* name)
    {
        const std::string dir = MakeFolder(name, true);
        CopyFileA((dir + "\\MVNTVFM.INI").c_str(), FmIni().c_str(), FALSE);
        return dir;
    }

    std::unique_ptr<ScopedFile> card_, bus_;
    std::string trace_;
};

// The program's whole life on the card with the debug switch on: the titles of the start-up, the card's
// decoder loaded and given the stored picture values, the panel published, and at Power Off the shutdown's
// steps in their order, the library's release on the bus, the channel table and panel position saved and
// the logs kept.
TEST_F(TvmainStartup, StartsTheCardAndEndsInItsOrder)
{
    const std::vector<std::string> kPictureValues = {"42 W 0A A0 ok", "42 W 0C 40 ok", "42 W 0B 50 ok",
                                                     "42 W 0D 00 ok", "30 W 40 11 ok"};
    const std::string dir = Folder("tvstart_a.tmp");
    WriteFileBytes(TvIni(), "[DATA]\r\nDebug=1\r\n");
    auto tv = Launch(dir);
    HWND panel = tv->WaitReady();
    ASSERT_NE(nullptr, panel);

    // With the video frame its "Show VDWF" step; the source command of the stored source titles the panel
    // with the source's name on the way.
    EXPECT_EQ((std::vector<std::string>{"Read TV Configuration", "TV System is Ready", "Set Teletext",
                                        "Cable TV", "CapEditVolume", "Show Source", "Show VDWF", "DesktopEnable",
                                        "DesktopOnPaint"}),
              TraceLines(trace_, "title "));

    // The driver load read the board's EEPROM and loaded the video decoder's registers; then the start-up gave
    // the stored picture values - brightness 160 as it is, saturation 128 and contrast 160 halved, hue 128 as
    // the signed offset 0 - and, for the tuner, mono once on the sound port of a card without sound-mode
    // switching, one after the other (the preview's stream sets the decoder up again after them).
    const std::vector<std::string> bus = BusWithoutPolls();
    EXPECT_TRUE(InOrder(bus, {"A8 W 2C R 00 ok", "42 W 01 08 ok", "42 W CF 01 ok", "42 W 34 F2 00 2D ok"}));
    EXPECT_GT(std::count_if(bus.begin(), bus.end(), [](const std::string& l) { return l.rfind("42 W ", 0) == 0; }),
              200);
    const auto values = std::search(bus.begin(), bus.end(), kPictureValues.begin(), kPictureValues.end());
    EXPECT_NE(bus.end(), values) << "the stored picture values, one after the other";
    EXPECT_TRUE(InOrder(LogTexts(dir + "\\ERRMSG.INI"), {"TVconfigureRead", "DesktopIni(1)", "EncParamInit tvFormat=1",
                                                          "TVP_LOAD_DRIVER = 0", "DesktopInit done"}));

    // With video the panel is the TV program's published window, beside its video frame.
    EXPECT_EQ(Handle(panel), IniFileValue(IfolderIni(), "VFW", "hWndVFW"));
    EXPECT_EQ("4101", IniFileValue(IfolderIni(), "VFW", "nCopyVFW"));
    HWND frame = FindWindowA("IvCap", "IvCap");
    ASSERT_NE(nullptr, frame);
    EXPECT_EQ(Handle(frame), IniFileValue(IfolderIni(), "VFW", "hWndFrame"));

    SetWindowPos(panel, nullptr, 33, 44, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    const size_t busBefore = BusWithoutPolls().size();
    EXPECT_EQ(0, tv->PowerOff());

    const std::vector<std::string> log = LogTexts(dir + "\\ERRMSG.INI");
    EXPECT_TRUE(InOrder(log, {"DesktopInit done", "CodeBeforeDestroy", "CodeBeforeDestroy : AppKill_SHOWBMP",
                              "CodeBeforeDestroy : PVOsdExit(1, 1, 1)", "DesktopIni(2)", "Free tunerhw.DLL",
                              "Free tunerhw.DLL ---> OK !", "Frame Destroyed", "DestroyMenu", "Close Help",
                              "CoUninitialize()", "Close Shared Memory", "Unlink debug file", "Unlink help file",
                              "Mute on exit", "Clean ..."}));
    EXPECT_EQ("Clean ...", log.back());
    EXPECT_TRUE(InOrder(log, {"Save Video Info", "Frame Destroyed"})); // the frame's rectangle

    // The library's release switched the audio processor's output off.
    const std::vector<std::string> after = BusWithoutPolls();
    EXPECT_TRUE(InOrder(std::vector<std::string>(after.begin() + (long)busBefore, after.end()), {"88 W FF 5B ok"}));

    EXPECT_EQ("16608", std::to_string(ReadFileBytes(dir + "\\TVCFG.BIN").size()));
    EXPECT_EQ("33", IniFileValue(TvIni(), "Remote", "PosX"));
    EXPECT_EQ("44", IniFileValue(TvIni(), "Remote", "PosY"));
    EXPECT_EQ("0", IniFileValue(IfolderIni(), "VFW", "hWndVFW"));
    EXPECT_EQ("0", IniFileValue(IfolderIni(), "VFW", "nCopyVFW"));
    for (const char* kept : {"ERRMSG.INI", "ERRWDM.INI", "CHINFO.TXT"})
        EXPECT_TRUE(FileExists(dir + "\\" + kept)) << kept;
    EXPECT_FALSE(FileExists(SystemCallsLog())); // no shutdown, no display mode
}

// The sound commands from another process on the card's audio processor: each volume step sets the
// processor's speaker attenuators for the level's step (level / 8: 16 -> 2, 8 -> 1, 0 -> 0), Mute switches
// both speakers off, and a step while muted first switches them on again; the status field shows the volume.
TEST_F(TvmainStartup, SoundCommandsDriveTheAudioProcessor)
{
    const std::string dir = Folder("tvstart_a.tmp");
    FmKey("AV", "Processor", "1");
    CopyFileA((DataDir() + "\\MVNTVMSG.INI").c_str(), (dir + "\\MVNTVMSG.INI").c_str(), FALSE);
    WriteFileBytes(TvIni(), "[AV]\r\nVolume=16\r\n");
    auto tv = Launch(dir);
    HWND panel = tv->WaitReady();
    ASSERT_NE(nullptr, panel);
    // The start-up set the stored volume 16: attenuation 0x12 on both speakers.
    std::vector<std::string> processor;
    for (const std::string& line : BusWithoutPolls()) {
        if (line.rfind("88 ", 0) == 0)
            processor.push_back(line);
    }
    EXPECT_TRUE(InOrder(processor, {"88 W FF 00 ok", "88 W FF B2 ok", "88 W FF 92 ok"}))
        << ::testing::PrintToString(processor);
    const size_t busBefore = BusWithoutPolls().size();
    for (int command : {IDM_VOLUME_DOWN, IDM_VOLUME_DOWN, IDM_VOLUME_UP, IDM_MUTE, IDM_VOLUME_UP})
        SendMessageA(panel, WM_COMMAND, command, 0);
    const std::vector<std::string> bus = BusWithoutPolls();
    EXPECT_EQ((std::vector<std::string>{"88 W FF 00 ok", "88 W FF B4 ok", "88 W FF 94 ok",  // 8
                                        "88 W FF 00 ok", "88 W FF BF ok", "88 W FF 9F ok",  // 0: off
                                        "88 W FF 00 ok", "88 W FF B4 ok", "88 W FF 94 ok",  // 8
                                        "88 W FF 9F ok", "88 W FF BF ok",                // muted
                                        "88 W FF 00 ok", "88 W FF B4 ok", "88 W FF 94 ok",  // on again at 8
                                        "88 W FF 00 ok", "88 W FF B2 ok", "88 W FF 92 ok"}), // 16
              std::vector<std::string>(bus.begin() + (long)busBefore, bus.end()));
    const std::vector<std::string> status = TraceLines(trace_, "textbox ");
    EXPECT_TRUE(InOrder(status, {"180,35 0 3 Volume 8  ", "180,35 0 3 Volume 0  ", "180,35 0 3 Volume 8  ",
                                 "180,35 0 3 Volume 16 "}))
        << ::testing::PrintToString(status);
    // Wine's mixer (its master line only) is the pin list.
    EXPECT_EQ("Master Volume", IniFileValue(FmIni(), "Mixer", "Pin01"));
    EXPECT_EQ("1342373889", IniFileValue(FmIni(), "MixerID", "Pin01"));
    EXPECT_EQ("2", IniFileValue(FmIni(), "Mixer", "PinMax"));
    EXPECT_EQ("Pin-1 00001002 M1342373889 L4098", IniFileValue(FmIni(), "Mixer", "Pinode"));
    EXPECT_EQ(0, tv->PowerOff());
    EXPECT_EQ("16", IniFileValue(TvIni(), "AV", "Volume"));
}

// Without an audio processor and with [AV] MasterCtrl the speakers' own volume and mute of Wine's mixer follow
// the commands, read back inside the program; MuteOnExit leaves them muted.
TEST_F(TvmainStartup, SoundCommandsDriveTheMixersMasterLine)
{
    const std::string dir = Folder("tvstart_a.tmp");
    FmKey("AV", "MasterCtrl", "1");
    FmKey("AV", "MuteOnExit", "1");
    auto tv = Launch(dir);
    HWND panel = tv->WaitReady();
    ASSERT_NE(nullptr, panel);
    for (int command : {IDM_VOLUME_DOWN, IDM_MUTE, IDM_VOLUME_UP})
        SendMessageA(panel, WM_COMMAND, command, 0);
    EXPECT_EQ(0, tv->PowerOff());
    // Fields: the step, 0 when found, the mute state and the volume.
    EXPECT_EQ((std::vector<std::string>{"mute 0 1 112",   // start-up: off while it runs
                                        "mute 0 0 112",   // on again with the start-up's source command
                                        "mute 0 1 112",   // its retune: off around the tuner
                                        "mute 0 0 112",   // and on again
                                        "volume 0 0 112", // the stored volume
                                        "mute 0 1 112",   // off and on around the start-up's tuning
                                        "mute 0 0 112",
                                        "volume 0 0 104", "mute 0 1 104", "mute 0 0 104", "volume 0 0 112",
                                        "mute 0 1 112", // Power Off
                                        "exit 0 1 112"}),
              TraceLines(trace_, "mixer master "));
}

// Without the debug switch the run's logs and dumps go with the program; its channel table stays.
TEST_F(TvmainStartup, WithoutDebugTheLogsGo)
{
    const std::string dir = Folder("tvstart_a.tmp");
    WriteFileBytes(TvIni(), "[DATA]\r\nDebug=0\r\n");
    auto tv = Launch(dir);
    ASSERT_NE(nullptr, tv->WaitReady());
    EXPECT_TRUE(FileExists(dir + "\\ERRMSG.INI"));
    EXPECT_TRUE(FileExists(dir + "\\ERRWDM.INI"));
    EXPECT_EQ(0, tv->PowerOff());
    for (const char* gone : {"ERRMSG.INI", "ERRWDM.INI", "CHINFO.TXT"})
        EXPECT_FALSE(FileExists(dir + "\\" + gone)) << gone;
    EXPECT_EQ(16608u, ReadFileBytes(dir + "\\TVCFG.BIN").size());
}

// Without video the panel is what the remote-control programs find, as the remote panel would be.
TEST_F(TvmainStartup, WithoutVideoThePanelIsPublishedAsTheRemotePanel)
{
    const std::string dir = Folder("tvstart_a.tmp");
    FmKey("VFW", "NoVideo", "1");
    WriteFileBytes(IfolderIni(), "[VFW]\r\nhWndFrame=77\r\n");
    auto tv = Launch(dir);
    HWND panel = tv->WaitReady();
    ASSERT_NE(nullptr, panel);
    EXPECT_EQ(Handle(panel), IniFileValue(IfolderIni(), "VFW", "hWndRMT"));
    EXPECT_EQ("0", IniFileValue(IfolderIni(), "VFW", "hWndFrame"));
    EXPECT_NE(Handle(panel), IniFileValue(IfolderIni(), "VFW", "hWndVFW"));
    EXPECT_EQ(0, tv->PowerOff());
    EXPECT_EQ("0", IniFileValue(IfolderIni(), "VFW", "hWndRMT"));
}

// Commands other than leaving the program are dropped until the card is loaded: a Top Most sent while the
// logo holds the start-up would otherwise switch the panel's top-most setting off again.
TEST_F(TvmainStartup, TopMostDuringTheLogoIsDropped)
{
    const std::string dir = Folder("tvstart_a.tmp");
    FmKey("TV", "LogoMsec", "6000");
    auto tv = Launch(dir, "");
    HWND logo = WaitForWindow("MVN_Logo", nullptr, 15000);
    ASSERT_NE(nullptr, logo);
    HWND panel = FindWindowA("tvmainCLASS", nullptr);
    ASSERT_NE(nullptr, panel);
    PostMessageA(panel, WM_COMMAND, 4082, 0);
    // A click ends the logo once the command has been taken from the queue.
    PumpFor(500);
    PostMessageA(logo, WM_LBUTTONDOWN, MK_LBUTTON, 0);
    ASSERT_EQ(panel, tv->WaitReady());
    EXPECT_TRUE((GetWindowLongA(panel, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0);
    EXPECT_EQ(0, tv->PowerOff());
    EXPECT_EQ("1", IniFileValue(TvIni(), "TV", "OnTop"));
}

// Power Off while the logo holds the start-up is kept: the sequence runs to its end (the card loaded, the
// channel table read) and the program then ends through its ordered shutdown, once.
TEST_F(TvmainStartup, PowerOffDuringTheLogoEndsTheProgramAfterTheStartUp)
{
    const std::string dir = Folder("tvstart_a.tmp");
    WriteFileBytes(TvIni(), "[DATA]\r\nDebug=1\r\n");
    FmKey("TV", "LogoMsec", "6000");
    auto tv = Launch(dir, "");
    HWND logo = WaitForWindow("MVN_Logo", nullptr, 15000);
    ASSERT_NE(nullptr, logo);
    HWND panel = FindWindowA("tvmainCLASS", nullptr);
    ASSERT_NE(nullptr, panel);
    PostMessageA(panel, WM_COMMAND, 4080, 0);
    PumpFor(500);
    PostMessageA(logo, WM_LBUTTONDOWN, MK_LBUTTON, 0);
    EXPECT_EQ(0, tv->WaitExit());
    const std::vector<std::string> log = LogTexts(dir + "\\ERRMSG.INI");
    EXPECT_TRUE(InOrder(log, {"TVP_LOAD_DRIVER = 0", "DesktopInit done", "CodeBeforeDestroy", "Clean ..."}));
    EXPECT_EQ(1, std::count(log.begin(), log.end(), std::string("CodeBeforeDestroy")));
    EXPECT_EQ(16608u, ReadFileBytes(dir + "\\TVCFG.BIN").size());
    EXPECT_EQ("0", IniFileValue(IfolderIni(), "VFW", "hWndVFW"));
}

// A scheduled recording that asked for the PC to be switched off: the request is used up first, the tray
// program is not started, and the system is asked to shut down, force and power off.
TEST_F(TvmainStartup, ShutdownRequestIsUsedUpAndMadeAtTheEnd)
{
    const std::string dir = Folder("tvstart_a.tmp");
    FmKey("QL5840.Param", "Shutdown", "1");
    ASSERT_TRUE(CopyFileA(standin::Exe().c_str(), (dir + "\\trayagent.EXE").c_str(), FALSE));
    auto tv = Launch(dir);
    ASSERT_NE(nullptr, tv->WaitReady());
    EXPECT_EQ(0, tv->PowerOff());
    EXPECT_EQ("0", IniFileValue(FmIni(), "QL5840.Param", "Shutdown"));
    EXPECT_EQ((std::vector<std::string>{"ExitWindowsEx flags=13 reason=0"}), ReadLines(SystemCallsLog()));
    PumpFor(500);
    EXPECT_EQ(-1, standin::FindLine(standin::ReadLog(dir + "\\standin.log"), "start trayagent"));
    EXPECT_EQ(nullptr, FindWindowA("trayagent", "trayagent"));

    // The next run does not shut down again (and would start the tray program, which this test keeps out).
    EXPECT_TRUE(standin::RemoveWhenFree(dir + "\\trayagent.EXE"));
    RemoveFile(SystemCallsLog());
    auto again = Launch(dir);
    ASSERT_NE(nullptr, again->WaitReady());
    EXPECT_EQ(0, again->PowerOff());
    EXPECT_FALSE(FileExists(SystemCallsLog()));
}

// MVNTVFM.INI [VFW] ForceRes: the display switches to FixW x FixH at 16 bits for the run, without storing
// it, and gets its mode back at exit.
TEST_F(TvmainStartup, ForcedDisplayModeLastsForTheRun)
{
    DEVMODEA current = {};
    current.dmSize = sizeof(current);
    ASSERT_TRUE(EnumDisplaySettingsA(nullptr, ENUM_CURRENT_SETTINGS, &current));
    const std::string dir = Folder("tvstart_a.tmp");
    FmKey("VFW", "ForceRes", "1");
    FmKey("VFW", "FixW", "800");
    FmKey("VFW", "FixH", "600");
    auto tv = Launch(dir);
    ASSERT_NE(nullptr, tv->WaitReady());
    EXPECT_EQ((std::vector<std::string>{"ChangeDisplaySettings 800x600x16 flags=0x0"}), ReadLines(SystemCallsLog()));
    EXPECT_EQ(0, tv->PowerOff());
    const std::string restore = "ChangeDisplaySettings " + std::to_string(current.dmPelsWidth) + "x" +
                                std::to_string(current.dmPelsHeight) + "x" + std::to_string(current.dmBitsPerPel) +
                                " flags=0x1";
    EXPECT_EQ((std::vector<std::string>{"ChangeDisplaySettings 800x600x16 flags=0x0", restore}),
              ReadLines(SystemCallsLog()));
}

// A card that reports its standard by name: "PAL-I" is the format 35 (the capture side told "PAL");
// a name that differs in letter case is no name the program knows and leaves the standard alone.
TEST_F(TvmainStartup, FormatFromTheCardsVideoSystemName)
{
    const struct {
        const char* videoSystem;
        const char* standardSet;
    } cases[] = {{"PAL-I", "PAL"}, {"PAL-i", "<none>"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.videoSystem);
        const std::string dir = Folder("tvstart_a.tmp");
        FmKey("TV", "System", "144");
        FmKey("Pixel", "Video System", c.videoSystem);
        FmKey("Country", "Country", "United Kingdom");
        WriteFileBytes(TvIni(), "");
        auto tv = Launch(dir);
        ASSERT_NE(nullptr, tv->WaitReady());
        EXPECT_EQ(c.standardSet, IniFileValue(TvIni(), "VFW", "StandardSet"));
        EXPECT_EQ(0, tv->PowerOff());
    }
    DWORD format = 0;
    HKEY key;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Morvane\\BTTV", 0, KEY_READ, &key));
    DWORD size = sizeof(format);
    RegQueryValueExA(key, "tvFormat", nullptr, nullptr, (BYTE*)&format, &size);
    RegCloseKey(key);
    EXPECT_EQ(35u, format); // the United Kingdom's format, which the library's settings load publishes too
}

} // namespace
