/*
 * Turns a detected misuse into a record, a debug output line and a call to the registered sink.
 * Stop fills a KsStop on its own stack, counts it, traces it and then hands it to the sink, if one
 * is set. Stop returns to its caller once the sink does.
 */
#include "hostcore.h"

#include <windows.h>

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

namespace kshost {
namespace {

KsStopSink* volatile g_sink = nullptr;
volatile LONG g_stops = 0;

// Indexed by the numeric value of KsStopKind, so the order must follow that enum: value 10 gives
// "double free".
const char* const kKindNames[] = {
    "",
    "wait at raised IRQL",
    "call at raised IRQL",
    "spin lock released twice",
    "lock released by a thread that does not hold it",
    "spin lock acquired recursively",
    "spin lock at the wrong IRQL",
    "IRQL not restored",
    "spin lock held on return",
    "bad IRQL change",
    "double free",
    "bad free",
    "leak at unload",
    "bad handle",
    "bad IRP",
    "register access outside the windows",
    "DMA out of bounds",
    "bad MDL",
    "unsupported kernel service",
    "bug check",
    "bad stream request",
    "stream request outstanding",
};

} // namespace

void DebugOutput(const char* text)
{
    OutputDebugStringA(text);
}

void Trace(const char* format, ...)
{
    char line[512] = "kshost: ";
    va_list args;
    va_start(args, format);
    // The prefix takes 8 bytes, and the limit keeps room for the newline added below; longer text
    // is cut.
    vsnprintf(line + 8, sizeof(line) - 10, format, args);
    va_end(args);
    strcat(line, "\n");
    OutputDebugStringA(line);
}

void DescribeAddress(const void* address, char* text, size_t size)
{
    HMODULE module = nullptr;
    char path[MAX_PATH] = "";
    // The lookup takes no reference on the module, so there is nothing to free. Address 0x10001234
    // in a module based at 0x10000000 becomes its file name followed by "+0x1234"; null or an
    // address outside every module prints as a pointer.
    if (address &&
        GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           (LPCSTR)address, &module) &&
        GetModuleFileNameA(module, path, sizeof(path))) {
        const char* name = strrchr(path, '\\');
        snprintf(text, size, "%s+0x%lx", name ? name + 1 : path,
                 (unsigned long)((const char*)address - (const char*)module));
    } else {
        snprintf(text, size, "%p", address);
    }
}

void Stop(KsStopKind kind, const char* function, const void* caller, const char* format, ...)
{
    KsStop stop = {};
    stop.kind = kind;
    snprintf(stop.function, sizeof(stop.function), "%s", function);
    stop.caller = caller;
    DescribeAddress(caller, stop.where, sizeof(stop.where));
    va_list args;
    va_start(args, format);
    vsnprintf(stop.text, sizeof(stop.text), format, args);
    va_end(args);
    InterlockedIncrement(&g_stops);
    Trace("verifier stop: %s in %s called from %s: %s", KsHostStopKindName(kind), stop.function, stop.where,
          stop.text);
    // Reads g_sink once, so clearing it meanwhile cannot turn the tested pointer into null. The
    // record dies when Stop returns, so a sink must copy what it keeps.
    if (KsStopSink* sink = g_sink)
        sink->OnStop(stop);
}

} // namespace kshost

KSHOST_API void KsHostSetStopSink(KsStopSink* sink)
{
    kshost::g_sink = sink;
}

KSHOST_API long KsHostStopCount()
{
    return kshost::g_stops;
}

KSHOST_API const char* KsHostStopKindName(KsStopKind kind)
{
    // As an unsigned value a negative kind becomes huge, so one comparison rejects both ends.
    size_t index = (size_t)kind;
    return index < sizeof(kshost::kKindNames) / sizeof(kshost::kKindNames[0]) ? kshost::kKindNames[index]
                                                                              : "unknown";
}
