// The panel's keyboard and the card's remote control on the running program and the simulated card, driven
// from this process: key sequences posted to the panel and the channel each tunes (the tuner's dividers on
// the card's bus), the letters' commands, remote keys of the card's scenario taken by the panel timer's poll,
// the remote switch of the Y key, and message 264 from another process.
#include "chantable/tvcfg.h"
#include "suite/tvcommands.h"
#include "tunerhw/tvdelay.h"
#include "tvmain_testkit.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <functional>
#include <string>
#include <vector>

using namespace testsupport;
using namespace tvtest;

namespace
{

const char kBusLog[] = "TVKEYS.LOG";
const int kEsc = VK_ESCAPE, kEnter = VK_RETURN;

std::string TvIni()
{
    return WinDirFile("MVNTV.INI");
}
std::string FmIni()
{
    return WinDirFile("MVNTVFM.INI");
}

// The tuner's divider write for a picture carrier of the NTSC tuner (intermediate frequency 45.75 MHz,
// 62.5 kHz steps), as the bus log shows it.
std::string DividerLine(double carrierMHz)
{
    const int divider = (int)((carrierMHz + 45.75) * 16 + 0.5);
    char line[32];
    snprintf(line, sizeof(line), "C0 W %02X %02X ok", (divider >> 8) & 0xFF, divider & 0xFF);
    return line;
}

// Picture carriers of the US channel plans (MHz).
double AirCarrier(int channel)
{
    if (channel <= 4)
        return 55.25 + 6 * (channel - 2);
    if (channel <= 6)
        return 77.25 + 6 * (channel - 5);
    if (channel <= 13)
        return 175.25 + 6 * (channel - 7);
    return 471.25 + 6 * (channel - 14);
}
double CableCarrier(int channel)
{
    if (channel == 1)
        return 73.25;
    if (channel <= 13)
        return AirCarrier(channel);
    if (channel <= 22)
        return 121.25 + 6 * (channel - 14);
    if (channel <= 94)
        return 217.25 + 6 * (channel - 23);
    if (channel <= 99)
        return 91.25 + 6 * (channel - 95);
    return 649.25 + 6 * (channel - 100);
}

// Every channel of both bands listed, each at its own logical position.
std::string ChannelTable()
{
    TVCFG cfg;
    memset(&cfg, 0, sizeof(cfg));
    for (int i = 0; i < TV_AIR_CHANNELS; i++) {
        cfg.air[i] = TVCHINFO{128, (uint8_t)(i + 1), 1, (uint8_t)i, ""};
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

bool WaitUntil(const std::function<bool()>& done, DWORD timeoutMs)
{
    const DWORD start = GetTickCount();
    while (!done()) {
        if (GetTickCount() - start > timeoutMs)
            return false;
        Sleep(20);
    }
    return true;
}

std::string Title(HWND panel)
{
    char text[64] = "";
    GetWindowTextA(panel, text, sizeof(text));
    return text;
}

class TvmainKeys : public TvmainTest
{
  protected:
    void SetUp() override
    {
        TvmainTest::SetUp();
        card_ = std::make_unique<ScopedFile>(WinDirFile("QLCARD.INI"));
        bus_ = std::make_unique<ScopedFile>(WinDirFile(kBusLog));
        Scenario("");
        SetEnvironmentVariableA(TUNER_SETTLE_ENV, "0");
    }
    void TearDown() override
    {
        SetEnvironmentVariableA(TUNER_SETTLE_ENV, nullptr);
        TvmainTest::TearDown();
        bus_.reset();
        card_.reset();
    }
    // The card's scenario: the built-in world with the bus log and the extra sections given.
    void Scenario(const std::string& more)
    {
        WriteFileBytes(card_->path(), std::string("[Card]\r\nBusLog=") + kBusLog + "\r\n" + more);
    }
    static void FmKey(const char* section, const char* key, const char* value)
    {
        WritePrivateProfileStringA(section, key, value, FmIni().c_str());
    }
    // A program folder with the seed's shared settings and the channel table; MVNTV.INI holds tvIni.
    std::string Folder(const std::string& tvIni)
    {
        const std::string dir = MakeFolder("tvkeys.tmp", true);
        CopyFileA((dir + "\\MVNTVFM.INI").c_str(), FmIni().c_str(), FALSE);
        WriteFileBytes(dir + "\\TVCFG.BIN", ChannelTable());
        WriteFileBytes(TvIni(), tvIni);
        // A frame wide enough to show the channel name itself: the panel's title is left to the entry.
        WritePrivateProfileStringA("VFW", "Width", "400", TvIni().c_str());
        WritePrivateProfileStringA("VFW", "Height", "300", TvIni().c_str());
        return dir;
    }
    std::vector<std::string> Bus() { return BusLines(WinDirFile(kBusLog)); }
    // The card time of the bus log's last line (ms).
    unsigned long CardTimeNow()
    {
        const std::vector<std::string> lines = ReadLines(WinDirFile(kBusLog));
        return lines.empty() ? 0 : strtoul(lines.back().c_str(), nullptr, 10);
    }
    // The tuner's divider writes from a position of the bus log on (a control and band byte pair begins
    // with bit 7 set, a divider of the band never does).
    std::vector<std::string> DividersFrom(size_t from)
    {
        std::vector<std::string> out;
        const std::vector<std::string> bus = Bus();
        for (size_t i = from; i < bus.size(); i++) {
            if (bus[i].rfind("C0 W ", 0) == 0 && bus[i].size() == DividerLine(100).size() &&
                strtoul(bus[i].substr(5, 2).c_str(), nullptr, 16) < 0x80)
                out.push_back(bus[i]);
        }
        return out;
    }
    // The reads of the remote receiver from a position of the bus log on.
    int ReceiverReadsFrom(size_t from)
    {
        int n = 0;
        const std::vector<std::string> bus = Bus();
        for (size_t i = from; i < bus.size(); i++)
            n += bus[i].rfind("30 W 40 R ", 0) == 0;
        return n;
    }
    // Posts the keys, then Esc, which ends any entry left open and titles the panel with the current channel;
    // returns the dividers the keys led to and that title. Keys that arrive while a channel is being tuned
    // are dropped, so Esc is posted again until its title shows.
    std::vector<std::string> Keys(HWND panel, const std::vector<int>& keys, std::string* title)
    {
        SendMessageA(panel, WM_SETTEXT, 0, (LPARAM) "-");
        const size_t from = Bus().size();
        for (int k : keys)
            PostMessageA(panel, WM_KEYDOWN, (WPARAM)k, 0);
        int polls = 0;
        EXPECT_TRUE(WaitUntil(
            [&] {
                if (polls++ % 10 == 0)
                    PostMessageA(panel, WM_KEYDOWN, kEsc, 0);
                return Title(panel).rfind("CH.", 0) == 0;
            },
            10000));
        *title = Title(panel);
        return DividersFrom(from);
    }
    // Waits until the panel takes keys again (a tuning in progress drops them): its Esc title shows.
    std::string WaitIdle(HWND panel)
    {
        std::string title;
        Keys(panel, {}, &title);
        return title;
    }

    std::unique_ptr<ScopedFile> card_, bus_;
};

// Key sequences posted to the panel on both bands: the channel each tunes (none when dropped) and the
// channel the panel's Esc title names afterwards.
TEST_F(TvmainKeys, DigitSequencesTuneOnBothBands)
{
    const struct {
        const char* name;
        const char* tvIni;
        bool air;
        struct Row {
            const char* name;
            std::vector<int> keys;
            int tuned; // 0: nothing tuned
            int current;
        };
        std::vector<Row> rows;
    } bands[] = {
        {"air", "[VFW]\r\nSource=5\r\n[TV]\r\nAirChannel=1\r\n", true,
         {
             {"Esc alone", {}, 0, 2},
             {"Enter 3", {kEnter, '3'}, 13, 13},
             {"Enter Enter", {kEnter, kEnter}, 10, 10},
             {"4 2 at once", {'4', '2'}, 42, 42},
             {"0 0 clears", {'0', '0'}, 0, 42},
             {"9 9 out of range", {'9', '9'}, 0, 42},
             {"Esc during an entry", {'5'}, 0, 42},
             {"numeric pad 7 then 0", {VK_NUMPAD0 + 7, VK_NUMPAD0}, 70 /*dropped*/, 42},
             {"Space ends an entry", {'6', VK_SPACE}, 6, 6},
             {"Space alone does nothing", {VK_SPACE}, 0, 6},
         }},
        {"cable", "[VFW]\r\nSource=4\r\n[TV]\r\nCableChannel=1\r\n", false,
         {
             {"Enter 1 5", {kEnter, '1', '5'}, 115, 115},
             {"Enter 5", {kEnter, '5'}, 105, 105},
             {"Enter Enter", {kEnter, kEnter}, 100, 100},
             {"4 2 at once", {'4', '2'}, 42, 42},
             {"Enter 2 6 out of range", {kEnter, '2', '6'}, 0, 42},
             {"0 0 clears", {'0', '0'}, 0, 42},
             {"Enter 1 left open", {kEnter, '1'}, 0, 42},
         }},
    };
    for (const auto& band : bands) {
        SCOPED_TRACE(band.name);
        auto tv = Launch(Folder(band.tvIni));
        HWND panel = tv->WaitReady();
        ASSERT_NE(nullptr, panel);
        for (const auto& row : band.rows) {
            SCOPED_TRACE(row.name);
            std::string title;
            const std::vector<std::string> dividers = Keys(panel, row.keys, &title);
            const bool tunes = row.tuned != 0 && row.tuned <= (band.air ? 69 : 125);
            if (tunes) {
                ASSERT_FALSE(dividers.empty());
                EXPECT_EQ(DividerLine(band.air ? AirCarrier(row.tuned) : CableCarrier(row.tuned)), dividers[0]);
            } else {
                EXPECT_TRUE(dividers.empty()) << ::testing::PrintToString(dividers);
            }
            char expected[16];
            snprintf(expected, sizeof(expected), "CH.%02d", row.current);
            EXPECT_EQ(expected, title);
        }
        // One digit alone is tuned by the entry's time-out, two seconds after the key.
        const size_t from = Bus().size();
        const DWORD start = GetTickCount();
        PostMessageA(panel, WM_KEYDOWN, '4', 0);
        ASSERT_TRUE(WaitUntil([&] { return !DividersFrom(from).empty(); }, 10000));
        EXPECT_GE(GetTickCount() - start, 1900u);
        EXPECT_EQ(DividerLine(band.air ? AirCarrier(4) : CableCarrier(4)), DividersFrom(from)[0]);
        EXPECT_EQ("CH.04", WaitIdle(panel));
        // The panel's digit and Enter buttons type the same entry.
        const struct {
            std::vector<int> commands;
            int tuned;
        } buttons[] = {{{IDM_DIGIT_1 + 3, IDM_DIGIT_1 + 1}, 42},
                       {{IDM_KEY_ENTER, IDM_DIGIT_1 + 4}, band.air ? 15 : 105}};
        for (const auto& b : buttons) {
            const size_t at = Bus().size();
            for (int command : b.commands)
                SendMessageA(panel, WM_COMMAND, (WPARAM)command, 0);
            EXPECT_TRUE(WaitUntil([&] { return !DividersFrom(at).empty(); }, 10000));
            const double carrier = band.air ? AirCarrier(b.tuned) : CableCarrier(b.tuned);
            EXPECT_EQ(std::vector<std::string>{DividerLine(carrier)}, DividersFrom(at));
            char expected[16];
            snprintf(expected, sizeof(expected), "CH.%02d", b.tuned);
            EXPECT_EQ(expected, WaitIdle(panel));
        }
        EXPECT_EQ(0, tv->PowerOff());
        EXPECT_EQ(band.air ? "14" : "104", IniFileValue(TvIni(), "TV", band.air ? "AirChannel" : "CableChannel"));
    }
}

// Digits on composite first switch to the band of [VFW] TVtype, then enter the number there; A gives the air
// source and the tuner panel's width.
TEST_F(TvmainKeys, DigitsOnCompositeAndTheLetters)
{
    for (const char* type : {"5", "4"}) {
        SCOPED_TRACE(type);
        const bool air = type[0] == '5';
        auto tv = Launch(Folder(std::string("[VFW]\r\nSource=0\r\nTVtype=") + type + "\r\n"));
        HWND panel = tv->WaitReady();
        ASSERT_NE(nullptr, panel);
        RECT r;
        GetClientRect(panel, &r);
        EXPECT_EQ(450, r.right) << "the narrow panel of the other sources";
        // The first digit switches the source, and keys that come meanwhile are dropped: the second digit
        // follows once the first shows in the title.
        const size_t from = Bus().size();
        PostMessageA(panel, WM_KEYDOWN, '2', 0);
        EXPECT_TRUE(WaitUntil([&] { return Title(panel) == "2"; }, 10000)) << Title(panel);
        std::string title;
        const std::vector<std::string> dividers = Keys(panel, {'3'}, &title);
        ASSERT_FALSE(dividers.empty());
        EXPECT_EQ(DividerLine(air ? AirCarrier(23) : CableCarrier(23)), dividers.back());
        EXPECT_GE(DividersFrom(from).size(), 2u) << "the band's own channel first";
        EXPECT_EQ("CH.23", title);
        EXPECT_EQ(type, IniFileValue(TvIni(), "VFW", "TVtype"));
        EXPECT_EQ(0, tv->PowerOff());
        EXPECT_EQ(type, IniFileValue(TvIni(), "VFW", "Source"));
    }
    auto tv = Launch(Folder("[VFW]\r\nSource=0\r\nTVtype=4\r\n"));
    HWND panel = tv->WaitReady();
    ASSERT_NE(nullptr, panel);
    PostMessageA(panel, WM_KEYDOWN, 'A', 0);
    EXPECT_TRUE(WaitUntil(
        [&] {
            RECT r;
            GetClientRect(panel, &r);
            return r.right == 566;
        },
        10000));
    EXPECT_TRUE(WaitUntil([&] { return IniFileValue(TvIni(), "VFW", "TVtype") == "5"; }, 10000));
    EXPECT_EQ(0, tv->PowerOff());
    EXPECT_EQ("5", IniFileValue(TvIni(), "VFW", "Source"));
}

// Message 264 from another process: 1 for a mapped key (Mute), 0 for key 33 and for a code beyond the keys.
TEST_F(TvmainKeys, Message264AnswersForMappedKeys)
{
    auto tv = Launch(Folder("[VFW]\r\nSource=4\r\n"));
    HWND panel = tv->WaitReady();
    ASSERT_NE(nullptr, panel);
    const struct {
        WPARAM key;
        LRESULT result;
    } cases[] = {{21, 1}, {21, 1}, {33, 0}, {12, 0}, {63, 0}, {64, 0}, {26, 1}, {0, 1}, {23, 1}};
    for (const auto& c : cases)
        EXPECT_EQ(c.result, SendMessageA(panel, 264, c.key, 0)) << c.key;
    EXPECT_EQ(0, tv->PowerOff());
}

// Remote presses of the card's scenario, polled by the panel timer: channel up twice, channel down, volume up
// twice in 300 ms (both taken: an exempt key), mute twice in 300 ms (taken once: the sound stays muted, so a
// later channel change leaves the audio processor alone). With the remote switched off by the Y key, a press
// is not read; switched on again, it is. (The card's library takes a code seen again within 250 ms for the
// same press, and a channel change holds the poll, so that presses made meanwhile wait in the receiver: the
// repeats come 300 ms apart, and every press comes after the tuning before it has ended.)
TEST_F(TvmainKeys, RemotePressesArePolledAndFiltered)
{
    // Card times (ms) of the presses, well after the start-up has finished polling (which, with the preview
    // graph built at start-up, can take the card's clock past eight seconds on a loaded machine).
    const unsigned long t0 = 15000;
    const unsigned long offKey = t0 + 9000; // taken only once the remote is on again
    char remote[256];
    snprintf(remote, sizeof(remote),
             "[Remote]\r\nKey=%lu,0x1A\r\nKey=%lu,0x1A\r\nKey=%lu,0x1E\r\nKey=%lu,0x1B\r\nKey=%lu,0x1B\r\n"
             "Key=%lu,0x15\r\nKey=%lu,0x15\r\nKey=%lu,0x1A\r\n",
             t0, t0 + 1500, t0 + 3000, t0 + 4500, t0 + 4800, t0 + 6000, t0 + 6300, offKey);
    Scenario(remote);
    const std::string dir = Folder("[VFW]\r\nSource=4\r\n[TV]\r\nCableChannel=1\r\n");
    FmKey("Remote", "GpioTimer", "50");
    FmKey("AV", "Processor", "1");
    auto tv = Launch(dir);
    HWND panel = tv->WaitReady();
    ASSERT_NE(nullptr, panel);
    ASSERT_LT(CardTimeNow() + 1000, t0) << "the start-up took too long for the scenario's times";
    const size_t from = Bus().size();
    EXPECT_GT(ReceiverReadsFrom(0), 0) << "the panel timer polls the receiver";
    const std::vector<std::string> steps = {DividerLine(61.25), DividerLine(67.25), DividerLine(61.25)};
    EXPECT_TRUE(WaitUntil([&] { return DividersFrom(from).size() >= 3; }, 30000));
    EXPECT_EQ(steps, DividersFrom(from));
    // The volume and mute presses (the receiver's polls keep the card's time going).
    EXPECT_TRUE(WaitUntil([&] { return CardTimeNow() > t0 + 7000; }, 30000));
    // Each volume step sends the audio processor its volume, beginning with "FF 00": two of them between the
    // first volume press read and the first mute press read.
    int volumeSteps = 0;
    bool inVolume = false;
    for (const std::string& line : Bus()) {
        if (line.rfind("30 W 40 R 1B", 0) == 0)
            inVolume = true;
        else if (line.rfind("30 W 40 R 15", 0) == 0)
            break;
        else if (inVolume)
            volumeSteps += line == "88 W FF 00 ok";
    }
    EXPECT_EQ(2, volumeSteps);
    // The remote off: the last press is not taken while the card's time passes it.
    WaitIdle(panel);
    SendMessageA(panel, WM_KEYDOWN, 'Y', 0);
    const size_t offFrom = Bus().size();
    EXPECT_TRUE(WaitUntil(
        [&] {
            // Some bus traffic, to read the card's time: the current channel (3) tuned again.
            SendMessageA(panel, WM_COMMAND, IDM_CHANNEL_GOTO, 2);
            return CardTimeNow() > offKey + 500;
        },
        15000));
    EXPECT_EQ(0, ReceiverReadsFrom(offFrom)) << "the receiver was read with the remote off";
    for (const std::string& d : DividersFrom(offFrom))
        EXPECT_EQ(DividerLine(61.25), d) << "a channel step with the remote off";
    // The mute was taken once: a channel change while muted leaves the audio processor alone.
    const size_t upFrom = Bus().size();
    WaitIdle(panel);
    SendMessageA(panel, WM_KEYDOWN, 'Y', 0);
    EXPECT_TRUE(WaitUntil([&] { return DividersFrom(upFrom).size() >= 1; }, 10000));
    EXPECT_EQ(DividerLine(67.25), DividersFrom(upFrom)[0]);
    int processor = 0;
    const std::vector<std::string> after = Bus();
    for (size_t i = upFrom; i < after.size(); i++)
        processor += after[i].rfind("88 ", 0) == 0;
    EXPECT_EQ(0, processor) << "the sound is not muted";
    WaitIdle(panel);
    EXPECT_EQ(0, tv->PowerOff());
}

} // namespace
