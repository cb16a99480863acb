// The capture service controller: starts and stops the outside capture service K7CAP46, through the service
// control manager on the NT family and through the service's own server program on Windows 9x.
#pragma once

#include <windows.h>

enum {
    IDD_ABOUTBOX = 100,
    IDS_ABOUTBOX = 101,
    IDD_CAPSERVICE = 102,
    IDI_CAPSERVICE = 128,
    IDC_SERVICE_NAME = 1000,
    IDC_START = 1001,
    IDC_STOP = 1002,
    IDC_ABOUT = 1003,
    IDC_AUTOSTART = 1004,
    IDM_ABOUTBOX = 0x0010,
};

// The caption of the program's message boxes.
extern const char CAPSERVICE_TITLE[];
// The service's name in the service control manager.
extern const char CAPSERVICE_NAME[];
// The Run key under HKLM and the value that starts the service at every system start.
extern const char CAPSERVICE_RUN_KEY[];
extern const char CAPSERVICE_RUN_VALUE[];

// What the command line asks for.
enum SERVICE_COMMAND {
    COMMAND_DIALOG,
    COMMAND_START,
    COMMAND_STOP,
};
// A flag argument (beginning with "/" or "-") reading "start" or "stop", in any case; the last such flag
// counts. Anything else: the dialog.
SERVICE_COMMAND ParseServiceCommand(int argc, char** argv);

// Whether the platform is the Windows 9x family above version 4.0.
BOOL IsWin9xMode();
// The folder of the program's own file, without the trailing backslash.
void GetProgramFolder(char* folder, DWORD size);
// The text the Run value holds while the service starts at every system start: the quoted program path and
// " /start".
void GetRunCommand(const char* folder, char* text, DWORD size);

// The controller's state: the service control manager's handles are opened once and kept.
class CCaptureService
{
  public:
    CCaptureService();
    ~CCaptureService();
    CCaptureService(const CCaptureService&) = delete;
    CCaptureService& operator=(const CCaptureService&) = delete;

    void Init();
    // Start and stop: every failure shows its message box (owned by the window) and answers FALSE.
    BOOL Start(HWND owner);
    BOOL Stop(HWND owner);

    BOOL Win9xMode() const { return win9x_; }
    const char* Folder() const { return folder_; }
    DWORD LastState() const { return lastState_; }

  private:
    BOOL RunServer(HWND owner, const char* word, const char* failure);
    BOOL OpenHandles(HWND owner);
    BOOL QueryState(DWORD* state);
    BOOL WaitForState(DWORD wanted);

    char folder_[MAX_PATH];
    BOOL win9x_;
    SC_HANDLE manager_;
    SC_HANDLE service_;
    DWORD lastState_;
};

void ServiceMessage(HWND owner, const char* text);
