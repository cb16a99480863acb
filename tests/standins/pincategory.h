// The pin category a kernel-streaming pin answers through IKsPropertySet (AMPROPSETID_Pin,
// AMPROPERTY_PIN_CATEGORY), for the test capture devices whose pins the capture graph builder looks up by
// category. A pin class derives from it beside its DirectShow pin and hands out the interface itself.
#pragma once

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
