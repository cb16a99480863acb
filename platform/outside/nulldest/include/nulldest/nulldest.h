// The outside sink "Quar Lon Null Destination" as the suite meets it: its class identifier and name, and the
// counters the stand-in keeps of what it discarded (for tests; the original has no such interface). Include
// <initguid.h> first in the one file that defines the GUIDs.
#pragma once

#include <windows.h>
#include <objbase.h>
#include <unknwn.h>

// {D0F78F00-3B13-11D5-98DE-00045A07EE0E}
DEFINE_GUID(CLSID_QuarLonNullDest, 0xd0f78f00, 0x3b13, 0x11d5, 0x98, 0xde, 0x00, 0x04, 0x5a, 0x07, 0xee, 0x0e);
// {6D5C0E21-2F4B-4C0E-9A53-7B1C2E9D4A10}: the counters.
DEFINE_GUID(IID_INullDestCounts, 0x6d5c0e21, 0x2f4b, 0x4c0e, 0x9a, 0x53, 0x7b, 0x1c, 0x2e, 0x9d, 0x4a, 0x10);

#define NULLDEST_FILTER_NAME L"Quar Lon Null Destination"

struct NullDestCounts {
    LONGLONG bytes;     // valid bytes of every sample taken since the filter was made (or the counts reset)
    LONG samples;
    LONG endOfStreams;
    LONG newSegments;
    LONG flushes;
};

#undef INTERFACE
#define INTERFACE INullDestCounts
DECLARE_INTERFACE_(INullDestCounts, IUnknown)
{
    STDMETHOD(QueryInterface)(THIS_ REFIID riid, void** ppv) PURE;
    STDMETHOD_(ULONG, AddRef)(THIS) PURE;
    STDMETHOD_(ULONG, Release)(THIS) PURE;
    // E_POINTER for a null pointer.
    STDMETHOD(GetCounts)(THIS_ NullDestCounts* counts) PURE;
    STDMETHOD(ResetCounts)(THIS) PURE;
};
#undef INTERFACE
