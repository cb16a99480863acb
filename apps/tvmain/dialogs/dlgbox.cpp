/*
 * Brackets the blocking dialog call with the dialog-open flag; a failed template load still
 * reaches the lowering step.
 */
#include "dialogs/dlgbox.h"

#include "settings/appstate.h"
#include "suite/dialog.h"

INT_PTR DlgBoxRun(HWND parent, const char* templateName, DLGPROC proc)
{
    panelState.dlgBoxOpen = 1;
    const INT_PTR result = DialogBoxParamA(SuiteGetInstance(), templateName, parent, proc, 0);
    panelState.dlgBoxOpen = 0;
    SetCursor(LoadCursorA(nullptr, (LPCSTR)IDC_ARROW));
    return result;
}
