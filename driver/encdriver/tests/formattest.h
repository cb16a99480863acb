// The format tests: the format test driver loaded by kshost and started like the card, its formats reached
// through the stream class (stream information, data intersection, stream open) and through its device
// property (the questions the driver's own ports ask of a format).
#pragma once

// Before ksmedia.h, so that it declares the PCM format record.
#include <windows.h>
#include <mmreg.h>

#include "frametest.h"
#include "tests/formatdriver/formatproto.h"

const GUID kSubtypeUyvy = KSFMT_SUBTYPE_UYVY_BYTES;
const GUID kSubtypeY41p = KSFMT_SUBTYPE_Y41P_BYTES;
const GUID kSubtypeRgb565 = KSFMT_SUBTYPE_RGB565_BYTES;
const GUID kSubtypeRgb555 = KSFMT_SUBTYPE_RGB555_BYTES;
const GUID kSubtypeRgb24 = KSFMT_SUBTYPE_RGB24_BYTES;
const GUID kSubtypeRgb32 = KSFMT_SUBTYPE_RGB32_BYTES;
const GUID kFormatSet = KSFMT_PROPSET_BYTES;

const unsigned long kAnalogStream = 0;
const unsigned long kCaptureStream = 1;
const unsigned long kAudioStream = 2;
const unsigned long kPreviewStream = 3;

const long long kNtscFrame = 333333; // 100-ns units

typedef std::vector<unsigned char> Bytes;

template <typename T> Bytes BytesOf(const T& value)
{
    const unsigned char* p = (const unsigned char*)&value;
    return Bytes(p, p + sizeof(value));
}

// A caller's picture range with a VIDEOINFOHEADER (296 bytes) or a VIDEOINFOHEADER2 (320 bytes), as a
// DirectShow client sends it back: the picture size it wants, everything else as a renderer leaves it.
inline void FillCallerPicture(KSDATARANGE* range, ULONG size, const GUID& subtype, const GUID& specifier,
                              KS_BITMAPINFOHEADER* bitmap, LONG width, LONG height, WORD bits, DWORD fourcc)
{
    range->FormatSize = size;
    range->Flags = 0;
    range->SampleSize = 0x1234; // recomputed by the intersection
    range->Reserved = 0;
    range->MajorFormat = KSDATAFORMAT_TYPE_VIDEO;
    range->SubFormat = subtype;
    range->Specifier = specifier;
    bitmap->biSize = sizeof(KS_BITMAPINFOHEADER);
    bitmap->biWidth = width;
    bitmap->biHeight = height;
    bitmap->biPlanes = 1;
    bitmap->biBitCount = bits;
    bitmap->biCompression = fourcc;
    bitmap->biSizeImage = 0;
}

inline KS_DATARANGE_VIDEO CallerRange(const GUID& subtype, LONG width, LONG height, WORD bits, DWORD fourcc = 0)
{
    KS_DATARANGE_VIDEO range = {};
    FillCallerPicture(&range.DataRange, sizeof(range), subtype, KSDATAFORMAT_SPECIFIER_VIDEOINFO,
                      &range.VideoInfoHeader.bmiHeader, width, height, bits, fourcc);
    range.VideoInfoHeader.AvgTimePerFrame = kNtscFrame;
    return range;
}

inline KS_DATARANGE_VIDEO2 CallerRange2(const GUID& subtype, LONG width, LONG height, WORD bits, DWORD fourcc = 0)
{
    KS_DATARANGE_VIDEO2 range = {};
    FillCallerPicture(&range.DataRange, sizeof(range), subtype, KSDATAFORMAT_SPECIFIER_VIDEOINFO2,
                      &range.VideoInfoHeader.bmiHeader, width, height, bits, fourcc);
    range.VideoInfoHeader.AvgTimePerFrame = kNtscFrame;
    range.VideoInfoHeader.dwPictAspectRatioX = 4;
    range.VideoInfoHeader.dwPictAspectRatioY = 3;
    return range;
}

// A picture format as a client proposes it (the intersection's answer or its own).
inline Bytes PictureFormat(const GUID& subtype, LONG width, LONG height, WORD bits, DWORD fourcc = 0,
                           long long interval = kNtscFrame)
{
    KS_DATAFORMAT_VIDEOINFOHEADER format = {};
    FillCallerPicture(&format.DataFormat, sizeof(format), subtype, KSDATAFORMAT_SPECIFIER_VIDEOINFO,
                      &format.VideoInfoHeader.bmiHeader, width, height, bits, fourcc);
    format.VideoInfoHeader.AvgTimePerFrame = interval;
    return BytesOf(format);
}

inline Bytes PictureFormat2(const GUID& subtype, LONG width, LONG height, WORD bits, DWORD fourcc = 0,
                            long long interval = kNtscFrame)
{
    KS_DATAFORMAT_VIDEOINFOHEADER2 format = {};
    FillCallerPicture(&format.DataFormat, sizeof(format), subtype, KSDATAFORMAT_SPECIFIER_VIDEOINFO2,
                      &format.VideoInfoHeader2.bmiHeader, width, height, bits, fourcc);
    format.VideoInfoHeader2.AvgTimePerFrame = interval;
    return BytesOf(format);
}

template <typename T> T* As(Bytes& bytes, size_t offset = 0)
{
    return (T*)(bytes.data() + offset);
}

class FormatTest : public FrameTest
{
  protected:
    void SetUp() override { Start("ksformatdrv", "ksformatdrv"); }

    // One call of the driver's format property.
    KsFmtAnswer Call(unsigned long op, unsigned long stream, const Bytes& data = Bytes(), unsigned long arg0 = 0,
                     unsigned long arg1 = 0)
    {
        struct {
            KSPROPERTY property;
            KsFmtCall call;
        } request = {};
        static_assert(sizeof(request) == sizeof(KSPROPERTY) + sizeof(KsFmtCall), "the call follows the property");
        request.property.Set = kFormatSet;
        request.property.Id = KSFMT_PROP_CALL;
        request.property.Flags = KSPROPERTY_TYPE_GET;
        EXPECT_LE(data.size(), sizeof(request.call.data));
        memcpy(request.call.data, data.data(), data.size() < kKsFmtDataSize ? data.size() : kKsFmtDataSize);
        request.call.op = op;
        request.call.stream = stream;
        request.call.arg[0] = arg0;
        request.call.arg[1] = arg1;
        KsFmtAnswer answer = {};
        unsigned long returned = 0;
        EXPECT_EQ(kSuccess, KsClassDeviceProperty(class_, &request, sizeof(request), &answer, sizeof(answer),
                                                  &returned));
        return answer;
    }

    bool QueryAccept(unsigned long stream, const Bytes& format)
    {
        return Call(KSFMT_OP_QUERY_ACCEPT, stream, format).value[0] != 0;
    }
    long SetFormat(unsigned long stream, const Bytes& format, bool* keptBlock = nullptr)
    {
        KsFmtAnswer answer = Call(KSFMT_OP_SET_FORMAT, stream, format);
        if (keptBlock)
            *keptBlock = answer.value[0] != 0;
        return answer.status;
    }
    // The current format's bytes (empty without one).
    Bytes Current(unsigned long stream, KsFmtAnswer* answer = nullptr)
    {
        KsFmtAnswer a = Call(KSFMT_OP_CURRENT, stream);
        if (answer)
            *answer = a;
        return a.status == kSuccess ? Bytes(a.data, a.data + a.size) : Bytes();
    }

    // A data intersection through the stream class: its status, the bytes given back and the size returned.
    long Intersect(unsigned long stream, const void* range, unsigned long bufferSize, Bytes* result,
                   unsigned long* returned)
    {
        Bytes buffer(bufferSize ? bufferSize : 1, 0xA5);
        long status = KsClassDataIntersection(class_, stream, range, buffer.data(), bufferSize, returned);
        buffer.resize(status == kSuccess ? *returned : 0);
        *result = buffer;
        return status;
    }

    // The index-th range of a stream as the class published it.
    Bytes PublishedRange(unsigned long stream, unsigned long index)
    {
        unsigned long size = KsClassGetStreamFormat(class_, stream, index, nullptr, 0);
        Bytes range(size);
        if (size)
            KsClassGetStreamFormat(class_, stream, index, range.data(), size);
        return range;
    }
};
