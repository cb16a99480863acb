// The Recording Parameters dialog (resource 400): the capture's time limit, the abort key and mouse button,
// and the recording and playback clocks and remote keys.
#include "video/capture.h"

#include "settings/appstate.h"
#include "suite/ini.h"
#include "suite/msgtext.h"

namespace
{

// The three abort key buttons must keep consecutive numbers, because CheckRadioButton in OnInit
// works on the range from IDC_KEY_ESC to IDC_KEY_F8.
enum {
    IDC_LIMIT_ON = 411,
    IDC_ABORT_KEYS = 470,
    IDC_KEY_ESC = 471,
    IDC_KEY_SPACE = 472,
    IDC_KEY_F8 = 473,
    IDC_ABORT_MOUSE = 480,
    IDC_MOUSE_LEFT = 481,
    IDC_MOUSE_RIGHT = 482,
    IDC_RECORDING_TIMER = 730,
    IDC_RECORDING_REMOTE = 731,
    IDC_PLAYBACK_REMOTE = 732,
    IDC_PLAYBACK_TIMER = 733,
    IDC_HOURS = 5330,
    IDC_MINUTES = 5331,
    IDC_SECONDS = 5332,
    IDC_HOURS_LABEL = 5333,
    IDC_MINUTES_LABEL = 5334,
    IDC_SECONDS_LABEL = 5335,
    IDC_HOURS_SHOWN = 5336,
    IDC_MINUTES_SHOWN = 5337,
    IDC_SECONDS_SHOWN = 5348,
};

const char kSection[] = "VFW.SetCaptureParameter";

struct DLG_TEXT {
    int id;
    const char* key;
};
const DLG_TEXT kTexts[] = {
    {IDC_LIMIT_ON, "Enable Capture Time Limit"},
    {IDC_KEY_ESC, "Esc Key"},
    {IDC_KEY_SPACE, "Space Bar Key"},
    {IDC_KEY_F8, "F8 Key"},
    {IDC_ABORT_KEYS, "Key to Abort"},
    {IDC_ABORT_MOUSE, "Mouse to Abort"},
    {IDC_MOUSE_LEFT, "Left Mouse Button"},
    {IDC_MOUSE_RIGHT, "Right Mouse Button"},
    {IDC_RECORDING_TIMER, "Timer on Recording"},
    {IDC_RECORDING_REMOTE, "Remote on Recording"},
    {IDC_PLAYBACK_REMOTE, "Remote on Playback"},
    {IDC_PLAYBACK_TIMER, "Timer on Playback"},
    {IDC_HOURS_LABEL, "Hour"},
    {IDC_MINUTES_LABEL, "Minute"},
    {IDC_SECONDS_LABEL, "Second"},
};

// The abort keys by their radio buttons.
struct ABORT_KEY {
    int id;
    UINT key;
};
const ABORT_KEY kAbortKeys[] = {{IDC_KEY_ESC, VK_ESCAPE}, {IDC_KEY_SPACE, VK_SPACE}, {IDC_KEY_F8, VK_F8}};

// The four clocks and remote keys: their check boxes and settings.
struct CLOCK_BOX {
    int id;
    // A pointer to member lets OnInit and OnOk run the same table, one to read the settings and
    // the other to store them.
    int RECORD_STATE::*setting;
};
const CLOCK_BOX kClockBoxes[] = {
    {IDC_RECORDING_TIMER, &RECORD_STATE::vfwRecordingTimer},
    {IDC_RECORDING_REMOTE, &RECORD_STATE::vfwRecordingRemote},
    {IDC_PLAYBACK_REMOTE, &RECORD_STATE::vfwPlaybackRemote},
    {IDC_PLAYBACK_TIMER, &RECORD_STATE::vfwPlaybackTimer},
};

// These three arrays run in parallel, hours, minutes, seconds, and parts in OnInit follows the
// same order.
const int kEdits[] = {IDC_HOURS, IDC_MINUTES, IDC_SECONDS};
const int kLabels[] = {IDC_HOURS_LABEL, IDC_MINUTES_LABEL, IDC_SECONDS_LABEL};
const int kShown[] = {IDC_HOURS_SHOWN, IDC_MINUTES_SHOWN, IDC_SECONDS_SHOWN};

void Show(HWND dialog, int id, bool visible)
{
    ShowWindow(GetDlgItem(dialog, id), visible ? SW_SHOW : SW_HIDE);
}

void Enable(HWND dialog, int id, bool on)
{
    EnableWindow(GetDlgItem(dialog, id), on ? TRUE : FALSE);
}

// With the limit on the edits take the time; with it off their read-only twins show it.
void LimitControls(HWND dialog, bool on)
{
    for (int i = 0; i < 3; i++) {
        Enable(dialog, kEdits[i], on);
        Enable(dialog, kLabels[i], on);
        Show(dialog, kEdits[i], on);
        // The twins are never editable; only their visibility changes.
        Enable(dialog, kShown[i], false);
        Show(dialog, kShown[i], !on);
    }
}

// Fills the controls from capParams and recordState. LimitControls runs last, when the edits and
// their twins already hold the time.
void OnInit(HWND dialog)
{
    MsgSetDlgItemText(dialog, "Dlg.Common", IDOK, "OK");
    MsgSetDlgItemText(dialog, "Dlg.Common", IDCANCEL, "Cancel");
    MsgSetWindowText(dialog, kSection, "Recording Parameters");
    for (const DLG_TEXT& t : kTexts)
        MsgSetDlgItemText(dialog, kSection, t.id, t.key);
    // A frame time under 11111 microseconds, more than about 90 frames a second, is replaced by 15
    // frames a second. This changes capParams at once, even if the dialog is then cancelled.
    if (capParams.dwRequestMicroSecPerFrame < 11111)
        capParams.dwRequestMicroSecPerFrame = 66666;
    const UINT limit = capParams.wTimeLimit;
    // A limit of 3725 seconds splits into 1 hour, 2 minutes and 5 seconds.
    const UINT parts[] = {limit / 3600, limit / 60 % 60, limit % 60};
    for (int i = 0; i < 3; i++) {
        SetDlgItemInt(dialog, kEdits[i], parts[i], FALSE);
        SetDlgItemInt(dialog, kShown[i], parts[i], FALSE);
    }
    // The right button is shown checked and cannot be changed, so OnOk stores fAbortRightMouse as
    // set.
    CheckDlgButton(dialog, IDC_MOUSE_RIGHT, BST_CHECKED);
    Enable(dialog, IDC_MOUSE_LEFT, false);
    Enable(dialog, IDC_MOUSE_RIGHT, false);
    for (const CLOCK_BOX& b : kClockBoxes)
        CheckDlgButton(dialog, b.id, recordState.*b.setting ? BST_CHECKED : BST_UNCHECKED);
    // The boxes are only disabled and keep their check marks, so OnOk writes the remote settings
    // back unchanged.
    if (!panelState.remoteOn) {
        Enable(dialog, IDC_RECORDING_REMOTE, false);
        Enable(dialog, IDC_PLAYBACK_REMOTE, false);
    }
    if (IniReadInt("QL5840", "DisablePlaybackTimer", 0, FM_INI)) {
        Enable(dialog, IDC_PLAYBACK_TIMER, false);
        // With the box gone, OnOk finds it unchecked and stores 0 for vfwPlaybackTimer.
        DestroyWindow(GetDlgItem(dialog, IDC_PLAYBACK_TIMER));
    }
    // If the stored key is none of the three, no button is checked here, and OnOk stores 0 unless
    // the user picks one.
    for (const ABORT_KEY& k : kAbortKeys) {
        if (capParams.vKeyAbort == k.key)
            CheckRadioButton(dialog, IDC_KEY_ESC, IDC_KEY_F8, k.id);
    }
    CheckDlgButton(dialog, IDC_LIMIT_ON, capParams.fLimitEnabled ? BST_CHECKED : BST_UNCHECKED);
    SetFocus(GetDlgItem(dialog, IDOK));
    LimitControls(dialog, capParams.fLimitEnabled != 0);
}

void OnLimitClicked(HWND dialog)
{
    const bool on = IsDlgButtonChecked(dialog, IDC_LIMIT_ON) == BST_CHECKED;
    // The twins are about to replace the edits on screen, so they take over the time typed so far.
    // Switching on needs no copy, as the edits keep their own values while hidden.
    if (!on) {
        for (int i = 0; i < 3; i++)
            SetDlgItemInt(dialog, kShown[i], GetDlgItemInt(dialog, kEdits[i], nullptr, FALSE), FALSE);
    }
    LimitControls(dialog, on);
}

void OnOk(HWND dialog)
{
    // The time is read from the edits even when the limit is off, so it is kept for the next time
    // the limit is switched on. An edit without a valid number counts as 0.
    const unsigned limit = RecLimitSeconds(GetDlgItemInt(dialog, IDC_HOURS, nullptr, FALSE),
                                           GetDlgItemInt(dialog, IDC_MINUTES, nullptr, FALSE),
                                           GetDlgItemInt(dialog, IDC_SECONDS, nullptr, FALSE));
    const bool limitOn = IsDlgButtonChecked(dialog, IDC_LIMIT_ON) == BST_CHECKED;
    // A limit of no time at all is refused with a beep. The test comes before anything is stored,
    // so the dialog stays open with the settings untouched.
    if (limitOn && limit == 0) {
        MessageBeep(MB_ICONQUESTION);
        return;
    }
    for (const CLOCK_BOX& b : kClockBoxes)
        recordState.*b.setting = IsDlgButtonChecked(dialog, b.id) == BST_CHECKED ? 1 : 0;
    recordState.vfwShowMTS = 0;
    CAPTUREPARMS& p = capParams;
    p.dwRequestMicroSecPerFrame = 66667; // 15 frames a second
    p.fLimitEnabled = limitOn ? TRUE : FALSE;
    p.wTimeLimit = limit;
    p.wPercentDropForError = 10;
    p.wNumVideoRequested = 1000;
    p.fAbortLeftMouse = IsDlgButtonChecked(dialog, IDC_MOUSE_LEFT) == BST_CHECKED;
    p.fAbortRightMouse = IsDlgButtonChecked(dialog, IDC_MOUSE_RIGHT) == BST_CHECKED;
    // Zero stands for no abort key and remains if no button is checked below.
    p.vKeyAbort = 0;
    for (const ABORT_KEY& k : kAbortKeys) {
        if (IsDlgButtonChecked(dialog, k.id) == BST_CHECKED)
            p.vKeyAbort = k.key;
    }
    p.fYield = FALSE;
    p.dwMCIStartTime = 0;
    p.dwMCIStopTime = 0;
    p.fStepMCIDevice = FALSE;
    p.fCaptureAudio = FALSE;
    p.fUsingDOSMemory = FALSE;
    p.fMakeUserHitOKToCapture = FALSE;
    // Only the limit is written to the INI file here; the other choices go no further than
    // capParams and recordState.
    IniWriteInt("VFW", "CapLimitEnabled", limitOn ? 1 : 0, FM_INI);
    IniWriteInt("VFW", "CapTimeLimit", (int)limit, FM_INI);
    EndDialog(dialog, 1);
}

} // namespace

// Carries surplus seconds into minutes and surplus minutes into hours, then caps the hours at 2
// and keeps the rest. 1 hour, 75 minutes and 90 seconds become 2:16:30, or 8190 seconds; the
// largest result is 2:59:59, or 10799.
unsigned RecLimitSeconds(unsigned hours, unsigned minutes, unsigned seconds)
{
    // The 64-bit copies keep the carries from overflowing when an edit holds a number near the
    // 32-bit limit.
    unsigned long long h = hours, m = minutes, s = seconds;
    if (s >= 60) {
        m += s / 60;
        s %= 60;
    }
    if (m >= 60) {
        h += m / 60;
        m %= 60;
    }
    if (h > 2)
        h = 2;
    return (unsigned)((h * 60 + m) * 60 + s);
}

// The dialog ends with 1 when OnOk accepts the values and with 0 on Cancel, so the caller can tell
// them apart.
INT_PTR CALLBACK DlgRecordingParamsProc(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    switch (message) {
    case WM_INITDIALOG:
        OnInit(dialog);
        return FALSE; // the focus is set
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDC_LIMIT_ON:
            // Other notifications from the check box are taken as handled but change nothing.
            if (HIWORD(wParam) == BN_CLICKED)
                OnLimitClicked(dialog);
            return TRUE;
        case IDOK:
            OnOk(dialog);
            return TRUE;
        case IDCANCEL:
            EndDialog(dialog, 0);
            return TRUE;
        }
        return FALSE;
    default:
        return FALSE;
    }
}
