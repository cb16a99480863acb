#include "tunerhw/tvlib.h"

#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID reserved)
{
    switch (reason) {
    case DLL_PROCESS_ATTACH:
        TVwdmProcessAttach(module, TV_ATTACH_LIBRARY);
        break;
    case DLL_PROCESS_DETACH:
        // A non-null reserved argument: the process is ending, not freeing the library.
        TVwdmProcessDetach(TV_ATTACH_LIBRARY, reserved ? TV_DETACH_PROCESS_EXIT : TV_DETACH_RELEASE);
        break;
    default:
        break;
    }
    return TRUE;
}
