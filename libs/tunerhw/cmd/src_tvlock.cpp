#include "cmd/tvlock.h"

#include "core/tvstate.h"

#include "suite/ini.h"

#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace
{

const char kSection[] = "NVWDM";
const char kHolderSection[] = "NVWDM.Holders";
const char kMutexName[] = "MVNV_I2C.NVWDM";

// Held only for a few INI reads and writes; a process that stalls inside it does not stop the others for
// longer than this.
const DWORD kLockWaitMs = 2000;

const char* const kFlagNames[WDM_FLAG_COUNT] = {
    "drvInitial", "chChanging", "i2cAccessing", "rmAccessing", "rmDisable", "srcSetting", "mtsSetting",
};

// A process as a holder: its id and its start time, so that a later process given the same id is not
// taken for it. The start time is 0 where the system does not tell it (the Windows 9x family).
struct Holder {
    DWORD pid;
    ULONGLONG start;
};

enum { MAX_HOLDERS = 16, HOLDER_TEXT = 16 * 28 + 1 };

ULONGLONG ProcessStart(HANDLE process)
{
    FILETIME created, exited, kernel, user;
    if (!GetProcessTimes(process, &created, &exited, &kernel, &user))
        return 0;
    return (ULONGLONG)created.dwHighDateTime << 32 | created.dwLowDateTime;
}

Holder Self()
{
    static Holder self = {0, 0};
    if (!self.pid) {
        self.start = ProcessStart(GetCurrentProcess());
        self.pid = GetCurrentProcessId();
    }
    return self;
}

bool SameHolder(const Holder& a, const Holder& b)
{
    return a.pid == b.pid && a.start == b.start;
}

bool IsRunning(const Holder& h)
{
    const Holder self = Self();
    if (h.pid == self.pid)
        return h.start == self.start;
    HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | SYNCHRONIZE, FALSE, h.pid);
    if (!process) // a process we may not look at still runs; a missing one does not
        return GetLastError() == ERROR_ACCESS_DENIED;
    bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    if (running && h.start) {
        const ULONGLONG start = ProcessStart(process);
        if (start && start != h.start)
            running = false; // the id now belongs to another process
    }
    CloseHandle(process);
    return running;
}

// The holders of a flag as stored; entries that do not parse are dropped, and at most MAX_HOLDERS are kept.
int ReadHolders(WdmFlag flag, Holder* out)
{
    char text[HOLDER_TEXT];
    GetPrivateProfileStringA(kHolderSection, kFlagNames[flag], "", text, sizeof(text), TV_INI_INTERLOCK);
    int n = 0;
    char* p = text;
    while (*p && n < MAX_HOLDERS) {
        while (*p == ',' || *p == ' ')
            p++;
        char* tok = p;
        while (*p && *p != ',' && *p != ' ')
            p++;
        if (*p)
            *p++ = 0;
        char* colon = strchr(tok, ':');
        if (!colon || colon == tok || strlen(colon + 1) != 16)
            continue;
        *colon = 0;
        char* end = nullptr;
        const unsigned long pid = strtoul(tok, &end, 10);
        if (*end || !pid)
            continue;
        const ULONGLONG start = strtoull(colon + 1, &end, 16);
        if (*end)
            continue;
        out[n].pid = (DWORD)pid;
        out[n].start = start;
        n++;
    }
    return n;
}

void WriteHolders(WdmFlag flag, const Holder* list, int n)
{
    if (n == 0) {
        WritePrivateProfileStringA(kHolderSection, kFlagNames[flag], nullptr, TV_INI_INTERLOCK);
        return;
    }
    char text[HOLDER_TEXT] = "";
    size_t used = 0;
    for (int i = 0; i < n; i++) {
        int w = snprintf(text + used, sizeof(text) - used, "%s%lu:%08lX%08lX", i ? "," : "",
                         (unsigned long)list[i].pid, (unsigned long)(list[i].start >> 32),
                         (unsigned long)(list[i].start & 0xFFFFFFFFu));
        if (w < 0 || (size_t)w >= sizeof(text) - used)
            break;
        used += (size_t)w;
    }
    WritePrivateProfileStringA(kHolderSection, kFlagNames[flag], text, TV_INI_INTERLOCK);
}

// Removes this process and the processes that no longer run from the list; returns the new count.
int DropSelfAndEnded(Holder* list, int n)
{
    const Holder self = Self();
    int kept = 0;
    for (int i = 0; i < n; i++) {
        if (!SameHolder(list[i], self) && IsRunning(list[i]))
            list[kept++] = list[i];
    }
    return kept;
}

// Removes the processes that no longer run from the list; returns the new count.
int DropEnded(Holder* list, int n)
{
    int kept = 0;
    for (int i = 0; i < n; i++) {
        if (IsRunning(list[i]))
            list[kept++] = list[i];
    }
    return kept;
}

void WriteValue(WdmFlag flag, int value)
{
    IniWriteInt(kSection, kFlagNames[flag], value, TV_INI_INTERLOCK);
}

HANDLE g_lock;

HANDLE LockHandle()
{
    if (!g_lock)
        g_lock = CreateMutexA(nullptr, FALSE, kMutexName);
    return g_lock;
}

} // namespace

WdmFlagLock::WdmFlagLock() : WdmFlagLock(kLockWaitMs)
{
}

WdmFlagLock::WdmFlagLock(DWORD waitMs) : mutex_(LockHandle()), owned_(false)
{
    if (mutex_) {
        // An abandoned mutex (its owner ended inside) is ours all the same.
        const DWORD rc = WaitForSingleObject(mutex_, waitMs);
        owned_ = rc == WAIT_OBJECT_0 || rc == WAIT_ABANDONED;
    }
}

WdmFlagLock::~WdmFlagLock()
{
    if (owned_)
        ReleaseMutex(mutex_);
}

void WdmFlagLockClose()
{
    if (g_lock)
        CloseHandle(g_lock);
    g_lock = nullptr;
}

const char* WdmFlagName(WdmFlag flag)
{
    return flag >= 0 && flag < WDM_FLAG_COUNT ? kFlagNames[flag] : "";
}

int WdmFlagRead(WdmFlag flag)
{
    // The profile functions rewrite the whole file for every change; a read waits for a change to end.
    WdmFlagLock lock;
    const int value = IniReadInt(kSection, kFlagNames[flag], 0, TV_INI_INTERLOCK);
    if (value == 0)
        return 0;
    // A flag whose holders have all ended was left by programs that died in the middle of an operation:
    // nothing runs any more, so it reads idle at once instead of waiting for the next attach or detach.
    // A value with no holder listed was written by a program that keeps none and is taken as it stands.
    Holder list[MAX_HOLDERS];
    const int listed = ReadHolders(flag, list);
    if (listed == 0)
        return value;
    const int running = DropEnded(list, listed);
    if (running == listed)
        return value;
    if (lock.owned()) {
        WriteHolders(flag, list, running);
        if (running == 0)
            WriteValue(flag, 0);
    }
    return running == 0 ? 0 : value;
}

void WdmFlagHold(WdmFlag flag, int value)
{
    WdmFlagLock lock;
    Holder list[MAX_HOLDERS + 1];
    int n = DropSelfAndEnded(list, ReadHolders(flag, list));
    list[n++] = Self();
    WriteHolders(flag, list, n);
    WriteValue(flag, value);
}

void WdmFlagRelease(WdmFlag flag)
{
    WdmFlagLock lock;
    Holder list[MAX_HOLDERS];
    const int n = DropSelfAndEnded(list, ReadHolders(flag, list));
    WriteHolders(flag, list, n);
    if (n == 0)
        WriteValue(flag, flag == WDM_CH_CHANGING ? 1 : 0);
}

int WdmFlagTryHold(WdmFlag flag, int value)
{
    WdmFlagLock lock;
    Holder list[MAX_HOLDERS + 1];
    int n = DropSelfAndEnded(list, ReadHolders(flag, list));
    if (n > 0)
        return 0;
    list[n++] = Self();
    WriteHolders(flag, list, n);
    WriteValue(flag, value);
    return 1;
}

void WdmChChangingConsume()
{
    WdmFlagLock lock;
    Holder list[MAX_HOLDERS];
    if (WdmFlagRead(WDM_CH_CHANGING) == 2 && DropSelfAndEnded(list, ReadHolders(WDM_CH_CHANGING, list)) > 0)
        return;
    WriteValue(WDM_CH_CHANGING, 0);
}

void WdmFlagsReset()
{
    WdmFlagLock lock;
    for (int f = 0; f < WDM_FLAG_COUNT; f++) {
        const WdmFlag flag = (WdmFlag)f;
        Holder list[MAX_HOLDERS];
        const int n = DropSelfAndEnded(list, ReadHolders(flag, list));
        WriteHolders(flag, list, n);
        if (n == 0)
            WriteValue(flag, 0);
    }
}

int WdmChannelFree()
{
    const DWORD start = GetTickCount();
    // A running remote read of another process ends within a few milliseconds: a hundred looks at it, each
    // with the lock released in between so that its reader can end it.
    for (int look = 0; look < 100; look++) {
        const DWORD spent = GetTickCount() - start;
        if (spent >= kLockWaitMs)
            return 0;
        WdmFlagLock lock(kLockWaitMs - spent);
        if (!lock.owned())
            return 0; // a program stalled inside the lock: nothing is known, nothing is tuned
        if (WdmFlagRead(WDM_CH_CHANGING) == 2)
            return 0;
        // While a driver load runs (or a process has attached and not yet loaded) the tuner is not ours to
        // write.
        if (WdmFlagRead(WDM_DRV_INITIAL))
            return 0;
        if (!WdmFlagRead(WDM_RM_ACCESSING))
            return 1;
    }
    return 0;
}
