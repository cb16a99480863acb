// The driver's memory: every object and buffer comes from non-paged pool with the tag "Wdm ", zero-filled.
#pragma once

#include "kshost/kddk.h"

// The four bytes "Wdm " in memory order.
const ULONG kDriverPoolTag = 0x206D6457;

void* __cdecl operator new(size_t size, POOL_TYPE pool) noexcept;
void* __cdecl operator new[](size_t size, POOL_TYPE pool) noexcept;
void __cdecl operator delete(void* block);
void __cdecl operator delete(void* block, size_t size);
void __cdecl operator delete[](void* block);
void __cdecl operator delete[](void* block, size_t size);
