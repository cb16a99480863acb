/*
 * Binds the TV hardware library at run time and keeps the module and its entries in tray for the
 * remote poll and TrayLibrarySet. They are stored only once SetTVParam is found, so a failed bind
 * leaves tray unchanged.
 */
#include "trayagent.h"

namespace
{

template <typename FN> FN Entry(HMODULE module, const char* name)
{
    return reinterpret_cast<FN>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

} // namespace

BOOL TrayLibraryBind()
{
    HMODULE module = LoadLibraryA(TRAY_LIBRARY);
    if (!module)
        return FALSE;
    PFN_SETTVPARAM set = Entry<PFN_SETTVPARAM>(module, "SetTVParam");
    if (!set) {
        FreeLibrary(module);
        return FALSE;
    }
    tray.library = module;
    tray.setTVParam = set;
    // Without it the library still loads the driver; the remote is then never read.
    tray.getTVParam = Entry<PFN_GETTVPARAM>(module, "GetTVParam");
    return TRUE;
}

void TrayLibraryFree()
{
    if (tray.library)
        FreeLibrary(tray.library);
    // Cleared so that later calls see no library instead of jumping into unloaded code.
    tray.library = nullptr;
    tray.setTVParam = nullptr;
    tray.getTVParam = nullptr;
}

int TrayLibrarySet(DWORD command, int value)
{
    return tray.library && tray.setTVParam ? tray.setTVParam(command, value) : TV_ERR_UNSUPPORTED;
}
