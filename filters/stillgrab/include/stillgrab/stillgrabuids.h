// The snapshot and effects filter as its users see it: its class identifiers, its name and the effect
// interface ISnapEffect. Include <initguid.h> first in the one file that defines the GUIDs.
#pragma once

#include <windows.h>
#include <objbase.h>

// {09F2C86B-DCCF-4A42-89A8-87E18AAA1826}: "Morvane Snapshot".
DEFINE_GUID(CLSID_SnapFilter, 0x09f2c86b, 0xdccf, 0x4a42, 0x89, 0xa8, 0x87, 0xe1, 0x8a, 0xaa, 0x18, 0x26);
// {09F2C86C-DCCF-4A42-89A8-87E18AAA1826}: its property page.
DEFINE_GUID(CLSID_SnapPage, 0x09f2c86c, 0xdccf, 0x4a42, 0x89, 0xa8, 0x87, 0xe1, 0x8a, 0xaa, 0x18, 0x26);
// {FD5010A3-8EBE-11CE-8183-00AA00577DA1}
DEFINE_GUID(IID_ISnapEffect, 0xfd5010a3, 0x8ebe, 0x11ce, 0x81, 0x83, 0x00, 0xaa, 0x00, 0x57, 0x7d, 0xa1);

#define STILLGRAB_FILTER_NAME L"Morvane Snapshot"

// The picture effects, by the numbers the property page's buttons carry.
enum SNAP_EFFECT {
    SNAP_EFFECT_EMBOSS = 1002,
    SNAP_EFFECT_GREY = 1003,
    SNAP_EFFECT_BLUR = 1004,
    SNAP_EFFECT_POSTERIZE = 1005,
    SNAP_EFFECT_XOR = 1006,
    SNAP_EFFECT_DARKEN = 1007,
    SNAP_EFFECT_BLUE = 1008,
    SNAP_EFFECT_GREEN = 1009,
    SNAP_EFFECT_RED = 1010,
    SNAP_EFFECT_NONE = 1011, // as any number outside 1002..1010: frames pass unchanged
};

// The effect applied to every frame, with a start and a length in seconds that the filter holds and
// reports. The methods stand in this order in the interface's table; callers rely on it.
struct ISnapEffect : public IUnknown {
    // E_POINTER when any pointer is null.
    virtual HRESULT STDMETHODCALLTYPE GetEffect(int* number, double* start, double* length) = 0;
    // Any number is taken; start and length are kept in 100 ns units, truncated.
    virtual HRESULT STDMETHODCALLTYPE SetEffect(int number, double start, double length) = 0;
};
