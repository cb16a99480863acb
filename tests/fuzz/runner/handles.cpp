#include "handles.h"

#include <windows.h>

namespace
{

const ULONG kSystemHandleInformation = 16;

struct HandleEntry {
    ULONG processId;
    BYTE objectType;
    BYTE flags;
    USHORT handle;
    PVOID object;
    ACCESS_MASK access;
};

typedef LONG(WINAPI* QuerySystemInformation)(ULONG, PVOID, ULONG, PULONG);

} // namespace

int HandleCountNow()
{
    static QuerySystemInformation query =
        (QuerySystemInformation)(void*)GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQuerySystemInformation");
    // Every process of the session is listed; the buffer grows when they do not fit.
    static BYTE* buffer;
    static ULONG size;
    if (!query)
        return -1;
    for (int attempt = 0; attempt < 8; attempt++) {
        ULONG got = 0;
        LONG status = buffer ? query(kSystemHandleInformation, buffer, size, &got) : (LONG)0xC0000004;
        if (status == 0) {
            ULONG n = *(ULONG*)buffer;
            const HandleEntry* e = (const HandleEntry*)(buffer + sizeof(ULONG));
            const ULONG me = GetCurrentProcessId();
            int mine = 0;
            for (ULONG i = 0; i < n; i++)
                mine += e[i].processId == me;
            return mine;
        }
        if (status != (LONG)0xC0000004) // STATUS_INFO_LENGTH_MISMATCH
            return -1;
        if (buffer)
            VirtualFree(buffer, 0, MEM_RELEASE);
        size = size ? size * 2 : 1 << 20;
        buffer = (BYTE*)VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
        if (!buffer)
            return -1;
    }
    return -1;
}
