/*
 * Runs helper processes for tests and follows them through the text log they write. A Standin
 * starts a process with a log path and a role, then finds its window by waiting for the ready line
 * in that log, so Start has to come before WaitReady. The waiting functions poll, look at least
 * once even with a time-out of 0, and call PumpFor between looks. The log is read afresh at each
 * look, which keeps no state between calls.
 */
#include "standinkit.h"

#include "testsupport.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

using namespace testsupport;

namespace standin
{

std::string Exe()
{
    const char* build = getenv("SUITE_BUILD_DIR");
    if (!build || !*build)
        return ExeDir() + "\\..\\..\\..\\standins\\standin_logwin.exe";
    return HostPathToWin(std::string(build) + "/standins/standin_logwin.exe");
}

bool RemoveWhenFree(const std::string& path, DWORD timeoutMs)
{
    const DWORD start = GetTickCount();
    for (;;) {
        RemoveFile(path);
        if (!FileExists(path))
            return true;
        // The unsigned difference stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10
        // is 32 ms.
        if (GetTickCount() - start >= timeoutMs)
            return false;
        PumpFor(20);
    }
}

std::string FreshLog(const char* name)
{
    const std::string path = ExeDir() + "\\" + name;
    DeleteFileA(path.c_str());
    return path;
}

Standin::~Standin()
{
    Kill();
}

void Standin::Kill()
{
    if (!pi_.hProcess)
        return;
    // A process that has already ended keeps its own exit code; only a running one is terminated,
    // with 99. The wait afterwards gives it time to be gone before its files are deleted.
    if (WaitForSingleObject(pi_.hProcess, 0) == WAIT_TIMEOUT) {
        TerminateProcess(pi_.hProcess, 99);
        WaitForSingleObject(pi_.hProcess, 5000);
    }
    CloseHandle(pi_.hThread);
    CloseHandle(pi_.hProcess);
    // Cleared handles make a second Kill, such as the destructor's, do nothing.
    pi_ = PROCESS_INFORMATION();
}

std::string CopyAs(const std::string& folder, const std::string& fileName)
{
    // The result is ignored because the folder may exist already; if it could not be made, the
    // copy below fails and "" is returned.
    CreateDirectoryA(folder.c_str(), nullptr);
    const std::string path = folder + "\\" + fileName;
    return CopyFileA(Exe().c_str(), path.c_str(), FALSE) ? path : "";
}

namespace
{
struct ROLE_PROGRAM {
    const char* role;
    const char* file;
};
const ROLE_PROGRAM kRolePrograms[] = {{"audiograb", "audiograb.EXE"}, {"fm", "fmmain.EXE"}};
} // namespace

std::string ProgramOf(const std::string& role, const std::string& folder)
{
    for (const ROLE_PROGRAM& r : kRolePrograms) {
        if (role == r.role) {
            const std::string copy = folder + "\\" + r.file;
            // An existing copy is used as it is, since a running program's file could not be
            // overwritten.
            return FileExists(copy) ? copy : CopyAs(folder, r.file);
        }
    }
    return "";
}

void RemovePrograms(const std::string& folder)
{
    for (const ROLE_PROGRAM& r : kRolePrograms)
        RemoveWhenFree(folder + "\\" + r.file);
    // Removes the folder only when it is empty, so a copy still in use or another file keeps it.
    RemoveDirectoryA(folder.c_str());
}

bool Standin::Start(const std::string& log, const std::string& role, const std::string& options,
                    const std::string& program)
{
    log_ = log;
    role_ = role;
    // Only the log path is quoted; role and options go in as they are, so options may hold several
    // words, as in "C:\\t\\a.log" tv stay.
    std::string args = "\"" + log + "\" " + role;
    if (!options.empty())
        args += " " + options;
    return StartProgram(program.empty() ? Exe() : program, args, &pi_);
}

HWND Standin::WaitReady(DWORD timeoutMs)
{
    const std::string prefix = "ready " + role_ + " pid=" + std::to_string(pi_.dwProcessId) + " hwnd=";
    const int at = WaitLine(log_, prefix, timeoutMs);
    if (at < 0)
        return nullptr;
    const std::vector<std::string> lines = ReadLog(log_);
    // The handle is read as a decimal number that ends at the first character that is not a digit.
    window_ = (HWND)(INT_PTR)atoi(lines[at].c_str() + prefix.size());
    return window_;
}

bool Standin::WaitExit(DWORD timeoutMs)
{
    return pi_.hProcess && WaitForSingleObject(pi_.hProcess, timeoutMs) == WAIT_OBJECT_0;
}

bool Standin::Running() const
{
    return pi_.hProcess && WaitForSingleObject(pi_.hProcess, 0) == WAIT_TIMEOUT;
}

std::vector<std::string> ReadLog(const std::string& path)
{
    std::vector<std::string> lines;
    HANDLE f = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE)
        return lines;
    std::string text;
    char buf[65536];
    DWORD got = 0;
    while (ReadFile(f, buf, sizeof(buf), &got, nullptr) && got > 0)
        text.append(buf, got);
    CloseHandle(f);
    size_t start = 0;
    for (;;) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            break; // a line still being written is not complete
        std::string line = text.substr(start, end - start);
        // Lines may end in CR LF or LF: "a\\r\\nb" gives the single line "a", as "b" has no line
        // end yet.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

std::vector<LogMsg> Messages(const std::string& path, const std::string& role, UINT message)
{
    std::vector<LogMsg> out;
    const std::vector<std::string> lines = ReadLog(path);
    for (size_t i = 0; i < lines.size(); i++) {
        char r[64], w[64], o[16];
        unsigned m = 0;
        unsigned long wp = 0, t = 0;
        long lp = 0;
        // All seven fields must match, so other kinds of log line are skipped. The widths leave
        // room for the terminating zero in each buffer, and a longer word makes the line fail to
        // match.
        if (sscanf(lines[i].c_str(), "msg %63s %63s %u %lu %ld %15s t=%lu", r, w, &m, &wp, &lp, o, &t) != 7)
            continue;
        if ((!role.empty() && role != r) || (message && message != m))
            continue;
        // The stored index counts all log lines, so it can be compared with what FindLine returns.
        out.push_back(LogMsg{(int)i, r, w, o, m, wp, lp, (DWORD)t});
    }
    return out;
}

int FindLine(const std::vector<std::string>& lines, const std::string& prefix, int from)
{
    for (size_t i = from < 0 ? 0 : (size_t)from; i < lines.size(); i++) {
        // A line shorter than the prefix compares unequal; an empty prefix matches the first line
        // looked at.
        if (lines[i].compare(0, prefix.size(), prefix) == 0)
            return (int)i;
    }
    return -1;
}

int WaitLine(const std::string& path, const std::string& prefix, DWORD timeoutMs)
{
    const DWORD start = GetTickCount();
    for (;;) {
        const int at = FindLine(ReadLog(path), prefix);
        if (at >= 0)
            return at;
        if (GetTickCount() - start >= timeoutMs)
            return -1;
        PumpFor(20);
    }
}

} // namespace standin
