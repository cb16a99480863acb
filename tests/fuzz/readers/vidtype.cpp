// Video types an upstream pin proposes to the overlay mixer and colour space converter stand-ins: the format
// block read by DescribeVideoType, and, when it is taken, a picture of the size it claims converted into RGB32.
// The input's first byte picks the subtype (low three bits) and the block's kind (bit 3: VIDEOINFOHEADER2);
// the rest is the format block, ending at the guard page.
#include "fuzz.h"

#include "pixconv.h"

#include <dvdmedia.h>
#include <stdlib.h>
#include <string.h>

namespace
{

const GUID* const kSubtypes[8] = {&MEDIASUBTYPE_RGB32, &MEDIASUBTYPE_RGB24, &MEDIASUBTYPE_RGB565,
                                  &MEDIASUBTYPE_RGB555, &MEDIASUBTYPE_UYVY, &MEDIASUBTYPE_YUY2,
                                  &MEDIASUBTYPE_RGB8, &MEDIASUBTYPE_MPEG2_VIDEO};
// Pictures larger than this are described but not converted, so a case stays within milliseconds.
const DWORD kMaxConvertBytes = 1 << 20;

FuzzBytes Block(int subtype, bool info2, int width, int height, WORD bits, DWORD compression, bool masks)
{
    const size_t head = info2 ? sizeof(VIDEOINFOHEADER2) : sizeof(VIDEOINFOHEADER);
    FuzzBytes out(1 + head + (masks ? 12 : 0), 0);
    out[0] = (uint8_t)(subtype | (info2 ? 8 : 0));
    BITMAPINFOHEADER* b = info2 ? &reinterpret_cast<VIDEOINFOHEADER2*>(&out[1])->bmiHeader
                                : &reinterpret_cast<VIDEOINFOHEADER*>(&out[1])->bmiHeader;
    b->biSize = sizeof(BITMAPINFOHEADER);
    b->biWidth = width;
    b->biHeight = height;
    b->biPlanes = 1;
    b->biBitCount = bits;
    b->biCompression = compression;
    if (masks) {
        const DWORD m[3] = {0xF800, 0x07E0, 0x001F};
        memcpy(&out[1 + head], m, sizeof(m));
    }
    return out;
}

void Seeds(std::vector<FuzzBytes>* out)
{
    out->push_back(Block(0, false, 32, 24, 32, BI_RGB, false));
    out->push_back(Block(1, false, 33, -17, 24, BI_RGB, false));
    out->push_back(Block(2, false, 16, 16, 16, BI_BITFIELDS, true));
    out->push_back(Block(3, true, 20, 10, 16, BI_RGB, false));
    out->push_back(Block(4, true, 320, 240, 16, MAKEFOURCC('U', 'Y', 'V', 'Y'), false));
    out->push_back(Block(5, false, 64, -48, 16, MAKEFOURCC('Y', 'U', 'Y', '2'), false));
}

void Run(const uint8_t* data, size_t size)
{
    if (size < 1)
        return;
    AM_MEDIA_TYPE mt = {};
    mt.majortype = MEDIATYPE_Video;
    mt.subtype = *kSubtypes[data[0] & 7];
    mt.formattype = data[0] & 8 ? FORMAT_VideoInfo2 : FORMAT_VideoInfo;
    mt.cbFormat = (ULONG)(size - 1);
    mt.pbFormat = size > 1 ? const_cast<BYTE*>(data + 1) : nullptr;
    PictureDesc d;
    if (!DescribeVideoType(&mt, &d))
        return;
    FUZZ_CHECK(d.width > 0 && d.width <= 4096 && d.height > 0 && d.height <= 4096, "a picture of %d x %d",
               d.width, d.height);
    FUZZ_CHECK(d.stride >= (LONG)((d.width * PixelBits(d.format) + 7) / 8) &&
                   d.imageBytes == (DWORD)d.stride * (DWORD)d.height,
               "stride %ld and %lu bytes for %d x %d", d.stride, d.imageBytes, d.width, d.height);
    if (d.imageBytes > kMaxConvertBytes)
        return;
    // The picture exactly as large as the type says, and the RGB32 picture it becomes, each ending at a
    // guard page: a row read or written past either faults.
    BYTE* src = static_cast<BYTE*>(malloc(d.imageBytes));
    const PictureDesc o = RgbPicture(PixelFormat::Rgb32, d.width, d.height);
    BYTE* dst = static_cast<BYTE*>(malloc(o.imageBytes));
    if (src && dst) {
        for (DWORD i = 0; i < d.imageBytes; i++)
            src[i] = data[i % size];
        ConvertPicture(src, d, dst, o);
    }
    free(src);
    free(dst);
}

const FuzzReader kReader = {
    "vidtype", "video types proposed to the video mixing stand-ins, and their pictures (platform/outside/videomix)",
    Seeds, nullptr, 512, nullptr, Run, false,
};

} // namespace

FUZZ_READER(kReader);
