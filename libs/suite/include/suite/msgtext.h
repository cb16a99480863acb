// Message texts: every visible label, title and error text of the TV programs comes from the read-only
// message-text file MVNTVMSG.INI by section and key; the keys are the English texts, shown when no file
// has a translation.
#pragma once

#include <windows.h>

enum { MSG_TEXT_SIZE = 512 };

// Copies the text of (section, key) into buffer (size characters including the terminator) and returns its
// length; with no non-empty text in any file, copies the key itself and returns 0. Looks in
// ".\MVNTVMSG.INI" (when it exists), then MVNTVMSG.INI and MVNTVMSG.BAK in the Windows folder.
int MsgGetText(const char* section, const char* key, char* buffer, int size);

// The process-wide 512-character text buffer that the wrappers below look up into; valid until the next
// lookup.
char* MsgTextBuffer();

void MsgSetDlgItemText(HWND dialog, const char* section, int controlId, const char* key);
void MsgSetWindowText(HWND window, const char* section, const char* key);
// A message box with the [ErrorCode] text of key, the default caption, the exclamation icon and OK.
void MsgErrorBox(HWND owner, const char* key);
