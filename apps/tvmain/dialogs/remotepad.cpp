#include "dialogs/smalldlg.h"

#include "chantable/tvcfg.h"
#include "panel/panel.h"
#include "settings/appstate.h"
#include "suite/dialog.h"
#include "suite/ini.h"
#include "suite/msgtext.h"
#include "tuning/tvtuning.h"

#include <stdio.h>
#include <stdlib.h>

namespace
{

// The entry: at most two digits (the pad closes with the second), and 100 after "#" (cable channels 100 and
// up).
enum { PAD_DIGITS_MAX = 2, PAD_HASH_PREFIX = 100, PAD_BOTTOM_MARGIN = 28 };

struct PAD_ENTRY {
    char digits[PAD_DIGITS_MAX + 1];
    int count;
    int prefix;
};
PAD_ENTRY entry;

void EntryClear()
{
    entry = PAD_ENTRY{};
}

void TitlesClear(HWND pad)
{
    SetWindowTextA(pad, "");
    if (panelState.hWndMain)
        SetWindowTextA(panelState.hWndMain, "");
    TextBoxShow(&statusBox, 0, 3, "");
}

// Tunes the channel number when the band has it; the pad closes either way.
void Tune(int number)
{
    if (number < 1 || number > tvChannelCount)
        return;
    tvChannel = number - 1;
    TVchannelSet(tvChannel);
}

const char* BitmapOf(int id)
{
    static char name[8];
    if (id == IDC_PAD_STAR)
        return "DIGS";
    if (id == IDC_PAD_HASH)
        return "DIGC";
    snprintf(name, sizeof(name), "DIG%d", id - IDC_PAD_DIGIT_0);
    return name;
}

bool IsDigit(int id)
{
    return id >= IDC_PAD_DIGIT_0 && id <= IDC_PAD_DIGIT_0 + 9;
}

// Where the pad opens: where the mouse was when it was asked for (the dispatcher leaves it in MVNTV.INI),
// else where the template puts it, kept on the screen with room for the task bar below.
void Place(HWND pad)
{
    RECT r;
    GetWindowRect(pad, &r);
    const int w = r.right - r.left, h = r.bottom - r.top;
    const int sw = GetSystemMetrics(SM_CXSCREEN), sh = GetSystemMetrics(SM_CYSCREEN);
    const int defX = r.left > sw - w ? sw - w : r.left;
    const int defY = r.top > sh - h ? sh - h : r.top;
    int x = IniReadInt("Remote", "RemoteX", defX, TV_INI);
    int y = IniReadInt("Remote", "RemoteY", defY, TV_INI);
    if (x > sw - w)
        x = sw - w;
    if (y > sh - h - PAD_BOTTOM_MARGIN)
        y = sh - h - PAD_BOTTOM_MARGIN;
    SetWindowPos(pad, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_SHOWWINDOW);
    SetFocus(pad);
}

void OnOk(HWND pad)
{
    if (entry.count == 0 && entry.prefix == 0) {
        EndDialog(pad, 1);
        return;
    }
    Tune(atoi(entry.digits) + entry.prefix);
    EntryClear();
    EndDialog(pad, 1);
}

void OnCommand(HWND pad, int id)
{
    if (IsDigit(id)) {
        DlgTVremoteDigit(pad, id);
    } else if (id == IDC_PAD_STAR) {
        entry.digits[0] = 0;
        entry.count = 0;
        TitlesClear(pad);
    } else if (id == IDC_PAD_HASH) {
        entry.digits[0] = 0;
        entry.count = 0;
        entry.prefix = PAD_HASH_PREFIX;
        SetWindowTextA(pad, "100 +");
    } else if (id == IDOK) {
        OnOk(pad);
    } else if (id == IDCANCEL) {
        EntryClear();
        EndDialog(pad, 0);
    }
}

} // namespace

void DlgBitmapDraw(HWND window, const char* bitmapName, int x, int y, int width, int height)
{
    HBITMAP bitmap = LoadBitmapA(SuiteGetInstance(), bitmapName);
    if (!bitmap)
        return;
    if (HDC dc = GetDC(window)) {
        HDC mem = CreateCompatibleDC(dc);
        HGDIOBJ old = SelectObject(mem, bitmap);
        BitBlt(dc, x, y, width, height, mem, 0, 0, SRCCOPY);
        SelectObject(mem, old);
        DeleteDC(mem);
        ReleaseDC(window, dc);
    }
    DeleteObject(bitmap);
}

void DlgTVremoteDigit(HWND pad, int controlId)
{
    if (!IsDigit(controlId) || entry.count >= PAD_DIGITS_MAX)
        return;
    entry.digits[entry.count++] = (char)('0' + controlId - IDC_PAD_DIGIT_0);
    entry.digits[entry.count] = 0;
    SetWindowTextA(pad, entry.digits);
    const int value = atoi(entry.digits);
    char text[16];
    snprintf(text, sizeof(text), "%d", value + entry.prefix);
    TextBoxShow(&statusBox, 0, 3, text);
    SetWindowTextA(pad, text);
    // A first digit that can still begin a channel of the band waits for the second.
    if (entry.count < PAD_DIGITS_MAX && value <= tvChannelCount / 10)
        return;
    Tune(value + entry.prefix);
    EntryClear();
    EndDialog(pad, 1);
}

INT_PTR CALLBACK DlgTVremoteProc(HWND pad, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG:
        MsgSetDlgItemText(pad, "Dlg.Common", IDOK, "OK");
        MsgSetWindowText(pad, "TV.Setup", "Channel Selection");
        EntryClear();
        TitlesClear(pad);
        Place(pad);
        return FALSE; // the pad has taken the focus itself
    case WM_DRAWITEM: {
        const DRAWITEMSTRUCT* item = (const DRAWITEMSTRUCT*)lParam;
        // The picture covers the button's top-left corner; selection and focus changes leave it as it is.
        if (item && (item->itemAction & ODA_DRAWENTIRE))
            DlgBitmapDraw(item->hwndItem, BitmapOf((int)item->CtlID), 0, 0, PAD_BITMAP_WIDTH, PAD_BITMAP_HEIGHT);
        return TRUE;
    }
    case WM_KEYDOWN:
        if (wParam == VK_RETURN)
            OnCommand(pad, IDOK);
        else if (wParam >= '0' && wParam <= '9')
            OnCommand(pad, IDC_PAD_DIGIT_0 + (int)(wParam - '0'));
        else if (wParam >= VK_NUMPAD0 && wParam <= VK_NUMPAD9)
            OnCommand(pad, IDC_PAD_DIGIT_0 + (int)(wParam - VK_NUMPAD0));
        return TRUE;
    case WM_COMMAND:
        OnCommand(pad, LOWORD(wParam));
        return TRUE;
    }
    return FALSE;
}
