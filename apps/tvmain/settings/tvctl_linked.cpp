// tvmain's side of the library calls: the TV hardware library is linked into the program, so the attach
// always succeeds and every call goes straight to it. Before the attach and after the detach no call is
// made, as for a library that is not bound.
#include "settings/tvctl.h"

#include "tunerhw/tvlib.h"
#include "tunerhw/tvparam.h"

namespace
{
bool attached;
}

HMODULE TvCtlDllHandle(const char* libraryFile)
{
    attached = TVwdmAttach(libraryFile) != 0;
    // The library lives in the program's own module.
    return attached ? GetModuleHandleA(nullptr) : nullptr;
}

void TvCtlDllFree()
{
    if (attached)
        TVwdmDetach();
    attached = false;
}

int TvCtlClasper()
{
    return 1;
}

int TvCtlSet(DWORD command, int value)
{
    return attached ? SetTVParam(command, value) : TV_ERR_UNSUPPORTED;
}

int TvCtlGet(DWORD command, int fallback)
{
    return attached ? GetTVParam(command) : fallback;
}
