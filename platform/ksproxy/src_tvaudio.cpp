/*
 * Presents the sound decoder's TV audio modes to DirectShow applications through IAMTVAudio. Calls
 * become property records for the driver, and the filter keeps no mode of its own, so a mode that
 * is read comes from the driver. The two calls that read a mode record share ModeGet, which also
 * checks their pointer.
 */
#include "face.h"

#include "ksproxy/ksproxy.h"

#include <new>
#include <string.h>

namespace
{

const GUID kTvAudioSet = {STATIC_PROPSETID_VIDCAP_TVAUDIO};

// The TV audio filter: the sound modes (mono, stereo, languages) of the card's sound decoder.
class TvAudioFilter : public KsFilter, public IAMTVAudio
{
  public:
    TvAudioFilter(IUnknown* outer, HRESULT* hr)
        : KsFilter("QlTvAudio", outer, CLSID_QlTvAudioFilter, QL_FILTER_TVAUDIO, CLSID_QlTvAudioPage, hr)
    {
    }

    DS_DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override
    {
        // Other interfaces are left to the base filter.
        if (IsEqualIID(riid, IID_IAMTVAudio))
            return DsGetInterface(static_cast<IAMTVAudio*>(this), ppv);
        return KsFilter::NonDelegatingQueryInterface(riid, ppv);
    }

    // Reports what the decoder can do at all; GetAvailableTVAudioModes asks for the modes
    // available at the moment.
    STDMETHODIMP GetHardwareSupportedTVAudioModes(LONG* modes) override
    {
        if (!modes)
            return E_POINTER;
        KSPROPERTY_TVAUDIO_CAPS_S s;
        memset(&s, 0, sizeof(s));
        HRESULT hr = RecordGet(kTvAudioSet, KSPROPERTY_TVAUDIO_CAPS, &s, sizeof(s));
        if (SUCCEEDED(hr)) {
            *modes = (LONG)s.Capabilities;
            hr = S_OK;
        }
        DsTrace("tvaudio: GetHardwareSupportedTVAudioModes -> 0x%lx 0x%08lx", s.Capabilities, hr);
        return hr;
    }
    STDMETHODIMP GetAvailableTVAudioModes(LONG* modes) override
    {
        HRESULT hr = ModeGet(KSPROPERTY_TVAUDIO_CURRENTLY_AVAILABLE_MODES, modes);
        DsTrace("tvaudio: GetAvailableTVAudioModes 0x%08lx", hr);
        return hr;
    }
    STDMETHODIMP get_TVAudioMode(LONG* mode) override
    {
        HRESULT hr = ModeGet(KSPROPERTY_TVAUDIO_MODE, mode);
        DsTrace("tvaudio: get_TVAudioMode 0x%08lx", hr);
        return hr;
    }
    // The mode goes to the driver unchecked, so refusing an unsupported one is up to the driver.
    STDMETHODIMP put_TVAudioMode(LONG mode) override
    {
        KSPROPERTY_TVAUDIO_S s;
        memset(&s, 0, sizeof(s));
        s.Mode = (ULONG)mode;
        HRESULT hr = RecordSet(kTvAudioSet, KSPROPERTY_TVAUDIO_MODE, &s, sizeof(s));
        if (SUCCEEDED(hr))
            hr = S_OK;
        DsTrace("tvaudio: put_TVAudioMode 0x%lx 0x%08lx", mode, hr);
        return hr;
    }
    STDMETHODIMP RegisterNotificationCallBack(IAMTunerNotification* notify, LONG events) override
    {
        return E_NOTIMPL;
    }
    STDMETHODIMP UnRegisterNotificationCallBack(IAMTunerNotification* notify) override { return E_NOTIMPL; }

  private:
    // The property id selects the question, as both properties answer in the same record. The
    // output is written on success alone, and other success codes become S_OK.
    HRESULT ModeGet(ULONG id, LONG* mode)
    {
        if (!mode)
            return E_POINTER;
        KSPROPERTY_TVAUDIO_S s;
        memset(&s, 0, sizeof(s));
        HRESULT hr = RecordGet(kTvAudioSet, id, &s, sizeof(s));
        if (SUCCEEDED(hr)) {
            *mode = (LONG)s.Mode;
            hr = S_OK;
        }
        return hr;
    }
};

} // namespace

// As the constructor reports through hr, a pointer other than null does not by itself mean
// success.
DsUnknown* CreateQlTvAudio(IUnknown* outer, HRESULT* hr)
{
    TvAudioFilter* f = new (std::nothrow) TvAudioFilter(outer, hr);
    if (!f)
        *hr = E_OUTOFMEMORY;
    return f;
}
