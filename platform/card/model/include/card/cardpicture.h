// Pictures and sound of the simulated card. The picture of a source is drawn once per size and decoder
// setting (pattern, name, then the decoder's brightness, contrast, saturation and hue) and each frame adds a
// marker that moves four pixels a frame along the bottom, so a viewer sees the stream live; without a carrier
// the tuner input gives snow, an empty input black. Sound is a sine tone computed from the absolute sample
// number, so blocks join without a click however they are cut.
#pragma once

#include "card/cardmodel.h"

#include <vector>

// The pixel layouts the capture pins can carry.
enum VIDEO_SUBTYPE {
    VS_MPEG2 = 0,
    VS_RGB24,
    VS_RGB32,
    VS_RGB555,
    VS_UYVY,
    VS_RGB565,
    VS_Y41P,
    VS_YUY2,
    VS_COUNT
};

// A video format the streams can fill, taken apart from its media type.
struct VIDEO_FORMAT {
    VIDEO_SUBTYPE subtype;
    int width, height; // height positive
    bool bottomUp;     // RGB with a positive biHeight
    LONG stride;       // bytes per line
    DWORD imageSize;   // stride x height
    LONGLONG interval; // frame interval, 100-ns units
};

struct AUDIO_FORMAT {
    WORD channels, bits;
    DWORD rate;
    WORD blockAlign;
    DWORD avgBytes;
};

class PictureMaker
{
  public:
    // Fills one frame of the format (f.imageSize bytes) for the signal.
    void Frame(const CARD_VIDEO_SIGNAL& signal, LONGLONG frameNumber, const VIDEO_FORMAT& f, BYTE* out);
    // The same picture as 4:2:0 planes (luma width x height, chroma half that both ways; width and height
    // even): what the video decoder hands the encoder chip.
    void FrameYuv420(const CARD_VIDEO_SIGNAL& signal, LONGLONG frameNumber, int width, int height, BYTE* y,
                     BYTE* cb, BYTE* cr, int yStride, int cStride);

    // The source's picture before the frame marker: top-down RGB, 3 bytes a pixel (blue, green, red).
    static void DrawSource(const CARD_SOURCE& source, int width, int height, BYTE* rgb);
    // The decoder's picture controls applied to an RGB picture in place.
    static void ApplyControls(BYTE brightness, BYTE contrast, BYTE saturation, BYTE hue, BYTE* rgb,
                              int pixels);
    // Packs top-down RGB into the format's layout.
    static void Pack(const BYTE* rgb, const VIDEO_FORMAT& f, BYTE* out);
    // A 4:2:0 picture of its own size scaled to the format's (nearest sample) and packed into its layout: the
    // YUV layouts take the samples as they are (chroma rows repeated), the RGB layouts go through the row
    // packer of Pack after a BT.601 conversion.
    static void PackYuv420(const BYTE* y, const BYTE* cb, const BYTE* cr, int yStride, int cStride, int width,
                           int height, const VIDEO_FORMAT& f, BYTE* out);

  private:
    // The source's picture with the decoder's controls applied, drawn again only when they change.
    const std::vector<BYTE>& Master(const CARD_VIDEO_SIGNAL& signal, int width, int height);

    struct KEY {
        int sourceId, width, height;
        BYTE brightness, contrast, saturation, hue;
        bool operator==(const KEY& o) const
        {
            return sourceId == o.sourceId && width == o.width && height == o.height &&
                   brightness == o.brightness && contrast == o.contrast && saturation == o.saturation &&
                   hue == o.hue;
        }
    };
    KEY key_ = {-100, 0, 0, 0, 0, 0, 0};
    std::vector<BYTE> master_;
    std::vector<BYTE> work_;
    // The master in 4:2:0 (luma, then both chroma planes), for the key it was made from.
    KEY yuvKey_ = {-100, 0, 0, 0, 0, 0, 0};
    std::vector<BYTE> yuvMaster_;
};

// Fills bytes of PCM (whole sample frames) for the signal, beginning at the absolute sample frame number.
void SoundFill(const CARD_AUDIO_SIGNAL& signal, const AUDIO_FORMAT& f, LONGLONG firstSample, BYTE* out,
               DWORD bytes);
