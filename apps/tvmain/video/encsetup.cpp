// The encoder settings dialog "QL5840" over the control panel (panel command Video Setup).
#include "video/encsetup.h"

#include "video/capture.h"
#include "video/videoparts.h"

#include "encparam/encparam.h"
#include "encparam/encsections.h"
#include "encparam/encsettings.h"
#include "panel/placement.h"
#include "settings/appstate.h"
#include "settings/tvctl.h"
#include "sound/tvsound.h"
#include "suite/delay.h"
#include "suite/dialog.h"
#include "suite/ini.h"
#include "suite/log.h"
#include "suite/msgtext.h"
#include "suite/tvcommands.h"

#include <commctrl.h>
#include <commdlg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

const char* const kEncDlgStandards[] = {"NTSC", "NTSC_443", "PAL", "PAL_M", "PAL_N", "SECAM", nullptr};
// The words behind the sizes matter: the audio and bit-rate rules search for them, and
// EncDlgFormatShown compares the whole text with the stored one. Changing an entry changes which
// rules apply and makes older stored formats fall back to the first entry.
const char* const kEncDlgFormats[] = {
    "704x480/704x576 DVD",    "704x480/704x576 MPEG2", "480x480/480x576 SVCD",
    "352x480/352x576 HalfD1", "352x240/352x288 VCD",   "352x240/352x288 MPEG1",
    nullptr,
};

namespace
{

const char* const kAudioBitrates[] = {"64", "80", "96", "112", "128", "160", "192", "224", "256", "320", "384",
                                      nullptr};
// One-entry lists for formats whose audio is fixed; ShowRateControls copies entry 0 of each into
// the working values.
const char* const kAudioBitrateFixed[] = {"224", nullptr};
const char* const kSamplings[] = {"44.1K Hz", "48.0K Hz", nullptr};
const char* const kSamplings32k[] = {"44.1K Hz", "48.0K Hz", "32.0K Hz", nullptr};
const char* const kSamplingFixed[] = {"44.1K Hz", nullptr};

const char kMakerKey[] = "Software\\Morvane\\TV1";
const char kDefaultRecordName[] = "ZU2000.MPG";

enum { TEXT_SIZE = 32, FORMAT_SIZE = 64 };

// The working values: one set for the program, kept between openings.
struct ENCDLG_VALUES {
    char input[TEXT_SIZE];
    char standard[TEXT_SIZE];
    char format[FORMAT_SIZE];
    // The input and format in force before the latest selection. A combo box reports a change
    // after its selection has moved, so the old item's settings can be saved only under a name
    // remembered here.
    char prevInput[TEXT_SIZE];
    char prevFormat[FORMAT_SIZE];
    // In megabits a second, as shown in the edit field.
    double bitrate;
    int vbr;
    char audioBitrate[TEXT_SIZE];
    char audioSamples[TEXT_SIZE];
    char recordFile[ENC_FILE_SIZE];
    int recordAutoInc;
    // Set from the maker text when the dialog opens; nonzero adds 32.0K Hz to the sampling list of
    // formats with free audio.
    int with32k;
};
ENCDLG_VALUES values;

struct LABEL {
    int id;
    const char* section;
    const char* key;
};
// Each row ties a control to the section and key of its text; OnInit walks the table, so a new
// label needs only a row.
const LABEL kLabels[] = {
    {IDOK, "Dlg.Common", "OK"},
    {IDC_ENC_VIDEO_GROUP, "QL5840", "Video"},
    {IDC_ENC_STANDARD_LABEL, "VFW.SetVideoSource", "Video Standard"},
    {IDC_ENC_FORMAT_LABEL, "VFW.SetVideoFormat", "Video Format"},
    {IDC_ENC_BITRATE_LABEL, "QL5840", "Bit Rate"},
    {IDC_ENC_CBR, "QL5840", "CBR"},
    {IDC_ENC_VBR, "QL5840", "VBR"},
    {IDC_ENC_SW_DECODER, "QL5840", "SW Decoder"},
    {IDC_ENC_AV_SPLIT, "QL5840", "AV Split"},
    {IDC_ENC_AUDIO_LABEL, "VFW.Setup", "Audio Format"},
    {IDC_ENC_FILE_GROUP, "VFW.Setup", "File"},
    {IDC_ENC_MPG_AUTOINC, "VFW.Setup", "Auto Increment"},
    {IDC_ENC_CUSTOM, "VFW.Setup", "Extra Parameters"},
    {IDC_ENC_SNAP_AUTOINC, "VFW.Setup", "Auto Increment"},
    {IDC_ENC_SAVE_JPEG, "VFW.Setup", "Save as JPEG"},
    {IDC_ENC_PARAMETERS, "VFW.Setup", "Capture Parameters"},
    {IDC_ENC_TOPMOST, "VFW.Setup", "Always On Top"},
    {IDC_ENC_FORCE_FULL, "VFW.Setup", "Force Full Screen"},
    {IDC_ENC_START_FULL, "VFW.Setup", "Start Full Screen"},
    {IDC_ENC_OSD, "VFW.Setup", "OSD Interface"},
    {IDC_ENC_RECORD_FLY, "VFW.Setup", "Record On The Fly"},
    {IDC_ENC_PLAY_FLY, "VFW.Setup", "Play On The Fly"},
    {IDC_ENC_GAIN_FIX, "QL5840", "Gain Control Fix"},
    {IDC_ENC_TV_FRAME, "TV.Setup", "TV Frame"},
    {IDC_ENC_AUDIO_GROUP, "TV.Setup", "Audio"},
    {IDC_ENC_TREBLE_LABEL, "TV.Setup", "Treble"},
    {IDC_ENC_BASS_LABEL, "TV.Setup", "Bass"},
};

bool Checked(HWND dialog, int id)
{
    return IsDlgButtonChecked(dialog, id) == BST_CHECKED;
}

void Check(HWND dialog, int id, int on)
{
    CheckDlgButton(dialog, id, on ? BST_CHECKED : BST_UNCHECKED);
}

void PutInt(const char* section, const char* key, int value)
{
    IniWriteInt(section, key, value, FM_INI);
}

// Cuts text that is too long, always terminates it, and treats a null source as empty. The two
// buffers must not overlap.
void Copy(char* to, size_t size, const char* from)
{
    snprintf(to, size, "%s", from ? from : "");
}

// The selected item's text of a drop-down list (empty when none is selected).
void ComboText(HWND dialog, int id, char* text, size_t size)
{
    text[0] = 0;
    HWND combo = GetDlgItem(dialog, id);
    const LRESULT item = SendMessageA(combo, CB_GETCURSEL, 0, 0);
    if (item == CB_ERR)
        return;
    const LRESULT length = SendMessageA(combo, CB_GETLBTEXTLEN, item, 0);
    // CB_GETLBTEXT takes no buffer size, so the length is checked first. Text that wouldn't fit
    // with its terminator is left out, and the caller gets an empty string.
    if (length == CB_ERR || (size_t)length >= size)
        return;
    SendMessageA(combo, CB_GETLBTEXT, item, (LPARAM)text);
}

double EditMbps(HWND dialog)
{
    char text[16] = "";
    GetDlgItemTextA(dialog, IDC_ENC_BITRATE, text, sizeof(text));
    return EncParseDecimal(text);
}

// Two decimals are shown, so 1.152 appears as 1.15 and EditMbps later reads back the rounded
// number.
void ShowMbps(HWND dialog, double mbps)
{
    char text[32];
    snprintf(text, sizeof(text), "%4.2f", mbps);
    SetDlgItemTextA(dialog, IDC_ENC_BITRATE, text);
}

// The clamp of the working values to the format's rules (fills an empty audio text with the format's value).
void Limit()
{
    EncParamPreset(values.format, values.standard, &values.bitrate, &values.vbr, values.audioBitrate,
                   sizeof(values.audioBitrate), values.audioSamples, sizeof(values.audioSamples));
}

// The maker text of the card key, also written to the diagnostic log.
void ReadMaker(char* maker, size_t size)
{
    // Emptied first, so a missing key, a missing value or a value of another type all give an
    // empty maker and the log line is still written.
    maker[0] = 0;
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kMakerKey, 0, KEY_READ, &key) == ERROR_SUCCESS) {
        char text[TEXT_SIZE + 1] = "";
        // One byte less than the buffer is offered, because a registry string may be stored
        // without its terminator; the terminator is then set by hand, at index 32 at the latest.
        DWORD type = 0, bytes = TEXT_SIZE;
        if (RegQueryValueExA(key, "Company", nullptr, &type, (BYTE*)text, &bytes) == ERROR_SUCCESS &&
            type == REG_SZ) {
            text[bytes < (DWORD)TEXT_SIZE ? bytes : (DWORD)TEXT_SIZE] = 0;
            Copy(maker, size, text);
        }
        RegCloseKey(key);
    }
    char line[64];
    snprintf(line, sizeof(line), "Company: %s", maker);
    LogWrite(line);
}

// The bit-rate list, the rate buttons and the two audio lists of the working values.
void ShowRateControls(HWND dialog)
{
    // Depends on the format, bitrate and with32k in the working values, so these must be settled
    // before the controls are filled.
    const ENCDLGRANGE range = EncDlgBitRange(values.format, EncParamMpeg2Max());
    DlgComboFloatRange(dialog, IDC_ENC_BITRATE_LIST, range.from, range.to, range.step, values.bitrate);
    CheckRadioButton(dialog, IDC_ENC_CBR, IDC_ENC_VBR, values.vbr ? IDC_ENC_VBR : IDC_ENC_CBR);
    const char* const* rates = EncDlgAudioBitrates(values.format);
    const char* const* samplings = EncDlgAudioSamplings(values.format, values.with32k);
    // For fixed audio, the working texts are overwritten before the lists are filled, so that the
    // selection matches the single entry on offer.
    if (EncDlgAudioFixed(values.format)) {
        Copy(values.audioBitrate, sizeof(values.audioBitrate), rates[0]);
        Copy(values.audioSamples, sizeof(values.audioSamples), samplings[0]);
    }
    DlgComboFill(dialog, IDC_ENC_AUDIO_BITRATE, 0, rates, values.audioBitrate);
    DlgComboFill(dialog, IDC_ENC_AUDIO_SAMPLES, 0, samplings, values.audioSamples);
}

// The format's preset, limited, on screen.
void LoadPreset(HWND dialog)
{
    // Loading comes before Limit, so stored values that break the format's rules are corrected
    // before they reach the screen.
    EncParamPresetLoad(values.format, &values.bitrate, &values.vbr, values.audioBitrate,
                       sizeof(values.audioBitrate), values.audioSamples, sizeof(values.audioSamples));
    Limit();
    ShowMbps(dialog, values.bitrate);
    ShowRateControls(dialog);
}

// Offers the inputs the source state has and selects the one in use, or the first when the current
// source has no entry.
void FillInputs(HWND dialog)
{
    // Room for the three possible names and the closing null.
    const char* inputs[4];
    EncDlgInputs(sourceState, inputs);
    const char* current = EncDlgInputOfSource(sourceState.tvSource);
    Copy(values.input, sizeof(values.input), current ? current : inputs[0]);
    if (!inputs[0])
        Copy(values.input, sizeof(values.input), "Composite");
    DlgComboFill(dialog, IDC_ENC_INPUT, 0, inputs, values.input);
    // Reading the list back makes the working value agree with the item really selected, or empty
    // when none is.
    ComboText(dialog, IDC_ENC_INPUT, values.input, sizeof(values.input));
}

void FillStandards(HWND dialog)
{
    // Must follow the choice of input, since the standard is looked up for values.input.
    EncParamSetSource(values.input, values.standard, sizeof(values.standard));
    DlgComboFill(dialog, IDC_ENC_STANDARD, 0, kEncDlgStandards, values.standard);
}

// The snapshot button and field follow the JPEG switch.
void ShowSnapName(HWND dialog)
{
    const int jpeg = captureFiles.vfwBmp2Jpeg;
    SetDlgItemTextA(dialog, IDC_ENC_SNAP_BUTTON, jpeg ? "JPEG" : "BMP");
    SetDlgItemTextA(dialog, IDC_ENC_SNAP_FILE, jpeg ? captureFiles.vfwJPGfile : captureFiles.vfwBMPfile);
}

void OnInit(HWND dialog)
{
    for (const LABEL& l : kLabels)
        MsgSetDlgItemText(dialog, l.section, l.id, l.key);
    MsgSetWindowText(dialog, "QL5840", "MPEG-II Parameters");

    // A vertical bar has position 0 at its upper end, so each value is shown as top minus value;
    // TakeSound turns it round again. A value equal to top thus puts the thumb right at the upper
    // end.
    struct BAR {
        int id, top, value;
    };
    const BAR bars[] = {{IDC_ENC_VOLUME, ENC_VOLUME_TOP, soundState.avVolume},
                        {IDC_ENC_TREBLE, ENC_TONE_TOP, soundState.avTreble},
                        {IDC_ENC_BASS, ENC_TONE_TOP, soundState.avBass}};
    for (const BAR& b : bars) {
        SendDlgItemMessageA(dialog, b.id, TBM_SETRANGE, TRUE, MAKELONG(0, b.top));
        SendDlgItemMessageA(dialog, b.id, TBM_SETLINESIZE, 0, 1);
        SendDlgItemMessageA(dialog, b.id, TBM_SETPAGESIZE, 0, 1);
        SendDlgItemMessageA(dialog, b.id, TBM_SETPOS, TRUE, b.top - b.value);
    }

    char maker[TEXT_SIZE + 1];
    ReadMaker(maker, sizeof(maker));
    // Needed before LoadPreset below, which fills the sampling list from it.
    values.with32k = EncDlgMakerHas32k(maker);

    GetPrivateProfileStringA(ENC_SECTION, "File", ENC_DEFAULT_RECORD_FILE, values.recordFile,
                             sizeof(values.recordFile), FM_INI);
    // The default above covers a missing key only; a key that is present but empty arrives here
    // and gets a name in the current folder.
    if (!values.recordFile[0]) {
        char folder[MAX_PATH] = "";
        const DWORD n = GetCurrentDirectoryA(sizeof(folder), folder);
        if (n == 0 || n >= sizeof(folder))
            folder[0] = 0;
        const size_t len = strlen(folder);
        // A backslash is added unless the folder ends in one: "C:\" gives "C:\ZU2000.MPG" and
        // "C:\TV" gives "C:\TV\ZU2000.MPG". If the folder couldn't be read, the name starts at the
        // root of the current drive.
        snprintf(values.recordFile, sizeof(values.recordFile), "%s%s%s", folder,
                 len && folder[len - 1] == '\\' ? "" : "\\", kDefaultRecordName);
    }
    EncDlgRecordNameFix(values.recordFile, sizeof(values.recordFile));
    SetDlgItemTextA(dialog, IDC_ENC_RECORD_FILE, values.recordFile);

    // Settles both snapshot names before ShowSnapName puts one of them into the field.
    EncDlgSnapNamesOpen(captureFiles.vfwBMPfile, captureFiles.vfwJPGfile, sizeof(captureFiles.vfwBMPfile),
                        captureFiles.vfwBmp2Jpeg);
    ShowSnapName(dialog);

    Check(dialog, IDC_ENC_TV_FRAME, videoState.tvFrame);
    Check(dialog, IDC_ENC_SAVE_JPEG, captureFiles.vfwBmp2Jpeg);
    Check(dialog, IDC_ENC_SNAP_AUTOINC, captureFiles.vfwBMPinc);
    Check(dialog, IDC_ENC_TOPMOST, panelState.tvOnTop);
    Check(dialog, IDC_ENC_FORCE_FULL, videoState.vfwForceFullScreen);
    if (IniReadInt("VFW", "PreviewOnly", 0, FM_INI))
        EnableWindow(GetDlgItem(dialog, IDC_ENC_FORCE_FULL), FALSE);
    // The OSD option counts only with forced full screen: otherwise its box is shown unchecked and
    // disabled, whatever vfwOSD holds.
    Check(dialog, IDC_ENC_OSD, videoState.vfwForceFullScreen && videoState.vfwOSD);
    EnableWindow(GetDlgItem(dialog, IDC_ENC_OSD), videoState.vfwForceFullScreen ? TRUE : FALSE);
    Check(dialog, IDC_ENC_START_FULL, IniReadInt("VFW", "FullScreenInit", 0, FM_INI));
    Check(dialog, IDC_ENC_PLAY_FLY, recordState.vfwPlayOnTheFly);
    Check(dialog, IDC_ENC_RECORD_FLY, recordState.vfwRecordOnTheFly);
    Check(dialog, IDC_ENC_AV_SPLIT, recordState.qlAVSplit);
    recordState.qlDecoderSW = EncIniGetInt(ENC_SECTION, "DecoderSW");
    Check(dialog, IDC_ENC_SW_DECODER, recordState.qlDecoderSW);
    values.recordAutoInc = EncIniGetInt(ENC_SECTION, "AutoInc");
    Check(dialog, IDC_ENC_MPG_AUTOINC, values.recordAutoInc);

    char custom[MAX_PATH];
    // The button is removed when the extra program isn't found beside this one. OnCustom checks
    // again, since the file may disappear while the dialog is open.
    if (!EncDlgCustomProgramPath(custom, sizeof(custom)))
        DestroyWindow(GetDlgItem(dialog, IDC_ENC_CUSTOM));

    // The order matters: the input decides the standard, and prevInput has to hold the first input
    // before a change can be reported.
    FillInputs(dialog);
    Copy(values.prevInput, sizeof(values.prevInput), values.input);
    FillStandards(dialog);

    char stored[FORMAT_SIZE] = "";
    EncIniGetText(ENC_SECTION, "Format", stored, sizeof(stored));
    // A stored format that isn't in the list is replaced by the first entry, so the later steps
    // always have a listed format.
    Copy(values.format, sizeof(values.format), EncDlgFormatShown(stored));
    DlgComboFill(dialog, IDC_ENC_FORMAT, 0, kEncDlgFormats, values.format);
    Copy(values.prevFormat, sizeof(values.prevFormat), values.format);
    // The ceiling has to be read before LoadPreset, because ShowRateControls uses it as the upper
    // end of the bit-rate list.
    EncParamMpeg2MaxFromIni();
    LoadPreset(dialog);

    Check(dialog, IDC_ENC_GAIN_FIX, EncIniGetInt(ENC_SECTION, "GainControlFix"));
}

void OnInputChanged(HWND dialog)
{
    char shown[TEXT_SIZE];
    // The standard box still shows the old input's standard at this point. It is stored under
    // prevInput before FillStandards replaces it with the new input's.
    ComboText(dialog, IDC_ENC_STANDARD, shown, sizeof(shown));
    EncParamStoreSource(values.prevInput, shown, sizeof(shown));
    ComboText(dialog, IDC_ENC_INPUT, values.input, sizeof(values.input));
    Copy(values.prevInput, sizeof(values.prevInput), values.input);
    FillStandards(dialog);
}

void OnStandardChanged(HWND dialog)
{
    ComboText(dialog, IDC_ENC_STANDARD, values.standard, sizeof(values.standard));
    // Stored at once under the current input, so the choice survives a switch to another input and
    // back.
    EncParamStoreSource(values.input, values.standard, sizeof(values.standard));
}

// The rate values on screen: the bit rate from the field, the VBR button and the two audio lists.
void TakeRateControls(HWND dialog)
{
    values.bitrate = EditMbps(dialog);
    values.vbr = Checked(dialog, IDC_ENC_VBR) ? 1 : 0;
    ComboText(dialog, IDC_ENC_AUDIO_BITRATE, values.audioBitrate, sizeof(values.audioBitrate));
    ComboText(dialog, IDC_ENC_AUDIO_SAMPLES, values.audioSamples, sizeof(values.audioSamples));
}

// Saves the rate controls as the old format's preset, then loads the new one's. The controls must
// be read first, since LoadPreset overwrites them.
void OnFormatChanged(HWND dialog)
{
    TakeRateControls(dialog);
    // Limit works on values.format, so the old format is put in place for the clamp; the new one
    // is read from the box only after the save.
    Copy(values.format, sizeof(values.format), values.prevFormat);
    Limit();
    EncParamPresetSave(values.prevFormat, values.bitrate, values.vbr, values.audioBitrate, values.audioSamples);
    ComboText(dialog, IDC_ENC_FORMAT, values.format, sizeof(values.format));
    LoadPreset(dialog);
    Copy(values.prevFormat, sizeof(values.prevFormat), values.format);
}

// A rate picked from the list is clamped and copied into the edit field, which is where OnOk and
// OnFormatChanged read the rate from.
void OnBitrateListChanged(HWND dialog)
{
    char text[TEXT_SIZE];
    ComboText(dialog, IDC_ENC_BITRATE_LIST, text, sizeof(text));
    ComboText(dialog, IDC_ENC_FORMAT, values.format, sizeof(values.format));
    values.bitrate = EncParseDecimal(text);
    values.vbr = Checked(dialog, IDC_ENC_VBR) ? 1 : 0;
    Limit();
    ShowMbps(dialog, values.bitrate);
}

void OnRateClicked(HWND dialog)
{
    ComboText(dialog, IDC_ENC_FORMAT, values.format, sizeof(values.format));
    values.bitrate = EditMbps(dialog);
    values.vbr = Checked(dialog, IDC_ENC_VBR) ? 1 : 0;
    Limit();
    ShowMbps(dialog, values.bitrate);
    // Limit receives the VBR flag by address and may change it, so the buttons are set again from
    // the result.
    CheckRadioButton(dialog, IDC_ENC_CBR, IDC_ENC_VBR, values.vbr ? IDC_ENC_VBR : IDC_ENC_CBR);
}

void OnGainFixClicked(HWND dialog)
{
    // Written at the click and not left for OK, so Cancel doesn't undo it. With the library
    // attached, the current source is then set once more.
    PutInt(ENC_SECTION, "GainControlFix", Checked(dialog, IDC_ENC_GAIN_FIX) ? 1 : 0);
    if (appState.tvLibAttached)
        TvCtlSet(TVP_SOURCE, sourceState.tvSource);
}

// The three sound values from the bars' positions.
void TakeSound(HWND dialog)
{
    // The reverse of the mapping in OnInit: position 0, the upper end, gives the largest value.
    soundState.avVolume = ENC_VOLUME_TOP - (int)SendDlgItemMessageA(dialog, IDC_ENC_VOLUME, TBM_GETPOS, 0, 0);
    soundState.avTreble = ENC_TONE_TOP - (int)SendDlgItemMessageA(dialog, IDC_ENC_TREBLE, TBM_GETPOS, 0, 0);
    soundState.avBass = ENC_TONE_TOP - (int)SendDlgItemMessageA(dialog, IDC_ENC_BASS, TBM_GETPOS, 0, 0);
}

// Handles the three sound bars and ignores others. Changes are heard during a drag, before OK is
// pressed.
void OnTrack(HWND dialog, WPARAM wParam, HWND bar)
{
    const int id = GetDlgCtrlID(bar);
    if (id != IDC_ENC_VOLUME && id != IDC_ENC_TREBLE && id != IDC_ENC_BASS)
        return;
    const int top = id == IDC_ENC_VOLUME ? ENC_VOLUME_TOP : ENC_TONE_TOP;
    // The bars step by one for a line and for a page (their sizes are set so), so after a step the bar's
    // own position is the new one; a drag gives the thumb's position.
    int position = (int)SendMessageA(bar, TBM_GETPOS, 0, 0);
    switch (LOWORD(wParam)) {
    case TB_THUMBTRACK:
    case TB_THUMBPOSITION:
        // The position sits in the high word; the cast keeps its sign, so a value below zero is
        // caught by the clamp that follows.
        position = (short)HIWORD(wParam);
        break;
    case TB_LINEUP:
    case TB_PAGEUP:
    case TB_LINEDOWN:
    case TB_PAGEDOWN:
    case TB_TOP:
    case TB_BOTTOM:
        break;
    default:
        return;
    }
    if (position < 0)
        position = 0;
    if (position > top)
        position = top;
    // Moved before TakeSound, which reads the positions back from the bars. The sound calls below
    // get the bar position itself, while soundState holds top minus position.
    SendMessageA(bar, TBM_SETPOS, TRUE, position);
    TakeSound(dialog);
    if (id == IDC_ENC_VOLUME)
        TVaudioSetVolume(position);
    else if (id == IDC_ENC_TREBLE)
        TVaudioSetTreble(position);
    else
        TVaudioSetBass(position);
}

// A save or open box over the dialog; the current folder is put back afterwards. FALSE when cancelled.
BOOL FileBox(HWND dialog, bool save, const char* filter, const char* extension, char* name, size_t size,
             const char* startFolder)
{
    // The file boxes can change the process's current folder, which would alter the meaning of
    // relative names, so it is remembered here. If it can't be read, it isn't put back.
    char folder[MAX_PATH] = "";
    GetCurrentDirectoryA(sizeof(folder), folder);
    OPENFILENAMEA ofn;
    memset(&ofn, 0, sizeof(ofn));
    ofn.lStructSize = sizeof(ofn);
    ofn.hwndOwner = dialog;
    ofn.lpstrFilter = filter;
    // The buffer works both ways: it offers the present name and receives the chosen one, so
    // callers pass a copy.
    ofn.lpstrFile = name;
    ofn.nMaxFile = (DWORD)size;
    ofn.lpstrInitialDir = startFolder && startFolder[0] ? startFolder : nullptr;
    ofn.lpstrDefExt = extension;
    ofn.Flags = OFN_HIDEREADONLY | (save ? OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST : 0);
    const BOOL chosen = save ? GetSaveFileNameA(&ofn) : GetOpenFileNameA(&ofn);
    if (folder[0])
        SetCurrentDirectoryA(folder);
    return chosen;
}

void OnMpgButton(HWND dialog)
{
    char name[ENC_FILE_SIZE];
    Copy(name, sizeof(name), values.recordFile);
    if (!name[0])
        Copy(name, sizeof(name), ENC_DEFAULT_RECORD_FILE);
    char start[ENC_FILE_SIZE];
    Copy(start, sizeof(start), name);
    // Cuts the name back to its folder: "C:\TV\A.MPG" starts the box in "C:\TV". A name without a
    // backslash gives no start folder.
    char* cut = strrchr(start, '\\');
    if (cut)
        *cut = 0;
    else
        start[0] = 0;
    // The filter is pairs of strings closed by an empty one; the literal's own terminator supplies
    // the second zero at the end.
    static const char kFilter[] = "MPEG File (*.MPG)\0*.MPG\0";
    if (FileBox(dialog, true, kFilter, "MPG", name, sizeof(name), start))
        Copy(values.recordFile, sizeof(values.recordFile), name);
    // Runs after a cancel too, so the field always shows a name that has been through the same
    // correction.
    EncDlgRecordNameFix(values.recordFile, sizeof(values.recordFile));
    SetDlgItemTextA(dialog, IDC_ENC_RECORD_FILE, values.recordFile);
}

void OnSnapButton(HWND dialog)
{
    const int jpeg = captureFiles.vfwBmp2Jpeg;
    char name[FILE_TEXT_SIZE];
    Copy(name, sizeof(name), jpeg ? captureFiles.vfwJPGfile : captureFiles.vfwBMPfile);
    static const char kBmpFilter[] = "BMP File (*.BMP)\0*.BMP\0";
    static const char kJpgFilter[] = "JPEG File (*.JPG)\0*.JPG\0";
    if (FileBox(dialog, false, jpeg ? kJpgFilter : kBmpFilter, nullptr, name, sizeof(name), nullptr)) {
        // The names are worked out in copies, because EncDlgSnapNamesChosen may alter its buffers
        // before it fails. The shared names change only when it succeeds, and then both together.
        char bmp[FILE_TEXT_SIZE], jpg[FILE_TEXT_SIZE];
        Copy(bmp, sizeof(bmp), jpeg ? captureFiles.vfwBMPfile : name);
        Copy(jpg, sizeof(jpg), jpeg ? name : captureFiles.vfwJPGfile);
        if (EncDlgSnapNamesChosen(bmp, jpg, sizeof(bmp), jpeg)) {
            Copy(captureFiles.vfwBMPfile, sizeof(captureFiles.vfwBMPfile), bmp);
            Copy(captureFiles.vfwJPGfile, sizeof(captureFiles.vfwJPGfile), jpg);
        }
    }
    ShowSnapName(dialog);
    SetForegroundWindow(dialog);
}

void OnSaveJpegClicked(HWND dialog)
{
    // The shared flag is flipped and the box set from it, so the flag and not the button's own
    // state decides.
    captureFiles.vfwBmp2Jpeg = captureFiles.vfwBmp2Jpeg ? 0 : 1;
    // The name not shown is derived again from the one that was shown.
    if (captureFiles.vfwBmp2Jpeg)
        CapNameSwapExt(captureFiles.vfwBMPfile, ".JPG", captureFiles.vfwJPGfile, sizeof(captureFiles.vfwJPGfile));
    else
        CapNameSwapExt(captureFiles.vfwJPGfile, ".BMP", captureFiles.vfwBMPfile, sizeof(captureFiles.vfwBMPfile));
    Check(dialog, IDC_ENC_SAVE_JPEG, captureFiles.vfwBmp2Jpeg);
    ShowSnapName(dialog);
}

// The control's id doubles as the panel's command number, so these ids must stay equal to the
// panel's. The send returns after the panel has handled it, and the dialog then comes back to the
// front.
void SendToPanel(HWND dialog, int command)
{
    if (panelState.hWndMain)
        SendMessageA(panelState.hWndMain, WM_COMMAND, command, 0);
    SetForegroundWindow(dialog);
}

void OnForceFullClicked(HWND dialog)
{
    // Moves the dialog just past the right edge of the main screen, so it is out of the picture
    // while the preview is rebuilt.
    SetWindowPos(dialog, nullptr, GetSystemMetrics(SM_CXSCREEN), 0, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    DelayPumpMsec(100);
    // The preview is closed while the flag still has its old value and opened after the flip, so
    // each call sees the mode it belongs to.
    MPGenOnPreviewExit();
    videoState.vfwForceFullScreen = videoState.vfwForceFullScreen ? 0 : 1;
    MPGenOnPreviewInit();
    // Posted and not sent, so this handler finishes first; OnOk then saves the settings and
    // normally closes the dialog.
    PostMessageA(dialog, WM_COMMAND, IDOK, 0);
}

void OnCustom()
{
    char path[MAX_PATH];
    if (!EncDlgCustomProgramPath(path, sizeof(path)))
        return;
    char line[MAX_PATH + 3];
    // The quotes keep a path with spaces together as one argument. Two quotes and the terminator
    // fit in the 3 extra bytes.
    snprintf(line, sizeof(line), "\"%s\"", path);
    STARTUPINFOA si;
    memset(&si, 0, sizeof(si));
    si.cb = sizeof(si);
    si.dwFlags = STARTF_USESHOWWINDOW;
    si.wShowWindow = SW_SHOWNORMAL;
    PROCESS_INFORMATION pi;
    if (CreateProcessA(path, line, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
        // The program runs on by itself. Both handles are closed because nothing waits for it, and
        // keeping them would leak.
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    }
}

void CloseDropDowns(HWND dialog)
{
    static const int kLists[] = {IDC_ENC_INPUT,        IDC_ENC_STANDARD,      IDC_ENC_FORMAT,
                                 IDC_ENC_BITRATE_LIST, IDC_ENC_AUDIO_BITRATE, IDC_ENC_AUDIO_SAMPLES};
    for (int id : kLists)
        SendDlgItemMessageA(dialog, id, CB_SHOWDROPDOWN, FALSE, 0);
}

// The snapshot name of the field: FALSE when its extension had to be corrected (the field shows the
// corrected name and the dialog stays open).
bool TakeSnapName(HWND dialog)
{
    // The shown name is the one the user can edit; the other is always derived from it, so the two
    // differ only in extension. An empty field keeps the previous name.
    const int jpeg = captureFiles.vfwBmp2Jpeg;
    char* shown = jpeg ? captureFiles.vfwJPGfile : captureFiles.vfwBMPfile;
    char* other = jpeg ? captureFiles.vfwBMPfile : captureFiles.vfwJPGfile;
    const size_t size = sizeof(captureFiles.vfwBMPfile);
    char name[FILE_TEXT_SIZE + 8] = "";
    // The limit leaves space for an extension that CapFileNameFix may add to the name.
    GetDlgItemTextA(dialog, IDC_ENC_SNAP_FILE, name, FILE_TEXT_SIZE - 4);
    if (name[0]) {
        char extension[8];
        Copy(extension, sizeof(extension), jpeg ? "JPG" : "BMP");
        if (CapFileNameFix(name, extension)) {
            Copy(shown, size, name);
            SetDlgItemTextA(dialog, IDC_ENC_SNAP_FILE, shown);
            return false;
        }
        Copy(shown, size, name);
    }
    CapNameSwapExt(shown, jpeg ? ".BMP" : ".JPG", other, size);
    return true;
}

void OnOk(HWND dialog)
{
    // Sound is taken before the name check, so it is kept even when a corrected name holds the
    // dialog open; the settings below are stored only once the name passes.
    TakeSound(dialog);
    if (!TakeSnapName(dialog))
        return;

    PutInt("VFW", "FullScreenInit", Checked(dialog, IDC_ENC_START_FULL) ? 1 : 0);
    recordState.vfwPlayOnTheFly = Checked(dialog, IDC_ENC_PLAY_FLY) ? 1 : 0;
    recordState.vfwRecordOnTheFly = Checked(dialog, IDC_ENC_RECORD_FLY) ? 1 : 0;
    PutInt("VFW", "PlayOnTheFly", recordState.vfwPlayOnTheFly);
    PutInt("VFW", "RecordOnTheFly", recordState.vfwRecordOnTheFly);
    PutInt(ENC_SECTION, "GainControlFix", Checked(dialog, IDC_ENC_GAIN_FIX) ? 1 : 0);
    recordState.qlAVSplit = Checked(dialog, IDC_ENC_AV_SPLIT) ? 1 : 0;
    recordState.qlDecoderSW = Checked(dialog, IDC_ENC_SW_DECODER) ? 1 : 0;
    values.recordAutoInc = Checked(dialog, IDC_ENC_MPG_AUTOINC) ? 1 : 0;
    PutInt(ENC_SECTION, "AVSplit", recordState.qlAVSplit);
    PutInt(ENC_SECTION, "DecoderSW", recordState.qlDecoderSW);
    PutInt(ENC_SECTION, "AutoInc", values.recordAutoInc);
    captureFiles.vfwBMPinc = Checked(dialog, IDC_ENC_SNAP_AUTOINC) ? 1 : 0;
    values.vbr = Checked(dialog, IDC_ENC_VBR) ? 1 : 0;

    ComboText(dialog, IDC_ENC_INPUT, values.input, sizeof(values.input));
    ComboText(dialog, IDC_ENC_STANDARD, values.standard, sizeof(values.standard));
    ComboText(dialog, IDC_ENC_FORMAT, values.format, sizeof(values.format));
    ComboText(dialog, IDC_ENC_AUDIO_BITRATE, values.audioBitrate, sizeof(values.audioBitrate));
    ComboText(dialog, IDC_ENC_AUDIO_SAMPLES, values.audioSamples, sizeof(values.audioSamples));
    values.bitrate = EditMbps(dialog);
    // Reads 8 bytes less than the buffer holds, leaving space for the extension added by the next
    // call.
    GetDlgItemTextA(dialog, IDC_ENC_RECORD_FILE, values.recordFile, sizeof(values.recordFile) - 8);
    EncDlgRecordNameFix(values.recordFile, sizeof(values.recordFile));

    CloseDropDowns(dialog);
    // Clamps before the preset and the record below are written, so both receive the same
    // corrected values. It needs the format and audio texts read above.
    Limit();
    EncParamPresetSave(values.format, values.bitrate, values.vbr, values.audioBitrate, values.audioSamples);
    Copy(values.prevFormat, sizeof(values.prevFormat), values.format);

    // [QL5840] (all but VBR), then the same eight keys into [QL5840.Param] and [QL5840.Prdef].
    ENCRECPARAMS p;
    memset(&p, 0, sizeof(p));
    Copy(p.source, sizeof(p.source), values.input);
    Copy(p.standard, sizeof(p.standard), values.standard);
    Copy(p.format, sizeof(p.format), values.format);
    p.bitrateMbps = values.bitrate;
    p.vbr = values.vbr;
    Copy(p.audioBitrate, sizeof(p.audioBitrate), values.audioBitrate);
    Copy(p.audioSamples, sizeof(p.audioSamples), values.audioSamples);
    Copy(p.file, sizeof(p.file), values.recordFile);
    EncParamDialogStore(&p);

    // The result 1 is what makes EncSetupDialog apply the settings; Cancel ends with 0.
    EndDialog(dialog, 1);
}

void OnCancel(HWND dialog)
{
    CloseDropDowns(dialog);
    // The bars have already changed the sound, so the shared values follow them even on Cancel.
    TakeSound(dialog);
    EndDialog(dialog, 0);
}

// Returns true when the command was dealt with. The combo boxes are claimed for every notification
// but act only on a selection change; the other controls come after the click test.
bool OnCommand(HWND dialog, int id, int code)
{
    switch (id) {
    case IDOK:
        OnOk(dialog);
        return true;
    case IDCANCEL:
        OnCancel(dialog);
        return true;
    case IDC_ENC_INPUT:
        if (code == CBN_SELCHANGE)
            OnInputChanged(dialog);
        return true;
    case IDC_ENC_STANDARD:
        if (code == CBN_SELCHANGE)
            OnStandardChanged(dialog);
        return true;
    case IDC_ENC_FORMAT:
        if (code == CBN_SELCHANGE)
            OnFormatChanged(dialog);
        return true;
    case IDC_ENC_BITRATE_LIST:
        if (code == CBN_SELCHANGE)
            OnBitrateListChanged(dialog);
        return true;
    }
    if (code != BN_CLICKED)
        return false;
    switch (id) {
    case IDC_ENC_CBR:
    case IDC_ENC_VBR:
        OnRateClicked(dialog);
        return true;
    case IDC_ENC_GAIN_FIX:
        OnGainFixClicked(dialog);
        return true;
    case IDC_ENC_MPG_BUTTON:
        OnMpgButton(dialog);
        return true;
    case IDC_ENC_SNAP_BUTTON:
        OnSnapButton(dialog);
        return true;
    case IDC_ENC_SAVE_JPEG:
        OnSaveJpegClicked(dialog);
        return true;
    case IDC_ENC_SNAP_AUTOINC:
        captureFiles.vfwBMPinc = Checked(dialog, IDC_ENC_SNAP_AUTOINC) ? 1 : 0;
        return true;
    case IDC_ENC_MPG_AUTOINC:
        values.recordAutoInc = Checked(dialog, IDC_ENC_MPG_AUTOINC) ? 1 : 0;
        return true;
    case IDC_ENC_TOPMOST:
    case IDC_ENC_TV_FRAME:
    case IDC_ENC_OSD:
        SendToPanel(dialog, id);
        return true;
    case IDC_ENC_FORCE_FULL:
        OnForceFullClicked(dialog);
        return true;
    case IDC_ENC_PARAMETERS:
        // The owner is the panel's main window, not this dialog.
        DlgBoxRunId(panelState.hWndMain, IDD_RECORDING_PARAMS, DlgRecordingParamsProc);
        return true;
    case IDC_ENC_CUSTOM:
        OnCustom();
        return true;
    }
    return false;
}

// Finds the word anywhere in the text, ignoring case, so "VCD" is also found in "SVCD". Callers
// for whom that matters must test the longer word first.
bool HasWord(const char* text, const char* word)
{
    return text && StrFindNoCase(text, word) != nullptr;
}

} // namespace

// Air and cable share the one Tuner entry, so at most three names and the closing null go into the
// four places. Returns the number of names.
int EncDlgInputs(const SOURCE_STATE& sources, const char* list[4])
{
    int n = 0;
    if (sources.vfwAir || sources.vfwCable)
        list[n++] = "Tuner";
    if (sources.vfwComposite)
        list[n++] = "Composite";
    if (sources.vfwSVHS)
        list[n++] = "SVideo";
    list[n] = nullptr;
    return n;
}

// Gives null for a source that is none of the three inputs; FillInputs then takes the first one
// available. The texts must match those of EncDlgInputs to be found in the list.
const char* EncDlgInputOfSource(int tvSource)
{
    if (tvSource == TV_SOURCE_COMPOSITE)
        return "Composite";
    if (tvSource == TV_SOURCE_SVIDEO)
        return "SVideo";
    if (TVsourceIsTuner(tvSource))
        return "Tuner";
    return nullptr;
}

// The comparison is exact and respects case. The result points into the fixed list, so it is never
// null and must not be freed.
const char* EncDlgFormatShown(const char* stored)
{
    for (int i = 0; kEncDlgFormats[i]; i++) {
        if (stored && strcmp(stored, kEncDlgFormats[i]) == 0)
            return kEncDlgFormats[i];
    }
    return kEncDlgFormats[0];
}

int EncDlgMakerHas32k(const char* maker)
{
    return HasWord(maker, "PENTRIX") || HasWord(maker, "Hal Vern") || HasWord(maker, "Halvern");
}

// The VCD and SVCD entries have fixed audio; the MPEG1 entry, though of the same picture size as
// VCD, leaves it free.
int EncDlgAudioFixed(const char* format)
{
    return HasWord(format, "SVCD") || HasWord(format, "SIF") || HasWord(format, "VCD");
}

const char* const* EncDlgAudioBitrates(const char* format)
{
    return EncDlgAudioFixed(format) ? kAudioBitrateFixed : kAudioBitrates;
}

const char* const* EncDlgAudioSamplings(const char* format, int with32k)
{
    // Fixed audio wins over the maker's extra rate, so with32k has no effect for VCD or SVCD.
    if (EncDlgAudioFixed(format))
        return kSamplingFixed;
    return with32k ? kSamplings32k : kSamplings;
}

// Lowest rate, highest rate and list step in megabits a second. The tests run in order and the
// first match decides.
ENCDLGRANGE EncDlgBitRange(const char* format, double mpeg2Top)
{
    if (HasWord(format, "DVD"))
        return {3.0, 10.0, 0.2};
    if (HasWord(format, "HalfD1"))
        return {1.5, 5.0, 0.1};
    // Must stand before the VCD test, since "SVCD" contains "VCD": the other way round SVCD would
    // get the single rate 1.152 and not 2.0 to 2.6.
    if (HasWord(format, "SVCD"))
        return {2.0, 2.6, 0.1};
    if (HasWord(format, "SIF") || HasWord(format, "VCD"))
        return {1.152, 1.152, 0.05};
    if (HasWord(format, "MPEG1"))
        return {1.15, 1.15, 0.05};
    // What is left, such as the 704x480/704x576 MPEG2 entry, runs from 2.6 up to the ceiling the
    // caller passes in.
    return {2.6, mpeg2Top, 0.2};
}

// Fills in missing names: an empty bitmap name gets a default, and an empty JPEG name is made from
// the bitmap name.
void EncDlgSnapNamesOpen(char* bmp, char* jpg, size_t size, int jpegOn)
{
    if (!bmp[0])
        Copy(bmp, size, "KS001.BMP");
    if (!jpg[0])
        CapNameSwapExt(bmp, ".JPG", jpg, size);
    // With JPEG on, the JPEG name is derived again even if one was stored, so the pair agrees. The
    // length tests skip names no longer than an extension and those without room for another one.
    if (jpegOn && strlen(bmp) > 4 && strlen(bmp) + 5 < size) {
        char extension[8] = "BMP";
        CapFileNameFix(bmp, extension);
        CapNameSwapExt(bmp, ".JPG", jpg, size);
    }
}

// Completes the chosen name's extension and derives the other from it. On FALSE the buffers may
// already be changed, so the caller must pass copies.
BOOL EncDlgSnapNamesChosen(char* bmp, char* jpg, size_t size, int jpeg)
{
    char* shown = jpeg ? jpg : bmp;
    char* other = jpeg ? bmp : jpg;
    if (!CapNameEnsureExt(shown, size, jpeg ? ".JPG" : ".BMP"))
        return FALSE;
    // Keeps 5 bytes free, enough for a dot, three letters and the terminator.
    if (strlen(shown) + 5 >= size)
        return FALSE;
    char extension[8];
    Copy(extension, sizeof(extension), jpeg ? "JPG" : "BMP");
    CapFileNameFix(shown, extension);
    return CapNameSwapExt(shown, jpeg ? ".BMP" : ".JPG", other, size);
}

void EncDlgRecordNameFix(char* name, size_t size)
{
    if (!name[0])
        Copy(name, size, ENC_DEFAULT_RECORD_FILE);
    // The name is fixed behind a placeholder letter, so that a name relative to the current folder keeps its
    // path instead of becoming the snapshot default.
    char work[ENC_FILE_SIZE + 16];
    snprintf(work, sizeof(work), "X%s", name);
    // The work text is one longer than the name, so the second test asks for the name, a
    // 4-character extension and the terminator to fit: with a size of 16, a name of 11 passes and
    // one of 12 falls back to the default.
    if (strlen(work) + 5 >= sizeof(work) || strlen(work) + 4 > size) {
        Copy(name, size, ENC_DEFAULT_RECORD_FILE);
        return;
    }
    char extension[8] = "MPG";
    CapFileNameFix(work, extension);
    // The correction may have lengthened the name, so it is measured again, without the
    // placeholder, before being copied back.
    if (strlen(work + 1) >= size) {
        Copy(name, size, ENC_DEFAULT_RECORD_FILE);
        return;
    }
    Copy(name, size, work + 1);
}

// Builds the path from this program's own folder, not the current one, and succeeds only if a file
// is there. Callers must go by the result, since the first failures leave path as it was.
BOOL EncDlgCustomProgramPath(char* path, size_t size)
{
    char exe[MAX_PATH];
    const DWORD n = GetModuleFileNameA(nullptr, exe, sizeof(exe));
    if (n == 0 || n >= sizeof(exe))
        return FALSE;
    char* cut = strrchr(exe, '\\');
    if (!cut)
        return FALSE;
    // Cuts after the last backslash and keeps it, so the program name can be appended directly.
    cut[1] = 0;
    const int written = snprintf(path, size, "%s%s", exe, ENC_CUSTOM_PROGRAM);
    if (written < 0 || (size_t)written >= size) {
        path[0] = 0;
        return FALSE;
    }
    const DWORD attributes = GetFileAttributesA(path);
    // A folder of that name doesn't count as the program.
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        path[0] = 0;
        return FALSE;
    }
    return TRUE;
}

INT_PTR CALLBACK DlgEncoderProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG:
        OnInit(dialog);
        return TRUE;
    case WM_COMMAND:
        return OnCommand(dialog, LOWORD(wParam), HIWORD(wParam)) ? TRUE : FALSE;
    case WM_VSCROLL:
        // The bar's handle comes in lParam; it is zero for a window's own scroll bar, which has no
        // control id to look up.
        if (lParam)
            OnTrack(dialog, wParam, (HWND)lParam);
        return TRUE;
    default:
        return FALSE;
    }
}

INT_PTR EncSetupDialogRun(HWND owner)
{
    // The trackbar class must be registered before the dialog is created, or a template holding
    // such bars fails to open.
    INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_BAR_CLASSES};
    InitCommonControlsEx(&controls);
    return DialogBoxParamA(SuiteGetInstance(), ENC_SETUP_TEMPLATE, owner, DlgEncoderProc, 0);
}

void EncSetupDialog(HWND owner)
{
    // Cancel and a dialog that couldn't be created both end here, so nothing is applied.
    if (EncSetupDialogRun(owner) != 1)
        return;
    DelayPump(20);
    DesktopEnable();
    if (owner)
        InvalidateRect(owner, nullptr, TRUE);
    // Comes last, after OnOk has stored the new settings and the dialog has gone.
    EncParamApply();
}
