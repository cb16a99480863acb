// The remote panel's side of the library calls: tunerhw.dll is bound once at start-up and released once at
// exit; every call of the shared code checks the binding and its entry point first, so an unbound library
// is never called and the caller gets the answer it relies on instead.
#include "settings/appstate.h"
#include "settings/tvctl.h"
#include "suite/ini.h"
#include "suite/log.h"
#include "tunerhw/tvparam.h"

#include <stdio.h>

namespace
{

struct BINDING {
    HMODULE module;
    PFN_SETTVPARAM setTVParam;
    PFN_GETTVPARAM getTVParam;
    int clasper; // MVNTVFM.INI [TV] Clasper as read; 0 leaves the library out on purpose
};
BINDING binding = {nullptr, nullptr, nullptr, 1};

template <typename FN> FN Entry(HMODULE module, const char* name)
{
    return reinterpret_cast<FN>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

void Unbind()
{
    binding.module = nullptr;
    binding.setTVParam = nullptr;
    binding.getTVParam = nullptr;
}

} // namespace

HMODULE TvCtlDllHandle(const char* libraryFile)
{
    binding.clasper = IniReadInt("TV", "Clasper", 1, FM_INI);
    if (binding.clasper == 0) {
        LogWrite("TvCtlDllHandle exit because of tvClasper = 0");
        return nullptr;
    }
    HMODULE module = LoadLibraryA(libraryFile);
    if (!module)
        return nullptr;
    PFN_SETTVPARAM set = Entry<PFN_SETTVPARAM>(module, "SetTVParam");
    PFN_GETTVPARAM get = Entry<PFN_GETTVPARAM>(module, "GetTVParam");
    if (!set) {
        char text[64];
        snprintf(text, sizeof(text), "GetProcAddress [SetTVParam] Fail, hDLL = %d", (int)(INT_PTR)module);
        MessageBoxA(panelState.hWndMain, text, libraryFile, MB_OK | MB_ICONSTOP);
        LogWrite(text);
        FreeLibrary(module);
        Unbind();
        return nullptr;
    }
    // Without GetTVParam the library stays bound: commands still reach the card, and every read gets its
    // caller's fallback.
    binding.module = module;
    binding.setTVParam = set;
    binding.getTVParam = get;
    return module;
}

void TvCtlDllFree()
{
    // Values up to 32 are the error codes of the old loader, never a module.
    if ((UINT_PTR)binding.module > 32)
        FreeLibrary(binding.module);
    Unbind();
}

int TvCtlClasper()
{
    return binding.clasper;
}

int TvCtlSet(DWORD command, int value)
{
    return binding.module && binding.setTVParam ? binding.setTVParam(command, value) : TV_ERR_UNSUPPORTED;
}

int TvCtlGet(DWORD command, int fallback)
{
    return binding.module && binding.getTVParam ? binding.getTVParam(command) : fallback;
}
