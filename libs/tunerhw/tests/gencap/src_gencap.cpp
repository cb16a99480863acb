/*
 * Implements a DirectShow capture filter that offers and answers only what a configuration chosen
 * by friendly name tells it to, and keeps a text log of calls made on it. A test stores
 * configurations and registers devices; when a device is bound, Load reads its name and copies the
 * matching configuration into the filter, which answers from that copy from then on. A
 * configuration must therefore be stored before the device is bound, since later changes reach
 * only filters loaded afterwards. The configuration map and the log are shared by the whole module
 * under one lock, while the tuned channel, input type and picture values belong to each filter.
 */
#include <initguid.h>

#define GENCAP_BUILD
#include "gencap.h"

#include "dsbase/dsbase.h"
#include "pincategory.h"

#include <ocidl.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <vfwmsgs.h>

#include <map>
#include <string>

// The filter's class, and a class that is never registered (its devices do not bind).
DEFINE_GUID(CLSID_GenCapFilter, 0x3c1f6a10, 0x7e2b, 0x4d5a, 0x9b, 0x3e, 0x51, 0x0a, 0x8d, 0x27, 0xc4, 0x61);
// With initguid.h included first, DEFINE_GUID creates the storage of these identifiers here
// instead of only declaring them.
DEFINE_GUID(CLSID_GenCapMissing, 0x3c1f6a11, 0x7e2b, 0x4d5a, 0x9b, 0x3e, 0x51, 0x0a, 0x8d, 0x27, 0xc4, 0x61);

namespace
{

// Built on first use, like the map and the log below, so that nothing depends on the order in
// which globals are initialised.
DsCritSec& ModuleLock()
{
    static DsCritSec lock;
    return lock;
}

// Keyed by the friendly name in the ANSI code page. A name without an entry leaves the filter on
// its default set-up.
std::map<std::string, GenCapConfig>& Configs()
{
    static std::map<std::string, GenCapConfig> configs;
    return configs;
}

std::string& Log()
{
    static std::string log;
    return log;
}

// Takes the module lock itself, so call it without holding that lock. The device name is added
// outside the buffer, so only the call text is cut, at 159 characters.
void LogCall(const std::string& device, const char* format, ...)
{
    char call[160];
    va_list args;
    va_start(args, format);
    // _vsnprintf leaves a text that does not fit without a terminator, which is why the last byte
    // is kept back and set to 0 afterwards.
    _vsnprintf(call, sizeof(call) - 1, format, args);
    va_end(args);
    call[sizeof(call) - 1] = 0;
    DsAutoLock lock(&ModuleLock());
    Log() += device + ": " + call + "\n";
}

// Brings the property bag's wide name into the form of the char names given to GenCapSetConfig, so
// that the map lookup can match. The buffer starts zeroed and its last byte is withheld from the
// conversion, so the result is terminated even when the name does not fit.
std::string Narrow(const WCHAR* text)
{
    char buf[512] = "";
    WideCharToMultiByte(CP_ACP, 0, text, -1, buf, sizeof(buf) - 1, nullptr, nullptr);
    return buf;
}

// The audio values of PhysicalConnectorType start at 0x1000 (PhysConn_Audio_Tuner), while the
// video ones start at 1.
bool IsAudioConnector(long type)
{
    return type >= 0x1000;
}

// Both pins answer their category as a kernel-streaming pin does (pincategory.h).
class AnalogVideoPin : public DsInputPin, public PinCategory
{
  public:
    AnalogVideoPin(DsFilter* filter, DsCritSec* lock, HRESULT* hr)
        : DsInputPin("GenCapAnalog", filter, lock, hr, L"Analog Video In"),
          PinCategory(PIN_CATEGORY_ANALOGVIDEOIN)
    {
    }
    // IUnknown is inherited through both the pin and the property set. These three overrides send
    // either path to DsInputPin, so the object has one identity and one reference count.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        return DsInputPin::QueryInterface(riid, ppv);
    }
    STDMETHODIMP_(ULONG) AddRef() override { return DsInputPin::AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return DsInputPin::Release(); }
    // Adds the property set through which the pin's category is asked; everything else is left to
    // the base pin.
    HRESULT QueryPinInterface(REFIID riid, void** ppv) override
    {
        if (IsEqualIID(riid, IID_IKsPropertySet))
            return DsGetInterface(static_cast<IKsPropertySet*>(this), ppv);
        return DsInputPin::QueryPinInterface(riid, ppv);
    }
    // Declines each media type offered: the pin is there to be enumerated and asked for its
    // category, not to carry data.
    HRESULT CheckMediaType(const DsMediaType*) override { return S_FALSE; }
};

class GenCapFilter : public DsFilter,
                     public IPersistPropertyBag,
                     public IAMCrossbar,
                     public IAMTVTuner,
                     public IAMAnalogVideoDecoder,
                     public IAMVideoProcAmp
{
  public:
    GenCapFilter(IUnknown* outer, HRESULT* hr)
        : DsFilter("GenCapFilter", outer, &lock_, CLSID_GenCapFilter),
          capture_("GenCapCapture", this, &lock_, hr), analog_(this, &lock_, hr), name_("<unnamed>")
    {
        // Until Load supplies a name the filter has the default set-up and logs as "<unnamed>".
        // The "created" line therefore appears under that name, while "destroyed" appears under
        // the name that was loaded.
        GenCapDefaultConfig(&config_);
        LogCall(name_, "created");
    }
    ~GenCapFilter() override { LogCall(name_, "destroyed"); }

    DS_DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override
    {
        // Offered whatever the configuration says, because the configuration is only picked in
        // Load, which is reached through this interface.
        if (IsEqualIID(riid, IID_IPersistPropertyBag))
            return DsGetInterface(static_cast<IPersistPropertyBag*>(this), ppv);
        // From here on an interface is handed out only if its configuration field is non-zero.
        // With crossbar 0, for example, the request falls through to the base filter, as it would
        // for hardware without a crossbar. The fields are read at each query, so a query made
        // before Load follows the default set-up.
        if (IsEqualIID(riid, IID_IAMCrossbar) && config_.crossbar)
            return DsGetInterface(static_cast<IAMCrossbar*>(this), ppv);
        if (IsEqualIID(riid, IID_IAMTVTuner) && config_.tuner)
            return DsGetInterface(static_cast<IAMTVTuner*>(this), ppv);
        if (IsEqualIID(riid, IID_IAMAnalogVideoDecoder) && config_.decoder)
            return DsGetInterface(static_cast<IAMAnalogVideoDecoder*>(this), ppv);
        if (IsEqualIID(riid, IID_IAMVideoProcAmp) && config_.procAmp)
            return DsGetInterface(static_cast<IAMVideoProcAmp*>(this), ppv);
        return DsFilter::NonDelegatingQueryInterface(riid, ppv);
    }

    // Must agree with GetPin: with analogIn 0 the count is 1 and index 1 gives null.
    int GetPinCount() override { return config_.analogIn ? 2 : 1; }
    DsPin* GetPin(int index) override
    {
        if (index == 0)
            return &capture_;
        if (index == 1 && config_.analogIn)
            return &analog_;
        return nullptr;
    }

    // IPersist, for both IBaseFilter and IPersistPropertyBag.
    STDMETHODIMP GetClassID(CLSID* clsid) override { return DsFilter::GetClassID(clsid); }

    // IPersistPropertyBag: the device's name picks its set-up.
    STDMETHODIMP InitNew() override { return S_OK; }
    // A name that cannot be read is not an error: the filter keeps its present name, looks that up
    // instead and still returns S_OK.
    STDMETHODIMP Load(IPropertyBag* bag, IErrorLog*) override
    {
        if (!bag)
            return E_POINTER;
        VARIANT v;
        VariantInit(&v);
        // The type is checked before bstrVal is touched, because a bag may hold something other
        // than a string under this name.
        if (SUCCEEDED(bag->Read(L"FriendlyName", &v, nullptr)) && v.vt == VT_BSTR)
            name_ = Narrow(v.bstrVal);
        VariantClear(&v);
        {
            // The block ends the lock before LogCall takes it again. The configuration is copied,
            // so picture values changed through Set stay in this filter and never reach the map.
            DsAutoLock lock(&ModuleLock());
            auto it = Configs().find(name_);
            if (it != Configs().end())
                config_ = it->second;
        }
        // The new configuration may add or drop the analog pin, so pin enumerators made earlier
        // have to notice that the pin list changed.
        IncrementPinVersion();
        LogCall(name_, "Load");
        return S_OK;
    }
    STDMETHODIMP Save(IPropertyBag*, BOOL, BOOL) override { return E_NOTIMPL; }

    // IAMCrossbar
    STDMETHODIMP get_PinCounts(LONG* outputs, LONG* inputs) override
    {
        if (!outputs || !inputs)
            return E_POINTER;
        *outputs = config_.outputCount;
        *inputs = config_.inputCount;
        return S_OK;
    }
    // An index out of range is an error, whereas a video/audio mismatch is the plain answer
    // S_FALSE. With the default set-up, CanRoute(1,4) joins the audio decoder to the audio tuner
    // and gives S_OK; CanRoute(0,4) gives S_FALSE.
    STDMETHODIMP CanRoute(LONG output, LONG input) override
    {
        LogCall(name_, "CanRoute(%ld,%ld)", output, input);
        if (output < 0 || output >= config_.outputCount || input < 0 || input >= config_.inputCount)
            return E_INVALIDARG;
        return IsAudioConnector(config_.outputTypes[output]) == IsAudioConnector(config_.inputTypes[input])
                   ? S_OK
                   : S_FALSE;
    }
    STDMETHODIMP Route(LONG output, LONG input) override
    {
        // The check below goes through CanRoute, so each Route leaves two log lines: its own and
        // then a CanRoute line.
        LogCall(name_, "Route(%ld,%ld)", output, input);
        // S_FALSE counts as success for SUCCEEDED, so a mismatch is turned into a real failure
        // code. No route is stored; a test learns of it from the log.
        return CanRoute(output, input) == S_OK ? S_OK : E_INVALIDARG;
    }
    STDMETHODIMP get_IsRoutedTo(LONG, LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP get_CrossbarPinInfo(BOOL input, LONG index, LONG* related, LONG* type) override
    {
        LogCall(name_, "get_CrossbarPinInfo(%d,%ld)", input ? 1 : 0, index);
        if (!related || !type)
            return E_POINTER;
        // Count and type table both follow the direction asked for. The related pin is given as
        // -1, meaning that no video pin is paired with an audio pin.
        const int count = input ? config_.inputCount : config_.outputCount;
        if (index < 0 || index >= count)
            return E_INVALIDARG;
        *related = -1;
        *type = input ? config_.inputTypes[index] : config_.outputTypes[index];
        return S_OK;
    }

    // IAMTuner
    STDMETHODIMP put_Channel(LONG channel, LONG video, LONG audio) override
    {
        // Logged before the range check, so refused channels show up in the log too. A refusal
        // leaves the previous channel tuned. The sub-channels passed in are logged but not kept,
        // since get_Channel answers the configured ones.
        LogCall(name_, "put_Channel(%ld,%ld,%ld)", channel, video, audio);
        if (channel < config_.minChannel || channel > config_.maxChannel)
            return E_INVALIDARG;
        channel_ = channel;
        return S_OK;
    }
    STDMETHODIMP get_Channel(LONG* channel, LONG* video, LONG* audio) override
    {
        LogCall(name_, "get_Channel");
        if (!channel || !video || !audio)
            return E_POINTER;
        *channel = channel_;
        *video = config_.videoSub;
        *audio = config_.audioSub;
        return S_OK;
    }
    STDMETHODIMP ChannelMinMax(LONG* min, LONG* max) override
    {
        if (!min || !max)
            return E_POINTER;
        *min = config_.minChannel;
        *max = config_.maxChannel;
        return S_OK;
    }
    STDMETHODIMP put_CountryCode(LONG) override { return S_OK; }
    STDMETHODIMP get_CountryCode(LONG* country) override { return Zero(country); }
    STDMETHODIMP put_TuningSpace(LONG) override { return S_OK; }
    STDMETHODIMP get_TuningSpace(LONG* space) override { return Zero(space); }
    STDMETHODIMP Logon(HANDLE) override { return S_OK; }
    STDMETHODIMP Logout() override { return S_OK; }
    STDMETHODIMP SignalPresent(LONG* strength) override
    {
        LogCall(name_, "SignalPresent");
        if (!strength)
            return E_POINTER;
        *strength = 0;
        // Bounded by the array size as well as by the configured count, so a count above 16 cannot
        // read past the table. With the default carriers 3 and 5, channel 5 gives the configured
        // strength and channel 4 gives 0.
        for (int i = 0; i < config_.carrierCount && i < GENCAP_MAX_CARRIERS; i++)
            if (config_.carriers[i] == channel_)
                *strength = config_.strength;
        return S_OK;
    }
    STDMETHODIMP put_Mode(AMTunerModeType) override { return S_OK; }
    STDMETHODIMP get_Mode(AMTunerModeType* mode) override
    {
        if (!mode)
            return E_POINTER;
        *mode = AMTUNER_MODE_TV;
        return S_OK;
    }
    STDMETHODIMP GetAvailableModes(LONG* modes) override
    {
        if (!modes)
            return E_POINTER;
        *modes = AMTUNER_MODE_TV;
        return S_OK;
    }
    STDMETHODIMP RegisterNotificationCallBack(IAMTunerNotification*, LONG) override { return E_NOTIMPL; }
    STDMETHODIMP UnRegisterNotificationCallBack(IAMTunerNotification*) override { return E_NOTIMPL; }

    // IAMTVTuner (the two format reads serve IAMAnalogVideoDecoder too)
    STDMETHODIMP get_AvailableTVFormats(LONG* standards) override
    {
        if (!standards)
            return E_POINTER;
        *standards = AnalogVideo_NTSC_M;
        return S_OK;
    }
    STDMETHODIMP get_TVFormat(LONG* standard) override
    {
        if (!standard)
            return E_POINTER;
        *standard = AnalogVideo_NTSC_M;
        return S_OK;
    }
    STDMETHODIMP AutoTune(LONG, LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP StoreAutoTune() override { return E_NOTIMPL; }
    STDMETHODIMP get_NumInputConnections(LONG* number) override
    {
        if (!number)
            return E_POINTER;
        *number = 1;
        return S_OK;
    }
    // One type is kept for the whole tuner whatever the index, in line with the single input
    // connection reported above.
    STDMETHODIMP put_InputType(LONG index, TunerInputType type) override
    {
        LogCall(name_, "put_InputType(%ld,%d)", index, (int)type);
        inputType_ = type;
        return S_OK;
    }
    STDMETHODIMP get_InputType(LONG, TunerInputType* type) override
    {
        if (!type)
            return E_POINTER;
        *type = inputType_;
        return S_OK;
    }
    STDMETHODIMP put_ConnectInput(LONG) override { return S_OK; }
    STDMETHODIMP get_ConnectInput(LONG* index) override { return Zero(index); }
    STDMETHODIMP get_VideoFrequency(LONG* freq) override { return Zero(freq); }
    STDMETHODIMP get_AudioFrequency(LONG* freq) override { return Zero(freq); }

    // IAMAnalogVideoDecoder
    STDMETHODIMP put_TVFormat(LONG) override { return S_OK; }
    STDMETHODIMP get_HorizontalLocked(LONG* locked) override
    {
        LogCall(name_, "get_HorizontalLocked");
        if (!locked)
            return E_POINTER;
        *locked = config_.horizontalLocked;
        return S_OK;
    }
    STDMETHODIMP put_VCRHorizontalLocking(LONG) override { return S_OK; }
    STDMETHODIMP get_VCRHorizontalLocking(LONG* locking) override { return Zero(locking); }
    // 525 is the line count of NTSC M, the only format the two format reads report.
    STDMETHODIMP get_NumberOfLines(LONG* lines) override
    {
        if (!lines)
            return E_POINTER;
        *lines = 525;
        return S_OK;
    }
    STDMETHODIMP put_OutputEnable(LONG) override { return S_OK; }
    STDMETHODIMP get_OutputEnable(LONG* enable) override { return Zero(enable); }

    // IAMVideoProcAmp
    STDMETHODIMP GetRange(LONG property, LONG* min, LONG* max, LONG* step, LONG* def, LONG* caps) override
    {
        // Unlike Get and Set, this call leaves no log line. In all three an unsupported property
        // is reported before any pointer is checked.
        GenCapControl* c = Control(property);
        if (!c)
            return E_PROP_ID_UNSUPPORTED;
        if (!min || !max || !step || !def || !caps)
            return E_POINTER;
        *min = c->min;
        *max = c->max;
        *step = c->step;
        *def = c->def;
        *caps = c->caps;
        return S_OK;
    }
    STDMETHODIMP Set(LONG property, LONG value, LONG flags) override
    {
        LogCall(name_, "Set(%ld,%ld,%ld)", property, value, flags);
        GenCapControl* c = Control(property);
        if (!c)
            return E_PROP_ID_UNSUPPORTED;
        // Stored without checking range or step, so Get returns exactly what the caller sent, even
        // a value outside min and max.
        c->value = value;
        c->flags = flags;
        return S_OK;
    }
    STDMETHODIMP Get(LONG property, LONG* value, LONG* flags) override
    {
        LogCall(name_, "Get(%ld)", property);
        GenCapControl* c = Control(property);
        if (!c)
            return E_PROP_ID_UNSUPPORTED;
        if (!value || !flags)
            return E_POINTER;
        *value = c->value;
        *flags = c->flags;
        return S_OK;
    }

  private:
    // Shared by the getters whose value has no part in the configuration; it still rejects a null
    // pointer.
    static HRESULT Zero(LONG* out)
    {
        if (!out)
            return E_POINTER;
        *out = 0;
        return S_OK;
    }
    // The property number is used directly as the array index, which works because brightness,
    // contrast, hue and saturation are properties 0 to 3 of VideoProcAmp. Property 4 and above,
    // negative numbers and controls not marked present all give null.
    GenCapControl* Control(LONG property)
    {
        if (property < 0 || property >= GENCAP_CONTROLS || !config_.controls[property].present)
            return nullptr;
        return &config_.controls[property];
    }

    // Declared before the pins because members are constructed in declaration order and both pins
    // are handed its address.
    DsCritSec lock_;
    CategoryCapturePin capture_;
    AnalogVideoPin analog_;
    std::string name_;
    GenCapConfig config_;
    // Starts below the default minimum of 1, so no default carrier matches until a channel has
    // been put.
    LONG channel_ = 0;
    TunerInputType inputType_ = TunerInputCable;
};

DsUnknown* CreateGenCap(IUnknown* outer, HRESULT* hr)
{
    // A failed allocation comes back as null and is reported through hr, so no exception crosses
    // the COM boundary from here.
    GenCapFilter* filter = new (std::nothrow) GenCapFilter(outer, hr);
    if (!filter)
        *hr = E_OUTOFMEMORY;
    return filter;
}

// A COM class only: its devices are registered one by one with the names the tests choose.
const DsFactoryTemplate kTemplates[] = {
    {L"Generic Capture Test Device", &CLSID_GenCapFilter, CreateGenCap, nullptr},
};

} // namespace

STDAPI DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv)
{
    return DsModuleGetClassObject(kTemplates, ARRAYSIZE(kTemplates), clsid, riid, ppv);
}

STDAPI DllCanUnloadNow()
{
    return DsModuleCanUnloadNow();
}

STDAPI DllRegisterServer()
{
    return DsModuleRegister(kTemplates, ARRAYSIZE(kTemplates), TRUE);
}

STDAPI DllUnregisterServer()
{
    return DsModuleRegister(kTemplates, ARRAYSIZE(kTemplates), FALSE);
}

GENCAP_API void GenCapDefaultConfig(GenCapConfig* config)
{
    *config = GenCapConfig{};
    // The structure was cleared just before, so unused table entries and fields not set below are
    // 0.
    config->analogIn = 1;
    config->crossbar = 1;
    // The position in this list is the crossbar's input index: video is 0 to 3, the audio tuner 4
    // and line audio 5.
    const long inputs[] = {PhysConn_Video_Tuner, PhysConn_Video_Composite, PhysConn_Video_SVideo,
                           PhysConn_Video_AUX,   PhysConn_Audio_Tuner,     PhysConn_Audio_Line};
    config->inputCount = ARRAYSIZE(inputs);
    memcpy(config->inputTypes, inputs, sizeof(inputs));
    config->outputCount = 2;
    config->outputTypes[0] = PhysConn_Video_VideoDecoder;
    config->outputTypes[1] = PhysConn_Audio_AudioDecoder;
    config->tuner = 1;
    config->minChannel = 1;
    config->maxChannel = 125;
    config->videoSub = AMTUNER_SUBCHAN_DEFAULT;
    config->audioSub = AMTUNER_SUBCHAN_DEFAULT;
    config->strength = AMTUNER_SIGNALPRESENT;
    config->carrierCount = 2;
    config->carriers[0] = 3;
    config->carriers[1] = 5;
    config->decoder = 1;
    config->horizontalLocked = 1;
    config->procAmp = 1;
    // In field order: present, range 0 to 255, step 1, default 128, manual only, then the current
    // value 128 with the manual flag.
    for (GenCapControl& c : config->controls)
        c = GenCapControl{1, 0, 255, 1, 128, VideoProcAmp_Flags_Manual, 128, VideoProcAmp_Flags_Manual};
}

GENCAP_API void GenCapSetConfig(const char* friendlyName, const GenCapConfig* config)
{
    DsAutoLock lock(&ModuleLock());
    // Stores a copy and replaces an earlier entry of the same name, so the caller may reuse or
    // drop its structure.
    Configs()[friendlyName] = *config;
}

GENCAP_API void GenCapForgetConfigs()
{
    DsAutoLock lock(&ModuleLock());
    Configs().clear();
}

GENCAP_API HRESULT GenCapRegisterDevice(const char* instance, const char* friendlyName, int bindable)
{
    return RegisterTestDevice(bindable ? CLSID_GenCapFilter : CLSID_GenCapMissing,
                              CLSID_VideoInputDeviceCategory, instance, friendlyName);
}

GENCAP_API HRESULT GenCapUnregisterDevice(const char* instance)
{
    // The instance is removed whichever class it names.
    const HRESULT hr =
        RegisterTestDevice(CLSID_GenCapFilter, CLSID_VideoInputDeviceCategory, instance, nullptr);
    // The second class is tried only when removal under the first fails, and its result is then
    // the one returned.
    return SUCCEEDED(hr)
               ? hr
               : RegisterTestDevice(CLSID_GenCapMissing, CLSID_VideoInputDeviceCategory, instance, nullptr);
}

// Can be called with null and 0 to learn the length, which includes the terminator. For a log of
// 10 characters it returns 11, and a buffer of 5 receives 4 characters and the terminator.
GENCAP_API int GenCapLogRead(char* out, int size)
{
    DsAutoLock lock(&ModuleLock());
    const std::string& log = Log();
    // The size test also keeps size - 1 from wrapping round when it is converted to size_t.
    if (out && size > 0) {
        const size_t n = log.size() < (size_t)size - 1 ? log.size() : (size_t)size - 1;
        memcpy(out, log.data(), n);
        out[n] = 0;
    }
    return (int)log.size() + 1;
}

GENCAP_API void GenCapLogClear()
{
    DsAutoLock lock(&ModuleLock());
    Log().clear();
}

GENCAP_API LONG GenCapLiveObjects()
{
    return DsLiveObjectCount();
}
