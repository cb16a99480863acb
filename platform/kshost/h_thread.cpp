/*
 * Keeps an emulated IRQL and a list of held locks for each Win32 thread, and wraps Win32 module,
 * path and registry calls. The record hangs off one TLS index: DllMain allocates the index at
 * process attach, State creates a thread's record on first use, and ThreadDetach frees it. The
 * IRQL and lock functions touch the calling thread's record alone, so they need no locking.
 */
#include "hostcore.h"

#include <windows.h>
#include <shlwapi.h>

#include <string.h>

namespace kshost {
namespace {

// What the kernel keeps per thread. Its address is the thread's kernel thread object.
struct ThreadState {
    uint8_t irql;
    int held;
    void* locks[32];
};

DWORD g_tls = TLS_OUT_OF_INDEXES;

// Creating the record on demand also covers threads that were running before the DLL was loaded.
// Zeroed memory means PASSIVE_LEVEL with no locks held.
ThreadState* State()
{
    ThreadState* state = (ThreadState*)TlsGetValue(g_tls);
    if (!state) {
        state = (ThreadState*)HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(ThreadState));
        TlsSetValue(g_tls, state);
    }
    return state;
}

} // namespace

void ThreadAttach()
{
    if (g_tls == TLS_OUT_OF_INDEXES)
        g_tls = TlsAlloc();
}

void ThreadDetach()
{
    if (g_tls == TLS_OUT_OF_INDEXES)
        return;
    if (void* state = TlsGetValue(g_tls)) {
        HeapFree(GetProcessHeap(), 0, state);
        TlsSetValue(g_tls, nullptr);
    }
}

uint8_t CurrentIrql()
{
    return State()->irql;
}

void DpcReleaseHeld(void* thread);

void SetIrql(uint8_t irql)
{
    ThreadState* state = State();
    // True when the level crosses from DISPATCH_LEVEL or above to below it: 2 to 0 counts, 31 to 2
    // does not. The new level is stored before DpcReleaseHeld runs, so CurrentIrql already returns
    // it there.
    bool dropping = state->irql >= kDispatchLevel && irql < kDispatchLevel;
    state->irql = irql;
    if (dropping)
        DpcReleaseHeld(state);
}

void* CurrentThreadObject()
{
    return State();
}

int HeldLockCount()
{
    return State()->held;
}

void* HeldLock(int index)
{
    ThreadState* state = State();
    return index >= 0 && index < state->held ? state->locks[index] : nullptr;
}

void NoteLockAcquired(void* lock)
{
    ThreadState* state = State();
    if (state->held < (int)(sizeof(state->locks) / sizeof(state->locks[0])))
        state->locks[state->held++] = lock;
}

void NoteLockReleased(void* lock)
{
    ThreadState* state = State();
    // Locks may be released in any order; a lock listed twice loses its newest entry. With A, B, C
    // held, releasing B stops at i = 1 and moves one pointer down, leaving A, C. An unlisted lock
    // changes nothing.
    for (int i = state->held - 1; i >= 0; --i) {
        if (state->locks[i] == lock) {
            memmove(&state->locks[i], &state->locks[i + 1], (state->held - i - 1) * sizeof(void*));
            --state->held;
            return;
        }
    }
}

void* ModuleLoad(const char* path)
{
    return LoadLibraryA(path);
}

void* ModuleProc(void* module, const char* name)
{
    return (void*)GetProcAddress((HMODULE)module, name);
}

void ModuleFree(void* module)
{
    FreeLibrary((HMODULE)module);
}

bool ModuleImage(void* module, const void** start, size_t* size)
{
    // A module handle is the image's base address, so the PE headers can be read straight from it.
    const IMAGE_DOS_HEADER* dos = (const IMAGE_DOS_HEADER*)module;
    if (!dos || dos->e_magic != IMAGE_DOS_SIGNATURE)
        return false;
    const IMAGE_NT_HEADERS* nt = (const IMAGE_NT_HEADERS*)((const char*)module + dos->e_lfanew);
    *start = module;
    *size = nt->OptionalHeader.SizeOfImage;
    return true;
}

void* NtdllProc(const char* name)
{
    static HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    return (void*)GetProcAddress(ntdll, name);
}

void WindowsFolder(wchar_t* path, size_t chars)
{
    wchar_t folder[MAX_PATH] = L"C:\\windows";
    GetWindowsDirectoryW(folder, MAX_PATH);
    wcsncpy(path, L"\\??\\", chars);
    wcsncat(path, folder, chars - wcslen(path) - 1);
}

void ExitAfterBugCheck()
{
    // A bug check ends the system; here it ends the process, visibly, instead of running on in a broken state.
    TerminateProcess(GetCurrentProcess(), 3);
}

void HostShutdown();

} // namespace kshost

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID)
{
    switch (reason) {
    case DLL_PROCESS_ATTACH:
        kshost::ThreadAttach();
        break;
    case DLL_THREAD_DETACH:
        kshost::ThreadDetach();
        break;
    case DLL_PROCESS_DETACH:
        // HostShutdown goes first: a State call after ThreadDetach would allocate a new record for
        // this thread.
        kshost::HostShutdown();
        kshost::ThreadDetach();
        break;
    }
    return TRUE;
}

namespace kshost {

void YieldThread()
{
    SwitchToThread();
}

} // namespace kshost

namespace kshost {

void RegistryDeleteTree(const wchar_t* machineSubkey)
{
    SHDeleteKeyW(HKEY_LOCAL_MACHINE, machineSubkey);
}

void RegistryEnsureKey(const char* machineSubkey)
{
    HKEY key;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, machineSubkey, 0, nullptr, 0, KEY_READ, nullptr, &key, nullptr) ==
        ERROR_SUCCESS)
        RegCloseKey(key);
}

} // namespace kshost
