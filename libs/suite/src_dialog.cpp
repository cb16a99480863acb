/*
 * Runs modal dialogs from one module's resources and adjusts the controls inside them by id. The
 * stored module handle is where templates and the cursor are looked up, with the executable itself
 * as the fallback. The style and enable helpers rewrite a control's style bits directly and then
 * invalidate the area, so the change shows at the next paint. Key presses are imitated by posting
 * the key-down, character and key-up messages to a window's queue.
 */
#include "suite/dialog.h"

static HINSTANCE g_instance;
static int g_dlgBoxRunIdOpen;

void SuiteSetInstance(HINSTANCE instance)
{
    g_instance = instance;
}

HINSTANCE SuiteGetInstance()
{
    return g_instance ? g_instance : GetModuleHandleA(nullptr);
}

INT_PTR DlgBoxRunArrow2(HWND parent, const char* templateName, DLGPROC proc)
{
    HINSTANCE instance = SuiteGetInstance();
    INT_PTR result = DialogBoxParamA(instance, templateName, parent, proc, 0);
    // SetCursor(null) would hide the pointer: a program without the resource keeps its current cursor.
    HCURSOR arrow = LoadCursorA(instance, "ARROW2");
    if (arrow)
        SetCursor(arrow);
    return result;
}

int DlgBoxRunId(HWND parent, int templateId, DLGPROC proc)
{
    // Raised before the call because DialogBoxParamA returns only once the dialog has ended; code
    // running inside it, such as the dialog procedure, reads 1 through DlgBoxRunIdFlag.
    g_dlgBoxRunIdOpen = 1;
    INT_PTR result = DialogBoxParamA(SuiteGetInstance(), MAKEINTRESOURCEA(templateId), parent, proc, 0);
    g_dlgBoxRunIdOpen = 0;
    return (int)result;
}

int DlgBoxRunIdFlag()
{
    return g_dlgBoxRunIdOpen;
}

void DlgBoxRunIdFlagSet(int open)
{
    g_dlgBoxRunIdOpen = open;
}

HBRUSH DlgCtlColorGray(HDC dc, LPARAM typeWord)
{
    const WORD type = HIWORD(typeWord);
    // Null leaves edit fields and list boxes in their own colours; the other types get black on
    // light gray, with the text background matching the brush.
    if (type == CTLCOLOR_EDIT || type == CTLCOLOR_LISTBOX)
        return nullptr;
    SetTextColor(dc, RGB(0, 0, 0));
    SetBkColor(dc, RGB(0xC0, 0xC0, 0xC0));
    return static_cast<HBRUSH>(GetStockObject(LTGRAY_BRUSH));
}

static void DlgCtrlStyleChange(HWND dialog, int controlId, DWORD set, DWORD clear)
{
    HWND control = GetDlgItem(dialog, controlId);
    if (!control)
        return;
    DWORD style = (DWORD)GetWindowLongA(control, GWL_STYLE);
    // A bit named in both masks ends up cleared, because the clearing comes last.
    SetWindowLongA(control, GWL_STYLE, (LONG)((style | set) & ~clear));
    InvalidateRect(control, nullptr, TRUE);
}

void DlgCtrlStyleSet(HWND dialog, int controlId, DWORD bits)
{
    DlgCtrlStyleChange(dialog, controlId, bits, 0);
}

void DlgCtrlStyleClear(HWND dialog, int controlId, DWORD bits)
{
    DlgCtrlStyleChange(dialog, controlId, 0, bits);
}

void DlgCtrlEnable(HWND dialog, int controlId, int enable)
{
    HWND control = GetDlgItem(dialog, controlId);
    if (!control)
        return;
    DWORD style = (DWORD)GetWindowLongA(control, GWL_STYLE);
    style = enable ? style & ~WS_DISABLED : style | WS_DISABLED;
    // The bit is written directly instead of through EnableWindow, so the control gets no
    // WM_ENABLE to repaint itself; the dialog area under it is invalidated for that.
    SetWindowLongA(control, GWL_STYLE, (LONG)style);
    RECT area;
    DlgCtrlRectInDialog(dialog, controlId, &area);
    InvalidateRect(dialog, &area, TRUE);
}

// The dialogs' caption height as the rectangles of the dialog painting code assume it.
enum { DLG_CAPTION_HEIGHT = 18 };

BOOL DlgCtrlRectInDialog(HWND dialog, int controlId, RECT* rect)
{
    if (!rect)
        return FALSE;
    SetRectEmpty(rect);
    HWND control = GetDlgItem(dialog, controlId);
    RECT outer;
    if (!control || !GetWindowRect(control, rect) || !GetWindowRect(dialog, &outer)) {
        SetRectEmpty(rect);
        return FALSE;
    }
    // Screen position to dialog position: with the dialog at (100, 100), a control at (110, 150)
    // comes out at (10, 32), 18 being taken off for the caption.
    OffsetRect(rect, -outer.left, -outer.top - DLG_CAPTION_HEIGHT);
    return TRUE;
}

HFONT FontCreateSized(HDC dc, int width, int height)
{
    // CreateFontA wants the height first, the reverse of this function's order. The caller owns
    // the font and frees it with DeleteObject.
    return CreateFontA(height, width, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr);
}

int KeyPostToWindow(HWND window, UINT virtualKey, int modifiers)
{
    const UINT scan = MapVirtualKeyA(virtualKey, 0) & 0xFF;
    // Bits 16 to 23 carry the scan code and the low word a repeat count of 1; bit 31 marks the
    // release. Scan code 0x1E gives 0x001E0001 down and 0x801E0001 up.
    const LPARAM down = (LPARAM)(scan << 16 | 1);
    const LPARAM up = (LPARAM)(0x80000000u | scan << 16 | 1);
    bool posted = PostMessageA(window, WM_KEYDOWN, virtualKey, down) != 0;

    // The characters the key gives with the modifiers held, whatever the real keyboard holds right now. A
    // held left Ctrl shows in the keyboard state as the Ctrl key too, and Caps Lock acts through its toggle.
    BYTE keys[256] = {};
    if (modifiers & KEY_MOD_ALT)
        keys[VK_MENU] = 0x80;
    if (modifiers & KEY_MOD_CAPSLOCK)
        keys[VK_CAPITAL] = 0x81;
    if (modifiers & KEY_MOD_CTRL)
        keys[VK_LCONTROL] = keys[VK_CONTROL] = 0x80;
    if (modifiers & KEY_MOD_SHIFT)
        keys[VK_SHIFT] = 0x80;
    WORD chars[2] = {};
    // A dead key returns a negative count and a key without a character returns 0; the loop then
    // posts no WM_CHAR.
    int count = ToAscii(virtualKey, scan, keys, chars, 0);
    for (int i = 0; i < count && i < 2; i++)
        posted = PostMessageA(window, WM_CHAR, chars[i] & 0xFF, down) != 0 && posted;

    // The post stands before the && so the key-up goes out even when an earlier post failed;
    // otherwise the window could see a key that stays down.
    posted = PostMessageA(window, WM_KEYUP, virtualKey, up) != 0 && posted;
    return posted ? 1 : 0;
}
