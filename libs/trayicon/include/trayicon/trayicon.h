// The tray icon of a program: one icon in the taskbar's notification area, tied to the program's main hidden
// window, with a tip that can change. Linked into trayagent and the scheduler.
#pragma once

#include <windows.h>

#include <shellapi.h>

#include <stddef.h>

// The icon is always the pair (owner window, TRAY_ICON_ID). The shell sends the owner TRAY_NOTIFY_MESSAGE
// with the identifier in wParam and the mouse message (WM_RBUTTONDOWN, ...) in the low word of lParam.
enum {
    TRAY_ICON_ID = 4352,
    TRAY_NOTIFY_MESSAGE = 0x8064,
    TRAY_TIP_CHARS = 63, // a longer tip is cut
};

// The shell's notification-icon record in its first, smallest layout, which every shell version takes.
struct TRAYICONRECORD {
    DWORD cbSize;
    HWND hWnd;
    UINT uID;
    UINT uFlags; // NIF_MESSAGE | NIF_ICON | NIF_TIP
    UINT uCallbackMessage;
    HICON hIcon;
    CHAR szTip[TRAY_TIP_CHARS + 1];
};
static_assert(sizeof(TRAYICONRECORD) == 88, "first layout of the notification-icon record");
static_assert(sizeof(TRAYICONRECORD) == NOTIFYICONDATAA_V1_SIZE, "the shell's first layout");
static_assert(offsetof(TRAYICONRECORD, hIcon) == offsetof(NOTIFYICONDATAA, hIcon), "icon field");
static_assert(offsetof(TRAYICONRECORD, szTip) == offsetof(NOTIFYICONDATAA, szTip), "tip field");

// Fills the record for the owner, identifier, icon and tip (null gives an empty tip; cut at 63 characters).
void TrayIconRecordFill(TRAYICONRECORD* record, HWND owner, UINT id, HICON icon, const char* tip);

// The window that owns the icon and receives its notifications: the program's main window, set before
// TrayIconAdd.
void TrayIconSetOwner(HWND owner);

// Loads the program's icon resource of that name at 16 x 16 in its default colours (a missing resource
// gives no image), keeps it and adds the icon with the tip.
void TrayIconAdd(const char* tip, const char* iconName);
// Gives the kept icon again with a new tip.
void TrayIconSetTip(const char* tip);
// Removes the icon and destroys the kept icon image, when there is one.
void TrayIconDelete();
// The common step of the three: fills the record and hands it to the shell with the action (NIM_ADD,
// NIM_MODIFY or NIM_DELETE). The shell's answer is not used: nothing a program could do about it.
void TrayIconNotify(HWND owner, DWORD action, UINT id, HICON icon, const char* tip);

// The one call that reaches the shell; tests put a recorder in its place. Null restores the shell's own.
typedef BOOL (*TRAYSHELLCALL)(DWORD action, TRAYICONRECORD* record);
TRAYSHELLCALL TrayIconSetShellCall(TRAYSHELLCALL call);

// Where the tray programs put the top of their pop-up menus: 30 pixels above the taskbar's bottom edge, or 0
// when that edge is less than 30 pixels from the top of the screen.
int TrayMenuTopFor(const RECT& taskbar);
// The same for the taskbar as the shell reports it (0 when the shell knows of no taskbar).
int TrayMenuTop();
