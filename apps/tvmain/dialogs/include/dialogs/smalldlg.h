// The panel's small dialogs: the video quality dialog "OSD_ADJUST" (four sliders that act on the picture at
// once), the about box "ABOUT_SOFTWARE" (the product's texts, two of them links, closing by itself) and the
// channel pad "TV_REMOTE" (a keypad of picture buttons for typing a channel number). The templates are
// res/dialogs.rc.
#pragma once

#include <windows.h>

// Control ids of the templates.
enum {
    // "OSD_ADJUST": OK (IDOK), Default, and one row of label, slider and number field per picture value, in
    // the order brightness, saturation, contrast, hue.
    IDC_QUALITY_DEFAULT = 4253,
    IDC_QUALITY_SLIDER_FIRST = 4381,
    IDC_QUALITY_LABEL_FIRST = 4386,
    IDC_QUALITY_VALUE_FIRST = 4391,
    QUALITY_ROWS = 4,
    // "ABOUT_SOFTWARE": OK (IDOK) and four text lines; the web and e-mail lines are links.
    IDC_ABOUT_LEGAL = 5343,
    IDC_ABOUT_WEB = 5344,
    IDC_ABOUT_MAIL = 5345,
    IDC_ABOUT_PHONE = 5346,
    ABOUT_TIMER_ID = 1,
    ABOUT_TIMEOUT_MS = 10000,
    // "TV_REMOTE": OK (IDOK), the digit buttons 0 (4170) and 1 to 9 (4171 .. 4179), "*" and "#".
    IDC_PAD_DIGIT_0 = 4170,
    IDC_PAD_STAR = 4180,
    IDC_PAD_HASH = 4181,
    PAD_BITMAP_WIDTH = 25,
    PAD_BITMAP_HEIGHT = 18,
};

// Registers the slider class the video quality dialog's template uses; before the dialog first opens.
void QualityControlsInit();
INT_PTR CALLBACK DlgOsdAdjustProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK DlgAboutSoftwareProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK DlgTVremoteProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Appends the digit of a digit button of the pad and shows the entry; tunes once the entry is complete.
void DlgTVremoteDigit(HWND pad, int controlId);
// Loads the bitmap resource, copies its top-left width x height pixels to (x, y) of the window's client area
// and frees it.
void DlgBitmapDraw(HWND window, const char* bitmapName, int x, int y, int width, int height);

// The about box's links are opened through SystemShellOpen (suite/syscalls.h), so that a test reads them.
// The link a line's text stands for: the web line from its "WWW" (any letter case) on, with the web scheme
// in front; the e-mail line's address, from after the last blank or ":" before the at sign, with "mailto:"
// in front. False (and nothing to open) without a match.
bool AboutLinkTarget(int controlId, const char* text, char* target, int size);
