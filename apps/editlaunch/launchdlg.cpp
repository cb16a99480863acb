/*
 * Connects the dialog to the editor functions: opening it prepares the editors and decides which
 * buttons are enabled, and a click launches one and closes the dialog.
 */
#include "launchdlg.h"

#include "mfc/app.h"

BOOL CEditLaunchDlg::OnInitDialog()
{
    HICON icon = LoadIconA(AfxGetInstanceHandle(), MAKEINTRESOURCEA(IDI_EDITLAUNCH));
    SetIcon(icon, TRUE);
    SetIcon(icon, FALSE);
    for (int i = 0; i < EDITOR_COUNT; i++)
        buttons_[i].SubclassDlgItem(EditorAt(i).buttonId, this);

    // The editors capture through the suite's plug-in: without the suite none of them is offered.
    const BOOL suite = EditorSuiteInstalled();
    for (int i = 0; i < EDITOR_COUNT; i++) {
        // The && keeps EditorPrepare, and with it the file copies, from running without the suite.
        const BOOL installed = suite && EditorPrepare(i);
        buttons_[i].EnableWindow(installed);
    }
    return TRUE;
}

BOOL CEditLaunchDlg::OnCommand(WPARAM wParam, LPARAM lParam)
{
    const int id = LOWORD(wParam);
    // Id 1002 becomes index 2, so the button ids in the table must run from IDC_EDITOR_FIRST
    // without gaps.
    if (HIWORD(wParam) == BN_CLICKED && id >= IDC_EDITOR_FIRST && id < IDC_EDITOR_FIRST + EDITOR_COUNT) {
        EditorLaunch(id - IDC_EDITOR_FIRST);
        EndDialog(IDOK);
        return TRUE;
    }
    return CDialog::OnCommand(wParam, lParam);
}
