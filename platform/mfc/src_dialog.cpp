#include "mfc/app.h"
#include "mfc/dialog.h"

CDialog::CDialog(UINT templateId, CWnd* parent) : m_templateId(templateId), m_parent(parent) {}

CDialog::~CDialog()
{
    // A dialog ends before its object; the object never outlives a window it is still attached to.
    if (m_hWnd)
        Detach();
}

INT_PTR CDialog::DoModal()
{
    HWND owner = m_parent ? m_parent->m_hWnd : nullptr;
    return DialogBoxParamA(AfxGetInstanceHandle(), MAKEINTRESOURCEA(m_templateId), owner, StaticDialogProc,
                           reinterpret_cast<LPARAM>(this));
}

void CDialog::EndDialog(int result)
{
    ::EndDialog(m_hWnd, result);
}

BOOL CDialog::OnInitDialog()
{
    return TRUE;
}

BOOL CDialog::OnCommand(WPARAM wParam, LPARAM)
{
    switch (LOWORD(wParam)) {
    case IDOK:
        OnOK();
        return TRUE;
    case IDCANCEL:
        OnCancel();
        return TRUE;
    default:
        return FALSE;
    }
}

void CDialog::OnOK()
{
    EndDialog(IDOK);
}

void CDialog::OnCancel()
{
    EndDialog(IDCANCEL);
}

BOOL CDialog::OnSysCommand(UINT, LPARAM)
{
    return FALSE;
}

BOOL CDialog::OnPaint()
{
    return FALSE;
}

void CDialog::SetMsgResult(LRESULT result)
{
    SetWindowLongPtrA(m_hWnd, DWLP_MSGRESULT, result);
}

BOOL CDialog::DialogProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    LRESULT result = 0;
    switch (message) {
    case WM_DRAWITEM:
        // Owner-drawn controls draw themselves in their own classes.
        if (MfcReflectToChild(m_hWnd, message, wParam, lParam, &result)) {
            SetMsgResult(result);
            return TRUE;
        }
        return FALSE;
    case WM_COMMAND:
        if (MfcReflectToChild(m_hWnd, message, wParam, lParam, &result))
            return TRUE;
        return OnCommand(wParam, lParam);
    case WM_SYSCOMMAND:
        return OnSysCommand((UINT)wParam, lParam);
    case WM_PAINT:
        return OnPaint();
    default:
        return FALSE;
    }
}

INT_PTR CALLBACK CDialog::StaticDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_INITDIALOG) {
        CDialog* self = reinterpret_cast<CDialog*>(lParam);
        if (!self || !self->Attach(window))
            return TRUE;
        // WM_INITDIALOG's answer is the procedure's own result: whether the dialog manager sets the focus.
        return self->OnInitDialog();
    }
    // Messages before WM_INITDIALOG (the font) find no object yet and get the dialog manager's handling.
    CDialog* self = dynamic_cast<CDialog*>(FromHandlePermanent(window));
    if (!self)
        return FALSE;
    const BOOL handled = self->DialogProc(message, wParam, lParam);
    if (message == WM_NCDESTROY)
        self->Detach();
    return handled;
}
