// What the tests of the filter modules share for COM: COM for a thread, a COM pointer released at the end
// of its scope, and the listings of filters by moniker (the device enumerator's, the filter mapper's).
#pragma once

#include <windows.h>
#include <cguid.h>
#include <dshow.h>

#include <string>
#include <vector>

// COM for the calling thread while the object lives.
class ComScope
{
  public:
    explicit ComScope(DWORD model = COINIT_MULTITHREADED) { hr_ = CoInitializeEx(nullptr, model); }
    ~ComScope()
    {
        if (SUCCEEDED(hr_))
            CoUninitialize();
    }

  private:
    HRESULT hr_;
};

// Releases a COM pointer at the end of the scope.
template <class T> class ComPtr
{
  public:
    ComPtr() : p_(nullptr) {}
    ~ComPtr() { Reset(); }
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;
    void Reset()
    {
        if (p_)
            p_->Release();
        p_ = nullptr;
    }
    T** Out()
    {
        Reset();
        return &p_;
    }
    void** OutVoid() { return reinterpret_cast<void**>(Out()); }
    T* operator->() const { return p_; }
    T* Get() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }

  private:
    T* p_;
};

inline std::string NarrowText(const wchar_t* w)
{
    char buf[512] = "";
    WideCharToMultiByte(CP_ACP, 0, w, -1, buf, sizeof(buf), nullptr, nullptr);
    return buf;
}

// A device as the system device enumerator lists it: its friendly name and the class it binds to.
struct ListedDevice {
    std::string name;
    CLSID clsid;
};

// The filters a moniker enumeration names (a device category, or the filter mapper's matches): the friendly
// name and class of each.
inline std::vector<ListedDevice> ListMonikers(IEnumMoniker* e)
{
    std::vector<ListedDevice> out;
    for (;;) {
        ComPtr<IMoniker> m;
        if (!e || e->Next(1, m.Out(), nullptr) != S_OK)
            break;
        ComPtr<IPropertyBag> bag;
        if (FAILED(m->BindToStorage(nullptr, nullptr, IID_IPropertyBag, bag.OutVoid())))
            continue;
        ListedDevice d;
        VARIANT v;
        VariantInit(&v);
        if (SUCCEEDED(bag->Read(L"FriendlyName", &v, nullptr)) && v.vt == VT_BSTR)
            d.name = NarrowText(v.bstrVal);
        VariantClear(&v);
        d.clsid = CLSID_NULL;
        if (SUCCEEDED(bag->Read(L"CLSID", &v, nullptr)) && v.vt == VT_BSTR)
            CLSIDFromString(v.bstrVal, &d.clsid);
        VariantClear(&v);
        out.push_back(d);
    }
    return out;
}

// The devices of a category as the system device enumerator lists them.
inline std::vector<ListedDevice> ListCategory(REFCLSID category)
{
    ComPtr<ICreateDevEnum> devEnum;
    if (FAILED(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                                devEnum.OutVoid())))
        return std::vector<ListedDevice>();
    ComPtr<IEnumMoniker> e;
    if (devEnum->CreateClassEnumerator(category, e.Out(), 0) != S_OK)
        return std::vector<ListedDevice>();
    return ListMonikers(e.Get());
}
