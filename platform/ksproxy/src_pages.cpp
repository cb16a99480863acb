/*
 * Shows and changes the settings of the four filters in property pages, working only through the
 * DirectShow interfaces that the filters expose. FilterPage drives the sequence: a page is given
 * its object, fills its controls on activation, reads them into members on deactivation or apply,
 * and then sends the members to the filter. Because the members outlive the dialog window, an
 * apply works without one. The derived pages supply the four steps that differ, and hold their
 * interfaces from OnConnect to OnDisconnect.
 */
#include "face.h"

#include "resource.h"

#include <new>
#include <stdio.h>

namespace
{

// Names of the analog video standards (AnalogVideo_* bits), for the capture page.
struct StandardName {
    LONG bit;
    const char* name;
};
const StandardName kStandardNames[] = {
    {AnalogVideo_NTSC_M, "NTSC M"},      {AnalogVideo_NTSC_M_J, "NTSC M (Japan)"},
    {AnalogVideo_NTSC_433, "NTSC 4.43"}, {AnalogVideo_PAL_B, "PAL B"},
    {AnalogVideo_PAL_D, "PAL D"},        {AnalogVideo_PAL_G, "PAL G"},
    {AnalogVideo_PAL_H, "PAL H"},        {AnalogVideo_PAL_I, "PAL I"},
    {AnalogVideo_PAL_M, "PAL M"},        {AnalogVideo_PAL_N, "PAL N"},
    {AnalogVideo_PAL_60, "PAL 60"},      {AnalogVideo_SECAM_B, "SECAM B"},
    {AnalogVideo_SECAM_D, "SECAM D"},    {AnalogVideo_SECAM_G, "SECAM G"},
    {AnalogVideo_SECAM_H, "SECAM H"},    {AnalogVideo_SECAM_K, "SECAM K"},
    {AnalogVideo_SECAM_K1, "SECAM K1"},  {AnalogVideo_SECAM_L, "SECAM L"},
    {AnalogVideo_SECAM_L1, "SECAM L1"},  {AnalogVideo_PAL_N_COMBO, "PAL N combination"},
};

// Compares for equality and does not test bits: a single standard finds its name, while a mask of
// two, such as PAL B with PAL G, gives "unknown".
const char* StandardText(LONG standard)
{
    for (const StandardName& s : kStandardNames)
        if (s.bit == standard)
            return s.name;
    return "unknown";
}

// Names of the crossbar's physical connectors (PhysConn_* types).
struct ConnectorName {
    LONG type;
    const char* name;
};
const ConnectorName kConnectorNames[] = {
    {PhysConn_Video_Tuner, "Video Tuner"},
    {PhysConn_Video_Composite, "Video Composite"},
    {PhysConn_Video_SVideo, "Video SVideo"},
    {PhysConn_Video_RGB, "Video RGB"},
    {PhysConn_Video_YRYBY, "Video YRYBY"},
    {PhysConn_Video_SerialDigital, "Video Serial Digital"},
    {PhysConn_Video_ParallelDigital, "Video Parallel Digital"},
    {PhysConn_Video_SCSI, "Video SCSI"},
    {PhysConn_Video_AUX, "Video AUX"},
    {PhysConn_Video_1394, "Video 1394"},
    {PhysConn_Video_USB, "Video USB"},
    {PhysConn_Video_VideoDecoder, "Video Decoder"},
    {PhysConn_Video_VideoEncoder, "Video Encoder"},
    {PhysConn_Video_SCART, "Video SCART"},
    {PhysConn_Audio_Tuner, "Audio Tuner"},
    {PhysConn_Audio_Line, "Audio Line"},
    {PhysConn_Audio_Mic, "Audio Microphone"},
    {PhysConn_Audio_AESDigital, "Audio AES Digital"},
    {PhysConn_Audio_SPDIFDigital, "Audio SPDIF Digital"},
    {PhysConn_Audio_SCSI, "Audio SCSI"},
    {PhysConn_Audio_AUX, "Audio AUX"},
    {PhysConn_Audio_1394, "Audio 1394"},
    {PhysConn_Audio_USB, "Audio USB"},
    {PhysConn_Audio_AudioDecoder, "Audio Decoder"},
};

// Returns a pointer to static text in either case, so the caller can format it without a null
// check and must not free it.
const char* ConnectorText(LONG type)
{
    for (const ConnectorName& c : kConnectorNames)
        if (c.type == type)
            return c.name;
    return "Unknown";
}

// The sound modes of the TV audio page.
struct AudioModeName {
    LONG mode;
    const char* name;
};
const AudioModeName kAudioModeNames[] = {
    {AMTVAUDIO_MODE_MONO, "Mono"},         {AMTVAUDIO_MODE_STEREO, "Stereo"},
    {AMTVAUDIO_MODE_LANG_A, "Language A"}, {AMTVAUDIO_MODE_LANG_B, "Language B"},
    {AMTVAUDIO_MODE_LANG_C, "Language C"},
};

// Takes the interface the page works on from its object; E_NOINTERFACE refuses the object.
template <class T> HRESULT TakeInterface(IUnknown* object, REFIID riid, T** out)
{
    *out = nullptr;
    // Whatever the reason for the failure, the page reports the same code, and the pointer is
    // null. On success the page owns one reference, which Drop gives back. The old pointer is
    // overwritten without a release, so it must have been dropped before.
    if (!object || FAILED(object->QueryInterface(riid, (void**)out)) || !*out) {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    return S_OK;
}

// Clearing the pointer makes a second call harmless, which the pages rely on: OnDisconnect runs
// again from their destructors.
template <class T> void Drop(T** p)
{
    if (*p) {
        (*p)->Release();
        *p = nullptr;
    }
}

// For a control's notification the high word of wParam carries the code: EN_CHANGE comes from an
// edit field, CBN_SELCHANGE from a combo box when the user picks an item.
bool IsEditChange(UINT msg, WPARAM wParam)
{
    return msg == WM_COMMAND && (HIWORD(wParam) == EN_CHANGE || HIWORD(wParam) == CBN_SELCHANGE);
}

// What the four pages share: the controls are filled when the page is shown, read back when it goes or
// applies, and any edit after the filling marks the page dirty. A page holds no interface until SetObjects
// gave it one, and then refuses to show or apply.
class FilterPage : public DsPropertyPage
{
  public:
    using DsPropertyPage::DsPropertyPage;

    HRESULT OnActivate() override
    {
        // FillControls uses the interface without a check of its own, so this test must come
        // first.
        if (!Connected())
            return E_UNEXPECTED;
        FillControls();
        // Set only after the filling, because writing text into an edit field raises EN_CHANGE as
        // well and would mark an untouched page dirty.
        ready_ = true;
        return S_OK;
    }
    HRESULT OnDeactivate() override
    {
        // The last chance to take the user's input while the controls exist; a later apply then
        // uses the members.
        ReadControls();
        ready_ = false;
        return S_OK;
    }
    HRESULT OnApplyChanges() override
    {
        if (!Connected())
            return E_UNEXPECTED;
        // Without a window there are no controls to read, and the values kept by OnDeactivate are
        // applied.
        if (Window())
            ReadControls();
        return ApplyValues();
    }
    INT_PTR OnReceiveMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) override
    {
        if (ready_ && IsEditChange(msg, wParam)) {
            SetDirty();
            return TRUE;
        }
        return FALSE;
    }

  protected:
    // True while the page holds the interface that its other steps need.
    virtual bool Connected() const = 0;
    // Called with the dialog window present and the interface held.
    virtual void FillControls() = 0;
    // Must not use the interface: OnDeactivate calls it without asking Connected.
    virtual void ReadControls() = 0;
    // The values read from the controls go to the filter.
    virtual HRESULT ApplyValues() = 0;

  private:
    // True from the end of the filling until OnDeactivate; edit notifications count only in
    // between.
    bool ready_ = false;
};

// The picture controls of the capture filter, and its decoder's standard and lock.
class CapturePage : public FilterPage
{
  public:
    explicit CapturePage(IUnknown* outer)
        : FilterPage("QlCapturePage", outer, IDD_QL_CAPTURE_PAGE, IDS_QL_CAPTURE_TITLE)
    {
    }
    // Releases what is still held if the page goes away without having been disconnected. In a
    // destructor the call resolves to this class's own OnDisconnect.
    ~CapturePage() override { OnDisconnect(); }

    HRESULT OnConnect(IUnknown* object) override
    {
        HRESULT hr = TakeInterface(object, IID_IAMVideoProcAmp, &procAmp_);
        // The decoder is optional: the result is ignored, and without it the standard and lock
        // texts stay empty. Only a missing IAMVideoProcAmp refuses the object.
        if (SUCCEEDED(hr))
            TakeInterface(object, IID_IAMAnalogVideoDecoder, &decoder_);
        return hr;
    }
    HRESULT OnDisconnect() override
    {
        Drop(&procAmp_);
        Drop(&decoder_);
        return S_OK;
    }

  private:
    // One picture control: the first three fields tie a property to its edit field and range text
    // and stay fixed, the others are refreshed from the filter by FillControls.
    struct Row {
        LONG property;
        int edit;
        int range;
        // Whether the filter gave both range and value; if not, the row is disabled, not read and
        // not applied.
        bool present;
        LONG min;
        LONG max;
        LONG value;
    };

    bool Connected() const override { return procAmp_ != nullptr; }
    void FillControls() override
    {
        for (Row& row : rows_) {
            LONG step = 0, def = 0, caps = 0, value = 0, flags = 0;
            // The current value is asked for only if the range was given, and a row needs exactly
            // S_OK from both calls.
            row.present = procAmp_->GetRange(row.property, &row.min, &row.max, &step, &def, &caps) == S_OK &&
                          procAmp_->Get(row.property, &value, &flags) == S_OK;
            char text[64] = "";
            if (row.present) {
                // The longest result, "-2147483648 to 2147483647", has 25 characters, so the text
                // fits with its terminator.
                _snprintf(text, sizeof(text), "%ld to %ld", row.min, row.max);
                // The cast only suits the parameter type; TRUE makes the field show a sign, so -5
                // appears as -5.
                SetDlgItemInt(Window(), row.edit, (UINT)value, TRUE);
            }
            // For an absent row this writes an empty text, which clears what an earlier filling
            // left.
            SetDlgItemTextA(Window(), row.range, text);
            EnableWindow(GetDlgItem(Window(), row.edit), row.present);
            row.value = value;
        }
        LONG standard = 0, locked = 0, lines = 0;
        const char* standardText = "";
        const char* lockText = "";
        if (decoder_ && decoder_->get_TVFormat(&standard) == S_OK)
            standardText = StandardText(standard);
        char lockBuf[64] = "";
        if (decoder_ && decoder_->get_HorizontalLocked(&locked) == S_OK) {
            decoder_->get_NumberOfLines(&lines);
            // The "no signal" format has no placeholder, so the extra argument is ignored there.
            _snprintf(lockBuf, sizeof(lockBuf), locked ? "locked, %ld lines" : "no signal", lines);
            lockText = lockBuf;
        }
        SetDlgItemTextA(Window(), IDC_QL_STANDARD, standardText);
        SetDlgItemTextA(Window(), IDC_QL_LOCKED, lockText);
    }
    // A value outside the published range is brought into it rather than refused by the driver.
    void ReadControls() override
    {
        for (Row& row : rows_) {
            // ok turns FALSE when the field is empty or holds no number; the row then keeps its
            // former value.
            BOOL ok = FALSE;
            LONG v = (LONG)(INT)GetDlgItemInt(Window(), row.edit, &ok, TRUE);
            if (!row.present || !ok)
                continue;
            // With a range of 0 to 255, an entry of 300 becomes 255 and -5 becomes 0.
            row.value = v < row.min ? row.min : v > row.max ? row.max : v;
        }
    }
    HRESULT ApplyValues() override
    {
        HRESULT result = S_OK;
        // A row that fails does not stop the others: if contrast is refused, hue and saturation
        // are still set, and the first failure is what the caller gets.
        for (const Row& row : rows_) {
            if (!row.present)
                continue;
            HRESULT hr = procAmp_->Set(row.property, row.value, VideoProcAmp_Flags_Manual);
            if (FAILED(hr) && SUCCEEDED(result))
                result = hr;
        }
        return result;
    }

    IAMVideoProcAmp* procAmp_ = nullptr;
    IAMAnalogVideoDecoder* decoder_ = nullptr;
    // The initialisers are positional and follow the order of Row's fields. Ranges and values are
    // placeholders until the first FillControls, and present is false so that nothing is applied
    // before then.
    Row rows_[4] = {
        {VideoProcAmp_Brightness, IDC_QL_BRIGHTNESS, IDC_QL_BRIGHTNESS_RANGE, false, 0, 0, 0},
        {VideoProcAmp_Contrast, IDC_QL_CONTRAST, IDC_QL_CONTRAST_RANGE, false, 0, 0, 0},
        {VideoProcAmp_Hue, IDC_QL_HUE, IDC_QL_HUE_RANGE, false, 0, 0, 0},
        {VideoProcAmp_Saturation, IDC_QL_SATURATION, IDC_QL_SATURATION_RANGE, false, 0, 0, 0},
    };
};

// The routes of the crossbar's outputs (the video decoder and the audio decoder).
class CrossbarPage : public FilterPage
{
  public:
    explicit CrossbarPage(IUnknown* outer)
        : FilterPage("QlCrossbarPage", outer, IDD_QL_CROSSBAR_PAGE, IDS_QL_CROSSBAR_TITLE)
    {
    }
    ~CrossbarPage() override { OnDisconnect(); }

    HRESULT OnConnect(IUnknown* object) override
    {
        return TakeInterface(object, IID_IAMCrossbar, &crossbar_);
    }
    HRESULT OnDisconnect() override
    {
        Drop(&crossbar_);
        return S_OK;
    }

  private:
    // The dialog has controls for two outputs. Further outputs of a crossbar are not shown, and
    // with fewer the spare row is disabled.
    static const int kOutputs = 2;
    // Both tables are indexed by the crossbar's output number, as are shown_, routes_ and chosen_.
    const int kLabels[kOutputs] = {IDC_QL_XBAR_OUT0, IDC_QL_XBAR_OUT1};
    const int kCombos[kOutputs] = {IDC_QL_XBAR_IN0, IDC_QL_XBAR_IN1};

    bool Connected() const override { return crossbar_ != nullptr; }
    void FillControls() override
    {
        LONG outputs = 0, inputs = 0;
        // With the counts at zero both rows are disabled and the input loop does not run.
        if (crossbar_->get_PinCounts(&outputs, &inputs) != S_OK)
            outputs = inputs = 0;
        for (int o = 0; o < kOutputs; ++o) {
            HWND combo = GetDlgItem(Window(), kCombos[o]);
            SendMessageA(combo, CB_RESETCONTENT, 0, 0);
            routes_[o] = -1;
            shown_[o] = o < outputs;
            EnableWindow(combo, shown_[o]);
            char text[96] = "";
            LONG related = 0, type = 0;
            if (shown_[o] && crossbar_->get_CrossbarPinInfo(FALSE, o, &related, &type) == S_OK)
                _snprintf(text, sizeof(text), "%d: %s Out", o, ConnectorText(type));
            SetDlgItemTextA(Window(), kLabels[o], text);
            if (!shown_[o])
                continue;
            // The result is not needed: CrossbarFilter leaves the argument alone on failure, so
            // the -1 set above stands for an unknown route as well as for none.
            crossbar_->get_IsRoutedTo(o, &routes_[o]);
            for (LONG i = 0; i < inputs; ++i) {
                // Inputs that cannot reach this output are left out, so an item's position is not
                // its input number. If output 1 can take only input 3, that input is item 0.
                if (crossbar_->CanRoute(o, i) != S_OK ||
                    crossbar_->get_CrossbarPinInfo(TRUE, i, &related, &type) != S_OK)
                    continue;
                _snprintf(text, sizeof(text), "%ld: %s In", i, ConnectorText(type));
                LRESULT item = SendMessageA(combo, CB_ADDSTRING, 0, (LPARAM)text);
                // The input number travels with the item, and ReadControls takes it from there.
                SendMessageA(combo, CB_SETITEMDATA, (WPARAM)item, (LPARAM)i);
                if (i == routes_[o])
                    SendMessageA(combo, CB_SETCURSEL, (WPARAM)item, 0);
            }
            // Starting from the present route means that an apply without a new selection sends
            // nothing.
            chosen_[o] = routes_[o];
        }
    }
    HRESULT ApplyValues() override
    {
        HRESULT result = S_OK;
        for (int o = 0; o < kOutputs; ++o) {
            // Skips rows not shown, rows without a choice and routes that are in place already.
            // With route 0 and choice 2, Route is called for input 2.
            if (!shown_[o] || chosen_[o] < 0 || chosen_[o] == routes_[o])
                continue;
            HRESULT hr = crossbar_->Route(o, chosen_[o]);
            // Remembering the new route keeps the next apply from sending it again; after a
            // failure the old one stays, so the next apply retries.
            if (SUCCEEDED(hr))
                routes_[o] = chosen_[o];
            else if (SUCCEEDED(result))
                result = hr;
        }
        return result;
    }
    void ReadControls() override
    {
        for (int o = 0; o < kOutputs; ++o) {
            HWND combo = GetDlgItem(Window(), kCombos[o]);
            LRESULT item = SendMessageA(combo, CB_GETCURSEL, 0, 0);
            // CB_ERR means that nothing is selected, as in an emptied list; the former choice is
            // kept.
            if (item != CB_ERR)
                chosen_[o] = (LONG)SendMessageA(combo, CB_GETITEMDATA, (WPARAM)item, 0);
        }
    }

    IAMCrossbar* crossbar_ = nullptr;
    bool shown_[kOutputs] = {false, false};
    LONG routes_[kOutputs] = {-1, -1};
    LONG chosen_[kOutputs] = {-1, -1};
};

// Channel, input type and country of the tuner, with the tuned frequency and the signal.
class TvTunerPage : public FilterPage
{
  public:
    explicit TvTunerPage(IUnknown* outer)
        : FilterPage("QlTvTunerPage", outer, IDD_QL_TVTUNER_PAGE, IDS_QL_TVTUNER_TITLE)
    {
    }
    ~TvTunerPage() override { OnDisconnect(); }

    HRESULT OnConnect(IUnknown* object) override
    {
        HRESULT hr = TakeInterface(object, IID_IAMTVTuner, &tuner_);
        if (FAILED(hr))
            return hr;
        // The settings are read once per connection and not at each activation, so edits not yet
        // applied survive when the page is hidden and shown again.
        LONG video = 0, audio = 0;
        tuner_->get_Channel(&channel_, &video, &audio);
        tuner_->get_CountryCode(&country_);
        // The same input index is used later by put_InputType, so the type is read and written for
        // one and the same input.
        if (tuner_->get_ConnectInput(&input_) != S_OK)
            input_ = 0;
        if (tuner_->get_InputType(input_, &type_) != S_OK)
            type_ = TunerInputCable;
        return S_OK;
    }
    HRESULT OnDisconnect() override
    {
        Drop(&tuner_);
        return S_OK;
    }

  private:
    bool Connected() const override { return tuner_ != nullptr; }
    void FillControls() override
    {
        HWND combo = GetDlgItem(Window(), IDC_QL_TUNER_INPUT);
        SendMessageA(combo, CB_RESETCONTENT, 0, 0);
        // Position carries the meaning here: 0 is cable and 1 is antenna, and ReadControls decodes
        // it the same way. Sorting the list would swap the two.
        SendMessageA(combo, CB_ADDSTRING, 0, (LPARAM) "Cable");
        SendMessageA(combo, CB_ADDSTRING, 0, (LPARAM) "Antenna");
        SendMessageA(combo, CB_SETCURSEL, type_ == TunerInputAntenna ? 1 : 0, 0);
        // The field is unsigned, so a negative channel is shown as 0.
        SetDlgItemInt(Window(), IDC_QL_TUNER_CHANNEL, (UINT)(channel_ < 0 ? 0 : channel_), FALSE);
        SetDlgItemInt(Window(), IDC_QL_TUNER_COUNTRY, (UINT)country_, FALSE);
        ShowStatus();
    }
    HRESULT ApplyValues() override
    {
        // Country and input type go first because a channel number stands for a frequency only
        // together with them. The first failure ends the sequence, so no channel is tuned under
        // settings that were refused.
        HRESULT hr = tuner_->put_CountryCode(country_);
        if (SUCCEEDED(hr))
            hr = tuner_->put_InputType(input_, type_);
        if (SUCCEEDED(hr))
            hr = tuner_->put_Channel(channel_, AMTUNER_SUBCHAN_DEFAULT, AMTUNER_SUBCHAN_DEFAULT);
        // Done after a failure too, so the page shows where the tuner stands now.
        if (Window())
            ShowStatus();
        return hr;
    }
    void ReadControls() override
    {
        BOOL ok = FALSE;
        UINT v = GetDlgItemInt(Window(), IDC_QL_TUNER_CHANNEL, &ok, FALSE);
        // An empty or unreadable field leaves the member as it was; ok is written anew by the
        // second call.
        if (ok)
            channel_ = (LONG)v;
        v = GetDlgItemInt(Window(), IDC_QL_TUNER_COUNTRY, &ok, FALSE);
        if (ok)
            country_ = (LONG)v;
        LRESULT item = SendMessageA(GetDlgItem(Window(), IDC_QL_TUNER_INPUT), CB_GETCURSEL, 0, 0);
        if (item != CB_ERR)
            type_ = item == 1 ? TunerInputAntenna : TunerInputCable;
    }
    void ShowStatus()
    {
        LONG hz = 0, strength = AMTUNER_NOSIGNAL;
        char text[64] = "";
        // 55250000 Hz gives 55 and 250000 / 10000 = 25, so "55.25 MHz". The padding matters for
        // 211050000, which gives "211.05"; digits below 10 kHz are cut off.
        if (tuner_->get_VideoFrequency(&hz) == S_OK)
            _snprintf(text, sizeof(text), "%ld.%02ld MHz", hz / 1000000, hz % 1000000 / 10000);
        SetDlgItemTextA(Window(), IDC_QL_TUNER_FREQUENCY, text);
        const char* signal = "";
        // An empty text means that the tuner gave no answer, as opposed to "none" for an answer
        // without a signal.
        if (tuner_->SignalPresent(&strength) == S_OK)
            signal = strength == AMTUNER_SIGNALPRESENT ? "present" : "none";
        SetDlgItemTextA(Window(), IDC_QL_TUNER_SIGNAL, signal);
    }

    IAMTVTuner* tuner_ = nullptr;
    LONG channel_ = 0;
    LONG country_ = 1;
    LONG input_ = 0;
    TunerInputType type_ = TunerInputCable;
};

// The sound mode of the TV audio filter, among the modes the broadcast offers.
class TvAudioPage : public FilterPage
{
  public:
    explicit TvAudioPage(IUnknown* outer)
        : FilterPage("QlTvAudioPage", outer, IDD_QL_TVAUDIO_PAGE, IDS_QL_TVAUDIO_TITLE)
    {
    }
    ~TvAudioPage() override { OnDisconnect(); }

    HRESULT OnConnect(IUnknown* object) override
    {
        HRESULT hr = TakeInterface(object, IID_IAMTVAudio, &audio_);
        // Zero marks the mode as unknown, and ApplyValues then sends nothing.
        if (SUCCEEDED(hr) && audio_->get_TVAudioMode(&mode_) != S_OK)
            mode_ = 0;
        return hr;
    }
    HRESULT OnDisconnect() override
    {
        Drop(&audio_);
        return S_OK;
    }

  private:
    bool Connected() const override { return audio_ != nullptr; }
    void FillControls() override
    {
        LONG available = 0;
        if (audio_->GetAvailableTVAudioModes(&available) != S_OK)
            available = 0;
        HWND combo = GetDlgItem(Window(), IDC_QL_TVAUDIO_MODE);
        SendMessageA(combo, CB_RESETCONTENT, 0, 0);
        for (const AudioModeName& m : kAudioModeNames) {
            // The answer is a bit mask: with the mono and stereo bits set, just these two are
            // listed.
            if (!(available & m.mode))
                continue;
            LRESULT item = SendMessageA(combo, CB_ADDSTRING, 0, (LPARAM)m.name);
            SendMessageA(combo, CB_SETITEMDATA, (WPARAM)item, (LPARAM)m.mode);
            // If the current mode is not on offer, nothing is selected and ReadControls leaves
            // mode_ unchanged.
            if (m.mode == mode_)
                SendMessageA(combo, CB_SETCURSEL, (WPARAM)item, 0);
        }
    }
    HRESULT ApplyValues() override { return mode_ ? audio_->put_TVAudioMode(mode_) : S_OK; }
    void ReadControls() override
    {
        HWND combo = GetDlgItem(Window(), IDC_QL_TVAUDIO_MODE);
        LRESULT item = SendMessageA(combo, CB_GETCURSEL, 0, 0);
        if (item != CB_ERR)
            mode_ = (LONG)SendMessageA(combo, CB_GETITEMDATA, (WPARAM)item, 0);
    }

    IAMTVAudio* audio_ = nullptr;
    // An AMTVAUDIO_MODE_* value, taken from the item data and not from the position, since the
    // list varies with the broadcast.
    LONG mode_ = 0;
};

// Shared by the four creators below. hr is written only when memory runs out; otherwise it keeps
// the caller's value, because making a page touches no filter.
template <class Page> DsUnknown* MakePage(IUnknown* outer, HRESULT* hr)
{
    Page* p = new (std::nothrow) Page(outer);
    if (!p)
        *hr = E_OUTOFMEMORY;
    return p;
}

} // namespace

DsUnknown* CreateQlCapturePage(IUnknown* outer, HRESULT* hr)
{
    return MakePage<CapturePage>(outer, hr);
}

DsUnknown* CreateQlCrossbarPage(IUnknown* outer, HRESULT* hr)
{
    return MakePage<CrossbarPage>(outer, hr);
}

DsUnknown* CreateQlTvTunerPage(IUnknown* outer, HRESULT* hr)
{
    return MakePage<TvTunerPage>(outer, hr);
}

DsUnknown* CreateQlTvAudioPage(IUnknown* outer, HRESULT* hr)
{
    return MakePage<TvAudioPage>(outer, hr);
}
