/*
 * Runs the TV setup dialog: DlgTVsetupProc hands opening, slider moves, the close box and button
 * clicks to the helpers before it. These edit the band's channel table, logical map and sound
 * settings in place, so changes act while the dialog is open. tvSetupChannel ties the name and
 * fine-tune fields to one channel, while tvChannel is the tuned one. A changed row is deleted and
 * added again or the list refilled, which loses the selection, so callers select by channel number
 * afterwards. Three templates share the code, so a control may be absent.
 */
#include "dialogs/tvsetup.h"

#include "chantable/tvcfg.h"
#include "dialogs/osdadjust.h"
#include "panel/panel.h"
#include "settings/appstate.h"
#include "settings/tvctl.h"
#include "settings/tvsource.h"
#include "sound/tvsound.h"
#include "suite/delay.h"
#include "suite/dialog.h"
#include "suite/ini.h"
#include "suite/msgtext.h"
#include "suite/tvcommands.h"
#include "tuning/chansel.h"
#include "tuning/tvscan.h"
#include "tuning/tvtuning.h"
#include "tunerhw/tvparam.h"
#include "video/videoparts.h"

#include <commctrl.h>

#include <initializer_list>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// Filled by DlgTVsetupTVinfoList, which stops at 512 entries because of this size. In signal order
// it holds the order of insertion and not the visible row, so lookups go through the number in the
// row text instead.
uint32_t tvSetupRowMap[512];
int tvSetupChannel;

namespace
{

// The old-style control-colour message, which the dialogs still answer with their grey.
const UINT WM_CTLCOLOR_OLD = 0x0019;
// ROW_SIZE covers the longest row TVsetupRowText builds for three-digit numbers: 3 + 1 + 1 + 3 + 1
// + 59 = 68 characters and the terminator. NAME_TAKEN must agree with the 59 in that routine's
// formats.
enum {
    ROW_SIZE = 96,
    NAME_TAKEN = 59, // characters of the name field that are stored
    FINE_MAX = 255,
    FINE_CENTRE = 128,
    VOLUME_MAX = 255,
    TONE_MAX = 15,
    PRIMARY_JAPANESE = 17,
    PROCESSOR_LEFT_RIGHT = 16,
};

// What the dialog keeps while it is open (one at a time).
struct SETUP_STATE {
    int listFilling;  // a refill runs
    int finePosition; // the fine-tune slider's value 0..255
    // The sound sliders are kept as positions counted from the top, the reverse of the stored
    // values: volume 200 is position 55, treble 12 is position 3.
    int volumePos, treblePos, bassPos;
    int savedVolume, savedTreble, savedBass; // the sound values the dialog opened with
    int showPhysicalNum, showPhysicalAll;
};
// Static, so the two showPhysical switches outlive the dialog and serve as the defaults when the
// next opening reads them from the file.
SETUP_STATE setup;

HWND Item(HWND dialog, int id)
{
    return GetDlgItem(dialog, id);
}

HWND List(HWND dialog)
{
    return Item(dialog, IDC_SETUP_LIST);
}

HWND Panel()
{
    return panelState.hWndMain;
}

bool HaveBand()
{
    // The condition for indexing tvCHinfo and tvLogMap; routines that index them directly test it
    // first, together with the channel's range.
    return tvCfg && tvCHinfo && tvLogMap && tvChannelCount > 0;
}

bool SortBySignal()
{
    return tuningState.tvSortSignal != 0;
}

// A logical position without a physical channel: its map entry is the band's count (or beyond).
bool EmptyPosition(int channel)
{
    // The range test comes before the map is read. With 125 channels, an entry of 125 or more
    // marks the position as empty, while 0 to 124 name a channel.
    return tvLogical && HaveBand() && channel >= 0 && channel < tvChannelCount &&
           tvLogMap[channel] >= (uint32_t)tvChannelCount;
}

// The record an entry of the list stands for: in logical numbering the one the map names (the spare record
// for an empty position), else the one at the index.
TVCHINFO* Record(int channel)
{
    // The result can be null, so callers test it before they read or write the record.
    return TVchannelRecord(channel);
}

// The number a list row begins with, or -1.
int RowNumber(HWND dialog, int row)
{
    HWND list = List(dialog);
    if (!list || row < 0)
        return -1;
    // LB_GETTEXT takes no buffer size, so the length is checked first. The length leaves out the
    // terminator: 95 characters still fit into the 96 bytes, 96 do not.
    const LRESULT length = SendMessageA(list, LB_GETTEXTLEN, (WPARAM)row, 0);
    if (length == LB_ERR || length >= ROW_SIZE)
        return -1;
    char text[ROW_SIZE] = "";
    SendMessageA(list, LB_GETTEXT, (WPARAM)row, (LPARAM)text);
    return ChanSelRowNumber(text);
}

int SelectedRow(HWND dialog)
{
    // LB_ERR is -1, so "nothing selected" and "no list" both pass through RowChannel as a negative
    // row and come out as no channel.
    HWND list = List(dialog);
    return list ? (int)SendMessageA(list, LB_GETCURSEL, 0, 0) : LB_ERR;
}

// The channel of a row: the row itself in number order, else the number the row shows. -1 for none.
int RowChannel(HWND dialog, int row)
{
    if (row < 0)
        return -1;
    if (!SortBySignal())
        return row;
    // Row numbers start at 1 and channels at 0: a row that begins with "007" gives channel 6.
    const int number = RowNumber(dialog, row);
    return number > 0 ? number - 1 : -1;
}

// Selects the row that shows the channel's number. The sorted list keeps its rows in number order in both
// fill orders, so the row is looked up by its number rather than by the insertion order.
void SelectChannel(HWND dialog, int channel)
{
    HWND list = List(dialog);
    if (!list)
        return;
    const int rows = (int)SendMessageA(list, LB_GETCOUNT, 0, 0);
    // The row with the channel's own index is tried first, which hits at once when the list holds
    // every number in order; otherwise all rows are searched.
    int row = channel >= 0 && channel < rows && RowNumber(dialog, channel) == channel + 1 ? channel : -1;
    for (int i = 0; row < 0 && i < rows; i++) {
        if (RowNumber(dialog, i) == channel + 1)
            row = i;
    }
    // A row of -1 clears the selection. LB_SETCURSEL sends no LBN_SELCHANGE, so selecting from
    // code does not run ListSelected and tune again.
    SendMessageA(list, LB_SETCURSEL, (WPARAM)row, 0);
}

void ShowNumber(HWND dialog)
{
    // Shows the tuned channel, not tvSetupChannel, counted from 1: channel 4 appears as "05".
    char text[16];
    snprintf(text, sizeof(text), "%02d", tvChannel + 1);
    SetDlgItemTextA(dialog, IDC_SETUP_NUMBER, text);
}

// The panel runs a command to its end before the dialog reads the channel again.
void PanelCommand(int command)
{
    // SendMessageA returns only after the panel has handled the command, so callers can read
    // tvChannel and the tables right after it. Without a panel window nothing happens.
    if (Panel())
        SendMessageA(Panel(), WM_COMMAND, (WPARAM)command, 0);
}

void Foreground(HWND dialog)
{
    SetForegroundWindow(dialog);
}

void StatusClear()
{
    TextBoxShow(&statusBox, 0, 3, " ");
}

// The band's keys follow the channel the list tuned.
void StoreBandChannel()
{
    // Any source other than the antenna counts as cable here. In logical numbering tvChannel is a
    // position, and it is stored under the band's logical key as well as the plain one.
    const bool air = sourceState.tvSource == TV_SOURCE_TUNER_ANTENNA;
    if (air)
        tuningState.tvAirChannel = tvChannel;
    else
        tuningState.tvCableChannel = tvChannel;
    if (tvLogical) {
        if (air)
            tuningState.tvAirLogical = tvChannel;
        else
            tuningState.tvCableLogical = tvChannel;
    }
}

// "set": the name field into tvSetupChannel's record. skipEmpty leaves the field alone on an empty position
// (a click on another row); otherwise an empty position empties the field and stores nothing.
void ApplyName(HWND dialog, bool skipEmpty)
{
    // A template without the name field, or a band without tables, leaves nothing to store.
    if (!Item(dialog, IDC_SETUP_NAME) || !HaveBand())
        return;
    if (EmptyPosition(tvSetupChannel)) {
        if (!skipEmpty)
            SetDlgItemTextA(dialog, IDC_SETUP_NAME, "");
        return;
    }
    TVCHINFO* record = Record(tvSetupChannel);
    if (!record)
        return;
    // GetDlgItemTextA cuts the text to 59 characters plus the terminator.
    char name[NAME_TAKEN + 1] = "";
    GetDlgItemTextA(dialog, IDC_SETUP_NAME, name, sizeof(name));
    // The row and the information file are rewritten only when the name differs, so walking
    // through the list without typing causes no refill and no file write.
    if (strcmp(name, record->name) != 0) {
        // The copy below brings no terminator along; the cleared field supplies it. This relies on
        // the record's name field having at least NAME_TAKEN + 1 bytes.
        memset(record->name, 0, sizeof(record->name));
        memcpy(record->name, name, strlen(name));
        DlgTVsetupTVinfoRefresh(dialog, tvSetupChannel);
        // The information file carries the names by station: keep it current with the table.
        TVinfoSave();
    }
}

void SetName(HWND dialog)
{
    // The order matters: storing a changed name can delete and re-add the row, so the selection is
    // set afterwards.
    ApplyName(dialog, false);
    SelectChannel(dialog, tvSetupChannel);
    OsdChannelShow(tvChannel, 0);
}

void SendFineTune(int position)
{
    // Without the library attached neither the tuner nor tvFineTuneLast changes, so tvFineTuneLast
    // follows only values that were passed on.
    if (appState.tvLibAttached) {
        tvFineTuneLast = position;
        TvCtlSet(TVP_FINE_TUNE, position);
    }
}

// "Save as default": the number in the fine-tune field into the selected row's channel.
void SaveFineTune(HWND dialog)
{
    if (!Item(dialog, IDC_SETUP_FINE_VALUE) || !HaveBand())
        return;
    // The target is the selected row, not tvSetupChannel, so the selection must be right before
    // this runs. Ok gets that from SetName, which selects tvSetupChannel's row.
    const int channel = RowChannel(dialog, SelectedRow(dialog));
    if (channel < 0 || channel >= tvChannelCount)
        return;
    char text[32] = "";
    GetDlgItemTextA(dialog, IDC_SETUP_FINE_VALUE, text, sizeof(text));
    // The number is limited to the slider's range, so that the slider, the record and the tuner get one
    // value; the field shows what was taken.
    setup.finePosition = TVsetupFineTunePosition(text);
    // Typing 200 gives position 255, and the field is rewritten to 127; typing -5 gives position
    // 123 and stays -5.
    snprintf(text, sizeof(text), "%d", setup.finePosition - FINE_CENTRE);
    SetDlgItemTextA(dialog, IDC_SETUP_FINE_VALUE, text);
    SendDlgItemMessageA(dialog, IDC_SETUP_FINE_SLIDER, TBM_SETPOS, TRUE, setup.finePosition);
    // Set before the test for an empty position, so that the edit fields belong to the selected
    // row even when nothing is stored.
    tvSetupChannel = channel;
    // A logical position without a channel has nothing to store into or to tune.
    if (EmptyPosition(channel))
        return;
    // The position 0..255 fits the record's single byte exactly; the signed number in the field
    // would not.
    if (TVCHINFO* record = Record(channel))
        record->fineTune = (uint8_t)setup.finePosition;
    SendFineTune(setup.finePosition);
}

void ShowChannelOf(HWND dialog, int channel)
{
    // The edit fields and tvSetupChannel have to change together, or a name typed next would be
    // stored into another channel's record.
    tvSetupChannel = channel;
    DlgTVsetupTVinfoShow(dialog, channel);
    SelectChannel(dialog, channel);
}

// The list's selection change: the typed name goes to the channel it was typed for, then the picked channel
// is tuned.
void ListSelected(HWND dialog)
{
    // Taken before anything else, because storing the typed name may rebuild the list and move the
    // selection away from the row the user picked.
    const int channel = RowChannel(dialog, SelectedRow(dialog));
    if (channel < 0 || !HaveBand() || channel >= tvChannelCount)
        return;
    // Must come before tvSetupChannel changes: it still names the channel whose name is in the
    // field. An empty position is skipped without clearing the field, since DlgTVsetupTVinfoShow
    // fills it anew below.
    ApplyName(dialog, true);
    // Puts the selection back on the picked row; a refill inside ApplyName would have selected
    // tvChannel, which is still the old channel here.
    SelectChannel(dialog, channel);
    // Called while tvChannel still holds the channel being left; after the assignment below the
    // old number would be gone.
    TVchannelRemember();
    tvChannel = channel;
    TVchannelSet(tvChannel);
    StoreBandChannel();
    tvSetupChannel = tvChannel;
    DlgTVsetupTVinfoShow(dialog, tvChannel);
    // Moves the focus from the list to the name field, so that a name can be typed straight after
    // picking a channel.
    SetFocus(Item(dialog, IDC_SETUP_NAME));
    OsdChannelShow(tvChannel, 0);
}

void ListDoubleClicked(HWND dialog)
{
    const int row = SelectedRow(dialog);
    const int channel = RowChannel(dialog, row);
    if (channel < 0 || !HaveBand() || channel >= tvChannelCount)
        return;
    // The channel number was worked out above because the toggle rebuilds the row, or in signal
    // order the whole list, and the row index may no longer hold.
    DlgTVsetupTVinfoToggle(dialog, channel);
    if (SortBySignal()) {
        tvChannel = channel;
        tvSetupChannel = channel;
    }
    SelectChannel(dialog, channel);
}

// A slider notification's new position: line and page moves step by one from the position kept here, the
// thumb gives its own. -1 for the notifications that move nothing.
int SliderPosition(HWND slider, int code, int kept, int maximum)
{
    // A trackbar has already moved itself by its own line or page size when it notifies. Counting
    // from the kept position makes both steps 1: kept 100 and a page down give 101, and the
    // callers then set the slider to that.
    switch (code) {
    case TB_LINEUP:
    case TB_PAGEUP:
        return kept > 0 ? kept - 1 : 0;
    case TB_LINEDOWN:
    case TB_PAGEDOWN:
        // At the maximum the position stays: with 15 kept and a maximum of 15, another step down
        // gives 15 again.
        return kept < maximum ? kept + 1 : maximum;
    case TB_THUMBTRACK:
    case TB_THUMBPOSITION: {
        const int p = (int)SendMessageA(slider, TBM_GETPOS, 0, 0);
        return p < 0 ? 0 : p > maximum ? maximum : p;
    }
    }
    // Ending a drag (TB_ENDTRACK) comes here too, so the callers do not apply the last position a
    // second time.
    return -1;
}

void FineTuneScrolled(HWND dialog, HWND slider, int code)
{
    const int position = SliderPosition(slider, code, setup.finePosition, FINE_MAX);
    if (position < 0)
        return;
    setup.finePosition = position;
    // Pulls the slider to the kept position after its own line or page move. TBM_SETPOS does not
    // notify the dialog, so this cannot loop.
    SendMessageA(slider, TBM_SETPOS, TRUE, position);
    char text[16];
    snprintf(text, sizeof(text), "%d", position - FINE_CENTRE);
    SetDlgItemTextA(dialog, IDC_SETUP_FINE_VALUE, text);
    // Dragging changes only the tuner; the channel's record gets the value through SaveFineTune,
    // by "Save as default" or on OK.
    SendFineTune(position);
}

void SoundValuesFromPositions()
{
    // Turns positions back into values: position 55 gives volume 200, position 3 gives treble 12.
    // It is the inverse of SoundSliders, and the two must change together.
    soundState.avVolume = VOLUME_MAX - setup.volumePos;
    soundState.avTreble = TONE_MAX - setup.treblePos;
    soundState.avBass = TONE_MAX - setup.bassPos;
}

void SoundScrolled(HWND slider, int id, int code)
{
    // Picks the field of the slider that moved; the caller passes only the three sound ids, so
    // whatever is neither volume nor treble is bass.
    int* kept = id == IDC_SETUP_VOLUME   ? &setup.volumePos
                : id == IDC_SETUP_TREBLE ? &setup.treblePos
                                         : &setup.bassPos;
    const int maximum = id == IDC_SETUP_VOLUME ? VOLUME_MAX : TONE_MAX;
    const int position = SliderPosition(slider, code, *kept, maximum);
    if (position < 0)
        return;
    *kept = position;
    SendMessageA(slider, TBM_SETPOS, TRUE, position);
    // Recomputes all three values from their positions; the two sliders that did not move give the
    // values they already had. The TVaudioSet calls below take the position and not the stored
    // value.
    SoundValuesFromPositions();
    if (id == IDC_SETUP_VOLUME)
        TVaudioSetVolume(setup.volumePos);
    else if (id == IDC_SETUP_TREBLE)
        TVaudioSetTreble(setup.treblePos);
    else
        TVaudioSetBass(setup.bassPos);
}

void SoundSliders(HWND dialog)
{
    // These positions must be set before a slider moves or Ok runs, because
    // SoundValuesFromPositions computes the stored values from them.
    setup.volumePos = VOLUME_MAX - soundState.avVolume;
    setup.treblePos = TONE_MAX - soundState.avTreble;
    setup.bassPos = TONE_MAX - soundState.avBass;
    const struct {
        int id, maximum, position;
    } sliders[] = {{IDC_SETUP_VOLUME, VOLUME_MAX, setup.volumePos},
                   {IDC_SETUP_TREBLE, TONE_MAX, setup.treblePos},
                   {IDC_SETUP_BASS, TONE_MAX, setup.bassPos}};
    for (const auto& s : sliders) {
        // The range goes first, since TBM_SETPOS limits a position to the range in force. A
        // trackbar starts with 0..100, so volume position 200 would otherwise end at 100.
        SendDlgItemMessageA(dialog, s.id, TBM_SETRANGE, TRUE, MAKELPARAM(0, s.maximum));
        SendDlgItemMessageA(dialog, s.id, TBM_SETPOS, TRUE, s.position);
    }
}

void RestoreSound(HWND dialog)
{
    // The values come first because SoundSliders derives the positions from them, and the three
    // calls at the end send those positions.
    soundState.avVolume = setup.savedVolume;
    soundState.avTreble = setup.savedTreble;
    soundState.avBass = setup.savedBass;
    SoundSliders(dialog);
    TVaudioSetVolume(setup.volumePos);
    TVaudioSetTreble(setup.treblePos);
    TVaudioSetBass(setup.bassPos);
}

void RemoveItem(HWND dialog, int id)
{
    // Later lookups of a destroyed control return null, and the item helpers then do nothing; no
    // flag has to record the removal.
    if (HWND item = Item(dialog, id))
        DestroyWindow(item);
}

void HideItem(HWND dialog, int id)
{
    if (HWND item = Item(dialog, id)) {
        // Hiding alone is not enough, as a hidden button's keyboard mnemonic still works in a
        // dialog; disabling stops that as well.
        ShowWindow(item, SW_HIDE);
        EnableWindow(item, FALSE);
    }
}

void EnableItem(HWND dialog, int id, bool enable)
{
    if (HWND item = Item(dialog, id))
        EnableWindow(item, enable ? TRUE : FALSE);
}

void CheckItem(HWND dialog, int id, bool on)
{
    // The test covers controls the template does not have and those RemoveItem has destroyed.
    if (Item(dialog, id))
        CheckDlgButton(dialog, id, on ? BST_CHECKED : BST_UNCHECKED);
}

void Texts(HWND dialog)
{
    MsgSetDlgItemText(dialog, "Dlg.Common", IDOK, "OK");
    MsgSetDlgItemText(dialog, "Dlg.Common", IDCANCEL, "Cancel");
    MsgSetWindowText(dialog, "TV.Setup", "TV Settings");
    static const struct {
        int id;
        const char* key;
    } kTexts[] = {
        {IDC_SETUP_REMOTE, "Remote Controller"},
        {IDC_SETUP_PREVIEW16, "16-Channel Preview"},
        {IDC_SETUP_TV_FRAME, "TV Frame"},
        {IDC_SETUP_SCAN, "Scan"},
        {IDC_SETUP_UP, "Up"},
        {IDC_SETUP_DOWN, "Down"},
        {IDC_SETUP_ADD, "Add"},
        {IDC_SETUP_DEL, "Del"},
        {IDC_SETUP_AIR, "Antenna"},
        {IDC_SETUP_CABLE, "Cable"},
        {IDC_SETUP_FINE_GROUP, "FineTune"},
        {IDC_SETUP_FINE_SAVE, "Save as default"},
        {IDC_SETUP_AUDIO_GROUP, "Audio"},
        {IDC_SETUP_LABEL_VOL, "Vol"},
        {IDC_SETUP_LABEL_TREBLE, "Treble"},
        {IDC_SETUP_LABEL_BASS, "Bass"},
        {IDC_SETUP_MONO, "Mono"},
        {IDC_SETUP_STEREO, "Stereo"},
        {IDC_SETUP_SAP, "SAP"},
        {IDC_SETUP_SAP2, "SAP2"},
        {IDC_SETUP_OSD, "Enabled"},
        {IDC_SETUP_OSD_FREQUENCY, "Frequency"},
        {IDC_SETUP_OSD_BRIGHTNESS, "Brightness"},
        {IDC_SETUP_OSD_CONTRAST, "Contrast"},
        {IDC_SETUP_OSD_HUE, "Hue"},
        {IDC_SETUP_OSD_SATURATION, "Saturation"},
        {IDC_SETUP_LABEL_NUMBER, "PhyCH"},
        {IDC_SETUP_LABEL_NAME, "Channel Name"},
        {IDC_SETUP_SET, "set"},
        {IDC_SETUP_NUMBERING, "Physical"},
        {IDC_SETUP_USERDEF, "User Defined"},
        {IDC_SETUP_FREE_SCAN, "Free Scan"},
    };
    // The table lists the controls of all three templates, and entries whose control does not
    // exist are passed over.
    for (const auto& t : kTexts) {
        if (Item(dialog, t.id))
            MsgSetDlgItemText(dialog, "TV.Setup", t.id, t.key);
    }
}

bool JapaneseLanguage()
{
    char lang[32] = "";
    GetPrivateProfileStringA("LangSet", "Lang", "", lang, sizeof(lang), FM_INI);
    // Either the language setting or the Windows user language is enough. PRIMARYLANGID drops the
    // sublanguage: 0x0411 becomes 0x11, which is 17.
    return strcmp(lang, "Japanese") == 0 || PRIMARYLANGID(GetUserDefaultLangID()) == PRIMARY_JAPANESE;
}

void Place(HWND dialog)
{
    RECT r;
    GetWindowRect(dialog, &r);
    const int width = r.right - r.left, height = r.bottom - r.top;
    // Normally the dialog opens at the left screen edge, at the height the template gives. Only in
    // full-screen-only mode, with a panel to measure, is it centred.
    int x = 0, y = r.top;
    RECT panel;
    if (videoState.fullScreenOnly && Panel() && GetWindowRect(Panel(), &panel)) {
        // Centres over the panel: a 300 wide dialog over a panel from 0 to 800 starts at 250.
        x = panel.left + (panel.right - panel.left - width) / 2;
        y = panel.top + (panel.bottom - panel.top - height) / 2;
        const int lowest = GetSystemMetrics(SM_CYSCREEN) - height;
        if (y > lowest)
            y = lowest;
        RECT capture;
        // Tested last, so keeping the dialog below the capture window takes precedence over the
        // bottom limit set just before.
        if (videoState.hWndCapture && IsWindow(videoState.hWndCapture) &&
            GetWindowRect(videoState.hWndCapture, &capture) && y < capture.bottom)
            y = capture.bottom;
    }
    SetWindowPos(dialog, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    ShowWindow(dialog, SW_SHOW);
}

int MtsRadio(int mode)
{
    // The reverse of the choice in Command, so the two must stay in step. Mode 0 and unknown modes
    // give 0, and Open then checks no radio.
    switch (mode) {
    case 3:
        return IDC_SETUP_MONO;
    case 2:
        return IDC_SETUP_STEREO;
    case 4:
        return IDC_SETUP_SAP;
    case 5:
        return IDC_SETUP_SAP2;
    }
    return 0;
}

// The OSD item radios and the items they stand for.
const struct {
    // The items are the OSD_ITEM numbers of osdadjust.h, and each must also appear in
    // TVsetupOsdItemBefore's cycle, which otherwise returns the item unchanged.
    int id, item;
} kOsdItems[] = {{IDC_SETUP_OSD_FREQUENCY, 17},
                 {IDC_SETUP_OSD_BRIGHTNESS, 3},
                 {IDC_SETUP_OSD_CONTRAST, 4},
                 {IDC_SETUP_OSD_HUE, 5},
                 {IDC_SETUP_OSD_SATURATION, 6}};

void SoundRadios(HWND dialog)
{
    const bool mn = TVformatIsMN(tvFormat) != 0;
    // Mode 0 greys the radios but leaves them visible, except SAP2, which is hidden for an M/N
    // format.
    if (soundState.tvMtsMode == 0) {
        EnableItem(dialog, IDC_SETUP_MONO, false);
        EnableItem(dialog, IDC_SETUP_STEREO, false);
        EnableItem(dialog, IDC_SETUP_SAP, false);
        if (mn)
            HideItem(dialog, IDC_SETUP_SAP2);
        else
            EnableItem(dialog, IDC_SETUP_SAP2, false);
    }
    const int scheme = IniReadInt("MTS", "Mode", 1, FM_INI);
    // Applied after the greying above, and hiding wins: 0 and 3 remove all four radios whatever
    // the current mode, while 1 removes only SAP2 and only for an M/N format.
    if (scheme == 0 || scheme == 3) {
        for (int id : {IDC_SETUP_MONO, IDC_SETUP_STEREO, IDC_SETUP_SAP, IDC_SETUP_SAP2})
            HideItem(dialog, id);
    } else if (scheme == 1 && mn) {
        HideItem(dialog, IDC_SETUP_SAP2);
    }
}

void Open(HWND dialog)
{
    Texts(dialog);
    // Raised here and lowered in Ok, Close and Scan; another way of ending the dialog would have
    // to lower it too.
    panelState.dlgBoxOpen = 1;
    // Must come after Texts, which would otherwise be writing to controls already destroyed or
    // skipping them; the same goes for the removals that follow.
    if (JapaneseLanguage())
        RemoveItem(dialog, IDC_SETUP_LABEL_VOL);
    if (IniReadInt("Remote", "Remote", 1, FM_INI) == 0)
        RemoveItem(dialog, IDC_SETUP_REMOTE);
    // The free-scan switch is on only for 1; -1 means the card cannot search freely.
    if (tuningState.tvFreeScan == -1)
        RemoveItem(dialog, IDC_SETUP_FREE_SCAN);
    else
        CheckItem(dialog, IDC_SETUP_FREE_SCAN, tuningState.tvFreeScan == 1);
    RemoveItem(dialog, IDC_SETUP_PREVIEW16);
    Place(dialog);

    // Read before the list is filled, because in logical numbering TVsetupRowText adds the
    // physical number only when this switch is set.
    setup.showPhysicalNum = IniReadInt("TV", "ShowPhyicalNum", setup.showPhysicalNum, TV_INI);
    setup.showPhysicalAll = IniReadInt("TV", "ShowPhyicalAll", setup.showPhysicalAll, TV_INI);
    tvSetupChannel = 0;
    DlgTVsetupTVinfoList(dialog);
    tvSetupChannel = tvChannel;
    SelectChannel(dialog, tvChannel);

    // The range must be set before DlgTVsetupTVinfoShow sets the position; with the default
    // 0..100, the centre of 128 would be cut to 100.
    SendDlgItemMessageA(dialog, IDC_SETUP_FINE_SLIDER, TBM_SETRANGE, TRUE, MAKELPARAM(0, FINE_MAX));
    DlgTVsetupTVinfoShow(dialog, tvChannel);

    // Taken before a slider can change them; only the close box brings them back, through
    // RestoreSound.
    setup.savedVolume = soundState.avVolume;
    setup.savedTreble = soundState.avTreble;
    setup.savedBass = soundState.avBass;
    SoundSliders(dialog);

    if (const int radio = MtsRadio(soundState.tvMtsMode))
        CheckItem(dialog, radio, true);
    CheckItem(dialog, IDC_SETUP_AIR, sourceState.tvSource == TV_SOURCE_TUNER_ANTENNA);
    CheckItem(dialog, IDC_SETUP_CABLE, sourceState.tvSource == TV_SOURCE_TUNER_CABLE);
    CheckItem(dialog, IDC_SETUP_REMOTE, panelState.remoteOn != 0);
    CheckItem(dialog, IDC_SETUP_TV_FRAME, videoState.tvFrame != 0);

    // The on-screen display switch means something only in picture mode, so otherwise it is greyed
    // and left unchecked.
    if (videoState.vfwPictureMode)
        CheckItem(dialog, IDC_SETUP_OSD, videoState.vfwOSD != 0);
    else
        EnableItem(dialog, IDC_SETUP_OSD, false);
    const int item = IniReadInt("TV", "Color", pictureState.tvColor, TV_INI);
    for (const auto& o : kOsdItems) {
        if (o.item == item)
            CheckItem(dialog, o.id, true);
    }

    // The two keys default to 1, so a band is greyed only when the settings explicitly turn it
    // off.
    if (IniReadInt("Source", "Cable", 1, FM_INI) == 0)
        EnableItem(dialog, IDC_SETUP_CABLE, false);
    if (IniReadInt("Source", "Air", 1, FM_INI) == 0)
        EnableItem(dialog, IDC_SETUP_AIR, false);
    EnableItem(dialog, IDC_SETUP_USERDEF, tvLogical != 0);
    // Numbering controls are hidden unless the setting turns them on. DlgTVsetupLabels runs only
    // in the other case, after the switch it reads has been loaded.
    if (IniReadInt("TV", "Logical", 0, FM_INI) == 0) {
        HideItem(dialog, IDC_SETUP_NUMBERING);
        HideItem(dialog, IDC_SETUP_USERDEF);
    } else {
        DlgTVsetupLabels(dialog);
    }

    SoundRadios(dialog);
    // For this processor the treble and bass sliders are relabelled; they keep their ids, ranges
    // and the calls they make.
    if (soundState.avProcessor == PROCESSOR_LEFT_RIGHT) {
        MsgSetDlgItemText(dialog, "TV.Setup", IDC_SETUP_LABEL_TREBLE, "Left");
        MsgSetDlgItemText(dialog, "TV.Setup", IDC_SETUP_LABEL_BASS, "Right");
    }
    if (!videoState.fullScreenOnly) {
        RECT r;
        GetClientRect(dialog, &r);
        // Only the lower half is redrawn: a client area 400 high is invalidated from 200 down.
        r.top = r.bottom / 2;
        InvalidateRect(dialog, &r, TRUE);
    }
}

// The end of the dialog by OK, Esc, Scan or the close box.
void Finish(HWND dialog)
{
    // Empties the list, so whatever needs the selected row or its text has to run before this.
    if (HWND list = List(dialog))
        SendMessageA(list, LB_RESETCONTENT, 0, 0);
    // EndDialog only marks the dialog as finished; the window goes once the dialog procedure
    // returns, so the steps after it still run.
    EndDialog(dialog, 1);
    StatusClear();
}

void Ok(HWND dialog)
{
    // The name goes first: SetName selects tvSetupChannel's row, and SaveFineTune stores into the
    // selected row. Both need the list that Finish empties.
    if (Item(dialog, IDC_SETUP_NAME))
        SetName(dialog);
    if (Item(dialog, IDC_SETUP_FINE_VALUE))
        SaveFineTune(dialog);
    SoundValuesFromPositions();
    Finish(dialog);
    IniWriteInt("TV", "ShowPhyicalNum", setup.showPhysicalNum, TV_INI);
    IniWriteInt("TV", "ShowPhyicalAll", setup.showPhysicalAll, TV_INI);
    panelState.dlgBoxOpen = 0;
}

void Close(HWND dialog)
{
    // Takes back the sound values only. Names, listed flags and fine tunes already stored in the
    // table stay.
    RestoreSound(dialog);
    Finish(dialog);
    panelState.dlgBoxOpen = 0;
}

void Scan(HWND dialog)
{
    panelState.dlgBoxOpen = 0;
    EndDialog(dialog, 1);
    StatusClear();
    if (!Panel())
        return;
    if (IniReadInt("TV", "FullScreenScan", 1, FM_INI) == 0) {
        ShowWindow(Panel(), SW_SHOW);
        UpdateWindow(Panel());
        DelayPump(1000);
    }
    // Posted rather than sent, so that this handler can return and the dialog can close before the
    // panel starts the scan; a sent command would run inside the dialog.
    PostMessageA(Panel(), WM_COMMAND, IDM_CHANNEL_SCAN, 0);
}

void Step(HWND dialog, int command)
{
    // The button's control id is itself the panel's command number. The panel changes tvChannel,
    // and everything below shows the result.
    PanelCommand(command);
    ShowNumber(dialog);
    Foreground(dialog);
    ShowChannelOf(dialog, tvChannel);
    OsdChannelShow(tvChannel, 0);
}

void Add(HWND dialog)
{
    // The channel is noted before the panel command, so the row refreshed afterwards is that of
    // the channel whose flag was set.
    tvSetupChannel = tvChannel;
    if (TVCHINFO* record = Record(tvSetupChannel))
        record->listed = 1;
    PanelCommand(IDM_CHANNEL_ADD);
    DlgTVsetupTVinfoRefresh(dialog, tvSetupChannel);
    Foreground(dialog);
    SelectChannel(dialog, tvSetupChannel);
}

void Del(HWND dialog)
{
    tvSetupChannel = tvChannel;
    if (TVCHINFO* record = Record(tvSetupChannel))
        record->listed = 0;
    // Keeps the deleted channel for its row's refresh; the fields and the selection then follow
    // tvChannel as the panel command left it.
    const int old = tvSetupChannel;
    PanelCommand(IDM_CHANNEL_DEL);
    DlgTVsetupTVinfoRefresh(dialog, old);
    tvSetupChannel = tvChannel;
    DlgTVsetupTVinfoShow(dialog, tvChannel);
    Foreground(dialog);
    SelectChannel(dialog, tvChannel);
}

void Band(HWND dialog, int source)
{
    OsdTextClear();
    // The source is selected first because the list, the name and the fine tune are read from the
    // tables in force when the refill below runs.
    TVsourceSelect(source);
    TVchannelChange(IDM_CHANNEL_UP, 0);
    sourceState.tvType = source;
    DlgTVsetupTVinfoList(dialog);
    ShowChannelOf(dialog, tvChannel);
}

void NumberingSwitch(HWND dialog)
{
    // Row texts, records and the meaning of tvChannel all depend on tvLogical, so the list, fields
    // and labels are rebuilt only after the panel has handled the switch.
    PanelCommand(IDM_NUMBERING_SWITCH);
    DlgTVsetupTVinfoList(dialog);
    tvSetupChannel = tvChannel;
    DlgTVsetupTVinfoShow(dialog, tvChannel);
    Foreground(dialog);
    SelectChannel(dialog, tvChannel);
    DlgTVsetupLabels(dialog);
    EnableItem(dialog, IDC_SETUP_USERDEF, tvLogical != 0);
}

void FreeScan(HWND dialog)
{
    // Only 1 or 0 is stored here; with -1 Open has removed the check box, so it cannot be clicked.
    tuningState.tvFreeScan = IsDlgButtonChecked(dialog, IDC_SETUP_FREE_SCAN) == BST_CHECKED ? 1 : 0;
    IniWriteInt("TV", "EnableFreeScan", tuningState.tvFreeScan, FM_INI);
    // The remapping comes before the refill, so that the rows are built from the new map.
    TVinfoRemap();
    tvSetupChannel = tvChannel;
    DlgTVsetupTVinfoList(dialog);
    TVinfoSave();
    DlgTVsetupTVinfoShow(dialog, tvChannel);
    SelectChannel(dialog, tvChannel);
    TVchannelChange(IDM_CHANNEL_UP, 0);
}

void UserDefinedPhysical(HWND dialog)
{
    // Indexes the table directly, without the logical map, hence the range test; without a record
    // the selection starts at 0.
    const TVCHINFO* record =
        HaveBand() && tvChannel >= 0 && tvChannel < tvChannelCount ? &tvCHinfo[tvChannel] : nullptr;
    tvSelStart = record ? record->logical : 0;
    DlgBoxRunArrow2(dialog, "TV_SELOGIC", DlgTVselogicSetupProc);
    ShowChannelOf(dialog, tvChannel);
}

void UserDefinedLogical(HWND dialog)
{
    const int row = SelectedRow(dialog);
    const int p = RowChannel(dialog, row);
    if (p < 0 || !HaveBand() || p >= tvChannelCount)
        return;
    setup.showPhysicalAll = 1;
    // The mapping dialog reads the switch from the file.
    IniWriteInt("TV", "ShowPhyicalAll", 1, TV_INI);
    const int n = tvChannelCount;
    // The entry is limited to the channel count: with 125 channels, an entry of 200 counts as 125,
    // the index of the spare record.
    const uint32_t old = tvLogMap[p] < (uint32_t)n ? tvLogMap[p] : (uint32_t)n;
    tvSelStart = (int)old;
    // Called directly: DlgBoxRun would lower the dialog-open flag on return, while this dialog is
    // still open.
    const INT_PTR r = DialogBoxParamA(SuiteGetInstance(), "TV_USERDEF", dialog, DlgTVuserdefProc, 0);
    tvCHinfo[old].logical = (uint8_t)n;
    if (r < 0 || r > n)
        return;
    // The map and the record's logical field point at each other. With 125 channels, p = 4 and r =
    // 11, tvLogMap[4] becomes 11 and tvCHinfo[11].logical becomes 4; r = 125 leaves the position
    // empty, with nothing to tune.
    tvLogMap[p] = (uint32_t)r;
    if (r < n) {
        tvCHinfo[r].logical = (uint8_t)p;
        tvChannel = p;
        TVchannelSet(p);
    }
    // In number order one row is enough; in signal order a changed listed state can move entries
    // between the two groups, so the list is refilled.
    if (!SortBySignal()) {
        DlgTVsetupTVinfoRefresh(dialog, p);
        DlgTVsetupTVinfoShow(dialog, p);
    } else {
        DlgTVsetupTVinfoList(dialog);
        DlgTVsetupTVinfoShow(dialog, tvChannel);
    }
    tvSetupChannel = tvChannel;
    SelectChannel(dialog, p);
}

// The OSD item radios: the item before the clicked one is stored, and the adjustment's step moves on to
// the clicked one and shows it.
void OsdItem(int id)
{
    for (const auto& o : kOsdItems) {
        if (o.id == id) {
            // For Contrast (4) this stores Brightness (3); the step then advances to 4. Storing 4
            // itself would make the step move on to Hue.
            pictureState.tvColor = TVsetupOsdItemBefore(o.item);
            IniWriteInt("TV", "Color", pictureState.tvColor, TV_INI);
            OsdAdjustStep(OSD_STEP_NEXT_ITEM);
            return;
        }
    }
}

void Command(HWND dialog, int id, int code)
{
    switch (id) {
    case IDC_SETUP_LIST:
        if (code == LBN_SELCHANGE)
            ListSelected(dialog);
        else if (code == LBN_DBLCLK)
            ListDoubleClicked(dialog);
        return;
    case IDC_SETUP_SET:
        SetName(dialog);
        return;
    case IDC_SETUP_FINE_SAVE:
        SaveFineTune(dialog);
        return;
    case IDC_SETUP_UP:
    case IDC_SETUP_DOWN:
        Step(dialog, id);
        return;
    case IDC_SETUP_ADD:
        Add(dialog);
        return;
    case IDC_SETUP_DEL:
        Del(dialog);
        return;
    case IDC_SETUP_AIR:
        Band(dialog, TV_SOURCE_TUNER_ANTENNA);
        return;
    case IDC_SETUP_CABLE:
        Band(dialog, TV_SOURCE_TUNER_CABLE);
        return;
    case IDC_SETUP_SCAN:
        Scan(dialog);
        return;
    case IDC_SETUP_NUMBERING:
        NumberingSwitch(dialog);
        return;
    case IDC_SETUP_USERDEF:
        if (tvLogical)
            UserDefinedLogical(dialog);
        else
            UserDefinedPhysical(dialog);
        return;
    case IDC_SETUP_FREE_SCAN:
        FreeScan(dialog);
        return;
    case IDC_SETUP_MONO:
    case IDC_SETUP_STEREO:
    case IDC_SETUP_SAP:
    case IDC_SETUP_SAP2:
        // The choice matches MtsRadio, which turns the mode back into a radio when the dialog
        // opens.
        soundState.tvMtsMode = id == IDC_SETUP_MONO     ? 3
                               : id == IDC_SETUP_STEREO ? 2
                               : id == IDC_SETUP_SAP    ? 4
                                                        : 5;
        TVmtsSet();
        return;
    case IDC_SETUP_OSD_FREQUENCY:
    case IDC_SETUP_OSD_BRIGHTNESS:
    case IDC_SETUP_OSD_CONTRAST:
    case IDC_SETUP_OSD_HUE:
    case IDC_SETUP_OSD_SATURATION:
        OsdItem(id);
        return;
    case IDC_SETUP_REMOTE:
    case IDC_SETUP_TV_FRAME:
    case IDC_SETUP_OSD:
        // These controls share their ids with the panel's own commands, so the id is passed on
        // unchanged.
        PanelCommand(id);
        Foreground(dialog);
        return;
    case IDC_SETUP_MUTE:
        PanelCommand(IDM_MUTE);
        return;
    case IDC_SETUP_AUDIO:
        if (soundState.tvMtsMode)
            PanelCommand(IDM_MTS);
        return;
    case IDOK:
    case IDCANCEL:
        // Esc arrives as IDCANCEL and is treated like OK: it stores the name and fine tune and
        // keeps the sound. Only WM_CLOSE restores the sound.
        Ok(dialog);
        return;
    }
}

} // namespace

void TVsetupRowText(int channel, char* row, int size)
{
    // An invalid channel leaves an empty string, never an unset buffer; the size must be at least
    // 1.
    row[0] = 0;
    if (!HaveBand() || channel < 0 || channel >= tvChannelCount)
        return;
    if (!tvLogical) {
        const TVCHINFO& r = tvCHinfo[channel];
        // Channel 4, listed, reads "005", two blanks, "*", a tab and the name. The leading zeros
        // let a list sorted by text stand in number order, and RowNumber reads the number back.
        snprintf(row, (size_t)size, "%03d  %c\t%.59s", channel + 1, r.listed ? '*' : ' ', r.name);
        return;
    }
    if (EmptyPosition(channel)) {
        snprintf(row, (size_t)size, "%03d", channel + 1);
        return;
    }
    const uint32_t index = tvLogMap[channel];
    const TVCHINFO& r = tvCHinfo[index];
    const char mark = r.listed ? '*' : ' ';
    // Position 4 mapped to index 11 reads "005 * 12" before the tab when the physical number is
    // shown, and "005 *" when it is not.
    if (setup.showPhysicalNum)
        snprintf(row, (size_t)size, "%03d %c%3d\t%.59s", channel + 1, mark, (int)index + 1, r.name);
    else
        snprintf(row, (size_t)size, "%03d %c\t%.59s", channel + 1, mark, r.name);
}

int TVsetupFineTunePosition(const char* text)
{
    // Text without a number, and null, give 0 and so the centre, 128. strtol stops at the ends of
    // long on overflow, so a huge number is still limited properly: "-200" gives 0 and "999" gives
    // 255.
    long number = strtol(text ? text : "", nullptr, 10);
    if (number < -FINE_CENTRE)
        number = -FINE_CENTRE;
    if (number > FINE_MAX - FINE_CENTRE)
        number = FINE_MAX - FINE_CENTRE;
    return (int)number + FINE_CENTRE;
}

int TVsetupOsdItemBefore(int item)
{
    // Must keep the order of kItems in osdadjust.cpp, or the next step would land on another item.
    // Adding count - 1 before the remainder wraps the start: 17 gives 6.
    static const int kCycle[] = {17, 3, 4, 5, 6};
    const int count = (int)(sizeof(kCycle) / sizeof(kCycle[0]));
    for (int i = 0; i < count; i++) {
        if (kCycle[i] == item)
            return kCycle[(i + count - 1) % count];
    }
    return item;
}

void DlgTVsetupTVinfoItem(HWND dialog, int channel)
{
    char row[ROW_SIZE];
    TVsetupRowText(channel, row, sizeof(row));
    // LB_ADDSTRING leaves the place to the list, which puts the row by its text when the list is
    // sorted.
    if (HWND list = List(dialog))
        SendMessageA(list, LB_ADDSTRING, 0, (LPARAM)row);
}

void DlgTVsetupTVinfoList(HWND dialog)
{
    // A call that arrives during a refill saves the table but does not touch the half-filled list.
    if (setup.listFilling) {
        TVinfoSave();
        return;
    }
    setup.listFilling = 1;
    if (HWND list = List(dialog))
        SendMessageA(list, LB_RESETCONTENT, 0, 0);
    if (HaveBand()) {
        const int n = tvChannelCount < 512 ? tvChannelCount : 512;
        if (!SortBySignal()) {
            for (int i = 0; i < n; i++) {
                DlgTVsetupTVinfoItem(dialog, i);
                tvSetupRowMap[i] = (uint32_t)i;
            }
        } else {
            // Listed entries first, then the rest; the sorted list still shows them in number order.
            uint32_t inserted = 0;
            for (int pass = 0; pass < 2; pass++) {
                for (int i = 0; i < n; i++) {
                    // An empty position counts as not listed, because Record would return the
                    // spare record, whose flag says nothing about the position.
                    const bool listed = !EmptyPosition(i) && Record(i) && Record(i)->listed;
                    if (listed != (pass == 0))
                        continue;
                    DlgTVsetupTVinfoItem(dialog, i);
                    // With three entries of which only the last is listed, the map becomes 1, 2,
                    // 0.
                    tvSetupRowMap[i] = inserted++;
                }
            }
        }
    }
    SelectChannel(dialog, tvChannel);
    setup.listFilling = 0;
    TVinfoSave();
}

void DlgTVsetupTVinfoRefresh(HWND dialog, int channel)
{
    if (!HaveBand() || channel < 0 || channel >= tvChannelCount)
        return;
    if (SortBySignal()) {
        DlgTVsetupTVinfoList(dialog);
        return;
    }
    if (HWND list = List(dialog)) {
        // In number order the row index equals the channel. The new row returns to the same place
        // only because the list sorts by the number in front.
        SendMessageA(list, LB_DELETESTRING, (WPARAM)channel, 0);
        DlgTVsetupTVinfoItem(dialog, channel);
    }
}

void DlgTVsetupTVinfoToggle(HWND dialog, int channel)
{
    if (EmptyPosition(channel))
        return;
    TVCHINFO* record = Record(channel);
    if (!record)
        return;
    // Any nonzero flag counts as listed, and the toggle leaves exactly 0 or 1.
    record->listed = record->listed ? 0 : 1;
    DlgTVsetupTVinfoRefresh(dialog, channel);
}

void DlgTVsetupTVinfoShow(HWND dialog, int channel)
{
    // Leaves tvSetupChannel alone, so callers set it to the same channel. Without a record the
    // name is empty and the fine tune is centred.
    const TVCHINFO* record = Record(channel);
    const int fine = record ? (int)record->fineTune : (int)FINE_CENTRE;
    SetDlgItemTextA(dialog, IDC_SETUP_NAME, record ? record->name : "");
    char text[16];
    snprintf(text, sizeof(text), "%d", fine - FINE_CENTRE);
    SetDlgItemTextA(dialog, IDC_SETUP_FINE_VALUE, text);
    // The kept position must follow the slider, since the next line or page step counts from it.
    // Setting both sends nothing to the tuner.
    setup.finePosition = fine;
    SendDlgItemMessageA(dialog, IDC_SETUP_FINE_SLIDER, TBM_SETPOS, TRUE, fine);
    ShowNumber(dialog);
}

void DlgTVsetupLabels(HWND dialog)
{
    if (!tvLogical) {
        MsgSetDlgItemText(dialog, "TV.Setup", IDC_SETUP_NUMBERING, "Physical");
        MsgSetDlgItemText(dialog, "TV.Setup", IDC_SETUP_LABEL_NUMBER, "PhyCH");
    } else {
        MsgSetDlgItemText(dialog, "TV.Setup", IDC_SETUP_NUMBERING, "Logical");
        MsgSetDlgItemText(dialog, "TV.Setup", IDC_SETUP_LABEL_NUMBER,
                          setup.showPhysicalNum ? "User.Phy" : "UserCH");
    }
}

INT_PTR TVsetupRun(HWND owner, const char* templateName)
{
    INITCOMMONCONTROLSEX classes = {sizeof(classes), ICC_BAR_CLASSES};
    // Registers the trackbar class first; a template with a control of an unknown class normally
    // fails to create its dialog.
    InitCommonControlsEx(&classes);
    return DlgBoxRunArrow2(owner, templateName, DlgTVsetupProc);
}

INT_PTR CALLBACK DlgTVsetupProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG:
        Open(dialog);
        return TRUE;
    case WM_CTLCOLOR_OLD:
        // For the colour messages the procedure's return value is the brush itself, not just a
        // sign that the message was handled.
        return (INT_PTR)DlgCtlColorGray((HDC)wParam, lParam);
    case WM_HSCROLL:
        if ((HWND)lParam && (HWND)lParam == Item(dialog, IDC_SETUP_FINE_SLIDER))
            FineTuneScrolled(dialog, (HWND)lParam, LOWORD(wParam));
        return TRUE;
    case WM_VSCROLL: {
        // lParam is null when a window's own scroll bar sends the message; id 0 then matches none
        // of the sliders.
        const int id = (HWND)lParam ? GetDlgCtrlID((HWND)lParam) : 0;
        if (id == IDC_SETUP_VOLUME || id == IDC_SETUP_TREBLE || id == IDC_SETUP_BASS)
            SoundScrolled((HWND)lParam, id, LOWORD(wParam));
        return TRUE;
    }
    case WM_CLOSE:
        // Handled here because the default dialog handling would turn WM_CLOSE into IDCANCEL,
        // which Command treats as OK.
        Close(dialog);
        return TRUE;
    case WM_COMMAND:
        Command(dialog, LOWORD(wParam), HIWORD(wParam));
        return TRUE;
    }
    return FALSE;
}
