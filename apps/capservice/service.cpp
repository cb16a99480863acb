/*
 * Reads the start or stop request from the command line and carries it out by one of two routes:
 * launching the server program on Windows 9x, or the service control manager elsewhere. Init
 * chooses the route and finds the folder, so it has to run before Start or Stop. On the manager's
 * route both open the handles, check the present state, send the request and then poll for the
 * wanted state. The handles are opened on first use and shared by later calls until the destructor
 * closes them.
 */
#include "capservice.h"

#include "svrwords.h"

#include <shellapi.h>
#include <stdio.h>
#include <string.h>

const char CAPSERVICE_TITLE[] = "capservice";
const char CAPSERVICE_NAME[] = "K7CAP46";
const char CAPSERVICE_RUN_KEY[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
const char CAPSERVICE_RUN_VALUE[] = "Pentrix K7 Service";

namespace
{

// The service is asked for its state this many times, this far apart, after a start or a stop.
const int kInterrogations = 10;
const DWORD kInterrogationGapMs = 2000;

} // namespace

SERVICE_COMMAND ParseServiceCommand(int argc, char** argv)
{
    SERVICE_COMMAND command = COMMAND_DIALOG;
    // Argument 0 is the program itself. Unknown flags leave an earlier choice alone: "/start /x"
    // still starts, while "/start -stop" stops.
    for (int i = 1; i < argc; i++) {
        const char* arg = argv[i];
        if (!arg || (arg[0] != '/' && arg[0] != '-'))
            continue;
        if (lstrcmpiA(arg + 1, "start") == 0)
            command = COMMAND_START;
        else if (lstrcmpiA(arg + 1, "stop") == 0)
            command = COMMAND_STOP;
    }
    return command;
}

BOOL IsWin9xMode()
{
    OSVERSIONINFOA info = {};
    info.dwOSVersionInfoSize = sizeof(info);
    if (!GetVersionExA(&info))
        return FALSE;
    if (info.dwPlatformId != VER_PLATFORM_WIN32_WINDOWS)
        return FALSE;
    // Windows 95 reports 4.0 and so answers FALSE; Windows 98 reports 4.10 and answers TRUE.
    return info.dwMajorVersion > 4 || (info.dwMajorVersion == 4 && info.dwMinorVersion != 0);
}

void GetProgramFolder(char* folder, DWORD size)
{
    char path[MAX_PATH] = "";
    const DWORD n = GetModuleFileNameA(nullptr, path, sizeof(path));
    // A result equal to the buffer size means the path was cut off. It is dropped like a failure,
    // which leaves the folder empty.
    if (n == 0 || n >= sizeof(path))
        path[0] = '\0';
    char* slash = strrchr(path, '\\');
    if (slash)
        *slash = '\0';
    lstrcpynA(folder, path, (int)size);
}

void GetRunCommand(const char* folder, char* text, DWORD size)
{
    snprintf(text, size, "\"%s\\capservice.exe\" /start", folder);
}

void ServiceMessage(HWND owner, const char* text)
{
    MessageBoxA(owner, text, CAPSERVICE_TITLE, MB_OK | MB_ICONEXCLAMATION);
}

CCaptureService::CCaptureService() : win9x_(FALSE), manager_(nullptr), service_(nullptr), lastState_(0)
{
    folder_[0] = '\0';
}

CCaptureService::~CCaptureService()
{
    // Either handle can be null here: 9x mode opens neither, and OpenHandles may have got no
    // further than the manager.
    if (service_)
        CloseServiceHandle(service_);
    if (manager_)
        CloseServiceHandle(manager_);
}

void CCaptureService::Init()
{
    win9x_ = IsWin9xMode();
    GetProgramFolder(folder_, sizeof(folder_));
}

// The server program is started by its path, with the word as its only argument, so that no blank in the
// folder's name can make another program run instead.
BOOL CCaptureService::RunServer(HWND owner, const char* word, const char* failure)
{
    char program[MAX_PATH + 16];
    snprintf(program, sizeof(program), "%s\\%s", folder_, K7SVR98_PROGRAM);
    const INT_PTR result =
        (INT_PTR)ShellExecuteA(nullptr, "open", program, word, folder_[0] ? folder_ : nullptr, SW_HIDE);
    if (result < 32) {
        char text[128];
        // The failure text is itself the format and must hold exactly one %d. A missing server
        // program gives result 2, shown as "Error Code:2".
        snprintf(text, sizeof(text), failure, (int)result);
        ServiceMessage(owner, text);
        return FALSE;
    }
    return TRUE;
}

// Only the rights the controller uses: no administrator rights are needed to open them.
BOOL CCaptureService::OpenHandles(HWND owner)
{
    if (!manager_) {
        manager_ = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT);
        if (!manager_) {
            ServiceMessage(owner, "Failed to gain access to the Service Control Manager\n"
                                  "Possibly running without Administrator rights?");
            return FALSE;
        }
    }
    // When only this step fails, the manager's handle is kept, so the next attempt retries just
    // the service.
    if (!service_) {
        service_ = OpenServiceA(manager_, CAPSERVICE_NAME,
                                SERVICE_START | SERVICE_STOP | SERVICE_INTERROGATE | SERVICE_QUERY_STATUS);
        if (!service_) {
            ServiceMessage(owner, "Failed to load service.");
            return FALSE;
        }
    }
    return TRUE;
}

// The service is interrogated; a service that cannot answer (stopped, or busy starting) has its state from
// the service control manager.
BOOL CCaptureService::QueryState(DWORD* state)
{
    SERVICE_STATUS status = {};
    if (!ControlService(service_, SERVICE_CONTROL_INTERROGATE, &status) &&
        !QueryServiceStatus(service_, &status))
        return FALSE;
    *state = status.dwCurrentState;
    return TRUE;
}

BOOL CCaptureService::WaitForState(DWORD wanted)
{
    // The state is asked for before each sleep, so a service already there costs no delay. One
    // that needs 5 s is missed at 0, 2 and 4 s and seen at about 6 s; after ten misses the wait
    // ends at about 20 s. A failed query counts as a miss.
    for (int i = 0; i < kInterrogations; i++) {
        DWORD state = 0;
        if (QueryState(&state) && state == wanted) {
            lastState_ = state;
            return TRUE;
        }
        Sleep(kInterrogationGapMs);
    }
    return FALSE;
}

BOOL CCaptureService::Start(HWND owner)
{
    if (win9x_)
        return RunServer(owner, K7SVR98_START_WORD, "Fail to start service!Error Code:%d");
    if (!OpenHandles(owner))
        return FALSE;
    DWORD state = 0;
    // Pending and paused states are refused too, and a state that cannot be read gets the same
    // message.
    if (!QueryState(&state) || state != SERVICE_STOPPED) {
        ServiceMessage(owner, "Driver is not in STOPPED state");
        return FALSE;
    }
    if (!StartServiceA(service_, 0, nullptr)) {
        char text[128];
        // The error code is read before the message box opens, because later system calls can
        // overwrite it.
        snprintf(text, sizeof(text), "The attempt to start service failed due to error: %d",
                 (int)GetLastError());
        ServiceMessage(owner, text);
        return FALSE;
    }
    // StartServiceA returns before the service is running, hence the wait. Running out of time
    // undoes nothing: the service may still reach running later.
    if (!WaitForState(SERVICE_RUNNING)) {
        ServiceMessage(owner, "Driver failed to start...");
        return FALSE;
    }
    return TRUE;
}

BOOL CCaptureService::Stop(HWND owner)
{
    if (win9x_)
        return RunServer(owner, K7SVR98_STOP_WORD, "Fail to stop service!Error Code:%d");
    if (!OpenHandles(owner))
        return FALSE;
    DWORD state = 0;
    if (!QueryState(&state) || state != SERVICE_RUNNING) {
        ServiceMessage(owner, "Driver is not in RUNNING state");
        return FALSE;
    }
    SERVICE_STATUS status = {};
    // The status filled in here is not used, as it may still say that the stop is pending;
    // WaitForState below decides.
    if (!ControlService(service_, SERVICE_CONTROL_STOP, &status)) {
        char text[128];
        snprintf(text, sizeof(text), "The attempt to stop service failed due to error: %d",
                 (int)GetLastError());
        ServiceMessage(owner, text);
        return FALSE;
    }
    if (!WaitForState(SERVICE_STOPPED)) {
        ServiceMessage(owner, "Driver failed to stop...");
        return FALSE;
    }
    return TRUE;
}
