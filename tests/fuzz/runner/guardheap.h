// The fuzz program's allocator: every block the suite's code takes from the C library (malloc, calloc, realloc,
// _strdup, and through them operator new) gets pages of its own that end at an inaccessible page, so a read or
// write past its end faults at once; the few bytes between the block's end and the page (blocks are 8-byte
// aligned) hold a pattern that free checks. Freed blocks are held back before their pages are used again:
// blocks of more than a page are made inaccessible meanwhile (a use after free faults), smaller ones hold a
// pattern checked at the end of the case (a write after free shows). Live blocks are counted, so a case that
// leaks shows.
#pragma once

#include <stddef.h>
#include <stdint.h>

struct GuardHeapCounts {
    uint64_t liveBlocks;
    uint64_t liveBytes;
    uint64_t serial; // allocations so far
};

// Points the program's allocator imports at the guarded allocator. False when they cannot be replaced.
bool GuardHeapInstall();
GuardHeapCounts GuardHeapNow();
// Checks the small blocks freed since the last call for writes after their free.
void GuardHeapCaseEnd();

// A buffer of exactly size bytes whose end touches an inaccessible page (size 0 gives a pointer to it). The
// last one made is the case's input, for the description of a fault.
uint8_t* GuardHeapInput(const uint8_t* data, size_t size);
void GuardHeapInputFree(uint8_t* buffer);

// Describes the live blocks allocated from serial on (the leak of a case): count, bytes, the first sizes.
void GuardHeapDescribeSince(uint64_t serial, char* text, size_t size);
// Describes where an address lies against the guarded blocks ("12 bytes past the end of a 100-byte block");
// false when it lies near none. Never waits on the allocator's lock (it may be asked from a fault).
bool GuardHeapDescribeAddress(uintptr_t address, char* text, size_t size);

// Called when free finds the pattern behind a block damaged (a write past its end that stopped short of the
// guard page).
void GuardHeapSetFaultHandler(void (*handler)(const char* text));
