// The panel's bitmap buttons: rectangle, state and pictures of each. Buttons that do not belong to the
// current source or configuration are moved out of the 566 x 120 panel rather than removed, so that hit tests
// and painting simply never reach them.
#pragma once

#include <stdint.h>

enum { SKIN_BUTTON_COUNT = 35 };

struct SKINBUTTON {
    int32_t command; // the IDM_* command the button issues
    uint32_t mask;   // one bit per button; 0 for the last three
    int32_t x, y, width, height;
    int32_t state;          // 0 up, 1 down (pressed or switched on)
    const char* onPicture;  // skin bitmap shown while the state is 1
    const char* offPicture; // skin bitmap shown while the state is 0
    int32_t last;           // 1 on the table's last record
};

extern SKINBUTTON skinButtons[SKIN_BUTTON_COUNT];

// Puts every button back to its skin position and state 0.
void SkinButtonsReset();
// The button that issues the command, or null.
SKINBUTTON* SkinButtonFind(int command);
void SkinButtonOffset(SKINBUTTON* button, int dx, int dy);
// Change the state and have the button repainted on the panel.
void SkinButtonSet(SKINBUTTON* button, int on);
void SkinButtonToggle(SKINBUTTON* button);
