// The library's entry: the log is made and the module kept when it is attached; COM and the graphs are set
// up and let go on the host's thread by the commands, never here in the loader lock.
#include "pluginlog.h"
#include "pluginstate.h"

BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID reserved)
{
    if (reason == DLL_PROCESS_ATTACH) {
        DisableThreadLibraryCalls(module);
        PluginLogCreate();
        PluginLog("capgraph.DLL Initializing!");
        g_module = module;
    } else if (reason == DLL_PROCESS_DETACH) {
        PluginLog("capgraph.DLL Terminating!");
        CaptureController::processEnding = reserved != nullptr;
    }
    return TRUE;
}
