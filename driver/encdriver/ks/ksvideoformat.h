// Picture formats: KS_DATARANGE_VIDEO ranges with a VIDEOINFOHEADER and KS_DATARANGE_VIDEO2 ranges with a
// VIDEOINFOHEADER2, and the questions the video ports ask of the format a pin is open with (its size, line
// order, frame interval).
#pragma once

#include "ks/ksformat.h"

class CKSDataStream;

class CKSVideoFormat : public CKSFormat
{
  public:
    CKSVideoFormat(PKSDATARANGE* ranges, ULONG count, const KSPIN_MEDIUM* medium)
        : CKSFormat(ranges, count, medium)
    {
    }

    bool QueryAcceptRange(PKSDATARANGE callerRange, PKSDATARANGE ownRange) override;
    // A format whose bitmap header does not fit its FormatSize is refused before the stream is asked.
    bool QueryAcceptFormat(PKSDATAFORMAT format, PKSDATARANGE ownRange) override;
    // The caller's range with its picture size: biSizeImage and SampleSize computed, the stream's adjustment
    // applied. A caller's range too short for the header it declares does not match.
    NTSTATUS IntersectFormat(PKSDATARANGE callerRange, PKSDATARANGE ownRange, PVOID buffer, ULONG* size) override;

    // The current format is MPEG-2 video.
    virtual bool IsCompressed();
    // Whether a picture of this size and rate is taken; info or info2 is null.
    virtual bool AcceptVideoInfo(PKS_BITMAPINFOHEADER bitmap, PKS_VIDEOINFOHEADER info, PKS_VIDEOINFOHEADER2 info2);
    // Adjusts a picture format being handed out by an intersection.
    virtual void IntersectVideoInfo(PKS_BITMAPINFOHEADER bitmap, PKS_VIDEOINFOHEADER info,
                                    PKS_VIDEOINFOHEADER2 info2);

    // The current format's header of either kind, or null (no format, or not that kind).
    PKS_VIDEOINFOHEADER VideoInfo();
    PKS_VIDEOINFOHEADER2 VideoInfo2();
    static bool IsVI2(const KSDATAFORMAT* format);
    PKS_BITMAPINFOHEADER BMI();
    LONG Width();
    // Lines of the picture, whatever its order.
    ULONG Height();
    // A negative biHeight: the first line in memory is the picture's top.
    bool IsTopDown();
    const RECT* TargetRect();
    // Where the picture's top line lies in a frame buffer and the signed distance to the next line below it.
    void GetTopAndStride(ULONG* top, LONG* stride);
    // The current format's frame interval (100-ns units); 333,333 (one NTSC frame) when it gives none.
    LONGLONG Interval();
    // Whether a frame in this format can be copied into a buffer of the other's: same subtype, size, depth
    // and compression, neither cropped to a target rectangle. flip: exactly one of them is top-down.
    bool IsBufferMatching(CKSVideoFormat* other, bool* flip);

  protected:
    // Bytes of a picture's lines, each padded to 32 bits, as a bitmap stores them.
    static ULONG ImageSize(const KS_BITMAPINFOHEADER* bitmap);
};

// The video format of one stream: the stream decides which picture sizes and rates it takes.
class CVideoPinFormat : public CKSVideoFormat
{
  public:
    CVideoPinFormat(PKSDATARANGE* ranges, ULONG count, const KSPIN_MEDIUM* medium, CKSDataStream* stream)
        : CKSVideoFormat(ranges, count, medium), m_pStream(stream)
    {
    }

    bool AcceptVideoInfo(PKS_BITMAPINFOHEADER bitmap, PKS_VIDEOINFOHEADER info, PKS_VIDEOINFOHEADER2 info2) override;
    void IntersectVideoInfo(PKS_BITMAPINFOHEADER bitmap, PKS_VIDEOINFOHEADER info,
                            PKS_VIDEOINFOHEADER2 info2) override;

  private:
    CKSDataStream* m_pStream;
};
