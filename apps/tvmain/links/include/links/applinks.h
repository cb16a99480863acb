// Links to the suite's other programs: the program folder, the programs that must close before the TV
// program takes the card, the starts of outside programs (country set-up, paint program, scheduler), and
// notices to outside programs.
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

// The routines that close the programs holding the card, shared with the remote panel.
#include "suite/appkill.h"

// Starts the outside country set-up program when it exists and MVNTVFM.INI [Country] Code is 0, posting
// Power Off to the panel when asked to; returns 0 then, else 1.
int AppRunCountrySetup(int postPowerOff);
// Tells an outside DVD manager, when it runs, that the TV program takes the card.
void AppNotifyWinCinema(WPARAM wParam, LPARAM lParam);

// Opens a picture file in the system's paint program (the accessories' Mspaint.exe, else the Windows
// folder's PBRUSH.EXE), shown normally; the result of the start (above 31 when started), 0 when neither
// program exists.
UINT AppRunPaint(const char* file);

// The scheduler's hidden window and the command that opens its schedule dialog.
static const char SCHED_CLASS[] = "MVN_SCHEDULE";
static const char SCHED_TITLE[] = "recplan";
static const char SCHED_EXEC[] = "timerrec.EXE";
enum { IDM_SCHED_OPEN = 2000 };
// Opens the schedule dialog of the running scheduler, starting the scheduler first when it does not run.
// TRUE when the scheduler's window was found and asked.
BOOL AppRunScheduler();
