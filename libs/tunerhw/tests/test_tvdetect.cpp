// Capture-device detection and driver loading, on the library linked in with the recording back-end (which
// carries every driver type and logs which one started), over test capture devices registered with chosen
// friendly names; and the generic back-end's own routines called directly.
#include "gencap_world.h"
#include "rec_backend.h"

#include "cmd/tvdevice.h"
#include "backends/generic/tvgeneric.h"
#include "cmd/tvhandlers.h"
#include "cmd/tvload.h"
#include "tunerhw/tvparam.h"
#include "core/tvstate.h"

#include <gtest/gtest.h>

using namespace tunerhw_test;

namespace
{

// TestDetectionLines drops the lines that contain this text, so a test device must not carry it in
// its name.
const char kCardCapture[] = "Quarlon 5840 PCI Capture";

DWORD Me()
{
    // The recording log is kept by process id, so the tests read the lines of their own process.
    return GetCurrentProcessId();
}

// The driver types whose back-end the recording library started, in order.
std::vector<std::string> Inits()
{
    std::vector<std::string> inits;
    // A line is cut at its opening bracket, so the arguments of a start do not matter to the
    // comparisons. If there is no bracket, substr takes the whole line.
    for (const std::string& line : RecLogLines(Me()))
        if (line.compare(0, 4, "init") == 0)
            inits.push_back(line.substr(0, line.find('(')));
    return inits;
}

std::string KnownLine(int devId)
{
    char text[48];
    // The log pads the type to four digits, so 878 appears as 0878, while the names in the
    // recording log are not padded. The two forms cannot be built from the same text.
    snprintf(text, sizeof(text), "OK, Set known video decoder to %04d", devId);
    return text;
}

class Detect : public GenCapWorld
{
  protected:
    void TearDown() override
    {
        // The recording log goes first, while the base fixture is still up, and the base cleans up
        // last. The offset skips the first two characters of the path before Local maps it.
        testsupport::RemoveFile(Local(RecLogPath(Me()).c_str() + 2));
        GenCapWorld::TearDown();
    }
    // The detection lines of the library log without those of the card's own capture filter, which the
    // prefix registers for the card (where it stands among the devices is the device enumerator's affair).
    std::vector<std::string> TestDetectionLines() const
    {
        std::vector<std::string> lines;
        for (const std::string& line : DetectionLines())
            if (line.find(kCardCapture) == std::string::npos)
                lines.push_back(line);
        return lines;
    }
};

TEST_F(Detect, TheCardsOwnCaptureFilterIsListedButNeverCountedOrChosen)
{
    ASSERT_EQ(TV_OK, SetTVParam(TVP_LOAD_DRIVER, TV_DRV_BT878));
    const std::vector<std::string> lines = DetectionLines();
    ASSERT_EQ(1u, lines.size()) << "the prefix registers the simulated card's capture filter";
    // The first number counts the devices accepted so far and the second is the index asked for.
    // This device is listed and leaves the count at 0.
    EXPECT_EQ(std::string("[0/0] ") + kCardCapture, lines[0]);
    // Nothing chosen: the type asked for starts, without a capture filter.
    EXPECT_EQ(TV_DRV_BT878, GetTVParam(TVP_DRIVER_TYPE));
    EXPECT_EQ(std::vector<std::string>{"init878"}, Inits());
    EXPECT_FALSE(wdmDevice.capture);
    EXPECT_FALSE(wdmDevice.builder);
    EXPECT_STREQ("", wdmDevice.name);
}

TEST_F(Detect, SkippedNamesAreNeitherCountedNorChosen)
{
    // The names differ in case and in where the telling word stands, such as VfW and VFW, so the
    // match must ignore case and look beyond the start of the name.
    const std::vector<std::string> skipped = {
        "CyberLink VfW Capture", "Acme VFW Capture", "WDM Mapper",      "VWeb TV",
        "Quarlon Test Capture",  "QUAR LON TV",      "Cirrus Logic TV", "USB-DVR 4",
        "MPEG2 Capture",         "MSVIDEO.DRV",      "Acme USB camera", "Python Grabber"};
    AddDevices(skipped);
    // Added last, so that the search has to pass the skipped names first. Their lines all read 0/0
    // because none of them raises the count, which lets this device answer to index 0.
    AddDevice("Acme TV Capture");
    ASSERT_EQ(TV_OK, SetTVParam(TVP_LOAD_DRIVER, TV_DRV_BT878));

    std::vector<std::string> expected;
    for (const std::string& name : skipped)
        expected.push_back("[0/0] " + name);
    expected.push_back("[0/0] Acme TV Capture");
    expected.push_back(KnownLine(TV_DRV_GENERIC));
    expected.push_back("WDM Video Capture Filter found");
    EXPECT_EQ(expected, TestDetectionLines());
    // The name points to no known chipset, so the generic type replaces the one that was asked
    // for.
    EXPECT_EQ(TV_DRV_GENERIC, GetTVParam(TVP_DRIVER_TYPE));
    EXPECT_EQ(std::vector<std::string>{"init2098"}, Inits());
    EXPECT_STREQ("Acme TV Capture", wdmDevice.name);
    EXPECT_TRUE(wdmDevice.capture);
    EXPECT_TRUE(wdmDevice.builder);
    EXPECT_TRUE(wdmDevice.procAmp);
    // Only the chosen device was bound.
    EXPECT_EQ(std::vector<std::string>{"Load"}, DeviceCalls("Acme TV Capture", ""));
    // A skipped device shows no call at all: it is judged by its name, before its filter is bound.
    for (const std::string& name : skipped)
        EXPECT_TRUE(DeviceCalls(name, "").empty()) << name;
}

TEST_F(Detect, DeviceIndexCountsOnlyDevicesThatAreNotSkipped)
{
    AddDevices({"Quarlon TV Tuner", "Conexant 23881 Video Capture", "Acme USB Camera"});

    ASSERT_EQ(TV_OK, SetTVParam(TVP_LOAD_DRIVER, TV_DRV_BT878));
    // The search ends at the chosen device, so the camera after it is not listed. The name has
    // also turned the requested type into the one that starts.
    EXPECT_EQ((std::vector<std::string>{"[0/0] Quarlon TV Tuner", "[0/0] Conexant 23881 Video Capture",
                                        KnownLine(TV_DRV_CX2388X), "WDM Video Capture Filter found"}),
              TestDetectionLines());
    EXPECT_EQ(TV_DRV_CX2388X, GetTVParam(TVP_DRIVER_TYPE));
    EXPECT_EQ(std::vector<std::string>{"init880"}, Inits());
    EXPECT_EQ("CXwdmDriverInit", LogTexts().back());

    // Index 1 is past the one device that counts: nothing is chosen and the type asked for stays.
    TVwdmLogWrite("INIT CLEAR");
    // There are two logs to reset between loads: the library's own, cleared by the line above, and
    // the recording back-end's file, removed here. A leftover in either would mix the first load
    // into the checks below.
    testsupport::RemoveFile(Local(RecLogPath(Me()).c_str() + 2));
    // The load value carries the device index in its high word and the driver type in its low
    // word.
    ASSERT_EQ(TV_OK, SetTVParam(TVP_LOAD_DRIVER, 1 << 16 | TV_DRV_BT878));
    // The first device is skipped and the second is counted, so the third is listed with a count
    // of 1. That matches the index asked for, but its name is on the skip list and the search ends
    // without a choice.
    EXPECT_EQ((std::vector<std::string>{"[0/1] Quarlon TV Tuner", "[0/1] Conexant 23881 Video Capture",
                                        "[1/1] Acme USB Camera"}),
              TestDetectionLines());
    EXPECT_EQ(TV_DRV_BT878, GetTVParam(TVP_DRIVER_TYPE));
    EXPECT_EQ((std::vector<std::string>{"init878"}), Inits());
    EXPECT_FALSE(wdmDevice.capture);
    EXPECT_STREQ("", wdmDevice.name);
}

TEST_F(Detect, DeviceIndexChoosesAmongSeveralDevices)
{
    AddDevices({"Acme First Capture", "Philips 7134 Capture", "SunPlus Video"});
    // All three names count, as indexes 0, 1 and 2, so index 2 is the last one. Its name then
    // overrides the type in the low word.
    ASSERT_EQ(TV_OK, SetTVParam(TVP_LOAD_DRIVER, 2 << 16 | TV_DRV_BT878));
    EXPECT_EQ(TV_DRV_SUNPLUS, GetTVParam(TVP_DRIVER_TYPE));
    EXPECT_STREQ("SunPlus Video", wdmDevice.name);
    EXPECT_EQ(std::vector<std::string>{"init506"}, Inits());
    EXPECT_EQ(std::vector<std::string>{"Load"}, DeviceCalls("SunPlus Video", ""));
    EXPECT_TRUE(DeviceCalls("Acme First Capture", "").empty());
}

// The chipset that a name gives, for a driver type asked for.
struct RuleCase {
    const char* name;
    // The type that the program passes to the load; the name can override it.
    int requested;
    int devId;
};

// Some rules need two words, in either order: Stream without PCI stays generic. A Conexant name
// without the 2388 digits gives the older chipset even if the newer one was asked for. The rows
// with several matches pin the order of the rules, so a reordering shows up here.
const RuleCase kRules[] = {
    {"SunPlus USB Video", TV_DRV_BT878, TV_DRV_SUNPLUS},
    {"CA506 Video", TV_DRV_BT878, TV_DRV_SUNPLUS},
    {"winbond W9967CF", TV_DRV_BT878, TV_DRV_WINBOND},
    {"Acme 9967 TV", TV_DRV_BT878, TV_DRV_WINBOND},
    {"TV Lantern USB", TV_DRV_BT878, TV_DRV_NOGATECH},
    {"Nogatech Video", TV_DRV_BT878, TV_DRV_NOGATECH},
    {"NT1003 Capture", TV_DRV_BT878, TV_DRV_NOGATECH},
    {"NT1004 Capture", TV_DRV_BT878, TV_DRV_NOGATECH},
    {"USB TV! Box", TV_DRV_BT878, TV_DRV_NOGATECH},
    {"NVIDIA VIVO", TV_DRV_BT878, TV_DRV_NVIDIA},
    {"Philips SAA7134 Capture", TV_DRV_BT878, TV_DRV_SAA7134},
    {"Acme MPEG Stream PCI Capture", TV_DRV_BT878, TV_DRV_QL5840},
    {"Acme pci stream", TV_DRV_BT878, TV_DRV_QL5840},
    {"Acme Stream Capture", TV_DRV_BT878, TV_DRV_GENERIC},
    {"Conexant 2388x Video Capture", TV_DRV_BT878, TV_DRV_CX2388X},
    {"Conexant Capture", TV_DRV_CX2388X, TV_DRV_BT878},
    {"Conexant 23880 Capture", TV_DRV_BT878, TV_DRV_CX2388X},
    {"Acme TV Capture", TV_DRV_CX2388X, TV_DRV_GENERIC},
    // The first rule that holds decides.
    {"nVidia 713 Stream PCI", TV_DRV_BT878, TV_DRV_NVIDIA},
    {"Acme Stream PCI 7130", TV_DRV_BT878, TV_DRV_SAA7134},
    {"SunPlus WinBond", TV_DRV_BT878, TV_DRV_SUNPLUS},
    // A program that asks for the generic path keeps it; a type of no chipset is taken over by the name.
    {"SunPlus USB Video", TV_DRV_GENERIC, TV_DRV_GENERIC},
    {"Conexant 2388x Video Capture", TV_DRV_GENERIC, TV_DRV_GENERIC},
    {"SunPlus USB Video", 1234, TV_DRV_SUNPLUS},
    {"Acme TV Capture", 1234, TV_DRV_GENERIC},
};

class NameRule : public Detect, public ::testing::WithParamInterface<RuleCase>
{
};

TEST_P(NameRule, TheDevicesNameTellsTheChipset)
{
    const RuleCase& c = GetParam();
    AddDevice(c.name);
    ASSERT_EQ(TV_OK, SetTVParam(TVP_LOAD_DRIVER, c.requested));
    EXPECT_EQ(c.devId, GetTVParam(TVP_DRIVER_TYPE));
    // One start is expected, that of the type the name led to; the type asked for must not be
    // tried first.
    EXPECT_EQ(std::vector<std::string>{"init" + std::to_string(c.devId)}, Inits());
    const std::vector<std::string> lines = TestDetectionLines();
    // The third line tells whether the filter was found. It is counted but not compared.
    ASSERT_EQ(3u, lines.size());
    EXPECT_EQ(std::string("[0/0] ") + c.name, lines[0]);
    EXPECT_EQ(KnownLine(c.devId), lines[1]);
    // The Nogatech back-end reaches its device by itself: detection lets the capture filter go.
    EXPECT_EQ(c.devId != TV_DRV_NOGATECH, wdmDevice.capture != nullptr);
}

INSTANTIATE_TEST_SUITE_P(Table, NameRule, ::testing::ValuesIn(kRules));

struct AliasCase {
    const char* name;
    // The size passed to the function, which may be smaller than the real buffer.
    size_t size;
    const char* alias;
};

// The model number may stand anywhere, in either case, with a space or a hyphen, and the whole
// name is replaced, not just the number. A size of 6 leaves room for five characters and the
// terminator, hence Conex; 7 is just enough for nVidia.
const AliasCase kAliases[] = {
    {"RZ-3412 TV Capture", 256, "Conexant 23880"},
    {"Acme rzv jyx", 256, "Conexant 23880"},
    {"RZV-JYX", 256, "Conexant 23880"},
    {"rz-3418 tv", 256, "nVidia"},
    {"RZ-3420", 256, "nVidia"},
    {"Acme RZV XJP Video", 256, "nVidia"},
    {"RZV-XJP", 256, "nVidia"},
    {"Acme TV Capture", 256, "Acme TV Capture"},
    // The buffer bounds the new name.
    {"RZ-3412", 6, "Conex"},
    {"RZ-3418", 7, "nVidia"},
};

class Alias : public Detect, public ::testing::WithParamInterface<AliasCase>
{
};

TEST_P(Alias, ModelNumbersAreRenamedToTheirChipset)
{
    const AliasCase& c = GetParam();
    // The function rewrites the name in place, so each case gets a copy. The real buffer is larger
    // than the size that some rows pass, so a write beyond that size shows as a longer name and
    // not as a crash.
    char name[256];
    snprintf(name, sizeof(name), "%s", c.name);
    TVwdmDeviceAlias(name, c.size);
    EXPECT_STREQ(c.alias, name);
}

INSTANTIATE_TEST_SUITE_P(Table, Alias, ::testing::ValuesIn(kAliases));

TEST_F(Detect, AliasedNamesChooseTheChipset)
{
    AddDevices({"rz-3418 TV Capture"});
    ASSERT_EQ(TV_OK, SetTVParam(TVP_LOAD_DRIVER, TV_DRV_BT878));
    EXPECT_EQ(TV_DRV_NVIDIA, GetTVParam(TVP_DRIVER_TYPE));
    EXPECT_STREQ("nVidia", wdmDevice.name);
    // The log shows the device's own name; the alias is what the rules saw.
    EXPECT_EQ("[0/0] rz-3418 TV Capture", TestDetectionLines().at(0));
}

TEST_F(Detect, DeviceNameSettingRenamesADevice)
{
    // The section maps a device's name to the one the chipset rules should see. The new text holds
    // Conexant and 2388, so a device that would have been generic is loaded as that chipset.
    WritePrivateProfileStringA("DeviceName", "Acme TV Capture", "Acme Conexant 2388 board",
                               settings_.c_str());
    AddDevice("Acme TV Capture");
    ASSERT_EQ(TV_OK, SetTVParam(TVP_LOAD_DRIVER, TV_DRV_BT878));
    EXPECT_EQ(TV_DRV_CX2388X, GetTVParam(TVP_DRIVER_TYPE));
    EXPECT_STREQ("Acme Conexant 2388 board", wdmDevice.name);

    // The fixed renames come first; an empty setting renames nothing.
    WritePrivateProfileStringA("DeviceName", "RZ-3412", "Acme", settings_.c_str());
    WritePrivateProfileStringA("DeviceName", "Acme Other", "", settings_.c_str());
    char name[64] = "RZ-3412";
    TVwdmDeviceAlias(name, sizeof(name));
    // The setting for this name would have given Acme, so the result shows that the built-in
    // rename wins.
    EXPECT_STREQ("Conexant 23880", name);
    snprintf(name, sizeof(name), "Acme Other");
    TVwdmDeviceAlias(name, sizeof(name));
    EXPECT_STREQ("Acme Other", name);
}

TEST_F(Detect, LongSettingIsCutToTheNameField)
{
    const std::string longName(300, 'x');
    WritePrivateProfileStringA("DeviceName", "Acme TV Capture", longName.c_str(), settings_.c_str());
    // The text has 15 characters and fills the array together with its terminator. The 300
    // characters of the setting must be cut to the same 15.
    char name[16] = "Acme TV Capture";
    TVwdmDeviceAlias(name, sizeof(name));
    EXPECT_EQ(std::string(15, 'x'), name);
    AddDevice("Acme TV Capture");
    ASSERT_EQ(TV_OK, SetTVParam(TVP_LOAD_DRIVER, TV_DRV_BT878));
    // The load passes the name through the same rename, this time bounded by the device's name
    // field, which leaves 255 characters.
    EXPECT_EQ(255u, strlen(wdmDevice.name));
}

TEST_F(Detect, TypesThatReachTheirDeviceThemselvesRunNoDetection)
{
    // A usable device is present, so a missing detection line means that no search was made, not
    // that nothing was there to find.
    AddDevice("Acme TV Capture");
    const struct {
        int devId;
        const char* line;
    } cases[] = {{TV_DRV_SAA7134, "TVwdmInitFilters X"},
                 {TV_DRV_NOGATECH, "TVwdmInitFilters X"},
                 {TV_DRV_QL5840, "TVwdmInitFilters X"},
                 {TV_DRV_BT4NT, "TVwdmInitFilters BT4NT"}};
    for (const auto& c : cases) {
        TVwdmLogWrite("INIT CLEAR");
        testsupport::RemoveFile(Local(RecLogPath(Me()).c_str() + 2));
        ASSERT_EQ(TV_OK, SetTVParam(TVP_LOAD_DRIVER, c.devId));
        EXPECT_EQ(c.devId, GetTVParam(TVP_DRIVER_TYPE));
        const std::vector<std::string> log = LogTexts();
        // One entry is left from the clear and one is the line of the filter step; a search would
        // have added the device's lines between or after them.
        ASSERT_EQ(2u, log.size()) << c.devId;
        EXPECT_EQ(c.line, log[1]);
        EXPECT_EQ(std::vector<std::string>{"init" + std::to_string(c.devId)}, Inits());
    }
    EXPECT_TRUE(DeviceLog().empty()) << "no device was bound";
}

TEST_F(Detect, ADeviceThatCannotBeBoundLeavesTheLoadWithoutCaptureFilter)
{
    // The last argument makes the device refuse to be bound, although it is still listed under its
    // name.
    AddDevice("Conexant 2388x Broken Capture", nullptr, false);
    ASSERT_EQ(TV_OK, SetTVParam(TVP_LOAD_DRIVER, TV_DRV_BT878));
    EXPECT_EQ((std::vector<std::string>{"[0/0] Conexant 2388x Broken Capture", KnownLine(TV_DRV_CX2388X),
                                        "WDM Video Capture Filter not found!"}),
              TestDetectionLines());
    // The type is taken from the name before the binding is tried, so it holds even though the
    // binding failed.
    EXPECT_EQ(TV_DRV_CX2388X, GetTVParam(TVP_DRIVER_TYPE));
    EXPECT_FALSE(wdmDevice.capture);
    EXPECT_FALSE(wdmDevice.builder);
    EXPECT_EQ(0, TVwdmInitFilters());
}

TEST_F(Detect, ARecognisedChipsetThatFailsFallsBackToTheGenericPath)
{
    // An answer of 0 from a start routine means that it failed.
    Answer("init880", 0);
    AddDevice("Conexant 2388x Video Capture");
    // The error reports the failed chipset although the generic path has started in its place. A
    // caller that sees it still has a driver loaded and has to read the type to learn which.
    EXPECT_EQ(TV_ERR_BUSY, SetTVParam(TVP_LOAD_DRIVER, TV_DRV_BT878));
    EXPECT_EQ(TV_DRV_GENERIC, GetTVParam(TVP_DRIVER_TYPE));
    EXPECT_EQ((std::vector<std::string>{"init880", "init2098"}), Inits());
    // The generic back-end works on the device detection found.
    EXPECT_TRUE(wdmDevice.capture);
    EXPECT_EQ("0", Flag("drvInitial"));
}

TEST_F(Detect, TheEncoderCardFoundByNameHasNoFallback)
{
    Answer("init5840", 0);
    AddDevice("Acme MPEG Stream PCI Capture");
    EXPECT_EQ(TV_ERR_BUSY, SetTVParam(TVP_LOAD_DRIVER, TV_DRV_BT878));
    // Unlike the case above, the type stays at the one that failed and no second start is logged.
    EXPECT_EQ(TV_DRV_QL5840, GetTVParam(TVP_DRIVER_TYPE));
    EXPECT_EQ(std::vector<std::string>{"init5840"}, Inits());
    EXPECT_EQ("0", Flag("drvInitial"));
}

TEST_F(Detect, EachLoadStartsFromAClearedDevice)
{
    AddDevices({"Acme TV Capture", "SunPlus Video"});
    // The high word is 0, so the first device is chosen. The loads that follow have to release it
    // before they fill the same structure again.
    ASSERT_EQ(TV_OK, SetTVParam(TVP_LOAD_DRIVER, TV_DRV_GENERIC));
    EXPECT_STREQ("Acme TV Capture", wdmDevice.name);
    ASSERT_EQ(TV_OK, SetTVParam(TVP_LOAD_DRIVER, 1 << 16 | TV_DRV_BT878));
    EXPECT_STREQ("SunPlus Video", wdmDevice.name);
    EXPECT_EQ(1u, DeviceCalls("Acme TV Capture", "destroyed").size()) << "the first device was let go";
    // This type runs no detection, yet the previous device must be gone. The clearing therefore
    // belongs to every load and not to the search.
    ASSERT_EQ(TV_OK, SetTVParam(TVP_LOAD_DRIVER, TV_DRV_SAA7134));
    EXPECT_STREQ("", wdmDevice.name);
    EXPECT_FALSE(wdmDevice.capture);
    EXPECT_EQ(1u, DeviceCalls("SunPlus Video", "destroyed").size());
}

TEST_F(Detect, WithoutComTheLoadGoesOnWithoutCaptureFilter)
{
    CoUninitialize();
    ASSERT_EQ(TV_OK, SetTVParam(TVP_LOAD_DRIVER, TV_DRV_BT878));
    // Even the card's own filter is missing from the list, so the search stopped before it reached
    // a device.
    EXPECT_TRUE(DetectionLines().empty());
    EXPECT_EQ(TV_DRV_BT878, GetTVParam(TVP_DRIVER_TYPE));
    EXPECT_FALSE(wdmDevice.builder);
    // Brings COM back for this thread, so that the fixture's cleanup finds the state it set up.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
}

// --- The generic back-end's routines ---

class Generic : public Detect
{
  protected:
    void LoadDevice(const GenCapConfig& config)
    {
        AddDevice("Acme TV Capture", &config);
        // A failed assert in this helper leaves the helper and not the test that called it.
        ASSERT_EQ(TV_OK, SetTVParam(TVP_LOAD_DRIVER, TV_DRV_GENERIC));
        ASSERT_TRUE(wdmDevice.capture);
        // Drops the calls made while loading, so the tests see just those of the routine they run.
        GenCapLogClear();
    }
    std::vector<std::string> Calls(const char* begin) { return DeviceCalls("Acme TV Capture", begin); }
};

TEST_F(Generic, ASourceOutsideTheSixIsRefusedBeforeAnyRoute)
{
    LoadDevice(DefaultConfig());
    EXPECT_EQ(TV_ERR_RANGE, TVwdmSetSource(7));
    EXPECT_EQ(TV_ERR_RANGE, TVwdmSetSource(-1));
    // Neither a route nor a query was made, so the range check comes before the device is touched.
    EXPECT_TRUE(Calls("Route").empty());
    EXPECT_TRUE(Calls("CanRoute").empty());
    EXPECT_EQ(TV_OK, TVwdmSetSource(TV_SOURCE_SVIDEO));
    // The output comes first and the input second. Sound, output 1, is routed before the picture,
    // output 0, and each has its own input: 5 and 2 for S-Video.
    EXPECT_EQ((std::vector<std::string>{"Route(1,5)", "Route(0,2)"}), Calls("Route"));
}

TEST_F(Generic, CrossbarPinsAreLookedUpOncePerProcess)
{
    LoadDevice(DefaultConfig());
    EXPECT_EQ(TV_OK, TVwdmSetSource(TV_SOURCE_COMPOSITE));
    EXPECT_EQ(8u, Calls("get_CrossbarPinInfo").size()) << "six inputs and two outputs";
    EXPECT_EQ(TV_OK, TVwdmSetSource(TV_SOURCE_SVIDEO));
    // Another load of the same device keeps the pins found at the first source command.
    ASSERT_EQ(TV_OK, SetTVParam(TVP_LOAD_DRIVER, TV_DRV_GENERIC));
    // Clears the calls of the first two commands and of the reload, so that a new pin lookup by
    // the next command would stand out.
    GenCapLogClear();
    EXPECT_EQ(TV_OK, TVwdmSetSource(TV_SOURCE_TUNER_CABLE));
    EXPECT_EQ((std::vector<std::string>{"Route(1,4)", "Route(0,0)"}), Calls("Route"));
    EXPECT_TRUE(Calls("get_CrossbarPinInfo").empty());
}

TEST_F(Generic, RouteNeedsTheCrossbarsConsent)
{
    LoadDevice(DefaultConfig());
    // The answer 1 means that there is a crossbar, not that the route was made: refused and
    // impossible routes give 1 too. The device log is what tells them from the accepted route
    // below.
    EXPECT_EQ(1, TVwdmCrossbarRoute(0, 4)) << "video decoder from the tuner's sound: refused";
    EXPECT_EQ(1, TVwdmCrossbarRoute(16, 0));
    EXPECT_EQ(1, TVwdmCrossbarRoute(0, 6)) << "no such input";
    EXPECT_EQ(1, TVwdmCrossbarRoute(0, -1));
    EXPECT_TRUE(Calls("Route").empty());
    EXPECT_EQ(1, TVwdmCrossbarRoute(1, 5));
    EXPECT_EQ(std::vector<std::string>{"Route(1,5)"}, Calls("Route"));

    GenCapConfig none = DefaultConfig();
    none.crossbar = 0;
    AddDevice("Acme Plain Capture", &none);
    // Index 1 picks the second device, the one without a crossbar. Since the generic type is asked
    // for, its name does not change the type.
    ASSERT_EQ(TV_OK, SetTVParam(TVP_LOAD_DRIVER, 1 << 16 | TV_DRV_GENERIC));
    EXPECT_EQ(0, TVwdmCrossbarRoute(0, 1)) << "no crossbar";
}

struct LockCase {
    int lockFlag;
    int microTuner;
    // 0 builds the device without the video decoder interface.
    int decoder;
    long locked;
    int result;
    // Whether the device was asked for its lock state at all.
    bool asked;
};

// The lock state is a COM style truth value, so -1 counts as locked just as 1 does. The first row
// answers locked although the device would say no, because neither the setting nor the micro tuner
// calls for the question.
const LockCase kLocks[] = {
    {0, 0, 1, 0, 1, false}, // not asked for: locked
    {1, 0, 1, 1, 1, true},  {1, 0, 1, 0, 0, true},
    {1, 0, 1, -1, 1, true}, {0, 1, 1, 0, 0, true},  // the micro tuner always asks
    {0, 1, 1, 1, 1, true},  {1, 1, 0, 1, 0, false}, // no video decoder interface: not locked
};

class DecoderLock : public Generic, public ::testing::WithParamInterface<LockCase>
{
};

TEST_P(DecoderLock, AskedWhenTheSettingOrTheMicroTunerSaySo)
{
    const LockCase& c = GetParam();
    GenCapConfig config = DefaultConfig();
    config.decoder = c.decoder;
    config.horizontalLocked = c.locked;
    LoadDevice(config);
    // Set after the load, so the values under test stand whatever the load does to them.
    tvSettings.lockFlag = c.lockFlag;
    wdmMicroTuner = c.microTuner;
    const DWORD start = GetTickCount();
    EXPECT_EQ(c.result, TVwdmDecoderLocked());
    // Holds for the rows that do not ask the device as well, so the wait does not depend on the
    // question. The unsigned difference stays right when the tick count wraps round to 0.
    EXPECT_GE(GetTickCount() - start, 40u) << "the decoder gets 40 ms to lock";
    EXPECT_EQ(c.asked, !Calls("get_HorizontalLocked").empty());
}

INSTANTIATE_TEST_SUITE_P(Table, DecoderLock, ::testing::ValuesIn(kLocks));

TEST_F(Generic, WithoutCaptureFilterTheDecoderCountsAsLocked)
{
    tvSettings.lockFlag = 1;
    wdmMicroTuner = 1;
    // Both switches call for the question, but with no filter the answer is 1. This differs from a
    // filter that lacks the decoder interface, which counts as not locked.
    EXPECT_EQ(1, TVwdmDecoderLocked());
}

TEST_F(Generic, WithoutDeviceEveryOperationAnswersItsNoDeviceResult)
{
    // No test device is added, and the card's own filter is not eligible, so the load succeeds
    // with nothing bound.
    ASSERT_EQ(TV_OK, SetTVParam(TVP_LOAD_DRIVER, TV_DRV_GENERIC));
    ASSERT_FALSE(wdmDevice.capture);
    // Setting a source or a picture value reports success without a device, so the result does not
    // reveal that nothing happened. The crossbar, tuning and signal calls give 0, and reading a
    // picture value is the one that answers with an error.
    EXPECT_EQ(TV_OK, TVwdmSetSource(TV_SOURCE_COMPOSITE));
    EXPECT_EQ(0, TVwdmCrossbarRoute(0, 1));
    EXPECT_EQ(0, TVwdmTune(1, 5));
    EXPECT_EQ(0, TVwdmSignal());
    EXPECT_EQ(TV_OK, TVwdmPictureSet(TVP_BRIGHTNESS, 10));
    EXPECT_EQ(TV_ERR_UNSUPPORTED, TVwdmPictureGet(TVP_BRIGHTNESS));
}

} // namespace
