// Video types of the tests' pictures: FORMAT_VideoInfo or FORMAT_VideoInfo2 blocks for a layout and a size.
#pragma once

#include "dsbase/mediatype.h"
#include "pixconv.h"

#include <dvdmedia.h>
#include <dshow.h>

#include <string.h>

// Checks nothing, so that tests can also build types DescribeVideoType must refuse, such as a zero
// height or an odd YUV width. The layout table is a second copy of the one private to pixconv.cpp;
// a new layout needs a row in both.
inline DsMediaType VideoType(PixelFormat format, int width, int height, bool info2 = false,
                             LONGLONG frameTime = 333667)
{
    struct Row {
        PixelFormat format;
        const GUID* subtype;
        WORD bits;
        DWORD compression;
    } rows[] = {{PixelFormat::Rgb32, &MEDIASUBTYPE_RGB32, 32, BI_RGB},
                {PixelFormat::Rgb24, &MEDIASUBTYPE_RGB24, 24, BI_RGB},
                {PixelFormat::Rgb565, &MEDIASUBTYPE_RGB565, 16, BI_BITFIELDS},
                {PixelFormat::Rgb555, &MEDIASUBTYPE_RGB555, 16, BI_RGB},
                {PixelFormat::Uyvy, &MEDIASUBTYPE_UYVY, 16, MAKEFOURCC('U', 'Y', 'V', 'Y')},
                {PixelFormat::Yuy2, &MEDIASUBTYPE_YUY2, 16, MAKEFOURCC('Y', 'U', 'Y', '2')}};
    // A format without a row would silently come out as RGB32.
    const Row* r = &rows[0];
    for (const Row& c : rows)
        if (c.format == format)
            r = &c;
    DsMediaType mt;
    mt.SetType(MEDIATYPE_Video);
    mt.SetSubtype(*r->subtype);
    mt.SetFormatType(info2 ? FORMAT_VideoInfo2 : FORMAT_VideoInfo);
    const ULONG head = info2 ? sizeof(VIDEOINFOHEADER2) : sizeof(VIDEOINFOHEADER);
    const ULONG masks = r->compression == BI_BITFIELDS ? 3 * sizeof(DWORD) : 0;
    BYTE* block = mt.AllocFormatBuffer(head + masks);
    BITMAPINFOHEADER* bmi;
    if (info2) {
        auto* v = reinterpret_cast<VIDEOINFOHEADER2*>(block);
        v->AvgTimePerFrame = frameTime;
        bmi = &v->bmiHeader;
    } else {
        auto* v = reinterpret_cast<VIDEOINFOHEADER*>(block);
        v->AvgTimePerFrame = frameTime;
        bmi = &v->bmiHeader;
    }
    const int absHeight = height < 0 ? -height : height;
    // Same rounding as StrideOf. The sign of the height stays in biHeight but not in the size:
    // RGB24 of 1 x -3 has rows of 4 bytes and 12 bytes in all.
    const LONG stride = ((width * r->bits + 31) & ~31) / 8;
    bmi->biSize = sizeof(BITMAPINFOHEADER);
    bmi->biWidth = width;
    bmi->biHeight = height;
    bmi->biPlanes = 1;
    bmi->biBitCount = r->bits;
    bmi->biCompression = r->compression;
    bmi->biSizeImage = (DWORD)(stride * absHeight);
    if (masks) {
        // Behind whichever header was chosen, the place where DescribeVideoType looks for the
        // masks.
        DWORD* m = reinterpret_cast<DWORD*>(block + head);
        m[0] = 0xF800;
        m[1] = 0x07E0;
        m[2] = 0x001F;
    }
    mt.SetSampleSize(bmi->biSizeImage);
    return mt;
}
