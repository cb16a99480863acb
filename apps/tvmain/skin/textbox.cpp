/*
 * Draws a text straight onto a window and keeps a copy in the record, so that a later call with an
 * empty text can draw it again.
 */
#include "skin/textbox.h"

#include "skin/skintrace.h"

#include <string.h>

void TextBoxInit(TEXTBOX* box, HWND window, int left, int top, int right, int bottom)
{
    memset(box, 0, sizeof(*box));
    box->window = window;
    box->left = left;
    box->top = top;
    box->right = right;
    box->bottom = bottom;
    box->textColour = RGB(0, 255, 0);
    box->backColour = 0;
    TextBoxShow(box, -1, -1, "");
}

static int MinInt(int a, int b)
{
    return a < b ? a : b;
}

void TextBoxShow(TEXTBOX* box, int line, int indent, const char* text)
{
    if (!box)
        return;
    if (!text)
        text = "";
    // Only a repeated non-empty text is skipped, even for another line or indent; an empty one
    // goes on because it asks for a repaint.
    if (text[0] && strcmp(text, box->text) == 0)
        return;
    if (!box->window)
        return;
    HDC dc = GetDC(box->window);
    if (!dc)
        return;

    HBRUSH solid = box->backColour ? CreateSolidBrush(box->backColour) : nullptr;
    HBRUSH brush = solid ? solid : (HBRUSH)GetStockObject(BLACK_BRUSH);
    HGDIOBJ oldBrush = SelectObject(dc, brush);
    SetTextColor(dc, box->textColour);
    SetBkColor(dc, box->backColour);

    if (line == -1 || indent == -1) {
        RECT all = {box->left, box->top, box->right, box->bottom};
        FillRect(dc, &all, brush);
        line = 0;
        indent = 3;
    }

    TEXTMETRICA tm;
    memset(&tm, 0, sizeof(tm));
    GetTextMetricsA(dc, &tm);
    const int lineHeight = tm.tmHeight + 2;
    RECT r;
    r.left = MinInt(box->left + indent, box->right - 1);
    r.top = MinInt(box->bottom - 1, box->top + 1 + lineHeight * line);
    r.right = box->right - 1;
    r.bottom = MinInt(box->bottom - 1, box->top + 1 + lineHeight * (line + 1));
    // The line's right and bottom edges are part of the cleared area.
    RECT fill = {r.left, r.top, r.right + 1, r.bottom + 1};
    FillRect(dc, &fill, brush);

    // An empty text keeps the remembered one, unless that is shorter than three characters: a
    // single blank, for example, is dropped at the next repaint.
    if (text[0]) {
        lstrcpynA(box->text, text, TEXTBOX_TEXT_MAX + 1);
    } else if (strlen(box->text) < 3) {
        box->text[0] = 0;
    }
    DrawTextA(dc, box->text, -1, &r, DT_SINGLELINE | DT_LEFT | DT_TOP);
    SkinTrace("textbox %d,%d %d %d %s", box->left, box->top, line, indent, box->text);

    SelectObject(dc, oldBrush);
    if (solid)
        DeleteObject(solid);
    ReleaseDC(box->window, dc);
}
