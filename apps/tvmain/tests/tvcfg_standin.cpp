// Stands in for the outside country set-up program: writes how it was started into TVCFG.RAN beside itself
// (its command line, then its current folder) and ends.
#include <windows.h>

#include <stdio.h>
#include <string.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    char path[MAX_PATH] = "";
    GetModuleFileNameA(nullptr, path, sizeof(path));
    char* slash = strrchr(path, '\\');
    if (!slash)
        return 1;
    strcpy(slash + 1, "TVCFG.RAN");
    char cwd[MAX_PATH] = "";
    GetCurrentDirectoryA(sizeof(cwd), cwd);
    FILE* f = fopen(path, "wb");
    if (!f)
        return 1;
    fprintf(f, "%s\n%s\n", GetCommandLineA(), cwd);
    fclose(f);
    return 0;
}
