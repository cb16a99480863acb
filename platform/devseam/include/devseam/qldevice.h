// The capture device as the card's DirectShow face sees it: the four kernel-streaming filters of the card
// ("Quarlon 5840 PCI Capture", "... CrossBar", "... TvTuner", "... TvAudio"), their pins, their property
// sets and the data streams of the capture filter's pins.
//
// This is the seam between the face (platform/ksproxy, which plays the system's kernel-streaming proxy) and
// whatever answers for the hardware: first the card model directly (platform/card/direct), later the capture
// driver running in the user-mode kernel host on the simulated bridge chip. Neither side changes when the
// other is replaced. Property requests keep the kernel-streaming shape (a KSPROPERTY header followed by
// instance data, and a property data buffer), so the driver can answer them as it would in the kernel.
#pragma once

#include <windows.h>

#include <ks.h>
#include <strmif.h>

enum QL_FILTER {
    QL_FILTER_CAPTURE = 0,
    QL_FILTER_CROSSBAR = 1,
    QL_FILTER_TVTUNER = 2,
    QL_FILTER_TVAUDIO = 3,
    QL_FILTER_COUNT = 4
};

// One pin of one of the filters, as the face publishes it.
struct QL_PIN_INFO {
    WCHAR name[64];        // the pin name the graphs look for ("Capture", "Preview", "Audio Out", ...)
    PIN_DIRECTION direction;
    GUID category;         // PIN_CATEGORY_* of the pin, GUID_NULL when it has none
    KSPIN_MEDIUM medium;   // the medium that ties the crossbar, tuner and audio pins to the capture filter's
    LONG stream;           // the driver's stream number behind the pin (capture filter), -1 for none
};

// A sample moving through a stream: one frame, field or block of sound.
struct QL_SAMPLE {
    BYTE* data;            // the caller's buffer
    LONG size;             // its size in bytes
    LONG used;             // bytes filled (Read) or to send (Write)
    REFERENCE_TIME start;  // presentation time, 100-ns units from the stream's run
    REFERENCE_TIME stop;
    DWORD flags;           // KSSTREAM_HEADER_OPTIONSF_* (SPLICEPOINT for a key frame, ENDOFSTREAM, ...)
};

// An open data stream of a capture-filter pin. Reference-counted like a COM object, without interfaces.
class IQlStream {
public:
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;
    // KSSTATE_STOP, KSSTATE_ACQUIRE, KSSTATE_PAUSE, KSSTATE_RUN, in order (the caller steps through them).
    virtual HRESULT SetState(KSSTATE state) = 0;
    // Output pins: waits up to timeoutMs for the next sample and fills it. S_OK with a sample; S_FALSE when the
    // stream stops or ends (no sample); an error when the buffer is too small or the device fails.
    virtual HRESULT Read(QL_SAMPLE* sample, DWORD timeoutMs) = 0;
    // Input pins: hands one sample to the device.
    virtual HRESULT Write(const QL_SAMPLE* sample) = 0;
    // Wakes a Read that is waiting (the stream is being stopped); the Read returns S_FALSE.
    virtual void Cancel() = 0;

protected:
    virtual ~IQlStream() {}
};

class IQlDevice {
public:
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

    virtual LONG PinCount(QL_FILTER filter) = 0;
    virtual HRESULT PinInfo(QL_FILTER filter, LONG pin, QL_PIN_INFO* info) = 0;
    // The index-th media type the pin offers (S_FALSE past the last); the caller frees the format block
    // with CoTaskMemFree and releases pUnk when set, as for any AM_MEDIA_TYPE.
    virtual HRESULT PinMediaType(QL_FILTER filter, LONG pin, LONG index, AM_MEDIA_TYPE* type) = 0;
    // S_OK when the pin accepts the type.
    virtual HRESULT PinCheckMediaType(QL_FILTER filter, LONG pin, const AM_MEDIA_TYPE* type) = 0;

    // A property request of the kind IKsControl::KsProperty carries: property points at a KSPROPERTY header
    // (set, id, KSPROPERTY_TYPE_GET, SET or BASICSUPPORT in Flags) followed by its instance data, propertyLen
    // bytes in all; data is the property value buffer. returned gets the bytes written to data on a get
    // (or needed, with HRESULT_FROM_WIN32(ERROR_MORE_DATA), when data is too small).
    // An unknown set or id gives HRESULT_FROM_WIN32(ERROR_NOT_FOUND) (E_PROP_SET_UNSUPPORTED /
    // E_PROP_ID_UNSUPPORTED may be returned instead, as the platform's proxy does).
    virtual HRESULT KsProperty(QL_FILTER filter, KSPROPERTY* property, ULONG propertyLen, void* data,
                               ULONG dataLen, ULONG* returned) = 0;

    // Opens the data stream behind a capture-filter pin with the connected media type.
    virtual HRESULT StreamOpen(LONG pin, const AM_MEDIA_TYPE* type, IQlStream** stream) = 0;

protected:
    virtual ~IQlDevice() {}
};

// The card of this process: the device the face's filters talk to, shared by every filter instance of the
// process; each call returns a new reference. Without an override it is made on first use by the default
// factory (the card model, registered by the module that carries the face); with neither, E_FAIL.
HRESULT QlDeviceOpen(IQlDevice** device);
// Replaces the device returned by QlDeviceOpen (tests install their own; null restores the default).
void QlDeviceOverride(IQlDevice* device);
typedef HRESULT (*QL_DEVICE_FACTORY)(IQlDevice** device);
void QlDeviceRegisterDefault(QL_DEVICE_FACTORY factory);
