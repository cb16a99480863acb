// Starting another program: the way every program of the suite starts the others, with a command line and
// a show flag, keeping no handle. A started program is found afterwards by its window or by the handle it
// publishes.
#pragma once

#include <windows.h>

// Starts the program with one optional argument (null or empty for none), shown as asked, and returns once
// the program waits for input or after the system's limit, as WinExec does; the result is WinExec's
// (above 31 when started). The program path and the argument come from settings files and the registry, so
// each is quoted and passed as one item: a blank or a quote in them never makes an extra argument. A text
// that cannot be quoted as one item (it holds a quote or a line break) is refused with ERROR_BAD_FORMAT.
UINT ProgramStart(const char* program, const char* argument, UINT show);

// The command line ProgramStart passes: the program quoted, then the argument quoted. FALSE when either
// cannot be quoted as one item or the line does not fit.
BOOL ProgramCommandLine(const char* program, const char* argument, char* line, int size);
