/*
 * Manages the ownership of AM_MEDIA_TYPE structures, whose format block lives in COM task memory
 * and whose pUnk is a counted reference. The free functions release, duplicate and compare raw
 * structures; DsMediaType builds on them, so its destructor and assignments free what the object
 * holds. Copies into the class go through Set, which drops the old content before DsCopyMediaType
 * makes a deep copy. GUID_NULL in a type field means unspecified, both in the partial type test
 * and in matching.
 */
#include "dsbase/mediatype.h"

#include <string.h>

// Frees what the structure points to, not the structure itself. Size and pointers are reset, so a
// second call finds nothing left to release.
void DsFreeMediaType(AM_MEDIA_TYPE& mt)
{
    if (mt.cbFormat != 0 || mt.pbFormat)
        CoTaskMemFree(mt.pbFormat);
    mt.cbFormat = 0;
    mt.pbFormat = nullptr;
    if (mt.pUnk) {
        mt.pUnk->Release();
        mt.pUnk = nullptr;
    }
}

void DsDeleteMediaType(AM_MEDIA_TYPE* mt)
{
    if (!mt)
        return;
    DsFreeMediaType(*mt);
    CoTaskMemFree(mt);
}

// Overwrites target without freeing it, so target must own nothing on entry.
HRESULT DsCopyMediaType(AM_MEDIA_TYPE* target, const AM_MEDIA_TYPE* source)
{
    if (!target || !source)
        return E_POINTER;
    *target = *source;
    if (source->cbFormat != 0 && source->pbFormat) {
        target->pbFormat = (BYTE*)CoTaskMemAlloc(source->cbFormat);
        if (!target->pbFormat) {
            target->cbFormat = 0;
            // The structure copy brought the source's pUnk along, but no reference was taken yet;
            // kept here, it would be released once too often.
            target->pUnk = nullptr;
            return E_OUTOFMEMORY;
        }
        memcpy(target->pbFormat, source->pbFormat, source->cbFormat);
    } else {
        target->cbFormat = 0;
        target->pbFormat = nullptr;
    }
    if (target->pUnk)
        target->pUnk->AddRef();
    return S_OK;
}

AM_MEDIA_TYPE* DsCreateMediaType(const AM_MEDIA_TYPE* source)
{
    if (!source)
        return nullptr;
    AM_MEDIA_TYPE* mt = (AM_MEDIA_TYPE*)CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE));
    if (!mt)
        return nullptr;
    if (FAILED(DsCopyMediaType(mt, source))) {
        CoTaskMemFree(mt);
        return nullptr;
    }
    return mt;
}

bool DsIsPartialType(const AM_MEDIA_TYPE* mt)
{
    return !mt || IsEqualGUID(mt->majortype, GUID_NULL) || IsEqualGUID(mt->subtype, GUID_NULL) ||
           IsEqualGUID(mt->formattype, GUID_NULL);
}

// Sample size, the sample flags and pUnk take no part in the comparison. Two null pointers are
// equal, one null is not.
bool DsMediaTypesEqual(const AM_MEDIA_TYPE* a, const AM_MEDIA_TYPE* b)
{
    if (!a || !b)
        return a == b;
    if (!IsEqualGUID(a->majortype, b->majortype) || !IsEqualGUID(a->subtype, b->subtype) ||
        !IsEqualGUID(a->formattype, b->formattype) || a->cbFormat != b->cbFormat)
        return false;
    if (a->cbFormat == 0)
        return true;
    if (!a->pbFormat || !b->pbFormat)
        return a->pbFormat == b->pbFormat;
    return memcmp(a->pbFormat, b->pbFormat, a->cbFormat) == 0;
}

DsMediaType::DsMediaType()
{
    memset(static_cast<AM_MEDIA_TYPE*>(this), 0, sizeof(AM_MEDIA_TYPE));
    bFixedSizeSamples = TRUE;
    lSampleSize = 1;
}

// The delegated constructor zeroes the pointers first, because Set frees the old content and must
// not meet uninitialised ones.
DsMediaType::DsMediaType(const AM_MEDIA_TYPE& other) : DsMediaType()
{
    Set(other);
}

DsMediaType::DsMediaType(const DsMediaType& other) : DsMediaType()
{
    Set(other);
}

DsMediaType::~DsMediaType()
{
    DsFreeMediaType(*this);
}

DsMediaType& DsMediaType::operator=(const DsMediaType& other)
{
    if (this != &other)
        Set(other);
    return *this;
}

DsMediaType& DsMediaType::operator=(const AM_MEDIA_TYPE& other)
{
    if (static_cast<AM_MEDIA_TYPE*>(this) != &other)
        Set(other);
    return *this;
}

// The self check matters because the old format block is freed before other is read. After a
// failed copy the object is in its cleared state, so IsValid returns false.
HRESULT DsMediaType::Set(const AM_MEDIA_TYPE& other)
{
    if (static_cast<const AM_MEDIA_TYPE*>(this) == &other)
        return S_OK;
    DsFreeMediaType(*this);
    HRESULT hr = DsCopyMediaType(this, &other);
    if (FAILED(hr))
        Clear();
    return hr;
}

void DsMediaType::Clear()
{
    DsFreeMediaType(*this);
    memset(static_cast<AM_MEDIA_TYPE*>(this), 0, sizeof(AM_MEDIA_TYPE));
    bFixedSizeSamples = TRUE;
    lSampleSize = 1;
}

void DsMediaType::SetSampleSize(ULONG size)
{
    if (size == 0) {
        bFixedSizeSamples = FALSE;
        lSampleSize = 0;
    } else {
        bFixedSizeSamples = TRUE;
        lSampleSize = size;
    }
}

// Returns a zeroed block and reuses the present one if the size is the same. Otherwise the old
// content is gone even when the allocation fails; cbFormat is raised only after success, so size
// and pointer agree.
BYTE* DsMediaType::AllocFormatBuffer(ULONG size)
{
    if (size == cbFormat && pbFormat) {
        memset(pbFormat, 0, size);
        return pbFormat;
    }
    if (pbFormat)
        CoTaskMemFree(pbFormat);
    pbFormat = nullptr;
    cbFormat = 0;
    if (size == 0)
        return nullptr;
    pbFormat = (BYTE*)CoTaskMemAlloc(size);
    if (!pbFormat)
        return nullptr;
    memset(pbFormat, 0, size);
    cbFormat = size;
    return pbFormat;
}

// The data must not point into the current pbFormat, which is zeroed or freed before the copy.
bool DsMediaType::SetFormat(const void* format, ULONG size)
{
    if (size == 0) {
        AllocFormatBuffer(0);
        return true;
    }
    if (!format || !AllocFormatBuffer(size))
        return false;
    memcpy(pbFormat, format, size);
    return true;
}

bool DsMediaType::IsValid() const
{
    return !IsEqualGUID(majortype, GUID_NULL);
}

// Unspecified fields of partial match anything: with only majortype set, every subtype and format
// of that major type passes. The format bytes count only if formattype is given and cbFormat is
// not 0.
bool DsMediaType::MatchesPartial(const AM_MEDIA_TYPE* partial) const
{
    if (!partial)
        return true;
    if (!IsEqualGUID(partial->majortype, GUID_NULL) && !IsEqualGUID(partial->majortype, majortype))
        return false;
    if (!IsEqualGUID(partial->subtype, GUID_NULL) && !IsEqualGUID(partial->subtype, subtype))
        return false;
    if (!IsEqualGUID(partial->formattype, GUID_NULL)) {
        if (!IsEqualGUID(partial->formattype, formattype))
            return false;
        if (partial->cbFormat != 0) {
            if (partial->cbFormat != cbFormat || !partial->pbFormat || !pbFormat)
                return false;
            if (memcmp(partial->pbFormat, pbFormat, cbFormat) != 0)
                return false;
        }
    }
    return true;
}

bool DsMediaType::Equals(const AM_MEDIA_TYPE& other) const
{
    return DsMediaTypesEqual(this, &other);
}
