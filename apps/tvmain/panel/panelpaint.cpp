/*
 * Draws the panel in layers: background, buttons, source picture, sound mode and channel digits,
 * trim, and last the play bar and the text fields. DesktopOnPaint composes all of them for a paint
 * message, while DesktopDrawSource, DesktopDrawChannel, DesktopDrawDigit and DesktopDrawStatus
 * renew one part between paints through OnPanel, which borrows the window's device context. Both
 * ways share the helpers that take a device context. The order of the layers matters, since a
 * later one covers an earlier one.
 */
#include "panel/panel.h"

#include "panel/playbar.h"
#include "panel/skinbuttons.h"
#include "settings/appstate.h"
#include "settings/tvctl.h"
#include "suite/ini.h"
#include "suite/tvcommands.h"
#include "tunerhw/tvparam.h"

#include <stdio.h>
#include <string.h>
#include <time.h>

namespace
{

// Places on the panel, in client coordinates.
const POINT kSourcePicture = {145, 18};
const POINT kSoundModePicture = {184, 23};
const POINT kStereoDot = {190, 18};
const POINT kSecondLanguageDot = {195, 18};
const POINT kBrand = {12, 14};
const int kDigitsY = 20;
// The channel digits follow the sound-mode picture.
const int kDigitsX = 186;
// Cells of the DIGITS strip: ten digits, a colon and a blank.
enum { DIGIT_CELLS = 12, DIGIT_CELL_COLON = 10, DIGIT_CELL_BLANK = 11 };

bool FieldTouched(const RECT& update, const TEXTBOX& box)
{
    // Edges that merely touch count as an overlap, so a field is rather redrawn once too often
    // than left damaged.
    return update.left <= box.right && update.right >= box.left && update.top <= box.bottom &&
           update.bottom >= box.top;
}

void DrawSourceDC(HDC dc)
{
    // Drawing also refreshes the shared source from the settings file; when the entry is missing,
    // the present value stays.
    sourceState.tvSource = IniReadInt("VFW", "Source", sourceState.tvSource, TV_INI);
    SKIN_ID id;
    switch (sourceState.tvSource) {
    case TV_SOURCE_COMPOSITE:
        id = SKIN_AUX0;
        break;
    case TV_SOURCE_SVIDEO:
        id = SKIN_SVHS0;
        break;
    case TV_SOURCE_TUNER_ANTENNA:
        id = SKIN_AIR0;
        break;
    // Any source without a case of its own gets the cable picture.
    default:
        id = SKIN_CABLE0;
        break;
    }
    SkinBitmapDrawDC(dc, &skinBitmaps[id], kSourcePicture.x, kSourcePicture.y);
}

void DrawDigitDC(HDC dc, HDC mem, int x, int y, int cellWidth, int cellHeight, char character)
{
    // A character that is neither digit nor colon becomes the blank cell, which wipes the digit
    // painted there before. With the skin's 96-pixel strip a cell is 8 wide, so '7' is copied from
    // x 56 and ':' from x 80.
    int cell = DIGIT_CELL_BLANK;
    if (character >= '0' && character <= '9')
        cell = character - '0';
    else if (character == ':')
        cell = DIGIT_CELL_COLON;
    const SKINBMP& digits = skinBitmaps[SKIN_DIGITS];
    if (!mem || !digits.bitmap)
        return;
    // The strip must be taken out of the memory context again, because a bitmap can be selected
    // into only one context at a time and DeleteDC expects it released.
    HGDIOBJ old = SelectObject(mem, digits.bitmap);
    BitBlt(dc, x, y, cellWidth, cellHeight, mem, cell * cellWidth, 0, SRCCOPY);
    SelectObject(mem, old);
}

const SKINBMP* SoundModePicture(int mode)
{
    switch (mode) {
    case 2:
        return &skinBitmaps[SKIN_STEREO];
    case 3:
        return &skinBitmaps[SKIN_MONO];
    case 4:
        return &skinBitmaps[SKIN_SAP];
    case 5:
        return &skinBitmaps[SKIN_SAP2];
    default:
        return nullptr;
    }
}

void DrawChannelDC(HDC dc)
{
    if (!panelState.panelReady)
        return;
    const bool tuner = TVsourceIsTuner(sourceState.tvSource);
    if (tuner) {
        const SKINBMP* mode = SoundModePicture(soundState.tvMtsMode);
        if (mode)
            SkinBitmapDrawDC(dc, mode, kSoundModePicture.x, kSoundModePicture.y);
    }
    // The three blanks stay on sources without a tuner and paint over the old channel number.
    char text[16] = "   ";
    // tvChannel counts from 0: 4 gives "05 " and 99 gives "100 ", of which the three cells show
    // the first three characters.
    if (tuner)
        snprintf(text, sizeof(text), "%02d ", tvChannel + 1);
    const SKINBMP& digits = skinBitmaps[SKIN_DIGITS];
    const int cellWidth = digits.width / DIGIT_CELLS;
    HDC mem = CreateCompatibleDC(dc);
    // The digits start right of the 21-pixel picture, at x 207, 215 and 223.
    int x = kDigitsX + skinBitmaps[SKIN_STEREO].width;
    for (int i = 0; i < 3; i++, x += cellWidth)
        DrawDigitDC(dc, mem, x, kDigitsY, cellWidth, digits.height, text[i]);
    if (mem)
        DeleteDC(mem);
}

// Runs a drawing routine on the panel's own device context.
template <typename F> void OnPanel(F draw)
{
    // Before the window exists this does nothing. The context is valid only during the call and is
    // released here, so the routine must not keep it.
    HWND panel = panelState.hWndMain;
    if (!panel)
        return;
    HDC dc = GetDC(panel);
    if (!dc)
        return;
    draw(dc);
    ReleaseDC(panel, dc);
}

void ShowEncoderText()
{
    char format[65] = "", standard[65] = "", bitrate[65] = "";
    GetPrivateProfileStringA("QL5840", "Format", "", format, sizeof(format), FM_INI);
    GetPrivateProfileStringA("QL5840", "Standard", "NTSC", standard, sizeof(standard), FM_INI);
    GetPrivateProfileStringA("QL5840", "Bitrate", "", bitrate, sizeof(bitrate), FM_INI);
    char text[TEXTBOX_TEXT_MAX + 1];
    DesktopEncoderText(format, standard, bitrate, text, sizeof(text));
    if (text[0])
        TextBoxShow(&statusBox, 0, 3, text);
}

// On the tuner sources the channel's name covers the encoder text, when the channel has one.
void ShowChannelName()
{
    if (!TVsourceIsTuner(sourceState.tvSource))
        return;
    char name[TV_NAME_SIZE];
    if (!TVchannelName(sourceState.tvSource == TV_SOURCE_TUNER_ANTENNA, tvChannel, name))
        return;
    TextBoxShow(&channelNameBox, -1, -1, "");
    TextBoxShow(&channelNameBox, 0, 3, name);
}

} // namespace

void DesktopEncoderText(const char* format, const char* standard, const char* bitrate, char* out, int size)
{
    if (size <= 0)
        return;
    // The result is emptied before the checks, so a missing format gives an empty text and
    // ShowEncoderText then leaves the field alone.
    out[0] = 0;
    if (!format || !format[0])
        return;
    // "704x480/704x576 DVD": the picture sizes of the two line standards, then the format's name.
    const char* blank = strrchr(format, ' ');
    // The name is what follows the last blank. A format without a blank is all name, and no
    // picture size is shown.
    const char* name = blank ? blank + 1 : format;
    const size_t sizesLen = blank ? (size_t)(blank - format) : 0;
    char sizes[65] = "";
    snprintf(sizes, sizeof(sizes), "%.*s", (int)(sizesLen < sizeof(sizes) ? sizesLen : sizeof(sizes) - 1),
             format);
    const char* picture = sizes;
    char* slash = strchr(sizes, '/');
    if (slash) {
        *slash = 0;
        // PAL_M counts with NTSC as a 525-line standard and takes the size before the slash. With
        // the format above and bitrate "6", "NTSC" gives "DVD 704x480 6MB" and "PAL" gives "DVD
        // 704x576 6MB". A size without a slash is used for both.
        const bool lines525 = standard && (strstr(standard, "NTSC") || strstr(standard, "PAL_M"));
        if (!lines525)
            picture = slash + 1;
    }
    snprintf(out, (size_t)size, "%s%s%s %sMB", name, picture[0] ? " " : "", picture, bitrate ? bitrate : "");
}

void DesktopStatusDots(int status, int* stereoPicture, int* secondPicture)
{
    *stereoPicture = (status & 0x2) ? SKIN_DOTGREEN : SKIN_DOTBLACK;
    *secondPicture = (status & 0x4) ? SKIN_DOTRED : SKIN_DOTBLACK;
}

void DesktopPaintButtons(HWND window, const RECT* rect)
{
    HDC dc = GetDC(window);
    if (!dc)
        return;
    SkinButtonsPaint(dc, skinButtons, SKIN_BUTTON_COUNT, rect);
    ReleaseDC(window, dc);
}

void DesktopDrawSource()
{
    OnPanel(DrawSourceDC);
}

void DesktopDrawChannel()
{
    OnPanel(DrawChannelDC);
}

void DesktopDrawDigit(int x, int y, int cellWidth, int cellHeight, char character)
{
    OnPanel([&](HDC dc) {
        HDC mem = CreateCompatibleDC(dc);
        DrawDigitDC(dc, mem, x, y, cellWidth, cellHeight, character);
        if (mem)
            DeleteDC(mem);
    });
}

void DesktopDrawStatus()
{
    static char lastSecond[16];
    if (!panelState.panelReady)
        return;
    // The receiver's status is read at most once a second.
    char now[16];
    const time_t t = time(nullptr);
    const struct tm* local = localtime(&t);
    // Calls within the same second end here. Testing for a different text, not a later time, keeps
    // this working when the clock is set back.
    if (!local || !strftime(now, sizeof(now), "%H:%M:%S", local) || strcmp(now, lastSecond) == 0)
        return;
    // Noted before the status is read, so an attempt that fails also waits for the next second.
    strcpy(lastSecond, now);
    if (soundState.tvMtsMode == 0)
        return;
    // Unbound, both dots stay dark.
    const int status = TvCtlGet(TVP_AUDIO_STATUS, 0);
    if (status == TV_ERR_UNSUPPORTED)
        return;
    int stereo, second;
    DesktopStatusDots(status, &stereo, &second);
    OnPanel([&](HDC dc) {
        SkinBitmapDrawDC(dc, &skinBitmaps[stereo], kStereoDot.x, kStereoDot.y);
        SkinBitmapDrawDC(dc, &skinBitmaps[second], kSecondLanguageDot.x, kSecondLanguageDot.y);
    });
}

void DesktopOnPaint(HWND window)
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(window, &ps);
    const RECT update = ps.rcPaint;
    if (dc) {
        HDC mem = CreateCompatibleDC(dc);
        const SKINBMP& back = skinBitmaps[SKIN_DESKTOP];
        if (mem && back.bitmap) {
            // The background shares the panel's coordinates, so the update rectangle serves as
            // source and destination and only the damaged part is copied.
            HGDIOBJ old = SelectObject(mem, back.bitmap);
            BitBlt(dc, update.left, update.top, update.right - update.left, update.bottom - update.top, mem,
                   update.left, update.top, SRCCOPY);
            SelectObject(mem, old);
        }
        if (mem)
            DeleteDC(mem);
        SkinButtonsPaint(dc, skinButtons, SKIN_BUTTON_COUNT, &update);
        // The source comes first because it re-reads sourceState.tvSource, by which DrawChannelDC
        // decides between digits and blanks.
        DrawSourceDC(dc);
        DrawChannelDC(dc);
        RECT client;
        GetClientRect(window, &client);
        const SKINBMP& foot = skinBitmaps[SKIN_FOOTR];
        const SKINBMP& side = skinBitmaps[SKIN_SIDER];
        SkinBitmapDrawDC(dc, &skinBitmaps[SKIN_TVBRAND], kBrand.x, kBrand.y);
        // The foot and the side are placed from the client area's right edge, so they follow the
        // panel when its width changes.
        SkinBitmapDrawDC(dc, &foot, client.right - foot.width, client.bottom - foot.height);
        SkinBitmapDrawDC(dc, &side, client.right - side.width, 0);
    }
    // BeginPaint is matched even when it gave no context; otherwise the area would stay invalid
    // and WM_PAINT would keep coming.
    EndPaint(window, &ps);
    // The text fields draw on their own, over the picture.
    const SKINBUTTON* play = SkinButtonFind(IDM_PLAY);
    if (play && play->state && PlayBarExists())
        PlayBarDraw();
    if (FieldTouched(update, statusBox))
        TextBoxShow(&statusBox, -1, -1, "");
    // The encoder text goes first and the channel name second; the other way round the name would
    // be covered.
    ShowEncoderText();
    ShowChannelName();
}
