/*
 * Builds one trace line on the stack and sends it whole.
 */
#include "dbgtrace/dbgtrace.h"

#include <windows.h>

#include <stdio.h>
#include <string.h>

void DbgTraceV(const char* prefix, const char* format, va_list args)
{
    char line[512];
    lstrcpynA(line, prefix, sizeof(line) - 2);
    const size_t head = strlen(line);
    _vsnprintf(line + head, sizeof(line) - head - 2, format, args);
    // _vsnprintf may leave cut text unterminated; ending at 510 keeps room for newline and null.
    line[sizeof(line) - 2] = 0;
    const size_t n = strlen(line);
    line[n] = '\n';
    line[n + 1] = 0;
    OutputDebugStringA(line);
}
