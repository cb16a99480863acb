#include "panel/skinbuttons.h"

#include "settings/appstate.h"
#include "suite/tvcommands.h"

#include <string.h>

namespace
{

// Positions are panel client coordinates of the 566 x 120 skin.
const SKINBUTTON kSkinButtons[SKIN_BUTTON_COUNT] = {
    {IDM_POWER_OFF, 0x1, 10, 88, 31, 17, 0, "POWER", "POWER", 0},
    {IDM_MINIMIZE, 0x2, 41, 88, 31, 17, 0, "MINIMIZE", "MINIMIZE", 0},
    {IDM_TV_SETUP, 0x4, 142, 88, 31, 17, 0, "TVSETUP1", "TVSETUP0", 0},
    {IDM_VIDEO_SETUP, 0x8, 173, 88, 31, 17, 0, "VFWSET1", "VFWSET0", 0},
    {IDM_VIDEO_SOURCE, 0x10, 204, 88, 31, 17, 0, "VDOSRC1", "VDOSRC0", 0},
    {IDM_SAVE_CLIPBOARD, 0x20, 235, 88, 31, 17, 0, "CAPCLP1", "CAPCLP0", 0},
    {IDM_SAVE_BMP, 0x40, 266, 88, 31, 17, 0, "CAPBMP1", "CAPBMP0", 0},
    {IDM_RECORD, 0x80, 297, 88, 31, 17, 0, "CAPSTOP0", "CAPAVI0", 0},
    {IDM_FREEZE, 0x100, 328, 88, 31, 17, 0, "FREEZE1", "FREEZE0", 0},
    {IDM_PLAY, 0x200, 359, 88, 31, 17, 0, "CAPSTOP0", "PLAYAVI0", 0},
    {IDM_MUTE, 0x400, 390, 88, 31, 17, 0, "MUTE1", "MUTE0", 0},
    {IDM_MTS, 0x800, 421, 88, 31, 17, 0, "MTS1", "MTS0", 0},
    {IDM_CHANNEL_PREVIEW, 0x1000, 452, 88, 31, 17, 0, "CHVIEW1", "CHVIEW0", 0},
    {IDM_DIGIT_1 + 0, 0x2000, 445, 12, 18, 18, 0, "K01", "M01", 0},
    {IDM_DIGIT_1 + 1, 0x4000, 473, 12, 18, 18, 0, "K02", "M02", 0},
    {IDM_DIGIT_1 + 2, 0x8000, 501, 12, 18, 18, 0, "K03", "M03", 0},
    {IDM_DIGIT_1 + 3, 0x10000, 445, 30, 18, 18, 0, "K04", "M04", 0},
    {IDM_DIGIT_1 + 4, 0x20000, 473, 30, 18, 18, 0, "K05", "M05", 0},
    {IDM_DIGIT_1 + 5, 0x40000, 501, 30, 18, 18, 0, "K06", "M06", 0},
    {IDM_DIGIT_1 + 6, 0x80000, 445, 48, 18, 18, 0, "K07", "M07", 0},
    {IDM_DIGIT_1 + 7, 0x100000, 473, 48, 18, 18, 0, "K08", "M08", 0},
    {IDM_DIGIT_1 + 8, 0x200000, 501, 48, 18, 18, 0, "K09", "M09", 0},
    {IDM_DIGIT_0, 0x400000, 473, 66, 18, 18, 0, "K00", "M00", 0},
    {IDM_KEY_BACK, 0x800000, 445, 66, 18, 18, 0, "KBK", "MBK", 0},
    {IDM_KEY_ENTER, 0x1000000, 501, 66, 18, 18, 0, "KCR", "MCR", 0},
    {IDM_PREVIEW, 0x2000000, 142, 60, 47, 23, 0, "PREVIEW1", "PREVIEW0", 0},
    {IDM_TOPMOST, 0x4000000, 188, 66, 26, 17, 0, "ONTOP1", "ONTOP0", 0},
    {IDM_OSD_FUNCTION, 0x8000000, 226, 66, 26, 17, 0, "OSDFUNC1", "OSDFUNC0", 0},
    {IDM_FINE_MINUS, 0x10000000, 257, 66, 18, 17, 0, "FNDEC1", "FNDEC0", 0},
    {IDM_OSD_DEFAULT, 0x20000000, 275, 66, 25, 17, 0, "OSDEF1", "OSDEF0", 0},
    {IDM_FINE_PLUS, 0x40000000, 300, 66, 18, 17, 0, "FNINC1", "FNINC0", 0},
    {IDM_CHANNEL_DOWN, 0x80000000, 326, 68, 22, 15, 0, "CHDEC1", "CHDEC0", 0},
    {IDM_CHANNEL_UP, 0, 348, 68, 22, 15, 0, "CHINC1", "CHINC0", 0},
    {IDM_VOLUME_DOWN, 0, 379, 68, 22, 15, 0, "VOLDEC1", "VOLDEC0", 0},
    {IDM_VOLUME_UP, 0, 401, 68, 22, 15, 0, "VOLINC1", "VOLINC0", 1},
};

} // namespace

// Filled from the skin table by SkinButtonsReset (AppStateReset) before the panel exists.
SKINBUTTON skinButtons[SKIN_BUTTON_COUNT] = {};

void SkinButtonsReset()
{
    memcpy(skinButtons, kSkinButtons, sizeof(skinButtons));
}

SKINBUTTON* SkinButtonFind(int command)
{
    for (SKINBUTTON& b : skinButtons) {
        if (b.command == command)
            return &b;
    }
    return nullptr;
}

void SkinButtonOffset(SKINBUTTON* button, int dx, int dy)
{
    if (!button)
        return;
    button->x += dx;
    button->y += dy;
}

static void SkinButtonRepaint(const SKINBUTTON* button)
{
    if (!panelState.hWndMain)
        return;
    RECT r = {button->x, button->y, button->x + button->width, button->y + button->height};
    InvalidateRect(panelState.hWndMain, &r, FALSE);
}

void SkinButtonSet(SKINBUTTON* button, int on)
{
    if (!button)
        return;
    button->state = on ? 1 : 0;
    SkinButtonRepaint(button);
}

void SkinButtonToggle(SKINBUTTON* button)
{
    if (button)
        SkinButtonSet(button, !button->state);
}
