// Diagnostic logs: INI-shaped text files of lines "M%04d=<text>", one open, append and close per line so
// that the log is complete on disk whatever happens to the program.
#pragma once

#include <windows.h>

// The TV programs' log ERRMSG.INI beside the running program file. The first call of the process deletes
// the file and writes nothing; after line M1000 the file is deleted and numbering restarts at M0000.
void LogWrite(const char* text);

// Appends the line "M%04d=<text>" (text mode, so CR LF) to the file, creating it when missing.
// Returns FALSE when the file cannot be opened; nothing is written then.
BOOL LogAppendLine(const char* path, int counter, const char* text);

// The folder of the running program file joined with name; FALSE when the path does not fit.
BOOL LogPathBesideExe(const char* name, char* path, int size);
