// The four filter modules as the prefix's set-up registered them: the filters under their names and merit
// through the filter mapper, the COM classes with their names and threading model, the registered pins as
// the mapper matches them, and regsvr32 /u taking all of it away again.
#include <initguid.h>

#include "mpaudioenc/mpaudioencuids.h"
#include "pesdemux/pesdemuxuids.h"
#include "pesjoin/ipesjoin.h"
#include "stillgrab/stillgrabuids.h"

#include "comtest.h"
#include "testsupport.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

namespace
{

struct ClassCase {
    const char* module;     // file name
    const CLSID* clsid;
    const char* className;  // the COM class's name
    const char* filterName; // the filter mapper's name; null for a property page
    bool makesObjects;      // false: a registered class the module makes no object of yet
};

const ClassCase kClasses[] = {
    {"pesjoin.ax", &CLSID_PsMux, "Program Stream Mux", "Quar Lon MPEG2 Multiplexor", true},
    {"pesjoin.ax", &CLSID_PsMuxPage, "Special Effects", nullptr, true},
    {"pesdemux.ax", &CLSID_PsSplit, "Program Stream Desplit", "Quar Lon Experimental Splitter", true},
    {"pesdemux.ax", &CLSID_PsSplitPage, "Special Effects", nullptr, true},
    {"stillgrab.ax", &CLSID_SnapFilter, "Morvane Snapshot", "Morvane Snapshot", true},
    {"stillgrab.ax", &CLSID_SnapPage, "Special Effects", nullptr, true},
    {"mpaudioenc.ax", &CLSID_AudioEnc, "Program Stream Mux", "Quarlon MPEG Audio Compressor", true},
    {"mpaudioenc.ax", &CLSID_AudioEncPage, "Special Effects", nullptr, true},
};

const char* kModules[] = {"pesjoin.ax", "pesdemux.ax", "stillgrab.ax", "mpaudioenc.ax"};

std::string ClsidText(REFCLSID clsid)
{
    WCHAR wide[64];
    StringFromGUID2(clsid, wide, 64);
    return NarrowText(wide);
}

// A value of HKCR\CLSID\{clsid}[\sub]; "<none>" when missing.
std::string ClassValue(REFCLSID clsid, const char* sub, const char* name)
{
    std::string key = "CLSID\\" + ClsidText(clsid) + (sub ? std::string("\\") + sub : "");
    HKEY h;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS)
        return "<none>";
    char buf[MAX_PATH] = "";
    DWORD size = sizeof(buf) - 1, type = 0;
    LONG r = RegQueryValueExA(h, name, nullptr, &type, (BYTE*)buf, &size);
    RegCloseKey(h);
    return r == ERROR_SUCCESS && type == REG_SZ ? std::string(buf) : "<none>";
}

// The filters the mapper offers at this merit or above for the given types (null: any).
std::vector<ListedDevice> Matching(DWORD merit, const GUID* inTypes, const GUID* outTypes)
{
    ComPtr<IFilterMapper2> mapper;
    if (FAILED(CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2,
                                mapper.OutVoid())))
        return std::vector<ListedDevice>();
    ComPtr<IEnumMoniker> e;
    HRESULT hr = mapper->EnumMatchingFilters(e.Out(), 0, FALSE, merit, inTypes != nullptr, inTypes ? 1 : 0,
                                             inTypes, nullptr, nullptr, FALSE, outTypes != nullptr,
                                             outTypes ? 1 : 0, outTypes, nullptr, nullptr);
    return SUCCEEDED(hr) ? ListMonikers(e.Get()) : std::vector<ListedDevice>();
}

// regsvr32 of the prefix, run to its end; its exit code.
int Regsvr32(const std::string& args)
{
    char dir[MAX_PATH] = "";
    GetSystemDirectoryA(dir, sizeof(dir));
    return testsupport::RunProgram(std::string(dir) + "\\regsvr32.exe", args);
}

bool Listed(const std::vector<ListedDevice>& list, const ClassCase& c)
{
    for (const ListedDevice& f : list)
        if (f.name == c.filterName && IsEqualCLSID(f.clsid, *c.clsid))
            return true;
    return false;
}

class FilterModulesRegistered : public ::testing::Test
{
  protected:
    ComScope com_{COINIT_MULTITHREADED};
};

// Each filter is found under its name with merit 0x200000 (and not above it); every class, page or filter,
// is an in-process server of its module with threading model "Both".
TEST_F(FilterModulesRegistered, FiltersAndPagesAreFoundUnderTheirNames)
{
    std::vector<ListedDevice> atMerit = Matching(0x200000, nullptr, nullptr);
    std::vector<ListedDevice> above = Matching(0x200001, nullptr, nullptr);
    for (const ClassCase& c : kClasses) {
        EXPECT_EQ(c.className, ClassValue(*c.clsid, nullptr, nullptr)) << c.className;
        std::string server = ClassValue(*c.clsid, "InprocServer32", nullptr);
        EXPECT_NE(std::string::npos, server.find(c.module)) << server;
        EXPECT_EQ("Both", ClassValue(*c.clsid, "InprocServer32", "ThreadingModel")) << c.className;
        if (!c.filterName)
            continue;
        EXPECT_TRUE(Listed(atMerit, c)) << c.filterName;
        EXPECT_FALSE(Listed(above, c)) << c.filterName;
    }
}

// The registered pin types decide what the mapper offers for a connection: PCM in and MPEG audio out finds
// the audio encoder, video in the snapshot filter, and the program-stream modules take any type.
TEST_F(FilterModulesRegistered, RegisteredPinTypesMatch)
{
    const GUID pcm[2] = {MEDIATYPE_Audio, MEDIASUBTYPE_PCM};
    const GUID mpegAudio[2] = {MEDIATYPE_Audio, MEDIASUBTYPE_MPEG1AudioPayload};
    const GUID video[2] = {MEDIATYPE_Video, MEDIASUBTYPE_RGB24};
    const GUID text[2] = {MEDIATYPE_Text, GUID_NULL};
    struct Case {
        const GUID* in;
        const GUID* out;
        const ClassCase* filter;
        bool found;
    } cases[] = {
        {pcm, mpegAudio, &kClasses[6], true},   {video, nullptr, &kClasses[6], false},
        {video, video, &kClasses[4], true},      {pcm, nullptr, &kClasses[4], false},
        {text, nullptr, &kClasses[0], true},     {text, nullptr, &kClasses[2], true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.found, Listed(Matching(0x200000, c.in, c.out), *c.filter)) << c.filter->filterName;
}

// The multiplexer, the splitter and their pages are made; the other modules' classes are registered but make
// nothing yet, and say so.
TEST_F(FilterModulesRegistered, ClassesAreMadeThroughCom)
{
    for (const ClassCase& c : kClasses) {
        ComPtr<IUnknown> object;
        HRESULT hr = CoCreateInstance(*c.clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, object.OutVoid());
        EXPECT_EQ(c.makesObjects ? S_OK : E_NOTIMPL, hr) << c.className << " of " << c.module;
    }
}

// regsvr32 /u removes every class and filter of a module; registering it again brings them back.
TEST_F(FilterModulesRegistered, UnregisteringRemovesThemAndRegisteringRestores)
{
    std::vector<std::string> paths;
    for (const char* module : kModules) {
        for (const ClassCase& c : kClasses) {
            if (strcmp(c.module, module) == 0 && c.filterName) {
                paths.push_back(ClassValue(*c.clsid, "InprocServer32", nullptr));
                break;
            }
        }
    }
    ASSERT_EQ(4u, paths.size());
    // Whatever happens below, the modules are registered again at the end: the other tests need them.
    struct Reregister {
        const std::vector<std::string>& paths;
        ~Reregister()
        {
            for (const std::string& path : paths)
                Regsvr32("/s \"" + path + "\"");
        }
    } reregister{paths};
    for (const std::string& path : paths)
        ASSERT_EQ(0, Regsvr32("/s /u \"" + path + "\"")) << path;
    std::vector<ListedDevice> left = Matching(0, nullptr, nullptr);
    for (const ClassCase& c : kClasses) {
        EXPECT_EQ("<none>", ClassValue(*c.clsid, nullptr, nullptr)) << c.className << " of " << c.module;
        if (c.filterName) {
            EXPECT_FALSE(Listed(left, c)) << c.filterName;
        }
    }
    for (const std::string& path : paths)
        ASSERT_EQ(0, Regsvr32("/s \"" + path + "\"")) << path;
    std::vector<ListedDevice> back = Matching(0x200000, nullptr, nullptr);
    for (const ClassCase& c : kClasses) {
        EXPECT_EQ(c.className, ClassValue(*c.clsid, nullptr, nullptr));
        if (c.filterName) {
            EXPECT_TRUE(Listed(back, c)) << c.filterName;
        }
    }
}

} // namespace
