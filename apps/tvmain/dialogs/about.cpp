/*
 * Runs the About box: it fills the lines from the message file, colours the web and mail lines as
 * links and opens the one clicked. The dialog procedure finds the link by comparing the mouse
 * position with the lines' rectangles, and AboutLinkTarget turns the line's text into what the
 * shell opens. The box closes on OK, on Cancel or when its timer fires, each through End.
 */
#include "dialogs/smalldlg.h"

#include "suite/dialog.h"
#include "suite/ini.h"
#include "suite/msgtext.h"
#include "suite/syscalls.h"

#include <initializer_list>
#include <stdio.h>
#include <string.h>

namespace
{

const COLORREF kGrey = RGB(0xC0, 0xC0, 0xC0);
const COLORREF kBlack = RGB(0, 0, 0);
const COLORREF kLinkBlue = RGB(0, 0, 0xFF);
// The web line names a site without its scheme; the shell is always given a web link, never a program.
const char kWebScheme[] = "http://";
enum { LINK_TEXT_SIZE = 512 };

// The lines and their keys in the message file's [About] section.
const struct {
    int id;
    const char* key;
} kLines[] = {
    {IDC_ABOUT_LEGAL, "Copyright"},
    {IDC_ABOUT_WEB, "WebSite"},
    {IDC_ABOUT_MAIL, "E-mail"},
    {IDC_ABOUT_PHONE, "PhoneFax"},
};

bool IsLink(int id)
{
    return id == IDC_ABOUT_WEB || id == IDC_ABOUT_MAIL;
}

// The link line under a point of the screen (its window rectangle, edges included), or 0.
int LinkAt(HWND dialog, POINT screen)
{
    for (int id : {IDC_ABOUT_WEB, IDC_ABOUT_MAIL}) {
        RECT r;
        HWND line = GetDlgItem(dialog, id);
        if (line && GetWindowRect(line, &r) && screen.x >= r.left && screen.x <= r.right && screen.y >= r.top &&
            screen.y <= r.bottom)
            return id;
    }
    return 0;
}

POINT ScreenPoint(HWND dialog, LPARAM lParam)
{
    // The casts keep the sign: client coordinates can be negative, and LOWORD alone would turn -1
    // into 65535.
    POINT p = {(short)LOWORD(lParam), (short)HIWORD(lParam)};
    ClientToScreen(dialog, &p);
    return p;
}

void LinkOpen(HWND dialog, int id)
{
    char text[LINK_TEXT_SIZE] = "";
    GetDlgItemTextA(dialog, id, text, sizeof(text));
    char target[LINK_TEXT_SIZE + 16];
    if (AboutLinkTarget(id, text, target, sizeof(target)))
        SystemShellOpen(dialog, target, SW_HIDE);
}

void End(HWND dialog)
{
    KillTimer(dialog, ABOUT_TIMER_ID);
    EndDialog(dialog, 1);
}

} // namespace

bool AboutLinkTarget(int controlId, const char* text, char* target, int size)
{
    if (!text || !target || size <= 0)
        return false;
    // Emptied first, so a line without a usable address leaves an empty target along with the
    // false result.
    target[0] = 0;
    if (controlId == IDC_ABOUT_WEB) {
        // Takes the text from "WWW" on, in either case, which drops a label before it.
        const char* site = StrFindNoCase(text, "WWW");
        if (!site)
            return false;
        snprintf(target, (size_t)size, "%s%s", kWebScheme, site);
        return true;
    }
    if (controlId == IDC_ABOUT_MAIL) {
        const char* at = strchr(text, '@');
        if (!at)
            return false;
        // Walks back from the '@' to the nearest blank or colon, or to the start of the text, so a
        // label ending in a colon stays out of the address.
        const char* start = at;
        while (start > text && start[-1] != ' ' && start[-1] != ':')
            start--;
        snprintf(target, (size_t)size, "mailto:%s", start);
        return true;
    }
    return false;
}

INT_PTR CALLBACK DlgAboutSoftwareProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG:
        SetTimer(dialog, ABOUT_TIMER_ID, ABOUT_TIMEOUT_MS, nullptr);
        MsgSetWindowText(dialog, "About", "Product Name");
        for (const auto& line : kLines)
            MsgSetDlgItemText(dialog, "About", line.id, line.key);
        MsgSetDlgItemText(dialog, "Dlg.Common", IDOK, "OK");
        return TRUE;
    case WM_TIMER:
        if (wParam == ABOUT_TIMER_ID)
            End(dialog);
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
            End(dialog);
            return TRUE;
        }
        break;
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN: {
        HDC dc = (HDC)wParam;
        // For WM_CTLCOLORDLG the handle is the dialog's own, not a line's, so 0 stands for no
        // link.
        const int id = message == WM_CTLCOLORDLG ? 0 : GetDlgCtrlID((HWND)lParam);
        SetTextColor(dc, IsLink(id) ? kLinkBlue : kBlack);
        SetBkColor(dc, kGrey);
        // A stock brush belongs to the system, so returning it for each message leaves nothing to
        // delete.
        return (INT_PTR)GetStockObject(LTGRAY_BRUSH);
    }
    case WM_MOUSEMOVE:
        if (LinkAt(dialog, ScreenPoint(dialog, lParam)))
            SetCursor(LoadCursorA(SuiteGetInstance(), "HAND"));
        return TRUE;
    case WM_LBUTTONDOWN:
        if (const int id = LinkAt(dialog, ScreenPoint(dialog, lParam)))
            LinkOpen(dialog, id);
        return TRUE;
    }
    return FALSE;
}
