// The source commands, the source cycle, the channel list commands and the launchers of outside programs,
// sent to the running program on the simulated card from this process: the panel's width and title, the
// source kept in MVNTV.INI, the decoder's input on the card's bus, the channel table left behind, and the
// command lines that stand-ins of the outside programs log.
#include "chantable/tvcfg.h"
#include "standinkit.h"
#include "suite/tvcommands.h"
#include "tvmain_testkit.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <vector>

using namespace testsupport;
using namespace tvtest;

namespace
{

const char kBusLog[] = "TVSRC.LOG";

std::string TvIni()
{
    return WinDirFile("MVNTV.INI");
}
std::string FmIni()
{
    return WinDirFile("MVNTVFM.INI");
}

// Air channels 2, 3, 7 and 69 listed; every cable channel listed.
std::string ChannelTable()
{
    TVCFG cfg;
    memset(&cfg, 0, sizeof(cfg));
    for (int i = 0; i < TV_AIR_CHANNELS; i++) {
        cfg.air[i] = TVCHINFO{128, (uint8_t)(i + 1), (uint8_t)(i == 1 || i == 2 || i == 6 || i == 68), (uint8_t)i, ""};
        cfg.airLogMap[i] = (uint32_t)i;
    }
    cfg.airLogMap[TV_AIR_CHANNELS] = TV_AIR_CHANNELS;
    for (int i = 0; i < TV_CABLE_CHANNELS; i++) {
        cfg.cable[i] = TVCHINFO{128, (uint8_t)(i + 1), 1, (uint8_t)i, ""};
        cfg.cableLogMap[i] = (uint32_t)i;
    }
    cfg.cableLogMap[TV_CABLE_CHANNELS] = TV_CABLE_CHANNELS;
    return std::string((const char*)&cfg, sizeof(cfg));
}

// The tuner's divider write for a picture carrier of the NTSC tuner, as the bus log shows it.
std::string DividerLine(double carrierMHz)
{
    const int divider = (int)((carrierMHz + 45.75) * 16 + 0.5);
    char line[32];
    snprintf(line, sizeof(line), "C0 W %02X %02X ok", (divider >> 8) & 0xFF, divider & 0xFF);
    return line;
}

class TvmainSource : public TvmainTest
{
  protected:
    void SetUp() override
    {
        TvmainTest::SetUp();
        card_ = std::make_unique<ScopedFile>(WinDirFile("QLCARD.INI"));
        bus_ = std::make_unique<ScopedFile>(WinDirFile(kBusLog));
        WriteFileBytes(card_->path(), std::string("[Card]\r\nBusLog=") + kBusLog + "\r\n");
    }
    void TearDown() override
    {
        TvmainTest::TearDown();
        bus_.reset();
        card_.reset();
    }
    static void FmKey(const char* section, const char* key, const char* value)
    {
        WritePrivateProfileStringA(section, key, value, FmIni().c_str());
    }
    // A program folder with the seed's shared settings and the channel table; MVNTV.INI holds tvIni. The
    // video frame is wide enough to name the channel itself, so the panel's title is the tuning's.
    std::string Folder(const std::string& tvIni)
    {
        const std::string dir = MakeFolder("tvsrc.tmp", true);
        CopyFileA((dir + "\\MVNTVFM.INI").c_str(), FmIni().c_str(), FALSE);
        WriteFileBytes(dir + "\\TVCFG.BIN", ChannelTable());
        WriteFileBytes(TvIni(), tvIni);
        WritePrivateProfileStringA("VFW", "Width", "400", TvIni().c_str());
        WritePrivateProfileStringA("VFW", "Height", "300", TvIni().c_str());
        return dir;
    }
    std::vector<std::string> Bus() { return BusLines(WinDirFile(kBusLog)); }
    // The decoder's input as the last write of its register 0x02 from a position of the bus log on set it
    // (0 composite, 5 tuner, 7 S-Video); -1 when the register was not written.
    int DecoderInputFrom(size_t from)
    {
        const std::vector<std::string> bus = Bus();
        int input = -1;
        for (size_t i = from; i < bus.size(); i++) {
            unsigned value = 0;
            if (sscanf(bus[i].c_str(), "42 W 02 %x ok", &value) == 1)
                input = (int)(value & 0x0F);
        }
        return input;
    }
    static std::string Title(HWND panel)
    {
        char text[64] = "";
        GetWindowTextA(panel, text, sizeof(text));
        return text;
    }
    static int Width(HWND panel)
    {
        RECT r = {};
        GetWindowRect(panel, &r);
        return r.right - r.left;
    }
    static std::string Source() { return IniFileValue(TvIni(), "VFW", "Source"); }

    std::unique_ptr<ScopedFile> card_, bus_;
};

// Air, cable, S-Video and composite each bring the panel's width, its title, the stored source and the
// decoder's input to the source; a source whose switch is off changes nothing.
TEST_F(TvmainSource, SourceCommandsSwitchPanelCardAndSettings)
{
    const std::string dir = Folder("[VFW]\r\nSource=4\r\n[TV]\r\nCableChannel=9\r\nAirChannel=6\r\n");
    auto tv = Launch(dir);
    HWND panel = tv->WaitReady();
    ASSERT_NE(nullptr, panel);
    EXPECT_EQ(566, Width(panel));
    const struct {
        int command;
        const char* source;
        int width;
        const char* title;
        int input;
    } steps[] = {
        {IDM_SRC_COMPOSITE, "0", 450, "Composite", 0},
        {IDM_SRC_AIR, "5", 566, "7", 5},
        {IDM_SRC_SVHS, "1", 450, "S-Video", 7},
        {IDM_SRC_CABLE, "4", 566, "10", 5},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.command);
        const size_t from = Bus().size();
        SendMessageA(panel, WM_COMMAND, s.command, 0);
        EXPECT_EQ(s.source, Source());
        EXPECT_EQ(s.width, Width(panel));
        EXPECT_EQ(s.title, Title(panel));
        EXPECT_EQ(s.input, DecoderInputFrom(from));
    }
    EXPECT_EQ(0, tv->PowerOff());

    // S-Video switched off: its command leaves everything as it was.
    FmKey("Source", "SVHS", "0");
    auto again = Launch(dir);
    panel = again->WaitReady();
    ASSERT_NE(nullptr, panel);
    const size_t from = Bus().size();
    const std::string title = Title(panel);
    SendMessageA(panel, WM_COMMAND, IDM_SRC_SVHS, 0);
    EXPECT_EQ("4", Source());
    EXPECT_EQ(566, Width(panel));
    EXPECT_EQ(title, Title(panel));
    EXPECT_EQ(-1, DecoderInputFrom(from));
    EXPECT_EQ(0, again->PowerOff());
}

// A composite input of the other line standard: the preview graph stops and every command is dropped until
// the settle delay has passed; then commands work again.
TEST_F(TvmainSource, OtherLineStandardDropsCommandsUntilTheSettleDeadline)
{
    WriteFileBytes(card_->path(),
                   std::string("[Card]\r\nBusLog=") + kBusLog + "\r\n[Composite]\r\nLines=625\r\nName=PAL Camera\r\n");
    const std::string dir = Folder("[VFW]\r\nSource=4\r\n");
    FmKey("QL5840", "StdComposite", "PAL");
    FmKey("QL5840", "SourceDelay", "1500");
    auto tv = Launch(dir);
    HWND panel = tv->WaitReady();
    ASSERT_NE(nullptr, panel);
    // A source command sent again and again until the program takes it: how often, and for how long.
    struct TAKEN {
        int tries;
        DWORD ms;
    };
    auto takenAfter = [&](int command, const char* source) {
        const DWORD start = GetTickCount();
        TAKEN t = {0, 0};
        while (GetTickCount() - start < 10000) {
            t.tries++;
            SendMessageA(panel, WM_COMMAND, command, 0);
            t.ms = GetTickCount() - start;
            if (Source() == source)
                return t;
            PumpFor(50);
        }
        t.tries = -1;
        return t;
    };
    EXPECT_EQ(1, takenAfter(IDM_SRC_COMPOSITE, "0").tries); // no deadline pending yet
    EXPECT_EQ(0, DecoderInputFrom(0));
    const TAKEN cable = takenAfter(IDM_SRC_CABLE, "4"); // composite's deadline first
    EXPECT_GT(cable.tries, 1);
    EXPECT_GE(cable.ms, 1400u);
    const TAKEN air = takenAfter(IDM_SRC_AIR, "5"); // back to NTSC: a deadline of its own
    EXPECT_GT(air.tries, 1);
    EXPECT_GE(air.ms, 1400u);
    EXPECT_EQ(1, takenAfter(IDM_SRC_CABLE, "4").tries); // both tuners NTSC: none
    EXPECT_EQ(0, tv->PowerOff());
}

// The source cycle walks the switched-on sources (composite, S-Video, then the tuner band shown last) and
// comes round; with only composite switched on it stays there.
TEST_F(TvmainSource, SourceCycleWalksTheSwitchedOnSources)
{
    const std::string dir = Folder("[VFW]\r\nSource=0\r\nTVtype=5\r\n");
    FmKey("Source", "Cable", "1");
    auto tv = Launch(dir);
    HWND panel = tv->WaitReady();
    ASSERT_NE(nullptr, panel);
    std::vector<std::string> seen;
    for (int i = 0; i < 4; i++) {
        SendMessageA(panel, WM_COMMAND, IDM_SRC_NEXT, 0);
        seen.push_back(Source());
    }
    EXPECT_EQ((std::vector<std::string>{"1", "5", "0", "1"}), seen);
    EXPECT_EQ(0, tv->PowerOff());

    for (const char* key : {"Cable", "Air", "SVHS"})
        FmKey("Source", key, "0");
    WriteFileBytes(TvIni(), "[VFW]\r\nSource=0\r\n");
    auto only = Launch(dir);
    panel = only->WaitReady();
    ASSERT_NE(nullptr, panel);
    for (int i = 0; i < 2; i++) {
        const size_t from = Bus().size();
        SendMessageA(panel, WM_COMMAND, IDM_SRC_NEXT, 0);
        EXPECT_EQ("0", Source());
        EXPECT_EQ(0, DecoderInputFrom(from));
        EXPECT_EQ("Composite", Title(panel));
    }
    EXPECT_EQ(0, only->PowerOff());
}

// Channel Del takes the channel off the list and steps on in the direction of the last step; Add and the
// list toggle put channels on the list. The table saved at exit holds the result.
TEST_F(TvmainSource, ChannelDelStepsOnInTheLastDirection)
{
    const std::string dir = Folder("[VFW]\r\nSource=5\r\n[TV]\r\nAirChannel=6\r\n");
    auto tv = Launch(dir);
    HWND panel = tv->WaitReady();
    ASSERT_NE(nullptr, panel);
    auto firstDivider = [&](int command) {
        const size_t from = Bus().size();
        SendMessageA(panel, WM_COMMAND, command, 0);
        const std::vector<std::string> bus = Bus();
        for (size_t i = from; i < bus.size(); i++) {
            if (bus[i].rfind("C0 W ", 0) == 0)
                return bus[i];
        }
        return std::string("<none>");
    };
    EXPECT_EQ(DividerLine(61.25), firstDivider(IDM_CHANNEL_DOWN)); // 7 -> 3
    EXPECT_EQ(DividerLine(55.25), firstDivider(IDM_CHANNEL_DEL));  // 3 off the list, on down to 2
    EXPECT_EQ(DividerLine(801.25), firstDivider(IDM_CHANNEL_DEL)); // 2 off, down round to 69
    SendMessageA(panel, WM_COMMAND, IDM_CHANNEL_GOTO, 3);          // channel 4, not listed
    SendMessageA(panel, WM_COMMAND, IDM_CHANNEL_ADD, 0);
    SendMessageA(panel, WM_COMMAND, IDM_CHANNEL_GOTO, 4);          // channel 5, not listed
    SendMessageA(panel, WM_COMMAND, IDM_CHANNEL_LIST_TOGGLE, 0);
    SendMessageA(panel, WM_COMMAND, IDM_CHANNEL_GOTO, 6);          // channel 7, listed
    SendMessageA(panel, WM_COMMAND, IDM_CHANNEL_LIST_TOGGLE, 0);
    EXPECT_EQ(0, tv->PowerOff());
    const std::string table = ReadFileBytes(dir + "\\TVCFG.BIN");
    ASSERT_EQ(sizeof(TVCFG), table.size());
    const TVCFG* cfg = reinterpret_cast<const TVCFG*>(table.data());
    std::vector<int> listed;
    for (int i = 0; i < TV_AIR_CHANNELS; i++) {
        if (cfg->air[i].listed)
            listed.push_back(i + 1);
    }
    EXPECT_EQ((std::vector<int>{4, 5, 69}), listed);
}

// The launchers, each with a stand-in for the outside program that logs how it was started.
class TvmainLaunch : public TvmainSource
{
  protected:
    void TearDown() override
    {
        TvmainSource::TearDown();
        for (const std::string& d : dirs_)
            standin::RemovePrograms(d);
    }
    // A folder holding a copy of the stand-in under the file name; the stand-in's log path beside it.
    std::string StandinIn(const std::string& folder, const char* fileName)
    {
        CreateDirectoryA(folder.c_str(), nullptr);
        dirs_.push_back(folder);
        const std::string copy = standin::CopyAs(folder, fileName);
        EXPECT_FALSE(copy.empty());
        const std::string log = folder + "\\standin.log";
        RemoveFile(log);
        return log;
    }
    std::vector<std::string> dirs_;
};

// The teletext setting is the user's command line: the text before ";" without its trailing blanks, started
// as it stands.
TEST_F(TvmainLaunch, TeletextStartsTheSettingsCommandLine)
{
    const std::string log = StandinIn("C:\\tt", "tt.exe");
    const std::string dir = Folder("[VFW]\r\nSource=4\r\n");
    FmKey("TV", "System", "32"); // teletext is broadcast outside the NTSC countries
    FmKey("TV", "WSText", "1");
    FmKey("TV", "WSTapp", "C:\\tt\\tt.exe /x   ; comment");
    auto tv = Launch(dir);
    HWND panel = tv->WaitReady();
    ASSERT_NE(nullptr, panel);
    SendMessageA(panel, WM_COMMAND, IDM_TELETEXT, 0);
    ASSERT_GE(standin::WaitLine(log, "cwd="), 0);
    const std::vector<std::string> lines = ReadLines(log);
    EXPECT_GE(standin::FindLine(lines, "start args "), 0);
    const std::string start = lines[standin::FindLine(lines, "start args ")];
    EXPECT_EQ("cmdline=C:\\tt\\tt.exe /x", start.substr(start.find("cmdline=")));
    EXPECT_EQ(0, tv->PowerOff());
}

// DVD authoring: the program found through its registry folder is started by its full path, and the TV
// program ends (Power Off was posted).
TEST_F(TvmainLaunch, DvdAuthoringStartsByFullPathAndThePanelCloses)
{
    ScopedRegTree sonic(HKEY_LOCAL_MACHINE, "SOFTWARE\\Sonic Solutions");
    const std::string folder = ExeDir() + "\\dvdit folder.tmp";
    const std::string log = StandinIn(folder, "DVDit.EXE");
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Sonic Solutions\\DVDit\\Preference", 0,
                                             nullptr, 0, KEY_WRITE, nullptr, &key, nullptr));
    RegSetValueExA(key, "DVDit", 0, REG_SZ, (const BYTE*)folder.c_str(), (DWORD)folder.size() + 1);
    RegCloseKey(key);
    const std::string dir = Folder("[VFW]\r\nSource=4\r\n");
    FmKey("TV", "DVD Editing", "SonicDVDit 2.5");
    auto tv = Launch(dir);
    HWND panel = tv->WaitReady();
    ASSERT_NE(nullptr, panel);
    PostMessageA(panel, WM_COMMAND, IDM_DVD_EDIT, 0);
    EXPECT_EQ(0, tv->WaitExit());
    ASSERT_GE(standin::WaitLine(log, "cwd="), 0);
    const std::vector<std::string> lines = ReadLines(log);
    const int arg0 = standin::FindLine(lines, "arg 0=");
    ASSERT_GE(arg0, 0);
    EXPECT_EQ("arg 0=" + folder + "\\DVDit.EXE", lines[arg0]);
    EXPECT_LT(standin::FindLine(lines, "arg 1="), 0);
}

// Help without the .HLP file: the compiled help viewer with the .CHM file's name as its one argument.
TEST_F(TvmainLaunch, HelpOpensTheChmWithTheViewer)
{
    const std::string dir = Folder("[VFW]\r\nSource=4\r\n");
    const std::string log = StandinIn(dir, "HH.EXE");
    WriteFileBytes(dir + "\\tvmain.CHM", "help");
    auto tv = Launch(dir);
    HWND panel = tv->WaitReady();
    ASSERT_NE(nullptr, panel);
    SendMessageA(panel, WM_COMMAND, IDM_HELP, 0);
    ASSERT_GE(standin::WaitLine(log, "cwd="), 0);
    const std::vector<std::string> lines = ReadLines(log);
    EXPECT_GE(standin::FindLine(lines, "arg 1=tvmain.CHM"), 0);
    EXPECT_LT(standin::FindLine(lines, "arg 2="), 0);
    EXPECT_EQ(0, tv->PowerOff());
}

} // namespace
