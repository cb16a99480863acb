#include "kernel/kmemory.h"

#include <string.h>

void* __cdecl operator new(size_t size, POOL_TYPE pool) noexcept
{
    void* block = ExAllocatePoolWithTag(pool, size, kDriverPoolTag);
    if (block)
        memset(block, 0, size);
    return block;
}

void* __cdecl operator new[](size_t size, POOL_TYPE pool) noexcept
{
    return operator new(size, pool);
}

void __cdecl operator delete(void* block)
{
    if (block)
        ExFreePoolWithTag(block, kDriverPoolTag);
}

void __cdecl operator delete(void* block, size_t)
{
    operator delete(block);
}

void __cdecl operator delete[](void* block)
{
    operator delete(block);
}

void __cdecl operator delete[](void* block, size_t)
{
    operator delete(block);
}

// A pure virtual call in the kernel has no runtime to report it; it is a driver bug that stops the system.
extern "C" void __cxa_pure_virtual()
{
    KeBugCheckEx(0x000000E2 /* MANUALLY_INITIATED_CRASH */, 0, 0, 0, 0);
}
