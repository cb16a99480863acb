// The splitter's settings interface, IPesDemux: the start delays added to the time stamps of its two streams.
// Its own property page sets the splitter up through it.
#pragma once

#include <windows.h>
#include <objbase.h>

// {3DEC8B60-4398-11D5-AA3A-00D0B713EFB2}
DEFINE_GUID(IID_IPesDemux, 0x3dec8b60, 0x4398, 0x11d5, 0xaa, 0x3a, 0x00, 0xd0, 0xb7, 0x13, 0xef, 0xb2);

// Delays in 90 kHz ticks. Values set here are held by the filter only (its property page writes the registry)
// and take effect at the next run. The methods answer S_OK (E_POINTER for a null out pointer). They stand in
// this order in the interface's table; callers rely on it.
struct IPesDemux : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE SetVideoStartDelay(long delay) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetVideoStartDelay(long* delay) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetAudioStartDelay(long delay) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetAudioStartDelay(long* delay) = 0;
};
