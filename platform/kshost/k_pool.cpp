#include "kface.h"

using namespace kshost;

namespace {

// The kernel's tag for untagged allocations ("None").
const ULONG kUntagged = 0x656E6F4E;
// The protected-pool bit a tag may carry; it is not part of the tag.
const ULONG kProtectedPool = 0x80000000;

PVOID Allocate(POOL_TYPE type, SIZE_T size, ULONG tag, const char* function, const void* caller)
{
    bool paged = (type & 1) != 0; // PagedPool and its variants are the odd pool types
    if (!IrqlAtMost(paged ? APC_LEVEL : DISPATCH_LEVEL, KS_STOP_PASSIVE_CALL_AT_RAISED_IRQL, function, caller))
        return nullptr;
    return PoolAllocate(size, tag & ~kProtectedPool, caller);
}

} // namespace

extern "C" PVOID NTAPI ExAllocatePoolWithTag(POOL_TYPE type, SIZE_T size, ULONG tag)
{
    return Allocate(type, size, tag, "ExAllocatePoolWithTag", KS_CALLER);
}

extern "C" PVOID NTAPI ExAllocatePool(POOL_TYPE type, SIZE_T size)
{
    return Allocate(type, size, kUntagged, "ExAllocatePool", KS_CALLER);
}

extern "C" VOID NTAPI ExFreePoolWithTag(PVOID block, ULONG tag)
{
    if (IrqlAtMost(DISPATCH_LEVEL, KS_STOP_PASSIVE_CALL_AT_RAISED_IRQL, "ExFreePoolWithTag", KS_CALLER))
        PoolFree(block, tag & ~kProtectedPool, true, "ExFreePoolWithTag", KS_CALLER);
}

extern "C" VOID NTAPI ExFreePool(PVOID block)
{
    if (IrqlAtMost(DISPATCH_LEVEL, KS_STOP_PASSIVE_CALL_AT_RAISED_IRQL, "ExFreePool", KS_CALLER))
        PoolFree(block, 0, false, "ExFreePool", KS_CALLER);
}
