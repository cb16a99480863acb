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
    // The record appears whole: written under another name, then renamed, so a test that sees the file
    // never reads it half written.
    char tmp[MAX_PATH];
    strcpy(slash + 1, "TVCFG.RAN");
    strcpy(tmp, path);
    strcpy(tmp + (slash + 1 - path), "TVCFG.RA~");
    char cwd[MAX_PATH] = "";
    GetCurrentDirectoryA(sizeof(cwd), cwd);
    FILE* f = fopen(tmp, "wb");
    if (!f)
        return 1;
    fprintf(f, "%s\n%s\n", GetCommandLineA(), cwd);
    fclose(f);
    return MoveFileExA(tmp, path, MOVEFILE_REPLACE_EXISTING) ? 0 : 1;
}
