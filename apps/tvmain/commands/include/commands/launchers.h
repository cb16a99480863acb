// The panel's launchers of outside programs (teletext, DVD authoring, help): their text rules.
#pragma once

#include <windows.h>

// The teletext command line of MVNTVFM.INI [TV] WSTapp: the text before its first ";", without the blanks
// that end it.
void TeletextCommandLine(const char* setting, char* line, int size);
// The compiled help file beside a .HLP file: the name with ".HLP" replaced by ".CHM"; FALSE for a name that
// does not end in ".HLP" or does not fit.
BOOL HelpChmName(const char* hlp, char* chm, int size);
