// A second program that holds the TV hardware library the way tvremote and trayagent do: it loads the DLL
// named first on its command line and takes SetTVParam and GetTVParam by name. Then it runs its commands in
// order, appending each result to the file named second:
//   load | free                  LoadLibrary / FreeLibrary of the DLL
//   set:<cmd>:<value>            "set <cmd> <value> = <result>"
//   get:<cmd>                    "get <cmd> = <result>"
//   env:<name>=<value>           sets a variable of this process (read by the test back-end)
//   module:<name>                "module <name> = <file>" of the loaded module of that name, "-" for none
//   signal:<event> | wait:<event>  a named event of the test (wait at most 30 s)
//   com | uncom                  CoInitializeEx (apartment-threaded) / CoUninitialize, as the programs do
//   exit                         ExitProcess(0) with the library still loaded (its entry sees process exit)
//   crash                        ends at once, without freeing the library
#include "tunerhw/tvparam.h"

#include <objbase.h>

#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static const char* g_results;

static void Result(const char* line)
{
    FILE* f = fopen(g_results, "a");
    if (f) {
        fprintf(f, "%s\n", line);
        fclose(f);
    }
}

int main(int argc, char** argv)
{
    if (argc < 3)
        return 2;
    const char* dll = argv[1];
    g_results = argv[2];
    HMODULE lib = nullptr;
    PFN_SETTVPARAM set = nullptr;
    PFN_GETTVPARAM get = nullptr;
    char line[128];
    for (int i = 3; i < argc; i++) {
        const char* cmd = argv[i];
        if (strcmp(cmd, "load") == 0) {
            lib = LoadLibraryA(dll);
            if (!lib)
                return 3;
            set =
                reinterpret_cast<PFN_SETTVPARAM>(reinterpret_cast<void*>(GetProcAddress(lib, "SetTVParam")));
            get =
                reinterpret_cast<PFN_GETTVPARAM>(reinterpret_cast<void*>(GetProcAddress(lib, "GetTVParam")));
            if (!set || !get)
                return 4;
        } else if (strcmp(cmd, "free") == 0) {
            if (lib)
                FreeLibrary(lib);
            lib = nullptr;
            set = nullptr;
            get = nullptr;
        } else if (strncmp(cmd, "set:", 4) == 0 && set) {
            char* end = nullptr;
            const unsigned long command = strtoul(cmd + 4, &end, 10);
            const long value = *end == ':' ? strtol(end + 1, nullptr, 0) : 0;
            snprintf(line, sizeof(line), "set %lu %ld = %d", command, value, set(command, (int)value));
            Result(line);
        } else if (strncmp(cmd, "get:", 4) == 0 && get) {
            const unsigned long command = strtoul(cmd + 4, nullptr, 10);
            snprintf(line, sizeof(line), "get %lu = %d", command, get(command));
            Result(line);
        } else if (strncmp(cmd, "module:", 7) == 0) {
            char file[MAX_PATH] = "-";
            HMODULE module = GetModuleHandleA(cmd + 7);
            if (!module || !GetModuleFileNameA(module, file, sizeof(file)))
                lstrcpyA(file, "-");
            char text[MAX_PATH + 64];
            snprintf(text, sizeof(text), "module %s = %s", cmd + 7, file);
            Result(text);
        } else if (strncmp(cmd, "env:", 4) == 0) {
            char assignment[128];
            lstrcpynA(assignment, cmd + 4, sizeof(assignment));
            char* eq = strchr(assignment, '=');
            if (eq) {
                *eq = 0;
                SetEnvironmentVariableA(assignment, eq + 1);
            }
        } else if (strncmp(cmd, "signal:", 7) == 0) {
            HANDLE ev = OpenEventA(EVENT_MODIFY_STATE, FALSE, cmd + 7);
            if (ev) {
                SetEvent(ev);
                CloseHandle(ev);
            }
        } else if (strncmp(cmd, "wait:", 5) == 0) {
            HANDLE ev = OpenEventA(SYNCHRONIZE, FALSE, cmd + 5);
            if (ev) {
                WaitForSingleObject(ev, 30000);
                CloseHandle(ev);
            }
        } else if (strcmp(cmd, "com") == 0) {
            if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)))
                return 6;
        } else if (strcmp(cmd, "uncom") == 0) {
            CoUninitialize();
        } else if (strcmp(cmd, "exit") == 0) {
            ExitProcess(0);
        } else if (strcmp(cmd, "crash") == 0) {
            TerminateProcess(GetCurrentProcess(), 9);
        } else {
            return 5;
        }
    }
    if (lib)
        FreeLibrary(lib);
    return 0;
}
