/*
 * Runs the controller's dialog and passes clicks and system menu commands to handlers that work on
 * one CCaptureService member. OnInitDialog has to call Init before the folder or the platform mode
 * is read, since the Run command and both service requests depend on them. Start and Stop run on
 * the dialog's own thread, so the window does not respond while a service state is awaited. The
 * check box has no field of its own: its lasting state is the Run value in the registry.
 */
#include "capdlg.h"

#include "capgraph/registrykey.h"
#include "mfc/app.h"

namespace
{

class CAboutDlg : public CDialog
{
  public:
    CAboutDlg(CWnd* parent) : CDialog(IDD_ABOUTBOX, parent) {}
};

} // namespace

BOOL CCapServiceDlg::OnInitDialog()
{
    HMENU menu = GetSystemMenu(m_hWnd, FALSE);
    if (menu) {
        char text[128] = "";
        if (LoadStringA(AfxGetInstanceHandle(), IDS_ABOUTBOX, text, sizeof(text)) > 0) {
            AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
            AppendMenuA(menu, MF_STRING, IDM_ABOUTBOX, text);
        }
    }
    icon_ = LoadIconA(AfxGetInstanceHandle(), MAKEINTRESOURCEA(IDI_CAPSERVICE));
    SetIcon(icon_, TRUE);
    SetIcon(icon_, FALSE);

    service_.Init();

    // The folder holds at most 259 characters and the text around it adds 24, so 283 and the
    // terminator fit into the 292 bytes.
    char command[MAX_PATH + 32];
    GetRunCommand(service_.Folder(), command, sizeof(command));
    char value[256];
    CRegistryKey run(HKEY_LOCAL_MACHINE, CAPSERVICE_RUN_KEY);
    run.GetString(CAPSERVICE_RUN_VALUE, value, sizeof(value));
    // The whole text is compared, so a command naming capservice.exe in another folder leaves the
    // box unchecked.
    CheckDlgButton(m_hWnd, IDC_AUTOSTART, lstrcmpA(value, command) == 0 ? BST_CHECKED : BST_UNCHECKED);
    return TRUE;
}

BOOL CCapServiceDlg::OnCommand(WPARAM wParam, LPARAM lParam)
{
    if (HIWORD(wParam) == BN_CLICKED) {
        switch (LOWORD(wParam)) {
        case IDC_START:
            OnStart();
            return TRUE;
        case IDC_STOP:
            OnStop();
            return TRUE;
        case IDC_ABOUT:
            ShowAbout();
            return TRUE;
        case IDC_AUTOSTART:
            OnAutoStart();
            return TRUE;
        }
    }
    return CDialog::OnCommand(wParam, lParam);
}

BOOL CCapServiceDlg::OnSysCommand(UINT id, LPARAM lParam)
{
    // Windows uses the low four bits of a system command itself, so they are masked off: 0x0013
    // still counts as 0x0010.
    if ((id & 0xFFF0) == IDM_ABOUTBOX) {
        ShowAbout();
        return TRUE;
    }
    return CDialog::OnSysCommand(id, lParam);
}

// Minimised, the dialog draws its icon in the middle of its area.
BOOL CCapServiceDlg::OnPaint()
{
    if (!IsIconic(m_hWnd))
        return CDialog::OnPaint();
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(m_hWnd, &ps);
    SendMessage(WM_ICONERASEBKGND, (WPARAM)dc, 0);
    RECT r;
    GetClientRect(m_hWnd, &r);
    // The + 1 rounds an odd gap up: a client width of 37 and a 32-pixel icon give (5 + 1) / 2 = 3.
    const int x = (r.right - r.left - GetSystemMetrics(SM_CXICON) + 1) / 2;
    const int y = (r.bottom - r.top - GetSystemMetrics(SM_CYICON) + 1) / 2;
    DrawIcon(dc, x, y, icon_);
    EndPaint(m_hWnd, &ps);
    return TRUE;
}

void CCapServiceDlg::OnStart()
{
    if (!service_.Start(m_hWnd))
        return;
    // In 9x mode success means that the server program was launched; otherwise the service has
    // been seen running.
    MessageBoxA(m_hWnd, service_.Win9xMode() ? "Start service successfully!" : "Service has started.",
                CAPSERVICE_TITLE, MB_OK | MB_ICONINFORMATION);
    ::EnableWindow(GetDlgItem(IDC_START), FALSE);
    ::EnableWindow(GetDlgItem(IDC_STOP), TRUE);
}

void CCapServiceDlg::OnStop()
{
    if (!service_.Stop(m_hWnd))
        return;
    MessageBoxA(m_hWnd, service_.Win9xMode() ? "Stop service successfully!" : "Service has stopped.",
                CAPSERVICE_TITLE, MB_OK | MB_ICONINFORMATION);
    ::EnableWindow(GetDlgItem(IDC_STOP), FALSE);
    ::EnableWindow(GetDlgItem(IDC_START), TRUE);
}

// Checked: the Run value holds the command that starts the service; unchecked: an empty text (the value
// stays).
void CCapServiceDlg::OnAutoStart()
{
    char command[MAX_PATH + 32] = "";
    if (IsDlgButtonChecked(m_hWnd, IDC_AUTOSTART) == BST_CHECKED)
        GetRunCommand(service_.Folder(), command, sizeof(command));
    CRegistryKey run(HKEY_LOCAL_MACHINE, CAPSERVICE_RUN_KEY);
    run.SetString(CAPSERVICE_RUN_VALUE, command);
}

void CCapServiceDlg::ShowAbout()
{
    CAboutDlg about(this);
    about.DoModal();
}
