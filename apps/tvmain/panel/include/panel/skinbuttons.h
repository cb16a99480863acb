// tvmain's skin: the table of its 127 skin bitmaps and the table of its 35 panel buttons, with their
// positions on the 566 x 120 panel. The machinery that loads, paints and hit-tests them is skin/.
#pragma once

#include "skin/skinbmp.h"
#include "skin/skinbutton.h"

// Every skin bitmap: name, width and height, in table order.
// clang-format off
#define TVMAIN_SKIN_BITMAPS(X)                                                                                  \
    X(DUMMY1, 174, 20) X(DUMMY2, 174, 20) X(OSDBKG, 320, 240) X(POWER, 31, 17) X(MINIMIZE, 31, 17)              \
    X(TVFM, 31, 17) X(HELP, 31, 17) X(CABLE0, 31, 17) X(AIR0, 31, 17) X(AUX0, 31, 17) X(SVHS0, 31, 17)          \
    X(CAMERA0, 31, 17) X(VFWSET0, 31, 17) X(VFWSET1, 31, 17) X(TVSETUP0, 31, 17) X(TVSETUP1, 31, 17)            \
    X(CAPAVI0, 31, 17) X(CAPAVI1, 31, 17) X(CAPBMP0, 31, 17) X(CAPBMP1, 31, 17) X(CAPCLP0, 31, 17)              \
    X(CAPCLP1, 31, 17) X(PLAYAVI0, 31, 17) X(PLAYAVI1, 31, 17) X(MUTE0, 31, 17) X(MUTE1, 31, 17)                \
    X(MTS0, 31, 17) X(MTS1, 31, 17) X(CAPSTOP0, 31, 17) X(VDOSRC0, 31, 17) X(VDOSRC1, 31, 17)                   \
    X(FREEZE0, 31, 17) X(FREEZE1, 31, 17) X(PREVIEW0, 47, 23) X(PREVIEW1, 47, 23) X(ONTOP0, 26, 17)             \
    X(ONTOP1, 26, 17) X(OSDFUNC0, 26, 17) X(OSDFUNC1, 26, 17) X(OSDEF0, 25, 17) X(OSDEF1, 25, 17)               \
    X(FNINC0, 18, 17) X(FNDEC0, 18, 17) X(FNINC1, 18, 17) X(FNDEC1, 18, 17) X(CHVIEW0, 31, 17)                  \
    X(CHVIEW1, 31, 17) X(M00, 18, 18) X(M01, 18, 18) X(M02, 18, 18) X(M03, 18, 18) X(M04, 18, 18)               \
    X(M05, 18, 18) X(M06, 18, 18) X(M07, 18, 18) X(M08, 18, 18) X(M09, 18, 18) X(MBK, 18, 18) X(MCR, 18, 18)    \
    X(K00, 18, 18) X(K01, 18, 18) X(K02, 18, 18) X(K03, 18, 18) X(K04, 18, 18) X(K05, 18, 18) X(K06, 18, 18)    \
    X(K07, 18, 18) X(K08, 18, 18) X(K09, 18, 18) X(KBK, 18, 18) X(KCR, 18, 18) X(M10, 18, 18) X(ADD10, 18, 18)  \
    X(CHINC0, 22, 15) X(CHDEC0, 22, 15) X(CHINC1, 22, 15) X(CHDEC1, 22, 15) X(VOLINC0, 22, 15)                  \
    X(VOLDEC0, 22, 15) X(VOLINC1, 22, 15) X(VOLDEC1, 22, 15) X(DESKTOP, 566, 120) X(TVBRAND, 120, 40)           \
    X(SIDER, 28, 120) X(FOOTR, 128, 6) X(THUMB, 7, 10) X(PLAYBAR, 287, 12) X(CAPBMPCH, 174, 20)                 \
    X(CAPCLPCH, 174, 20) X(CAPAVICH, 174, 20) X(CAPBMPEN, 174, 20) X(CAPCLPEN, 174, 20) X(CAPAVIEN, 174, 20)    \
    X(CAPBMPGM, 174, 20) X(CAPCLPGM, 174, 20) X(CAPAVIGM, 174, 20) X(CAPBMPJP, 174, 20) X(CAPCLPJP, 174, 20)    \
    X(CAPAVIJP, 174, 20) X(CAPBMPSP, 174, 20) X(CAPCLPSP, 174, 20) X(CAPAVISP, 174, 20) X(CAPBMPTW, 174, 20)    \
    X(CAPCLPTW, 174, 20) X(CAPAVITW, 174, 20) X(DIGITS, 96, 13) X(OSDIGIT, 96, 13) X(PALBG, 21, 10)             \
    X(PALDK, 21, 10) X(PALI, 21, 10) X(STEREO, 21, 10) X(MONO, 21, 10) X(SAP, 21, 10) X(SAP2, 21, 10)           \
    X(MUTE, 21, 10) X(BLACKS, 21, 10) X(DOTBLACK, 3, 3) X(DOTGREEN, 3, 3) X(DOTRED, 3, 3) X(TVSIDEL, 10, 50)    \
    X(TVSIDER, 10, 50) X(TVBTML, 10, 28) X(TVBTMM, 50, 28) X(TVBTMR, 10, 28) X(TVTOPL, 10, 10)                  \
    X(TVTOPM, 50, 10) X(TVTOPR, 10, 10)
// clang-format on

enum SKIN_ID {
#define SKIN_ENUM(name, w, h) SKIN_##name,
    TVMAIN_SKIN_BITMAPS(SKIN_ENUM)
#undef SKIN_ENUM
        SKIN_COUNT
};
static_assert(SKIN_COUNT == 127, "tvmain's skin has 127 bitmaps");

enum { SKIN_BUTTON_COUNT = 35 };

extern SKINBMP skinBitmaps[SKIN_COUNT];
extern SKINBUTTON skinButtons[SKIN_BUTTON_COUNT];

// Puts every bitmap record back to its name and size (no bitmap loaded) and every button to its skin
// position and state 0.
void SkinTableReset();
void SkinButtonsReset();
// The button that issues the command, or null.
SKINBUTTON* SkinButtonFind(int command);
// The index of a button of the table, or -1.
int SkinButtonIndex(const SKINBUTTON* button);
// The tooltip label of the button at an index of the table, or null (the digit keys have none).
const char* SkinButtonLabel(int index);
