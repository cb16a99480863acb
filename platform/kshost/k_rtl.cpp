// String and memory routines (Wine's ntdll has them; the allocating ones use the pool so that their strings
// are accounted to the driver), debug output and bug checks.
#include "kface.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

using namespace kshost;

namespace {

// Gives a driver the kernel's string, memory, debug and bug-check routines by borrowing ntdll's
// code where it can. Plain calls go straight through a forwarder made by FORWARD. The two
// conversions go through Convert, which takes a buffer from the pool under kStringTag when the
// caller asks for one, and the RtlFree routines must give that buffer back under the same tag.
// DbgPrint formats into a stack buffer and hands it to DebugOutput, while the bug checks report
// through Stop and do not return.
const ULONG kStringTag = 0x67727453; // "Strg"

// The export is looked up by the stringised name on the first call and kept in a static, so Name
// must match ntdll's spelling exactly. Each use defines a function, so it belongs at file scope.
// Nothing is checked on the way: arguments and result pass through unchanged.
#define FORWARD(Return, Name, Parameters, Arguments)                         \
    extern "C" Return NTAPI Name Parameters                                  \
    {                                                                        \
        typedef Return(NTAPI * Function) Parameters;                         \
        static Function function = (Function)NtdllProc(#Name);               \
        return function Arguments;                                           \
    }

} // namespace

// These work on buffers the caller supplies. The append calls, for instance, write within the
// destination's MaximumLength, so none of them needs the pool.
FORWARD(VOID, RtlInitUnicodeString, (PUNICODE_STRING d, PCWSTR s), (d, s))
FORWARD(VOID, RtlInitAnsiString, (PANSI_STRING d, PCSZ s), (d, s))
FORWARD(VOID, RtlCopyUnicodeString, (PUNICODE_STRING d, PCUNICODE_STRING s), (d, s))
FORWARD(NTSTATUS, RtlAppendUnicodeStringToString, (PUNICODE_STRING d, PCUNICODE_STRING s), (d, s))
FORWARD(NTSTATUS, RtlAppendUnicodeToString, (PUNICODE_STRING d, PCWSTR s), (d, s))
FORWARD(LONG, RtlCompareUnicodeString, (PCUNICODE_STRING a, PCUNICODE_STRING b, BOOLEAN i), (a, b, i))
FORWARD(BOOLEAN, RtlEqualUnicodeString, (PCUNICODE_STRING a, PCUNICODE_STRING b, BOOLEAN i), (a, b, i))
FORWARD(NTSTATUS, RtlUnicodeStringToInteger, (PCUNICODE_STRING s, ULONG b, PULONG v), (s, b, v))
FORWARD(NTSTATUS, RtlIntegerToUnicodeString, (ULONG v, ULONG b, PUNICODE_STRING s), (v, b, s))
FORWARD(SIZE_T, RtlCompareMemory, (const VOID* a, const VOID* b, SIZE_T n), (a, b, n))
FORWARD(WCHAR, RtlUpcaseUnicodeChar, (WCHAR c), (c))

namespace {

// A conversion into a buffer of `size` bytes from the pool when asked to allocate one (the string is then the
// caller's to free with RtlFree*String); otherwise into the caller's buffer.
template <typename To, typename From, typename Char>
NTSTATUS Convert(const char* name, To* destination, From* source, BOOLEAN allocate, ULONG size, const void* caller)
{
    typedef NTSTATUS(NTAPI * Function)(To*, From*, BOOLEAN);
    Function convert = (Function)NtdllProc(name);
    if (!allocate)
        return convert(destination, source, FALSE);
    // MaximumLength is a USHORT, so a larger size would be cut off by the cast below. An ANSI
    // source of 32767 bytes asks for 65536 and is refused before the destination is touched; 32766
    // bytes ask for 65534 and pass.
    if (size > 0xFFFF)
        return STATUS_INVALID_PARAMETER_2;
    destination->Buffer = (Char*)PoolAllocate(size, kStringTag, caller);
    if (!destination->Buffer)
        return STATUS_NO_MEMORY;
    // Must be set before the call, because ntdll measures the result against it.
    destination->MaximumLength = (USHORT)size;
    // Still FALSE: with TRUE ntdll would allocate from its own heap, and the RtlFree routines
    // would then hand the pool a block it never gave out.
    NTSTATUS status = convert(destination, source, FALSE);
    if (!NT_SUCCESS(status)) {
        PoolFree(destination->Buffer, kStringTag, true, name, nullptr);
        // A null buffer makes a later RtlFree call on this string do nothing.
        destination->Buffer = nullptr;
        destination->Length = destination->MaximumLength = 0;
    }
    return status;
}

} // namespace

// Room for one WCHAR per source byte plus the terminator: "abc" has Length 3 and asks for (3 + 1)
// * 2 = 8 bytes. Source is read even when allocate is FALSE.
extern "C" NTSTATUS NTAPI RtlAnsiStringToUnicodeString(PUNICODE_STRING destination, PCANSI_STRING source,
                                                       BOOLEAN allocate)
{
    return Convert<UNICODE_STRING, const ANSI_STRING, WCHAR>("RtlAnsiStringToUnicodeString", destination, source,
                                                             allocate, (source->Length + 1) * sizeof(WCHAR),
                                                             KS_CALLER);
}

extern "C" NTSTATUS NTAPI RtlUnicodeStringToAnsiString(PANSI_STRING destination, PCUNICODE_STRING source,
                                                       BOOLEAN allocate)
{
    // An ANSI string never needs more bytes than its Unicode form.
    return Convert<ANSI_STRING, const UNICODE_STRING, CHAR>("RtlUnicodeStringToAnsiString", destination, source,
                                                            allocate, source->Length + 1u, KS_CALLER);
}

extern "C" VOID NTAPI RtlFreeUnicodeString(PUNICODE_STRING string)
{
    if (string->Buffer)
        PoolFree(string->Buffer, kStringTag, true, "RtlFreeUnicodeString", KS_CALLER);
    // Clearing the string makes a second free of it harmless.
    string->Buffer = nullptr;
    string->Length = string->MaximumLength = 0;
}

extern "C" VOID NTAPI RtlFreeAnsiString(PANSI_STRING string)
{
    if (string->Buffer)
        PoolFree(string->Buffer, kStringTag, true, "RtlFreeAnsiString", KS_CALLER);
    string->Buffer = nullptr;
    string->Length = string->MaximumLength = 0;
}

extern "C" ULONG __cdecl DbgPrint(PCSTR format, ...)
{
    typedef int(__cdecl * Format)(char*, size_t, const char*, va_list);
    static Format print = (Format)NtdllProc("_vsnprintf"); // knows the kernel's %wZ and %ws
    char text[600] = "kshost: driver: ";
    size_t used = strlen(text);
    va_list args;
    va_start(args, format);
    // The prefix takes 16 of the 600 bytes, leaving a limit of 582 characters. _vsnprintf writes
    // no terminator when it truncates, but the initialiser zeroed the rest of the array, so the
    // text still ends.
    print(text + used, sizeof(text) - used - 2, format, args);
    va_end(args);
    text[sizeof(text) - 1] = 0;
    DebugOutput(text);
    return STATUS_SUCCESS;
}

extern "C" VOID NTAPI KeBugCheckEx(ULONG code, ULONG_PTR p1, ULONG_PTR p2, ULONG_PTR p3, ULONG_PTR p4)
{
    Stop(KS_STOP_BUGCHECK, "KeBugCheckEx", KS_CALLER, "bug check 0x%08lx (0x%lx, 0x%lx, 0x%lx, 0x%lx)",
         (unsigned long)code, (unsigned long)p1, (unsigned long)p2, (unsigned long)p3, (unsigned long)p4);
    ExitAfterBugCheck();
    // The caller expects no return from a bug check, so control stays here should the exit call
    // come back.
    for (;;) {
    }
}

extern "C" VOID NTAPI KeBugCheck(ULONG code)
{
    Stop(KS_STOP_BUGCHECK, "KeBugCheck", KS_CALLER, "bug check 0x%08lx", (unsigned long)code);
    ExitAfterBugCheck();
    for (;;) {
    }
}
