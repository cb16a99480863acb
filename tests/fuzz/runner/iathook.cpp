#include "iathook.h"

#include <windows.h>
#include <string.h>

namespace
{

// Calls visit(name, slot) for every import by name of dll in the main module; stops when visit returns true.
template <typename Visit>
void ForEachImport(const char* dll, Visit visit)
{
    BYTE* base = (BYTE*)GetModuleHandleA(nullptr);
    IMAGE_DOS_HEADER* dos = (IMAGE_DOS_HEADER*)base;
    IMAGE_NT_HEADERS* nt = (IMAGE_NT_HEADERS*)(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (!dir.VirtualAddress)
        return;
    for (IMAGE_IMPORT_DESCRIPTOR* d = (IMAGE_IMPORT_DESCRIPTOR*)(base + dir.VirtualAddress); d->Name; d++) {
        if (lstrcmpiA((const char*)(base + d->Name), dll) != 0)
            continue;
        // The name table may be missing in some linkers' output; then the address table still holds the
        // names until the loader binds it, which it has done by now, so only the name table is usable.
        if (!d->OriginalFirstThunk)
            continue;
        IMAGE_THUNK_DATA* names = (IMAGE_THUNK_DATA*)(base + d->OriginalFirstThunk);
        IMAGE_THUNK_DATA* slots = (IMAGE_THUNK_DATA*)(base + d->FirstThunk);
        for (; names->u1.AddressOfData; names++, slots++) {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal))
                continue;
            IMAGE_IMPORT_BY_NAME* byName = (IMAGE_IMPORT_BY_NAME*)(base + names->u1.AddressOfData);
            if (visit((const char*)byName->Name, (void**)&slots->u1.Function))
                return;
        }
    }
}

} // namespace

bool IatHook(const char* dll, const char* function, void* replacement, void** original)
{
    // The import libraries of mingw-w64 may give one function several slots (one per archive member that
    // names it), so every slot is replaced.
    bool done = false;
    ForEachImport(dll, [&](const char* name, void** slot) {
        if (strcmp(name, function) != 0)
            return false;
        DWORD old = 0;
        if (!VirtualProtect(slot, sizeof(void*), PAGE_READWRITE, &old))
            return false;
        if (original && !done)
            *original = *slot;
        *slot = replacement;
        VirtualProtect(slot, sizeof(void*), old, &old);
        done = true;
        return false;
    });
    return done;
}

std::vector<std::string> IatImports(const char* dll)
{
    std::vector<std::string> names;
    ForEachImport(dll, [&](const char* name, void**) {
        names.push_back(name);
        return false;
    });
    return names;
}
