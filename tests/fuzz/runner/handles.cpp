#include "handles.h"

#include <windows.h>

namespace
{

// Handle values are multiples of 4, given out lowest free first, so the process's handles lie close together
// from the bottom; after this many unused values in a row above the last one found there are no more.
const uintptr_t kStep = 4;
const uintptr_t kGapAfterLast = 256;
const uintptr_t kLargest = 1u << 24;

} // namespace

int HandleCountNow()
{
    int count = 0;
    uintptr_t last = 0;
    for (uintptr_t value = kStep; value < kLargest && value - last <= kGapAfterLast * kStep; value += kStep) {
        DWORD flags;
        if (GetHandleInformation((HANDLE)value, &flags)) {
            count++;
            last = value;
        }
    }
    return count;
}
