// The setup launcher: a class-library application without a window of its own. Its initialisation does the
// whole work and then fails on purpose, which ends the program.
#include "cardsetup.h"

#include "mfc/app.h"

namespace
{

class CSetupApp : public CWinApp
{
  public:
    BOOL InitInstance() override
    {
        SetupCloseSuite();
        if (SetupOlderInstallPresent())
            SetupRemoveOlderInstall();
        // A failed start goes unnoticed: the user sees no installer and starts it by hand.
        SetupStartInstaller();
        return FALSE;
    }
};

CSetupApp theApp;

} // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR cmdLine, int show)
{
    return AfxWinMain(instance, previous, cmdLine, show);
}
