// The editor launcher: a class-library application that shows its dialog and ends when it closes.
#include "launchdlg.h"

#include "mfc/app.h"

namespace
{

class CEditLaunchApp : public CWinApp
{
  public:
    BOOL InitInstance() override
    {
        CEditLaunchDlg dialog;
        m_pMainWnd = &dialog;
        dialog.DoModal();
        m_pMainWnd = nullptr;
        return FALSE;
    }
};

CEditLaunchApp theApp;

} // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR cmdLine, int show)
{
    return AfxWinMain(instance, previous, cmdLine, show);
}
