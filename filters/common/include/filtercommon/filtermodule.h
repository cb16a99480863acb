// What every filter module of the suite has alike: its four exports over the module's class-factory
// templates, and the shape of its registered pins. A module lists its templates and writes
//
//     FILTER_MODULE_EXPORTS(kTemplates)
//
// once; module.def (filters/common/module) exports the four by name.
#pragma once

#include "dsbase/module.h"

#include <cguid.h>
#include <dshow.h>

// A registered pin as the filter mapper keeps it: never rendered, always present, a single instance, and
// connecting to any filter (the null class identifier); connectsTo names the peer pin it usually meets, or
// is null.
#define FILTER_REG_PIN(name, isOutput, connectsTo, types)                                                      \
    {                                                                                                        \
        (LPWSTR)(name), FALSE, (isOutput), FALSE, FALSE, &CLSID_NULL, (LPWSTR)(connectsTo), 1, &(types)      \
    }

#define FILTER_MODULE_EXPORTS(templates)                                                                     \
    STDAPI DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv)                                       \
    {                                                                                                        \
        return DsModuleGetClassObject(templates, ARRAYSIZE(templates), clsid, riid, ppv);                    \
    }                                                                                                        \
    STDAPI DllCanUnloadNow()                                                                                 \
    {                                                                                                        \
        return DsModuleCanUnloadNow();                                                                       \
    }                                                                                                        \
    STDAPI DllRegisterServer()                                                                               \
    {                                                                                                        \
        return DsModuleRegister(templates, ARRAYSIZE(templates), TRUE);                                      \
    }                                                                                                        \
    STDAPI DllUnregisterServer()                                                                             \
    {                                                                                                        \
        return DsModuleRegister(templates, ARRAYSIZE(templates), FALSE);                                     \
    }

// The creation function of a class that the module registers but cannot make an object of yet: the class
// factory answers E_NOTIMPL.
inline DsUnknown* FilterClassUnavailable(IUnknown* outer, HRESULT* hr)
{
    *hr = E_NOTIMPL;
    return nullptr;
}

// ISpecifyPropertyPages::GetPages of a filter with one property page.
inline HRESULT OnePropertyPage(CAUUID* pages, REFCLSID page)
{
    if (!pages)
        return E_POINTER;
    pages->cElems = 1;
    pages->pElems = static_cast<GUID*>(CoTaskMemAlloc(sizeof(GUID)));
    if (!pages->pElems) {
        pages->cElems = 0;
        return E_OUTOFMEMORY;
    }
    pages->pElems[0] = page;
    return S_OK;
}

// The filter interface a property page works through: taken when the page is connected to its object
// (E_NOINTERFACE when the object has none), let go when the page is disconnected or goes away.
template <class I> class PageTarget
{
  public:
    PageTarget() = default;
    ~PageTarget() { Release(); }
    PageTarget(const PageTarget&) = delete;
    PageTarget& operator=(const PageTarget&) = delete;

    HRESULT Take(IUnknown* object, REFIID iid)
    {
        Release();
        if (!object || FAILED(object->QueryInterface(iid, (void**)&p_)) || !p_) {
            p_ = nullptr;
            return E_NOINTERFACE;
        }
        return S_OK;
    }
    void Release()
    {
        if (p_)
            p_->Release();
        p_ = nullptr;
    }
    I* Get() const { return p_; }

  private:
    I* p_ = nullptr;
};

// The number accessors of a filter's settings interface: the setter holds the value in the filter only and
// traces it under the filter's and the setting's names; the getter answers E_POINTER for a null pointer.
inline HRESULT SetSettingNumber(const char* filter, const char* what, long* field, long value)
{
    DsTrace("%s: Set%s %ld", filter, what, value);
    *field = value;
    return S_OK;
}

inline HRESULT GetSettingNumber(const long* field, long* value)
{
    if (!value)
        return E_POINTER;
    *value = *field;
    return S_OK;
}
