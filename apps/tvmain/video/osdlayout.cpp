// The on-screen display's arithmetic: its state and clock, what the panel timer erases when, and where the
// digits, names and level bars go on an OSD child of a given size.
#include "video/osd.h"

#include <stdio.h>
#include <string.h>

OSD_STATE osdState;

namespace
{

OSD_CLOCK osdClock;

} // namespace

// The panel handles in the state are forgotten, not destroyed, so any open panels should be closed
// with OsdPanelsDestroy first.
void OsdStateReset()
{
    memset(&osdState, 0, sizeof(osdState));
    osdState.keyColour = OSD_KEY_DEFAULT;
}

// Replaces the time source of the marks and the erase test; null goes back to GetTickCount.
void OsdClockSet(OSD_CLOCK clock)
{
    osdClock = clock;
}

DWORD OsdNow()
{
    return osdClock ? osdClock() : GetTickCount();
}

int OsdEraseDue(const OSD_STATE& state, DWORD now)
{
    int due = 0;
    // The unsigned difference stays right when the tick count wraps: a mark at 0xFFFFFFF0 and a
    // now of 0x10 are 32 ms apart.
    if (state.bandState != OSD_BAND_NONE && now - state.bandTick > OSD_BAND_ERASE_MS)
        due |= OSD_ERASE_BAND;
    if (state.channelShown && now - state.channelTick > OSD_CHANNEL_ERASE_MS)
        due |= OSD_ERASE_CHANNEL;
    return due;
}

// Both sides must exceed the limits to count as large, so 480 by 600 is small.
// OsdChannelAreaHeight uses the same limits and must change with this one.
int OsdIsSmall(int w, int h)
{
    return w <= 480 || h <= 360 ? 1 : 0;
}

OSD_CELLS OsdDigitCells(int small)
{
    return small ? OSD_CELLS{8, 13, "OSDWDM08"} : OSD_CELLS{13, 20, "OSDWDM13"};
}

// Channel 4 gives " 5 " and channel 99 gives "100 ", at most four cells up to 999.
void OsdChannelNumberText(int channel, char* out, int size)
{
    snprintf(out, (size_t)size, "%2d ", channel + 1);
}

// The spaces from OsdChannelNumberText fall into cell 11 with all other characters.
int OsdDigitCell(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    return c == ':' ? 10 : 11;
}

RECT OsdChannelNumberRect(const OSD_CELLS& cells)
{
    return RECT{10, 10, 4 * cells.width + 12, cells.height + 11};
}

RECT OsdNameRect(int small)
{
    return small ? RECT{10, 23, 120, 43} : RECT{10, 30, 200, 50};
}

// Keeps the first word if its space lies within the first OSD_NAME_CUT_LOOK characters, else the
// whole name. A leading space leaves an empty string.
void OsdNameCut(const char* name, char* out, int size)
{
    if (size <= 0)
        return;
    lstrcpynA(out, name ? name : "", size);
    for (int i = 0; i < OSD_NAME_CUT_LOOK && out[i]; i++) {
        if (out[i] == ' ') {
            out[i] = '\0';
            break;
        }
    }
}

int OsdChannelAreaHeight(int w, int h)
{
    return w > 480 && h > 360 ? 40 : 33;
}

// Encloses the label and bar of OsdBarLayout: at height 240 it starts at 205, while the label
// starts at 208 and the bar at 228.
RECT OsdBandRect(int w, int h)
{
    const int c = h < 241 ? 10 : 20;
    return RECT{0, h - c - 25, w + 1, h};
}

void OsdBarLayout(int w, int h, const char* label, const char* pattern, OSD_BAR_LAYOUT* out)
{
    memset(out, 0, sizeof(*out));
    label = label ? label : "";
    pattern = pattern ? pattern : "";
    const int s = w / 40;
    out->segment = s;
    out->barHeight = h < 241 ? 10 : 20;
    out->top = h - out->barHeight - 2;
    out->label = RECT{0, out->top - 20, w, out->top};
    // Equal label and pattern mean text only, so count stays 0.
    if (strcmp(label, pattern) == 0)
        return;
    // Centres 16 pairs of segment and gap: at width 640 a segment is 16 wide and the first starts
    // at (640 - 512) / 2 = 64.
    int x = (w - 32 * s) / 2;
    for (int i = 0; pattern[i] && i < OSD_BAR_SEGMENTS_MAX; i++) {
        out->segments[i] = RECT{x, out->top, x + s, out->top + out->barHeight};
        out->colours[i] = pattern[i] == 'I' ? OSD_RED : OSD_GREEN;
        out->count = i + 1;
        x += 2 * s;
    }
}

// Keeps the panel 40 above the bottom edge, but not less than the top panel's height, or 10
// without one: bottom 300 gives 260.
int OsdBottomPanelTop(const RECT& osd, int topPanelHeight)
{
    const int m = topPanelHeight > 0 ? topPanelHeight : 10;
    return osd.bottom - 40 > m ? osd.bottom - 40 : m;
}
