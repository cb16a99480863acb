// The program's settings: MVNTV.INI (the user's state) and MVNTVFM.INI (installation and card choices) read
// into the state records of appstate.h and written back. One table of rows serves both directions, so that a
// key is loaded and saved from the same row. The load only sets values; the panel shows them (DesktopIni,
// panel/panelapply.h).
#pragma once

#include "settings/appstate.h"

// How a row takes part in the load and the save.
enum SETTING_WHEN : unsigned {
    SET_LOAD = 0x1,            // read by the load
    SET_SAVE = 0x2,            // written by the save
    SET_SAVE_WITH_VIDEO = 0x4, // written by the save unless the program runs without video
    SET_KEEP = 0x8,            // a missing key keeps the value as it stands instead of the row's default
    SET_WRITE_BACK = 0x10,     // written back to its file once the load has read it
};

// One key: its section and name, the value it fills (a number, or a text of textSize characters), its file,
// the default for a missing key and when it is read and written.
struct SETTING_ROW {
    const char* section;
    const char* key;
    int* value;
    const char* file;
    int def;
    unsigned when;
    char* text;
    int textSize;
};
// The table's rows in the order the save writes them.
const SETTING_ROW* SettingRows(int* count);

// The load (the table, then the rules that tie keys together) and the save.
void SettingsLoad();
void SettingsSave();

// The pieces of the load that need no file, for the callers and tests that check them.
struct SOURCE_SWITCHES {
    int cable, air, composite, svhs;
};
// The source to use for a stored source whose switch may be off. *complaint receives the log line for a
// refused tuner source, or null.
int DesktopSourceValidate(int source, const SOURCE_SWITCHES& on, const char** complaint);
// A value read as unsigned and limited to limit.
int DesktopLimitUnsigned(int value, int limit);
// A default picture value outside 0 .. 255 becomes 128.
int DesktopPictureDefault(int value);
// A sound mode other than 2, 3, 4, 8, 9, 10 becomes 2.
int DesktopMtsValidate(int mode);
// The slide mode limited to the menu commands 4061 .. 4064.
int DesktopSlideModeClamp(int mode);
// The JPEG twin of a snapshot name: its last four characters replaced by ".JPG".
void DesktopJpegName(const char* bmp, char* jpg, int size);

// The video frame's fixed rectangle; 1 when MVNTVFM.INI [VFW] FixPos is set, else 0 (a centred 640 x 480).
int FrameFixPosRead(int* x, int* y, int* width, int* height);
// FrameFixPosRead's rectangle from its keys and the screen size.
FRAMEPOS FrameFixPosCompute(int fixPos, const FRAMEPOS& fixed, int screenWidth, int screenHeight);
