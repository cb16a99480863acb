#include "cardconfig.h"

#include "suite/log.h"

#include <stdarg.h>
#include <stdio.h>

namespace
{

// In the current folder, which the utility makes its program folder first.
const char kLogPath[] = ".\\ERRMSG.INI";
const char kClear[] = "INIT CLEAR";

int g_line = 1;

} // namespace

void CardLog(const char* text)
{
    if (!text)
        return;
    if (lstrcmpiA(text, kClear) == 0) {
        DeleteFileA(kLogPath);
        g_line = 1;
        return;
    }
    if (LogAppendLine(kLogPath, g_line, text))
        g_line++;
}

void CardLogf(const char* format, ...)
{
    char text[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    CardLog(text);
}
