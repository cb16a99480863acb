#include "dialogs/dlgbox.h"
#include "dialogs/smalldlg.h"

#include "settings/appstate.h"
#include "settings/tvctl.h"
#include "suite/msgtext.h"
#include "tunerhw/tvparam.h"

#include <commctrl.h>
#include <stdio.h>

namespace
{

// The dialog's rows, top to bottom: label text, the picture setting and its default, the library command.
struct QUALITY_ROW {
    const char* label;
    int PICTURE_STATE::*current;
    int PICTURE_STATE::*def;
    DWORD command;
};

const QUALITY_ROW kRows[QUALITY_ROWS] = {
    {"Brightness", &PICTURE_STATE::vfwBrightness, &PICTURE_STATE::vfwDefBrightness, TVP_BRIGHTNESS},
    {"Saturation", &PICTURE_STATE::vfwSaturation, &PICTURE_STATE::vfwDefSaturation, TVP_SATURATION},
    {"Contrast", &PICTURE_STATE::vfwContrast, &PICTURE_STATE::vfwDefContrast, TVP_CONTRAST},
    {"Hue", &PICTURE_STATE::vfwHue, &PICTURE_STATE::vfwDefHue, TVP_HUE},
};

// The sliders' values while the dialog runs, and the current values it found, which the close box puts back.
int working[QUALITY_ROWS];
int restore[QUALITY_ROWS];

int Clamp255(int value)
{
    return value < 0 ? 0 : value > 255 ? 255 : value;
}

void RowShow(HWND dialog, int row)
{
    SendDlgItemMessageA(dialog, IDC_QUALITY_SLIDER_FIRST + row, TBM_SETPOS, TRUE, working[row]);
    char text[16];
    snprintf(text, sizeof(text), "%d", working[row]);
    SetDlgItemTextA(dialog, IDC_QUALITY_VALUE_FIRST + row, text);
}

// The values become the current ones, are sent in the rows' order and shown.
void ValuesApply(HWND dialog, const int* values)
{
    for (int row = 0; row < QUALITY_ROWS; row++) {
        working[row] = values[row];
        pictureState.*kRows[row].current = values[row];
        TvCtlSet(kRows[row].command, values[row]);
        RowShow(dialog, row);
    }
}

void OnInit(HWND dialog)
{
    MsgSetWindowText(dialog, "TV.ControlPanel", "Video Quality");
    MsgSetDlgItemText(dialog, "Dlg.Common", IDOK, "OK");
    MsgSetDlgItemText(dialog, "Dlg.Common", IDC_QUALITY_DEFAULT, "Default");
    for (int row = 0; row < QUALITY_ROWS; row++) {
        MsgSetDlgItemText(dialog, "TV.Setup", IDC_QUALITY_LABEL_FIRST + row, kRows[row].label);
        working[row] = restore[row] = Clamp255(pictureState.*kRows[row].current);
        SendDlgItemMessageA(dialog, IDC_QUALITY_SLIDER_FIRST + row, TBM_SETRANGE, TRUE, MAKELPARAM(0, 255));
        RowShow(dialog, row);
    }
}

// A slider moved: the line and page steps move the value by one, the thumb sets it; the picture follows at
// once, the current values only on OK.
void OnScroll(HWND dialog, WPARAM wParam, HWND slider)
{
    const int row = GetDlgCtrlID(slider) - IDC_QUALITY_SLIDER_FIRST;
    if (!slider || row < 0 || row >= QUALITY_ROWS)
        return;
    int value = working[row];
    switch (LOWORD(wParam)) {
    case SB_LINEUP:
    case SB_PAGEUP:
        value = Clamp255(value - 1);
        SendMessageA(slider, TBM_SETPOS, TRUE, value);
        break;
    case SB_LINEDOWN:
    case SB_PAGEDOWN:
        value = Clamp255(value + 1);
        SendMessageA(slider, TBM_SETPOS, TRUE, value);
        break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION:
        value = Clamp255((short)HIWORD(wParam));
        break;
    default:
        return;
    }
    working[row] = value;
    char text[16];
    snprintf(text, sizeof(text), "%d", value);
    SetDlgItemTextA(dialog, IDC_QUALITY_VALUE_FIRST + row, text);
    TvCtlSet(kRows[row].command, value);
}

void End(HWND dialog)
{
    EndDialog(dialog, 1);
    panelState.dlgBoxOpen = 0;
}

} // namespace

void QualityControlsInit()
{
    INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_BAR_CLASSES};
    InitCommonControlsEx(&controls);
}

INT_PTR CALLBACK DlgOsdAdjustProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG:
        OnInit(dialog);
        return TRUE;
    case WM_HSCROLL:
        OnScroll(dialog, wParam, (HWND)lParam);
        return TRUE;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDC_QUALITY_DEFAULT: {
            int defaults[QUALITY_ROWS];
            for (int row = 0; row < QUALITY_ROWS; row++)
                defaults[row] = Clamp255(pictureState.*kRows[row].def);
            ValuesApply(dialog, defaults);
            return TRUE;
        }
        case IDOK:
            for (int row = 0; row < QUALITY_ROWS; row++)
                pictureState.*kRows[row].current = working[row];
            End(dialog);
            return TRUE;
        case IDCANCEL: // the close box (and Esc): the picture goes back to what it was
            ValuesApply(dialog, restore);
            End(dialog);
            return TRUE;
        }
        break;
    }
    return FALSE;
}
