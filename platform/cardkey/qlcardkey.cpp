// Writes the card key of one model of a card description file into the registry, the way the card
// configuration utility does when the user picks that model: the installation step that makes a card of this
// Windows a configured card for the TV hardware library, which reads the key at every driver load.
//   qlcardkey <cardconfig.INI> [model section]
// Without a model section the file's [TV Card] Default is written.
#include "cardkey/cardkey.h"

#include <windows.h>

#include <stdio.h>

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 3) {
        fprintf(stderr, "usage: qlcardkey <cardconfig.INI> [model section]\n");
        return 2;
    }
    // A bare name would be looked for in the Windows folder.
    char path[MAX_PATH];
    if (!GetFullPathNameA(argv[1], sizeof(path), path, nullptr) ||
        GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES) {
        fprintf(stderr, "qlcardkey: %s: no such file\n", argv[1]);
        return 1;
    }
    char model[256] = "";
    if (argc == 3)
        lstrcpynA(model, argv[2], sizeof(model));
    else
        GetPrivateProfileStringA("TV Card", "Default", "", model, sizeof(model), path);
    if (!model[0]) {
        fprintf(stderr, "qlcardkey: %s names no default model\n", path);
        return 1;
    }
    if (!CardKeyWrite(path, model)) {
        fprintf(stderr, "qlcardkey: [%s] of %s has no card key or it cannot be written\n", model, path);
        return 1;
    }
    printf("qlcardkey: card key of [%s] written\n", model);
    return 0;
}
