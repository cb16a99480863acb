// Video formats built at run time from a stream's compact table, so the capture, preview, decode and MPEG pins
// share one description of sizes, bit depths and frame rates.
#pragma once

#include "ks/ksvideoformat.h"

// What a table entry builds.
enum VideoSpecKind {
    kVideoSpecInfo = 0,  // a KS_DATARANGE_VIDEO with a VIDEOINFOHEADER
    kVideoSpecInfo2 = 1, // a KS_DATARANGE_VIDEO2 with a VIDEOINFOHEADER2
    kVideoSpecMpeg2 = 2, // an MPEG-2 video format with its sequence header
};

// One entry of a stream's m_FormatSpecs table.
struct VideoSpec {
    const GUID* subtype;
    ULONG fourcc;     // biCompression: 0 for the RGB types, BI_BITFIELDS for RGB565
    ULONG bitCount;
    ULONG kind;       // VideoSpecKind
    ULONG interlaced; // kVideoSpecInfo2 only: 1 for one interlaced field per sample
};
static_assert(sizeof(VideoSpec) == 20, "a format table entry is 20 bytes on the driver's platform");

class CBuiltVideoFormat : public CVideoPinFormat
{
  public:
    // One range per table entry, in table order. When the pool cannot give every range the format offers
    // none (Info gives a count of 0).
    CBuiltVideoFormat(const VideoSpec* specs, ULONG count, LONG defaultWidth, LONG defaultHeight, LONG maxWidth,
                      LONG maxHeight, LONG minWidth, LONG minHeight, ULONG framesPerSecond,
                      const KSPIN_MEDIUM* medium, CKSDataStream* stream);
    ~CBuiltVideoFormat() override;

    // MPEG-2 video formats are taken as they are (once their header fits); pictures go to the stream.
    bool QueryAcceptFormat(PKSDATAFORMAT format, PKSDATARANGE ownRange) override;
    // An MPEG-2 video range gives the caller's own format back; pictures as for every video format.
    NTSTATUS IntersectFormat(PKSDATARANGE callerRange, PKSDATARANGE ownRange, PVOID buffer, ULONG* size) override;

    // The sequence header an MPEG-2 range carries: 352 x 576 at frame-rate code 3 (25 per second), then a sequence
    // extension.
    static const UCHAR m_DefaultSeqHdr[22];

  private:
    void FreeRanges();

    PKSDATARANGE* m_ppBuilt;
    ULONG m_BuiltCount;
};
