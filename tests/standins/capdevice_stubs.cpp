// Test-only stand-ins for the capture plug-in's outside filters of the maker's USB capture device, with the
// pin names the plug-in connects: "Quarlon USB Video Source" (output "Source", MPEG-2 video), "Quarlon Audio
// Source" (output "Wave stream", 16-bit stereo PCM at 48 kHz), "Quarlon USB Video Sink" (input "In", any
// type) and "Quarlon PCM Delay Filter" ("XForm In", "XForm Out", PCM passed on unchanged). They only take
// part in building graphs: the sources deliver nothing. Tests register the module for their own run and
// remove it again, since a USB source registered in the prefix would make every program see a USB device.
#include <initguid.h>

#include "capdevice_stubs.h"

#include "dsbase/dsbase.h"
#include "filtercommon/filtermodule.h"

#include <mmreg.h>
#include <new>

namespace
{

enum StubKind { STUB_USB_SOURCE, STUB_AUDIO_SOURCE, STUB_USB_SINK };

// Sets only major type, subtype and variable sample size, with no format block, which is enough
// for connecting pins that carry no data.
HRESULT StubVideoType(DsMediaType* mt)
{
    mt->Clear();
    mt->SetType(MEDIATYPE_Video);
    mt->SetSubtype(MEDIASUBTYPE_MPEG2_VIDEO);
    mt->SetVariableSize();
    return S_OK;
}

// Fills in 16-bit stereo PCM at 48 kHz. The numbers depend on each other: 2 channels of 2 bytes
// make a block of 4, which is also the sample size, and 48000 blocks of 4 make 192000 bytes a
// second. Change them together.
HRESULT StubPcmType(DsMediaType* mt)
{
    mt->Clear();
    mt->SetType(MEDIATYPE_Audio);
    mt->SetSubtype(MEDIASUBTYPE_PCM);
    mt->SetFormatType(FORMAT_WaveFormatEx);
    mt->SetSampleSize(4);
    WAVEFORMATEX* wf = reinterpret_cast<WAVEFORMATEX*>(mt->AllocFormatBuffer(sizeof(WAVEFORMATEX)));
    // The format block is allocated, so this can fail; CheckMediaType and GetMediaType pass the
    // error on.
    if (!wf)
        return E_OUTOFMEMORY;
    wf->wFormatTag = WAVE_FORMAT_PCM;
    wf->nChannels = 2;
    wf->nSamplesPerSec = 48000;
    wf->wBitsPerSample = 16;
    wf->nBlockAlign = 4;
    wf->nAvgBytesPerSec = 48000 * 4;
    wf->cbSize = 0;
    return S_OK;
}

// One output pin class for both sources; audio_ selects the type it offers and accepts.
class CStubOutputPin : public DsOutputPin
{
  public:
    CStubOutputPin(DsFilter* filter, DsCritSec* lock, HRESULT* hr, LPCWSTR name, bool audio)
        : DsOutputPin("Stub.Output", filter, lock, hr, name), audio_(audio)
    {
    }
    // Compares major type and subtype only, not the format block. PCM at 44.1 kHz therefore passes
    // too, although GetMediaType offers 48 kHz alone.
    HRESULT CheckMediaType(const DsMediaType* mt) override
    {
        DsMediaType mine;
        HRESULT hr = audio_ ? StubPcmType(&mine) : StubVideoType(&mine);
        if (FAILED(hr))
            return hr;
        return IsEqualGUID(mt->majortype, mine.majortype) && IsEqualGUID(mt->subtype, mine.subtype) ? S_OK
                                                                                                   : S_FALSE;
    }
    HRESULT GetMediaType(int position, DsMediaType* mt) override
    {
        if (position < 0)
            return E_INVALIDARG;
        // There is one type, at position 0; this success code ends the caller's enumeration.
        if (position > 0)
            return VFW_S_NO_MORE_ITEMS;
        return audio_ ? StubPcmType(mt) : StubVideoType(mt);
    }
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* props) override
    {
        // Starts from what the other pin asked for and only raises it: a request for 1 buffer of
        // 100000 bytes becomes 2 buffers of 100000. An alignment of 0 is raised to 1.
        ALLOCATOR_PROPERTIES want = *props, got;
        want.cBuffers = want.cBuffers < 2 ? 2 : want.cBuffers;
        want.cbBuffer = want.cbBuffer < 65536 ? 65536 : want.cbBuffer;
        want.cbAlign = want.cbAlign < 1 ? 1 : want.cbAlign;
        return allocator->SetProperties(&want, &got);
    }

  private:
    bool audio_;
};

class CStubInputPin : public DsInputPin
{
  public:
    CStubInputPin(DsFilter* filter, DsCritSec* lock, HRESULT* hr, LPCWSTR name)
        : DsInputPin("Stub.Input", filter, lock, hr, name)
    {
    }
    // Takes whatever the upstream pin proposes, in line with the null GUIDs of kAnyType in the
    // registration.
    HRESULT CheckMediaType(const DsMediaType* mt) override { return S_OK; }
    // S_FALSE promises that Receive does not block.
    STDMETHODIMP ReceiveCanBlock() override { return S_FALSE; }
};

// A filter with exactly one pin, whose direction and name follow from the kind. One of output_ and
// input_ stays null, and GetPin returns the other.
class CStubFilter : public DsFilter
{
  public:
    CStubFilter(StubKind kind, REFCLSID clsid, IUnknown* outer, HRESULT* hr)
        : DsFilter("CapDeviceStub", outer, &lock_, clsid), output_(nullptr), input_(nullptr)
    {
        switch (kind) {
        case STUB_USB_SOURCE:
            output_ = new (std::nothrow) CStubOutputPin(this, &lock_, hr, L"Source", false);
            break;
        case STUB_AUDIO_SOURCE:
            output_ = new (std::nothrow) CStubOutputPin(this, &lock_, hr, L"Wave stream", true);
            break;
        case STUB_USB_SINK:
            input_ = new (std::nothrow) CStubInputPin(this, &lock_, hr, L"In");
            break;
        }
        // Each kind asks for one pin, so both pointers being null means that its allocation
        // failed. A pin that was allocated reports its own trouble through hr.
        if (!output_ && !input_)
            *hr = E_OUTOFMEMORY;
    }
    ~CStubFilter() override
    {
        // The filter owns its pins, and deleting the null one does nothing.
        delete output_;
        delete input_;
    }
    DS_DECLARE_IUNKNOWN
    int GetPinCount() override { return 1; }
    DsPin* GetPin(int index) override
    {
        if (index != 0)
            return nullptr;
        return output_ ? static_cast<DsPin*>(output_) : static_cast<DsPin*>(input_);
    }

  private:
    DsCritSec lock_;
    CStubOutputPin* output_;
    CStubInputPin* input_;
};

// The delay filter passes PCM on unchanged: the stand-in keeps no delay line.
class CPcmDelayStub : public DsTransformFilter
{
  public:
    CPcmDelayStub(IUnknown* outer, HRESULT* hr) : DsTransformFilter("PcmDelayStub", outer, CLSID_StubPcmDelay) {}
    HRESULT CreatePins() override { return MakePins(L"XForm In", L"XForm Out"); }
    // Any PCM will do here, whatever its rate or channel count; CheckTransform then ties the
    // output to it.
    HRESULT CheckInputType(const DsMediaType* in) override
    {
        return IsEqualGUID(in->majortype, MEDIATYPE_Audio) && IsEqualGUID(in->subtype, MEDIASUBTYPE_PCM)
                   ? S_OK
                   : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT CheckTransform(const DsMediaType* in, const DsMediaType* out) override
    {
        // Compares the whole type, not just the GUIDs as CheckInputType does, because Transform
        // copies bytes and cannot convert between formats.
        return in->Equals(*out) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    // Offers the input pin's current type as the only output type, so the output follows whatever
    // the input was connected with.
    HRESULT GetMediaType(int position, DsMediaType* out) override
    {
        if (position < 0)
            return E_INVALIDARG;
        if (position > 0)
            return VFW_S_NO_MORE_ITEMS;
        *out = input_->CurrentMediaType();
        return S_OK;
    }
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* props) override
    {
        // Raises the request to at least 4 buffers of 16384 bytes and keeps larger wishes, as the
        // output pin of the sources does with its own minimums.
        ALLOCATOR_PROPERTIES want = *props, got;
        want.cBuffers = want.cBuffers < 4 ? 4 : want.cBuffers;
        want.cbBuffer = want.cbBuffer < 16384 ? 16384 : want.cbBuffer;
        want.cbAlign = want.cbAlign < 1 ? 1 : want.cbAlign;
        return allocator->SetProperties(&want, &got);
    }
    HRESULT Transform(IMediaSample* in, IMediaSample* out) override
    {
        BYTE* src = nullptr;
        BYTE* dst = nullptr;
        long len = in->GetActualDataLength();
        // The length is checked against the output buffer before the copy, because the two
        // allocators may use different sizes. Data that does not fit fails the call instead of
        // being cut.
        if (FAILED(in->GetPointer(&src)) || FAILED(out->GetPointer(&dst)) || len > out->GetSize())
            return E_FAIL;
        CopyMemory(dst, src, len);
        return out->SetActualDataLength(len);
    }
};

// The factory table holds plain functions that take only outer and hr, so kind and class ID are
// template arguments and each row gets its own instance. The class ID goes in as a pointer, since
// a GUID object cannot be such an argument here.
template <StubKind kind, const CLSID* clsid> DsUnknown* CreateStub(IUnknown* outer, HRESULT* hr)
{
    CStubFilter* f = new (std::nothrow) CStubFilter(kind, *clsid, outer, hr);
    if (!f)
        *hr = E_OUTOFMEMORY;
    return f;
}

DsUnknown* CreateDelay(IUnknown* outer, HRESULT* hr)
{
    CPcmDelayStub* f = new (std::nothrow) CPcmDelayStub(outer, hr);
    if (!f)
        *hr = E_OUTOFMEMORY;
    return f;
}

const REGPINTYPES kVideoType = {&MEDIATYPE_Video, &MEDIASUBTYPE_MPEG2_VIDEO};
const REGPINTYPES kPcmType = {&MEDIATYPE_Audio, &MEDIASUBTYPE_PCM};
// Null GUIDs stand for any major type and any subtype in a filter registration.
const REGPINTYPES kAnyType = {&MEDIATYPE_NULL, &MEDIASUBTYPE_NULL};
REGFILTERPINS kUsbSourcePins[] = {FILTER_REG_PIN(L"Source", TRUE, L"Video", kVideoType)};
REGFILTERPINS kAudioSourcePins[] = {FILTER_REG_PIN(L"Wave stream", TRUE, L"XForm In", kPcmType)};
REGFILTERPINS kUsbSinkPins[] = {FILTER_REG_PIN(L"In", FALSE, L"Video", kAnyType)};
REGFILTERPINS kDelayPins[] = {FILTER_REG_PIN(L"XForm In", FALSE, L"Audio Out", kPcmType),
                              FILTER_REG_PIN(L"XForm Out", TRUE, L"Audio Input pin (rendered)", kPcmType)};
// MERIT_DO_NOT_USE keeps the filter graph manager from choosing these filters by itself when it
// builds a graph; a program has to create them by class ID. The number after it must match the
// length of the pin array.
const DsFilterSetup kUsbSourceSetup = {STUB_USB_SOURCE_NAME, MERIT_DO_NOT_USE, 1, kUsbSourcePins, nullptr, nullptr};
const DsFilterSetup kAudioSourceSetup = {STUB_AUDIO_SOURCE_NAME, MERIT_DO_NOT_USE, 1, kAudioSourcePins, nullptr,
                                         nullptr};
const DsFilterSetup kUsbSinkSetup = {STUB_USB_SINK_NAME, MERIT_DO_NOT_USE, 1, kUsbSinkPins, nullptr, nullptr};
const DsFilterSetup kDelaySetup = {STUB_PCM_DELAY_NAME, MERIT_DO_NOT_USE, 2, kDelayPins, nullptr, nullptr};

// Each class ID appears twice in a stub's row, for the lookup and as the template argument that
// the filter reports as its own. The two must agree.
const DsFactoryTemplate kTemplates[] = {
    {STUB_USB_SOURCE_NAME, &CLSID_StubUsbVideoSource, CreateStub<STUB_USB_SOURCE, &CLSID_StubUsbVideoSource>,
     &kUsbSourceSetup},
    {STUB_AUDIO_SOURCE_NAME, &CLSID_StubAudioSource, CreateStub<STUB_AUDIO_SOURCE, &CLSID_StubAudioSource>,
     &kAudioSourceSetup},
    {STUB_USB_SINK_NAME, &CLSID_StubUsbVideoSink, CreateStub<STUB_USB_SINK, &CLSID_StubUsbVideoSink>, &kUsbSinkSetup},
    {STUB_PCM_DELAY_NAME, &CLSID_StubPcmDelay, CreateDelay, &kDelaySetup},
};

} // namespace

FILTER_MODULE_EXPORTS(kTemplates)
