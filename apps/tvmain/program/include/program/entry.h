// The program entry's handling of its command line and the file dialogs' record.
#pragma once

#include <windows.h>

// 1 when the command line contains "NOLOGO", "nologo" or "NoLogo" (exactly these forms).
int AppCmdLineNoLogo(const char* cmdLine);
// The drive root for the file dialogs: the command line's first character, upper-cased, when its second is
// ":"; otherwise "C:". root holds three characters.
void AppCmdLineDrive(const char* cmdLine, char* root);
// Prepares ofnFile for the file dialogs, owned by the panel.
void AppFileDialogInit(HWND owner, const char* cmdLine);
