/*
 * Gives COM objects a reference count and an identity of their own, with an optional outer object
 * for aggregation. Construction and destruction also move a module-wide count of live objects,
 * which DsLiveObjectCount reads. A new object starts with a count of zero, so its creator must
 * take the first reference.
 */
#include "dsbase/unknown.h"

#include "dbgtrace/dbgtrace.h"
#include "module_state.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

DsUnknown::DsUnknown(const char* name, IUnknown* outer) : ref_(0), name_(name)
{
    // Without an outer object the owner is the object itself, so delegated calls have a target
    // either way.
    owner_ = outer ? outer : reinterpret_cast<IUnknown*>(static_cast<INonDelegatingUnknown*>(this));
    InterlockedIncrement(&g_dsLiveObjects);
}

DsUnknown::~DsUnknown()
{
    InterlockedDecrement(&g_dsLiveObjects);
}

HRESULT STDMETHODCALLTYPE DsUnknown::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    // The non-delegating interface has IUnknown's layout, so it stands for the object's own identity.
    if (IsEqualIID(riid, IID_IUnknown))
        return DsGetInterface(reinterpret_cast<IUnknown*>(static_cast<INonDelegatingUnknown*>(this)), ppv);
    *ppv = nullptr;
    return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE DsUnknown::NonDelegatingAddRef()
{
    return (ULONG)InterlockedIncrement(&ref_);
}

ULONG STDMETHODCALLTYPE DsUnknown::NonDelegatingRelease()
{
    LONG n = InterlockedDecrement(&ref_);
    if (n == 0) {
        // A destructor that hands out and takes back references must not delete the object twice.
        ref_ = 1 << 28;
        delete this;
        return 0;
    }
    // A count below zero is reported as 1, because callers read 0 as the object being deleted.
    return (ULONG)(n > 0 ? n : 1);
}

HRESULT DsGetInterface(IUnknown* itf, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = itf;
    itf->AddRef();
    return S_OK;
}

LONG DsLiveObjectCount()
{
    return g_dsLiveObjects;
}

void DsTrace(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    DbgTraceV("dsbase: ", format, args);
    va_end(args);
}
