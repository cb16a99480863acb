/*
 * Reads a process's recorded log back, split into lines and filtered by operation; every read
 * opens the file afresh, so later entries show up.
 */
#include "rec_backend.h"

#include <stdio.h>
#include <string.h>

std::string RecLogPath(unsigned long pid)
{
    char path[40];
    snprintf(path, sizeof(path), ".\\TVREC.%lu.LOG", pid);
    return path;
}

std::vector<std::string> RecLogLines(unsigned long pid)
{
    std::vector<std::string> lines;
    FILE* f = fopen(RecLogPath(pid).c_str(), "r");
    if (!f)
        return lines;
    char buf[256];
    // A line over 255 characters comes back as several entries.
    while (fgets(buf, sizeof(buf), f)) {
        size_t n = strlen(buf);
        while (n && (buf[n - 1] == '\n' || buf[n - 1] == '\r'))
            buf[--n] = 0;
        lines.push_back(buf);
    }
    fclose(f);
    return lines;
}

std::vector<std::string> RecCalls(unsigned long pid, const char* op)
{
    std::vector<std::string> out;
    // The parenthesis keeps a name from matching longer names that start with it.
    const std::string prefix = std::string(op) + "(";
    for (const std::string& line : RecLogLines(pid)) {
        if (line.compare(0, prefix.size(), prefix) == 0)
            out.push_back(line);
    }
    return out;
}
