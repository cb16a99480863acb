// The pin category a kernel-streaming pin answers through IKsPropertySet (AMPROPSETID_Pin,
// AMPROPERTY_PIN_CATEGORY), for the test capture devices whose pins the capture graph builder looks up by
// category. A pin class derives from it beside its DirectShow pin and hands out the interface itself; the
// capture pin of the test capture filters is one.
#pragma once

#include "dsbase/dsbase.h"

#include <windows.h>
#include <dshow.h>

class PinCategory : public IKsPropertySet
{
  public:
    explicit PinCategory(const GUID& category) : category_(category) {}
    STDMETHODIMP Set(REFGUID, DWORD, LPVOID, DWORD, LPVOID, DWORD) override { return E_PROP_ID_UNSUPPORTED; }
    STDMETHODIMP Get(REFGUID set, DWORD id, LPVOID, DWORD, LPVOID data, DWORD size, DWORD* returned) override
    {
        if (!IsEqualGUID(set, AMPROPSETID_Pin))
            return E_PROP_SET_UNSUPPORTED;
        if (id != AMPROPERTY_PIN_CATEGORY)
            return E_PROP_ID_UNSUPPORTED;
        if (!data || size < sizeof(GUID))
            return E_UNEXPECTED;
        *static_cast<GUID*>(data) = category_;
        if (returned)
            *returned = sizeof(GUID);
        return S_OK;
    }
    STDMETHODIMP QuerySupported(REFGUID set, DWORD id, DWORD* support) override
    {
        if (!IsEqualGUID(set, AMPROPSETID_Pin))
            return E_PROP_SET_UNSUPPORTED;
        if (id != AMPROPERTY_PIN_CATEGORY)
            return E_PROP_ID_UNSUPPORTED;
        if (support)
            *support = KSPROPERTY_SUPPORT_GET;
        return S_OK;
    }

  private:
    GUID category_;
};

// A capture filter's output pin "Capture" of the capture category, which delivers nothing.
class CategoryCapturePin : public DsOutputPin, public PinCategory
{
  public:
    CategoryCapturePin(const char* debugName, DsFilter* filter, DsCritSec* lock, HRESULT* hr)
        : DsOutputPin(debugName, filter, lock, hr, L"Capture"), PinCategory(PIN_CATEGORY_CAPTURE)
    {
    }
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        return DsOutputPin::QueryInterface(riid, ppv);
    }
    STDMETHODIMP_(ULONG) AddRef() override { return DsOutputPin::AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return DsOutputPin::Release(); }
    HRESULT QueryPinInterface(REFIID riid, void** ppv) override
    {
        if (IsEqualIID(riid, IID_IKsPropertySet))
            return DsGetInterface(static_cast<IKsPropertySet*>(this), ppv);
        return DsOutputPin::QueryPinInterface(riid, ppv);
    }
    HRESULT CheckMediaType(const DsMediaType*) override { return S_FALSE; }
    HRESULT DecideBufferSize(IMemAllocator*, ALLOCATOR_PROPERTIES*) override { return E_NOTIMPL; }
};

// Registers (name given) or removes (name null) a device of the class in a device category under the
// instance key, through the filter mapper.
inline HRESULT RegisterTestDevice(const CLSID& clsid, const GUID& category, const char* instance,
                                  const char* name)
{
    WCHAR wideInstance[128] = L"";
    WCHAR wideName[256] = L"";
    MultiByteToWideChar(CP_ACP, 0, instance, -1, wideInstance, 127);
    if (name)
        MultiByteToWideChar(CP_ACP, 0, name, -1, wideName, 255);
    IFilterMapper2* mapper = nullptr;
    HRESULT hr = CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2,
                                  reinterpret_cast<void**>(&mapper));
    if (FAILED(hr))
        return hr;
    if (name) {
        REGFILTER2 rf = {};
        rf.dwVersion = 1;
        rf.dwMerit = MERIT_DO_NOT_USE;
        hr = mapper->RegisterFilter(clsid, wideName, nullptr, &category, wideInstance, &rf);
    } else {
        hr = mapper->UnregisterFilter(&category, wideInstance, clsid);
    }
    mapper->Release();
    return hr;
}
