// The channel selection dialog "TV_SELOGIC" (a form opened from the panel or the channel preview that tunes
// the picked channel, and a setup form that attaches physical channels to logical positions) and the
// mapping dialog "TV_USERDEF" that picks the physical channel for one logical position.
#pragma once

#include <windows.h>

// Control ids of the two templates (res/chansel.rc).
enum {
    IDC_SEL_LIST = 4340,
    IDC_SEL_USERDEF = 4345,
    IDC_SEL_LABEL_NUMBER = 4346,
    IDC_SEL_LABEL_NAME = 4347,
};

// Set by the opener before a dialog starts: the row to select (the panel: tvChannel; the setup dialog: the
// logical position of tvChannel's record; TV_USERDEF: the physical record now attached, or the channel
// count for none). TV_USERDEF leaves its result here too.
extern int tvSelStart;

INT_PTR CALLBACK DlgTVselogicProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK DlgTVselogicSetupProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// Ends with a physical record index 0..n-1, or n (the channel count) for no channel.
INT_PTR CALLBACK DlgTVuserdefProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// The leading number of a list row (leading blanks skipped); -1 without one.
int ChanSelRowNumber(const char* row);
