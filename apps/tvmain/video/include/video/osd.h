// The on-screen display over the TV picture. The picture is an overlay that shows wherever the video frame
// shows the key colour; the display draws into the frame's child "IvOsdWin": it paints the key colour where the
// video must show and green text or digit cells on it, and erases by painting the key colour again. When the
// overlay cannot be drawn on (a frozen picture, preview mode, the preview-only setting), the texts go into
// small grey popups of class "IvOsd" instead.
//
// The entries the rest of the program calls are in video/videoparts.h; this header holds the display's state
// (read by the panel timer, which erases what has been shown long enough), its clock, and the layout
// arithmetic the drawing uses.
#pragma once

#include <windows.h>

enum : COLORREF {
    OSD_KEY_DEFAULT = 0x100010, // the key colour when none can be sampled
    OSD_GREEN = 0x00FF00,
    OSD_RED = 0x0000FF,
    OSD_GREY = 0x808080,
};

enum {
    OSD_CHANNEL_ERASE_MS = 5000, // the channel area is erased when drawn longer ago than this
    OSD_BAND_ERASE_MS = 3000,    // the bottom band likewise
    OSD_NAME_CUT_LOOK = 20,      // a name is cut at its first blank among this many characters
    OSD_BAR_SEGMENTS_MAX = 16,
};

// What the bottom band shows.
enum OSD_BAND { OSD_BAND_NONE = 0, OSD_BAND_SOURCE = 1, OSD_BAND_BAR = 2 };

static const char OSD_PANEL_CLASS[] = "IvOsd";

struct OSD_STATE {
    COLORREF keyColour; // the key colour last sampled
    int channelShown;   // the channel area shows a channel number or name
    DWORD channelTick;  // when it was drawn (OsdNow)
    int bandState;      // OSD_BAND
    DWORD bandTick;     // when the band was drawn
    HWND topPanel;      // the "IvOsd" popups, null when none
    HWND bottomPanel;
    int panelClassRegistered;
    // The keyboard's channel number entry runs: sampling the key colour brings the control panel back to the
    // top afterwards, so that the digits typed keep going to it.
    int channelEntryTyping;
    // One re-entry flag per drawing operation: an operation that finds its own flag set does nothing.
    int inKeyColour, inDrawText, inChannelNumberDraw, inChannelText, inChannelShow, inChannelNumberShow,
        inChannelHide, inSourceShow, inTextClear, inBarShow, inBarHide, inFitOsd, inPanelsShow;
};
extern OSD_STATE osdState;

// Puts the state back to its start (nothing shown, the default key colour); windows are not touched.
void OsdStateReset();

// The display's clock: GetTickCount, or the clock a test sets (null restores GetTickCount).
typedef DWORD (*OSD_CLOCK)();
void OsdClockSet(OSD_CLOCK clock);
DWORD OsdNow();

// What the panel timer erases at the time now: OSD_ERASE_* bits. The band when it shows something drawn
// more than 3000 ms ago, the channel area when it is shown and drawn more than 5000 ms ago (a tick count
// that wrapped counts as elapsed time, unsigned).
enum OSD_ERASE { OSD_ERASE_BAND = 1, OSD_ERASE_CHANNEL = 2 };
// The panel timer's step, OsdTimerErase (video/videoparts.h), hides the band (OsdBarHide) and the channel
// area (OsdChannelHide) when they are due.
int OsdEraseDue(const OSD_STATE& state, DWORD now);

// The key colour: the first pixel of the screen under the OSD child (24 or 32 bits per pixel), else the
// default; a sampled black is the default too.
COLORREF OsdKeyColour();

// Layout of the display over an OSD child of w x h pixels.
// A small display: at most 480 wide or at most 360 high.
int OsdIsSmall(int w, int h);
// The digit cells: 8 x 13 from "OSDWDM08" on a small display, else 13 x 20 from "OSDWDM13".
struct OSD_CELLS {
    int width, height;
    const char* bitmap;
};
OSD_CELLS OsdDigitCells(int small);
// The channel number's text: "%2d " of channel + 1.
void OsdChannelNumberText(int channel, char* out, int size);
// The cell of a character in a digit strip: the digit, 10 for ':', 11 (blank) for any other.
int OsdDigitCell(char c);
// Where the channel number's text goes when drawn as text: (10, 10, 4 cells + 12, cell height + 11).
RECT OsdChannelNumberRect(const OSD_CELLS& cells);
// Where a channel name or source name goes: (10, 23, 120, 43) on a small display, else (10, 30, 200, 50).
RECT OsdNameRect(int small);
// The name cut at its first blank among the first 20 characters (the whole name when there is none).
void OsdNameCut(const char* name, char* out, int size);
// The height of the channel area's erase: 40 on a display wider than 480 and higher than 360, else 33.
int OsdChannelAreaHeight(int w, int h);
// The bottom band's erase: (0, h - c - 25, w + 1, h), c 10 below 241 pixels of height, else 20.
RECT OsdBandRect(int w, int h);

// The level bar: the label's line and one rectangle and colour per character of the pattern (at most 16, none
// when the pattern is the label's text): red for "I", green for any other character.
struct OSD_BAR_LAYOUT {
    int segment;   // segment width, w / 40
    int barHeight; // 10 below 241 pixels of height, else 20
    int top;       // h - bar height - 2
    RECT label;    // (0, top - 20, w, top)
    int count;
    RECT segments[OSD_BAR_SEGMENTS_MAX];
    COLORREF colours[OSD_BAR_SEGMENTS_MAX];
};
void OsdBarLayout(int w, int h, const char* label, const char* pattern, OSD_BAR_LAYOUT* out);

// Where the "IvOsd" popups go (screen coordinates): the top panel at the OSD child's top left; the bottom
// panel's top is the larger of the OSD child's bottom - 40 and m, the height of the top panel just made
// (10 when none was made).
int OsdBottomPanelTop(const RECT& osd, int topPanelHeight);

// The "IvOsd" popups: the top panel (channel texts) and the bottom panel (source names, level bar labels).
// OsdPanelsShow replaces the panel of each non-empty text; OsdPanelCreate makes one panel over the frame
// (x -1 centres it on the parent); OsdPanelsDestroy destroys either and unregisters the class when asked.
void OsdPanelsShow(const char* top, const char* bottom);
HWND OsdPanelCreate(const char* cls, HWND parent, RECT rect, const char* text);
void OsdPanelsDestroy(int top, int bottom, int unregister);
void OsdTopPanelDestroy();
void OsdBottomPanelDestroy();

// The drawing operations under the entries: the text in a rectangle of the OSD child on the key colour
// (only when the display is allowed and the overlay drawable), the channel's name and its number.
void OsdDrawText(const RECT& rect, const char* text, UINT flags);
void OsdChannelText(int channel);
void OsdChannelNumberDraw(int channel);
// The conditions of the operations.
int OsdAllowed();
int OsdOverlayDrawable();
