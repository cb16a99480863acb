/*
 * Accepts whatever is proposed and answers an intersection with a byte copy of the pin's own
 * range, once ReserveResult has agreed to its size.
 */
#include "ks/ksanalogformat.h"

#include <string.h>

// Ranges are exchanged as raw bytes, so their layout must not shift.
static_assert(sizeof(KS_DATARANGE_ANALOGVIDEO) == 112, "an analog video range is 112 bytes");

bool CKSAnalogVideoFormat::QueryAcceptRange(PKSDATARANGE, PKSDATARANGE)
{
    return true;
}

bool CKSAnalogVideoFormat::QueryAcceptFormat(PKSDATAFORMAT, PKSDATARANGE)
{
    return true;
}

NTSTATUS CKSAnalogVideoFormat::IntersectFormat(PKSDATARANGE, PKSDATARANGE ownRange, PVOID buffer, ULONG* size)
{
    NTSTATUS status = ReserveResult(buffer, size, ownRange->FormatSize);
    if (!NT_SUCCESS(status))
        return status;
    memcpy(buffer, ownRange, ownRange->FormatSize);
    *size = ownRange->FormatSize;
    return STATUS_SUCCESS;
}
