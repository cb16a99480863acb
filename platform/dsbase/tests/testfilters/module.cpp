// The test GUIDs are defined in this file (the platform's are selectany, so defining them again is harmless).
#include <initguid.h>

#include "classes.h"
#include "testfilters.h"

#include <string.h>

// Clearing first drops whatever the caller's type held before. The source offers exactly this
// type, and the pins compare proposals with it.
void MakeTestMediaType(DsMediaType* mt)
{
    mt->Clear();
    mt->SetType(MEDIATYPE_DsTest);
    mt->SetSubtype(MEDIASUBTYPE_DsTest);
    mt->SetFormatType(FORMAT_DsTest);
    mt->SetSampleSize(DSTEST_SAMPLE_BYTES);
    mt->SetFormat("DST1", 4);
}

// Builds the reference type afresh for each comparison. A null type is not a match.
bool IsTestMediaType(const AM_MEDIA_TYPE* mt)
{
    DsMediaType expected;
    MakeTestMediaType(&expected);
    return mt && expected.Equals(*mt);
}

HRESULT DecideTestBuffers(IMemAllocator* allocator)
{
    // Four buffers of one sample each, with byte alignment 1 and no prefix.
    ALLOCATOR_PROPERTIES want = {4, DSTEST_SAMPLE_BYTES, 1, 0}, got;
    HRESULT hr = allocator->SetProperties(&want, &got);
    if (FAILED(hr))
        return hr;
    // An allocator may grant something other than what was asked. Only the size is enforced,
    // because the source writes a full sample into each buffer; a different number of buffers is
    // accepted.
    return got.cbBuffer >= DSTEST_SAMPLE_BYTES ? S_OK : E_FAIL;
}

namespace
{

// The null class identifier: a pin may connect to any filter.
const CLSID kAnyFilter = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
const REGPINTYPES kTypes = {&MEDIATYPE_DsTest, &MEDIASUBTYPE_DsTest};

REGFILTERPINS kSourcePins[] = {
    {(LPWSTR)L"Output", FALSE, TRUE, FALSE, FALSE, &kAnyFilter, nullptr, 1, &kTypes},
};
REGFILTERPINS kTransformPins[] = {
    {(LPWSTR)L"Input", FALSE, FALSE, FALSE, FALSE, &kAnyFilter, L"Output", 1, &kTypes},
    {(LPWSTR)L"Output", FALSE, TRUE, FALSE, FALSE, &kAnyFilter, L"Input", 1, &kTypes},
};
// The first flag marks the input as rendered, which the source's and transform's pins are not.
REGFILTERPINS kSinkPins[] = {
    {(LPWSTR)L"Input", TRUE, FALSE, FALSE, FALSE, &kAnyFilter, nullptr, 1, &kTypes},
};

const DsFilterSetup kSourceSetup = {DSTEST_SOURCE_NAME,  0x100000, 1, kSourcePins, &CLSID_DsTestCategory,
                                    DSTEST_CATEGORY_NAME};
// The merit lies above the other two filters' 0x100000, so a search with a lower bound of 0x200000
// finds the transform but not the sink.
const DsFilterSetup kTransformSetup = {
    DSTEST_TRANSFORM_NAME, 0x200000, 2, kTransformPins, &CLSID_DsTestCategory, DSTEST_CATEGORY_NAME};
const DsFilterSetup kSinkSetup = {DSTEST_SINK_NAME,    0x100000, 1, kSinkPins, &CLSID_DsTestCategory,
                                  DSTEST_CATEGORY_NAME};

// Both object creation and registration read this table, so a class added here gets both. The null
// setup makes the page a plain COM class that is not listed as a filter.
const DsFactoryTemplate kTemplates[] = {
    {L"DsTest Counting Source", &CLSID_DsTestSource, CreateTestSource, &kSourceSetup},
    {L"DsTest XOR Transform", &CLSID_DsTestTransform, CreateTestTransform, &kTransformSetup},
    {L"DsTest Recording Sink", &CLSID_DsTestSink, CreateTestSink, &kSinkSetup},
    {L"DsTest Page", &CLSID_DsTestPage, CreateTestPage, nullptr},
};

} // namespace

STDAPI DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv)
{
    return DsModuleGetClassObject(kTemplates, ARRAYSIZE(kTemplates), clsid, riid, ppv);
}

STDAPI DllCanUnloadNow()
{
    return DsModuleCanUnloadNow();
}

STDAPI DllRegisterServer()
{
    return DsModuleRegister(kTemplates, ARRAYSIZE(kTemplates), TRUE);
}

// Walks the same table as DllRegisterServer, so the two stay in step.
STDAPI DllUnregisterServer()
{
    return DsModuleRegister(kTemplates, ARRAYSIZE(kTemplates), FALSE);
}

// Lets a test read this DLL's object count and detect leaked references. C linkage keeps C++
// mangling out of the exported name.
extern "C" LONG WINAPI TestFiltersLiveObjects()
{
    return DsLiveObjectCount();
}
