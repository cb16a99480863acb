// The test GUIDs are defined in this file (the platform's are selectany, so defining them again is harmless).
#include <initguid.h>

#include "testmodule.h"

#include "testsupport.h"

TestModule::TestModule()
{
    module_ = LoadLibraryA(Path().c_str());
}

TestModule::~TestModule()
{
    // The module stays loaded: COM may still hold it, and the process ends soon.
}

std::string TestModule::Path()
{
    return testsupport::ExeDir() + "\\dstestfilters.dll";
}

HRESULT TestModule::Create(REFCLSID clsid, REFIID riid, void** ppv, IUnknown* outer)
{
    if (!module_)
        return E_FAIL;
    typedef HRESULT(STDAPICALLTYPE * GetClassObjectFn)(REFCLSID, REFIID, void**);
    GetClassObjectFn get = (GetClassObjectFn)(void*)GetProcAddress(module_, "DllGetClassObject");
    if (!get)
        return E_FAIL;
    IClassFactory* factory = nullptr;
    HRESULT hr = get(clsid, IID_IClassFactory, (void**)&factory);
    if (FAILED(hr))
        return hr;
    hr = factory->CreateInstance(outer, riid, ppv);
    factory->Release();
    return hr;
}

LONG TestModule::LiveObjects() const
{
    TestFiltersLiveObjectsFn fn =
        module_ ? (TestFiltersLiveObjectsFn)(void*)GetProcAddress(module_, "TestFiltersLiveObjects")
                : nullptr;
    return fn ? fn() : -1;
}
