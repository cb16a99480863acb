// The program-stream multiplexer as its users see it: class identifiers, the settings interface IPesJoin
// that the recording graphs and the capture plug-in set it up through, and the capture pin interface it asks
// of the pin upstream of each input. Include <initguid.h> first in the one file that defines the GUIDs.
#pragma once

#include <windows.h>
#include <objbase.h>

// {6CEA8780-71D1-11D4-8B30-00D0B713EFB2}: "Quar Lon MPEG2 Multiplexor".
DEFINE_GUID(CLSID_PsMux, 0x6cea8780, 0x71d1, 0x11d4, 0x8b, 0x30, 0x00, 0xd0, 0xb7, 0x13, 0xef, 0xb2);
// {367D4701-7235-11D4-8B30-00D0B713EFB2}: its property page.
DEFINE_GUID(CLSID_PsMuxPage, 0x367d4701, 0x7235, 0x11d4, 0x8b, 0x30, 0x00, 0xd0, 0xb7, 0x13, 0xef, 0xb2);
// {24E3B921-89A5-11D4-8B30-00D0B713EFB2}
DEFINE_GUID(IID_IPesJoin, 0x24e3b921, 0x89a5, 0x11d4, 0x8b, 0x30, 0x00, 0xd0, 0xb7, 0x13, 0xef, 0xb2);
// {5E261BE0-491E-11D5-AA3A-00D0B713EFB2}
DEFINE_GUID(IID_IQLCapturePin, 0x5e261be0, 0x491e, 0x11d5, 0xaa, 0x3a, 0x00, 0xd0, 0xb7, 0x13, 0xef, 0xb2);

#define PESJOIN_FILTER_NAME L"Quar Lon MPEG2 Multiplexor"

// File names are held in buffers of this many characters, the terminating zero included.
enum { PESJOIN_NAME_CHARS = 260 };

// The multiplexer's settings. Values set here are held by the filter only (its property page writes the
// registry) and take effect at the next run; call the setters while the filter is stopped. The number
// methods answer S_OK (E_POINTER for a null out pointer), the name methods E_POINTER for a null pointer and
// S_OK otherwise. The methods stand in this order in the interface's table; callers rely on it.
struct IPesJoin : public IUnknown {
    // 90 kHz ticks: the DTS of the first video pack and the PTS of the first audio frame.
    virtual HRESULT STDMETHODCALLTYPE SetDTSStart(long dts) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDTSStart(long* dts) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetAudioPtsStart(long pts) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetAudioPtsStart(long* pts) = 0;
    // Non-zero: audio samples are dropped on arrival and the program stream is video-only.
    virtual HRESULT STDMETHODCALLTYPE SetAudioDisable(long disable) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetAudioDisable(long* disable) = 0;
    // Non-zero: every pack delivered while the graph runs is also appended to the program-stream file.
    virtual HRESULT STDMETHODCALLTYPE SetWritePSFile(long write) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetWritePSFile(long* write) = 0;
    // Non-zero: every video (audio) input sample is appended to the video (audio) dump file.
    virtual HRESULT STDMETHODCALLTYPE SetWriteVidFile(long write) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetWriteVidFile(long* write) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetWriteAudFile(long write) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetWriteAudFile(long* write) = 0;
    // Names are copied into PESJOIN_NAME_CHARS-character buffers, cut to one character less; the getters
    // copy into the caller's buffer of that size.
    virtual HRESULT STDMETHODCALLTYPE SetPSFileName(char* name) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetPSFileName(char* name) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetVidFileName(char* name) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetVidFileName(char* name) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetAudFileName(char* name) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetAudFileName(char* name) = 0;
};

// The interface of the encoder card's capture pin through which it tells whether its video is to be kept.
// The multiplexer asks the pin upstream of each input for it and calls only the method in slot 19 (counting
// the three IUnknown methods); the slots before it belong to the pin's other uses and are never called here.
// Without the interface the flag counts as 1.
struct IQLCapturePin : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Unused3() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused4() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused5() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused6() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused7() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused8() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused9() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused10() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused11() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused12() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused13() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused14() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused15() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused16() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused17() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused18() = 0;
    // 1: the pin's video is delivered; 0: the multiplexer drops its video packs.
    virtual HRESULT STDMETHODCALLTYPE GetCaptureFlag(DWORD* flag) = 0;
};
