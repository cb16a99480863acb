/*
 * Forms the COM shell of a filter module, driven by a table of DsFactoryTemplate entries that the
 * caller passes in. DsModuleGetClassObject looks up a class id in the table and hands out a
 * DsClassFactory, whose CreateInstance calls the entry's create function. DsModuleRegister walks
 * the same kind of table to write or delete the registry keys of each class and, for entries with
 * setup data, the filter mapper registration. Live objects, server locks and factories have
 * separate counters, and DsModuleCanUnloadNow answers S_OK only when the three are zero.
 */
#include "dsbase/module.h"

#include "module_state.h"

#include <new>
#include <stdio.h>
#include <string.h>
#include <olectl.h>
#include <uuids.h>

volatile LONG g_dsLiveObjects = 0;
volatile LONG g_dsServerLocks = 0;

namespace
{

// A client that holds nothing but a factory still needs the module's code in memory, so factories
// count too.
volatile LONG g_factories = 0;

// The count starts at 1, and DsModuleGetClassObject passes that reference to its caller without
// another AddRef. The template is kept by pointer, so the table must outlive the factory.
class DsClassFactory : public IClassFactory
{
  public:
    explicit DsClassFactory(const DsFactoryTemplate* t) : ref_(1), template_(t)
    {
        InterlockedIncrement(&g_factories);
    }
    virtual ~DsClassFactory() { InterlockedDecrement(&g_factories); }

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IClassFactory))
            return DsGetInterface(static_cast<IClassFactory*>(this), ppv);
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return (ULONG)InterlockedIncrement(&ref_); }
    STDMETHODIMP_(ULONG) Release() override
    {
        // The result is kept in a local because ref_ no longer exists after the delete.
        LONG n = InterlockedDecrement(&ref_);
        if (n == 0)
            delete this;
        return (ULONG)n;
    }

    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        // An aggregated object hands out only its non-delegating IUnknown.
        if (outer && !IsEqualIID(riid, IID_IUnknown))
            return CLASS_E_NOAGGREGATION;
        HRESULT hr = S_OK;
        DsUnknown* object = template_->create(outer, &hr);
        if (!object)
            return FAILED(hr) ? hr : E_OUTOFMEMORY;
        // With an outer object, the plain AddRef and Release would count on the outer, hence the
        // non-delegating calls. This temporary reference holds the object during the query; a
        // successful query gives the caller its own. If create reported an error along with an
        // object, the query is skipped and the object is released.
        object->NonDelegatingAddRef();
        if (SUCCEEDED(hr))
            hr = object->NonDelegatingQueryInterface(riid, ppv);
        object->NonDelegatingRelease();
        DsTrace("class factory: CreateInstance %ls 0x%08lx", template_->name, hr);
        return hr;
    }
    STDMETHODIMP LockServer(BOOL lock) override
    {
        if (lock)
            InterlockedIncrement(&g_dsServerLocks);
        else
            InterlockedDecrement(&g_dsServerLocks);
        return S_OK;
    }

  private:
    volatile LONG ref_;
    const DsFactoryTemplate* template_;
};

// Builds the key path below HKEY_CLASSES_ROOT. A class id in braces has 38 characters, so with the
// 6 of the prefix the path takes 44 plus the terminator.
void ClsidKeyName(REFCLSID clsid, char* key, size_t size)
{
    WCHAR wide[64];
    StringFromGUID2(clsid, wide, 64);
    char text[64];
    WideCharToMultiByte(CP_ACP, 0, wide, -1, text, sizeof(text), nullptr, nullptr);
    _snprintf(key, size, "CLSID\\%s", text);
    // _snprintf writes no terminator when the text fills the buffer.
    key[size - 1] = 0;
}

// A null name sets the default value of the key. RegCreateKeyExA opens the key if it exists, so
// registering again overwrites the old values.
bool SetStringValue(HKEY root, const char* subkey, const char* name, const char* value)
{
    HKEY key;
    if (RegCreateKeyExA(root, subkey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return false;
    LONG r = RegSetValueExA(key, name, 0, REG_SZ, (const BYTE*)value, (DWORD)strlen(value) + 1);
    RegCloseKey(key);
    return r == ERROR_SUCCESS;
}

// RegDeleteKey removes only childless keys on the NT family, so the tree goes from the leaves up.
LONG DeleteKeyTree(HKEY root, const char* subkey)
{
    HKEY key;
    LONG r = RegOpenKeyExA(root, subkey, 0, KEY_READ | KEY_WRITE, &key);
    if (r != ERROR_SUCCESS)
        return r;
    char child[256];
    for (;;) {
        DWORD len = sizeof(child);
        // The index stays 0 because each deleted child moves the next one to the front. The length
        // is set anew in each round since the call overwrites it.
        if (RegEnumKeyExA(key, 0, child, &len, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        // Without this exit a child that can't be deleted would come up at index 0 for ever. The
        // final RegDeleteKeyA then fails on the remaining child and reports the error.
        if (DeleteKeyTree(key, child) != ERROR_SUCCESS)
            break;
    }
    RegCloseKey(key);
    return RegDeleteKeyA(root, subkey);
}

HRESULT RegisterComClass(const DsFactoryTemplate& t, const char* modulePath)
{
    char key[128];
    ClsidKeyName(*t.clsid, key, sizeof(key));
    char name[256];
    WideCharToMultiByte(CP_ACP, 0, t.name ? t.name : L"", -1, name, sizeof(name), nullptr, nullptr);
    char server[160];
    _snprintf(server, sizeof(server), "%s\\InprocServer32", key);
    server[sizeof(server) - 1] = 0;
    if (!SetStringValue(HKEY_CLASSES_ROOT, key, nullptr, name) ||
        !SetStringValue(HKEY_CLASSES_ROOT, server, nullptr, modulePath) ||
        !SetStringValue(HKEY_CLASSES_ROOT, server, "ThreadingModel", "Both"))
        return SELFREG_E_CLASS;
    return S_OK;
}

HRESULT UnregisterComClass(const DsFactoryTemplate& t)
{
    char key[128];
    ClsidKeyName(*t.clsid, key, sizeof(key));
    LONG r = DeleteKeyTree(HKEY_CLASSES_ROOT, key);
    return (r == ERROR_SUCCESS || r == ERROR_FILE_NOT_FOUND) ? S_OK : SELFREG_E_CLASS;
}

// Needs a mapper and an entry with setup data; DsModuleRegister checks both before it gets here.
HRESULT RegisterFilter(IFilterMapper2* mapper, const DsFactoryTemplate& t)
{
    REGFILTER2 rf;
    memset(&rf, 0, sizeof(rf));
    // Version 1 tells the mapper to read the cPins and rgPins members of the structure's union.
    rf.dwVersion = 1;
    rf.dwMerit = t.setup->merit;
    rf.cPins = t.setup->pinCount;
    rf.rgPins = t.setup->pins;
    const CLSID* category = t.setup->category ? t.setup->category : &CLSID_LegacyAmFilterCategory;
    if (t.setup->categoryName) {
        // The category is created first so that the filter can be registered under it.
        HRESULT hr = mapper->CreateCategory(*category, MERIT_NORMAL, t.setup->categoryName);
        if (FAILED(hr))
            return hr;
    }
    return mapper->RegisterFilter(*t.clsid, t.setup->name ? t.setup->name : t.name, nullptr, category,
                                  nullptr, &rf);
}

HRESULT UnregisterFilter(IFilterMapper2* mapper, const DsFactoryTemplate& t)
{
    const CLSID* category = t.setup->category ? t.setup->category : &CLSID_LegacyAmFilterCategory;
    HRESULT hr = mapper->UnregisterFilter(category, nullptr, *t.clsid);
    // A filter that was never registered is gone already.
    if (hr == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) || hr == HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND))
        hr = S_OK;
    return hr;
}

} // namespace

HMODULE DsModuleHandle()
{
    // The base classes are linked into the module, so this function's address lies inside it.
    MEMORY_BASIC_INFORMATION info;
    if (VirtualQuery((LPCVOID)&DsModuleHandle, &info, sizeof(info)) == 0)
        return GetModuleHandleA(nullptr);
    // For a loaded module the allocation base is its load address, which is what an HMODULE holds.
    return (HMODULE)info.AllocationBase;
}

HRESULT DsModuleGetClassObject(const DsFactoryTemplate* templates, int count, REFCLSID clsid, REFIID riid,
                               void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IClassFactory))
        return E_NOINTERFACE;
    for (int i = 0; i < count; ++i) {
        if (templates[i].clsid && IsEqualCLSID(*templates[i].clsid, clsid) && templates[i].create) {
            DsClassFactory* factory = new (std::nothrow) DsClassFactory(&templates[i]);
            if (!factory)
                return E_OUTOFMEMORY;
            *ppv = static_cast<IClassFactory*>(factory);
            return S_OK;
        }
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT DsModuleCanUnloadNow()
{
    return (g_dsLiveObjects == 0 && g_dsServerLocks == 0 && g_factories == 0) ? S_OK : S_FALSE;
}

// Registration stops at the first failure. Unregistration goes through all entries whatever
// happens and returns the first error it met.
HRESULT DsModuleRegister(const DsFactoryTemplate* templates, int count, BOOL doRegister)
{
    char modulePath[MAX_PATH];
    DWORD n = GetModuleFileNameA(DsModuleHandle(), modulePath, sizeof(modulePath));
    // A return value equal to the buffer size means a truncated path, which must not get into the
    // registry.
    if (n == 0 || n >= sizeof(modulePath))
        return E_FAIL;
    DsTrace("%s %s", doRegister ? "register" : "unregister", modulePath);

    // regsvr32 does not always start COM for us; undo only what we started.
    HRESULT init = CoInitialize(nullptr);
    IFilterMapper2* mapper = nullptr;
    HRESULT result = CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2,
                                      (void**)&mapper);
    if (FAILED(result))
        mapper = nullptr;

    if (doRegister) {
        // result still carries the outcome of CoCreateInstance, so without a mapper the loop
        // doesn't start, not even for entries without setup data.
        for (int i = 0; i < count && SUCCEEDED(result); ++i) {
            result = RegisterComClass(templates[i], modulePath);
            if (SUCCEEDED(result) && templates[i].setup)
                result = RegisterFilter(mapper, templates[i]);
        }
    } else {
        for (int i = 0; i < count; ++i) {
            HRESULT hr = S_OK;
            // Without a mapper the class keys are still removed, while result keeps the mapper's
            // error.
            if (templates[i].setup && mapper)
                hr = UnregisterFilter(mapper, templates[i]);
            HRESULT hr2 = UnregisterComClass(templates[i]);
            if (SUCCEEDED(hr))
                hr = hr2;
            if (FAILED(hr) && SUCCEEDED(result))
                result = hr;
        }
    }
    // The mapper must go before CoUninitialize, which may unload the library it lives in.
    if (mapper)
        mapper->Release();
    // S_FALSE, meaning COM was already running on this thread, is a success too and needs its
    // matching CoUninitialize.
    if (SUCCEEDED(init))
        CoUninitialize();
    DsTrace("%s done 0x%08lx", doRegister ? "register" : "unregister", result);
    return result;
}
