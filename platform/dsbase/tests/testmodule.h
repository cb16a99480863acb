// The test filter module, loaded from the test program's folder, and COM set up for a test.
#pragma once

#include "testfilters.h"

#include <windows.h>
#include <dshow.h>

#include <string>

class TestModule
{
  public:
    TestModule();
    ~TestModule();
    bool Loaded() const { return module_ != nullptr; }
    static std::string Path();
    // Creates an object of the module through its class factory (no registry involved).
    HRESULT Create(REFCLSID clsid, REFIID riid, void** ppv, IUnknown* outer = nullptr);
    LONG LiveObjects() const;

  private:
    HMODULE module_;
};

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
