// Trace lines of the platform pieces to the debugger output (OutputDebugString), each behind the name of the
// piece that wrote it ("card: ...", "dsbase: ..."), so that WINEDEBUG=+debugstr shows who said what.
#pragma once

#include <stdarg.h>

// One line: the prefix, the formatted text (cut to fit 512 characters) and a line end.
void DbgTraceV(const char* prefix, const char* format, va_list args);
