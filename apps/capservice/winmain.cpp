// The capture service controller: a class-library application. "/start" or "/stop" on the command line does
// its work without a window; otherwise the dialog runs, and the program ends when it closes.
#include "capdlg.h"

#include "mfc/app.h"

#include <objbase.h>
#include <stdlib.h>

namespace
{

class CCapServiceApp : public CWinApp
{
  public:
    BOOL InitInstance() override
    {
        CoInitialize(nullptr);
        service_.Init();
        switch (ParseServiceCommand(__argc, __argv)) {
        case COMMAND_START:
            m_exitCode = service_.Start(nullptr) ? 0 : 1;
            break;
        case COMMAND_STOP:
            m_exitCode = service_.Stop(nullptr) ? 0 : 1;
            break;
        case COMMAND_DIALOG: {
            CCapServiceDlg dialog;
            m_pMainWnd = &dialog;
            dialog.DoModal();
            m_pMainWnd = nullptr;
            break;
        }
        }
        return FALSE;
    }
    int ExitInstance() override
    {
        CoUninitialize();
        return CWinApp::ExitInstance();
    }

  private:
    CCaptureService service_;
};

CCapServiceApp theApp;

} // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR cmdLine, int show)
{
    return AfxWinMain(instance, previous, cmdLine, show);
}
