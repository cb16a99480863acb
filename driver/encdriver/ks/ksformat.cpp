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
        if (TypesMatch(callerRange, m_pRanges[i]) && QueryAcceptRange(callerRange, m_pRanges[i]))
            return IntersectFormat(callerRange, m_pRanges[i], buffer, size);
    }
    return STATUS_NO_MATCH;
}

bool CKSFormat::QueryAccept(PKSDATAFORMAT format)
{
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
    if (!m_pCurrent || m_pCurrent->FormatSize != format->FormatSize) {
        delete[] (UCHAR*)m_pCurrent;
        m_pCurrent = (PKSDATAFORMAT) new (NonPagedPool) UCHAR[format->FormatSize];
        if (!m_pCurrent)
            return STATUS_INSUFFICIENT_RESOURCES;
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
