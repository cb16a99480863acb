// The module of a filter DLL: its class-factory templates, the class factory and the registration of its
// COM classes and filters. A module lists its templates once and forwards its four exports here:
//
//     static const DsFactoryTemplate kTemplates[] = {...};
//     STDAPI DllGetClassObject(REFCLSID c, REFIID i, void** p)
//     { return DsModuleGetClassObject(kTemplates, ARRAYSIZE(kTemplates), c, i, p); }
//     STDAPI DllCanUnloadNow() { return DsModuleCanUnloadNow(); }
//     STDAPI DllRegisterServer() { return DsModuleRegister(kTemplates, ARRAYSIZE(kTemplates), TRUE); }
//     STDAPI DllUnregisterServer() { return DsModuleRegister(kTemplates, ARRAYSIZE(kTemplates), FALSE); }
#pragma once

#include "dsbase/unknown.h"

#include <dshow.h>

// Makes one object, aggregated by outer when it is not null. Sets *hr on failure; the object (if any)
// comes back with no references yet.
typedef DsUnknown* (*DsCreateInstanceFn)(IUnknown* outer, HRESULT* hr);

// What the filter mapper learns about a filter: its name, merit and pins, under a category.
struct DsFilterSetup {
    const WCHAR* name; // the FriendlyName the device enumerator shows
    DWORD merit;       // e.g. MERIT_DO_NOT_USE or 0x200000
    UINT pinCount;
    const REGFILTERPINS* pins; // may be null when pinCount is 0
    const CLSID* category;     // null: the DirectShow filters category (CLSID_LegacyAmFilterCategory)
    // A category of the module's own is made known to the filter mapper under this name (merit
    // MERIT_NORMAL) before its filters; null for the system's categories, which exist already.
    const WCHAR* categoryName;
};

struct DsFactoryTemplate {
    const WCHAR* name; // the COM class's name in the registry
    const CLSID* clsid;
    DsCreateInstanceFn create;
    const DsFilterSetup* setup; // null for classes that are no filter (property pages)
};

HRESULT DsModuleGetClassObject(const DsFactoryTemplate* templates, int count, REFCLSID clsid, REFIID riid,
                               void** ppv);
// S_OK when no object, class factory or server lock of the module is alive.
HRESULT DsModuleCanUnloadNow();
// Registers (or removes) every template as an in-process server (threading model "Both") and every
// template with a setup as a filter through the filter mapper. Removal goes on past a failing entry and
// reports the first failure.
HRESULT DsModuleRegister(const DsFactoryTemplate* templates, int count, BOOL doRegister);

// The DLL (or program) that carries this copy of the base classes; its resources hold the pages' dialogs.
HMODULE DsModuleHandle();
