// Bitmap buttons of a skinned panel: a rectangle in panel client coordinates, a state and two skin pictures.
// A panel keeps its own table of buttons; a button that does not belong to the current source or
// configuration is moved out of the panel rather than removed, so hit tests and painting never reach it.
#pragma once

#include "skin/skinbmp.h"

#include <windows.h>
#include <stdint.h>

struct SKINBUTTON {
    int32_t command; // the command the button issues
    uint32_t mask;   // one bit per button; 0 for the buttons past the 32nd
    int32_t x, y, width, height;
    int32_t state;             // 0 up, 1 down (pressed or switched on)
    const SKINBMP* onPicture;  // shown while the state is 1
    const SKINBMP* offPicture; // shown while the state is 0
    int32_t last;              // 1 on the table's last record
};

// 1 when the point lies in the button's rectangle, edges included; SkinButtonHit also makes the button the
// last hit button.
int SkinButtonContains(const SKINBUTTON* button, int x, int y);
int SkinButtonHit(SKINBUTTON* button, int x, int y);
// The button under the mouse after the last hover test, or null; set to null when the mouse left the buttons.
SKINBUTTON* SkinButtonLastHit();
void SkinButtonLastHitSet(SKINBUTTON* button);
// 1 when the button's rectangle and the rectangle overlap, edges included.
int SkinButtonInRect(const SKINBUTTON* button, const RECT* rect);
void SkinButtonOffset(SKINBUTTON* button, int dx, int dy);

// Paints one button onto the panel's device context through a memory context: its picture for the state,
// centred in the rectangle, on a light-grey bevelled face when the rectangle is larger than the picture; a
// picture whose skin file is painted from disk is painted so.
void SkinButtonPaint(HDC panelDc, HDC memDc, const SKINBUTTON* button);
// Paints every button of a table that overlaps the rectangle.
void SkinButtonsPaint(HDC panelDc, const SKINBUTTON* buttons, int count, const RECT* rect);
// Change the state and repaint the button at once on the skin's window.
void SkinButtonSet(SKINBUTTON* button, int on);
void SkinButtonToggle(SKINBUTTON* button);
