// Small helpers of the scheduler: its message texts, which it reads from MVNTVMSG.INI in its own folder
// only; the free space of a drive; and its diagnostic log recplan.INI.
#pragma once

#include <windows.h>

// Sets a control's text, or a window's title, to [section] key of .\MVNTVMSG.INI when that text is not
// empty; otherwise the template's text stays.
void SchedDlgItemMsgText(HWND dialog, const char* section, int controlId, const char* key);
void SchedWindowMsgText(HWND window, const char* section, const char* key);
// [recplan.Message] key of .\MVNTVMSG.INI into buffer (size characters with the terminator); an empty or
// missing text gives the key itself. Both are cut to the size.
void SchedMsgLabel(const char* key, char* buffer, int size);

// Free space in KB of the drive holding path: its drive root, the share root of a "\\server\share" path, or
// the current drive for a relative path; -1 when the drive cannot be queried.
LONGLONG SchedDiskFreeKB(const char* path);
// The free-space text "<drive>: <n> MB" of the dialog; a failed query (negative KB) shows 0 MB.
void SchedDiskFreeText(char drive, LONGLONG freeKB, char* text, int size);

// The scheduler's log recplan.INI beside the program: "INIT CLEAR" (any letter case) deletes it and restarts
// the numbering at M0000; any other text is appended as the next line "M%04d=text". After line M2000 the
// numbering goes on at M0001 in the same file.
void SchedLogWrite(const char* text);
