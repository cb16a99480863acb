/*
 * Keeps one notification-area icon for the program. The owner set first and the image loaded by
 * the add are kept in shared state, which tip changes and the delete reuse; each action passes
 * through TrayIconNotify to a replaceable shell call. The state has no lock, so callers keep to
 * one thread.
 */
#include "trayicon/trayicon.h"

#include <string.h>

namespace
{

struct TRAYICONSTATE {
    HWND owner;
    HICON icon; // loaded by TrayIconAdd, destroyed by TrayIconDelete
};
TRAYICONSTATE tray;

BOOL ShellNotify(DWORD action, TRAYICONRECORD* record)
{
    // The cast works because the record repeats the shell's first layout and cbSize names that
    // size.
    return Shell_NotifyIconA(action, reinterpret_cast<NOTIFYICONDATAA*>(record));
}

TRAYSHELLCALL shellCall = ShellNotify;

} // namespace

void TrayIconRecordFill(TRAYICONRECORD* record, HWND owner, UINT id, HICON icon, const char* tip)
{
    // Also zeroes the tip bytes after the terminator, which lstrcpynA leaves alone.
    memset(record, 0, sizeof(*record));
    record->cbSize = sizeof(*record);
    record->hWnd = owner;
    record->uID = id;
    record->uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    record->uCallbackMessage = TRAY_NOTIFY_MESSAGE;
    record->hIcon = icon;
    lstrcpynA(record->szTip, tip ? tip : "", sizeof(record->szTip));
}

void TrayIconNotify(HWND owner, DWORD action, UINT id, HICON icon, const char* tip)
{
    TRAYICONRECORD record;
    TrayIconRecordFill(&record, owner, id, icon, tip);
    shellCall(action, &record);
}

TRAYSHELLCALL TrayIconSetShellCall(TRAYSHELLCALL call)
{
    TRAYSHELLCALL old = shellCall;
    shellCall = call ? call : ShellNotify;
    // The default is reported as null, so passing the result back restores the earlier call.
    return old == ShellNotify ? nullptr : old;
}

void TrayIconSetOwner(HWND owner)
{
    tray.owner = owner;
}

void TrayIconAdd(const char* tip, const char* iconName)
{
    // The old image stays alive until the shell call has returned.
    HICON old = tray.icon;
    tray.icon = static_cast<HICON>(
        LoadImageA(GetModuleHandleA(nullptr), iconName, IMAGE_ICON, 16, 16, LR_DEFAULTCOLOR));
    TrayIconNotify(tray.owner, NIM_ADD, TRAY_ICON_ID, tray.icon, tip);
    // A second add replaces the image the shell shows; the first one is no longer needed.
    if (old)
        DestroyIcon(old);
}

void TrayIconSetTip(const char* tip)
{
    TrayIconNotify(tray.owner, NIM_MODIFY, TRAY_ICON_ID, tray.icon, tip);
}

void TrayIconDelete()
{
    TrayIconNotify(tray.owner, NIM_DELETE, TRAY_ICON_ID, tray.icon, nullptr);
    if (tray.icon) {
        DestroyIcon(tray.icon);
        // A repeated delete then destroys nothing twice.
        tray.icon = nullptr;
    }
}

int TrayMenuTopFor(const RECT& taskbar)
{
    return taskbar.bottom < 30 ? 0 : taskbar.bottom - 30;
}

int TrayMenuTop()
{
    APPBARDATA bar = {};
    bar.cbSize = sizeof(bar);
    // An empty rectangle leads to 0 below.
    if (!SHAppBarMessage(ABM_GETTASKBARPOS, &bar))
        SetRectEmpty(&bar.rc);
    return TrayMenuTopFor(bar.rc);
}
