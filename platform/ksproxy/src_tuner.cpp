/*
 * Presents a TV tuner driver to DirectShow applications as a filter with IAMTVTuner, turning calls
 * into property records that pass through RecordGet and RecordSet. For a channel change,
 * put_Channel asks the driver for its mode, picks a band table by country and connected input, and
 * sends the resulting frequency. Mode, standard, connected input and signal state are read from
 * the driver when needed, while the country, the input types and the last channel live in the
 * filter. Changing the country, the input or its type sends no new frequency, so an application
 * sets these first and calls put_Channel afterwards.
 */
#include "face.h"

#include "ksproxy/ksproxy.h"

#include <new>
#include <string.h>

namespace
{

const GUID kTunerSet = {STATIC_PROPSETID_TUNER};

// Channel numbers become picture-carrier frequencies through the country's plan, as the system's tuner
// proxy does it: a band of channels n = first..last lies at baseHz + (n - first) * stepHz.
struct ChannelBand {
    // Both ends belong to the band. The tables list their bands in rising channel order, since
    // ChannelMinMax takes the lowest number from the first entry and the highest from the last.
    LONG first;
    LONG last;
    LONG baseHz;
    LONG stepHz;
};

// North America (the default, as for the system's proxy): broadcast and standard cable.
const ChannelBand kUsAir[] = {{2, 4, 55250000, 6000000},
                              {5, 6, 77250000, 6000000},
                              {7, 13, 175250000, 6000000},
                              {14, 69, 471250000, 6000000}};
// The frequency does not rise with the number throughout: channel 94 lies at 217250000 + 71 *
// 6000000 = 643250000 Hz, and channel 95 drops back to 91250000 Hz.
const ChannelBand kUsCable[] = {{1, 1, 73250000, 6000000},    {2, 4, 55250000, 6000000},
                                {5, 6, 77250000, 6000000},    {7, 13, 175250000, 6000000},
                                {14, 22, 121250000, 6000000}, {23, 94, 217250000, 6000000},
                                {95, 99, 91250000, 6000000},  {100, 125, 649250000, 6000000}};
// Western Europe (CCIR bands I, III, IV and V); cable systems there use the same numbering.
const ChannelBand kCcir[] = {
    {2, 4, 48250000, 7000000}, {5, 12, 175250000, 7000000}, {21, 69, 471250000, 8000000}};

// One country's tables for both input types; Bands chooses between them by the type of the
// connected input.
struct ChannelPlan {
    LONG country; // telephone country code; 0 ends the table and is the default
    const ChannelBand* air;
    int airCount;
    const ChannelBand* cable;
    int cableCount;
};

// Expands to a table and its length, which are neighbouring fields of ChannelPlan. It needs the
// array's own name, as ARRAYSIZE does not work on a pointer.
#define BANDS(b) b, (int)ARRAYSIZE(b)
// The entry with country 0 must stay last: PlanFor stops there, so a country added behind it would
// not be found.
const ChannelPlan kPlans[] = {
    {31, BANDS(kCcir), BANDS(kCcir)},  {32, BANDS(kCcir), BANDS(kCcir)},    {34, BANDS(kCcir), BANDS(kCcir)},
    {39, BANDS(kCcir), BANDS(kCcir)},  {41, BANDS(kCcir), BANDS(kCcir)},    {43, BANDS(kCcir), BANDS(kCcir)},
    {44, BANDS(kCcir), BANDS(kCcir)},  {45, BANDS(kCcir), BANDS(kCcir)},    {46, BANDS(kCcir), BANDS(kCcir)},
    {47, BANDS(kCcir), BANDS(kCcir)},  {49, BANDS(kCcir), BANDS(kCcir)},    {351, BANDS(kCcir), BANDS(kCcir)},
    {358, BANDS(kCcir), BANDS(kCcir)}, {0, BANDS(kUsAir), BANDS(kUsCable)},
};
#undef BANDS

// Walks the table to the country or to the closing entry, so a usable plan comes back whatever the
// code. Code 49 finds the CCIR tables; code 1 has no entry and gets the North American default.
const ChannelPlan& PlanFor(LONG country)
{
    int i = 0;
    while (kPlans[i].country != 0 && kPlans[i].country != country)
        ++i;
    return kPlans[i];
}

// The picture carrier of a channel, or 0 when the plan has no such channel.
LONG ChannelFrequency(const ChannelBand* bands, int count, LONG channel)
{
    // Channel 10 in the band 7..13 gives 175250000 + 3 * 6000000 = 193250000 Hz. A number in a gap
    // between bands, such as 15 in the CCIR table, falls through to 0, which put_Channel turns
    // into E_INVALIDARG.
    for (int i = 0; i < count; ++i) {
        if (channel >= bands[i].first && channel <= bands[i].last)
            return bands[i].baseHz + (channel - bands[i].first) * bands[i].stepHz;
    }
    return 0;
}

// The sound carrier's distance from the picture carrier, by analog video standard.
struct SoundOffset {
    // Several standards can share an entry, so get_AudioFrequency tests with a bitwise and, and
    // the first matching entry wins.
    LONG standards; // AnalogVideo_* bits
    LONG offsetHz;
};
const SoundOffset kSoundOffsets[] = {
    {AnalogVideo_NTSC_M | AnalogVideo_NTSC_M_J | AnalogVideo_PAL_M | AnalogVideo_PAL_N |
         AnalogVideo_PAL_N_COMBO,
     4500000},
    {AnalogVideo_PAL_I, 6000000},
    {AnalogVideo_PAL_D | AnalogVideo_SECAM_D | AnalogVideo_SECAM_K | AnalogVideo_SECAM_K1, 6500000},
    {AnalogVideo_SECAM_L | AnalogVideo_SECAM_L1, 6500000},
};
// Applies when no entry above matches, which includes a standard of 0.
const LONG kDefaultSoundOffsetHz = 5500000; // B, G, H

// The size of inputTypes_. CheckInput refuses indexes from here up, even if the driver reports
// more inputs.
const int kMaxInputs = 8;

// The TV tuner filter: channel, mode, input and standard of the card's tuner.
class TvTunerFilter : public KsFilter, public IAMTVTuner
{
  public:
    // Channel -1 stands for not tuned yet. Country 1 leads PlanFor to the default plan and the
    // inputs start as cable, so the North American cable table applies until the application says
    // otherwise.
    TvTunerFilter(IUnknown* outer, HRESULT* hr)
        : KsFilter("QlTvTuner", outer, CLSID_QlTvTunerFilter, QL_FILTER_TVTUNER, CLSID_QlTvTunerPage, hr),
          country_(1), tuningSpace_(0), channel_(-1), videoSub_(AMTUNER_SUBCHAN_DEFAULT),
          audioSub_(AMTUNER_SUBCHAN_DEFAULT), frequencyHz_(0)
    {
        for (int i = 0; i < kMaxInputs; ++i)
            inputTypes_[i] = TunerInputCable;
    }

    DS_DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override
    {
        if (IsEqualIID(riid, IID_IAMTVTuner))
            return DsGetInterface(static_cast<IAMTVTuner*>(this), ppv);
        // IAMTVTuner derives from IAMTuner, so callers that know just the base interface reach the
        // same methods.
        if (IsEqualIID(riid, IID_IAMTuner))
            return DsGetInterface(static_cast<IAMTuner*>(static_cast<IAMTVTuner*>(this)), ppv);
        return KsFilter::NonDelegatingQueryInterface(riid, ppv);
    }

    // IAMTuner
    STDMETHODIMP put_Channel(LONG channel, LONG videoSub, LONG audioSub) override
    {
        LONG mode = 0;
        // The mode decides whether the channel is a number to look up or already a frequency, so
        // it has to be known before anything else.
        HRESULT hr = CurrentMode(&mode);
        LONG hz = 0;
        if (SUCCEEDED(hr)) {
            // In the radio modes the channel is the frequency itself.
            if (mode == AMTUNER_MODE_TV)
                hz = PlanFrequency(channel);
            else
                hz = channel;
            // Catches the 0 that PlanFrequency returns for an unknown channel, and a zero or
            // negative radio frequency, before the driver sees them.
            if (hz <= 0)
                hr = E_INVALIDARG;
        }
        // With AMTUNER_SUBCHAN_NO_TUNE the channel is checked and remembered but the tuner is left
        // alone, so frequencyHz_ still holds the frequency last sent.
        if (SUCCEEDED(hr) && videoSub != AMTUNER_SUBCHAN_NO_TUNE) {
            KSPROPERTY_TUNER_FREQUENCY_S s;
            memset(&s, 0, sizeof(s));
            s.Frequency = (ULONG)hz;
            // The driver gets the previous frequency along with the new one; it is 0 on the first
            // tuning.
            s.LastFrequency = (ULONG)frequencyHz_;
            s.TuningFlags = KS_TUNER_TUNING_EXACT;
            s.VideoSubChannel = (ULONG)videoSub;
            s.AudioSubChannel = (ULONG)audioSub;
            s.Channel = (ULONG)channel;
            s.Country = (ULONG)country_;
            hr = RecordSet(kTunerSet, KSPROPERTY_TUNER_FREQUENCY, &s, sizeof(s));
            if (SUCCEEDED(hr))
                frequencyHz_ = hz;
        }
        // The channel is remembered on success alone, so after a failed tuning get_Channel still
        // reports the former one. Other success codes become S_OK.
        if (SUCCEEDED(hr)) {
            channel_ = channel;
            videoSub_ = videoSub;
            audioSub_ = audioSub;
            hr = S_OK;
        }
        DsTrace("tuner: put_Channel %ld (%ld, %ld) -> %ld Hz 0x%08lx", channel, videoSub, audioSub, hz, hr);
        return hr;
    }
    STDMETHODIMP get_Channel(LONG* channel, LONG* videoSub, LONG* audioSub) override
    {
        if (!channel || !videoSub || !audioSub)
            return E_POINTER;
        *channel = channel_;
        *videoSub = videoSub_;
        *audioSub = audioSub_;
        return S_OK;
    }
    // The limits use the unit that put_Channel accepts: frequencies from the driver's capabilities
    // in the radio modes, channel numbers in TV mode.
    STDMETHODIMP ChannelMinMax(LONG* min, LONG* max) override
    {
        if (!min || !max)
            return E_POINTER;
        LONG mode = 0;
        HRESULT hr = CurrentMode(&mode);
        if (FAILED(hr))
            return hr;
        if (mode != AMTUNER_MODE_TV) {
            KSPROPERTY_TUNER_MODE_CAPS_S caps;
            hr = ModeCaps(mode, &caps);
            if (SUCCEEDED(hr)) {
                *min = (LONG)caps.MinFrequency;
                *max = (LONG)caps.MaxFrequency;
            }
            return SUCCEEDED(hr) ? S_OK : hr;
        }
        const ChannelBand* bands;
        int count;
        // For the CCIR tables the limits are 2 and 69 although 13 to 20 lie in a gap, so
        // put_Channel can still refuse a number between the limits.
        Bands(&bands, &count);
        *min = bands[0].first;
        *max = bands[count - 1].last;
        return S_OK;
    }
    // Codes need no check, since PlanFor has a default. The new plan is used from the next
    // put_Channel on.
    STDMETHODIMP put_CountryCode(LONG country) override
    {
        country_ = country;
        DsTrace("tuner: put_CountryCode %ld", country);
        return S_OK;
    }
    STDMETHODIMP get_CountryCode(LONG* country) override
    {
        if (!country)
            return E_POINTER;
        *country = country_;
        return S_OK;
    }
    // Kept for the application to read back; the frequency calculation does not use it.
    STDMETHODIMP put_TuningSpace(LONG space) override
    {
        tuningSpace_ = space;
        return S_OK;
    }
    STDMETHODIMP get_TuningSpace(LONG* space) override
    {
        if (!space)
            return E_POINTER;
        *space = tuningSpace_;
        return S_OK;
    }
    STDMETHODIMP Logon(HANDLE user) override { return E_NOTIMPL; }
    STDMETHODIMP Logout() override { return E_NOTIMPL; }
    // The driver tunes itself and reports its PLL: a carrier is there when the PLL has settled on it.
    STDMETHODIMP SignalPresent(LONG* strength) override
    {
        if (!strength)
            return E_POINTER;
        KSPROPERTY_TUNER_STATUS_S s;
        // Cleared first so that the trace at the end prints defined values even when the read
        // fails.
        memset(&s, 0, sizeof(s));
        HRESULT hr = RecordGet(kTunerSet, KSPROPERTY_TUNER_STATUS, &s, sizeof(s));
        if (SUCCEEDED(hr)) {
            // The record holds the offset as an unsigned number, and the cast brings the sign
            // back: 0xFFFFFFFF becomes -1 and passes the test. A busy tuner reports no signal
            // whatever its offset.
            LONG offset = (LONG)s.PLLOffset;
            *strength = (!s.Busy && offset >= -1 && offset <= 1) ? AMTUNER_SIGNALPRESENT : AMTUNER_NOSIGNAL;
            hr = S_OK;
        }
        DsTrace("tuner: SignalPresent pll %ld busy %lu 0x%08lx", (LONG)s.PLLOffset, s.Busy, hr);
        return hr;
    }
    // No copy of the mode is kept here, as CurrentMode reads it back from the driver. channel_ and
    // frequencyHz_ keep their values from the former mode until the next put_Channel.
    STDMETHODIMP put_Mode(AMTunerModeType mode) override
    {
        KSPROPERTY_TUNER_MODE_S s;
        memset(&s, 0, sizeof(s));
        s.Mode = (ULONG)mode;
        HRESULT hr = RecordSet(kTunerSet, KSPROPERTY_TUNER_MODE, &s, sizeof(s));
        if (SUCCEEDED(hr))
            hr = S_OK;
        DsTrace("tuner: put_Mode %d 0x%08lx", (int)mode, hr);
        return hr;
    }
    STDMETHODIMP get_Mode(AMTunerModeType* mode) override
    {
        if (!mode)
            return E_POINTER;
        // Read into a local so that the caller's variable changes on success alone.
        LONG m = 0;
        HRESULT hr = CurrentMode(&m);
        if (SUCCEEDED(hr))
            *mode = (AMTunerModeType)m;
        return hr;
    }
    STDMETHODIMP GetAvailableModes(LONG* modes) override
    {
        if (!modes)
            return E_POINTER;
        KSPROPERTY_TUNER_CAPS_S s;
        memset(&s, 0, sizeof(s));
        HRESULT hr = RecordGet(kTunerSet, KSPROPERTY_TUNER_CAPS, &s, sizeof(s));
        if (SUCCEEDED(hr)) {
            *modes = (LONG)s.ModesSupported;
            hr = S_OK;
        }
        return hr;
    }
    STDMETHODIMP RegisterNotificationCallBack(IAMTunerNotification* notify, LONG events) override
    {
        return E_NOTIMPL;
    }
    STDMETHODIMP UnRegisterNotificationCallBack(IAMTunerNotification* notify) override { return E_NOTIMPL; }

    // IAMTVTuner
    STDMETHODIMP get_AvailableTVFormats(LONG* standards) override
    {
        if (!standards)
            return E_POINTER;
        KSPROPERTY_TUNER_MODE_CAPS_S caps;
        // Names the TV mode instead of using the current one, so the question can also be put
        // while the tuner is in a radio mode.
        HRESULT hr = ModeCaps(AMTUNER_MODE_TV, &caps);
        if (SUCCEEDED(hr))
            *standards = (LONG)caps.StandardsSupported;
        return SUCCEEDED(hr) ? S_OK : hr;
    }
    STDMETHODIMP get_TVFormat(LONG* standard) override
    {
        if (!standard)
            return E_POINTER;
        KSPROPERTY_TUNER_STANDARD_S s;
        memset(&s, 0, sizeof(s));
        HRESULT hr = RecordGet(kTunerSet, KSPROPERTY_TUNER_STANDARD, &s, sizeof(s));
        if (SUCCEEDED(hr)) {
            *standard = (LONG)s.Standard;
            hr = S_OK;
        }
        return hr;
    }
    // Tunes with default subchannels, then reads the status once. A missing carrier is no error:
    // the call succeeds with found at 0. A channel outside the plan fails in put_Channel, also
    // with found at 0.
    STDMETHODIMP AutoTune(LONG channel, LONG* found) override
    {
        if (!found)
            return E_POINTER;
        *found = 0;
        HRESULT hr = put_Channel(channel, AMTUNER_SUBCHAN_DEFAULT, AMTUNER_SUBCHAN_DEFAULT);
        LONG strength = AMTUNER_NOSIGNAL;
        if (SUCCEEDED(hr))
            hr = SignalPresent(&strength);
        if (SUCCEEDED(hr))
            *found = strength == AMTUNER_SIGNALPRESENT ? 1 : 0;
        return hr;
    }
    // Fine-tuning results are not kept anywhere: the driver settles on the carrier itself.
    STDMETHODIMP StoreAutoTune() override { return E_NOTIMPL; }
    // The count is that of the TV mode whatever mode is current; CheckInput relies on it for its
    // range.
    STDMETHODIMP get_NumInputConnections(LONG* count) override
    {
        if (!count)
            return E_POINTER;
        KSPROPERTY_TUNER_MODE_CAPS_S caps;
        HRESULT hr = ModeCaps(AMTUNER_MODE_TV, &caps);
        if (SUCCEEDED(hr))
            *count = (LONG)caps.NumberOfInputs;
        return SUCCEEDED(hr) ? S_OK : hr;
    }
    // Stored in the filter and not sent to the driver. It takes effect when Bands next picks a
    // table for this input.
    STDMETHODIMP put_InputType(LONG index, TunerInputType type) override
    {
        // Must come before the array access below, which has no range check of its own.
        HRESULT hr = CheckInput(index);
        if (SUCCEEDED(hr) && type != TunerInputCable && type != TunerInputAntenna)
            hr = E_INVALIDARG;
        if (SUCCEEDED(hr))
            inputTypes_[index] = type;
        DsTrace("tuner: put_InputType %ld = %d 0x%08lx", index, (int)type, hr);
        return hr;
    }
    STDMETHODIMP get_InputType(LONG index, TunerInputType* type) override
    {
        if (!type)
            return E_POINTER;
        HRESULT hr = CheckInput(index);
        if (SUCCEEDED(hr))
            *type = inputTypes_[index];
        return hr;
    }
    // Switching the input also switches which inputTypes_ entry Bands looks at, so the same
    // channel number can mean another frequency afterwards.
    STDMETHODIMP put_ConnectInput(LONG index) override
    {
        HRESULT hr = CheckInput(index);
        if (SUCCEEDED(hr)) {
            KSPROPERTY_TUNER_INPUT_S s;
            memset(&s, 0, sizeof(s));
            s.InputIndex = (ULONG)index;
            hr = RecordSet(kTunerSet, KSPROPERTY_TUNER_INPUT, &s, sizeof(s));
            if (SUCCEEDED(hr))
                hr = S_OK;
        }
        DsTrace("tuner: put_ConnectInput %ld 0x%08lx", index, hr);
        return hr;
    }
    STDMETHODIMP get_ConnectInput(LONG* index) override
    {
        if (!index)
            return E_POINTER;
        return ConnectedInput(index);
    }
    // Reports the frequency the driver says it is on, which need not equal frequencyHz_, the one
    // last requested.
    STDMETHODIMP get_VideoFrequency(LONG* hz) override
    {
        if (!hz)
            return E_POINTER;
        KSPROPERTY_TUNER_STATUS_S s;
        memset(&s, 0, sizeof(s));
        HRESULT hr = RecordGet(kTunerSet, KSPROPERTY_TUNER_STATUS, &s, sizeof(s));
        if (SUCCEEDED(hr)) {
            *hz = (LONG)s.CurrentFrequency;
            hr = S_OK;
        }
        return hr;
    }
    // Adds the standard's sound offset to the driver's picture frequency. With NTSC_M on 55250000
    // Hz the result is 55250000 + 4500000 = 59750000 Hz.
    STDMETHODIMP get_AudioFrequency(LONG* hz) override
    {
        if (!hz)
            return E_POINTER;
        LONG video = 0, standard = 0;
        HRESULT hr = get_VideoFrequency(&video);
        if (SUCCEEDED(hr))
            hr = get_TVFormat(&standard);
        if (FAILED(hr))
            return hr;
        LONG offset = kDefaultSoundOffsetHz;
        for (const SoundOffset& s : kSoundOffsets) {
            if (standard & s.standards) {
                offset = s.offsetHz;
                break;
            }
        }
        *hz = video + offset;
        return S_OK;
    }

  private:
    // Leaves the output alone on failure, so callers must check the result before using the mode.
    HRESULT CurrentMode(LONG* mode)
    {
        KSPROPERTY_TUNER_MODE_S s;
        memset(&s, 0, sizeof(s));
        HRESULT hr = RecordGet(kTunerSet, KSPROPERTY_TUNER_MODE, &s, sizeof(s));
        if (SUCCEEDED(hr)) {
            *mode = (LONG)s.Mode;
            hr = S_OK;
        }
        return hr;
    }
    HRESULT ModeCaps(LONG mode, KSPROPERTY_TUNER_MODE_CAPS_S* caps)
    {
        memset(caps, 0, sizeof(*caps));
        // The mode is part of the question: it tells the driver whose capabilities to fill in, so
        // it has to be set after the clearing and before the read.
        caps->Mode = (ULONG)mode;
        return RecordGet(kTunerSet, KSPROPERTY_TUNER_MODE_CAPS, caps, sizeof(*caps));
    }
    HRESULT ConnectedInput(LONG* index)
    {
        KSPROPERTY_TUNER_INPUT_S s;
        memset(&s, 0, sizeof(s));
        HRESULT hr = RecordGet(kTunerSet, KSPROPERTY_TUNER_INPUT, &s, sizeof(s));
        if (SUCCEEDED(hr)) {
            *index = (LONG)s.InputIndex;
            hr = S_OK;
        }
        return hr;
    }
    // Passes a driver failure through and answers E_INVALIDARG for an index out of range. If a
    // driver reported 10 inputs, indexes 0 to 7 would pass and 8 and 9 would not.
    HRESULT CheckInput(LONG index)
    {
        LONG count = 0;
        HRESULT hr = get_NumInputConnections(&count);
        if (SUCCEEDED(hr) && (index < 0 || index >= count || index >= kMaxInputs))
            hr = E_INVALIDARG;
        return hr;
    }
    // The plan of the country for the connected input's type (cable or antenna).
    void Bands(const ChannelBand** bands, int* count)
    {
        LONG input = 0;
        // Falls back to input 0 when the driver cannot name its input or names one beyond the
        // array, so a table is found in either case.
        if (FAILED(ConnectedInput(&input)) || input < 0 || input >= kMaxInputs)
            input = 0;
        const ChannelPlan& plan = PlanFor(country_);
        if (inputTypes_[input] == TunerInputAntenna) {
            *bands = plan.air;
            *count = plan.airCount;
        } else {
            *bands = plan.cable;
            *count = plan.cableCount;
        }
    }
    // The input type matters as much as the country: for country 1, channel 14 is 121250000 Hz on
    // cable and 471250000 Hz on an antenna.
    LONG PlanFrequency(LONG channel)
    {
        const ChannelBand* bands;
        int count;
        Bands(&bands, &count);
        return ChannelFrequency(bands, count, channel);
    }

    LONG country_;
    LONG tuningSpace_;
    LONG channel_;
    LONG videoSub_;
    LONG audioSub_;
    // The frequency last accepted by the driver, sent as LastFrequency with the next one.
    LONG frequencyHz_;
    // Indexed by the driver's input number.
    TunerInputType inputTypes_[kMaxInputs];
};

} // namespace

// The constructor reports failure through hr while the object is still returned, so the caller has
// to look at both. Running out of memory gives null and E_OUTOFMEMORY instead of an exception.
DsUnknown* CreateQlTvTuner(IUnknown* outer, HRESULT* hr)
{
    TvTunerFilter* f = new (std::nothrow) TvTunerFilter(outer, hr);
    if (!f)
        *hr = E_OUTOFMEMORY;
    return f;
}
