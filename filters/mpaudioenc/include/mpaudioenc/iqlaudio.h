// IQLAudio: the settings interface of the MPEG audio encoder filter, through which the TV program sets it up
// for a recording. Include <initguid.h> first in the one file that defines the GUID.
#pragma once

#include <windows.h>
#include <objbase.h>

// {BA42EF13-4AE2-40EB-A5F5-5C3F6F9C1D01}
DEFINE_GUID(IID_IQLAudio, 0xba42ef13, 0x4ae2, 0x40eb, 0xa5, 0xf5, 0x5c, 0x3f, 0x6f, 0x9c, 0x1d, 0x01);

// The values set here are held in the filter and reported back; every Run replaces them with the bit rate
// of the registry value "Audio Bitrate" and the sampling frequency the filter selects. Every method answers
// S_OK, or E_POINTER for a null pointer. The methods stand in this order in the interface's table.
struct IQLAudio : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE SetBitrate(long kbps) = 0; // kbit/s
    virtual HRESULT STDMETHODCALLTYPE GetBitrate(long* kbps) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetSampleFreq(long hz) = 0; // Hz
    virtual HRESULT STDMETHODCALLTYPE GetSampleFreq(long* hz) = 0;
};
