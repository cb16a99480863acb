// The COM object base: a reference-counted object that can be aggregated. Its own (non-delegating) IUnknown
// answers for the object alone; the IUnknown that its interfaces show delegates to the outer object when
// aggregated, else to the non-delegating one.
#pragma once

#include <windows.h>
#include <dshow.h>

struct INonDelegatingUnknown {
    virtual HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** ppv) = 0;
    virtual ULONG STDMETHODCALLTYPE NonDelegatingAddRef() = 0;
    virtual ULONG STDMETHODCALLTYPE NonDelegatingRelease() = 0;
};

class DsUnknown : public INonDelegatingUnknown
{
  public:
    // name: the object's name in traces (static text, may be null); outer: the aggregating object or null.
    DsUnknown(const char* name, IUnknown* outer);
    virtual ~DsUnknown();
    DsUnknown(const DsUnknown&) = delete;
    DsUnknown& operator=(const DsUnknown&) = delete;

    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    ULONG STDMETHODCALLTYPE NonDelegatingAddRef() override;
    ULONG STDMETHODCALLTYPE NonDelegatingRelease() override;

    // The IUnknown every interface of the object delegates to.
    IUnknown* GetOwner() const { return owner_; }
    const char* ObjectName() const { return name_; }

  protected:
    volatile LONG ref_;

  private:
    IUnknown* owner_;
    const char* name_;
};

// Hands out an interface pointer with a reference; used by NonDelegatingQueryInterface implementations.
HRESULT DsGetInterface(IUnknown* itf, void** ppv);

// Objects of this module alive now (every DsUnknown, enumerator and property page counts); with the server
// locks and class factories it decides DllCanUnloadNow. Tests read it to prove that a graph leaked nothing.
LONG DsLiveObjectCount();

// One line to the debugger output (OutputDebugString), prefixed "dsbase: ".
void DsTrace(const char* format, ...);

// The IUnknown methods of a class deriving from DsUnknown and from COM interfaces.
#define DS_DECLARE_IUNKNOWN                                                                                  \
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override                                            \
    {                                                                                                        \
        return GetOwner()->QueryInterface(riid, ppv);                                                        \
    }                                                                                                        \
    STDMETHODIMP_(ULONG) AddRef() override                                                                   \
    {                                                                                                        \
        return GetOwner()->AddRef();                                                                         \
    }                                                                                                        \
    STDMETHODIMP_(ULONG) Release() override                                                                  \
    {                                                                                                        \
        return GetOwner()->Release();                                                                        \
    }
