#include "trayagent.h"

#include <string.h>

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int)
{
    // The program's folder is the current one: the message texts and a bare program name in the settings
    // are looked up there.
    char folder[MAX_PATH] = "";
    if (GetModuleFileNameA(nullptr, folder, sizeof(folder))) {
        char* slash = strrchr(folder, '\\');
        if (slash) {
            slash[1] = 0;
            SetCurrentDirectoryA(folder);
        }
    }
    return TrayAgentRun(instance);
}
