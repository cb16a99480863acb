#include "suite/delay.h"
#include "suite/dialog.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// The diagnostic box of a fill without a selection stays below this many characters.
enum { COMBO_NULLINIT_MAX = 250 };
// No list of ours comes near this; it only ends a fill whose end is out of reach (an infinite bound).
enum { COMBO_FLOAT_MAX_ITEMS = 10000 };

static bool ComboEntry(const char* const* list, int i)
{
    return list[i] && list[i][0];
}

// The box that lists a fill made without a selection, so the missing initialisation shows up in testing.
static void ComboReportNullInit(const char* const* list)
{
    char text[COMBO_NULLINIT_MAX];
    int len = snprintf(text, sizeof(text), "[%s] - ", "NullInit");
    for (int i = 0; ComboEntry(list, i); i++) {
        size_t add = strlen(list[i]) + 3;
        if (len + add >= COMBO_NULLINIT_MAX)
            break;
        len += snprintf(text + len, sizeof(text) - len, " [%s]", list[i]);
    }
    MessageBoxA(DelayGetMainWindow(), text, nullptr, MB_OK);
}

int DlgComboFill(HWND dialog, int controlId, int limit, const char* const* list, const char* selection)
{
    if (!list) {
        SendDlgItemMessageA(dialog, controlId, CB_RESETCONTENT, 0, 0);
        return 0;
    }
    if (limit <= 0) {
        limit = 0;
        for (int i = 0; ComboEntry(list, i); i++) {
            int len = (int)strlen(list[i]);
            if (len > limit)
                limit = len;
        }
    }
    SendDlgItemMessageA(dialog, controlId, CB_LIMITTEXT, (WPARAM)limit, 0);
    SendDlgItemMessageA(dialog, controlId, CB_RESETCONTENT, 0, 0);

    int chosen = -1;
    for (int i = 0; ComboEntry(list, i); i++) {
        SendDlgItemMessageA(dialog, controlId, CB_ADDSTRING, 0, (LPARAM)list[i]);
        if (chosen < 0 && selection && selection[0] && strcmp(list[i], selection) == 0)
            chosen = i;
    }
    if (!selection)
        ComboReportNullInit(list);
    else if (selection[0])
        SendDlgItemMessageA(dialog, controlId, CB_SELECTSTRING, (WPARAM)-1, (LPARAM)selection);
    SendDlgItemMessageA(dialog, controlId, CB_SETCURSEL, chosen < 0 ? 0 : chosen, 0);
    return 1;
}

int DlgComboIntRange(HWND dialog, int controlId, int from, int to, int value)
{
    SendDlgItemMessageA(dialog, controlId, CB_LIMITTEXT, 6, 0);
    SendDlgItemMessageA(dialog, controlId, CB_RESETCONTENT, 0, 0);
    for (long long v = from; v <= to; v++) {
        char text[16];
        snprintf(text, sizeof(text), "%d", (int)v);
        SendDlgItemMessageA(dialog, controlId, CB_ADDSTRING, 0, (LPARAM)text);
    }
    int index = (from <= value && value <= to) ? (int)((long long)value - from) : 0;
    SendDlgItemMessageA(dialog, controlId, CB_SETCURSEL, index, 0);
    return 1;
}

// The value as its "%.2f" text reads back.
static double ComboRound2(double value)
{
    char text[64];
    snprintf(text, sizeof(text), "%.2f", value);
    return strtod(text, nullptr);
}

int DlgComboFloatRange(HWND dialog, int controlId, double from, double to, double step, double value)
{
    SendDlgItemMessageA(dialog, controlId, CB_LIMITTEXT, 8, 0);
    SendDlgItemMessageA(dialog, controlId, CB_RESETCONTENT, 0, 0);

    // Items are from + i * step, not a running sum, and compared with a margin far below a hundredth: the
    // binary sums of steps like 0.1 or 0.2 overshoot, which would drop the last item (2.0 to 2.6 step 0.1
    // must end with 2.60) and leave a value on an item boundary (4.20) without its item.
    // A step that does not advance lists only the first value.
    const bool advances = step > 0 && isfinite(step);
    const double margin = advances ? step * 1e-6 : 0;
    const double rounded = ComboRound2(value);
    int selected = -1;
    for (int i = 0; i < COMBO_FLOAT_MAX_ITEMS; i++) {
        const double x = from + i * (advances ? step : 0);
        if (!(x <= to + margin) || (!advances && i > 0))
            break;
        char text[64];
        snprintf(text, sizeof(text), "%.2f", x);
        SendDlgItemMessageA(dialog, controlId, CB_ADDSTRING, 0, (LPARAM)text);
        if (selected < 0 && x - margin <= rounded && rounded < x + step - margin)
            selected = i;
    }
    if (selected < 0)
        selected = 0;
    SendDlgItemMessageA(dialog, controlId, CB_SETCURSEL, selected, 0);
    return selected;
}
