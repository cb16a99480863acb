// The card's four filters as the kernel-streaming proxy shows a driver's filters: every pin, media type,
// property and data stream comes from the device (IQlDevice); every interface a program uses is turned into
// the property requests the driver answers.
#pragma once

#include "dsbase/dsbase.h"

#include <ks.h>
#include <ksmedia.h>
#include <ksproxy.h>

#include "devseam/qldevice.h"

#include <vector>

// The records of the standard property sets have the sizes the driver's property table expects.
static_assert(sizeof(KSPROPERTY_CROSSBAR_CAPS_S) == 32, "crossbar caps record");
static_assert(sizeof(KSPROPERTY_CROSSBAR_PININFO_S) == 64, "crossbar pin info record");
static_assert(sizeof(KSPROPERTY_CROSSBAR_ROUTE_S) == 40, "crossbar route record");
static_assert(sizeof(KSPROPERTY_TUNER_CAPS_S) == 104, "tuner caps record");
static_assert(sizeof(KSPROPERTY_TUNER_MODE_CAPS_S) == 56, "tuner mode caps record");
static_assert(sizeof(KSPROPERTY_TUNER_MODE_S) == 32, "tuner mode record");
static_assert(sizeof(KSPROPERTY_TUNER_STANDARD_S) == 32, "tuner standard record");
static_assert(sizeof(KSPROPERTY_TUNER_FREQUENCY_S) == 56, "tuner frequency record");
static_assert(sizeof(KSPROPERTY_TUNER_INPUT_S) == 32, "tuner input record");
static_assert(sizeof(KSPROPERTY_TUNER_STATUS_S) == 40, "tuner status record");
static_assert(sizeof(KSPROPERTY_TVAUDIO_CAPS_S) == 80, "TV audio caps record");
static_assert(sizeof(KSPROPERTY_TVAUDIO_S) == 32, "TV audio mode record");
static_assert(sizeof(KSPROPERTY_VIDEOPROCAMP_S) == 40, "proc amp record");
static_assert(sizeof(KSPROPERTY_VIDEODECODER_CAPS_S) == 40, "decoder caps record");
static_assert(sizeof(KSPROPERTY_VIDEODECODER_S) == 32, "decoder value record");
static_assert(sizeof(KSPROPERTY_VIDEODECODER_STATUS_S) == 32, "decoder status record");

// {B416656D-86FB-43AF-8528-FD1361706EF1}: what a pin of this module tells another pin of this module. Pins
// that carry a medium connect only to a pin of the same medium (the crossbar's tuner input to the tuner's
// video output, the crossbar's decoder output to the capture filter's analog input), as kernel-streaming pins
// do.
DEFINE_GUID(IID_IQlFacePin, 0xb416656d, 0x86fb, 0x43af, 0x85, 0x28, 0xfd, 0x13, 0x61, 0x70, 0x6e, 0xf1);
struct IQlFacePin : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetMedium(KSPIN_MEDIUM* medium) = 0;
};

// A data stream of the device behind one pin, moved through the kernel-streaming states one step at a time
// (stop, acquire, pause, run), as the driver expects them.
class KsStreamHandle
{
  public:
    KsStreamHandle() = default;
    ~KsStreamHandle() { Close(); }
    KsStreamHandle(const KsStreamHandle&) = delete;
    KsStreamHandle& operator=(const KsStreamHandle&) = delete;

    HRESULT Open(IQlDevice* device, LONG pin, const AM_MEDIA_TYPE* type);
    // Upwards the first refused step ends the walk with its error; downwards every step is taken.
    HRESULT StepTo(KSSTATE target);
    void Cancel();
    // Steps down to stop and lets the stream go.
    void Close();
    IQlStream* Get() const { return stream_; }
    bool IsOpen() const { return stream_ != nullptr; }

  private:
    IQlStream* stream_ = nullptr;
    KSSTATE state_ = KSSTATE_STOP;
};

// The part of a pin its filter drives beyond the base classes.
class KsPinLink
{
  public:
    virtual ~KsPinLink() {}
    // The filter goes from running back to paused.
    virtual void PauseFromRun() = 0;
    // Undoes Active when a later pin refused the pause (the base filter then stays stopped).
    virtual void Deactivate() = 0;
    // An output pin whose stream delivers data (a live source: nothing comes while paused).
    virtual bool DeliversData() const = 0;
    // An input pin whose stream takes data.
    virtual bool TakesData() const = 0;
};

class KsFilter : public DsFilter, public IKsPropertySet, public IKsControl, public ISpecifyPropertyPages
{
  public:
    KsFilter(const char* name, IUnknown* outer, REFCLSID clsid, QL_FILTER kind, REFCLSID page, HRESULT* hr);
    ~KsFilter() override;

    DS_DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    int GetPinCount() override;
    DsPin* GetPin(int index) override;

    STDMETHODIMP Stop() override;
    STDMETHODIMP Pause() override;
    STDMETHODIMP Run(REFERENCE_TIME start) override;
    STDMETHODIMP GetState(DWORD timeoutMs, FILTER_STATE* state) override;

    // IKsPropertySet: the request goes to the device as a KSPROPERTY header followed by the instance data,
    // with the property data as it is (the peripheral set's I2C record passes through untouched).
    STDMETHODIMP Set(REFGUID set, DWORD id, LPVOID instance, DWORD instanceLen, LPVOID data,
                     DWORD dataLen) override;
    STDMETHODIMP Get(REFGUID set, DWORD id, LPVOID instance, DWORD instanceLen, LPVOID data, DWORD dataLen,
                     DWORD* returned) override;
    STDMETHODIMP QuerySupported(REFGUID set, DWORD id, DWORD* support) override;

    // IKsControl: property requests as they are; the driver has no methods or events for user mode.
    STDMETHODIMP KsProperty(PKSPROPERTY property, ULONG propertyLen, LPVOID data, ULONG dataLen,
                            ULONG* returned) override;
    STDMETHODIMP KsMethod(PKSMETHOD method, ULONG methodLen, LPVOID data, ULONG dataLen,
                          ULONG* returned) override;
    STDMETHODIMP KsEvent(PKSEVENT event, ULONG eventLen, LPVOID data, ULONG dataLen,
                         ULONG* returned) override;

    // ISpecifyPropertyPages: the filter's one page.
    STDMETHODIMP GetPages(CAUUID* pages) override;

    IQlDevice* Device() const { return device_; }
    QL_FILTER Kind() const { return kind_; }

    // A standard property record (KSPROPERTY_*_S, its KSPROPERTY header first): the header is filled here and
    // the device gets the record both as the request and, in a buffer of its own, as the data.
    HRESULT RecordGet(REFGUID set, ULONG id, void* record, ULONG size);
    HRESULT RecordSet(REFGUID set, ULONG id, void* record, ULONG size);

    // An input pin has passed end-of-stream on to the device.
    void InputEnded();

  protected:
    HRESULT Request(ULONG flags, REFGUID set, ULONG id, const void* instance, ULONG instanceLen, void* data,
                    ULONG dataLen, ULONG* returned);
    // A standard property record as both request and data, its header filled for the request type.
    HRESULT RecordRequest(ULONG flags, REFGUID set, ULONG id, void* record, ULONG size, ULONG* returned);
    DsCritSec filterLock_;
    IQlDevice* device_;
    QL_FILTER kind_;
    CLSID page_;
    std::vector<DsPin*> pins_;
    std::vector<KsPinLink*> links_;
    LONG endedInputs_;
    // Every input ended before the graph ran: the completion is reported when it runs.
    DsCritSec completeLock_;
    bool completeOnRun_;
};

// The range of a property as the driver publishes it with its basic support: bounds, stepping and default.
struct KsRange {
    LONG min;
    LONG max;
    LONG step;
    LONG def;
};
// Reads a basic-support answer (KSPROPERTY_DESCRIPTION, then its member lists) of size bytes. S_OK with the
// ranged bounds and the default; E_FAIL when the answer is short, inconsistent or has no range.
HRESULT KsParseRange(const BYTE* answer, ULONG size, KsRange* range);

// The filters, made by the module's class factory.
DsUnknown* CreateQlCapture(IUnknown* outer, HRESULT* hr);
DsUnknown* CreateQlCrossbar(IUnknown* outer, HRESULT* hr);
DsUnknown* CreateQlTvTuner(IUnknown* outer, HRESULT* hr);
DsUnknown* CreateQlTvAudio(IUnknown* outer, HRESULT* hr);
DsUnknown* CreateQlCapturePage(IUnknown* outer, HRESULT* hr);
DsUnknown* CreateQlCrossbarPage(IUnknown* outer, HRESULT* hr);
DsUnknown* CreateQlTvTunerPage(IUnknown* outer, HRESULT* hr);
DsUnknown* CreateQlTvAudioPage(IUnknown* outer, HRESULT* hr);

// The pins of a filter, from the device's description of pin index.
DsPin* CreateKsPin(KsFilter* filter, DsCritSec* lock, LONG index, const QL_PIN_INFO& info, HRESULT* hr,
                   KsPinLink** link);
