/*
 * Holds the tables behind the skinned panel: bitmap names and sizes, the buttons with their
 * commands, places and pictures, and the tooltip labels. The constant tables are templates, and
 * the two reset functions copy them into the live arrays that other code changes at run time.
 * Buttons refer to bitmaps by address, so the bitmap array may be filled before or after the
 * button array. Lookups go from command to button, from button to index and from index to label,
 * and each step reports a miss with null or -1.
 */
#include "panel/skinbuttons.h"

#include "suite/tvcommands.h"

#include <string.h>

// The elements must stay in this static array, because the button table stores their addresses.
SKINBMP skinBitmaps[SKIN_COUNT];
// Filled from the skin table by SkinButtonsReset (AppStateReset) before the panel exists.
SKINBUTTON skinButtons[SKIN_BUTTON_COUNT];

namespace
{

struct SKIN_SIZE {
    const char* name;
    int width, height;
};
// Expanded from the same list macro for name and size, with one row per bitmap. SkinTableReset
// pairs row and bitmap by index, so the order of the list has to match SKIN_ID.
const SKIN_SIZE kSkinSizes[SKIN_COUNT] = {
#define SKIN_ROW(name, w, h) {#name, w, h},
    TVMAIN_SKIN_BITMAPS(SKIN_ROW)
#undef SKIN_ROW
};

// The address of a static element is a constant expression, so the button table can be built
// before any bitmap is loaded. The bitmap handle behind it is read later through the pointer.
constexpr const SKINBMP* Pic(SKIN_ID id)
{
    return &skinBitmaps[id];
}

// Positions are panel client coordinates of the 566 x 120 skin; the Record and Play buttons show the stop
// picture while on.
const SKINBUTTON kSkinButtons[SKIN_BUTTON_COUNT] = {
    {IDM_POWER_OFF, 0x1, 10, 88, 31, 17, 0, Pic(SKIN_POWER), Pic(SKIN_POWER), 0},
    {IDM_MINIMIZE, 0x2, 41, 88, 31, 17, 0, Pic(SKIN_MINIMIZE), Pic(SKIN_MINIMIZE), 0},
    {IDM_TV_SETUP, 0x4, 142, 88, 31, 17, 0, Pic(SKIN_TVSETUP1), Pic(SKIN_TVSETUP0), 0},
    {IDM_VIDEO_SETUP, 0x8, 173, 88, 31, 17, 0, Pic(SKIN_VFWSET1), Pic(SKIN_VFWSET0), 0},
    {IDM_VIDEO_SOURCE, 0x10, 204, 88, 31, 17, 0, Pic(SKIN_VDOSRC1), Pic(SKIN_VDOSRC0), 0},
    {IDM_SAVE_CLIPBOARD, 0x20, 235, 88, 31, 17, 0, Pic(SKIN_CAPCLP1), Pic(SKIN_CAPCLP0), 0},
    {IDM_SAVE_BMP, 0x40, 266, 88, 31, 17, 0, Pic(SKIN_CAPBMP1), Pic(SKIN_CAPBMP0), 0},
    {IDM_RECORD, 0x80, 297, 88, 31, 17, 0, Pic(SKIN_CAPSTOP0), Pic(SKIN_CAPAVI0), 0},
    {IDM_FREEZE, 0x100, 328, 88, 31, 17, 0, Pic(SKIN_FREEZE1), Pic(SKIN_FREEZE0), 0},
    {IDM_PLAY, 0x200, 359, 88, 31, 17, 0, Pic(SKIN_CAPSTOP0), Pic(SKIN_PLAYAVI0), 0},
    {IDM_MUTE, 0x400, 390, 88, 31, 17, 0, Pic(SKIN_MUTE1), Pic(SKIN_MUTE0), 0},
    {IDM_MTS, 0x800, 421, 88, 31, 17, 0, Pic(SKIN_MTS1), Pic(SKIN_MTS0), 0},
    {IDM_CHANNEL_PREVIEW, 0x1000, 452, 88, 31, 17, 0, Pic(SKIN_CHVIEW1), Pic(SKIN_CHVIEW0), 0},
    {IDM_DIGIT_1 + 0, 0x2000, 445, 12, 18, 18, 0, Pic(SKIN_K01), Pic(SKIN_M01), 0},
    {IDM_DIGIT_1 + 1, 0x4000, 473, 12, 18, 18, 0, Pic(SKIN_K02), Pic(SKIN_M02), 0},
    {IDM_DIGIT_1 + 2, 0x8000, 501, 12, 18, 18, 0, Pic(SKIN_K03), Pic(SKIN_M03), 0},
    {IDM_DIGIT_1 + 3, 0x10000, 445, 30, 18, 18, 0, Pic(SKIN_K04), Pic(SKIN_M04), 0},
    {IDM_DIGIT_1 + 4, 0x20000, 473, 30, 18, 18, 0, Pic(SKIN_K05), Pic(SKIN_M05), 0},
    {IDM_DIGIT_1 + 5, 0x40000, 501, 30, 18, 18, 0, Pic(SKIN_K06), Pic(SKIN_M06), 0},
    {IDM_DIGIT_1 + 6, 0x80000, 445, 48, 18, 18, 0, Pic(SKIN_K07), Pic(SKIN_M07), 0},
    {IDM_DIGIT_1 + 7, 0x100000, 473, 48, 18, 18, 0, Pic(SKIN_K08), Pic(SKIN_M08), 0},
    {IDM_DIGIT_1 + 8, 0x200000, 501, 48, 18, 18, 0, Pic(SKIN_K09), Pic(SKIN_M09), 0},
    {IDM_DIGIT_0, 0x400000, 473, 66, 18, 18, 0, Pic(SKIN_K00), Pic(SKIN_M00), 0},
    {IDM_KEY_BACK, 0x800000, 445, 66, 18, 18, 0, Pic(SKIN_KBK), Pic(SKIN_MBK), 0},
    {IDM_KEY_ENTER, 0x1000000, 501, 66, 18, 18, 0, Pic(SKIN_KCR), Pic(SKIN_MCR), 0},
    {IDM_PREVIEW, 0x2000000, 142, 60, 47, 23, 0, Pic(SKIN_PREVIEW1), Pic(SKIN_PREVIEW0), 0},
    {IDM_TOPMOST, 0x4000000, 188, 66, 26, 17, 0, Pic(SKIN_ONTOP1), Pic(SKIN_ONTOP0), 0},
    {IDM_OSD_FUNCTION, 0x8000000, 226, 66, 26, 17, 0, Pic(SKIN_OSDFUNC1), Pic(SKIN_OSDFUNC0), 0},
    {IDM_FINE_MINUS, 0x10000000, 257, 66, 18, 17, 0, Pic(SKIN_FNDEC1), Pic(SKIN_FNDEC0), 0},
    {IDM_OSD_DEFAULT, 0x20000000, 275, 66, 25, 17, 0, Pic(SKIN_OSDEF1), Pic(SKIN_OSDEF0), 0},
    {IDM_FINE_PLUS, 0x40000000, 300, 66, 18, 17, 0, Pic(SKIN_FNINC1), Pic(SKIN_FNINC0), 0},
    {IDM_CHANNEL_DOWN, 0x80000000, 326, 68, 22, 15, 0, Pic(SKIN_CHDEC1), Pic(SKIN_CHDEC0), 0},
    {IDM_CHANNEL_UP, 0, 348, 68, 22, 15, 0, Pic(SKIN_CHINC1), Pic(SKIN_CHINC0), 0},
    {IDM_VOLUME_DOWN, 0, 379, 68, 22, 15, 0, Pic(SKIN_VOLDEC1), Pic(SKIN_VOLDEC0), 0},
    {IDM_VOLUME_UP, 0, 401, 68, 22, 15, 0, Pic(SKIN_VOLINC1), Pic(SKIN_VOLINC0), 1},
};

// Tooltip labels by button index; the digit keys 13 to 22 have none.
const char* const kButtonLabels[SKIN_BUTTON_COUNT] = {
    "Power Off",       "Minimize",     "TV Setup",   "Video Setup",  "Video Source",   "Save Clipboard",
    "Save BMP",        "Save AVI",     "Freeze",     "Play AVI",     "Mute",           "MTS Switch",
    "Channel Preview", nullptr,        nullptr,      nullptr,        nullptr,          nullptr,
    nullptr,           nullptr,        nullptr,      nullptr,        nullptr,          "Channel Return",
    "+ 100",           "Mode Toggle",  "Top Most",   "OSD Function", "Ftune Backward", "OSD Default",
    "Ftune Forward",   "Channel Down", "Channel Up", "Volume Down",  "Volume Up",
};

} // namespace

// Puts each entry back to its unloaded state with the nominal size. It drops the handles without
// deleting them, so bitmaps that are still loaded have to be released by their owner beforehand.
void SkinTableReset()
{
    for (int i = 0; i < SKIN_COUNT; i++) {
        SKINBMP& b = skinBitmaps[i];
        b.bitmap = nullptr;
        b.width = kSkinSizes[i].width;
        b.height = kSkinSizes[i].height;
        b.flag = 0;
        // Cuts a long name to the size of the field and still ends it with a zero, which a plain
        // strncpy would not promise.
        lstrcpynA(b.name, kSkinSizes[i].name, sizeof(b.name));
    }
}

// Restores places and states together, so buttons that were moved or switched on return to their
// start values. The TV Setup button, for instance, is back at y 88, which DesktopEnable reads as
// the wide layout.
void SkinButtonsReset()
{
    // A byte copy of the whole array works because source and target have the same type and
    // SKIN_BUTTON_COUNT elements.
    memcpy(skinButtons, kSkinButtons, sizeof(skinButtons));
}

// Returns a pointer into the live array, so changes made through it take effect directly. The
// pointer keeps its validity over a reset, but the contents then change.
SKINBUTTON* SkinButtonFind(int command)
{
    for (SKINBUTTON& b : skinButtons) {
        // The first match wins, so a command used by two buttons would reach just the earlier one.
        if (b.command == command)
            return &b;
    }
    return nullptr;
}

int SkinButtonIndex(const SKINBUTTON* button)
{
    // Guards the subtraction below, which has a meaning only for pointers into this array.
    if (!button || button < skinButtons || button >= skinButtons + SKIN_BUTTON_COUNT)
        return -1;
    // Pointer subtraction counts elements, not bytes: the third button gives 2.
    return (int)(button - skinButtons);
}

const char* SkinButtonLabel(int index)
{
    // The range check lets the -1 from SkinButtonIndex pass straight in and come out as null. Null
    // is also the normal answer for the digit keys, so callers must expect it for valid indices.
    return index >= 0 && index < SKIN_BUTTON_COUNT ? kButtonLabels[index] : nullptr;
}
