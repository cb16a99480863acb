#include "watchdog.h"

#include "guardheap.h"

#include <windows.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

namespace
{

// The case in progress; read by the watchdog thread.
struct CaseState {
    const uint8_t* data;
    size_t size;
    char savePath[MAX_PATH * 2];
    char label[128];
    volatile LONG running;
    volatile DWORD startTick;
    volatile ULONGLONG startCpuMs;
};
CaseState g_case;
CRITICAL_SECTION g_caseLock;

unsigned g_limitMs;
HANDLE g_faultEvent;
// The thread the cases run on.
HANDLE g_caseThread;

// Milliseconds the case thread has computed so far.
ULONGLONG CaseThreadCpuMs()
{
    FILETIME created, ended, kernel, user;
    if (!GetThreadTimes(g_caseThread, &created, &ended, &kernel, &user))
        return 0;
    const ULONGLONG k = (ULONGLONG)kernel.dwHighDateTime << 32 | kernel.dwLowDateTime;
    const ULONGLONG u = (ULONGLONG)user.dwHighDateTime << 32 | user.dwLowDateTime;
    return (k + u) / 10000;
}

// A case past its limit that has spent a quarter of it computing is in an endless loop; one that has mostly
// waited is given three times the limit before it counts as stuck, since a machine shared with other work can
// hold a process back for seconds.
bool CaseOverdue(DWORD elapsedMs, ULONGLONG startCpuMs)
{
    if (elapsedMs <= g_limitMs)
        return false;
    return elapsedMs > 3ull * g_limitMs || CaseThreadCpuMs() - startCpuMs >= g_limitMs / 4;
}
// What went wrong, filled by the thread that faulted before it wakes the watchdog.
char g_faultText[512];

void Report(const char* what, int exitCode)
{
    EnterCriticalSection(&g_caseLock);
    bool saved = g_case.savePath[0] && WatchdogSave(g_case.savePath, g_case.data, g_case.size);
    WatchdogPrint("FAILED %s: %s", g_case.label, what);
    if (saved)
        WatchdogPrint("  input kept as %s (%u bytes)", g_case.savePath, (unsigned)g_case.size);
    else
        WatchdogPrint("  the input could not be saved");
    LeaveCriticalSection(&g_caseLock);
    TerminateProcess(GetCurrentProcess(), (UINT)exitCode);
}

DWORD WINAPI WatchdogThread(void*)
{
    for (;;) {
        // A deadline check a few times a second; a fault wakes the thread at once.
        if (WaitForSingleObject(g_faultEvent, 100) == WAIT_OBJECT_0)
            Report(g_faultText, FUZZ_EXIT_FAULT);
        // The case's start is taken as one piece, and the clock read after it: a case that begins between
        // the two reads would otherwise seem to have run for a wrapped-round negative time.
        EnterCriticalSection(&g_caseLock);
        const bool running = g_case.running != 0;
        const DWORD startTick = g_case.startTick;
        const ULONGLONG startCpuMs = g_case.startCpuMs;
        LeaveCriticalSection(&g_caseLock);
        const DWORD elapsed = GetTickCount() - startTick;
        if (running && CaseOverdue(elapsed, startCpuMs)) {
            char text[128];
            _snprintf(text, sizeof(text), "still running after %u ms, %u ms of it computing (an endless loop?)",
                      (unsigned)elapsed, (unsigned)(CaseThreadCpuMs() - startCpuMs));
            text[sizeof(text) - 1] = 0;
            Report(text, FUZZ_EXIT_TIMEOUT);
        }
    }
}

// Hands the fault to the watchdog thread, which has a stack of its own (this one may have overflowed), and
// waits for the end.
void RaiseFault()
{
    SetEvent(g_faultEvent);
    Sleep(INFINITE);
}

const char* ExceptionName(DWORD code)
{
    switch (code) {
    case EXCEPTION_ACCESS_VIOLATION:
        return "access violation";
    case EXCEPTION_STACK_OVERFLOW:
        return "stack overflow";
    case EXCEPTION_INT_DIVIDE_BY_ZERO:
        return "integer division by zero";
    case EXCEPTION_INT_OVERFLOW:
        return "integer overflow";
    case EXCEPTION_ILLEGAL_INSTRUCTION:
        return "illegal instruction";
    case EXCEPTION_ARRAY_BOUNDS_EXCEEDED:
        return "array bounds exceeded";
    case EXCEPTION_DATATYPE_MISALIGNMENT:
        return "misaligned data";
    case EXCEPTION_PRIV_INSTRUCTION:
        return "privileged instruction";
    default:
        return "exception";
    }
}

LONG WINAPI OnUnhandled(EXCEPTION_POINTERS* info)
{
    const EXCEPTION_RECORD* r = info->ExceptionRecord;
    int n = _snprintf(g_faultText, sizeof(g_faultText), "%s (0x%08lX) at 0x%p", ExceptionName(r->ExceptionCode),
                      r->ExceptionCode, r->ExceptionAddress);
    if (r->ExceptionCode == EXCEPTION_ACCESS_VIOLATION && r->NumberParameters >= 2 && n > 0) {
        const uintptr_t address = (uintptr_t)r->ExceptionInformation[1];
        const char* kind = r->ExceptionInformation[0] == 1 ? "write" : r->ExceptionInformation[0] == 8 ? "execute" : "read";
        char where[160];
        if (!GuardHeapDescribeAddress(address, where, sizeof(where)))
            _snprintf(where, sizeof(where), "outside the guarded blocks");
        where[sizeof(where) - 1] = 0;
        _snprintf(g_faultText + n, sizeof(g_faultText) - n, ": %s of 0x%08lX, %s", kind, (unsigned long)address,
                  where);
    }
    g_faultText[sizeof(g_faultText) - 1] = 0;
    RaiseFault();
    return EXCEPTION_EXECUTE_HANDLER;
}

void OnAbort(int)
{
    strcpy(g_faultText, "abort() called (an assertion, or a C++ exception that nothing caught)");
    RaiseFault();
}

} // namespace

bool WatchdogStart(unsigned caseLimitMs)
{
    g_limitMs = caseLimitMs;
    InitializeCriticalSection(&g_caseLock);
    g_faultEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (!g_faultEvent || !DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(),
                                          &g_caseThread, 0, FALSE, DUPLICATE_SAME_ACCESS))
        return false;
    SetUnhandledExceptionFilter(OnUnhandled);
    signal(SIGABRT, OnAbort);
    // No error boxes of the system for a fault the runner reports itself.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    HANDLE t = CreateThread(nullptr, 64 * 1024, WatchdogThread, nullptr, 0, nullptr);
    if (!t)
        return false;
    CloseHandle(t);
    return true;
}

void WatchdogCaseBegin(const uint8_t* data, size_t size, const std::string& savePath, const std::string& label)
{
    EnterCriticalSection(&g_caseLock);
    g_case.data = data;
    g_case.size = size;
    lstrcpynA(g_case.savePath, savePath.c_str(), sizeof(g_case.savePath));
    lstrcpynA(g_case.label, label.c_str(), sizeof(g_case.label));
    g_case.startTick = GetTickCount();
    g_case.startCpuMs = CaseThreadCpuMs();
    g_case.running = 1;
    LeaveCriticalSection(&g_caseLock);
}

void WatchdogCaseEnd()
{
    g_case.running = 0;
}

bool WatchdogSave(const char* path, const uint8_t* data, size_t size)
{
    HANDLE f = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE)
        return false;
    DWORD put = 0;
    bool ok = size == 0 || (WriteFile(f, data, (DWORD)size, &put, nullptr) && put == size);
    return CloseHandle(f) && ok;
}

void WatchdogPrint(const char* format, ...)
{
    char line[1024];
    va_list args;
    va_start(args, format);
    int n = _vsnprintf(line, sizeof(line) - 2, format, args);
    va_end(args);
    if (n < 0 || n > (int)sizeof(line) - 2)
        n = sizeof(line) - 2;
    line[n++] = '\n';
    DWORD put;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), line, (DWORD)n, &put, nullptr);
}
