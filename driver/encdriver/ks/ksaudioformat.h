// The PCM format of the audio pins. Every range is accepted as it is; an intersection answers 16-bit stereo
// PCM at the rate the recording settings chose for the audio encoder (a pin may choose otherwise).
#pragma once

#include "ks/ksformat.h"

class CKSAudioFormat : public CKSFormat
{
  public:
    CKSAudioFormat(PKSDATARANGE* ranges, ULONG count, const KSPIN_MEDIUM* medium)
        : CKSFormat(ranges, count, medium)
    {
    }

    bool QueryAcceptRange(PKSDATARANGE callerRange, PKSDATARANGE ownRange) override;
    bool QueryAcceptFormat(PKSDATAFORMAT format, PKSDATARANGE ownRange) override;
    // The caller's header followed by a WAVEFORMATEX (82 bytes): 2 channels of 16 bits at the rate of the
    // registry value "Audio SampleFreq" (0 or missing 44,100 Hz, 1 48,000 Hz, 2 32,000 Hz).
    NTSTATUS IntersectFormat(PKSDATARANGE callerRange, PKSDATARANGE ownRange, PVOID buffer, ULONG* size) override;

    // The byte rate of a PCM format (its WAVEFORMATEX's average bytes a second), 0 when the format carries none.
    static ULONG ByteRate(PKSDATAFORMAT format);

  protected:
    // The rate an intersection answers: by "Audio SampleFreq".
    virtual ULONG IntersectRate();
};
