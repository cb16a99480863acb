/*
 * Appends numbered lines to one text file under a module-wide lock, and starts afresh on a reset
 * text.
 */
#include "snaplog.h"

#include "dsbase/lock.h"
#include "suite/log.h"

namespace
{

const int kLastLine = 2000;

// Filters of several graphs log from their streaming threads.
DsCritSec g_logLock;
int g_line = 0;

} // namespace

void SnapLog(const char* text)
{
    char path[MAX_PATH];
    if (!LogPathBesideExe("ERRAX.INI", path, sizeof(path)))
        return;
    DsAutoLock lock(&g_logLock);
    if (text && lstrcmpiA(text, "INIT CLEAR") == 0) {
        DeleteFileA(path);
        g_line = 0;
    } else if (LogAppendLine(path, g_line, text)) {
        // Only a written line uses up its number; after 2000 comes 1.
        if (++g_line > kLastLine)
            g_line = 1;
    }
}
