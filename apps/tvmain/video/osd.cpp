// The on-screen display's drawing over the picture: the key colour, the channel number and name, the source
// name, the level bar, their erasing, and the fit of the OSD child to the frame.
#include "video/osd.h"

#include "video/frame.h"
#include "video/videoparts.h"

#include "chantable/tvcfg.h"
#include "panel/panel.h"
#include "settings/appstate.h"
#include "suite/delay.h"
#include "suite/dialog.h"
#include "suite/ini.h"

#include <stdio.h>
#include <string.h>

#include <vector>

namespace
{

// Sets a re-entry flag for the life of the guard; entered() is false when the flag was set already.
class Reentry
{
  public:
    // The old value of the flag is read into entered_ before the body sets the flag, so only the
    // outermost guard on a flag sees it as entered.
    explicit Reentry(int& flag) : flag_(flag), entered_(!flag) { flag_ = 1; }
    ~Reentry()
    {
        // A nested guard leaves the flag alone; clearing it here would let a third call in while
        // the outer one is still running.
        if (entered_)
            flag_ = 0;
    }
    bool entered() const { return entered_; }

  private:
    int& flag_;
    bool entered_;
};

// The handle is checked with IsWindow on each use, since a stored handle can outlive its window.
HWND Osd()
{
    HWND osd = frameState.hWndOsd;
    return osd && IsWindow(osd) ? osd : nullptr;
}

bool FrameWindow()
{
    return videoState.hWndFrame && IsWindow(videoState.hWndFrame);
}

bool TunerSource()
{
    return TVsourceIsTuner(sourceState.tvSource);
}

// Without an OSD child the size is 0 by 0, which OsdIsSmall counts as small.
SIZE OsdSize()
{
    RECT r = {};
    if (HWND osd = Osd())
        GetClientRect(osd, &r);
    return SIZE{r.right, r.bottom};
}

// Fills the rectangle of the OSD child (right and bottom edges excluded) with a colour.
void OsdFill(HDC dc, const RECT& rect, COLORREF colour)
{
    HBRUSH brush = CreateSolidBrush(colour);
    if (!brush)
        return;
    FillRect(dc, &rect, brush);
    DeleteObject(brush);
}

// Paints the key colour over a rectangle of the OSD child.
void OsdErase(const RECT& rect)
{
    HWND osd = Osd();
    if (!osd)
        return;
    // The key colour is sampled afresh here rather than taken from osdState.keyColour, so the
    // erased area matches what is on the screen now.
    const COLORREF key = OsdKeyColour();
    if (HDC dc = GetDC(osd)) {
        OsdFill(dc, rect, key);
        ReleaseDC(osd, dc);
    }
}

// Draws with a key colour the caller already has, so OsdChannelNumberDraw need not sample the
// screen twice. Empty or null text still paints the rectangle, which wipes whatever stood there.
void OsdDrawTextKey(const RECT& rect, const char* text, UINT flags, COLORREF key)
{
    HWND osd = Osd();
    HDC dc = osd ? GetDC(osd) : nullptr;
    if (!dc)
        return;
    // The rectangle grown by a pixel to the right and bottom, its outline left out: the rectangle itself.
    OsdFill(dc, rect, key);
    if (text && text[0]) {
        SetBkMode(dc, OPAQUE);
        SetBkColor(dc, key);
        SetTextColor(dc, OSD_GREEN);
        // DrawTextA takes a rectangle it may change, so it gets a copy.
        RECT r = rect;
        DrawTextA(dc, text, -1, &r, flags);
    }
    ReleaseDC(osd, dc);
}

// While the picture is the desktop's background, the desktop's icons under the OSD child are drawn again.
void DesktopIconsRepaint()
{
    if (!videoState.videoDesktop)
        return;
    HWND progman = FindWindowA("progman", "Program Manager");
    HWND view = progman ? FindWindowExA(progman, nullptr, "SHELLDLL_DefView", nullptr) : nullptr;
    HWND icons = view ? FindWindowExA(view, nullptr, "SysListView32", nullptr) : nullptr;
    HWND osd = Osd();
    if (!icons || !osd)
        return;
    RECT r;
    GetWindowRect(osd, &r);
    // The two corners of the rectangle are converted as two points, from screen coordinates to the
    // icon list's client coordinates, which InvalidateRect expects.
    MapWindowPoints(nullptr, icons, (POINT*)&r, 2);
    InvalidateRect(icons, &r, TRUE);
}

// The channel area's erase rectangle: (10, 10, width, h + extra), h from the OSD child's size.
RECT ChannelArea(int right, int extra)
{
    const SIZE s = OsdSize();
    return RECT{10, 10, right, OsdChannelAreaHeight(s.cx, s.cy) + extra};
}

// Copies one cell of the bitmap strip for each character, starting at (10, 10): with cells 13 wide
// the characters land at x = 10, 23, 36. Each handle is obtained only if the one before it was, so
// the clean-up below releases just what exists.
void DigitCellsDraw(const OSD_CELLS& cells, const char* text)
{
    HWND osd = Osd();
    HBITMAP strip = LoadBitmapA(appState.hInstApp, cells.bitmap);
    HDC dc = osd && strip ? GetDC(osd) : nullptr;
    HDC mem = dc ? CreateCompatibleDC(dc) : nullptr;
    if (mem) {
        HGDIOBJ old = SelectObject(mem, strip);
        for (int i = 0; text[i]; i++)
            BitBlt(dc, 10 + i * cells.width, 10, cells.width, cells.height, mem,
                   OsdDigitCell(text[i]) * cells.width, 0, SRCCOPY);
        // The strip must be out of the memory DC before DeleteObject below, as a bitmap still
        // selected into a DC cannot be deleted.
        SelectObject(mem, old);
        DeleteDC(mem);
    }
    if (dc)
        ReleaseDC(osd, dc);
    if (strip)
        DeleteObject(strip);
}

// Starts the erase period that OsdEraseDue measures for the channel area.
void ChannelMarkNow()
{
    osdState.channelShown = 1;
    osdState.channelTick = OsdNow();
}

void BandMarkNow(int state)
{
    osdState.bandState = state;
    osdState.bandTick = OsdNow();
}

} // namespace

// The gate for showing anything at all, whether on the overlay or in the popup panels.
// OsdOverlayDrawable then decides between those two, so callers test this one first.
int OsdAllowed()
{
    return Osd() && panelState.panelReady && videoState.vfwOSD && !videoState.vfwNoVideo &&
                   !panelState.recording && !mpgenRecGraphRunning && videoState.vfwPictureMode != 0 &&
                   !panelState.dlgBoxOpen && !DlgBoxRunIdFlag()
               ? 1
               : 0;
}

int OsdOverlayDrawable()
{
    // The INI setting is asked for last, so it is read only when the cheaper tests have passed.
    return !frameState.frozen && videoState.previewMode == 0 && FrameWindow() && !videoState.vfwNoVideo &&
                   IniReadInt("VFW", "PreviewOnly", 0, FM_INI) == 0
               ? 1
               : 0;
}

// Finds the colour to paint behind the text by copying a one-pixel-high line of the screen at the
// OSD child's top edge and taking its leftmost pixel. A nested call gets the default colour and
// leaves osdState.keyColour as it was. The default also stands in when there is no OSD child, when
// a GDI step fails, when the screen depth is neither 24 nor 32 bits, or when the pixel is black.
COLORREF OsdKeyColour()
{
    Reentry guard(osdState.inKeyColour);
    if (!guard.entered())
        return OSD_KEY_DEFAULT;
    COLORREF key = OSD_KEY_DEFAULT;
    if (HWND osd = Osd()) {
        // The copy is made from the screen itself, so a window covering the frame would otherwise
        // supply the colour.
        if (FrameWindow())
            BringWindowToTop(videoState.hWndFrame);
        RECT r;
        GetWindowRect(osd, &r);
        // A width of at least 1 keeps the bitmap creation valid for an empty child.
        const int w = r.right - r.left > 0 ? r.right - r.left : 1;
        HDC screen = GetDC(nullptr);
        HDC mem = screen ? CreateCompatibleDC(screen) : nullptr;
        HBITMAP line = mem ? CreateCompatibleBitmap(screen, w, 1) : nullptr;
        if (line) {
            // The first scan line of the area under the child.
            HGDIOBJ old = SelectObject(mem, line);
            BitBlt(mem, 0, 0, w, 1, screen, r.left, r.top, SRCCOPY);
            // GetDIBits requires that the bitmap is not selected into a DC.
            SelectObject(mem, old);
            BITMAPINFO bi = {};
            bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
            // With no buffer and a zero bit count, this call only fills in the header, which tells
            // the depth of the bitmap.
            if (GetDIBits(mem, line, 0, 1, nullptr, &bi, DIB_RGB_COLORS) &&
                (bi.bmiHeader.biBitCount == 24 || bi.bmiHeader.biBitCount == 32)) {
                // Plain BI_RGB gives the bytes in blue, green, red order and no colour masks, for
                // which bi has no room.
                bi.bmiHeader.biCompression = BI_RGB;
                bi.bmiHeader.biHeight = 1;
                // DIB rows are padded to four bytes: 101 pixels at 24 bits are 303 bytes, rounded
                // up to 304. The 16 more are slack.
                std::vector<BYTE> bits((size_t)((w * bi.bmiHeader.biBitCount / 8 + 3) & ~3) + 16);
                if (GetDIBits(mem, line, 0, 1, bits.data(), &bi, DIB_RGB_COLORS) == 1)
                    key = RGB(bits[2], bits[1], bits[0]);
                if (key == 0)
                    key = OSD_KEY_DEFAULT;
            }
        }
        if (line)
            DeleteObject(line);
        if (mem)
            DeleteDC(mem);
        if (screen)
            ReleaseDC(nullptr, screen);
    }
    // Raising the frame above may have covered the main window, so it is put back on top while a
    // channel number is being typed.
    if (osdState.channelEntryTyping && panelState.hWndMain)
        BringWindowToTop(panelState.hWndMain);
    osdState.keyColour = key;
    return key;
}

void OsdDrawText(const RECT& rect, const char* text, UINT flags)
{
    Reentry guard(osdState.inDrawText);
    if (!guard.entered() || !OsdAllowed() || !OsdOverlayDrawable())
        return;
    OsdDrawTextKey(rect, text, flags, OsdKeyColour());
}

// Draws the number as text when a key colour was found, and from the digit bitmaps when the key is
// the default. The channel counts from 0 and is shown from 1.
void OsdChannelNumberDraw(int channel)
{
    Reentry guard(osdState.inChannelNumberDraw);
    if (!guard.entered() || !OsdAllowed() || !OsdOverlayDrawable() || !TunerSource())
        return;
    const SIZE s = OsdSize();
    const OSD_CELLS cells = OsdDigitCells(OsdIsSmall(s.cx, s.cy));
    char text[16];
    OsdChannelNumberText(channel, text, sizeof(text));
    const COLORREF key = OsdKeyColour();
    if (key != OSD_KEY_DEFAULT)
        OsdDrawTextKey(OsdChannelNumberRect(cells), text, DT_SINGLELINE, key);
    else
        DigitCellsDraw(cells, text);
    ChannelMarkNow();
}

// Shows the channel's name on the overlay, or number and name in the top panel when the overlay
// cannot be drawn on. Either way the name box and the main window's title are set as well.
void OsdChannelText(int channel)
{
    Reentry guard(osdState.inChannelText);
    if (!guard.entered() || !TunerSource() || !OsdAllowed())
        return;
    char name[TV_NAME_SIZE];
    TVchannelName(sourceState.tvSource == TV_SOURCE_TUNER_ANTENNA, channel, name);
    char shown[TV_NAME_SIZE];
    lstrcpynA(shown, name, sizeof(shown));
    if (!OsdOverlayDrawable()) {
        char text[TV_NAME_SIZE + 16];
        snprintf(text, sizeof(text), "%d. %s", channel + 1, name);
        OsdPanelsShow(text, "");
    } else {
        const SIZE s = OsdSize();
        const int small = OsdIsSmall(s.cx, s.cy);
        // The cut changes shown itself, so on a small picture the name box and the title get the
        // short name too.
        if (small)
            OsdNameCut(name, shown, sizeof(shown));
        OsdDrawText(OsdNameRect(small), shown, DT_SINGLELINE);
    }
    // This comes after the drawing, so a nameless channel 4 reads "CH.5" in the name box and the
    // title but not on the overlay.
    if (!shown[0])
        snprintf(shown, sizeof(shown), "CH.%d", channel + 1);
    TextBoxShow(&channelNameBox, 0, 3, shown);
    if (panelState.hWndMain)
        SetWindowTextA(panelState.hWndMain, shown);
    ChannelMarkNow();
}

void OsdChannelShow(int channel, int delayMs)
{
    Reentry guard(osdState.inChannelShow);
    if (!guard.entered() || !TunerSource() || !OsdAllowed())
        return;
    // The state may change during the delay; the overlay test below and the tests inside the
    // called methods look at it again.
    if (delayMs)
        DelayBusy((DWORD)delayMs);
    // The number goes first: its rectangle reaches one row into the name's (bottom 31 against top
    // 30 on a large picture), and filling it later would wipe that row of the name.
    if (OsdOverlayDrawable())
        OsdChannelNumberDraw(channel);
    OsdChannelText(channel);
}

void OsdChannelNumberShow(int channel, int delayMs)
{
    Reentry guard(osdState.inChannelNumberShow);
    if (!guard.entered() || !TunerSource() || !OsdAllowed())
        return;
    if (delayMs)
        DelayBusy((DWORD)delayMs);
    // The panel text from OsdChannelText already holds the number, so it serves as the fallback
    // here.
    if (OsdOverlayDrawable())
        OsdChannelNumberDraw(channel);
    else
        OsdChannelText(channel);
}

void OsdChannelHide()
{
    Reentry guard(osdState.inChannelHide);
    if (!guard.entered())
        return;
    // The panel goes before the overlay tests, since it is used just when the overlay cannot be
    // drawn on.
    OsdTopPanelDestroy();
    if (!OsdAllowed() || !OsdOverlayDrawable() || !osdState.channelShown)
        return;
    // On a large picture this is (10, 10, 212, 51), which covers both the number's and the name's
    // rectangle. When the tests above stop the erase, channelShown stays set and the next
    // OsdTimerErase tries again.
    OsdErase(ChannelArea(212, 11));
    osdState.channelShown = 0;
    DesktopIconsRepaint();
}

void OsdSourceShow(const char* source)
{
    Reentry guard(osdState.inSourceShow);
    if (!guard.entered() || !OsdAllowed())
        return;
    const char* word = source ? source : "";
    if (!OsdOverlayDrawable()) {
        OsdPanelsShow("", word);
    } else {
        const SIZE s = OsdSize();
        const int small = OsdIsSmall(s.cx, s.cy);
        char key[64];
        if (small)
            OsdNameCut(word, key, sizeof(key));
        else
            lstrcpynA(key, word, sizeof(key));
        char text[64] = "";
        // The word is its own default, so a source without an entry in the message file is shown
        // as it stands. On a small picture the lookup uses the word already cut at its space.
        GetPrivateProfileStringA("VFW.SetVideoSource", key, key, text, sizeof(text), ".\\MVNTVMSG.INI");
        OsdDrawText(OsdNameRect(small), text, DT_SINGLELINE);
    }
    // The source name sits in the channel area but is timed by the band's mark, so OsdBarHide is
    // what removes it.
    BandMarkNow(OSD_BAND_SOURCE);
}

// Clears the channel area whatever put text there, and leaves channelShown unchanged.
void OsdTextClear()
{
    Reentry guard(osdState.inTextClear);
    if (!guard.entered())
        return;
    OsdTopPanelDestroy();
    if (!OsdAllowed() || !OsdOverlayDrawable())
        return;
    OsdErase(ChannelArea(210, 10));
    DesktopIconsRepaint();
}

void OsdBarShow(const char* label, const char* pattern)
{
    Reentry guard(osdState.inBarShow);
    if (!guard.entered() || !OsdAllowed())
        return;
    label = label ? label : "";
    if (!OsdOverlayDrawable()) {
        OsdPanelsShow("", label);
        BandMarkNow(OSD_BAND_BAR);
        return;
    }
    const SIZE s = OsdSize();
    OSD_BAR_LAYOUT bar;
    OsdBarLayout(s.cx, s.cy, label, pattern, &bar);
    OsdDrawText(bar.label, label, DT_CENTER | DT_SINGLELINE);
    HWND osd = Osd();
    // A layout without segments needs no DC; only the label is shown then.
    if (HDC dc = bar.count ? GetDC(osd) : nullptr) {
        for (int i = 0; i < bar.count; i++)
            OsdFill(dc, bar.segments[i], bar.colours[i]);
        ReleaseDC(osd, dc);
    }
    BandMarkNow(OSD_BAND_BAR);
}

// Removes the bottom panel and the band, and puts the frame's title back unless a recording is
// running.
void OsdBarHide()
{
    Reentry guard(osdState.inBarHide);
    if (!guard.entered())
        return;
    if (!panelState.recording && FrameWindow())
        SetWindowTextA(videoState.hWndFrame, "IvCAP");
    OsdBottomPanelDestroy();
    if (osdState.bandState != OSD_BAND_NONE) {
        const SIZE s = OsdSize();
        OsdErase(OsdBandRect(s.cx, s.cy));
        osdState.bandState = OSD_BAND_NONE;
    }
    // Without a tuner the text in the channel area is a source name, which expires with the band.
    // With a tuner it belongs to the channel and has its own time in OsdTimerErase.
    if (!TunerSource())
        OsdTextClear();
    else
        DesktopIconsRepaint();
}

void OsdTimerErase()
{
    const int due = OsdEraseDue(osdState, OsdNow());
    if (due & OSD_ERASE_BAND)
        OsdBarHide();
    if (due & OSD_ERASE_CHANNEL)
        OsdChannelHide();
}

// Forgets the marks without erasing anything, so OsdTimerErase finds nothing due until something
// is shown again.
void OsdMarksClear()
{
    osdState.channelShown = 0;
    osdState.bandState = OSD_BAND_NONE;
}

// Restarts the band's time and keeps its kind; with no band marked it is marked as a bar.
void OsdBandMarkNow()
{
    BandMarkNow(osdState.bandState != OSD_BAND_NONE ? osdState.bandState : OSD_BAND_BAR);
}

void FrameFitOsd()
{
    Reentry guard(osdState.inFitOsd);
    HWND osd = Osd();
    if (!guard.entered() || !osd || !FrameWindow())
        return;
    RECT r;
    GetWindowRect(videoState.hWndFrame, &r);
    int x = 0, y = 0, w = 0, h = 0;
    // The skinned border's left width and top height, and its four sides together.
    SkinFrameBorderAdd(&x, &y, &w, &h);
    // On the right w is still the skin's two sides together: a frame 340 wide with 4-pixel system
    // borders and 12 pixels of skin leaves 340 - 8 - 12 = 320.
    w = r.right - r.left - 2 * GetSystemMetrics(SM_CXFRAME) - w;
    h = r.bottom - r.top - 2 * GetSystemMetrics(SM_CYFRAME) - h;
    // A frame smaller than its borders gives a negative size, which is held at 0.
    SetWindowPos(osd, nullptr, x, y, w > 0 ? w : 0, h > 0 ? h : 0, SWP_NOZORDER | SWP_SHOWWINDOW);
    BringWindowToTop(osd);
}

// While this is set, OsdKeyColour returns the main window to the top after sampling.
void OsdChannelEntryTyping(int typing)
{
    osdState.channelEntryTyping = typing ? 1 : 0;
}
