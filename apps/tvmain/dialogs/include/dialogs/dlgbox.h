// The runner of the panel's small modal dialogs. While one runs, the dialog-open flag (panelState.dlgBoxOpen)
// is raised: the panel timer and the on-screen display keep out until it is lowered.
#pragma once

#include <windows.h>

// Raises the flag, runs the modal dialog of the named template from the program's instance with creation
// parameter 0, lowers the flag and sets the standard arrow cursor. Returns the dialog's result (-1 when the
// template could not be loaded).
INT_PTR DlgBoxRun(HWND parent, const char* templateName, DLGPROC proc);
