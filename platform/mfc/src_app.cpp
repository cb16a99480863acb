/*
 * Remembers the most recently constructed application object and lets AfxWinMain drive it through
 * InitInstance, Run and ExitInstance.
 */
#include "mfc/app.h"

namespace
{

CWinApp* theApp;

} // namespace

CWinApp::CWinApp()
{
    theApp = this;
}

CWinApp::~CWinApp()
{
    // An object that a later one has replaced leaves that later one registered.
    if (theApp == this)
        theApp = nullptr;
}

BOOL CWinApp::InitInstance()
{
    return TRUE;
}

int CWinApp::ExitInstance()
{
    return m_exitCode;
}

int CWinApp::Run()
{
    MSG msg;
    BOOL got;
    while ((got = GetMessageA(&msg, nullptr, 0, 0)) > 0) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    // GetMessageA gives 0 for WM_QUIT and -1 for an error, so PostQuitMessage(5) stores 5 here and
    // a failed call stores -1.
    m_exitCode = got == 0 ? (int)msg.wParam : -1;
    return ExitInstance();
}

CWinApp* AfxGetApp()
{
    return theApp;
}

HINSTANCE AfxGetInstanceHandle()
{
    return theApp && theApp->m_hInstance ? theApp->m_hInstance : GetModuleHandleA(nullptr);
}

int AfxWinMain(HINSTANCE instance, HINSTANCE, LPSTR cmdLine, int show)
{
    CWinApp* app = theApp;
    if (!app)
        return -1;
    app->m_hInstance = instance;
    app->m_lpCmdLine = cmdLine ? cmdLine : "";
    app->m_nCmdShow = show;
    if (!app->InitInstance())
        return app->ExitInstance();
    return app->Run();
}
