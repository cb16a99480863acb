/*
 * Matches the formats and ranges a client proposes against a pin's own range table, and keeps a
 * copy of the format in use. Both searches go through the table in order, comparing the three
 * GUIDs first and then asking the derived class. SetFormat stores only what QueryAccept lets
 * through, and Current gives null until SetFormat has succeeded once.
 */
#include "ks/ksformat.h"

#include <string.h>

CKSFormat::CKSFormat(PKSDATARANGE* ranges, ULONG count, const KSPIN_MEDIUM* medium)
    : m_pRanges(ranges), m_Count(count), m_pMedium(medium), m_pCurrent(nullptr)
{
}

CKSFormat::~CKSFormat()
{
    delete[] (UCHAR*)m_pCurrent;
}

PKSDATARANGE* CKSFormat::Info(ULONG* count)
{
    *count = m_Count;
    return m_pRanges;
}

bool CKSFormat::TypesMatch(const KSDATARANGE* caller, const KSDATARANGE* own)
{
    return IsEqualGUID(caller->MajorFormat, own->MajorFormat) && IsEqualGUID(caller->SubFormat, own->SubFormat) &&
           IsEqualGUID(caller->Specifier, own->Specifier);
}

NTSTATUS CKSFormat::Intersect(PKSDATARANGE callerRange, PVOID buffer, ULONG* size)
{
    for (ULONG i = 0; i < m_Count; ++i) {
        // The first accepting range decides: its result is returned even if it is
        // STATUS_BUFFER_TOO_SMALL, and later ranges are not tried.
        if (TypesMatch(callerRange, m_pRanges[i]) && QueryAcceptRange(callerRange, m_pRanges[i]))
            return IntersectFormat(callerRange, m_pRanges[i], buffer, size);
    }
    return STATUS_NO_MATCH;
}

bool CKSFormat::QueryAccept(PKSDATAFORMAT format)
{
    // Has to precede TypesMatch, which reads the GUIDs inside the KSDATAFORMAT.
    if (format->FormatSize < sizeof(KSDATAFORMAT))
        return false;
    for (ULONG i = 0; i < m_Count; ++i) {
        if (TypesMatch(format, m_pRanges[i]) && QueryAcceptFormat(format, m_pRanges[i]))
            return true;
    }
    return false;
}

NTSTATUS CKSFormat::SetFormat(PKSDATAFORMAT format)
{
    if (!QueryAccept(format))
        return STATUS_INVALID_PARAMETER;
    // A format of equal size reuses the existing block, so that path cannot fail for lack of
    // memory.
    if (!m_pCurrent || m_pCurrent->FormatSize != format->FormatSize) {
        // The pin keeps the format it has until the new one has its block.
        PKSDATAFORMAT copy = (PKSDATAFORMAT) new (NonPagedPool) UCHAR[format->FormatSize];
        if (!copy)
            return STATUS_INSUFFICIENT_RESOURCES;
        delete[] (UCHAR*)m_pCurrent;
        m_pCurrent = copy;
    }
    memcpy(m_pCurrent, format, format->FormatSize);
    return STATUS_SUCCESS;
}

PKSDATAFORMAT CKSFormat::Current()
{
    return m_pCurrent;
}

const KSPIN_MEDIUM* CKSFormat::Medium()
{
    return m_pMedium;
}

void CKSFormat::SetRanges(PKSDATARANGE* ranges, ULONG count)
{
    m_pRanges = ranges;
    m_Count = count;
}

NTSTATUS CKSFormat::ReserveResult(PVOID buffer, ULONG* size, ULONG needed)
{
    // On success *size keeps the capacity: with 200 offered and 136 needed it stays 200.
    if (buffer && *size >= needed)
        return STATUS_SUCCESS;
    *size = needed;
    return STATUS_BUFFER_TOO_SMALL;
}
