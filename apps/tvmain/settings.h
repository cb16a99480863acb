// Loading and saving the program's settings: MVNTV.INI (the user's state) and MVNTVFM.INI (installation and
// card choices) turned into the process-wide values of appstate.h and back.
#pragma once

// Mode 1 loads, mode 2 saves the user-changeable settings; any other mode does nothing. Returns 1.
int DesktopIni(int mode);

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
