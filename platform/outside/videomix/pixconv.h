// Uncompressed pictures as DirectShow video types describe them, and the conversion of one layout into another
// of the same size: what the colour space converter and the overlay mixer stand-ins do to each frame.
#pragma once

#include "dsbase/mediatype.h"

#include <windows.h>
#include <dshow.h>

enum class PixelFormat { Rgb32, Rgb24, Rgb565, Rgb555, Uyvy, Yuy2 };

struct PictureDesc {
    PixelFormat format;
    int width;
    int height;    // rows, always positive
    bool bottomUp; // the first row in memory is the bottom row (RGB with a positive biHeight)
    LONG stride;   // bytes from one row to the next in memory
    DWORD imageBytes;
};

// What a video type's format block says (FORMAT_VideoInfo or FORMAT_VideoInfo2); false for any other type,
// a layout not listed above, an empty or oversized picture, or a block too short for what it claims.
bool DescribeVideoType(const AM_MEDIA_TYPE* mt, PictureDesc* desc);
bool IsRgb(PixelFormat format);
// The bits of one pixel.
int PixelBits(PixelFormat format);
// A bottom-up RGB picture of the size, as FORMAT_VideoInfo describes it.
PictureDesc RgbPicture(PixelFormat format, int width, int height);

// A FORMAT_VideoInfo type of the layout and size: RGB bottom-up, YUV top-down (both with a positive height),
// RGB565 with its bit-field masks; the frame time as given (the bit rate from it).
HRESULT MakeVideoInfoType(PixelFormat format, int width, int height, REFERENCE_TIME frameTime, DsMediaType* out);

// Converts the picture src (described by s) into the RGB picture dst (described by d) of the same width and
// height. YUV is read as BT.601 studio range.
void ConvertPicture(const BYTE* src, const PictureDesc& s, BYTE* dst, const PictureDesc& d);

// A decoded 4:2:0 picture (Y, Cb, Cr planes; chroma half the size both ways, rounded up) of width x height
// into dst as d describes it (any layout above), scaled to d's size by the nearest sample. Each chroma row
// serves two picture rows in the 4:2:2 layouts; RGB is BT.601 studio range.
struct Yuv420Planes {
    const BYTE* planes[3];
    int strides[3];
    int width;
    int height;
};
void ConvertYuv420(const Yuv420Planes& src, BYTE* dst, const PictureDesc& d);
