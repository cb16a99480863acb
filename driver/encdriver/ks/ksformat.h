// The data formats of one pin: its table of data ranges, its medium and a copy of the format the pin was
// opened with. The kinds of format (video, audio, analog video) decide acceptance and intersection.
//
// The caller's ranges and formats come from user mode through the stream class, which guarantees only that
// FormatSize bytes can be read (and, for a range, that it holds a KSDATARANGE): every kind reads nothing past
// FormatSize and refuses a range or format whose size cannot hold the header it declares.
#pragma once

#include "kernel/kmemory.h"

class CKSFormat
{
  public:
    // The range table and the medium belong to the caller and outlive the format.
    CKSFormat(PKSDATARANGE* ranges, ULONG count, const KSPIN_MEDIUM* medium);
    virtual ~CKSFormat();

    virtual PKSDATARANGE* Info(ULONG* count);
    // The first own range whose types equal the caller's and that accepts it makes the format; size in:
    // the buffer's size, out: the size written or needed. STATUS_NO_MATCH when no range fits.
    virtual NTSTATUS Intersect(PKSDATARANGE callerRange, PVOID buffer, ULONG* size);
    virtual bool QueryAccept(PKSDATAFORMAT format);
    // Keeps a copy of an accepted format.
    virtual NTSTATUS SetFormat(PKSDATAFORMAT format);
    virtual PKSDATAFORMAT Current();
    virtual const KSPIN_MEDIUM* Medium();
    virtual bool QueryAcceptRange(PKSDATARANGE callerRange, PKSDATARANGE ownRange) = 0;
    virtual bool QueryAcceptFormat(PKSDATAFORMAT format, PKSDATARANGE ownRange) = 0;
    virtual NTSTATUS IntersectFormat(PKSDATARANGE callerRange, PKSDATARANGE ownRange, PVOID buffer,
                                     ULONG* size) = 0;

    // Major format, subformat and specifier each exactly equal: no wildcard is recognised.
    static bool TypesMatch(const KSDATARANGE* caller, const KSDATARANGE* own);

  protected:
    // For formats that build their ranges after construction.
    void SetRanges(PKSDATARANGE* ranges, ULONG count);
    // Whether an intersection result of `needed` bytes fits the caller's buffer; when it does not (or there is
    // no buffer: a size query), *size := needed. STATUS_SUCCESS or STATUS_BUFFER_TOO_SMALL.
    static NTSTATUS ReserveResult(PVOID buffer, ULONG* size, ULONG needed);

  private:
    CKSFormat(const CKSFormat&) = delete;
    CKSFormat& operator=(const CKSFormat&) = delete;

    PKSDATARANGE* m_pRanges;
    ULONG m_Count;
    const KSPIN_MEDIUM* m_pMedium;
    PKSDATAFORMAT m_pCurrent;
};
