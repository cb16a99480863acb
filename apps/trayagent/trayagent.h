// trayagent: keeps the remote control working while no TV program runs. A hidden main window owns the tray
// icon, the poll timer and the tray menu; a worker thread owns a second hidden window. The program loads the
// TV hardware library at run time, loads the card's driver through it, polls the remote and, on the Power
// key, ends and starts the TV program again. The TV programs end it (WM_DESTROY to the handle it publishes
// in IFOLDER.INI [trayagent] hWnd) when they start.
#pragma once

#include "suite/wnddir.h"
#include "tunerhw/tvparam.h"

#include <windows.h>

// The class the TV programs look for when they close the tray program.
static const char* const TRAY_CLASS = SUITE_CLASS_TRAYAGENT;
static const char TRAY_TITLE[] = "trayagent";
static const char TRAY_WORKER_CLASS[] = "MVN_HookJournal";
static const char TRAY_LIBRARY[] = "tunerhw.DLL";
static const char TRAY_FM_INI[] = "MVNTVFM.INI";
static const char TRAY_TV_INI[] = "MVNTV.INI";
// The message texts of the tray menu are looked up in the program's own folder only.
static const char TRAY_MSG_INI[] = ".\\MVNTVMSG.INI";
static const char TRAY_ICON_NAME[] = "trayagentNF";
static const char TRAY_MENU_NAME[] = "POPUP";

// Commands of the main window (the tray menu's items, and from other programs).
enum {
    IDM_TRAY_APPLICATION = 8192, // end and start the TV program
    IDM_TRAY_PAUSE = 8193,       // stop or resume polling the remote
    IDM_TRAY_EXIT = 8194,
};

enum {
    TRAY_TIMER_ID = 1,
    TRAY_TIMER_DEFAULT_MS = 200,    // [Remote] GpioTimer
    TRAY_POWER_DELAY_MS = 2000,     // [QL5840] PowerDelay
    TRAY_POWER_DELAY_MIN_MS = 100,
    TRAY_REPEAT_MS = 700,           // the same key again within this time is the same press
    TRAY_POWER_KEY = 18,
    TRAY_NO_KEY = -1,
    TRAY_EXEC_MAX = 127,            // longest path of the TV program to start
    TRAY_WORKER_WAIT_MS = 2000,     // the worker thread's start and end
};

// The program's state: one main thread, which alone touches it after the worker has started.
struct TRAYAGENT {
    HINSTANCE instance;
    HWND mainWindow;
    HMODULE library;
    PFN_SETTVPARAM setTVParam;
    PFN_GETTVPARAM getTVParam;
    int timerPeriod; // ms, 0 = no timer
    int powerDelay;  // ms
    int elapsed;     // ms of ticks counted since start, up to the power delay
    bool paused;
    bool restartWanted;
    bool tickBusy;
    int lastKey; // TRAY_NO_KEY before the first
    DWORD lastKeyTick;
    HWND workerWindow;
    HANDLE workerThread;
    DWORD(WINAPI* tick)(); // the tick counter, replaceable by tests
};
extern TRAYAGENT tray;

// Puts the state as it is when the program starts.
void TrayStateReset(HINSTANCE instance);

// Remote control (trayremote.cpp).
// The key code (0 to 63) in the library's answer to TVP_REMOTE_KEY, or TRAY_NO_KEY.
int TrayRemoteCode(int answer);
// Whether the same code again within TRAY_REPEAT_MS is the same press still held (no new key).
bool TrayRemoteHeldIsOnePress(int code);
// Reads the remote once: a key code, or TRAY_NO_KEY (no library, a TV program owns the remote, nothing
// pressed, or the same key still held).
int TrayRemotePoll();

// Timer tick (traytick.cpp).
// [Remote] GpioTimer: the poll period in ms, 0 for none.
int TrayTimerPeriod();
void TrayTick(HWND window);

// Windows (traywnd.cpp).
BOOL TrayRegisterClasses(HINSTANCE instance);
HWND TrayCreateMainWindow(HINSTANCE instance);
LRESULT CALLBACK TrayMainProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Shows the tray menu at the cursor and the taskbar's bottom minus 30; the choice arrives as WM_COMMAND.
void TrayMenuShow(HWND window);

// Worker thread (trayworker.cpp).
BOOL TrayWorkerStart();
void TrayWorkerStop();

// TV hardware library (traylib.cpp).
BOOL TrayLibraryBind();
void TrayLibraryFree();
// SetTVParam through the binding; TV_ERR_UNSUPPORTED when the library is not bound.
int TrayLibrarySet(DWORD command, int value);

// The run (trayrun.cpp).
// An existing program's single instance: a window of the class, or a live published window of the class.
bool TrayOtherInstance();
// The whole program after the folder is set: returns the exit code.
int TrayAgentRun(HINSTANCE instance);
// Starts the TV program named in [QL5840] Exec or [DATA] Exec; FALSE when nothing was started.
BOOL TrayRestartTvProgram();
