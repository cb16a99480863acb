// What the TV program does before its panel exists: settings files made writable and seeded, the suite-wide
// single-instance record, the first-run hand-off, the programs that hold the card closed, the remote poll
// period.
#pragma once

#include <windows.h>

// 1 to go on, 0 to end the program.
int AppPreInit(HINSTANCE instance);

// The remote poll period from MVNTVFM.INI [Remote] GpioTimer (read as unsigned) and [Remote] Remote.
UINT AppRemotePollPeriod(UINT gpioTimer, int remote);

// Deletes the help index of the program's help file (the help system rebuilds it when it is missing).
void AppHelpIndexRemove();
