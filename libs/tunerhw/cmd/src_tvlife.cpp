#include "backends/generic/tvgeneric.h"
#include "cmd/tvhandlers.h"
#include "cmd/tvlock.h"
#include "core/tvstate.h"
#include "core/tvcountry.h"

#include "suite/ini.h"
#include "suite/registry.h"
#include "suite/syssettings.h"
#include "suite/wnddir.h"

#include <stdio.h>

namespace
{

void LogCount(int count)
{
    char line[32];
    snprintf(line, sizeof(line), "nLoad = %d", count);
    TVwdmLogWrite(line);
}

} // namespace

int TVwdmProcessAttach(HINSTANCE module, TvAttachKind kind)
{
    // A program that holds the card keeps the system restore monitor from scanning while it runs.
    if (kind == TV_ATTACH_LIBRARY)
        SystemRestoreSet(0);
    // The card's keys are rewritten by the next driver load; stale ones of an earlier card must not linger.
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, "Software\\Morvane\\TV1");
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, "Software\\Morvane\\ERR");
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, "Software\\Morvane\\VFW");
    wdmModule = module;
    TunerSettingsLoad();
    RegWriteDword(HKEY_LOCAL_MACHINE, "Software\\Morvane\\WDMTV", "TVformat", (DWORD)tvFormat);
    TVwdmLogWrite("INIT CLEAR");
    TVwdmLogWrite("DllMain(dwReason == DLL_PROCESS_ATTACH)");
    WritePrivateProfileStringA("tunerhw", "LoadLibrary", "Init", TV_INI_TV);
    WdmFlagsReset();
    if (kind == TV_ATTACH_LIBRARY) {
        // Until this process has loaded its driver, the others keep off the tuner and the remote receiver.
        WdmFlagHold(WDM_DRV_INITIAL, 1);
        LogCount(nLoad++);
    }
    return 1;
}

void TVwdmProcessDetach(TvAttachKind kind, TvDetachWhen when)
{
    TVwdmLogWrite("DllMain(dwReason == DLL_PROCESS_DETACH)");
    const bool exiting = when == TV_DETACH_PROCESS_EXIT;
    if (exiting) {
        // The process is ending under the loader lock: the capture driver's requests and the COM objects
        // of the back-end may belong to threads and modules that are already gone, and waiting for them
        // would hang the exit. The system closes the driver's handles with the process.
        TVwdmLogWrite("ICastFreeWdmDrv skipped at process exit.");
    } else {
        ICastFreeWdmDrv();
        TVwdmLogWrite("ICastFreeWdmDrv released.");
        if (DevID != 0)
            TVwdmReleaseFilters();
        // The crossbar the generic back-end keeps for the library's life holds the capture device's filter.
        TVwdmGenericReset();
    }
    DevID = 0;
    TVwdmLogWrite("LoadLibrary = Exit");
    WritePrivateProfileStringA("tunerhw", "LoadLibrary", "Exit", TV_INI_TV);

    if (kind == TV_ATTACH_LIBRARY) {
        if (!exiting) {
            // The outside remote-control receiver program was started for this process's card.
            HWND receiver = WndDirFind(WNDDIR_VFW, "NT1005IR");
            if (receiver)
                PostMessageA(receiver, WM_DESTROY, 0, 0);
        }
        // The channel files belong to a TV program that shows video; without one they are stale. At process
        // exit no window is asked: only a TV program that published no window at all lets them go.
        const bool tvProgram = exiting ? WndDirRead(WNDDIR_VFW, WNDDIR_HWND_VFW) != nullptr
                                       : WndDirFind(WNDDIR_VFW, WNDDIR_HWND_VFW) != nullptr;
        if (!tvProgram) {
            DeleteFileA(TV_INI_CHINFO);
            DeleteFileA(TV_INI_FREQDUMP);
        }
    } else {
        WdmFlagsReset();
    }
    if (IniReadInt("DATA", "Debug", 0, TV_INI_TV) == 0)
        DeleteFileA(TV_INI_LIBLOG);
    if (kind == TV_ATTACH_LIBRARY) {
        WdmFlagsReset();
        LogCount(--nLoad);
    }
    WdmFlagLockClose();
}

int TVwdmAttach(const char* libraryFile)
{
    return TVwdmProcessAttach(GetModuleHandleA(nullptr), TV_ATTACH_TVMAIN);
}

void TVwdmDetach()
{
    TVwdmProcessDetach(TV_ATTACH_TVMAIN, TV_DETACH_RELEASE);
}
