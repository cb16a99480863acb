// The shipped tunerhw.dll on a Bt848/878 board whose registers belong to the register server "BT4NT": the
// stand-in server (tests/standins) keeps a Bt848 register file whose I2C controller and GPIO lines reach a
// simulated board. The tests drive the library through its exports only and read the server's registers,
// its request log and the board's chips. The card key Software\Morvane\BTTV comes from the card
// configuration utility's writer.
#include "cardkey_writer.h"
#include "importhook.h"
#include "regsnapshot.h"
#include "tvcmd_testenv.h"

#include "tunerhw/tvparam.h"

#include <gtest/gtest.h>

#include <map>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

using namespace tunerhw_test;

namespace
{

// Builds a complete board for a case, runs the library's DLL against it and reads the outcome from
// outside. Board writes the card key and the server's script and starts the server; Load then
// brings in the DLL with its clock replaced and selects the driver. Commands go through the two
// exports, while private window messages ask the server for registers, chips and tuner contents.
// Unload frees the DLL and waits for the server to end, so that the next case can start from a new
// one. Tests that loop over a table repeat this sequence for each row, since the layout is taken
// over at load.
const char kCardKey[] = "Software\\Morvane\\BTTV";
const char kActiveKey[] = "Software\\Morvane\\TV1";
const char kEchoKey[] = "Software\\Morvane\\WDMTV";
const char kModel[] = "BT Test Board";
// These numbers are an agreement with the register server program and have to be changed in both
// together. They lie above WM_APP, the range left to applications for their own messages.
enum {
    MSG_PEEK_REG = WM_APP + 1,
    MSG_PEEK_CHIP = WM_APP + 2,
    MSG_KEY = WM_APP + 3,
    MSG_RELEASE = WM_APP + 4,
    MSG_INPUTS = WM_APP + 5,
    MSG_TUNER = WM_APP + 6,
    MSG_POKE = WM_APP + 7,
    MSG_HANG = WM_APP + 8,
};

std::string ProductionDll()
{
    return testsupport::HostPathToWin(TUNERHW_DLL_PATH);
}

// The library's clock during the tests, in milliseconds. Tests add to it to pass the remote
// control's repeat times without waiting, and the fixture sets it back before each test.
DWORD g_now = 100000;

// Takes the place of timeGetTime in the DLL's import table, so its signature and calling
// convention must be the same as that function's.
DWORD WINAPI TestTime()
{
    return g_now;
}


// GPIO layout of the test board: sound inputs on lines 0-1, the sound mode on 2-3, mute on line 5.
const Card kCardDefaults = {
    {"Company", "Test Boards"},
    {"Product", "BT-878"},
    {"Function", "TV+FM"},
    {"AgpioStart", "0"},
    {"AgpioEnd", "1"},
    {"AudioTV", "1"},
    {"AudioFM", "2"},
    {"AudioLine", "0"},
    {"AudioNC", "3"},
    {"AudioMTS", "3"},
    {"AmutePin", "5"},
    {"AmuteOn", "1"},
    {"AmuteOff", "0"},
    {"GPOE", "0x3F"},
    {"GPIE", "0x0"},
    {"MTSioStart", "2"},
    {"MTSioEnd", "3"},
    {"MTSioST", "1"},
    {"MTSioSAP", "2"},
    {"MTSioMONO", "0"},
    {"TunerI2C", "0xC0"},
    {"TunerBrand", "1"},
    {"RemoteDecoder", "0"},
    {"VideoComposite", "1"},
    {"VideoSVideo", "1"},
    {"VideoTuner", "1"},
    {"RemoteKey00", "0x00120005"},
    {"RemoteKey01", "0x000A0007"},
};

// Chips are listed as name@address, separated by blanks.
const char kPlainBoard[] = "tuner@0xC0";

// Eight digits with leading zeros, the form in which the server logs its parameters, so the result
// can be used directly to search the log.
std::string Hex(DWORD v)
{
    char text[16];
    snprintf(text, sizeof(text), "%08lX", (unsigned long)v);
    return text;
}

class BtBoard : public LibWorld
{
  protected:
    void SetUp() override
    {
        LibWorld::SetUp();
        folder_ = testsupport::ExeDir() + "\\bt4nt.tmp";
        CreateDirectoryA(folder_.c_str(), nullptr);
        script_ = folder_ + "\\bt4nt.ini";
        log_ = folder_ + "\\bt4nt.log";
        program_ = folder_ + "\\BT4NT.EXE";
        cardFile_ = dir_ + "\\btcard.ini";
        testsupport::RemoveFile(scenario_.path());
        g_now = 100000;
        // The server is found by window class and title alone, so one left running from before
        // would answer in place of the one this test starts.
        StopServer();
    }
    void TearDown() override
    {
        // The DLL goes first, because its driver still talks to the server while being freed. The
        // server must have ended before the files are removed, as a running program cannot be
        // deleted, and the folder can be removed only once it is empty.
        lib_.reset();
        StopServer();
        for (const std::string& f : {script_, log_, program_})
            testsupport::RemoveFile(f);
        RemoveDirectoryA(folder_.c_str());
        LibWorld::TearDown();
    }

    // The given entries replace defaults of the same name or add new ones, so a test lists just
    // what differs from the standard board.
    void WriteCard(const Card& card)
    {
        Card values = kCardDefaults;
        for (const auto& kv : card)
            values[kv.first] = kv.second;
        ASSERT_TRUE(WriteCardKey(cardFile_, kModel, kCardKey, values));
    }

    // The card key, the server's board and GPIO lines, and the server started.
    void Board(const Card& card = {}, const char* chips = kPlainBoard, const char* gpio = "")
    {
        // Key and script must be complete before the server and the library start, and the old log
        // is removed so that it holds this board's requests alone. The last step waits for the
        // server's window, because a load before that would find no server.
        WriteCard(card);
        testsupport::WriteFileBytes(script_,
                                    std::string("[Board]\r\nChips=") + chips + "\r\n[Gpio]\r\n" + gpio);
        testsupport::RemoveFile(log_);
        ASSERT_TRUE(
            CopyFileA(testsupport::HostPathToWin(BT4NT_STANDIN_PATH).c_str(), program_.c_str(), FALSE));
        ASSERT_TRUE(testsupport::StartProgram(program_, "", &server_));
        ASSERT_NE(nullptr, testsupport::WaitForWindow("BT4NT", "BT4NT", 15000));
    }
    // Works both for a server started here and for one found by its window. It asks politely first
    // and ends the process only if it is still running after ten seconds. Clearing server_
    // afterwards makes another call harmless, which matters because set-up and tear-down both call
    // it.
    void StopServer()
    {
        if (HWND window = Server()) {
            PostMessageA(window, WM_CLOSE, 0, 0);
            EXPECT_TRUE(testsupport::WaitForWindowGone(window, 10000));
        }
        if (server_.hProcess) {
            if (WaitForSingleObject(server_.hProcess, 10000) != WAIT_OBJECT_0)
                TerminateProcess(server_.hProcess, 1);
            CloseHandle(server_.hProcess);
            CloseHandle(server_.hThread);
            server_ = PROCESS_INFORMATION{};
        }
    }

    int Load()
    {
        lib_.reset(new DllLibrary(ProductionDll()));
        EXPECT_TRUE(lib_->set && lib_->get);
        if (!lib_->set)
            return -100;
        // The clock is hooked before the driver is loaded, so that no time from the real clock
        // gets into the library's repeat logic.
        EXPECT_TRUE(HookImport(lib_->module, "winmm.dll", "timeGetTime", reinterpret_cast<void*>(TestTime)));
        return lib_->set(TVP_LOAD_DRIVER, TV_DRV_BT4NT);
    }
    // The library freed: its driver free tells the server to end.
    void Unload()
    {
        // Resetting the pointer unloads the DLL. Waiting for the server's process is a check and
        // also a need: the next Board copies over the program file, which is not possible while it
        // runs.
        lib_.reset();
        if (server_.hProcess) {
            EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(server_.hProcess, 10000)) << "ended on WM_DESTROY";
        }
    }
    int Set(DWORD command, int value) { return lib_->set(command, value); }
    int Get(DWORD command) { return lib_->get(command); }

    static HWND Server() { return FindWindowA("BT4NT", "BT4NT"); }
    static LRESULT Ask(UINT message, WPARAM wParam, LPARAM lParam = 0)
    {
        // The start value -2 stands for "no answer", so a missing server is not mistaken for a
        // register that holds 0. The timeout keeps a hanging server from blocking the test for
        // good.
        DWORD_PTR result = (DWORD_PTR)-2;
        SendMessageTimeoutA(Server(), message, wParam, lParam, SMTO_BLOCK, 5000, &result);
        return (LRESULT)result;
    }
    static DWORD Reg(int reg) { return (DWORD)Ask(MSG_PEEK_REG, (WPARAM)reg); }
    static DWORD Gpio(int first, int last)
    {
        return (Reg(0x200) >> first) & ((1u << (last - first + 1)) - 1);
    }
    // Address and register share one parameter: register 2 of the chip at 0x84 is asked for as
    // 0x8402.
    static int Chip(int address, int reg) { return (int)Ask(MSG_PEEK_CHIP, (WPARAM)(address << 8 | reg)); }
    static DWORD Tuner() { return (DWORD)Ask(MSG_TUNER, 0); }
    static void PressKey(int code) { Ask(MSG_KEY, (WPARAM)code); }
    static void Release() { Ask(MSG_RELEASE, 0); }
    static void Inputs(DWORD levels) { Ask(MSG_INPUTS, (WPARAM)levels); }
    static void Poke(int reg, DWORD value) { Ask(MSG_POKE, (WPARAM)reg, (LPARAM)value); }

    // The server's request log: "wParam lParam = answer".
    std::vector<std::string> Requests() const { return testsupport::ReadLines(log_); }
    // Removes the log so that a following count covers only the commands sent after this call.
    void ClearRequests() { testsupport::RemoveFile(log_); }
    // The requests that begin with the text.
    std::vector<std::string> RequestsLike(const std::string& begin) const
    {
        std::vector<std::string> out;
        for (const std::string& line : Requests())
            if (line.compare(0, begin.size(), begin) == 0)
                out.push_back(line);
        return out;
    }
    // The library log's texts, without the "Mnnnn=" keys.
    std::vector<std::string> LogTexts() const
    {
        std::vector<std::string> out;
        for (const std::string& line : LogLines()) {
            // Splits at the first equals sign, so a text that contains one itself stays whole.
            // Section headings and other lines that do not begin with M are left out.
            const size_t eq = line.find('=');
            if (line.size() > 1 && line[0] == 'M' && eq != std::string::npos)
                out.push_back(line.substr(eq + 1));
        }
        return out;
    }
    // Needs the complete text to match, not just a part of it.
    bool Logged(const std::string& text) const
    {
        for (const std::string& t : LogTexts())
            if (t == text)
                return true;
        return false;
    }
    static DWORD Active(const char* name)
    {
        // This start value remains when the registry value does not exist, so a missing entry
        // differs from one that holds 0. Echo does the same for the other key.
        DWORD value = 0xDEADBEEF;
        RegGetDword(HKEY_LOCAL_MACHINE, kActiveKey, name, &value);
        return value;
    }
    static DWORD Echo(const char* name)
    {
        DWORD value = 0xDEADBEEF;
        RegGetDword(HKEY_LOCAL_MACHINE, kEchoKey, name, &value);
        return value;
    }
    // The sound tests set this after the load, and the next sound command follows the new value.
    static void SetTvFormat(DWORD format) { RegSetDword(HKEY_LOCAL_MACHINE, kEchoKey, "TVformat", format); }

    std::string folder_, script_, log_, program_, cardFile_;
    // A null process handle means that no server was started here; StopServer and Unload both test
    // for it.
    PROCESS_INFORMATION server_{};
    std::unique_ptr<DllLibrary> lib_;
    testsupport::ScopedFile scenario_{testsupport::WinDirFile("QLCARD.INI")};
    RegKeySnapshot bttv_{HKEY_LOCAL_MACHINE, kCardKey};
    RegKeySnapshot tv1Key_{HKEY_LOCAL_MACHINE, kActiveKey};
    RegKeySnapshot echo_{HKEY_LOCAL_MACHINE, kEchoKey};
};

// --- Load and free ---

TEST_F(BtBoard, LoadSetsTheGpioMasksLogsAndMirrorsTheLayout)
{
    // The receiver settings here select the interrupt-strobed kind, the reason for the interrupt
    // bit checked below. GPIE is given a value other than 0 so that its write can be recognized.
    Board({{"GPIE", "0x800"}, {"GPOE", "0x3F"}, {"RemoteBitS", "0x101"}, {"RemoteDecoder", "864"}});
    ASSERT_EQ(TV_OK, Load());
    EXPECT_EQ(TV_DRV_BT4NT, Get(TVP_DRIVER_TYPE));
    EXPECT_EQ(0x800u, Reg(0x11C));
    EXPECT_EQ(0x3Fu, Reg(0x118));
    EXPECT_EQ(0x8000u, Reg(0x10C) & 0x8000) << "GPIO interrupt enabled for the interrupt-strobed receiver";
    const std::vector<std::string> texts = LogTexts();
    const std::vector<std::string> want = {"TVwdmInitFilters BT4NT", "SetGPIE(mvnWdmExt.GPIE)",
                                           "SetGPOE(mvnWdmExt.GPOE)", "SetGPINTC()"};
    // Looks for the four texts as an ordered subsequence: the index moves on only when the next
    // wanted text appears, and other lines may stand between them. Reaching the full count means
    // that all were found in this order.
    size_t at = 0;
    for (const std::string& t : texts)
        if (at < want.size() && t == want[at])
            at++;
    EXPECT_EQ(want.size(), at) << "in this order";
    const std::string ini = settings_.path();
    // The settings file gets decimal text whatever the card key used: 0x3F becomes 63.
    EXPECT_EQ("63", IniGet("BT4NT", "GPOE", ini));
    EXPECT_EQ("0", IniGet("BT4NT", "AgpioStart", ini));
    EXPECT_EQ("1", IniGet("BT4NT", "AudioTV", ini));
    EXPECT_EQ("2", IniGet("BT4NT", "AudioFM", ini));
    EXPECT_EQ("0", IniGet("BT4NT", "AudioLine", ini));
    EXPECT_EQ("5", IniGet("BT4NT", "AmutePin", ini));
    EXPECT_EQ("1", IniGet("BT4NT", "AmuteOn", ini));
    EXPECT_EQ("BT-878", RegGetString(HKEY_LOCAL_MACHINE, kActiveKey, "Product"));
    Unload();
}

TEST_F(BtBoard, WithoutTheServerReadsAnswerZeroAndTheTunerDoesNotAnswer)
{
    // Only the card key is written, so no server is running. The I2C receiver is configured so
    // that the remote key command too has to try the bus and come back with nothing.
    WriteCard({{"RemoteDecoder", "8448"}, {"RemoteI2C", "0x30"}});
    ASSERT_EQ(nullptr, Server());
    ASSERT_EQ(TV_OK, Load()) << "the load itself needs no register";
    EXPECT_TRUE(Logged("BT4NT window not found"));
    EXPECT_EQ(0, Get(TVP_GPIO_DATA));
    EXPECT_EQ(0, Get(TVP_GPIO_ENABLE));
    // The chip's brightness is a signed offset from the middle, so a register value of 0 reads as
    // 0 + 128.
    EXPECT_EQ(128, Get(TVP_BRIGHTNESS)) << "register 0 read back as the middle value";
    EXPECT_EQ(0xFF, Get(TVP_TUNER_STATUS));
    EXPECT_EQ(255, Set(TVP_TUNER_PLL, 0x06508EA0)) << "no answer is never taken for locked";
    EXPECT_EQ(0, Get(TVP_REMOTE_KEY));
    EXPECT_EQ(TV_OK, Set(TVP_SOURCE, TV_SOURCE_TUNER_CABLE));
}

// A server that does not answer in time counts as missing: the request is given up, not waited for.
TEST_F(BtBoard, AServerThatDoesNotAnswerCountsAsMissing)
{
    Board();
    ASSERT_EQ(TV_OK, Load());
    // The event has to exist before the message is sent, so that the server can signal the moment
    // it begins to hang. The message is posted, since sending it would make the test itself wait.
    TestEvent hanging("BT4NT stand-in hangs");
    PostMessageA(Server(), MSG_HANG, 4000, 0);
    ASSERT_TRUE(hanging.Wait());
    // Measured with the real clock, because the hooked one stands still. The limit of 3500 ms must
    // stay below the hang of 4000 ms, or a library that simply waited for the server would pass as
    // well.
    const DWORD start = GetTickCount();
    EXPECT_EQ(0, Get(TVP_GPIO_ENABLE)) << "the server holds 0x3F";
    EXPECT_LT(GetTickCount() - start, 3500u);
    EXPECT_TRUE(Logged("BT4NT window not found"));
    // The server resumes after its four seconds, well within the ten that Unload allows for its
    // end.
    Unload();
}

// --- Board makers' layouts from the input lines ---

struct DefaultsCase {
    const char* company;
    DWORD brand;  // the card key's TunerBrand
    DWORD inputs; // levels of the input lines at load
    DWORD wantBrand, wantTunerI2C;
};

TEST_F(BtBoard, MakerDefaultsFollowTheInputLines)
{
    const DefaultsCase cases[] = {
        {"Ferrant Ltd", 1, 0x010000, 65, 0xC0}, // line 16 high: the FM tuner
        {"Ferrant Ltd", 33, 0x000008, 1, 0xC0}, // line 16 low, line 3 high
        {"GLIMMO", 33, 0x000000, 2, 0xC0},      // both low
        {"Korpro", 1, 0x400000, 17, 0xC0},      // lines 22-23 = 1
        {"Korpro", 16, 0x400000, 16, 0xC0},     // ... kept for brand 16
        {"KorTV", 1, 0x800000, 2, 0xC0},        // = 2 on brand 1
        {"KorTV", 5, 0x800000, 5, 0xC0},        // ... other brands kept
        {"Harben", 1, 0xC00000, 1, 0xC2},       // = 3: the tuner at 0xC2
        {"Korpro", 1, 0xC00000, 1, 0xC0},       // ... not for this maker
        {"Others", 1, 0xC10008, 1, 0xC0},       // no rule
    };
    for (const DefaultsCase& c : cases) {
        SCOPED_TRACE(std::string(c.company) + " inputs " + Hex(c.inputs));
        Board({{"Company", c.company}, {"TunerBrand", std::to_string(c.brand)}, {"GPOE", "0x10000"}},
              kPlainBoard, ("Inputs=0x" + Hex(c.inputs) + "\r\n").c_str());
        ASSERT_EQ(TV_OK, Load());
        EXPECT_EQ(c.wantBrand, Active("TunerBrand"));
        EXPECT_EQ(c.wantTunerI2C, Active("TunerI2C"));
        // The brand chosen by the rule has to reach the decimal mirror as well as the active-card
        // key.
        EXPECT_EQ(c.wantBrand, (DWORD)atoi(IniGet("TV", "Brand", settings_.path()).c_str()));
        Unload();
    }
}

// The FERRANT layout holds whatever the card key says.
TEST_F(BtBoard, FerrantBoardsGetTheFixedLayout)
{
    Board({{"Company", "FERRANT"},
           {"GPOE", "0x3F"},
           {"AgpioStart", "0"},
           {"AmutePin", "5"},
           {"RemoteDecoder", "0"}},
          kPlainBoard, "Inputs=0x010000\r\n");
    ASSERT_EQ(TV_OK, Load());
    EXPECT_EQ(0x551E00u, Reg(0x118));
    EXPECT_EQ(0u, Reg(0x11C));
    const struct {
        const char* name;
        DWORD value;
    } want[] = {{"TunerBrand", 65}, {"GPOE", 0x551E00}, {"AgpioStart", 9},       {"AgpioEnd", 11},
                {"AudioTV", 2},     {"AmutePin", 11},   {"RemoteDecoder", 2150}, {"RemoteBitmap", 1},
                {"RemoteBit0", 13}, {"RemoteBit5", 23}, {"RemoteBitS", 17},      {"RemoteBitSV", 0}};
    // The active-card key must show the replaced values and not those written above, since it is
    // the record of the layout in use.
    for (const auto& w : want)
        EXPECT_EQ(w.value, Active(w.name)) << w.name;
    EXPECT_EQ("11", IniGet("BT4NT", "AmutePin", settings_.path()));
    Unload();
}

// --- Video ---

struct SourceCase {
    // The sound column follows the default card: AudioLine 0 for the external inputs, AudioTV 1
    // for the tuner and AudioFM 2 for the radio.
    int source;
    DWORD mux;   // register 0x04 bits 5-6
    bool luma;   // bit 6 of 0x2C and 0xAC
    DWORD sound; // the sound-input field (lines 0-1)
};

TEST_F(BtBoard, SourcesSetTheMultiplexerLumaSelectAndSound)
{
    Board();
    ASSERT_EQ(TV_OK, Load());
    Poke(0x04, 0xFF); // bits 7 and 0-3 are not the source's
    const SourceCase cases[] = {
        {TV_SOURCE_SVIDEO, 1, true, 0},         {TV_SOURCE_COMPOSITE, 3, false, 0},
        {TV_SOURCE_CAMERA, 0, false, 0},        {TV_SOURCE_TUNER_CABLE, 2, false, 1},
        {TV_SOURCE_TUNER_ANTENNA, 2, false, 1}, {TV_SOURCE_FM, 3, false, 2},
    };
    for (const SourceCase& c : cases) {
        SCOPED_TRACE("source " + std::to_string(c.source));
        EXPECT_EQ(TV_OK, Set(TVP_SOURCE, c.source));
        // Bit 7 and bits 0 to 3 keep the ones put there before, bits 5 and 6 take the multiplexer
        // value and bit 4 comes out clear. S-Video with 1 gives 0xAF, composite with 3 gives 0xEF.
        EXPECT_EQ(0x8Fu | (c.mux << 5), Reg(0x04));
        EXPECT_EQ(c.luma ? 0x40u : 0u, Reg(0x2C) & 0x40);
        EXPECT_EQ(c.luma ? 0x40u : 0u, Reg(0xAC) & 0x40);
        EXPECT_EQ(c.sound, Gpio(0, 1));
        EXPECT_EQ(c.sound, Echo("AudioSW"));
    }
    Unload();
}

struct PictureCase {
    int command, value;
    // The low eight bits have a register of their own. The ninth bit sits in the control registers
    // 0x2C and 0xAC, one for each field of the picture, and both have to agree.
    int lowReg;
    DWORD low;
    DWORD msb; // the bit of 0x2C/0xAC, 0 when none
    bool msbSet;
    int readBack;
};

// Contrast c = value x 216 / 128 and the saturations u = x 254 / 128, v = x 180 / 128 are 9-bit values.
TEST_F(BtBoard, PictureValuesAndTheirBit8)
{
    Board();
    ASSERT_EQ(TV_OK, Load());
    // For contrast 255, 255 x 216 / 128 is 430 = 0x1AE: 0xAE goes to the low register and the
    // ninth bit is set. Reading back gives 430 x 128 / 216 = 254, one less because both divisions
    // round down. Brightness is stored as value - 128, so 200 becomes 0x48 and 0 becomes 0x80.
    const PictureCase cases[] = {
        {TVP_BRIGHTNESS, 200, 0x28, 0x48, 0, false, 200},
        {TVP_BRIGHTNESS, 0, 0x28, 0x80, 0, false, 0},
        {TVP_HUE, 10, 0x3C, 0x8A, 0, false, 10},
        {TVP_CONTRAST, 255, 0x30, 0xAE, 0x04, true, 254}, // c = 430
        {TVP_CONTRAST, 128, 0x30, 0xD8, 0x04, false, 128},
        {TVP_SATURATION, 128, 0x34, 0xFE, 0x02, false, 128}, // u = 254
        {TVP_SATURATION, 128, 0x38, 0xB4, 0x01, false, 128}, // v = 180
        {TVP_SATURATION, 255, 0x34, 0xFA, 0x02, true, 254},  // u = 506
        {TVP_SATURATION, 255, 0x38, 0x66, 0x01, true, 254},  // v = 358
    };
    for (const PictureCase& c : cases) {
        SCOPED_TRACE("command " + std::to_string(c.command) + " value " + std::to_string(c.value));
        EXPECT_EQ(TV_OK, Set(c.command, c.value));
        EXPECT_EQ(c.low, Reg(c.lowReg));
        if (c.msb) {
            EXPECT_EQ(c.msbSet ? c.msb : 0u, Reg(0x2C) & c.msb);
            EXPECT_EQ(c.msbSet ? c.msb : 0u, Reg(0xAC) & c.msb);
        }
        EXPECT_EQ(c.readBack, Get(c.command));
    }
    // A control bit already as wanted is not written again.
    ClearRequests();
    // The last contrast in the table was 128, which left the ninth bit clear. 100 needs it clear
    // too, so just the low register is written. The request's second number holds register and
    // value together, 0030 and 00A8.
    EXPECT_EQ(TV_OK, Set(TVP_CONTRAST, 100));
    EXPECT_TRUE(RequestsLike("00003803 002C").empty());
    EXPECT_EQ(1u, RequestsLike("00003803 003000A8").size()) << "100 x 216 / 128 = 168";
    Unload();
}

// --- Sound ---

struct ModeCase {
    const char* name;
    Card card;
    DWORD format; // WDMTV TVformat, 0 to leave it
    // The modes are sent one after the other, and only the state after the last one is checked.
    std::vector<int> modes;
    DWORD soundField, modeField; // lines 0-1, 2-3
    std::vector<std::string> logged;
};

TEST_F(BtBoard, SoundModesOfTheBoardMakers)
{
    // Mono follows stereo in these rows because its mode field is 0, the same as on an untouched
    // board; coming from 1, it proves that something was written. On the DM-BT878P+, stereo moves
    // the sound to AudioMTS, 3, and mono brings it back to AudioTV, 1. The maker's name is
    // compared with its capitals, so "wqz" is treated as a plain board.
    const ModeCase cases[] = {
        {"plain stereo", {}, 0, {2}, 0, 1, {}},
        {"plain SAP", {}, 0, {4}, 0, 2, {}},
        {"plain mono", {}, 0, {2, 3}, 0, 0, {}},
        {"WQZ DM-BT878P+ stereo",
         {{"Company", "WQZ"}, {"Product", "DM-BT878P+"}},
         0,
         {2},
         3,
         1,
         {"SetAudio STEREO", "SetAudio MTS"}},
        {"WQZ DM-BT878P+ stereo then mono",
         {{"Company", "WQZ"}, {"Product", "DM-BT878P+"}},
         0,
         {2, 3},
         1,
         0,
         {"SetAudio MONO", "SetAudio MonoTV"}},
        {"Dremont DM-BT878PD+ SAP",
         {{"Company", "Dremont"}, {"Product", "DM-BT878PD+"}},
         0,
         {4},
         3,
         2,
         {"SetAudio SAP"}},
        {"WQZ other product", {{"Company", "WQZ"}, {"Product", "XYZ"}}, 0, {2}, 1, 1, {"SetAudio STEREO"}},
        {"Dremont DM-BT878P+4E leaves the inputs",
         {{"Company", "Dremont"}, {"Product", "DM-BT878P+4E"}},
         0,
         {2},
         0,
         1,
         {"SetAudio STEREO"}},
        {"wqz is another maker", {{"Company", "wqz"}, {"Product", "DM-BT878P+"}}, 0, {4}, 0, 2, {}},
    };
    for (const ModeCase& c : cases) {
        SCOPED_TRACE(c.name);
        Board(c.card);
        ASSERT_EQ(TV_OK, Load());
        for (int mode : c.modes)
            EXPECT_EQ(TV_OK, Set(TVP_AUDIO_MODE, mode));
        EXPECT_EQ(c.soundField, Gpio(0, 1));
        EXPECT_EQ(c.modeField, Gpio(2, 3));
        for (const std::string& text : c.logged)
            EXPECT_TRUE(Logged(text)) << text;
        Unload();
    }
}

TEST_F(BtBoard, MuteLineAndTheSavedInputOfThe4E)
{
    Board();
    ASSERT_EQ(TV_OK, Load());
    ClearRequests();
    EXPECT_EQ(TV_OK, Set(TVP_AUDIO_ENABLE, 0));
    EXPECT_EQ(1u, Gpio(5, 5)) << "AmuteOn";
    EXPECT_EQ(2u, RequestsLike("02003807 ").size()) << "the mute line written twice";
    // The registry holds the enable state as commanded and not the level of the line, which is 1
    // while the sound is off.
    EXPECT_EQ(0u, Echo("AmuteStatus"));
    EXPECT_EQ(TV_OK, Set(TVP_AUDIO_ENABLE, 1));
    EXPECT_EQ(0u, Gpio(5, 5)) << "AmuteOff";
    Unload();

    Board({{"Company", "Dremont"}, {"Product", "DM-BT878P+4E"}});
    ASSERT_EQ(TV_OK, Load());
    EXPECT_EQ(TV_OK, Set(TVP_AUDIO_MODE, 2)); // remembers AudioTV (1) without writing it
    EXPECT_EQ(0u, Gpio(0, 1));
    // Muting this product changes the sound inputs too: the low two bits of 0xAA are 2, none of
    // the values selected so far. Switching the sound on again puts the remembered 1 there,
    // although it had not been written before.
    EXPECT_EQ(TV_OK, Set(TVP_AUDIO_ENABLE, 0));
    EXPECT_EQ(2u, Gpio(0, 1)) << "0xAA on lines 0-1";
    EXPECT_EQ(TV_OK, Set(TVP_AUDIO_ENABLE, 1));
    EXPECT_EQ(1u, Gpio(0, 1)) << "the saved input";
    Unload();
}

struct SkyDartCase {
    // Which lines carry the mode depends on the format, so each row names its own field, an
    // optional extra line and the mode the sound decoder should receive.
    DWORD format;
    int mode;
    int first, last;
    DWORD field;
    int line; // -1 none
    DWORD lineValue;
    int decoderMode; // register 0 of the decoder at 0x84, -1 untouched
};

TEST_F(BtBoard, SkyDartModesByTheTvFormat)
{
    const SkyDartCase cases[] = {
        {1, 2, 16, 17, 2, 21, 0, -1},    {1, 4, 16, 17, 1, 21, 1, -1},    {41, 3, 16, 17, 2, 21, 1, -1},
        {2, 3, 18, 20, 4, -1, 0, -1},    {2, 4, 18, 20, 7, -1, 0, -1},    {17, 2, 16, 17, 0, -1, 0, 0x2A},
        {45, 3, 16, 17, 0, -1, 0, 0x10}, {18, 4, 16, 17, 3, -1, 0, 0x1E}, {44, 9, 16, 17, 1, -1, 0, 0x10},
    };
    for (const SkyDartCase& c : cases) {
        SCOPED_TRACE("format " + std::to_string(c.format) + " mode " + std::to_string(c.mode));
        // All 24 lines are made outputs, so that whichever field the format selects can be driven.
        Board({{"Product", "SkyDart 878"}, {"MTSioStart", "0"}, {"MTSioEnd", "0"}, {"GPOE", "0xFFFFFF"}},
              "tuner@0xC0 MTSDEC@0x84");
        ASSERT_EQ(TV_OK, Load());
        SetTvFormat(c.format);
        EXPECT_EQ(TV_OK, Set(TVP_AUDIO_MODE, c.mode));
        EXPECT_EQ(c.field, Gpio(c.first, c.last));
        if (c.line >= 0) {
            EXPECT_EQ(c.lineValue, Gpio(c.line, c.line));
        }
        if (c.decoderMode >= 0) {
            // Registers 2 and 3 get the same values in every row that uses the decoder, while
            // register 0 alone depends on the mode. An untouched chip still shows 0 in register 2,
            // which the other branch relies on.
            EXPECT_EQ(9, Chip(0x84, 2));
            EXPECT_EQ(0x10, Chip(0x84, 3));
            EXPECT_EQ(c.decoderMode, Chip(0x84, 0));
        } else {
            EXPECT_EQ(0, Chip(0x84, 2)) << "the decoder is not touched";
        }
        Unload();
    }
}

// Channel 2 (55.25 MHz) is the scenario's stereo station, channel 7 (175.25) its second-language one.
TEST_F(BtBoard, ReceivedSoundFromStatusLinesAndTheSoundDecoder)
{
    struct LinesCase {
        DWORD inputs;
        int want;
    } lines[] = {{0x000000, 6}, {0x000040, 4}, {0x000080, 2}, {0x0000C0, 0}};
    Board({{"MTSspST", "6"}, {"MTSsvST", "0"}, {"MTSspSAP", "7"}, {"MTSsvSAP", "0"}});
    ASSERT_EQ(TV_OK, Load());
    for (const LinesCase& c : lines) {
        Inputs(c.inputs);
        EXPECT_EQ(c.want, Get(TVP_AUDIO_STATUS)) << Hex(c.inputs);
    }
    Unload();

    Board({{"Product", "SD4471"}}, "tuner@0xC0 MTSDEC@0x84");
    ASSERT_EQ(TV_OK, Load());
    SetTvFormat(17);
    ASSERT_EQ(TV_OK, Set(TVP_SOURCE, TV_SOURCE_TUNER_CABLE));
    EXPECT_EQ(2, Get(TVP_AUDIO_STATUS)) << "nothing received: these boards still claim stereo";
    ASSERT_EQ(TV_OK, Set(TVP_CHANNEL, 7));
    EXPECT_EQ(6, Get(TVP_AUDIO_STATUS));
    ASSERT_EQ(TV_OK, Set(TVP_CHANNEL, 2));
    EXPECT_EQ(2, Get(TVP_AUDIO_STATUS));
    SetTvFormat(1);
    Inputs(0x040000); // line 18 high, line 19 low: stereo only
    EXPECT_EQ(2, Get(TVP_AUDIO_STATUS));
    Inputs(0x080000);
    EXPECT_EQ(6, Get(TVP_AUDIO_STATUS));
    Unload();
}

// --- Tuner ---

// The tuner address comes from TunerI2C, 0xC0 when it is 0 (a raw 0 would address every chip at once).
TEST_F(BtBoard, ChannelTuningReachesTheTunerAtItsAddress)
{
    // The text goes to the card key, the chip list to the server. In the first row they differ on
    // purpose: 0 in the key must still reach the tuner at 0xC0.
    struct {
        const char* tunerI2C;
        const char* chips;
        int address;
    } cases[] = {{"0", "tuner@0xC0", 0xC0}, {"0xC2", "tuner@0xC2", 0xC2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chips);
        Board({{"TunerI2C", c.tunerI2C}}, c.chips);
        ASSERT_EQ(TV_OK, Load());
        ASSERT_EQ(TV_OK, Set(TVP_SOURCE, TV_SOURCE_TUNER_CABLE));
        EXPECT_EQ(TV_OK, Set(TVP_CHANNEL, 2));
        EXPECT_EQ(0x0650u, Tuner() >> 16) << "(55.25 + 45.75) x 16";
        EXPECT_EQ(0x40, Get(TVP_TUNER_STATUS) & 0x40) << "locked";
        char prefix[32];
        snprintf(prefix, sizeof(prefix), "I2C %02X, DIV 06 50 ", c.address);
        // Only the address and the two divider bytes are compared; the rest of the recorded text
        // is left open.
        EXPECT_EQ(prefix, RegGetString(HKEY_LOCAL_MACHINE, kEchoKey, "I2cDivCon").substr(0, strlen(prefix)));
        // The controller's requests carry the address in the top byte and the control byte 0x83.
        EXPECT_FALSE(RequestsLike("01103807 " + Hex((DWORD)c.address << 24 | 0x065087).substr(0, 8)).empty());
        Unload();
    }
}

// FM 98.1 MHz: (98,100 + 10,700) / 50 = 0x0880 with control word 0x88A5, on the FM sound input.
TEST_F(BtBoard, FmTuning)
{
    Board();
    ASSERT_EQ(TV_OK, Load());
    CountingWindow tv;
    SetFolder("hWndVFW", tv.Decimal());
    Set(TVP_FM_FREQUENCY, 98100);
    // Divider and control word are compared together here, so a correct frequency sent with the
    // wrong control word fails as well.
    EXPECT_EQ(0x088088A5u, Tuner());
    EXPECT_EQ(2u, Gpio(0, 1)) << "AudioFM";
    EXPECT_EQ(98100u, Echo("FmFreq"));
    Unload();
}

TEST_F(BtBoard, GpioCommands)
{
    Board({{"GPOE", "0xFF"}}, kPlainBoard, "Inputs=0xABCD00\r\n");
    ASSERT_EQ(TV_OK, Load());
    EXPECT_EQ(TV_OK, Set(TVP_GPIO_ENABLE, 0x0F));
    EXPECT_EQ(0x0F, Get(TVP_GPIO_ENABLE));
    EXPECT_EQ(TV_OK, Set(TVP_GPIO_DATA, 0x1234A5));
    EXPECT_EQ(0x1234A5u, Reg(0x200));
    // The latch holds 0x1234A5 in full, but the read mixes two sources: 0x1234A5 & 0x0F gives 5,
    // and the inputs add 0xABCD00.
    EXPECT_EQ(0xABCD05, Get(TVP_GPIO_DATA)) << "outputs from the latch, inputs from the lines";
    EXPECT_EQ(0xFFFFFFu, Echo("GpioRMask"));
    Unload();
}

// --- Remote control ---

// FERRANT's receiver: strobe line 17 low while a code is held, the code bit by bit on lines 13, 19, 14, 21,
// 15, 23. A held key repeats every 400 ms.
TEST_F(BtBoard, RemoteOnGpioBitLinesRepeatsAfter400Ms)
{
    Board({{"Company", "Ferrant"}}, kPlainBoard,
          "Inputs=0x010000\r\nStrobe=17,0\r\nBits=13,19,14,21,15,23\r\n");
    ASSERT_EQ(TV_OK, Load());
    EXPECT_EQ(0, Get(TVP_REMOTE_KEY));
    PressKey(0x12);
    // RemoteKey00 is 0x00120005: the upper word is the receiver's code 0x12 and the lower one the
    // key number 5. The command answers with the key number plus 0x40.
    EXPECT_EQ(0x45, Get(TVP_REMOTE_KEY));
    g_now += 300;
    EXPECT_EQ(0, Get(TVP_REMOTE_KEY)) << "the same press";
    // Makes 450 ms since the accepted press, past the 400 ms after which a held key counts again.
    g_now += 150;
    EXPECT_EQ(0x45, Get(TVP_REMOTE_KEY)) << "held: repeated";
    Release();
    g_now += 1000;
    EXPECT_EQ(0, Get(TVP_REMOTE_KEY));
    PressKey(0x33);
    // Moves past the repeat time, so that the 0 comes from the missing table entry and not from
    // the lock on repeats.
    g_now += 1000;
    EXPECT_EQ(0, Get(TVP_REMOTE_KEY)) << "a code of no table entry";
    Unload();
}

// A receiver on a field of lines with a reset line: the reset pulse after each code lets it go.
TEST_F(BtBoard, RemoteOnAGpioFieldWithItsResetPulse)
{
    Board({{"RemoteDecoder", "855"},
           {"RemoteBitmap", "0"},
           {"RemoteStart", "8"},
           {"RemoteEnd", "12"},
           {"RemoteBitS", "17"},
           {"RemoteBitSV", "1"},
           {"RemoteReset", "20"},
           {"RemoteRScode", "1"}},
          kPlainBoard, "Strobe=17,1\r\nField=8,12\r\nReset=20\r\n");
    ASSERT_EQ(TV_OK, Load());
    PressKey(0x0A);
    EXPECT_EQ(0x47, Get(TVP_REMOTE_KEY));
    EXPECT_EQ(0x0Au, Echo("RmreadData"));
    EXPECT_EQ(0u, Gpio(20, 20)) << "pulsed high, then back low";
    // After a second a code still present would be reported again, so the 0 shows that it is
    // really gone.
    g_now += 1000;
    EXPECT_EQ(0, Get(TVP_REMOTE_KEY)) << "the pulse let the code go";
    Unload();
}

TEST_F(BtBoard, RemoteOnTheGpioInterrupt)
{
    Board({{"RemoteDecoder", "864"},
           {"RemoteBitmap", "0"},
           {"RemoteStart", "8"},
           {"RemoteEnd", "12"},
           {"RemoteBitS", "0x101"}},
          kPlainBoard, "Field=8,12\r\n");
    ASSERT_EQ(TV_OK, Load());
    // Takes back the enable bit that the load has set, so that the following poll has to set it
    // anew. That poll reports no key.
    Poke(0x10C, 0);
    EXPECT_EQ(0, Get(TVP_REMOTE_KEY)) << "the first poll only enables the interrupt";
    EXPECT_EQ(0x8000u, Reg(0x10C));
    PressKey(0x12);
    EXPECT_EQ(0x45, Get(TVP_REMOTE_KEY));
    // The poll must clear the interrupt's status bit after reading the code; left standing, it
    // would pass for a new key press on the next poll.
    EXPECT_EQ(0u, Reg(0x100) & 0x200) << "cleared";
    g_now += 1000;
    EXPECT_EQ(0, Get(TVP_REMOTE_KEY)) << "no new interrupt";
    Unload();
}

// An I2C receiver: the same code again after 600 ms is a new press, after 300 ms it is not.
TEST_F(BtBoard, RemoteOnI2cRepeatsAfter500Ms)
{
    Board({{"RemoteDecoder", "8448"}, {"RemoteI2C", "0x30"}}, "tuner@0xC0 remote@0x30");
    ASSERT_EQ(TV_OK, Load());
    EXPECT_EQ(0, Get(TVP_REMOTE_KEY)) << "0xFF: none";
    PressKey(0x12);
    EXPECT_EQ(0x45, Get(TVP_REMOTE_KEY));
    // The time counts from the last accepted press. The one after 300 ms is refused and does not
    // start it afresh, so the next one, 600 ms after the first, is accepted.
    g_now += 300;
    PressKey(0x12);
    EXPECT_EQ(0, Get(TVP_REMOTE_KEY));
    g_now += 300;
    PressKey(0x12);
    EXPECT_EQ(0x45, Get(TVP_REMOTE_KEY)) << "600 ms after the last accepted";
    EXPECT_EQ(0x12u, Echo("RemoteCode"));
    // Compares the first 27 characters, up to the time value, which the test leaves open. "Prev
    // 12" ties the line to a repeated press, when the same code had already been seen.
    bool logged = false;
    for (const std::string& t : LogTexts())
        logged = logged || t.compare(0, 27, "RM[30][00] 12, Prev 12, TM ") == 0;
    EXPECT_TRUE(logged);
    Unload();
}

} // namespace
