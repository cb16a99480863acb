#include "face_test.h"

#include "graphhelp/graphhelp.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

struct FilterCase {
    const GUID* category;
    const char* name;
    const CLSID* clsid;
};

const FilterCase kFilters[] = {
    {&CLSID_VideoInputDeviceCategory, "Quarlon 5840 PCI Capture", &CLSID_QlCaptureFilter},
    {&AM_KSCATEGORY_CAPTURE, "Quarlon 5840 PCI Capture", &CLSID_QlCaptureFilter},
    {&AM_KSCATEGORY_CROSSBAR, "Quarlon 5840 PCI CrossBar", &CLSID_QlCrossbarFilter},
    {&AM_KSCATEGORY_TVTUNER, "Quarlon 5840 PCI TvTuner", &CLSID_QlTvTunerFilter},
    {&AM_KSCATEGORY_TVAUDIO, "Quarlon 5840 PCI TvAudio", &CLSID_QlTvAudioFilter},
};

class RegisterTest : public ::testing::Test
{
  protected:
    void SetUp() override { ASSERT_TRUE(module_.Loaded()) << module_.Path(); }
    void TearDown() override { EXPECT_EQ(0, module_.LiveObjects()); }
    ComScope com_{COINIT_MULTITHREADED};
    FaceModule module_;
};

// The prefix's set-up registered the module: each filter is listed under its category by its friendly name.
TEST_F(RegisterTest, TheFourFiltersAreListedByNameInTheirCategories)
{
    for (const FilterCase& c : kFilters) {
        std::vector<ListedDevice> list = ListCategory(*c.category);
        const ListedDevice* found = nullptr;
        for (const ListedDevice& d : list)
            if (d.name == c.name)
                found = &d;
        ASSERT_NE(nullptr, found) << c.name;
        EXPECT_TRUE(IsEqualCLSID(*c.clsid, found->clsid)) << c.name;
    }
    // Registered by the module COM loads, which is the module the build made.
    std::string registered = FaceModule::RegisteredPath(CLSID_QlCaptureFilter);
    EXPECT_EQ(0, _stricmp(registered.c_str(), module_.Path().c_str())) << registered;
}

// The TV hardware library and the graphs find the filters by a part of the name and bind them: each
// comes with the device's pins, the capture filter's in the driver's stream order.
TEST_F(RegisterTest, TheDeviceFindersBindTheFiltersWithTheDevicePins)
{
    StubScope stub(&module_);
    struct {
        const FilterCase* filter;
        std::vector<std::wstring> pins;
    } cases[] = {
        {&kFilters[0],
         {L"Analog Video In", L"Capture", L"VBI", L"Preview", L"Audio Out", L"Video Out", L"MPEG Video In",
          L"Audio Render"}},
        {&kFilters[2],
         {L"0: Video Tuner In", L"1: Video Composite In", L"2: Video SVideo In", L"3: Audio Tuner In",
          L"0: Video Decoder Out", L"1: Audio Decoder Out"}},
        {&kFilters[3], {L"Analog Video", L"Analog Audio"}},
        {&kFilters[4], {L"TVAudio In", L"TVAudio Out"}},
    };
    for (const auto& c : cases) {
        ComPtr<IBaseFilter> filter;
        *filter.Out() = AMwdmFindDevice(*c.filter->category, c.filter->name);
        ASSERT_TRUE(filter) << c.filter->name;
        CLSID clsid;
        ASSERT_EQ(S_OK, filter->GetClassID(&clsid));
        EXPECT_TRUE(IsEqualCLSID(*c.filter->clsid, clsid));
        EXPECT_EQ(c.pins, PinNames(filter.Get())) << c.filter->name;
        // Each filter holds the one device of the process.
        EXPECT_GT(stub.HeldByFilters(), 0);
    }
    EXPECT_EQ(0, stub.HeldByFilters());
}

// A wrong name finds nothing; the card's name is matched in part and without regard to case.
TEST_F(RegisterTest, DeviceSearchMatchesAPartOfTheNameIgnoringCase)
{
    StubScope stub(&module_);
    ComPtr<IBaseFilter> filter;
    *filter.Out() = AMwdmFindDevice(CLSID_VideoInputDeviceCategory, "quarlon 5840 pci capture");
    EXPECT_TRUE(filter);
    *filter.Out() = AMwdmGetDevice(AM_KSCATEGORY_CROSSBAR, "5840 PCI CrossBar");
    EXPECT_TRUE(filter);
    *filter.Out() = AMwdmFindDevice(CLSID_VideoInputDeviceCategory, "Quarlon 5840 PCI CrossBar");
    EXPECT_FALSE(filter);
}

// The card keeps its state for the life of the process, so the module never asks to be unloaded.
TEST_F(RegisterTest, TheModuleStaysLoadedWithoutFilters)
{
    HMODULE m = GetModuleHandleA(QL_KSPROXY_MODULE);
    ASSERT_NE(nullptr, m);
    typedef HRESULT(STDAPICALLTYPE * Fn)();
    Fn canUnload = (Fn)(void*)GetProcAddress(m, "DllCanUnloadNow");
    ASSERT_NE(nullptr, canUnload);
    EXPECT_EQ(0, module_.LiveObjects());
    EXPECT_EQ(S_FALSE, canUnload());
}

} // namespace
