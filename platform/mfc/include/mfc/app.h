// The application object: one per program, created as a global. The program's WinMain hands over to
// AfxWinMain, which runs InitInstance and, when it succeeds, the message loop; an InitInstance that fails
// ends the program at once (a dialog application shows its dialog inside InitInstance and fails on purpose).
#pragma once

#include "mfc/wnd.h"

class CWinApp
{
  public:
    CWinApp();
    virtual ~CWinApp();
    CWinApp(const CWinApp&) = delete;
    CWinApp& operator=(const CWinApp&) = delete;

    virtual BOOL InitInstance();
    // The program's exit code.
    virtual int ExitInstance();
    // The message loop, until the quit message; then ExitInstance.
    virtual int Run();

    HINSTANCE m_hInstance = nullptr;
    const char* m_lpCmdLine = "";
    int m_nCmdShow = SW_SHOWNORMAL;
    CWnd* m_pMainWnd = nullptr;
    // The quit message's code, for ExitInstance.
    int m_exitCode = 0;
};

// The program's application object.
CWinApp* AfxGetApp();
HINSTANCE AfxGetInstanceHandle();

int AfxWinMain(HINSTANCE instance, HINSTANCE previous, LPSTR cmdLine, int show);
