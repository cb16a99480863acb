#include "tuning/chansel.h"

#include "chantable/tvcfg.h"
#include "panel/panel.h"
#include "settings/appstate.h"
#include "suite/delay.h"
#include "suite/dialog.h"
#include "suite/ini.h"
#include "suite/msgtext.h"
#include "suite/tvcommands.h"
#include "tuning/tvtuning.h"

#include <stdio.h>
#include <stdlib.h>

int tvSelStart;

namespace
{

// The old-style control-colour message, which the dialogs still answer with their grey.
const UINT WM_CTLCOLOR_OLD = 0x0019;
// Room under the dialog for the task bar.
const int kTaskBarRoom = 28;
enum { ROW_SIZE = 96 };

HWND List(HWND dialog)
{
    return GetDlgItem(dialog, IDC_SEL_LIST);
}

// One line into the sorted list; the panel's timer and paint messages keep being served while it fills.
void AddRow(HWND dialog, const char* row)
{
    SendMessageA(List(dialog), LB_ADDSTRING, 0, (LPARAM)row);
    PumpOneMessage();
    Sleep(0);
}

// The number of a row of the list, or -1.
int RowNumberAt(HWND dialog, int row)
{
    HWND list = List(dialog);
    const LRESULT length = SendMessageA(list, LB_GETTEXTLEN, (WPARAM)row, 0);
    if (row < 0 || length == LB_ERR || length >= ROW_SIZE)
        return -1;
    char text[ROW_SIZE] = "";
    SendMessageA(list, LB_GETTEXT, (WPARAM)row, (LPARAM)text);
    return ChanSelRowNumber(text);
}

int SelectedNumber(HWND dialog)
{
    return RowNumberAt(dialog, (int)SendMessageA(List(dialog), LB_GETCURSEL, 0, 0));
}

// Selects the row that begins with number (the first row when there is none).
void SelectNumber(HWND dialog, int number)
{
    const int rows = (int)SendMessageA(List(dialog), LB_GETCOUNT, 0, 0);
    int found = 0;
    for (int i = 0; i < rows; i++) {
        if (RowNumberAt(dialog, i) == number) {
            found = i;
            break;
        }
    }
    SendMessageA(List(dialog), LB_SETCURSEL, (WPARAM)found, 0);
}

// The record a logical position's map entry names: the band's spare record for an empty position.
TVCHINFO* MappedRecord(int position)
{
    const uint32_t entry = tvLogMap[position];
    return &tvCHinfo[entry < (uint32_t)tvChannelCount ? entry : (uint32_t)tvChannelCount];
}

bool HaveBand()
{
    return tvCfg && tvCHinfo && tvLogMap;
}

void CommonTexts(HWND dialog, const char* title)
{
    MsgSetDlgItemText(dialog, "Dlg.Common", IDOK, "OK");
    MsgSetWindowText(dialog, "TV.Setup", title);
}

void End(HWND dialog, INT_PTR result)
{
    SendMessageA(List(dialog), LB_RESETCONTENT, 0, 0);
    EndDialog(dialog, result);
}

void EndSelection(HWND dialog, INT_PTR result)
{
    End(dialog, result);
    TextBoxShow(&statusBox, 0, 3, " ");
}

// The panel writes the mouse position before it opens the dialog; it stays on the screen above the task
// bar.
void PlaceAtRemote(HWND dialog)
{
    RECT r;
    GetWindowRect(dialog, &r);
    const int width = r.right - r.left, height = r.bottom - r.top;
    int x = IniReadInt("Remote", "RemoteX", r.left, TV_INI);
    int y = IniReadInt("Remote", "RemoteY", r.top, TV_INI);
    const int maxX = GetSystemMetrics(SM_CXSCREEN) - width;
    const int maxY = GetSystemMetrics(SM_CYSCREEN) - height - kTaskBarRoom;
    if (x > maxX)
        x = maxX;
    if (y > maxY)
        y = maxY;
    SetWindowPos(dialog, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    ShowWindow(dialog, SW_SHOW);
}

void FillSelection(HWND dialog)
{
    if (!HaveBand())
        return;
    char row[ROW_SIZE];
    for (int i = 0; i < tvChannelCount; i++) {
        const TVCHINFO* r = tvLogical ? MappedRecord(i) : &tvCHinfo[i];
        // In logical numbering only the named channels have a user number to offer.
        if (!r->listed || (tvLogical && (tvLogMap[i] >= (uint32_t)tvChannelCount || !r->name[0])))
            continue;
        snprintf(row, sizeof(row), "%03d\t%.59s", i + 1, r->name);
        AddRow(dialog, row);
    }
}

// A setup-form row of a logical position: its number, the listed mark and the name of its channel.
void SetupRow(int position, char* row, int size)
{
    const TVCHINFO* r = MappedRecord(position);
    snprintf(row, (size_t)size, "%03d  %c\t%.59s", position + 1, r->listed ? '*' : ' ', r->name);
}

void FillSetup(HWND dialog)
{
    if (!HaveBand())
        return;
    char row[ROW_SIZE];
    for (int p = 0; p < tvChannelCount; p++) {
        SetupRow(p, row, sizeof(row));
        AddRow(dialog, row);
    }
}

void Retune(int channel)
{
    tvChannel = channel;
    TVchannelChange(IDM_CHANNEL_UP, 0);
}

// User Defined of the setup form: the position's row is taken out while the mapping dialog runs and comes
// back with the channel chosen there.
void SetupUserDefined(HWND dialog)
{
    HWND list = List(dialog);
    const int row = (int)SendMessageA(list, LB_GETCURSEL, 0, 0);
    const int number = RowNumberAt(dialog, row);
    if (number < 1 || number > tvChannelCount || !HaveBand())
        return;
    char oldRow[ROW_SIZE] = "";
    SendMessageA(list, LB_GETTEXT, (WPARAM)row, (LPARAM)oldRow);
    SendMessageA(list, LB_DELETESTRING, (WPARAM)row, 0);
    const int n = tvChannelCount;
    const int p = number - 1;
    const uint32_t old = tvLogMap[p];
    tvSelStart = old < (uint32_t)n ? (int)old : n;
    const INT_PTR r = DialogBoxParamA(SuiteGetInstance(), "TV_USERDEF", dialog, DlgTVuserdefProc, 0);
    if (r < 0 || r > n) {
        // No answer from the mapping dialog: the position keeps its channel and its row.
        AddRow(dialog, oldRow);
        SelectNumber(dialog, number);
        return;
    }
    tvCHinfo[old < (uint32_t)n ? old : (uint32_t)n].logical = (uint8_t)n;
    tvLogMap[p] = (uint32_t)r;
    char newRow[ROW_SIZE];
    if (r < n) {
        tvCHinfo[r].logical = (uint8_t)p;
        tvChannel = tvLogical ? p : (int)r;
        TVchannelSet(tvChannel);
        SetupRow(p, newRow, sizeof(newRow));
    } else {
        snprintf(newRow, sizeof(newRow), "%03d", p + 1);
    }
    AddRow(dialog, newRow);
    SelectNumber(dialog, number);
}

bool IsListPick(WPARAM wParam)
{
    const int code = HIWORD(wParam);
    return LOWORD(wParam) == IDC_SEL_LIST && (code == LBN_SELCHANGE || code == LBN_DBLCLK);
}

void FillPhysical(HWND dialog)
{
    SendMessageA(List(dialog), LB_RESETCONTENT, 0, 0);
    if (!HaveBand())
        return;
    const int showAll = IniReadInt("TV", "ShowPhyicalAll", 0, TV_INI);
    char row[ROW_SIZE];
    // Sorted by signal, the listed channels go in first; the sorted list shows them in number order.
    const bool listedFirst = tuningState.tvSortSignal != 0;
    for (int pass = 0; pass < (listedFirst ? 2 : 1); pass++) {
        for (int i = 0; i < tvChannelCount; i++) {
            const TVCHINFO& r = tvCHinfo[i];
            if (listedFirst && (pass == 0) != (r.listed != 0))
                continue;
            if (showAll)
                snprintf(row, sizeof(row), "%03d  %c\t%.59s", i + 1, r.listed ? '*' : ' ', r.name);
            else if (r.listed)
                snprintf(row, sizeof(row), "%03d\t%.59s", i + 1, r.name);
            else
                continue;
            AddRow(dialog, row);
        }
    }
}

// The two forms of "TV_SELOGIC": what opening fills in, what a picked row does, and User Defined.
struct SELECTION_FORM {
    void (*open)(HWND dialog);
    void (*pick)(HWND dialog, int number);
    void (*userDefined)(HWND dialog);
};

void OpenPanelForm(HWND dialog)
{
    CommonTexts(dialog, "Channel Selection");
    MsgSetDlgItemText(dialog, "TV.Setup", IDC_SEL_LABEL_NAME, "Channel Name");
    if (tvLogical)
        MsgSetDlgItemText(dialog, "TV.Setup", IDC_SEL_LABEL_NUMBER, "UserCH");
    else
        SetDlgItemTextA(dialog, IDC_SEL_LABEL_NUMBER, "CH.No");
    PlaceAtRemote(dialog);
    FillSelection(dialog);
}

void PickPanelForm(HWND, int number)
{
    Retune(number - 1);
}

void OpenSetupForm(HWND dialog)
{
    CommonTexts(dialog, "Channel Selection");
    MsgSetDlgItemText(dialog, "TV.Setup", IDC_SEL_LABEL_NUMBER, "UserCH");
    MsgSetDlgItemText(dialog, "TV.Setup", IDC_SEL_LABEL_NAME, "Channel Name");
    MsgSetDlgItemText(dialog, "TV.Setup", IDC_SEL_USERDEF, "User Defined");
    FillSetup(dialog);
}

void PickSetupForm(HWND, int number)
{
    if (!HaveBand() || number > tvChannelCount)
        return;
    const int n = tvChannelCount;
    if (tvSelStart < 0 || tvSelStart > n) {
        tvSelStart = n;
        return;
    }
    const int p = number - 1;
    Retune(tvLogical ? p : (int)tvLogMap[p]);
}

const SELECTION_FORM kPanelForm = {OpenPanelForm, PickPanelForm, nullptr};
const SELECTION_FORM kSetupForm = {OpenSetupForm, PickSetupForm, SetupUserDefined};

INT_PTR SelectionProc(const SELECTION_FORM& form, HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG:
        form.open(dialog);
        SelectNumber(dialog, tvSelStart + 1);
        return TRUE;
    case WM_CTLCOLOR_OLD:
        return (INT_PTR)DlgCtlColorGray((HDC)wParam, lParam);
    case WM_CLOSE:
        EndSelection(dialog, 0);
        return TRUE;
    case WM_COMMAND:
        if (IsListPick(wParam)) {
            const int number = SelectedNumber(dialog);
            if (number > 0)
                form.pick(dialog, number);
        } else if (LOWORD(wParam) == IDC_SEL_USERDEF && form.userDefined) {
            form.userDefined(dialog);
        } else if (LOWORD(wParam) == IDOK) {
            EndSelection(dialog, 1);
        }
        return TRUE;
    }
    return FALSE;
}

} // namespace

int ChanSelRowNumber(const char* row)
{
    while (*row == ' ')
        row++;
    if (*row < '0' || *row > '9')
        return -1;
    return atoi(row);
}

INT_PTR CALLBACK DlgTVselogicProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    return SelectionProc(kPanelForm, dialog, message, wParam, lParam);
}

INT_PTR CALLBACK DlgTVselogicSetupProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    return SelectionProc(kSetupForm, dialog, message, wParam, lParam);
}

INT_PTR CALLBACK DlgTVuserdefProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    const int n = tvChannelCount;
    switch (message) {
    case WM_INITDIALOG:
        CommonTexts(dialog, "User Defined Channel");
        MsgSetDlgItemText(dialog, "TV.Setup", IDCANCEL, "Unlink Channel");
        MsgSetDlgItemText(dialog, "TV.Setup", IDC_SEL_LABEL_NUMBER, "Map Physical Channel");
        FillPhysical(dialog);
        SelectNumber(dialog, tvSelStart + 1);
        return TRUE;
    case WM_CTLCOLOR_OLD:
        return (INT_PTR)DlgCtlColorGray((HDC)wParam, lParam);
    case WM_CLOSE:
        // The close box attaches the channel that was attached before.
        End(dialog, tvSelStart);
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK) {
            const int number = SelectedNumber(dialog);
            if (number > 0)
                tvSelStart = number - 1 > n ? n : number - 1;
            End(dialog, tvSelStart);
        } else if (LOWORD(wParam) == IDCANCEL) {
            tvSelStart = n;
            End(dialog, n);
        }
        return TRUE;
    }
    return FALSE;
}
