// Timing helpers of the bridge layers: stalls and delays, deadlines on the system time, and the comparison of
// registry strings.
#pragma once

#include "kernel/kmemory.h"

// Busy-waits us microseconds on the processor (at least 1): callable at any IRQL.
void Sleep(unsigned long us);
// Waits ms milliseconds with the kernel's relative delay: passive level only.
void Sleep2(unsigned long ms);
// A deadline ms milliseconds from now, in the system time's 100-ns units.
LARGE_INTEGER SetTimeOut_M(unsigned long ms);
// Nonzero while the system time is still before the deadline.
int GetTimeOut_M(LARGE_INTEGER deadline);
// Case-insensitive comparison of two zero-terminated wide strings: nonzero when equal.
int StringsEqual(const wchar_t* a, const wchar_t* b);
