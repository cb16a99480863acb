// Links to the suite's other programs: the program folder, the programs that must close before the TV
// program takes the card, the start of the outside country set-up program, and notices to outside programs.
#pragma once

#include <windows.h>

// The program folder becomes the current folder and is written as MVNTV.INI [DATA] PATH (empty when the
// folder has more than 63 characters).
void AppSetHomeDir();
// The folder of a program file: its path cut at the last backslash, a drive root keeping its backslash.
BOOL AppHomeDirOf(const char* exePath, char* folder, int size);

// Starts a program file of the current folder shown normally, by its full path, giving it the command line
// text; FALSE when it could not be started.
BOOL AppStartProgram(const char* file, const char* commandLine);

// Close the programs that hold the card, the remote-control receiver or a capture device. Each returns 1,
// except where its program stayed open (POWERVCR, MPW, VIDCAP, WINVCR): then 0.
int AppKill_HWSNAP();
int AppKill_VFW();
int AppKill_WINDVR();
int AppKill_WINVCR();
int AppKill_POWERVCR();
int AppKill_MPW();
int AppKill_VIDCAP();
int AppKill_TRAYAGENT();
int AppKill_AUDIOGRAB();
int AppKill_RMT();

// Starts the outside country set-up program when it exists and MVNTVFM.INI [Country] Code is 0, posting
// Power Off to the panel when asked to; returns 0 then, else 1.
int AppRunCountrySetup(int postPowerOff);
// Tells an outside DVD manager, when it runs, that the TV program takes the card.
void AppNotifyWinCinema(WPARAM wParam, LPARAM lParam);
