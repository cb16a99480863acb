// tvmain's build of the library knows the encoder card and the generic path only: detection tells the
// encoder card's capture driver by its name from every other capture device, which runs on the generic
// back-end whatever chipset it carries.
#include "gencap_world.h"
#include "regsnapshot.h"

#include "cmd/tvdevice.h"
#include "tunerhw/tvparam.h"

#include <gtest/gtest.h>

using namespace tunerhw_test;

namespace
{

class TvmainDetect : public GenCapWorld
{
  protected:
    // What detection chose, without the card's own capture filter that the prefix registers.
    std::vector<std::string> Chosen() const
    {
        std::vector<std::string> lines;
        for (const std::string& line : DetectionLines())
            if (line.find("Quarlon 5840 PCI Capture") == std::string::npos)
                lines.push_back(line);
        return lines;
    }
    UnconfiguredCardKey qltv_{"Software\\Morvane\\QLTV"};
};

struct TvmainCase {
    const char* device; // null: no test device
    int requested;
    int result;
    int devId;
    bool detected;
};

const TvmainCase kCases[] = {
    // The encoder card's name gives the encoder card, which has no fallback (and no card is configured).
    {"Acme MPEG Stream PCI Capture", TV_DRV_BT878, TV_ERR_BUSY, TV_DRV_QL5840, true},
    {"Acme MPEG Stream PCI Capture", TV_DRV_SAA7134, TV_ERR_BUSY, TV_DRV_QL5840, true},
    // Other chipsets' names mean nothing here.
    {"SunPlus USB Video", TV_DRV_BT878, TV_OK, TV_DRV_GENERIC, true},
    {"Conexant 2388x Video Capture", TV_DRV_CX2388X, TV_OK, TV_DRV_GENERIC, true},
    {"Philips SAA7134 Capture", TV_DRV_NOGATECH, TV_OK, TV_DRV_GENERIC, true},
    // The generic path asked for stays.
    {"Acme MPEG Stream PCI Capture", TV_DRV_GENERIC, TV_OK, TV_DRV_GENERIC, true},
    // Nothing chosen: the type asked for runs on the generic back-end under its own number.
    {nullptr, TV_DRV_CX2388X, TV_OK, TV_DRV_CX2388X, false},
    // The encoder card is never looked for.
    {"Acme TV Capture", TV_DRV_QL5840, TV_ERR_BUSY, TV_DRV_QL5840, false},
};

class TvmainRule : public TvmainDetect, public ::testing::WithParamInterface<TvmainCase>
{
};

TEST_P(TvmainRule, OnlyTheEncoderCardIsRecognised)
{
    const TvmainCase& c = GetParam();
    if (c.device)
        AddDevice(c.device);
    EXPECT_EQ(c.result, SetTVParam(TVP_LOAD_DRIVER, c.requested));
    EXPECT_EQ(c.devId, GetTVParam(TVP_DRIVER_TYPE));
    const std::vector<std::string> lines = Chosen();
    if (c.detected) {
        char known[48];
        snprintf(known, sizeof(known), "OK, Set known video decoder to %04d", c.devId);
        EXPECT_EQ((std::vector<std::string>{std::string("[0/0] ") + c.device, known,
                                            "WDM Video Capture Filter found"}),
                  lines);
    } else {
        EXPECT_TRUE(lines.empty());
    }
    if (c.requested == TV_DRV_QL5840) {
        EXPECT_EQ("TVwdmInitFilters X", LogTexts().at(1));
    }
    EXPECT_EQ("0", Flag("drvInitial"));
}

INSTANTIATE_TEST_SUITE_P(Table, TvmainRule, ::testing::ValuesIn(kCases));

TEST_F(TvmainDetect, OtherDevicesAreDrivenThroughTheGenericBackEnd)
{
    AddDevice("SunPlus USB Video");
    ASSERT_EQ(TV_OK, SetTVParam(TVP_LOAD_DRIVER, TV_DRV_BT878));
    ASSERT_EQ(TV_OK, SetTVParam(TVP_SOURCE, TV_SOURCE_SVIDEO));
    EXPECT_EQ((std::vector<std::string>{"Route(1,5)", "Route(0,2)"}),
              DeviceCalls("SunPlus USB Video", "Route"));
    EXPECT_EQ(TV_ERR_NO_FUNCTION, SetTVParam(TVP_AUDIO_ENABLE, 1));
}

} // namespace
