// A text field painted straight onto a window's client area; the panel's status field is one. It remembers
// its last text so that a repaint can draw it again and a repeated text is not drawn twice.
#pragma once

#include <windows.h>
#include <stdint.h>

enum { TEXTBOX_TEXT_MAX = 80 };

struct TEXTBOX {
    HWND window; // 0 makes every draw a no-op
    int32_t left, top, right, bottom;
    COLORREF textColour;
    COLORREF backColour; // 0 selects the black stock brush
    char text[84];       // at most TEXTBOX_TEXT_MAX characters
};

// Zeroes the record, stores window and rectangle, green on black, then clears the field.
void TextBoxInit(TEXTBOX* box, HWND window, int left, int top, int right, int bottom);
// Draws text on the given line at the given indent. Line -1 or indent -1 first clears the whole field and
// draws at line 0, indent 3: with an empty text that repaints the remembered text.
void TextBoxShow(TEXTBOX* box, int line, int indent, const char* text);
