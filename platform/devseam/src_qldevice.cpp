/*
 * Three globals under one lazily made lock decide what QlDeviceOpen returns: the override first,
 * then the cached default, then whatever the factory makes.
 */
#include "devseam/qldevice.h"

static CRITICAL_SECTION g_lock;
static LONG g_lockReady;
static IQlDevice* g_override;
static IQlDevice* g_default;
static QL_DEVICE_FACTORY g_factory;

static CRITICAL_SECTION* Lock()
{
    // Made once, by whichever thread comes first; the loser waits until it is ready.
    if (InterlockedCompareExchange(&g_lockReady, 1, 0) == 0) {
        InitializeCriticalSection(&g_lock);
        InterlockedExchange(&g_lockReady, 2);
    }
    while (g_lockReady != 2)
        Sleep(0);
    return &g_lock;
}

HRESULT QlDeviceOpen(IQlDevice** device)
{
    if (!device)
        return E_POINTER;
    *device = nullptr;
    HRESULT hr = S_OK;
    EnterCriticalSection(Lock());
    IQlDevice* dev = g_override;
    if (!dev) {
        if (!g_default && g_factory)
            hr = g_factory(&g_default);
        dev = g_default;
    }
    if (dev) {
        // Taken under the lock, so a concurrent QlDeviceOverride cannot release the device first.
        dev->AddRef();
        *device = dev;
        hr = S_OK;
    } else if (SUCCEEDED(hr)) {
        hr = E_FAIL;
    }
    LeaveCriticalSection(Lock());
    return hr;
}

void QlDeviceOverride(IQlDevice* device)
{
    EnterCriticalSection(Lock());
    // AddRef before Release keeps the device alive when the same one is installed again.
    if (device)
        device->AddRef();
    if (g_override)
        g_override->Release();
    g_override = device;
    LeaveCriticalSection(Lock());
}

void QlDeviceRegisterDefault(QL_DEVICE_FACTORY factory)
{
    EnterCriticalSection(Lock());
    // A default already made stays in use; the new factory matters only while g_default is null.
    g_factory = factory;
    LeaveCriticalSection(Lock());
}
