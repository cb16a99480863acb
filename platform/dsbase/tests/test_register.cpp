/*
 * Tests the module's registration from the outside: through regsvr32, COM creation, the device
 * enumerator, the filter mapper and the registry itself. Each test that needs the classes
 * registers them first, and the fixture's TearDown removes them along with the category keys. The
 * last test calls the DLL's exports directly to check when it reports that it can be unloaded.
 * These tests change the machine's real class registration, so they need the rights to write
 * there.
 */
#include "testmodule.h"
#include "testsupport.h"

#include <gtest/gtest.h>
#include <uuids.h>

#include <string>
#include <vector>

namespace
{

// The result points into the list, so it becomes invalid once the list is changed or assigned
// again. Null means no device has that name.
const ListedDevice* FindDevice(const std::vector<ListedDevice>& list, const char* name)
{
    for (const ListedDevice& d : list)
        if (d.name == name)
            return &d;
    return nullptr;
}

// A null value name reads the key's default value. An absent key and an absent value both give
// "<missing>", which a test can compare like any other text.
std::string RegString(const std::string& subkey, const char* value)
{
    HKEY key;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, subkey.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return "<missing>";
    char buf[MAX_PATH] = "";
    DWORD size = sizeof(buf), type = 0;
    LONG r = RegQueryValueExA(key, value, nullptr, &type, (BYTE*)buf, &size);
    RegCloseKey(key);
    return r == ERROR_SUCCESS ? std::string(buf) : "<missing>";
}

std::string Regsvr32()
{
    char dir[MAX_PATH];
    GetSystemDirectoryA(dir, sizeof(dir));
    return std::string(dir) + "\\regsvr32.exe";
}

// Calls an export that takes no arguments. S_OK comes back as 0, and -1 stands for a DLL that did
// not load or an export that was not found, so neither can pass for success.
int ModuleCall(const char* exportName)
{
    HMODULE m = LoadLibraryA(TestModule::Path().c_str());
    typedef HRESULT(STDAPICALLTYPE * Fn)();
    Fn fn = m ? (Fn)(void*)GetProcAddress(m, exportName) : nullptr;
    return fn ? (int)fn() : -1;
}

const char kCategoryKey[] = "CLSID\\{DA4E3DA0-D07D-11D0-BD50-00A0C911CE86}\\Instance\\"
                            "{6B1D2E40-5C1A-4F7E-9A51-0D5E2B7A9C01}";
const char kSourceKey[] = "CLSID\\{6B1D2E41-5C1A-4F7E-9A51-0D5E2B7A9C01}";

class RegisterTest : public ::testing::Test
{
  protected:
    // Runs after a failed assertion as well, so a test that stops halfway does not leave its
    // registration to the next one.
    void TearDown() override
    {
        ModuleCall("DllUnregisterServer");
        // The module leaves its category registered (other modules may share it); the test does not.
        RegDeleteKeyA(HKEY_CLASSES_ROOT, kCategoryKey);
        // The mapper keeps the emptied instance list of the category.
        RegDeleteKeyA(HKEY_CLASSES_ROOT, "CLSID\\{6B1D2E40-5C1A-4F7E-9A51-0D5E2B7A9C01}\\Instance");
        // RegDeleteKeyA removes only keys without subkeys, so the Instance key has to go before
        // this one.
        RegDeleteKeyA(HKEY_CLASSES_ROOT, "CLSID\\{6B1D2E40-5C1A-4F7E-9A51-0D5E2B7A9C01}");
    }
    ComScope com_{COINIT_APARTMENTTHREADED};
};

TEST_F(RegisterTest, Regsvr32RegistersFiltersUnderTheirCategoryAndRemovesThem)
{
    std::string quoted = "\"" + TestModule::Path() + "\"";
    // The quotes keep a path with spaces in one argument, and /s suppresses the result message
    // box, which would block an unattended run.
    ASSERT_EQ(0, testsupport::RunProgram(Regsvr32(), "/s " + quoted));

    std::vector<ListedDevice> list = ListCategory(CLSID_DsTestCategory);
    const ListedDevice* src = FindDevice(list, "DsTest Counting Source");
    const ListedDevice* xf = FindDevice(list, "DsTest XOR Transform");
    const ListedDevice* sink = FindDevice(list, "DsTest Recording Sink");
    ASSERT_TRUE(src && xf && sink) << list.size();
    EXPECT_TRUE(IsEqualCLSID(CLSID_DsTestSource, src->clsid));
    EXPECT_TRUE(IsEqualCLSID(CLSID_DsTestTransform, xf->clsid));
    EXPECT_TRUE(IsEqualCLSID(CLSID_DsTestSink, sink->clsid));
    // The page is a COM class, not a filter.
    EXPECT_EQ(nullptr, FindDevice(list, "DsTest Page"));

    std::string server = std::string(kSourceKey) + "\\InprocServer32";
    // Windows paths ignore case, and the registered spelling may differ from the one the test
    // uses.
    EXPECT_EQ(0, _stricmp(TestModule::Path().c_str(), RegString(server, nullptr).c_str()))
        << RegString(server, nullptr);
    EXPECT_EQ("Both", RegString(server, "ThreadingModel"));
    EXPECT_EQ("DsTest Counting Source", RegString(kSourceKey, nullptr));

    ASSERT_EQ(0, testsupport::RunProgram(Regsvr32(), "/u /s " + quoted));
    // Assigning the list ends the use of src, xf and sink, which pointed into its old elements.
    list = ListCategory(CLSID_DsTestCategory);
    EXPECT_EQ(nullptr, FindDevice(list, "DsTest Counting Source"));
    EXPECT_EQ(nullptr, FindDevice(list, "DsTest XOR Transform"));
    EXPECT_EQ("<missing>", RegString(kSourceKey, nullptr));
}

TEST_F(RegisterTest, RegisteredClassesAreMadeByCoCreateInstanceAndBoundFromMonikers)
{
    ASSERT_EQ(S_OK, ModuleCall("DllRegisterServer"));
    ComPtr<IBaseFilter> filter;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_DsTestTransform, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                     filter.OutVoid()));
    CLSID clsid;
    filter->GetClassID(&clsid);
    EXPECT_TRUE(IsEqualCLSID(CLSID_DsTestTransform, clsid));
    TestModule module;
    // COM loaded the same DLL into this process, so the module's count includes the filter just
    // created.
    EXPECT_GT(module.LiveObjects(), 0);
    filter.Reset();
    EXPECT_EQ(0, module.LiveObjects());

    // The device enumerator's moniker binds to a new filter through the same factory.
    ComPtr<ICreateDevEnum> devEnum;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER,
                                     IID_ICreateDevEnum, devEnum.OutVoid()));
    ComPtr<IEnumMoniker> e;
    ASSERT_EQ(S_OK, devEnum->CreateClassEnumerator(CLSID_DsTestCategory, e.Out(), 0));
    int bound = 0;
    for (;;) {
        // The moniker and the filter below are scoped to one round, so each is released before the
        // next is fetched.
        ComPtr<IMoniker> m;
        if (e->Next(1, m.Out(), nullptr) != S_OK)
            break;
        ComPtr<IBaseFilter> f;
        if (SUCCEEDED(m->BindToObject(nullptr, nullptr, IID_IBaseFilter, f.OutVoid())))
            ++bound;
    }
    // Source, transform and sink; the page has no filter setup and is not in the category.
    EXPECT_EQ(3, bound);
    // The enumerators are still held here, but they belong to the system; the module's own filters
    // are gone.
    EXPECT_EQ(0, module.LiveObjects());
}

TEST_F(RegisterTest, MeritAndPinTypesReachTheFilterMapper)
{
    ASSERT_EQ(S_OK, ModuleCall("DllRegisterServer"));
    ComPtr<IFilterMapper2> mapper;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2,
                                     mapper.OutVoid()));
    // Major type and subtype form one pair, which is why the call below passes a type count of 1
    // for two GUIDs.
    GUID types[2] = {MEDIATYPE_DsTest, MEDIASUBTYPE_DsTest};
    struct Case {
        DWORD merit;
        bool transformFound; // merit 0x200000
        bool sinkFound;      // merit 0x100000
    } cases[] = {{0x100000, true, true}, {0x200000, true, false}, {0x200001, false, false}};
    // The merit is an inclusive lower bound: 0x200000 still finds the transform, while 0x200001
    // drops it. Input pins are required, so the source, having only an output, plays no part here.
    for (const Case& c : cases) {
        ComPtr<IEnumMoniker> e;
        HRESULT hr = mapper->EnumMatchingFilters(e.Out(), 0, TRUE, c.merit, TRUE, 1, types, nullptr, nullptr,
                                                 FALSE, FALSE, 0, nullptr, nullptr, nullptr);
        ASSERT_TRUE(SUCCEEDED(hr));
        bool transform = false, sink = false;
        for (;;) {
            ComPtr<IMoniker> m;
            // When nothing matches, the call can succeed without supplying an enumerator, so the
            // pointer is checked before use.
            if (!e || e->Next(1, m.Out(), nullptr) != S_OK)
                break;
            ComPtr<IPropertyBag> bag;
            if (FAILED(m->BindToStorage(nullptr, nullptr, IID_IPropertyBag, bag.OutVoid())))
                continue;
            VARIANT v;
            VariantInit(&v);
            if (SUCCEEDED(bag->Read(L"FriendlyName", &v, nullptr)) && v.vt == VT_BSTR) {
                std::string n = NarrowText(v.bstrVal);
                transform |= n == "DsTest XOR Transform";
                sink |= n == "DsTest Recording Sink";
            }
            VariantClear(&v);
        }
        EXPECT_EQ(c.transformFound, transform) << std::hex << c.merit;
        EXPECT_EQ(c.sinkFound, sink) << std::hex << c.merit;
    }
}

// The module is kept loaded by a class factory, a server lock and a filter in turn. Each is
// dropped separately to show that any one of them is enough to refuse unloading.
TEST_F(RegisterTest, ModuleUnloadsOnlyWithoutLiveObjects)
{
    HMODULE m = LoadLibraryA(TestModule::Path().c_str());
    ASSERT_NE(nullptr, m);
    typedef HRESULT(STDAPICALLTYPE * Fn)();
    Fn canUnload = (Fn)(void*)GetProcAddress(m, "DllCanUnloadNow");
    ASSERT_NE(nullptr, canUnload);
    EXPECT_EQ(S_OK, canUnload());
    TestModule module;
    ComPtr<IClassFactory> factory;
    typedef HRESULT(STDAPICALLTYPE * GetFn)(REFCLSID, REFIID, void**);
    GetFn get = (GetFn)(void*)GetProcAddress(m, "DllGetClassObject");
    ASSERT_EQ(S_OK, get(CLSID_DsTestSink, IID_IClassFactory, factory.OutVoid()));
    EXPECT_EQ(S_FALSE, canUnload());
    // The lock is counted for the module, not for this factory object, so it outlasts the
    // factory's release below.
    factory->LockServer(TRUE);
    ComPtr<IBaseFilter> f;
    ASSERT_EQ(S_OK, factory->CreateInstance(nullptr, IID_IBaseFilter, f.OutVoid()));
    factory.Reset();
    EXPECT_EQ(S_FALSE, canUnload());
    f.Reset();
    EXPECT_EQ(S_FALSE, canUnload()); // still locked
    get(CLSID_DsTestSink, IID_IClassFactory, factory.OutVoid());
    // The first factory is gone, so a second one was fetched to undo the lock; it must be released
    // too before the module is free.
    factory->LockServer(FALSE);
    factory.Reset();
    EXPECT_EQ(S_OK, canUnload());
    FreeLibrary(m);
}

} // namespace
