// A stand-in for the outside capture service K7CAP46 and its Windows 9x server program, for the service
// controller's tests.
//
//   k7cap.exe service <ms>|never   runs as the service K7CAP46 (the tests register it with the service
//                                   control manager): it reports start-pending, reaches running after the
//                                   given time (never: stays start-pending, and ends by itself after a
//                                   minute), and stops when told.
//   K7Svr98.exe <word>              a copy as the 9x server: appends "word=<word> known=<start|stop|other>
//                                   show=<n>" to k7svr98.log in its own folder and ends.
#include "svrwords.h"

#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace
{

SERVICE_STATUS_HANDLE g_status;
SERVICE_STATUS g_state;
HANDLE g_stop;
DWORD g_runAfterMs = 0;
bool g_never = false;

void Report(DWORD state)
{
    g_state.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    g_state.dwCurrentState = state;
    g_state.dwControlsAccepted = state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP : 0;
    g_state.dwWin32ExitCode = NO_ERROR;
    g_state.dwWaitHint = state == SERVICE_START_PENDING ? 30000 : 0;
    g_state.dwCheckPoint++;
    SetServiceStatus(g_status, &g_state);
}

DWORD WINAPI Handler(DWORD control, DWORD, void*, void*)
{
    switch (control) {
    case SERVICE_CONTROL_STOP:
        Report(SERVICE_STOP_PENDING);
        SetEvent(g_stop);
        return NO_ERROR;
    case SERVICE_CONTROL_INTERROGATE:
        SetServiceStatus(g_status, &g_state);
        return NO_ERROR;
    default:
        return ERROR_CALL_NOT_IMPLEMENTED;
    }
}

void WINAPI ServiceMain(DWORD, char**)
{
    g_stop = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    g_status = RegisterServiceCtrlHandlerExA("K7CAP46", Handler, nullptr);
    if (!g_status)
        return;
    Report(SERVICE_START_PENDING);
    if (g_never) {
        WaitForSingleObject(g_stop, 60000);
        Report(SERVICE_STOPPED);
        return;
    }
    if (WaitForSingleObject(g_stop, g_runAfterMs) == WAIT_TIMEOUT) {
        Report(SERVICE_RUNNING);
        WaitForSingleObject(g_stop, INFINITE);
    }
    Report(SERVICE_STOPPED);
}

int RunService(const char* delay)
{
    g_never = strcmp(delay, "never") == 0;
    g_runAfterMs = g_never ? 0 : (DWORD)strtoul(delay, nullptr, 10);
    char name[] = "K7CAP46";
    SERVICE_TABLE_ENTRYA table[] = {{name, ServiceMain}, {nullptr, nullptr}};
    return StartServiceCtrlDispatcherA(table) ? 0 : 1;
}

int RunServer(const char* word)
{
    char path[MAX_PATH] = "";
    GetModuleFileNameA(nullptr, path, sizeof(path));
    char* slash = strrchr(path, '\\');
    if (!slash)
        return 1;
    strcpy(slash + 1, "k7svr98.log");
    STARTUPINFOA si = {};
    si.cb = sizeof(si);
    GetStartupInfoA(&si);
    const int show = (si.dwFlags & STARTF_USESHOWWINDOW) ? si.wShowWindow : -1;
    const char* known = strcmp(word, K7SVR98_START_WORD) == 0  ? "start"
                        : strcmp(word, K7SVR98_STOP_WORD) == 0 ? "stop"
                                                               : "other";
    FILE* f = fopen(path, "a");
    if (!f)
        return 1;
    fprintf(f, "word=%s known=%s show=%d\n", word, known, show);
    fclose(f);
    return 0;
}

} // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    const int argc = __argc;
    char** argv = __argv;
    if (argc == 3 && strcmp(argv[1], "service") == 0)
        return RunService(argv[2]);
    return RunServer(argc >= 2 ? argv[1] : "");
}
