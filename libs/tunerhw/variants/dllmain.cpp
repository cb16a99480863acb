#include "tunerhw/tvlib.h"

#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID reserved)
{
    switch (reason) {
    case DLL_PROCESS_ATTACH:
        TVwdmProcessAttach(module, TV_ATTACH_LIBRARY);
        break;
    case DLL_PROCESS_DETACH:
        TVwdmProcessDetach(TV_ATTACH_LIBRARY);
        break;
    default:
        break;
    }
    return TRUE;
}
