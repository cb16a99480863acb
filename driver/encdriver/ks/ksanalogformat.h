// The format of the analog video input pin: one KS_DATARANGE_ANALOGVIDEO, which is also the only format the
// pin takes, so every proposal is accepted and an intersection answers the range itself.
#pragma once

#include "ks/ksformat.h"

class CKSAnalogVideoFormat : public CKSFormat
{
  public:
    CKSAnalogVideoFormat(PKSDATARANGE* ranges, ULONG count, const KSPIN_MEDIUM* medium)
        : CKSFormat(ranges, count, medium)
    {
    }

    bool QueryAcceptRange(PKSDATARANGE callerRange, PKSDATARANGE ownRange) override;
    bool QueryAcceptFormat(PKSDATAFORMAT format, PKSDATARANGE ownRange) override;
    NTSTATUS IntersectFormat(PKSDATARANGE callerRange, PKSDATARANGE ownRange, PVOID buffer, ULONG* size) override;
};
