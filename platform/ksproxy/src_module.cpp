#include "card/carddevice.h"

// The module's GUIDs are defined here (the platform's are selectany, so defining them again is harmless).
#include <initguid.h>

#include "face.h"

#include "ksproxy/ksproxy.h"

namespace
{

// The card the filters talk to when no test has installed a device of its own: the simulated card of this
// process. This is the one place where the module names the card.
HRESULT DefaultDeviceCreate(IQlDevice** device)
{
    return CardDeviceCreate(device);
}

// The null class identifier: a pin may connect to any filter.
const CLSID kAnyFilter = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
const GUID kVideoInputCategory = CLSID_VideoInputDeviceCategory;

const REGPINTYPES kAnalogVideo = {&MEDIATYPE_AnalogVideo, &MEDIASUBTYPE_NULL};
const REGPINTYPES kAnalogAudio = {&MEDIATYPE_AnalogAudio, &MEDIASUBTYPE_NULL};
const REGPINTYPES kVideo = {&MEDIATYPE_Video, &MEDIASUBTYPE_NULL};
const REGPINTYPES kVbi = {&MEDIATYPE_VBI, &MEDIASUBTYPE_NULL};
const REGPINTYPES kAudio = {&MEDIATYPE_Audio, &MEDIASUBTYPE_NULL};

#define PIN(name, output, types)                                                                             \
    {                                                                                                        \
        (LPWSTR) name, FALSE, output, FALSE, FALSE, &kAnyFilter, nullptr, 1, &types                          \
    }
// The pins the driver registers for each filter, in its stream order (the filter itself takes its pins from
// the device when it is made).
REGFILTERPINS kCapturePins[] = {
    PIN(L"Analog Video In", FALSE, kAnalogVideo),
    PIN(L"Capture", TRUE, kVideo),
    PIN(L"VBI", TRUE, kVbi),
    PIN(L"Preview", TRUE, kVideo),
    PIN(L"Audio Out", TRUE, kAudio),
    PIN(L"Video Out", TRUE, kVideo),
    PIN(L"MPEG Video In", FALSE, kVideo),
    PIN(L"Audio Render", FALSE, kAudio),
};
REGFILTERPINS kCrossbarPins[] = {
    PIN(L"0: Video Tuner In", FALSE, kAnalogVideo),   PIN(L"1: Video Composite In", FALSE, kAnalogVideo),
    PIN(L"2: Video SVideo In", FALSE, kAnalogVideo),  PIN(L"3: Audio Tuner In", FALSE, kAnalogAudio),
    PIN(L"0: Video Decoder Out", TRUE, kAnalogVideo), PIN(L"1: Audio Decoder Out", TRUE, kAnalogAudio),
};
REGFILTERPINS kTunerPins[] = {
    PIN(L"Analog Video", TRUE, kAnalogVideo),
    PIN(L"Analog Audio", TRUE, kAnalogAudio),
};
REGFILTERPINS kTvAudioPins[] = {
    PIN(L"TVAudio In", FALSE, kAnalogAudio),
    PIN(L"TVAudio Out", TRUE, kAnalogAudio),
};
#undef PIN

// Device filters are never picked by the graph's intelligent connect.
const DWORD kMerit = MERIT_DO_NOT_USE;

const DsFilterSetup kCaptureSetup = {QL_CAPTURE_NAME,      kMerit, ARRAYSIZE(kCapturePins), kCapturePins,
                                     &kVideoInputCategory, nullptr};
// The system's proxy also lists a capture driver among the kernel-streaming capture devices.
const DsFilterSetup kCaptureKsSetup = {QL_CAPTURE_NAME,        kMerit, ARRAYSIZE(kCapturePins), kCapturePins,
                                       &AM_KSCATEGORY_CAPTURE, nullptr};
const DsFilterSetup kCrossbarSetup = {
    QL_CROSSBAR_NAME, kMerit, ARRAYSIZE(kCrossbarPins), kCrossbarPins, &AM_KSCATEGORY_CROSSBAR, nullptr};
const DsFilterSetup kTunerSetup = {QL_TVTUNER_NAME,        kMerit, ARRAYSIZE(kTunerPins), kTunerPins,
                                   &AM_KSCATEGORY_TVTUNER, nullptr};
const DsFilterSetup kTvAudioSetup = {QL_TVAUDIO_NAME,        kMerit, ARRAYSIZE(kTvAudioPins), kTvAudioPins,
                                     &AM_KSCATEGORY_TVAUDIO, nullptr};

// The capture filter has two entries (one per category) for one class; the class factory takes the first.
const DsFactoryTemplate kTemplates[] = {
    {QL_CAPTURE_NAME, &CLSID_QlCaptureFilter, CreateQlCapture, &kCaptureSetup},
    {QL_CAPTURE_NAME, &CLSID_QlCaptureFilter, CreateQlCapture, &kCaptureKsSetup},
    {QL_CROSSBAR_NAME, &CLSID_QlCrossbarFilter, CreateQlCrossbar, &kCrossbarSetup},
    {QL_TVTUNER_NAME, &CLSID_QlTvTunerFilter, CreateQlTvTuner, &kTunerSetup},
    {QL_TVAUDIO_NAME, &CLSID_QlTvAudioFilter, CreateQlTvAudio, &kTvAudioSetup},
    {L"Quarlon 5840 PCI Video Proc Amp Page", &CLSID_QlCapturePage, CreateQlCapturePage, nullptr},
    {L"Quarlon 5840 PCI Crossbar Page", &CLSID_QlCrossbarPage, CreateQlCrossbarPage, nullptr},
    {L"Quarlon 5840 PCI TV Tuner Page", &CLSID_QlTvTunerPage, CreateQlTvTunerPage, nullptr},
    {L"Quarlon 5840 PCI TV Audio Page", &CLSID_QlTvAudioPage, CreateQlTvAudioPage, nullptr},
};

} // namespace

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved)
{
    if (reason == DLL_PROCESS_ATTACH) {
        DisableThreadLibraryCalls(instance);
        QlDeviceRegisterDefault(DefaultDeviceCreate);
    }
    return TRUE;
}

STDAPI DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv)
{
    return DsModuleGetClassObject(kTemplates, ARRAYSIZE(kTemplates), clsid, riid, ppv);
}

// The card behind the filters keeps its state (tuned channel, chip registers, routes) for the life of the
// process, as the driver keeps it in the kernel: the module stays loaded once it is, even when no filter
// is left.
STDAPI DllCanUnloadNow()
{
    return S_FALSE;
}

STDAPI DllRegisterServer()
{
    return DsModuleRegister(kTemplates, ARRAYSIZE(kTemplates), TRUE);
}

STDAPI DllUnregisterServer()
{
    return DsModuleRegister(kTemplates, ARRAYSIZE(kTemplates), FALSE);
}

extern "C" void WINAPI KsProxySetDevice(IQlDevice* device)
{
    DsTrace("ksproxy: device %p installed", (void*)device);
    QlDeviceOverride(device);
}

extern "C" LONG WINAPI KsProxyLiveObjects()
{
    return DsLiveObjectCount();
}
