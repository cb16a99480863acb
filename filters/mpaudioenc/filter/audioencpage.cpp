// The audio encoder's property page: the bit rate and the sampling frequency, shown from the filter, written
// to the registry (the bit rate for the user, the frequency code for the machine) and then to the filter.
#include "audioencfilter.h"

#include "filtercommon/filtermodule.h"
#include "filtercommon/parsedecimal.h"
#include "filtercommon/regsettings.h"

#include <new>
#include <stdio.h>

#include "resource.h"

namespace
{

const long kAvailableBitrates[] = {64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384};

const struct {
    int id;
    long hz;
} kFrequencyButtons[] = {
    {IDC_AUDIOENC_44100, 44100}, {IDC_AUDIOENC_48000, 48000}, {IDC_AUDIOENC_32000, 32000}};

class CAudioEncPage : public DsPropertyPage
{
  public:
    explicit CAudioEncPage(IUnknown* outer)
        : DsPropertyPage("AudioEncPage", outer, IDD_AUDIOENC_PAGE, IDS_AUDIOENC_TITLE)
    {
    }

    HRESULT OnConnect(IUnknown* object) override
    {
        HRESULT hr = enc_.Take(object, IID_IQLAudio);
        if (FAILED(hr))
            return hr;
        enc_.Get()->GetBitrate(&bitrate_);
        enc_.Get()->GetSampleFreq(&frequency_);
        return S_OK;
    }
    HRESULT OnDisconnect() override
    {
        enc_.Release();
        return S_OK;
    }
    HRESULT OnActivate() override
    {
        char text[16];
        snprintf(text, sizeof(text), "%d", (int)bitrate_);
        SetDlgItemTextA(Window(), IDC_AUDIOENC_BITRATE, text);
        for (const auto& b : kFrequencyButtons)
            CheckDlgButton(Window(), b.id, b.hz == frequency_ ? BST_CHECKED : BST_UNCHECKED);
        active_ = true;
        return S_OK;
    }
    HRESULT OnDeactivate() override
    {
        active_ = false;
        ReadControls();
        return S_OK;
    }
    HRESULT OnApplyChanges() override
    {
        if (!enc_.Get())
            return E_UNEXPECTED;
        ReadControls();
        // The registry first, so that the next run and the next filter take these values too.
        RegSettings(HKEY_CURRENT_USER, AUDIOENC_BITRATE_KEY)
            .SetDword(AUDIOENC_BITRATE_VALUE, (DWORD)bitrate_);
        RegSettings(HKEY_LOCAL_MACHINE, AUDIOENC_MACHINE_KEY)
            .SetDword(AUDIOENC_FREQ_VALUE, AudioCodeOfFrequency(frequency_));
        HRESULT hr = enc_.Get()->SetBitrate(bitrate_);
        return FAILED(hr) ? hr : enc_.Get()->SetSampleFreq(frequency_);
    }
    INT_PTR OnReceiveMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) override
    {
        if (msg == WM_COMMAND && active_) {
            SetDirty();
            return TRUE;
        }
        return FALSE;
    }

  private:
    // The bit rate as its leading digits (224 when it is none of the available ones); the frequency of the
    // selected button, unchanged when none is selected.
    void ReadControls()
    {
        HWND w = Window();
        if (!w)
            return;
        char text[64] = "";
        GetDlgItemTextA(w, IDC_AUDIOENC_BITRATE, text, sizeof(text));
        const long kbps = ParseDecimal(text);
        bitrate_ = AUDIOENC_DEFAULT_KBPS;
        for (long b : kAvailableBitrates)
            if (b == kbps)
                bitrate_ = kbps;
        for (const auto& b : kFrequencyButtons)
            if (IsDlgButtonChecked(w, b.id) == BST_CHECKED)
                frequency_ = b.hz;
    }

    PageTarget<IQLAudio> enc_;
    long bitrate_ = AUDIOENC_DEFAULT_KBPS;
    long frequency_ = 44100;
    bool active_ = false;
};

} // namespace

DsUnknown* CreateAudioEncPage(IUnknown* outer, HRESULT* hr)
{
    CAudioEncPage* page = new (std::nothrow) CAudioEncPage(outer);
    if (!page)
        *hr = E_OUTOFMEMORY;
    return page;
}
