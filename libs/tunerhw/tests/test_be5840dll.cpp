// tunerhw.dll as the remote panel and the tray helper load it, on the simulated card the card's filter
// module makes for this process from QLCARD.INI: nothing of the test stands between the library and the
// card. The card is seen through its bus log file and through I2C reads of the test's own over the same
// registered capture filter. Also: the card key the prefix's set-up installed from the shipped description.
#include "cardkey_writer.h"
#include "regsnapshot.h"
#include "tvcmd_testenv.h"

#include "encdriver/capperiph.h"
#include "graphhelp/graphhelp.h"
#include "suite/registry.h"
#include "backends/be5840/tvbe5840.h"
#include "tunerhw/tvparam.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

using namespace tunerhw_test;

namespace
{

const char kCardKey[] = "Software\\Morvane\\QLTV";
const char kModel[] = "QL5840 PCI MPEG TV";
const char kBusLog[] = "QL5840D.LOG";

std::string ProductionDll()
{
    return testsupport::HostPathToWin(TUNERHW_DLL_PATH);
}

std::string ShippedCardFile()
{
    return testsupport::DataDir() + "\\cardconfig.INI";
}


// One I2C transfer of the test's own through the card's capture filter: the register written, one byte read.
int I2cReadByte(BYTE address, BYTE reg)
{
    IBaseFilter* capture = AMwdmFindDevice(CLSID_VideoInputDeviceCategory, QLWDM_CAPTURE_NAME);
    if (!capture)
        return -100;
    IKsPropertySet* props = nullptr;
    int value = -101;
    if (SUCCEEDED(capture->QueryInterface(IID_IKsPropertySet, (void**)&props))) {
        KSPROPERTY_CAPTURE_I2C_ACCESS_S record = {};
        record.DeviceAddress = address;
        record.WriteData[0] = reg;
        record.WriteCount = 1;
        record.ReadCount = 1;
        DWORD returned = 0;
        const ULONG offset = offsetof(KSPROPERTY_CAPTURE_I2C_ACCESS_S, DeviceAddress);
        if (SUCCEEDED(props->Get(PROPSETID_CAP_PERIPHERAL, KSPROPERTY_CAP_PERIPHERAL_I2C,
                                 reinterpret_cast<BYTE*>(&record) + offset, sizeof(record) - offset, &record,
                                 sizeof(record), &returned)) &&
            returned)
            value = (int)record.ReadData[0];
        props->Release();
    }
    capture->Release();
    return value;
}

class ProcessCard : public LibWorld
{
  protected:
    // The card reads its scenario once per process, when its first filter is made.
    static void SetUpTestSuite()
    {
        scenario_ = new testsupport::ScopedFile(testsupport::WinDirFile("QLCARD.INI"));
        busLog_ = new testsupport::ScopedFile(testsupport::WinDirFile(kBusLog));
        testsupport::WriteFileBytes(scenario_->path(), std::string("[Card]\r\nBusLog=") + kBusLog +
                                                           "\r\n[Remote]\r\nKey=0,0x05\r\nKey=0,0x40\r\n");
    }
    static void TearDownTestSuite()
    {
        delete busLog_;
        delete scenario_;
    }
    void SetUp() override
    {
        LibWorld::SetUp();
        com_ = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    }
    void TearDown() override
    {
        if (SUCCEEDED(com_))
            CoUninitialize();
        LibWorld::TearDown();
    }
    size_t BusMark() const { return testsupport::ReadFileBytes(busLog_->path()).size(); }
    std::vector<std::string> BusSince(size_t mark) const { return BusLogSince(busLog_->path(), mark); }
    static bool Has(const std::vector<std::string>& lines, const std::string& line)
    {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    static testsupport::ScopedFile* scenario_;
    static testsupport::ScopedFile* busLog_;
    RegKeySnapshot qltv_{HKEY_LOCAL_MACHINE, kCardKey};
    RegKeySnapshot tv1_{HKEY_LOCAL_MACHINE, "Software\\Morvane\\TV1"};
    RegKeySnapshot kestral_{HKEY_LOCAL_MACHINE, "Software\\KESTRAL"};
    RegKeySnapshot quarLon_{HKEY_LOCAL_MACHINE, "Software\\Quar Lon"};
    RegKeySnapshot quarlon_{HKEY_LOCAL_MACHINE, "Software\\Quarlon"};
    HRESULT com_ = E_FAIL;
};
testsupport::ScopedFile* ProcessCard::scenario_;
testsupport::ScopedFile* ProcessCard::busLog_;

// The prefix's set-up wrote the simulated card's key from the shipped description, as the card configuration
// utility would; only the values the library itself keeps there (the last sound input and mode) may differ.
TEST_F(ProcessCard, PrefixHoldsTheShippedCardsKey)
{
    const std::string installed = CardKeyDump(kCardKey);
    ASSERT_NE("<no key>", installed) << "the prefix set-up (build/prefix-setup/cardkey.sh) has not run";
    ASSERT_TRUE(CardKeyWrite(ShippedCardFile(), kModel));
    const std::string shipped = CardKeyDump(kCardKey);
    std::istringstream a(installed), b(shipped);
    std::string la, lb;
    int lines = 0;
    while (std::getline(a, la) && std::getline(b, lb)) {
        lines++;
        if (la.compare(0, 8, "AudioSW=") == 0 || la.compare(0, 8, "MTSioSW=") == 0)
            continue;
        EXPECT_EQ(lb, la);
    }
    EXPECT_EQ(104, lines);
}

// The card configuration utility, run with the model's number from a program folder that holds a copy of
// the shipped description, writes the same card key as the set-up's step and the settings that follow from
// it; the library then loads the card from that key.
TEST_F(ProcessCard, CardConfigurationWritesTheKeyTheLibraryLoads)
{
    const std::string folder = testsupport::ExeDir() + "\\cardconfig.prog";
    const std::string exe = folder + "\\cardconfig.exe";
    const std::string ini = folder + "\\cardconfig.INI";
    CreateDirectoryA(folder.c_str(), nullptr);
    ASSERT_TRUE(CopyFileA(testsupport::HostPathToWin(CARDCONFIG_EXE_PATH).c_str(), exe.c_str(), FALSE));
    ASSERT_TRUE(CopyFileA(ShippedCardFile().c_str(), ini.c_str(), FALSE));
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, kCardKey);
    ASSERT_EQ("<no key>", CardKeyDump(kCardKey));

    EXPECT_EQ(0, testsupport::RunProgram(exe, "1"));
    const std::string written = CardKeyDump(kCardKey);
    ASSERT_TRUE(CardKeyWrite(ShippedCardFile(), kModel));
    EXPECT_EQ(CardKeyDump(kCardKey), written);
    EXPECT_EQ("33", testsupport::IniFileValue(settings_.path(), "AV", "Processor")) << "the PT2313";
    EXPECT_EQ("192", testsupport::IniFileValue(settings_.path(), "TV", "I2C"));
    EXPECT_EQ("0", testsupport::IniFileValue(settings_.path(), "FM", "Disable"));
    EXPECT_EQ("Quarlon 5840 PCI Capture", testsupport::IniFileValue(settings_.path(), "VideoDevice", "Default"));

    {
        DllLibrary lib(ProductionDll());
        ASSERT_TRUE(lib.set && lib.get);
        ASSERT_EQ(TV_OK, lib.set(TVP_LOAD_DRIVER, TV_DRV_QL5840));
        EXPECT_EQ(TV_DRV_QL5840, lib.get(TVP_DRIVER_TYPE));
    }
    EXPECT_EQ(kModel, IniGet("Brooktree", "Product", settings_.path()));
    char product[64] = "";
    EXPECT_STREQ(kModel, RegReadString(HKEY_LOCAL_MACHINE, "Software\\Morvane\\TV1", "Product", product,
                                       sizeof(product)));
    for (const char* name : {"cardconfig.exe", "cardconfig.INI", "ERRMSG.INI"})
        testsupport::RemoveFile(folder + "\\" + name);
    RemoveDirectoryA(folder.c_str());
}

TEST_F(ProcessCard, LibraryDrivesTheCardThroughTheRegisteredFilters)
{
    ASSERT_TRUE(CardKeyWrite(ShippedCardFile(), kModel));
    DllLibrary lib(ProductionDll());
    ASSERT_TRUE(lib.set && lib.get);
    size_t mark = BusMark();
    ASSERT_EQ(TV_OK, lib.set(TVP_LOAD_DRIVER, TV_DRV_QL5840));
    EXPECT_EQ(TV_DRV_QL5840, lib.get(TVP_DRIVER_TYPE));
    ASSERT_EQ(TV_OK, lib.set(TVP_SOURCE, TV_SOURCE_TUNER_CABLE));
    ASSERT_EQ(TV_OK, lib.set(TVP_CHANNEL, 2));
    ASSERT_EQ(TV_OK, lib.set(TVP_BRIGHTNESS, 0x5A));
    EXPECT_EQ(0x5A, lib.get(TVP_BRIGHTNESS));
    std::vector<std::string> bus = BusSince(mark);
    EXPECT_TRUE(Has(bus, "88 W FF 59 ok")) << "the tuner's sound on the audio processor";
    EXPECT_TRUE(Has(bus, "42 W 02 C5 ok")) << "the decoder's tuner input";
    EXPECT_TRUE(Has(bus, "C0 W 06 50 ok")) << "cable channel 2: divider 1616";
    EXPECT_TRUE(Has(bus, "C0 W 8E A0 ok"));
    EXPECT_TRUE(Has(bus, "42 W 0A 5A ok"));
    // Read back over the same filter by the test itself.
    EXPECT_EQ(0x5A, I2cReadByte(0x42, 0x0A));
    EXPECT_EQ(0x05, I2cReadByte(0x42, 0x02) & 0x0F) << "the tuner input mode";
    EXPECT_EQ(0x40, lib.get(TVP_TUNER_STATUS) & 0x40) << "the tuner found the station";

    // The remote: one poll skipped after the decoder write, then the scenario's two keys.
    EXPECT_EQ(0, lib.get(TVP_REMOTE_KEY));
    EXPECT_EQ(0x45, lib.get(TVP_REMOTE_KEY));
    EXPECT_EQ(0x60, lib.get(TVP_REMOTE_KEY));
    EXPECT_EQ(0, lib.get(TVP_REMOTE_KEY));

    // The library's detach frees the card with its sound off.
    mark = BusMark();
    lib.Free();
    bus = BusSince(mark);
    const std::vector<std::string> freeing = {"88 W FF 5B ok", "88 W FF 9F ok", "88 W FF BF ok"};
    EXPECT_EQ(freeing, bus);
}

// The shared library looks at the tuner module at every channel change, with the sound off meanwhile: the
// built-in station one step above channel 5 is taken by its AFC pattern, the empty channel 4 is no carrier.
TEST_F(ProcessCard, SharedLibraryAsksTheModuleAtEveryChannel)
{
    ASSERT_TRUE(CardKeyWrite(ShippedCardFile(), kModel));
    WritePrivateProfileStringA("TV", "Debug", "1", settings_.c_str());
    DllLibrary lib(ProductionDll());
    ASSERT_TRUE(lib.set && lib.get);
    ASSERT_EQ(TV_OK, lib.set(TVP_LOAD_DRIVER, TV_DRV_QL5840));
    ASSERT_EQ(TV_OK, lib.set(TVP_SOURCE, TV_SOURCE_TUNER_CABLE));
    const size_t mark = BusMark();
    EXPECT_EQ(TV_OK, lib.set(TVP_CHANNEL, 5));
    EXPECT_EQ("[07B0][8EA0] [ 4] [ 4] [ 3] [ 2] [ 1] Philips or Temic",
              IniGet("Tuner", "005", tunerDbg_.path()));
    EXPECT_EQ(0x43, lib.get(TVP_TUNER_STATUS) & 0x47) << "left at the table divider, the carrier just above";
    EXPECT_EQ(TV_ERR_NO_CARRIER, lib.set(TVP_CHANNEL, 4));
    EXPECT_EQ("[0710][8EA0] [ 4] [ 4] [ 4] [ 4] [ 4] NC 4", IniGet("Tuner", "004", tunerDbg_.path()));
    const std::vector<std::string> bus = BusSince(mark);
    EXPECT_TRUE(std::any_of(bus.begin(), bus.end(), [](const std::string& l) {
        return l.compare(0, 4, "88 W") == 0;
    })) << "the sound is switched off and on around the change";
    EXPECT_TRUE(Has(bus, "C0 W 07 AE ok")) << "the module read two below channel 5";
}

// The shared library's build logs the TDA8425's settings (the simulated card has none: its writes find no
// chip, which the commands do not report).
TEST_F(ProcessCard, Tda8425BoardLogsItsSettings)
{
    ASSERT_TRUE(CardKeyWrite(ShippedCardFile(), kModel));
    RegSetDword(HKEY_LOCAL_MACHINE, kCardKey, "AgpioStart", 33829);
    RegSetDword(HKEY_LOCAL_MACHINE, kCardKey, "AudioProcessor", 0);
    DllLibrary lib(ProductionDll());
    ASSERT_TRUE(lib.set && lib.get);
    ASSERT_EQ(TV_OK, lib.set(TVP_LOAD_DRIVER, TV_DRV_QL5840));
    const size_t mark = BusMark();
    ASSERT_EQ(TV_OK, lib.set(TVP_SOURCE, TV_SOURCE_TUNER_CABLE));
    ASSERT_EQ(TV_OK, lib.set(TVP_AUDIO_ENABLE, 0));
    std::vector<std::string> tda;
    for (const std::string& line : LogLines()) {
        if (line.find("=TDA8425") != std::string::npos)
            tda.push_back(line.substr(line.find('=') + 1));
    }
    const std::vector<std::string> expected = {"TDA8425SetInputSwitch(1, CF, F0)", "TDA8425SetVolume(F0, FF)",
                                               "TDA8425SetMute(EF, F0)"};
    EXPECT_EQ(expected, tda);
    EXPECT_TRUE(Has(BusSince(mark), "82 W nack-address")) << "the writes went to the bus";
}

} // namespace
