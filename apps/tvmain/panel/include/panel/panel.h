// tvmain's skinned control panel: its widgets (the status field and the copy that shows the channel name),
// its painting and the parts of its picture that other parts redraw, its skin loading, and the capture menu.
// The buttons are in skinbuttons.h, the panel's state shared with the other parts in settings/appstate.h.
#pragma once

#include "skin/textbox.h"

#include <windows.h>

extern TEXTBOX statusBox;      // the panel's status field
extern TEXTBOX channelNameBox; // the status field's copy that shows the channel name (made at start-up)
extern RECT panelDrawRect;     // the area whose buttons the skinned panel redraws

// Puts the widgets and every skin record and button back to their state before the panel exists.
void PanelReset();

// WM_PAINT of the panel.
void DesktopOnPaint(HWND window);
// Paints the buttons that overlap the rectangle.
void DesktopPaintButtons(HWND window, const RECT* rect);
// The source picture for MVNTV.INI [VFW] Source (read into the current source).
void DesktopDrawSource();
// The sound-mode picture and the channel number (blank on the other sources).
void DesktopDrawChannel();
// One character of the DIGITS strip: the cell of a digit, of ":", or the blank cell.
void DesktopDrawDigit(int x, int y, int cellWidth, int cellHeight, char character);
// The stereo and second-language dots from the received sound status, at most once per clock second.
void DesktopDrawStatus();

// The encoder text of the status field from MVNTVFM.INI [QL5840] Format, Standard and Bitrate: the format's
// last word, its picture size for the standard (before the "/" for NTSC and PAL_M, after it otherwise), the
// bit rate and "MB"; empty for an empty format.
void DesktopEncoderText(const char* format, const char* standard, const char* bitrate, char* out, int size);
// The pictures of the two dots for a received sound status: stereo 0x2 lights the green dot, a second
// language 0x4 the red one; black otherwise.
void DesktopStatusDots(int status, int* stereoPicture, int* secondPicture);

// The resource bitmaps of the skin table, then the skin files of the SKIN folder over them.
void DesktopLoadSkinBitmaps(HINSTANCE instance);
void DesktopLoadSkin();
// Frees every skin bitmap.
void DesktopFreeSkin();
// The logo picture and time from MVNTVFM.INI [TV] Logo and LogoMsec; the brand picture from [AP] Brand.
void SkinLogoLoad();
void SkinBrandLoad();
// With the skinned frame border on, the border added to a frame rectangle (any pointer may be null).
void SkinFrameBorderAdd(int* x, int* y, int* width, int* height);
// Hot spots of the video frame: there are none.
int FrameHotspotHit(int x, int y);

// The capture menu of the video frame, built once at start-up in the "POPUP" menu's second sub-menu.
void DesktopCaptureMenu();
// The language of the capture menu's pictures: MVNTVFM.INI [LangSet] Lang, else the system's language.
enum CAPMENU_LANG { CAPLANG_CH, CAPLANG_EN, CAPLANG_GM, CAPLANG_JP, CAPLANG_SP, CAPLANG_TW };
CAPMENU_LANG CaptureMenuLanguage(const char* lang, LANGID systemLanguage);

// Mode 1 loads the settings (settings/settings.h) and shows them on the panel (PanelApplySettings); mode 2
// saves them; any other mode does nothing. Returns 1.
int DesktopIni(int mode);
// What the loaded settings change on the panel's menu: a card without sound-mode switching loses its item,
// and the check marks follow the switches.
void PanelApplySettings();
