// Helpers of the programs' dialogs: modal dialog runners, grey control colours, control styles and enabling,
// combo boxes filled from text lists and number ranges, a font of a given cell size and a synthetic key
// press.
#pragma once

#include <windows.h>

// The program's instance handle, from which dialog templates and the "ARROW2" cursor are loaded. Until a
// program sets it, the running program file's module is used.
void SuiteSetInstance(HINSTANCE instance);
HINSTANCE SuiteGetInstance();

// Runs the modal dialog of the named template, then sets the program's cursor "ARROW2" (kept as it is when
// the program has no such cursor). Returns the dialog's result.
INT_PTR DlgBoxRunArrow2(HWND parent, const char* templateName, DLGPROC proc);
// Runs the modal dialog of the numeric template with the second dialog-open flag raised (the dispatcher and
// the on-screen display keep out while it is set) and returns the dialog's result.
int DlgBoxRunId(HWND parent, int templateId, DLGPROC proc);
// The second dialog-open flag: 1 while DlgBoxRunId runs its dialog. The video frame raises and lowers the
// same flag around its own dialogs.
int DlgBoxRunIdFlag();
void DlgBoxRunIdFlagSet(int open);

// Answer to the old-style control-colour message (WM_CTLCOLOR): edit controls and list boxes (high half of
// the type word 1 or 2) keep their colours (null); all others get black text on light grey and the
// light-grey stock brush.
HBRUSH DlgCtlColorGray(HDC dc, LPARAM typeWord);

// OR the bits into, or clear them from, the control's window style, then repaint the control.
void DlgCtrlStyleSet(HWND dialog, int controlId, DWORD bits);
void DlgCtrlStyleClear(HWND dialog, int controlId, DWORD bits);
// Enables (enable non-zero) or disables the control through its style bit, then repaints its area in the
// dialog as DlgCtrlRectInDialog gives it.
void DlgCtrlEnable(HWND dialog, int controlId, int enable);
// The control's window rectangle relative to the top-left corner of the dialog's window rectangle, moved up
// by the 18 pixels of the dialog's caption. FALSE (and an empty rectangle) when there is no such control.
BOOL DlgCtrlRectInDialog(HWND dialog, int controlId, RECT* rect);

// Fills a combo box from a list of texts ending with a null pointer or an empty text. A limit of 0 or less
// is the length of the longest text. Selects the first text equal (case-sensitive) to selection, else the
// first item. A null selection shows a diagnostic message box listing the entries, owned by the panel
// (DelayGetMainWindow). Returns 0 (box cleared) for a null list, else 1.
int DlgComboFill(HWND dialog, int controlId, int limit, const char* const* list, const char* selection);
// Fills the box with the integers from..to ("%d") and selects value's item, or the first when out of range.
int DlgComboIntRange(HWND dialog, int controlId, int from, int to, int value);
// Fills the box with "%.2f" texts of from, from + step, ... up to to, and selects and returns the index of
// the item x with x <= value < x + step (value first rounded to two decimals); 0 when none qualifies.
int DlgComboFloatRange(HWND dialog, int controlId, double from, double to, double step, double value);

// A font with the given character height and width and every other attribute zero (system defaults).
HFONT FontCreateSized(HDC dc, int width, int height);

// Modifier bits of KeyPostToWindow.
enum {
    KEY_MOD_ALT = 1,
    KEY_MOD_CAPSLOCK = 2,
    KEY_MOD_CTRL = 4,
    KEY_MOD_SHIFT = 8,
};
// Posts a synthetic key press to the window: WM_KEYDOWN, one WM_CHAR per character the key gives with the
// modifiers (none for keys without one), WM_KEYUP. Returns 1 when every message was posted, else 0.
int KeyPostToWindow(HWND window, UINT virtualKey, int modifiers);
