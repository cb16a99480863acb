// A stand-in for the card configuration utility, copied as "cardconfig.EXE" where the library looks for it.
// It records how it was started in .\CARDCONFIG.RUN of its current folder (its full command line, the show
// state and flags of its start-up information, its process id, the file it was started from), becomes idle
// for the starter, and then
// stays until the test signals the named event "CARDCONFIG.RELEASE" (at most 30 s), so that the test sees
// whether its starter waited for it.
#include <windows.h>

#include <stdio.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    STARTUPINFOA si;
    ZeroMemory(&si, sizeof(si));
    si.cb = sizeof(si);
    GetStartupInfoA(&si);
    char module[MAX_PATH] = "";
    GetModuleFileNameA(nullptr, module, sizeof(module));
    // Written whole under another name, so the test never reads half a record.
    FILE* f = fopen("CARDCONFIG.TMP", "w");
    if (f) {
        fprintf(f, "cmdline=%s\nshow=%u\nflags=%lu\npid=%lu\nmodule=%s\n", GetCommandLineA(),
                (unsigned)si.wShowWindow, si.dwFlags, GetCurrentProcessId(), module);
        fclose(f);
        MoveFileExA("CARDCONFIG.TMP", "CARDCONFIG.RUN", MOVEFILE_REPLACE_EXISTING);
    }
    // Waiting on the message queue, as a dialog does, marks the program as ready for input: its starter's
    // wait for that ends here.
    HANDLE release = OpenEventA(SYNCHRONIZE, FALSE, "CARDCONFIG.RELEASE");
    const DWORD end = GetTickCount() + 30000;
    for (;;) {
        const DWORD now = GetTickCount();
        if ((LONG)(end - now) <= 0)
            break;
        const DWORD rc = MsgWaitForMultipleObjects(release ? 1 : 0, &release, FALSE, end - now, QS_ALLINPUT);
        if (rc != WAIT_OBJECT_0 + (release ? 1 : 0))
            break; // released, timed out or failed
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageA(&msg);
    }
    if (release)
        CloseHandle(release);
    return 0;
}
