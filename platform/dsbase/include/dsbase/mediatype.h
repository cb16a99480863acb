// Media types: AM_MEDIA_TYPE with its format block and the reference it may hold, owned by value.
#pragma once

#include <windows.h>
#include <dshow.h>

class DsMediaType : public AM_MEDIA_TYPE
{
  public:
    DsMediaType();
    explicit DsMediaType(const AM_MEDIA_TYPE& other);
    DsMediaType(const DsMediaType& other);
    ~DsMediaType();
    DsMediaType& operator=(const DsMediaType& other);
    DsMediaType& operator=(const AM_MEDIA_TYPE& other);

    // Replaces this type by a copy of other; E_OUTOFMEMORY leaves this type empty.
    HRESULT Set(const AM_MEDIA_TYPE& other);
    // Frees the format block and the held reference and makes the type empty (all GUIDs null).
    void Clear();

    const GUID* Type() const { return &majortype; }
    const GUID* Subtype() const { return &subtype; }
    const GUID* FormatType() const { return &formattype; }
    void SetType(const GUID& t) { majortype = t; }
    void SetSubtype(const GUID& t) { subtype = t; }
    void SetFormatType(const GUID& t) { formattype = t; }
    void SetTemporalCompression(bool on) { bTemporalCompression = on; }
    // A fixed sample size (size > 0), or variable sizes (size 0).
    void SetSampleSize(ULONG size);
    void SetVariableSize() { SetSampleSize(0); }

    // A zeroed format block of the size (0 frees it); null when memory is short.
    BYTE* AllocFormatBuffer(ULONG size);
    // Copies the bytes into a format block of their size; false when memory is short.
    bool SetFormat(const void* format, ULONG size);
    BYTE* Format() const { return pbFormat; }
    ULONG FormatLength() const { return cbFormat; }

    // True when the major type is not null (the type says something).
    bool IsValid() const;
    // True when every field that partial fixes (its non-null GUIDs, and its format block when it has one)
    // equals this type's.
    bool MatchesPartial(const AM_MEDIA_TYPE* partial) const;
    // True when major type, subtype, format type and format bytes agree.
    bool Equals(const AM_MEDIA_TYPE& other) const;
};

// Free-standing helpers over the plain structure, for what the platform hands in and out.
// A null or "no preference" GUID (GUID_NULL) counts as unspecified.
bool DsIsPartialType(const AM_MEDIA_TYPE* mt);
HRESULT DsCopyMediaType(AM_MEDIA_TYPE* target, const AM_MEDIA_TYPE* source);
void DsFreeMediaType(AM_MEDIA_TYPE& mt);
// Frees a type made with CoTaskMemAlloc (as enumerators and IMediaSample::GetMediaType hand out).
void DsDeleteMediaType(AM_MEDIA_TYPE* mt);
// A CoTaskMemAlloc copy, or null when memory is short.
AM_MEDIA_TYPE* DsCreateMediaType(const AM_MEDIA_TYPE* source);
bool DsMediaTypesEqual(const AM_MEDIA_TYPE* a, const AM_MEDIA_TYPE* b);
