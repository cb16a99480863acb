// A COM interface pointer released at the end of its scope, for the DirectShow calls of the library.
#pragma once

#include <windows.h>

template <class T> class TvComRef
{
  public:
    TvComRef() : p_(nullptr) {}
    ~TvComRef() { Reset(); }
    TvComRef(const TvComRef&) = delete;
    TvComRef& operator=(const TvComRef&) = delete;
    void Reset()
    {
        if (p_)
            p_->Release();
        p_ = nullptr;
    }
    // Gives up the pointer with its reference.
    T* Detach()
    {
        T* p = p_;
        p_ = nullptr;
        return p;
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
